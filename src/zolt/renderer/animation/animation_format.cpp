/*
 * Reads, checks and builds the packed animation resource: a header of offsets, a key table, a
 * channel table, events, rows of floats per frame and a pool of constant floats. A channel's value
 * lies either once in the pool or once in every frame's row, and the channel's flags say which.
 * The read functions test no bounds, so check_animation_resource has to accept the bytes before
 * they are used on them. build_animation_resource lays out a description in the same format and
 * passes its result through that check.
 */
#include "zolt/renderer/animation/animation_format.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "libs/io/little_endian_fields.h"
#include "zolt/renderer/animation/format_fault.h"

namespace zolt::animation {
namespace {

// A key with the number of its channel, so that keys can be sorted while the channels stay in
// description order.
struct KeyPair {
    uint32_t key;
    uint32_t channel;
};

uint32_t position_constant_index(const AnimationChannel& channel) {
    return channel.constant_index;
}

// Constant positions and rotations share one start index, with the position first. With
// constant_index 10 the rotation starts at 13 after a constant position, and at 10 when the
// position is animated and takes no room in the pool.
uint32_t rotation_constant_index(const AnimationChannel& channel) {
    return channel.constant_index + (channel.has_constant_position() ? 3u : 0u);
}

// The mirror of rotation_constant_index: here an animated position takes the first three floats of
// the channel's slot in the row, and a constant one takes none.
uint32_t rotation_frame_index(const AnimationChannel& channel) {
    return channel.frame_index + (channel.has_constant_position() ? 0u : 3u);
}

float read_constant(const AnimationView& view, uint32_t index) {
    return read_field<float>(view.data, view.header.constant_offset + index * 4);
}

// The stride counts floats, not bytes. Frame 2, stride 7 and index 3 give float 17, which is 68
// bytes past frame_offset. The frame isn't checked, so callers must keep it below frame_count.
float read_frame_value(const AnimationView& view, uint32_t frame, uint32_t index) {
    return read_field<float>(view.data, view.header.frame_offset + (frame * view.header.stride + index) * 4);
}

// Only x, y and z are stored; w follows from the unit length, so (0.6, 0, 0) gives w = 0.8. The
// absolute value keeps the root real when rounding pushes the sum of squares slightly above 1. The
// result never has a negative w, which is why the builder flips quaternions that do.
geometry::Quaternion rebuild_rotation(float x, float y, float z) {
    return {x, y, z, std::sqrt(std::fabs(1.0f - (x * x + y * y + z * z)))};
}

}  // namespace

// Needs at least animation_header_size readable bytes. The word at byte 20 is skipped here, and
// the builder writes zero there. The offsets are taken as they stand and count from the start of
// the resource.
AnimationHeader read_animation_header(const uint8_t* data) {
    AnimationHeader header;
    header.duration = read_field<uint32_t>(data, 0);
    header.reported_word = read_field<uint32_t>(data, 4);
    header.key_count = read_field<uint32_t>(data, 8);
    header.frame_count = read_field<uint32_t>(data, 12);
    header.stride = read_field<uint32_t>(data, 16);
    header.event_count = read_field<uint32_t>(data, 24);
    header.key_table_offset = read_field<uint32_t>(data, 28);
    header.channel_table_offset = read_field<uint32_t>(data, 32);
    header.constant_offset = read_field<uint32_t>(data, 36);
    header.frame_offset = read_field<uint32_t>(data, 40);
    header.event_table_offset = read_field<uint32_t>(data, 44);
    return header;
}

// An entry is the key followed by its channel number. The index is a place in the sorted table,
// not a channel number.
uint32_t read_animation_key(const AnimationView& view, uint32_t index) {
    return read_field<uint32_t>(view.data, view.header.key_table_offset + index * animation_key_entry_size);
}

uint32_t read_animation_key_channel(const AnimationView& view, uint32_t index) {
    return read_field<uint32_t>(view.data, view.header.key_table_offset + index * animation_key_entry_size + 4);
}

// The entry holds the kind at byte 0, the flags at byte 2, the constant index at byte 4 and the
// frame index at byte 6. The byte at 3 is not read.
AnimationChannel read_animation_channel(const AnimationView& view, uint32_t channel) {
    const uint32_t at = view.header.channel_table_offset + channel * animation_channel_entry_size;
    return {read_field<uint16_t>(view.data, at), read_field<uint8_t>(view.data, at + 2),
            read_field<uint16_t>(view.data, at + 4), read_field<uint16_t>(view.data, at + 6)};
}

AnimationEvent read_animation_event(const AnimationView& view, uint32_t index) {
    const uint32_t at = view.header.event_table_offset + index * animation_event_size;
    return {read_field<uint32_t>(view.data, at),
            read_field<uint32_t>(view.data, at + 4),
            {read_field<uint32_t>(view.data, at + 8), read_field<uint32_t>(view.data, at + 12)}};
}

// For a constant position the frame is ignored, so it works even in an animation without frames.
geometry::Vector3 read_channel_position(const AnimationView& view, const AnimationChannel& channel, uint32_t frame) {
    if (channel.has_constant_position()) {
        const uint32_t index = position_constant_index(channel);
        return {read_constant(view, index), read_constant(view, index + 1), read_constant(view, index + 2)};
    }
    const uint32_t index = channel.frame_index;
    return {read_frame_value(view, frame, index), read_frame_value(view, frame, index + 1),
            read_frame_value(view, frame, index + 2)};
}

// The position and rotation flags are independent, so a bone can mix a constant position with an
// animated rotation or the other way round. The index helpers account for each mix.
geometry::Quaternion read_channel_rotation(const AnimationView& view, const AnimationChannel& channel, uint32_t frame) {
    if (channel.has_constant_rotation()) {
        const uint32_t index = rotation_constant_index(channel);
        return rebuild_rotation(read_constant(view, index), read_constant(view, index + 1),
                                read_constant(view, index + 2));
    }
    const uint32_t index = rotation_frame_index(channel);
    return rebuild_rotation(read_frame_value(view, frame, index), read_frame_value(view, frame, index + 1),
                            read_frame_value(view, frame, index + 2));
}

// A scalar has no flag of its own: it uses the constant position flag and the first index of its
// slot.
float read_channel_scalar(const AnimationView& view, const AnimationChannel& channel, uint32_t frame) {
    return channel.has_constant_position() ? read_constant(view, channel.constant_index)
                                           : read_frame_value(view, frame, channel.frame_index);
}

// Returns false at the first fault found, with the reason passed to fail_format. The order
// matters: the header's size comes first, then the extent of each table, and only then are entries
// read through the unchecked read functions.
bool check_animation_resource(uint32_t id, const uint8_t* data, uint32_t size, std::string* error) {
    if (size < animation_header_size) {
        return fail_format(error, "animation", id, "shorter than its header");
    }
    const AnimationHeader header = read_animation_header(data);
    const AnimationView view{data, header};
    if (!fits_within(header.key_table_offset, header.key_count, animation_key_entry_size, size)) {
        return fail_format(error, "animation", id, "key table runs past the resource");
    }
    if (!fits_within(header.channel_table_offset, header.key_count, animation_channel_entry_size, size)) {
        return fail_format(error, "animation", id, "channel table runs past the resource");
    }
    if (!fits_within(header.event_table_offset, header.event_count, animation_event_size, size)) {
        return fail_format(error, "animation", id, "event table runs past the resource");
    }
    // The product is taken in 64 bits, since 65536 frames of stride 65536 would wrap to 0 in 32
    // bits and pass as an empty table.
    if (!fits_within(header.frame_offset, uint64_t{header.frame_count} * header.stride, 4, size)) {
        return fail_format(error, "animation", id, "frames run past the resource");
    }
    // Guards the subtraction below from wrapping. An offset equal to the size is allowed and means
    // no constants.
    if (header.constant_offset > size) {
        return fail_format(error, "animation", id, "constants start past the resource");
    }
    // The header stores no count of constants, so everything from their offset to the end of the
    // resource counts, in whole floats. A size of 100 and an offset of 88 give 3.
    const uint64_t constant_count = (size - header.constant_offset) / 4;
    for (uint32_t index = 0; index < header.key_count; ++index) {
        if (read_animation_key_channel(view, index) >= header.key_count) {
            return fail_format(error, "animation", id, "key table names a missing channel at entry", index);
        }
        // Equal keys fail as well, so every key in an accepted table is unique.
        if (index > 0 && read_animation_key(view, index - 1) >= read_animation_key(view, index)) {
            return fail_format(error, "animation", id, "key table is not in ascending key order at entry", index);
        }
    }
    // Walks the channel table in its own order, so the index in these messages is a channel number
    // and not a place in the key table.
    for (uint32_t index = 0; index < header.key_count; ++index) {
        const AnimationChannel channel = read_animation_channel(view, index);
        if (channel.kind != bone_channel_kind && channel.kind != scalar_channel_kind) {
            return fail_format(error, "animation", id, "unknown kind of channel", index);
        }
        // Each value as {is constant, first index, width}.
        struct Span {
            bool constant;
            uint32_t first;
            uint32_t width;
        };
        // A bone fills both spans, position then rotation; a scalar fills one of width 1.
        Span spans[2];
        uint32_t span_count = 0;
        if (channel.is_bone()) {
            spans[span_count++] = {
                channel.has_constant_position(),
                channel.has_constant_position() ? position_constant_index(channel) : uint32_t{channel.frame_index}, 3};
            spans[span_count++] = {
                channel.has_constant_rotation(),
                channel.has_constant_rotation() ? rotation_constant_index(channel) : rotation_frame_index(channel), 3};
        } else {
            spans[span_count++] = {
                channel.has_constant_position(),
                channel.has_constant_position() ? uint32_t{channel.constant_index} : uint32_t{channel.frame_index}, 1};
        }
        for (uint32_t span = 0; span < span_count; ++span) {
            const uint64_t end = uint64_t{spans[span].first} + spans[span].width;
            // Constants are measured against the pool, animated values against one row. With
            // stride 6 a rotation starting at 3 ends at 6 and fits, while one starting at 4 ends
            // at 7 and fails.
            if (spans[span].constant ? end > constant_count : end > header.stride) {
                return fail_format(error, "animation", id, "values run past their table for channel", index);
            }
            // Zero frames pass the extent check above, because an empty table fits anywhere, yet
            // an animated channel would still read a row.
            if (!spans[span].constant && header.frame_count == 0) {
                return fail_format(error, "animation", id, "no frame for the animated channel", index);
            }
        }
    }
    for (uint32_t index = 0; index < header.event_count; ++index) {
        const AnimationEvent event = read_animation_event(view, index);
        // An event exactly at the duration is accepted, and so are several events at the same
        // time.
        if (event.time > header.duration) {
            return fail_format(error, "animation", id, "event after the end of the animation at entry", index);
        }
        if (index > 0 && read_animation_event(view, index - 1).time > event.time) {
            return fail_format(error, "animation", id, "events are not in time order at entry", index);
        }
    }
    return true;
}

// Works in passes: choose constant or animated storage and assign indices, fill the rows, lay out
// the tables, write them, then check the result. The error string must not be null, since it is
// written directly. A failure after the buffer is sized leaves unfinished bytes in out, so callers
// should use it only when this returns true.
bool build_animation_resource(const AnimationDescription& description, std::vector<uint8_t>* out, std::string* error) {
    const uint32_t key_count = static_cast<uint32_t>(description.channels.size());
    const uint32_t frames = description.frame_count;
    std::vector<float> constants;
    std::vector<AnimationChannel> entries;
    uint32_t stride = 0;
    // One value means constant, even when the animation has just one frame. With zero frames an
    // empty list passes here as animated, and the final check then rejects it.
    auto fits_frames = [&](size_t count, const char* what, uint32_t key) {
        if (count != 1 && count != frames) {
            *error = std::string(what) + " of the channel with key " + std::to_string(key) +
                     " needs one value or one per frame";
            return false;
        }
        return true;
    };
    for (const AnimationChannelDescription& channel : description.channels) {
        // The indices are the totals so far, which is where this channel's values will begin. The
        // casts may cut off large totals, but the limit test after the loop then rejects the whole
        // description.
        AnimationChannel entry{channel.is_bone ? bone_channel_kind : scalar_channel_kind, 0,
                               static_cast<uint16_t>(constants.size()), static_cast<uint16_t>(stride)};
        if (channel.is_bone) {
            if (!fits_frames(channel.positions.size(), "positions", channel.key) ||
                !fits_frames(channel.rotations.size(), "rotations", channel.key)) {
                return false;
            }
            const bool constant_position = channel.positions.size() == 1;
            const bool constant_rotation = channel.rotations.size() == 1;
            entry.flags =
                (constant_position ? constant_position_flag : 0) | (constant_rotation ? constant_rotation_flag : 0);
            if (constant_position) {
                constants.insert(constants.end(),
                                 {channel.positions[0].x, channel.positions[0].y, channel.positions[0].z});
            } else {
                stride += 3;
            }
            if (constant_rotation) {
                // A quaternion and its negation are the same rotation, so flipping the sign makes
                // w non-negative and lets it be dropped. (0, 0, 0.6, -0.8) is stored as (0, 0,
                // -0.6) and read back with w = 0.8.
                const geometry::Quaternion q = geometry::normalize(channel.rotations[0]);
                const float sign = q.w < 0 ? -1.0f : 1.0f;
                constants.insert(constants.end(), {q.x * sign, q.y * sign, q.z * sign});
            } else {
                stride += 3;
            }
            // A constant position and animated rotation start the rotation at
            // the frame index itself.
        } else {
            if (!fits_frames(channel.scalars.size(), "scalars", channel.key)) {
                return false;
            }
            // The scalar counterpart of the bone's choice: a single value goes to the pool,
            // otherwise one float is reserved in each row.
            if (channel.scalars.size() == 1) {
                entry.flags = constant_position_flag;
                constants.push_back(channel.scalars[0]);
            } else {
                stride += 1;
            }
        }
        entries.push_back(entry);
    }
    // Must come before the rows are filled, because the frame indices in the entries are only
    // reliable once the stride is known to fit 16 bits.
    if (constants.size() > 0xFFFF || stride > 0xFFFF) {
        *error = "too many values for the channel table's 16-bit indices";
        return false;
    }
    // One row of stride floats for each frame. The stride is final only after every channel has
    // been seen, which is why the rows need a second pass.
    std::vector<float> frame_values(size_t{frames} * stride, 0.0f);
    for (uint32_t index = 0; index < key_count; ++index) {
        const AnimationChannelDescription& channel = description.channels[index];
        const AnimationChannel& entry = entries[index];
        for (uint32_t frame = 0; frame < frames; ++frame) {
            // Points to this channel's slot in the frame's row. The pointer moves on only past
            // values that are written, so a rotation lands first in the slot when the position is
            // constant, just where rotation_frame_index looks.
            float* values = frame_values.data() + size_t{frame} * stride + entry.frame_index;
            if (channel.is_bone) {
                if (!entry.has_constant_position()) {
                    *values++ = channel.positions[frame].x;
                    *values++ = channel.positions[frame].y;
                    *values++ = channel.positions[frame].z;
                }
                if (!entry.has_constant_rotation()) {
                    // Each frame gets the same normalizing and sign flip as a constant rotation,
                    // since rebuild_rotation reads both.
                    const geometry::Quaternion q = geometry::normalize(channel.rotations[frame]);
                    const float sign = q.w < 0 ? -1.0f : 1.0f;
                    *values++ = q.x * sign;
                    *values++ = q.y * sign;
                    *values++ = q.z * sign;
                }
            } else if (!entry.has_constant_position()) {
                *values = channel.scalars[frame];
            }
        }
    }
    // Sorts a copy, as the description is const. The stable sort keeps events with equal times in
    // the order the description gave them.
    std::vector<AnimationEvent> events = description.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });

    // Rounds up to a multiple of 16: 49 becomes 64, and 64 stays 64.
    auto align = [](uint64_t offset) { return (offset + 15u) & ~uint64_t{15}; };
    const uint64_t key_offset = align(animation_header_size);
    const uint64_t channel_offset = align(key_offset + uint64_t{key_count} * animation_key_entry_size);
    const uint64_t event_offset = align(channel_offset + uint64_t{key_count} * animation_channel_entry_size);
    const uint64_t frame_offset = align(event_offset + events.size() * animation_event_size);
    // The constants have to come last, because the check takes everything from their offset to the
    // end of the resource as constants.
    const uint64_t constant_offset = align(frame_offset + frame_values.size() * 4);
    const uint64_t total = constant_offset + constants.size() * 4;
    // The offsets are summed in 64 bits so that this test sees the true size. Once it passes, the
    // casts to 32 bits below lose nothing.
    if (total > 0x7FFFFFFF) {
        *error = "the animation is too large";
        return false;
    }
    std::vector<uint8_t>& bytes = *out;
    // Replaces whatever out held. The zeros also fill the alignment gaps between the tables.
    bytes.assign(total, 0);
    // The order has to match the byte offsets in read_animation_header: the place in this array
    // times 4 is the offset, so the zero at place 5 is the skipped word at byte 20.
    const uint32_t header[12] = {description.duration,
                                 description.reported_word,
                                 key_count,
                                 frames,
                                 stride,
                                 0,
                                 static_cast<uint32_t>(events.size()),
                                 static_cast<uint32_t>(key_offset),
                                 static_cast<uint32_t>(channel_offset),
                                 static_cast<uint32_t>(constant_offset),
                                 static_cast<uint32_t>(frame_offset),
                                 static_cast<uint32_t>(event_offset)};
    std::memcpy(bytes.data(), header, sizeof header);

    std::vector<KeyPair> keys;
    for (uint32_t index = 0; index < key_count; ++index) {
        keys.push_back({description.channels[index].key, index});
    }
    // Only the key table is sorted. Channels with keys 9 and 4 give the entries (4, channel 1) and
    // (9, channel 0).
    std::sort(keys.begin(), keys.end(), [](const KeyPair& a, const KeyPair& b) { return a.key < b.key; });
    for (uint32_t index = 0; index < key_count; ++index) {
        // After sorting, equal keys are neighbours, so comparing each with the one before finds
        // every duplicate.
        if (index > 0 && keys[index - 1].key == keys[index].key) {
            *error = "two channels share the key " + std::to_string(keys[index].key);
            return false;
        }
        write_field(bytes, key_offset + index * animation_key_entry_size, keys[index].key);
        write_field(bytes, key_offset + index * animation_key_entry_size + 4, keys[index].channel);
        // Row index of the channel table is the channel at that place in the description, and
        // generally not the one named by the key entry written just above. The two tables merely
        // have the same length.
        const AnimationChannel& entry = entries[index];
        const uint32_t at = channel_offset + index * animation_channel_entry_size;
        write_field(bytes, at, entry.kind);
        write_field(bytes, at + 2, entry.flags);
        write_field(bytes, at + 4, entry.constant_index);
        write_field(bytes, at + 6, entry.frame_index);
    }
    for (size_t index = 0; index < events.size(); ++index) {
        const AnimationEvent& event = events[index];
        const uint32_t words[4] = {event.time, event.id, event.data[0], event.data[1]};
        std::memcpy(bytes.data() + event_offset + index * animation_event_size, words, sizeof words);
    }
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes. Rows are empty when everything is constant or there are no frames.
    if (!frame_values.empty()) {
        std::memcpy(bytes.data() + frame_offset, frame_values.data(), frame_values.size() * 4);
    }
    if (!constants.empty()) {
        std::memcpy(bytes.data() + constant_offset, constants.data(), constants.size() * 4);
    }
    // The engine's own check, without the id the resource does not have yet.
    if (!check_animation_resource(0, bytes.data(), static_cast<uint32_t>(total), error)) {
        // Drops the message's start up to and including the first colon and space, leaving just
        // the reason.
        error->erase(0, error->find(": ") + 2);
        return false;
    }
    return true;
}

}  // namespace zolt::animation

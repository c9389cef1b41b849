/*
 * Turns the skeleton's byte block into values, checks it and writes it. The read functions compute
 * an offset from the header's table starts and test no bounds themselves, so
 * check_skeleton_resource has to accept the bytes before they get an index from outside. The check
 * settles size, counts and table extents first, and only then reads entries.
 * build_skeleton_resource lays the same tables out from descriptions and puts its own output
 * through that check before it returns true, so reader and writer have to change together.
 */
#include "zolt/renderer/animation/skeleton_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "libs/io/little_endian_fields.h"
#include "zolt/renderer/animation/format_fault.h"

namespace zolt::animation {
namespace {}  // namespace

// Needs skeleton_header_size readable bytes; the fields lie in the order of the struct's members,
// which the braces rely on.
SkeletonHeader read_skeleton_header(const uint8_t* data) {
    return {read_field<uint32_t>(data, 0),  read_field<uint32_t>(data, 4),  read_field<uint32_t>(data, 8),
            read_field<uint32_t>(data, 12), read_field<uint32_t>(data, 16), read_field<uint32_t>(data, 20)};
}

// The index is a position in key order, not a channel number; the channel is the entry's second
// field. With the table at 32, entry 3 has its key at 56 and its channel at 60.
KeyEntry read_skeleton_key(const uint8_t* data, const SkeletonHeader& header, uint32_t index) {
    const uint32_t at = header.key_table_offset + index * skeleton_key_entry_size;
    return {read_field<uint32_t>(data, at), read_field<uint32_t>(data, at + 4)};
}

ChannelRecord read_channel_record(const uint8_t* data, const SkeletonHeader& header, uint32_t channel) {
    const uint32_t at = header.channel_table_offset + channel * skeleton_channel_record_size;
    return {read_field<uint32_t>(data, at), read_field<uint32_t>(data, at + 4), read_field<uint32_t>(data, at + 8)};
}

// Seven floats fill the 28 bytes: the position at 0 to 8, then the rotation as x, y, z, w at 12 to
// 24.
RestRecord read_rest_record(const uint8_t* data, const SkeletonHeader& header, uint32_t channel) {
    const uint32_t at = header.rest_table_offset + channel * skeleton_rest_record_size;
    RestRecord record;
    record.position = {read_field<float>(data, at), read_field<float>(data, at + 4), read_field<float>(data, at + 8)};
    record.rotation = {read_field<float>(data, at + 12), read_field<float>(data, at + 16),
                       read_field<float>(data, at + 20), read_field<float>(data, at + 24)};
    return record;
}

// Takes the channel number, which counts the bones first, not the factor's own index. With 2 bones
// the first factor is channel 2, whose default lies 56 bytes into the rest table.
float read_factor_default(const uint8_t* data, const SkeletonHeader& header, uint32_t channel) {
    return read_field<float>(data, header.rest_table_offset + channel * skeleton_rest_record_size);
}

// Indexed by bone, since factors have no matrix. Rows are 16 bytes apart, so row 2 of bone 1
// starts at 64 + 32 = 96 in the table.
geometry::Matrix4 read_bind_matrix(const uint8_t* data, const SkeletonHeader& header, uint32_t bone) {
    const uint32_t at = header.bind_table_offset + bone * skeleton_bind_matrix_size;
    geometry::Matrix4 matrix;
    for (uint32_t row = 0; row < 4; ++row) {
        const uint32_t start = at + row * 16;
        matrix.rows[row] = {read_field<float>(data, start), read_field<float>(data, start + 4),
                            read_field<float>(data, start + 8), read_field<float>(data, start + 12)};
    }
    return matrix;
}

bool check_skeleton_resource(uint32_t id, const uint8_t* data, uint32_t size, std::string* error) {
    if (size < skeleton_header_size) {
        return fail_format(error, "skeleton", id, "shorter than its header");
    }
    const SkeletonHeader header = read_skeleton_header(data);
    if (header.bone_count > maximum_skeleton_bones) {
        return fail_format(error, "skeleton", id, "too many bones:", header.bone_count);
    }
    // The factor count is tested alone first because channel_count() adds in 32 bits: a huge count
    // could wrap to a small sum and pass. With both counts at most 128 the sum is exact.
    if (header.factor_count > maximum_skeleton_channels || header.channel_count() > maximum_skeleton_channels) {
        return fail_format(error, "skeleton", id,
                           "too many channels:", uint64_t{header.bone_count} + header.factor_count);
    }
    const uint32_t channels = header.channel_count();
    if (!fits_within(header.key_table_offset, channels, skeleton_key_entry_size, size)) {
        return fail_format(error, "skeleton", id, "key table runs past the resource");
    }
    if (!fits_within(header.channel_table_offset, channels, skeleton_channel_record_size, size)) {
        return fail_format(error, "skeleton", id, "channel records run past the resource");
    }
    if (!fits_within(header.rest_table_offset, channels, skeleton_rest_record_size, size)) {
        return fail_format(error, "skeleton", id, "rest records run past the resource");
    }
    if (!fits_within(header.bind_table_offset, header.bone_count, skeleton_bind_matrix_size, size)) {
        return fail_format(error, "skeleton", id, "bind matrices run past the resource");
    }
    // Has room for the highest channel count accepted above, and is indexed only after the entry's
    // channel has passed its range test.
    bool channel_keyed[maximum_skeleton_channels] = {};
    for (uint32_t index = 0; index < channels; ++index) {
        const KeyEntry entry = read_skeleton_key(data, header, index);
        if (entry.channel >= channels) {
            return fail_format(error, "skeleton", id, "key table names a missing channel at entry", index);
        }
        // There are as many entries as channels, so with no channel missing or repeated, every
        // channel ends up with exactly one key.
        if (channel_keyed[entry.channel]) {
            return fail_format(error, "skeleton", id, "key table names a channel twice at entry", index);
        }
        channel_keyed[entry.channel] = true;
        // Equal keys fail as well as descending ones, so a key stands for a single channel.
        if (index > 0 && read_skeleton_key(data, header, index - 1).key >= entry.key) {
            return fail_format(error, "skeleton", id, "key table is not in ascending key order at entry", index);
        }
    }
    for (uint32_t bone = 0; bone < header.bone_count; ++bone) {
        const uint32_t parent = read_channel_record(data, header, bone).parent;
        // no_parent is 255, above the limit of 128 bones, so it can't be mistaken for a bone. This
        // loop has to finish before the walk below, which uses parents as indices.
        if (parent != no_parent && parent >= header.bone_count) {
            return fail_format(error, "skeleton", id, "parent is not a bone for bone", bone);
        }
    }
    // A walk up from any bone that takes more steps than there are bones
    // has gone round a cycle.
    for (uint32_t bone = 0; bone < header.bone_count; ++bone) {
        uint32_t current = read_channel_record(data, header, bone).parent;
        // With 3 bones in a chain, the walk from the last visits two parents and ends. With 2
        // bones that are each other's parent, steps reaches 2 and the walk is refused instead of
        // running for ever. A parent may have a higher number than its child; only cycles are
        // ruled out.
        for (uint32_t steps = 0; current != no_parent; ++steps) {
            if (steps >= header.bone_count) {
                return fail_format(error, "skeleton", id, "parent links make a cycle through bone", bone);
            }
            current = read_channel_record(data, header, current).parent;
        }
    }
    return true;
}

bool build_skeleton_resource(const std::vector<SkeletonChannelDescription>& bones,
                             const std::vector<SkeletonChannelDescription>& factors,
                             const std::vector<geometry::Matrix4>& bind_matrices, std::vector<uint8_t>* out,
                             std::string* error) {
    const uint32_t bone_count = static_cast<uint32_t>(bones.size());
    const uint32_t channel_count = static_cast<uint32_t>(bones.size() + factors.size());
    // Tests the full-width sizes, so the narrowed counts above are used only once they are known
    // to be small.
    if (bones.size() > maximum_skeleton_bones || bones.size() + factors.size() > maximum_skeleton_channels) {
        *error = "too many channels for a skeleton";
        return false;
    }
    if (bind_matrices.size() != bones.size()) {
        *error = "one bind matrix per bone is needed";
        return false;
    }
    // Points into the caller's vectors, which stay unchanged here. The position in this list is
    // the channel number, so channel < bone_count below means a bone.
    std::vector<const SkeletonChannelDescription*> channels;
    for (const auto& bone : bones) {
        channels.push_back(&bone);
    }
    for (const auto& factor : factors) {
        channels.push_back(&factor);
    }
    // Tables start on 16-byte boundaries so the bind matrices can be read as
    // whole vectors.
    auto align = [](uint32_t offset) { return (offset + 15u) & ~15u; };
    // Rounds 24 up to 32. With 2 bones and 1 factor the tables then start at 32, 64, 112 and 208,
    // and the total is 208 + 2 * 64 = 336.
    const uint32_t key_offset = align(skeleton_header_size);
    const uint32_t channel_offset = align(key_offset + channel_count * skeleton_key_entry_size);
    const uint32_t rest_offset = align(channel_offset + channel_count * skeleton_channel_record_size);
    const uint32_t bind_offset = align(rest_offset + channel_count * skeleton_rest_record_size);
    const uint32_t total = bind_offset + bone_count * skeleton_bind_matrix_size;
    std::vector<uint8_t>& bytes = *out;
    // Zeroes the whole block, so the alignment gaps and the unused part of factor records have
    // fixed contents. From here on a false return leaves unfinished bytes in out.
    bytes.assign(total, 0);
    const uint32_t header[] = {
        bone_count, static_cast<uint32_t>(factors.size()), key_offset, channel_offset, rest_offset, bind_offset};
    std::memcpy(bytes.data(), header, sizeof header);

    std::vector<KeyEntry> keys;
    for (uint32_t channel = 0; channel < channel_count; ++channel) {
        // The channel number is stored beside its key so that it survives the sort.
        keys.push_back({channels[channel]->key, channel});
    }
    std::sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
    for (uint32_t index = 0; index < channel_count; ++index) {
        // Sorting has put equal keys next to each other, so comparing neighbours finds every
        // duplicate.
        if (index > 0 && keys[index - 1].key == keys[index].key) {
            *error = "two channels share the key " + std::to_string(keys[index].key);
            return false;
        }
        write_field(bytes, key_offset + index * skeleton_key_entry_size, keys[index].key);
        write_field(bytes, key_offset + index * skeleton_key_entry_size + 4, keys[index].channel);
    }
    for (uint32_t channel = 0; channel < channel_count; ++channel) {
        const SkeletonChannelDescription& description = *channels[channel];
        const uint32_t at = channel_offset + channel * skeleton_channel_record_size;
        // A factor's parent in the description is ignored.
        write_field(bytes, at, channel < bone_count ? description.parent : no_parent);
        write_field(bytes, at + 4, description.attribute);
        write_field(bytes, at + 8, description.kind);
        const uint32_t rest = rest_offset + channel * skeleton_rest_record_size;
        const RestRecord& record = description.rest;
        const float values[7] = {record.position.x, record.position.y, record.position.z, record.rotation.x,
                                 record.rotation.y, record.rotation.z, record.rotation.w};
        // A factor copies only position.x, the one float read_factor_default reads; the other 24
        // bytes stay zero.
        std::memcpy(bytes.data() + rest, values, channel < bone_count ? sizeof values : sizeof(float));
    }
    for (uint32_t bone = 0; bone < bone_count; ++bone) {
        const geometry::Matrix4& matrix = bind_matrices[bone];
        for (uint32_t row = 0; row < 4; ++row) {
            const float values[4] = {matrix.rows[row].x, matrix.rows[row].y, matrix.rows[row].z, matrix.rows[row].w};
            std::memcpy(bytes.data() + bind_offset + bone * skeleton_bind_matrix_size + row * 16, values,
                        sizeof values);
        }
    }
    // The engine's own check, without the id the resource does not have yet.
    if (!check_skeleton_resource(0, bytes.data(), total, error)) {
        // Parents that name no bone and parent cycles in the descriptions are caught by this check
        // alone; nothing earlier in the builder looks at them.
        error->erase(0, error->find(": ") + 2);
        return false;
    }
    return true;
}

}  // namespace zolt::animation

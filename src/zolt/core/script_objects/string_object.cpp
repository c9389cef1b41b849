/*
 * Implements the script string: its growth and cutting, the appends, saving and loading, and
 * conversion to UTF-8. The appends work out how many units they add, check the limit, let resize
 * make the space and then write into it; numbers are first formatted into a small local buffer.
 * Since resize can trigger a compaction in the string server, text addresses are read after it and
 * not before.
 */
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/object_server/property_ids.h"

#include <algorithm>
#include <cstring>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/string_object_numbers.h"
#include "zolt/core/script_objects/string_object_utf8.h"
#include "zolt/core/script_objects/string_server.h"

namespace zolt::core {
namespace {

constexpr uint32_t unit_size = sizeof(char16_t);

// The sum is taken in 64 bits because added is, so a huge count cannot wrap around and pass.
// Callers test this before narrowing the sum to the 32 bits resize takes.
bool fits_length_limit(uint32_t length, uint64_t added) {
    return length + added <= string_length_limit;
}

uint32_t count_utf16_units(const char16_t* units) {
    uint32_t count = 0;
    while (units[count] != 0) {
        ++count;
    }
    return count;
}

}  // namespace

// The pool is told the room and not the length, because the whole block has to go back. The
// revision rises even when there was no text to free.
void String::release_text() {
    if (text_ != nullptr) {
        string_server.free_text(text_, room_);
    }
    text_ = nullptr;
    length_ = 0;
    room_ = 0;
    ++revision_;
}

void String::finalize() {
    release_text();
}

void String::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u32(stream, length_);
    write_u32(stream, revision_);
    if (length_ != 0) {
        write_bytes(stream, text_, length_ * unit_size);
    }
}

// Expects a string that holds no text yet: text_ is overwritten, not freed. The fields are read in
// the order save writes them.
bool String::load(storage::LoadStream& stream) {
    uint32_t length = 0;
    uint32_t revision = 0;
    if (!ServerObject::load(stream) || !read_u32(stream, length) || !read_u32(stream, revision)) {
        return false;
    }
    // The limit is tested first, which keeps the byte count at 100,000 or less and free of
    // overflow. Testing the stream before allocating means a truncated record takes nothing from
    // the pool.
    if (length > string_length_limit || !stream.can_read(length * unit_size)) {
        return false;
    }
    if (length != 0) {
        // A full pool refuses the load here instead of halting. The allocation may compact, which
        // skips this string as long as text_ is null, so the fields are set only afterwards.
        char16_t* const text = string_server.try_allocate_text(length);
        if (text == nullptr) {
            return false;
        }
        text_ = text;
        length_ = length;
        room_ = get_text_room(length);
        read_bytes(stream, text_, length * unit_size);
    }
    revision_ = revision;
    return true;
}

// Reading accepts the id in full or with just its low 24 bits; set_property accepts only the full
// id.
bool String::get_property(uint32_t id, Property& out) const {
    if (id == core::property_id::string::length || id == (core::property_id::string::length & 0xFFFFFFu)) {
        out.set_u32(property_type::unsigned_integer << 24, length_);
        return true;
    }
    return ServerObject::get_property(id, out);
}

bool String::set_property(uint32_t id, const Property& value) {
    if (id != core::property_id::string::length) {
        return ServerObject::set_property(id, value);
    }
    const uint32_t length = value.get_u32();
    if (length > length_) {
        return false;
    }
    // Setting the current length again succeeds without touching the revision, except on an empty
    // string, where clear still raises it.
    if (length == 0) {
        clear();
    } else if (length < length_) {
        resize(length);
    }
    return true;
}

// Units gained by growing are left unset, so the caller must write them all. Units up to the
// smaller of the old and new lengths are kept.
bool String::resize(uint32_t length) {
    if (length > string_length_limit) {
        return false;
    }
    if (length == 0) {
        release_text();
        return true;
    }
    // This path keeps the block in place. Cutting 16 units to 3 shrinks the block to 4, the pool's
    // rounding of 3. The revision is raised here because release_text is not involved.
    if (length <= room_) {
        if (length < length_) {
            const uint32_t kept = get_text_room(length);
            string_server.shrink_text(text_, room_, kept);
            room_ = kept;
        }
        length_ = length;
        ++revision_;
        return true;
    }
    // Asks for double the old room, or the length if that is larger: a string with room 16 growing
    // to 17 units asks for 32. The request stops at the limit, and the server may grant less when
    // the pool is tight.
    const uint32_t room = std::min(std::max(length, room_ * 2), string_length_limit);
    uint32_t room_given = 0;
    char16_t* const text = string_server.allocate_text_with_room(length, room, room_given);
    // The allocation may have moved this string's text: read it only now.
    if (length_ != 0) {
        std::memcpy(text, text_, length_ * unit_size);
    }
    // The old block stays allocated until its units are copied. A compaction may have trimmed its
    // room, so release_text must use the current room_, and the new values go in only after it. It
    // also raises the revision for this path.
    release_text();
    text_ = text;
    length_ = length;
    room_ = room_given;
    return true;
}

void String::clear() {
    release_text();
}

bool String::append_utf16(const char16_t* units, uint32_t count) {
    if (count == 0) {
        return true;
    }
    const uint32_t start = length_;
    if (!fits_length_limit(start, count) || !resize(start + count)) {
        return false;
    }
    std::memcpy(text_ + start, units, count * unit_size);
    return true;
}

bool String::append_utf16_string(const char16_t* units) {
    return append_utf16(units, count_utf16_units(units));
}

bool String::append_string(const String& other) {
    return append_substring(other, 0, 0);
}

// With L = 10, start -3 and count 2 select [7, 9), while start 0 and count -2 select [0, 8). The
// end is derived from start before clamping: start -12 and count 4 give -2 to 2, hence [0, 2). The
// 64-bit arithmetic keeps extreme arguments from overflowing.
bool String::append_substring(const String& other, int32_t count, int32_t start) {
    const int64_t source_length = other.length_;
    int64_t first = start < 0 ? start + source_length : start;
    int64_t end = count > 0 ? first + count : source_length + count;
    first = std::clamp<int64_t>(first, 0, source_length);
    end = std::clamp<int64_t>(end, 0, source_length);
    if (first >= end) {
        return true;
    }
    const uint32_t added = static_cast<uint32_t>(end - first);
    // The range is fixed before resize because appending a string to itself changes other.length_.
    // The selected units lie within the old length, so they survive the move.
    const uint32_t position = length_;
    if (!fits_length_limit(position, added) || !resize(position + added)) {
        return false;
    }
    // Only now is the source's address known: the allocation may have moved
    // it, and when the source is this string its text is the new one.
    std::memcpy(text_ + position, other.text_ + first, added * unit_size);
    return true;
}

bool String::append_latin1(const uint8_t* bytes, uint32_t count) {
    if (count == 0) {
        return true;
    }
    const uint32_t start = length_;
    if (!fits_length_limit(start, count) || !resize(start + count)) {
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        // Each byte is zero-extended, so 0xE9 becomes unit 0x00E9; a malformed byte in append_utf8
        // is sign-extended instead.
        text_[start + index] = bytes[index];
    }
    return true;
}

// Decodes twice: once to count units, once to write them. Both passes must treat the bytes alike,
// or the second would write more or fewer units than resize provided.
bool String::append_utf8(const uint8_t* bytes, uint32_t count) {
    const uint8_t* const end = bytes + count;
    uint64_t added = 0;
    for (const uint8_t* cursor = bytes; cursor != end;) {
        added += utf8_decode(cursor, static_cast<uint32_t>(end - cursor)) > 0xFFFF ? 2 : 1;
    }
    if (added == 0) {
        return true;
    }
    const uint32_t start = length_;
    if (!fits_length_limit(start, added) || !resize(start + static_cast<uint32_t>(added))) {
        return false;
    }
    char16_t* unit = text_ + start;
    for (const uint8_t* cursor = bytes; cursor != end;) {
        const uint32_t value = utf8_decode(cursor, static_cast<uint32_t>(end - cursor));
        if (value > 0xFFFF) {
            *unit++ = get_high_surrogate(value);
            *unit++ = get_low_surrogate(value);
        } else {
            *unit++ = static_cast<char16_t>(value);
        }
    }
    return true;
}

bool String::append_c_string(const char* text) {
    return append_utf8(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

bool String::append_unsigned(uint32_t value, uint32_t minimum_digit_count, bool group) {
    NumberText text;
    format_unsigned(text, value, minimum_digit_count, group);
    return append_utf16(text.units, text.length);
}

bool String::append_signed(int32_t value, bool group) {
    NumberText text;
    format_signed(text, value, group);
    return append_utf16(text.units, text.length);
}

bool String::append_float(float value, uint32_t decimals, bool group) {
    NumberText text;
    format_float(text, value, decimals, group);
    return append_utf16(text.units, text.length);
}

uint32_t String::to_utf8(char (&buffer)[string_utf8_buffer_size]) const {
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(buffer);
    const uint32_t room = string_utf8_buffer_size - 1;
    uint32_t used = 0;
    uint32_t total = 0;
    bool full = false;
    for (uint32_t index = 0; index < length_; ++index) {
        uint32_t value = text_[index];
        // Only a high surrogate directly followed by a low one is combined, and the low one is
        // then skipped. An unpaired surrogate is encoded by itself in three bytes.
        if (is_high_surrogate(value) && index + 1 < length_ && is_low_surrogate(text_[index + 1])) {
            value = combine_surrogates(value, text_[++index]);
        }
        // Once a character does not fit, the text ends before it.
        const uint32_t left = full ? 0 : room - used;
        // With 30 bytes used, a three-byte character does not fit and sets full. From then on left
        // is 0, so a later one-byte character cannot slip into the gap, while total still counts
        // it.
        const uint32_t byte_count = utf8_encode(left, value, bytes + used);
        total += byte_count;
        if (byte_count <= left) {
            used += byte_count;
        } else {
            full = true;
        }
    }
    bytes[used] = 0;
    return total;
}

uint32_t String::find_character(uint32_t start, char16_t unit) const {
    for (uint32_t index = start; index < length_; ++index) {
        if (text_[index] == unit) {
            return index;
        }
    }
    return length_;
}

char16_t String::character_at(uint32_t index) const {
    return index < length_ ? text_[index] : 0;
}

}  // namespace zolt::core

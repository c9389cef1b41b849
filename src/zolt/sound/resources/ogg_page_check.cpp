/*
 * Walks a block of memory page by page and accepts it only when whole Ogg pages fill it exactly.
 * Each page is first measured against the bytes left, then summed, then held to the stream rules,
 * so no byte is read before it is known to exist. The stream rules rest on four values carried
 * from page to page: whether a stream has begun, whether it has ended, its serial number and the
 * sequence number due next. The first failure ends the walk.
 */
#include "zolt/sound/resources/ogg_page_check.h"

#include <array>
#include <cstring>

namespace zolt::sound {
namespace {

constexpr uint8_t last_page = 0x04;

uint32_t read_u32(const uint8_t* bytes) {
    // Low byte first on every host; each byte is widened before its shift. Bytes 02 01 00 00 give
    // 258.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Ogg's own CRC-32: polynomial 0x04C11DB7, most significant bit first, no
// reflection and no final inversion.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t index = 0; index < 256; ++index) {
        // For index 1 seven shifts bring the bit to the top, and the eighth pushes it out and
        // leaves 0x04C11DB7.
        uint32_t value = index << 24;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04C11DB7u : value << 1;
        }
        table[index] = value;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

}  // namespace

uint32_t compute_ogg_page_crc(const uint8_t* page, uint64_t size) {
    uint32_t crc = 0;
    for (uint64_t at = 0; at < size; ++at) {
        // The page is read-only, so its stored checksum is replaced by zeros as it is read, not
        // cleared in place.
        const uint8_t byte = at >= 22 && at < 26 ? 0 : page[at];
        crc = (crc << 8) ^ crc_table[(crc >> 24) ^ byte];
    }
    return crc;
}

bool check_ogg_pages(const uint8_t* data, uint32_t size, const char** reason) {
    if (data == nullptr || size == 0) {
        return refuse(reason, "no Ogg pages");
    }
    bool in_stream = false;
    bool stream_ended = false;
    uint32_t serial = 0;
    uint32_t next_sequence = 0;
    uint64_t at = 0;
    while (at < size) {
        // The loop condition keeps at below size, so this subtraction cannot wrap.
        if (size - at < ogg_page_header_size) {
            return refuse(reason, "an Ogg page header runs past the data");
        }
        const uint8_t* const page = data + at;
        if (std::memcmp(page, "OggS", 4) != 0) {
            return refuse(reason, "an Ogg page lacks the capture pattern");
        }
        if (page[4] != 0) {
            return refuse(reason, "an Ogg page has a version other than 0");
        }
        const uint8_t flags = page[5];
        if ((flags & ~(ogg_continued_packet | ogg_first_page | last_page)) != 0) {
            return refuse(reason, "an Ogg page has unknown header flags");
        }
        const uint32_t page_serial = read_u32(page + 14);
        const uint32_t sequence = read_u32(page + 18);
        const uint32_t segment_count = page[26];
        if (size - at - ogg_page_header_size < segment_count) {
            return refuse(reason, "an Ogg segment table runs past the data");
        }
        // At most 255 segments of 255 bytes, 65025 in all, so the sum cannot overflow.
        uint64_t body_size = 0;
        for (uint32_t segment = 0; segment < segment_count; ++segment) {
            body_size += page[ogg_page_header_size + segment];
        }
        const uint64_t page_size = ogg_page_header_size + segment_count + body_size;
        // Must precede the checksum, which reads page_size bytes.
        if (page_size > size - at) {
            return refuse(reason, "an Ogg page body runs past the data");
        }
        // The decoder drops a page whose checksum fails and goes on past the
        // hole, a path of its that data from a pack never needs.
        if (compute_ogg_page_crc(page, page_size) != read_u32(page + 22)) {
            return refuse(reason, "an Ogg page fails its checksum");
        }
        if ((flags & ogg_first_page) != 0) {
            if (in_stream && page_serial == serial) {
                return refuse(reason, "chained Ogg streams share a serial number");
            }
            if ((flags & ogg_continued_packet) != 0) {
                return refuse(reason, "an Ogg stream begins with a continued packet");
            }
            in_stream = true;
            stream_ended = false;
            serial = page_serial;
            // A stream may start at any number; its first page sets the count and so passes the
            // check below.
            next_sequence = sequence;
        } else if (!in_stream || stream_ended) {
            return refuse(reason, "an Ogg page lies outside any stream");
        } else if (page_serial != serial) {
            return refuse(reason, "Ogg streams are interleaved");
        }
        if (sequence != next_sequence) {
            return refuse(reason, "Ogg pages are out of sequence");
        }
        ++next_sequence;
        // Once this is set, only a page with the first-page flag is accepted.
        stream_ended = (flags & last_page) != 0;
        at += page_size;
    }
    return true;
}

}  // namespace zolt::sound

#pragma once
// The page structure of an Ogg file held in memory, checked before a decoder
// sees it: the decoding library trusts what it resynchronises on, and data
// from a pack is not to be trusted.
#include <cstdint>

namespace zolt::sound {

// The fixed part of a page header, and the header flag of a stream's first
// page.
constexpr uint32_t ogg_page_header_size = 27;
constexpr uint8_t ogg_first_page = 0x02;
// The page's first segments end a packet an earlier page began.
constexpr uint8_t ogg_continued_packet = 0x01;

// Gives the reason where one is asked for; false, for the checks to return.
inline bool refuse(const char** reason, const char* why) {
    if (reason != nullptr) {
        *reason = why;
    }
    return false;
}

// True when the data is a run of whole Ogg pages and nothing else: each
// starts with the capture pattern and version 0, has only the known header
// flags, its header, segment table and body lie within the data, and its
// checksum holds. Logical
// streams follow one another (a chain): each begins with a first-page flag
// on a serial number of its own, its pages are numbered one after another
// and none follows its last-page flag. Otherwise false, with the reason in words.
bool check_ogg_pages(const uint8_t* data, uint32_t size, const char** reason);

// The checksum of one whole page of size bytes, its own checksum field
// (bytes 22 to 25) taken as zero.
uint32_t compute_ogg_page_crc(const uint8_t* page, uint64_t size);

}  // namespace zolt::sound

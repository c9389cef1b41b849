#pragma once
// The Vorbis headers of every link of an Ogg chain, checked before the
// decoding library opens the data. The library's opener leaks what it
// gathered when a later link's headers fail, and when it cannot build a
// link's codebooks at the first block it retries with the tables half built
// and divides by zero: data from a pack reaches neither path.
#include <cstdint>

namespace zolt::sound {

// True when each logical stream of the data (whose Ogg pages have passed
// check_ogg_pages) begins with three header packets the library reads and
// builds a decoder from. Otherwise false, with the reason in words.
bool check_vorbis_headers(const uint8_t* data, uint32_t size, const char** reason);

}  // namespace zolt::sound

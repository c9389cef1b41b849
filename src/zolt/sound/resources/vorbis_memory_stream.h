#pragma once
// Ogg Vorbis data held in memory, decoded piece by piece into one shared
// 64 KiB buffer of 16-bit little-endian samples. Used for the waves of
// Vorbis banks and for movie soundtracks. Every decode overwrites the
// buffer, so callers copy what they keep. Main thread only.
#include <vorbis/vorbisfile.h>

#include <cstdint>

namespace zolt::sound {

constexpr uint32_t vorbis_decode_buffer_size = 65536;
// Read or seek errors that end one decode call.
constexpr uint32_t vorbis_decode_error_limit = 8;

struct VorbisMemoryStream {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    OggVorbis_File decoder{};
    // The PCM position right after opening, where a looping stream restarts.
    int64_t loop_position = 0;
    bool is_open = false;
    // Read and seek errors met by the decodes since the open.
    uint32_t decode_errors = 0;
};

// False, with the stream closed, when the data is not a run of whole Ogg
// pages with well-formed Vorbis headers in every link (checked before the
// decoder sees it), when the decoder refuses it,
// or when a link of a chain has other channels or another rate than the
// first: the voice playing it is made for the first. reason, when given,
// receives why.
bool open_vorbis_stream(VorbisMemoryStream& stream, const uint8_t* data, uint32_t size, const char** reason);
bool open_vorbis_stream(VorbisMemoryStream& stream, const uint8_t* data, uint32_t size);
// The same for data that has already passed those checks (a wave bank checks
// its waves once, when it opens).
bool open_checked_vorbis_stream(VorbisMemoryStream& stream, const uint8_t* data, uint32_t size, const char** reason);
// The checks alone.
bool is_well_formed_vorbis(const uint8_t* data, uint32_t size, const char** reason);
// Counts the Ogg Vorbis links of an open stream (1 for a file not chained).
uint32_t get_vorbis_link_count(VorbisMemoryStream& stream);
// Decodes up to the buffer's size; with loop set, the stream's end seeks back
// to the loop position within the same call. Null when nothing was decoded;
// at_end is set when a stream without loop has nothing more to give.
const uint8_t* decode_vorbis_stream(VorbisMemoryStream& stream, bool loop, uint32_t& byte_count, bool& at_end);
void close_vorbis_stream(VorbisMemoryStream& stream);
// Channels and rate of the current logical stream; 0 when closed.
uint32_t get_vorbis_channels(VorbisMemoryStream& stream);
uint32_t get_vorbis_sample_rate(VorbisMemoryStream& stream);

}  // namespace zolt::sound

#pragma once
// Movies made from generated pictures and tones, for the sample and the
// tests: an Ogg Theora file whose frame k shows its number as a row of
// light and dark luma blocks over colour ramps, and an Ogg Vorbis tone.
// Deterministic for fixed library versions.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

struct GeneratedMovie {
    uint32_t width = 640;
    uint32_t height = 400;
    uint32_t frame_count = 25;
    uint32_t frames_per_second = 25;
    // A keyframe every this many frames.
    uint32_t keyframe_interval = 8;
    // 0 to 63.
    uint32_t quality = 48;
};

// The frame-number blocks: 12 bits, each a 32 x 32 block at the top left,
// light (224) for a set bit.
constexpr uint32_t frame_number_bits = 12;
constexpr uint32_t frame_number_block = 32;
uint8_t get_generated_luma(uint32_t frame, uint32_t x, uint32_t y);
uint8_t get_generated_blue(uint32_t frame, uint32_t x, uint32_t y);  // at chroma resolution
uint8_t get_generated_red(uint32_t frame, uint32_t x, uint32_t y);
// The frame number shown by a luma row through the blocks' middle.
uint32_t read_frame_number(const uint8_t* luma_row);

bool encode_generated_movie(const GeneratedMovie& movie, std::vector<uint8_t>* ogv, std::string* error);
// A sine tone, 16-bit amplitude given, as Ogg Vorbis.
std::vector<uint8_t> encode_vorbis_tone(double seconds, uint32_t sample_rate, uint32_t channels, double frequency,
                                        double amplitude);

}  // namespace zolt::tools

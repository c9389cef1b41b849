#pragma once
// Ogg Vorbis encoding of 16-bit samples with libvorbisenc, for waves encoded
// again after resampling, generated movie soundtracks and test media.
#include <ogg/ogg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

// Interleaved samples; quality from -0.1 to 1.0. Files of different serial
// numbers concatenate into a chain. False with the reason when the encoder
// refuses the channel count or rate.
bool encode_vorbis(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate, float quality,
                   uint32_t serial, std::vector<uint8_t>* out, std::string* problem);

// The page's header and body, appended.
void append_ogg_page(std::vector<uint8_t>& out, const ogg_page& page);

}  // namespace zolt::tools

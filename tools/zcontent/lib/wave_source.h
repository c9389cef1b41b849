#pragma once
// A wave bank's wave from a sound file, told apart by its first bytes
// whatever its name says: RIFF WAVE (PCM) or Ogg Vorbis. A rate above what a
// bank holds (65535 Hz) is resampled to 48000 Hz; Ogg Vorbis is then decoded
// and encoded again at that rate.
#include <cstdint>
#include <string>
#include <vector>

#include "zolt/sound/resources/wave_bank_format.h"

namespace zolt::tools {

constexpr uint32_t highest_wave_rate = 0xFFFF;
constexpr uint32_t resampled_wave_rate = 48000;

// False, with a message naming the file (path) and the reason, for anything
// but a whole WAV or Ogg Vorbis file a voice can play.
bool read_wave_source(std::vector<uint8_t> bytes, const std::string& path, sound::WaveDescription* wave,
                      bool* is_vorbis, std::string* problem);

// Interleaved 16-bit frames from one rate to another (libsamplerate's best
// sinc converter). False, with the reason, when the converter refuses.
bool resample_pcm16(const std::vector<int16_t>& samples, uint32_t channels, uint32_t from_rate, uint32_t to_rate,
                    std::vector<int16_t>* out, std::string* problem);

}  // namespace zolt::tools

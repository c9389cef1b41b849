/*
 * Makes a wave description from the bytes of a sound file, choosing the WAV or the Ogg Vorbis path
 * by the first bytes. Either path keeps the stored samples or stream as they are when the rate
 * fits a wave, and otherwise goes through the resampler. The Vorbis path decodes the whole stream
 * before accepting it, and checks a stream it has encoded again in the same way. Fields of the
 * description are filled in along the way, so it is meaningful only when the answer is true.
 */
#include "wave_source.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "vorbis_encoder.h"
#include "wav_reader.h"
#include "zolt/sound/resources/vorbis_memory_stream.h"

namespace zolt::tools {
namespace {

// Quality of a Vorbis wave encoded again after resampling: transparent for
// game sound.
constexpr float reencoded_vorbis_quality = 0.6f;

// The game decodes a wave piece by piece while it plays, and loops it by
// seeking back to its start: both are done here once, whole, and a wave
// that does not decode cleanly, or has a link the voice cannot play, is
// refused rather than left to fail in the game. The decoded samples are
// kept when asked for.
bool check_vorbis_wave(const std::vector<uint8_t>& bytes, const std::string& path, sound::WaveDescription* wave,
                       std::vector<int16_t>* decoded, std::string* problem) {
    sound::VorbisMemoryStream stream;
    const char* reason = "the file is 4 GiB or larger";
    if (bytes.size() > UINT32_MAX ||
        !sound::open_vorbis_stream(stream, bytes.data(), static_cast<uint32_t>(bytes.size()), &reason)) {
        *problem = path + ": not Ogg Vorbis data the decoder accepts: " + reason;
        return false;
    }
    const uint32_t channels = sound::get_vorbis_channels(stream);
    const uint32_t rate = sound::get_vorbis_sample_rate(stream);
    // The -1 asks for the total over all links of a chain. A negative answer means failure and is
    // caught at the end, before the value is cast to unsigned.
    const int64_t total_frames = ov_pcm_total(&stream.decoder, -1);
    wave->format = sound::wave_format::vorbis;
    wave->channels = static_cast<uint16_t>(channels);
    wave->sample_rate = rate;
    wave->duration = static_cast<float>(ov_time_total(&stream.decoder, -1));
    // Every link has the first one's shape, or the open refused the chain.
    if (channels < 1 || channels > 2 || rate < 1 || (decoded == nullptr && rate > highest_wave_rate)) {
        sound::close_vorbis_stream(stream);
        *problem = path + ": " + std::to_string(channels) + " channels at " + std::to_string(rate) +
                   " Hz; a wave has 1 or 2 channels at up to 65535 Hz";
        return false;
    }
    // Adds up what the decoder really delivers, to be compared with the length the stream
    // declares.
    uint64_t decoded_bytes = 0;
    bool at_end = false;
    while (!at_end && stream.decode_errors == 0) {
        uint32_t count = 0;
        const uint8_t* samples = sound::decode_vorbis_stream(stream, false, count, at_end);
        // No samples before the end is a failure too; counting it also ends the loop.
        if (samples == nullptr && !at_end) {
            ++stream.decode_errors;
        }
        if (samples != nullptr && decoded != nullptr) {
            const size_t before = decoded->size();
            // The count is in bytes: 4096 bytes append 2048 values.
            decoded->resize(before + count / 2);
            std::memcpy(decoded->data() + before, samples, count / 2 * 2);
        }
        decoded_bytes += count;
    }
    // Once more from the loop position, as a looping voice does.
    uint32_t count = 0;
    // The count of this second pass is left out of the sum, which must cover the stream exactly
    // once.
    if (stream.decode_errors == 0 && (sound::decode_vorbis_stream(stream, true, count, at_end) == nullptr)) {
        ++stream.decode_errors;
    }
    // Taken before the stream is closed, as the verdict comes after.
    const uint32_t errors = stream.decode_errors;
    sound::close_vorbis_stream(stream);
    // 1000 stereo frames must have given 4000 bytes; a truncated or damaged stream can fall short
    // without a reported error.
    if (errors != 0 || total_frames < 0 || decoded_bytes != uint64_t(total_frames) * channels * 2) {
        *problem = path + ": the Ogg Vorbis data does not decode cleanly";
        return false;
    }
    return true;
}

// The first check is given a vector for the samples, which also lets rates above 65535 Hz through,
// so that they can be resampled here. The last check is given none and so holds the new stream to
// the limit.
bool read_vorbis_source(std::vector<uint8_t> bytes, const std::string& path, sound::WaveDescription* wave,
                        std::string* problem) {
    std::vector<int16_t> decoded;
    if (!check_vorbis_wave(bytes, path, wave, &decoded, problem)) {
        return false;
    }
    // The rate fits, so the file's own bytes become the wave and no quality is lost; the decoded
    // samples served only the check.
    if (wave->sample_rate <= highest_wave_rate) {
        wave->data = std::move(bytes);
        return true;
    }
    std::vector<int16_t> resampled;
    // The last check also overwrites the rate and duration with those of the new stream: a 96000
    // Hz source ends up described as 48000 Hz.
    std::vector<uint8_t> encoded;
    if (!resample_pcm16(decoded, wave->channels, wave->sample_rate, resampled_wave_rate, &resampled, problem) ||
        !encode_vorbis(resampled, wave->channels, resampled_wave_rate, reencoded_vorbis_quality, 1, &encoded,
                       problem)) {
        *problem = path + ": " + std::to_string(wave->sample_rate) + " Hz is more than a wave holds (65535 Hz), and " +
                   *problem + "; convert it to 48000 Hz";
        return false;
    }
    // The encoded wave is checked as any other.
    return check_vorbis_wave(encoded, path, wave, nullptr, problem) && (wave->data = std::move(encoded), true);
}

bool read_wav_source(const std::vector<uint8_t>& bytes, const std::string& path, sound::WaveDescription* wave,
                     std::string* problem) {
    WavSound wav;
    if (!parse_wav(bytes, path, &wav, problem)) {
        return false;
    }
    // Nothing a voice could play, and nothing the resampler could make one of.
    const auto no_frames = [&] {
        *problem = path + ": the wave has no sample frames";
        return false;
    };
    // The parser has already cut the samples to whole frames, so 3 bytes of 16-bit stereo arrive
    // here as empty.
    if (wav.samples.empty()) {
        return no_frames();
    }
    if (wav.sample_rate > highest_wave_rate) {
        // 8-bit samples are unsigned; the resampled wave is 16-bit.
        std::vector<int16_t> samples(wav.bits_per_sample == 8 ? wav.samples.size() : wav.samples.size() / 2);
        for (size_t index = 0; index < samples.size(); ++index) {
            if (wav.bits_per_sample == 8) {
                // Moves the midpoint to zero and widens: 128 becomes 0, 0 becomes -32768 and 255
                // becomes 32512.
                samples[index] = static_cast<int16_t>((wav.samples[index] - 128) * 256);
            } else {
                std::memcpy(&samples[index], wav.samples.data() + index * 2, 2);
            }
        }
        std::vector<int16_t> resampled;
        if (!resample_pcm16(samples, wav.channels, wav.sample_rate, resampled_wave_rate, &resampled, problem)) {
            *problem = path + ": " + std::to_string(wav.sample_rate) +
                       " Hz is more than a wave holds (65535 Hz), and " + *problem + "; convert it to 48000 Hz";
            return false;
        }
        // A very short wave can come out of the resampler with no frames at all, so emptiness is
        // tested again.
        if (resampled.empty()) {
            return no_frames();
        }
        // The parsed sound is rewritten as its resampled self, so the code below describes both
        // cases alike.
        wav.sample_rate = resampled_wave_rate;
        wav.bits_per_sample = 16;
        wav.samples.resize(resampled.size() * 2);
        std::memcpy(wav.samples.data(), resampled.data(), wav.samples.size());
    }
    wave->format = wav.bits_per_sample == 8 ? sound::wave_format::pcm_8 : sound::wave_format::pcm_16;
    wave->channels = wav.channels;
    wave->sample_rate = wav.sample_rate;
    const uint32_t block = wav.channels * wav.bits_per_sample / 8u;
    // Frames over rate: 96000 bytes of 16-bit stereo are 24000 frames, half a second at 48000 Hz.
    // This has to come before the samples are moved away.
    wave->duration = static_cast<float>(wav.samples.size() / block) / static_cast<float>(wav.sample_rate);
    wave->data = std::move(wav.samples);
    return true;
}

}  // namespace

// Converts to float, runs the whole sound through the converter in one call and converts back. The
// channel count must not be 0, as it divides the sample count; the output vector's old content is
// replaced.
bool resample_pcm16(const std::vector<int16_t>& samples, uint32_t channels, uint32_t from_rate, uint32_t to_rate,
                    std::vector<int16_t>* out, std::string* problem) {
    const size_t frames = samples.size() / channels;
    // Output rate over input rate, as libsamplerate expects: 96000 to 48000 Hz is 0.5.
    const double ratio = double(to_rate) / from_rate;
    std::vector<float> input(frames * channels);
    src_short_to_float_array(samples.data(), input.data(), static_cast<int>(input.size()));
    // Room for the rounded-up length and 16 frames to spare: 1001 frames at 0.5 get 501 + 16 =
    // 517. The converter writes no more than the room it is told of.
    const size_t output_frames = static_cast<size_t>(std::ceil(frames * ratio)) + 16;
    std::vector<float> output(output_frames * channels);
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(frames);
    data.data_out = output.data();
    data.output_frames = static_cast<long>(output_frames);
    data.src_ratio = ratio;
    const int result = src_simple(&data, SRC_SINC_BEST_QUALITY, static_cast<int>(channels));
    if (result != 0) {
        *problem = std::string("the resampler refuses it: ") + src_strerror(result);
        return false;
    }
    // Cut to the frames really produced, or the unused room would be heard as silence at the end.
    output.resize(static_cast<size_t>(data.output_frames_gen) * channels);
    out->resize(output.size());
    // Values beyond full scale, which a sinc filter can produce at sharp peaks, are clipped here
    // rather than wrapped.
    src_float_to_short_array(output.data(), out->data(), static_cast<int>(output.size()));
    return true;
}

bool read_wave_source(std::vector<uint8_t> bytes, const std::string& path, sound::WaveDescription* wave,
                      bool* is_vorbis, std::string* problem) {
    *is_vorbis = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
    // The bytes are moved because they may become the wave's data unchanged; the WAV path only
    // reads them.
    if (*is_vorbis) {
        return read_vorbis_source(std::move(bytes), path, wave, problem);
    }
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
        return read_wav_source(bytes, path, wave, problem);
    }
    *problem = path + ": neither a WAV nor an Ogg Vorbis file";
    return false;
}

}  // namespace zolt::tools

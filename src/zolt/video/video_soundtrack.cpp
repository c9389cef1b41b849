/*
 * Plays a movie's sound and derives the movie's clock from it. Opening reads the file, opens a
 * decoder over it and makes a voice; starting rewinds, queues sound and runs the voice;
 * refill_video_soundtrack must then be called repeatedly to keep the queue ahead of the clock. The
 * voice reads submitted blocks in place, so copies mirrors its queue, oldest first, and shrinks
 * only as the voice's queued count falls.
 */
#include "zolt/video/video_soundtrack.h"

#include <algorithm>
#include <cstdlib>

#include "libs/io/whole_file.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/sound/resources/wave_bank_format.h"
#include "zolt/sound/xaudio/xaudio_voice.h"

namespace zolt::video {

namespace {

constexpr uint32_t ticks_per_second = 100000;

void* read_soundtrack_file(uint32_t movie, uint32_t language, uint32_t* size) {
    char path[64];
    format_soundtrack_path(path, sizeof path, movie, language);
    void* file = io::read_file_to_new_buffer(size, path);
    // A missing language falls back to language 1, unless that was the one just tried.
    if (file == nullptr && language != 1) {
        format_soundtrack_path(path, sizeof path, movie, 1);
        file = io::read_file_to_new_buffer(size, path);
    }
    return file;
}

// Frees copies the voice has played: it plays them in the order given.
void forget_played_copies(VideoSoundtrack& soundtrack) {
    // With five copies held and three buffers still queued, the two oldest copies go.
    const uint32_t queued = platform::get_audio_voice_state(soundtrack.voice).buffers_queued;
    while (soundtrack.copies.size() > queued) {
        soundtrack.copies.pop_front();
    }
}

}  // namespace

void format_soundtrack_path(char* buffer, uint32_t capacity, uint32_t movie, uint32_t language) {
    // Movie 12 in language 8 gives "movies/00000012_0010.ogg".
    io::format_to_buffer(buffer, capacity, "movies/%08u_%04u.ogg", movie, language == 8 ? 10u : language);
}

bool open_video_soundtrack(VideoSoundtrack& soundtrack, uint32_t movie, uint32_t language) {
    soundtrack.file = read_soundtrack_file(movie, language, &soundtrack.file_size);
    if (soundtrack.file == nullptr) {
        return false;
    }
    if (sound::open_vorbis_stream(soundtrack.stream, static_cast<const uint8_t*>(soundtrack.file),
                                  soundtrack.file_size)) {
        soundtrack.channels = sound::get_vorbis_channels(soundtrack.stream);
        soundtrack.sample_rate = sound::get_vorbis_sample_rate(soundtrack.stream);
        if (soundtrack.channels != 0 && soundtrack.sample_rate != 0) {
            soundtrack.voice = sound::create_source_voice(soundtrack.channels, soundtrack.sample_rate,
                                                          sound::wave_format::vorbis, sound::silent_millibels);
        }
    }
    // One test covers every failure after the read: a stream that does not open, no channels, a
    // zero rate or no voice.
    if (soundtrack.voice == nullptr) {
        close_video_soundtrack(soundtrack);
        return false;
    }
    soundtrack.queued_time = 0;
    soundtrack.samples_at_start = 0;
    return true;
}

void close_video_soundtrack(VideoSoundtrack& soundtrack) {
    if (soundtrack.voice != nullptr) {
        // The voice goes before the copies it reads from, and the stream before the file memory it
        // was opened over.
        platform::stop_audio_voice(soundtrack.voice, platform::audio_commit_now);
        // No buffer is read once this returns.
        platform::destroy_audio_voice(soundtrack.voice);
        soundtrack.voice = nullptr;
    }
    soundtrack.copies.clear();
    sound::close_vorbis_stream(soundtrack.stream);
    std::free(soundtrack.file);
    soundtrack.file = nullptr;
    soundtrack.file_size = 0;
}

void start_video_soundtrack(VideoSoundtrack& soundtrack) {
    if (soundtrack.voice == nullptr) {
        return;
    }
    // The rewind and the resets come before the refill, which would otherwise return at once on an
    // ended stream or count from the old queued time.
    ov_pcm_seek_page(&soundtrack.stream.decoder, soundtrack.stream.loop_position);
    soundtrack.is_stream_ended = false;
    soundtrack.queued_time = 0;
    soundtrack.samples_at_start = platform::get_audio_voice_state(soundtrack.voice).samples_played;
    refill_video_soundtrack(soundtrack);
    platform::start_audio_voice(soundtrack.voice, sound::get_operation_set_counter());
}

void stop_video_soundtrack(VideoSoundtrack& soundtrack) {
    if (soundtrack.voice == nullptr) {
        return;
    }
    platform::stop_audio_voice(soundtrack.voice, platform::audio_commit_now);
    platform::flush_audio_buffers(soundtrack.voice);
    forget_played_copies(soundtrack);
}

uint32_t get_soundtrack_time(const VideoSoundtrack& soundtrack) {
    if (soundtrack.voice == nullptr || soundtrack.sample_rate == 0) {
        return drained_soundtrack_time;
    }
    const platform::AudioVoiceState state = platform::get_audio_voice_state(soundtrack.voice);
    // An empty queue reads as drained even when the stream has more to decode.
    if (state.buffers_queued == 0) {
        return drained_soundtrack_time;
    }
    // The min keeps the unsigned difference at 0 should the voice report fewer samples than at the
    // start.
    const uint64_t played = state.samples_played - std::min(state.samples_played, soundtrack.samples_at_start);
    // 66150 samples at 44100 a second give 150000 ticks. The cap stays one below the drained
    // value, so a real time is never taken for it.
    return static_cast<uint32_t>(
        std::min<uint64_t>(played * ticks_per_second / soundtrack.sample_rate, drained_soundtrack_time - 1));
}

void refill_video_soundtrack(VideoSoundtrack& soundtrack) {
    if (soundtrack.voice == nullptr) {
        return;
    }
    forget_played_copies(soundtrack);
    // Set before the end-of-stream return, so the last queued blocks still follow the window's
    // state.
    const float volume = sound::is_sound_window_active() ? cinematics_volume : 0.0f;
    if (platform::get_audio_voice_volume(soundtrack.voice) != volume) {
        platform::set_audio_voice_volume(soundtrack.voice, volume, platform::audio_commit_now);
    }
    if (soundtrack.is_stream_ended) {
        return;
    }
    // Two bytes a sample: stereo at 44100 gives 176400 bytes a second.
    const uint64_t bytes_per_second = uint64_t{soundtrack.channels} * soundtrack.sample_rate * 2;
    // A drained clock is the largest 32-bit value; the min brings it down to queued_time. A queue
    // that ran dry at 250000 is therefore filled to at least 350000, unless the stream ends first.
    const uint32_t clock = std::min(get_soundtrack_time(soundtrack), soundtrack.queued_time);
    while (uint64_t{soundtrack.queued_time} < uint64_t{clock} + soundtrack_lead_time) {
        uint32_t byte_count = 0;
        bool at_end = false;
        const uint8_t* const data = sound::decode_vorbis_stream(soundtrack.stream, false, byte_count, at_end);
        // No block is left to carry the end flag, so the voice is told separately.
        if (data == nullptr) {
            platform::end_audio_stream(soundtrack.voice);
            soundtrack.is_stream_ended = true;
            return;
        }
        // Growing a deque at its end does not move its elements, so pointers already given to the
        // voice stay valid.
        std::vector<uint8_t>& copy = soundtrack.copies.emplace_back(data, data + byte_count);
        platform::AudioBuffer buffer{};
        buffer.flags = at_end ? platform::audio_end_of_stream : 0;
        buffer.byte_count = byte_count;
        buffer.data = copy.data();
        if (!platform::submit_audio_buffer(soundtrack.voice, buffer)) {
            // The voice did not take this block; dropping its copy keeps copies in step with the
            // queue. Nothing more is submitted until the next start.
            soundtrack.copies.pop_back();
            soundtrack.is_stream_ended = true;
            return;
        }
        // Rounded down for each block: 4096 bytes at 176400 a second count as 2321 ticks.
        soundtrack.queued_time += static_cast<uint32_t>(byte_count * uint64_t{ticks_per_second} / bytes_per_second);
        if (at_end) {
            soundtrack.is_stream_ended = true;
            return;
        }
    }
}

}  // namespace zolt::video

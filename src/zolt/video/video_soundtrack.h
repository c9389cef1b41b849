#pragma once
// A movie's Ogg Vorbis soundtrack: the file "movies/<movie>_<language>.ogg"
// read whole, decoded block by block about a second ahead into a source
// voice of its own, whose played samples are the movie's clock. Submitted
// blocks are copies kept until the voice has played them. Main thread only.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/audio/audio_output.h"
#include "zolt/sound/resources/vorbis_memory_stream.h"

namespace zolt::video {

// The clock of a soundtrack that has nothing left to play.
constexpr uint32_t drained_soundtrack_time = 0xFFFFFFFF;
// How far ahead of the clock the soundtrack is kept queued, in ticks.
constexpr uint32_t soundtrack_lead_time = 100000;

struct VideoSoundtrack {
    void* file = nullptr;
    uint32_t file_size = 0;
    sound::VorbisMemoryStream stream;
    platform::AudioVoice* voice = nullptr;
    std::deque<std::vector<uint8_t>> copies;
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    // Ticks of sound submitted since the start.
    uint32_t queued_time = 0;
    // The voice's played samples at the start: a restart counts from there.
    uint64_t samples_at_start = 0;
    bool is_stream_ended = false;
};

// The file name of a language; language 8 is read under number 10.
void format_soundtrack_path(char* buffer, uint32_t capacity, uint32_t movie, uint32_t language);
// Reads the file of the language, else of language 1, opens its stream and
// makes its voice; false, with nothing held, when any of it fails.
bool open_video_soundtrack(VideoSoundtrack& soundtrack, uint32_t movie, uint32_t language);
void close_video_soundtrack(VideoSoundtrack& soundtrack);
// From the stream's start, with a second queued, started in the current
// operation set.
void start_video_soundtrack(VideoSoundtrack& soundtrack);
// Stops at once and drops what is queued.
void stop_video_soundtrack(VideoSoundtrack& soundtrack);
// Volume (0 while the game window is inactive) and a second of sound ahead.
void refill_video_soundtrack(VideoSoundtrack& soundtrack);
// Ticks played since the start; drained_soundtrack_time once nothing is
// queued.
uint32_t get_soundtrack_time(const VideoSoundtrack& soundtrack);

}  // namespace zolt::video

/*
 * Draws frames by formula and encodes them with libtheora into an Ogg byte stream, and makes a
 * sine tone for the Vorbis encoder. The get_generated functions depend on the frame number and
 * position alone, so the expected samples of a decoded frame can be computed again;
 * read_frame_number undoes the blocks that get_generated_luma draws. encode_generated_movie writes
 * the header pages first, then feeds one frame at a time and drains the packets after each.
 */
#include "movie_encoder.h"

#include <theora/theoraenc.h>

#include <algorithm>
#include <cmath>

#include "vorbis_encoder.h"

namespace zolt::tools {
namespace {

// The frame-number blocks are grey, so that their light and dark stay apart
// in any colour conversion.
bool is_in_number_blocks(uint32_t chroma_x, uint32_t chroma_y) {
    // Chroma planes have half the luma resolution, so the blocks cover 16 rows and 12 * 16 = 192
    // columns here.
    return chroma_y < frame_number_block / 2 && chroma_x < frame_number_bits * frame_number_block / 2;
}

}  // namespace

// Bit 0 is the leftmost block: frame 5 (binary 101) lights x 0 to 31 and 64 to 95. Only the low 12
// bits show, so frame 4096 has the same blocks as frame 0. Outside the blocks a diagonal ramp from
// 48 to 207 moves by 8 a frame.
uint8_t get_generated_luma(uint32_t frame, uint32_t x, uint32_t y) {
    if (y < frame_number_block && x < frame_number_bits * frame_number_block) {
        return (frame >> (x / frame_number_block) & 1) != 0 ? 224 : 32;
    }
    return static_cast<uint8_t>(48 + (x + y + frame * 8) % 160);
}

uint8_t get_generated_blue(uint32_t frame, uint32_t x, uint32_t y) {
    if (is_in_number_blocks(x, y)) {
        return 128;
    }
    return static_cast<uint8_t>(64 + (x * 2 + frame) % 128);
}

// Varies down the picture where blue varies across it, both staying within 64 to 191.
uint8_t get_generated_red(uint32_t frame, uint32_t x, uint32_t y) {
    if (is_in_number_blocks(x, y)) {
        return 128;
    }
    return static_cast<uint8_t>(64 + (y * 3 + frame * 2) % 128);
}

// Samples the centre of each block, x = 16, 48 and so on to 368, so the row must hold at least 369
// bytes. The threshold 128 lies midway between 32 and 224, which leaves an equal margin for coding
// loss on both sides.
uint32_t read_frame_number(const uint8_t* luma_row) {
    uint32_t number = 0;
    for (uint32_t bit = 0; bit < frame_number_bits; ++bit) {
        if (luma_row[bit * frame_number_block + frame_number_block / 2] >= 128) {
            number |= 1u << bit;
        }
    }
    return number;
}

bool encode_generated_movie(const GeneratedMovie& movie, std::vector<uint8_t>* ogv, std::string* error) {
    // Theora codes frames in 16 x 16 macroblocks; a multiple of 16 lets the picture fill the
    // frame, as build_movie_resources demands.
    if (movie.width % 16 != 0 || movie.height % 16 != 0 || movie.frame_count == 0 || movie.frames_per_second == 0) {
        *error = "a generated movie needs a size in multiples of 16, frames and a frame rate";
        return false;
    }
    th_info info;
    th_info_init(&info);
    info.frame_width = info.pic_width = movie.width;
    info.frame_height = info.pic_height = movie.height;
    info.fps_numerator = movie.frames_per_second;
    info.fps_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.quality = static_cast<int>(movie.quality);
    // The low 6 bits of a granule position count the frames since the last keyframe, which leaves
    // room for 63.
    info.keyframe_granule_shift = 6;
    th_enc_ctx* const encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (encoder == nullptr) {
        *error = "libtheora refused the movie's parameters";
        return false;
    }
    ogg_uint32_t interval = movie.keyframe_interval;
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7E0);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    ogv->clear();
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        if (first) {
            // The first page holds the first header alone.
            while (ogg_stream_flush(&stream, &page) != 0) {
                append_ogg_page(*ogv, page);
            }
            first = false;
        }
    }
    // Ends the header pages here, so that the first frame starts on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append_ogg_page(*ogv, page);
    }
    const uint32_t chroma_width = movie.width / 2;
    const uint32_t chroma_height = movie.height / 2;
    std::vector<uint8_t> luma(size_t{movie.width} * movie.height);
    std::vector<uint8_t> blue(size_t{chroma_width} * chroma_height);
    std::vector<uint8_t> red(blue.size());
    for (uint32_t frame = 0; frame < movie.frame_count; ++frame) {
        for (uint32_t y = 0; y < movie.height; ++y) {
            for (uint32_t x = 0; x < movie.width; ++x) {
                luma[size_t{y} * movie.width + x] = get_generated_luma(frame, x, y);
            }
        }
        for (uint32_t y = 0; y < chroma_height; ++y) {
            for (uint32_t x = 0; x < chroma_width; ++x) {
                blue[size_t{y} * chroma_width + x] = get_generated_blue(frame, x, y);
                red[size_t{y} * chroma_width + x] = get_generated_red(frame, x, y);
            }
        }
        th_ycbcr_buffer planes;
        planes[0] = {static_cast<int>(movie.width), static_cast<int>(movie.height), static_cast<int>(movie.width),
                     luma.data()};
        planes[1] = {static_cast<int>(chroma_width), static_cast<int>(chroma_height), static_cast<int>(chroma_width),
                     blue.data()};
        planes[2] = {static_cast<int>(chroma_width), static_cast<int>(chroma_height), static_cast<int>(chroma_width),
                     red.data()};
        if (th_encode_ycbcr_in(encoder, planes) != 0) {
            *error = "libtheora refused frame " + std::to_string(frame);
            th_encode_free(encoder);
            ogg_stream_clear(&stream);
            th_comment_clear(&comment);
            return false;
        }
        // The last frame has to be announced to the encoder, so that the final packet carries the
        // end-of-stream mark.
        const bool last = frame + 1 == movie.frame_count;
        while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0) {
                append_ogg_page(*ogv, page);
            }
        }
    }
    // ogg_stream_pageout holds data back until a page is worth writing; whatever is left is forced
    // out here.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append_ogg_page(*ogv, page);
    }
    th_encode_free(encoder);
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    return true;
}

std::vector<uint8_t> encode_vorbis_tone(double seconds, uint32_t sample_rate, uint32_t channels, double frequency,
                                        double amplitude) {
    // 0.5 seconds at 48000 Hz make 24000 frames; each frame repeats its one value for every
    // channel, interleaved. An amplitude above 32767 would not fit the 16-bit samples.
    const auto frames = static_cast<size_t>(std::lround(seconds * sample_rate));
    constexpr double two_pi = 6.283185307179586;
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<int16_t>(std::lround(amplitude * std::sin(two_pi * frequency * i / sample_rate)));
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(i * channels), channels, value);
    }
    std::vector<uint8_t> out;
    std::string problem;
    encode_vorbis(samples, channels, sample_rate, 0.4f, 0x7E1, &out, &problem);
    return out;
}

}  // namespace zolt::tools

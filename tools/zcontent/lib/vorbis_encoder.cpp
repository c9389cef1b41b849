/*
 * Turns interleaved 16-bit samples into one complete Ogg Vorbis stream in memory. Samples pass
 * through libvorbis in stages: analysis buffer, block, packet, Ogg page, and each finished page is
 * appended to the output. The three header packets must go in before the audio, and the library
 * objects are cleared in reverse order of their setup, as the later ones refer to the earlier.
 */
#include "vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace zolt::tools {
namespace {}  // namespace

bool encode_vorbis(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate, float quality,
                   uint32_t serial, std::vector<uint8_t>* out, std::string* problem) {
    out->clear();
    vorbis_info info;
    vorbis_info_init(&info);
    if (channels == 0 ||
        vorbis_encode_init_vbr(&info, static_cast<long>(channels), static_cast<long>(rate), quality) != 0) {
        // Only the info exists at this point, so it alone is cleared.
        vorbis_info_clear(&info);
        *problem =
            "the Vorbis encoder refuses " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    ogg_page page;
    // Flushing forces the headers out on pages of their own, because Vorbis audio has to begin on
    // a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append_ogg_page(*out, page);
    }
    // An incomplete last frame is dropped: 5 stereo samples give 2 frames.
    const size_t frames = samples.size() / channels;
    constexpr size_t chunk = 4096;
    // 10000 frames go in as 4096, 4096 and 1808, then a round of 0 ends the stream; empty input
    // goes straight to that round.
    for (size_t first = 0;; first += chunk) {
        const size_t count = first < frames ? std::min(chunk, frames - first) : 0;
        if (count > 0) {
            float** const buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (size_t frame = 0; frame < count; ++frame) {
                for (uint32_t channel = 0; channel < channels; ++channel) {
                    buffer[channel][frame] = samples[(first + frame) * channels + channel] / 32768.0f;
                }
            }
        }
        // A count of 0 marks the end of the stream.
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        // One chunk may complete several blocks or none, so the encoder is drained after every
        // write.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append_ogg_page(*out, page);
                }
            }
        }
        if (count == 0) {
            break;
        }
    }
    // Pageout holds back a page that is not yet full; this writes out what remains.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append_ogg_page(*out, page);
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

void append_ogg_page(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace zolt::tools

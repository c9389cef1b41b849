#pragma once
// The one place that speaks to libtheora: a decoder opened from the three
// Theora header packets, fed one frame packet at a time, giving the decoded
// Y'CbCr planes. The planes stay valid until the next packet. Main thread
// only.
#include <cstdint>

#include "zolt/video/video_resource_format.h"

namespace zolt::video {

struct TheoraDecoder;

// A packet's bytes and the fields of its stored record.
struct TheoraPacket {
    const uint8_t* data = nullptr;
    PacketRecord record;
};

struct TheoraStreamInfo {
    uint32_t coded_width = 0;
    uint32_t coded_height = 0;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;
    uint32_t picture_x = 0;
    uint32_t picture_y = 0;
    bool is_420 = false;
};

// Rows from the top; each plane read through its own stride.
struct TheoraPicture {
    const uint8_t* luma = nullptr;
    const uint8_t* blue = nullptr;
    const uint8_t* red = nullptr;
    int32_t luma_stride = 0;
    int32_t chroma_stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

enum class TheoraOpenResult { opened, bad_header, bad_init };

// On success the decoder is in *decoder and the stream's info in info.
TheoraOpenResult open_theora_decoder(const TheoraPacket (&headers)[theora_header_packet_count], TheoraStreamInfo& info,
                                     TheoraDecoder** decoder);
// False when libtheora refuses the packet.
bool decode_theora_packet(TheoraDecoder* decoder, const TheoraPacket& packet);
// False when libtheora has no picture to give.
bool get_theora_picture(TheoraDecoder* decoder, TheoraPicture& picture);
void close_theora_decoder(TheoraDecoder* decoder);

}  // namespace zolt::video

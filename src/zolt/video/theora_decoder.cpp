#include "zolt/video/theora_decoder.h"

#include <theora/theora.h>

#include <new>

namespace zolt::video {

struct TheoraDecoder {
    theora_info info{};
    theora_comment comment{};
    theora_state state{};
    bool has_state = false;
};

namespace {

ogg_packet to_ogg_packet(const TheoraPacket& packet) {
    ogg_packet out{};
    // libtheora reads the bytes only.
    out.packet = const_cast<unsigned char*>(packet.data);
    out.bytes = packet.record.bytes;
    out.b_o_s = packet.record.begin_of_stream;
    out.e_o_s = packet.record.end_of_stream;
    out.granulepos = packet.record.granule_position;
    out.packetno = packet.record.packet_number;
    return out;
}

}  // namespace

TheoraOpenResult open_theora_decoder(const TheoraPacket (&headers)[theora_header_packet_count], TheoraStreamInfo& info,
                                     TheoraDecoder** decoder) {
    auto* const made = new (std::nothrow) TheoraDecoder;
    if (made == nullptr) {
        return TheoraOpenResult::bad_init;
    }
    theora_info_init(&made->info);
    theora_comment_init(&made->comment);
    for (const TheoraPacket& header : headers) {
        ogg_packet packet = to_ogg_packet(header);
        if (theora_decode_header(&made->info, &made->comment, &packet) != 0) {
            close_theora_decoder(made);
            return TheoraOpenResult::bad_header;
        }
    }
    if (theora_decode_init(&made->state, &made->info) != 0) {
        close_theora_decoder(made);
        return TheoraOpenResult::bad_init;
    }
    made->has_state = true;
    info.coded_width = made->info.width;
    info.coded_height = made->info.height;
    info.picture_width = made->info.frame_width;
    info.picture_height = made->info.frame_height;
    info.picture_x = made->info.offset_x;
    info.picture_y = made->info.offset_y;
    info.is_420 = made->info.pixelformat == OC_PF_420;
    *decoder = made;
    return TheoraOpenResult::opened;
}

bool decode_theora_packet(TheoraDecoder* decoder, const TheoraPacket& packet) {
    ogg_packet given = to_ogg_packet(packet);
    return theora_decode_packetin(&decoder->state, &given) >= 0;
}

bool get_theora_picture(TheoraDecoder* decoder, TheoraPicture& picture) {
    yuv_buffer buffer{};
    if (theora_decode_YUVout(&decoder->state, &buffer) != 0 || buffer.y == nullptr) {
        return false;
    }
    picture.luma = buffer.y;
    picture.blue = buffer.u;
    picture.red = buffer.v;
    picture.luma_stride = buffer.y_stride;
    picture.chroma_stride = buffer.uv_stride;
    picture.width = static_cast<uint32_t>(buffer.y_width);
    picture.height = static_cast<uint32_t>(buffer.y_height);
    return true;
}

void close_theora_decoder(TheoraDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    if (decoder->has_state) {
        theora_clear(&decoder->state);
    }
    theora_comment_clear(&decoder->comment);
    theora_info_clear(&decoder->info);
    delete decoder;
}

}  // namespace zolt::video

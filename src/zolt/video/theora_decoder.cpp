/*
 * Wraps the libtheora decoder behind plain functions and structures. Opening feeds the three
 * header packets in order and then allocates the decoding context from what they filled in. Each
 * frame packet is then decoded, and the picture is fetched as pointers into libtheora's own
 * planes, with nothing copied.
 */
#include "zolt/video/theora_decoder.h"

#include <theora/theoradec.h>

#include <new>

namespace zolt::video {

struct TheoraDecoder {
    th_info info{};
    th_comment comment{};
    th_setup_info* setup = nullptr;
    th_dec_ctx* context = nullptr;
};

namespace {

ogg_packet to_ogg_packet(const TheoraPacket& packet) {
    ogg_packet out{};
    // libtheora reads the bytes only.
    out.packet = const_cast<unsigned char*>(packet.data);
    out.bytes = packet.record.bytes;
    // libtheora refuses the first header packet unless it is marked as the beginning of the
    // stream.
    out.b_o_s = packet.record.begin_of_stream;
    out.e_o_s = packet.record.end_of_stream;
    out.granulepos = packet.record.granule_position;
    out.packetno = packet.record.packet_number;
    return out;
}

}  // namespace

// Both outputs are written only on success. On a failure everything made so far is closed here, so
// the caller has nothing to free.
TheoraOpenResult open_theora_decoder(const TheoraPacket (&headers)[theora_header_packet_count], TheoraStreamInfo& info,
                                     TheoraDecoder** decoder) {
    auto* const made = new (std::nothrow) TheoraDecoder;
    if (made == nullptr) {
        return TheoraOpenResult::bad_init;
    }
    th_info_init(&made->info);
    th_comment_init(&made->comment);
    for (const TheoraPacket& header : headers) {
        ogg_packet packet = to_ogg_packet(header);
        // Each of the three is a header: a frame packet (0) is refused too.
        if (th_decode_headerin(&made->info, &made->comment, &made->setup, &packet) <= 0) {
            close_theora_decoder(made);
            return TheoraOpenResult::bad_header;
        }
    }
    made->context = th_decode_alloc(&made->info, made->setup);
    if (made->context == nullptr) {
        close_theora_decoder(made);
        return TheoraOpenResult::bad_init;
    }
    info.coded_width = made->info.frame_width;
    info.coded_height = made->info.frame_height;
    info.picture_width = made->info.pic_width;
    info.picture_height = made->info.pic_height;
    info.picture_x = made->info.pic_x;
    info.picture_y = made->info.pic_y;
    info.is_420 = made->info.pixel_fmt == TH_PF_420;
    *decoder = made;
    return TheoraOpenResult::opened;
}

bool decode_theora_packet(TheoraDecoder* decoder, const TheoraPacket& packet) {
    ogg_packet given = to_ogg_packet(packet);
    // Negative results are errors. A positive one marks a repeated frame, which counts as decoded:
    // the picture before it stays.
    return th_decode_packetin(decoder->context, &given, nullptr) >= 0;
}

bool get_theora_picture(TheoraDecoder* decoder, TheoraPicture& picture) {
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(decoder->context, planes) != 0 || planes[0].data == nullptr) {
        return false;
    }
    picture.luma = planes[0].data;
    picture.blue = planes[1].data;
    picture.red = planes[2].data;
    // One stride serves both chroma planes and is taken from the first of them.
    picture.luma_stride = planes[0].stride;
    picture.chroma_stride = planes[1].stride;
    // This is the size of the whole coded frame, which can exceed the picture size given in the
    // headers.
    picture.width = static_cast<uint32_t>(planes[0].width);
    picture.height = static_cast<uint32_t>(planes[0].height);
    return true;
}

// Also takes a decoder that was only partly opened: the context may be null, and so may the setup,
// which th_setup_free accepts.
void close_theora_decoder(TheoraDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    if (decoder->context != nullptr) {
        th_decode_free(decoder->context);
    }
    th_setup_free(decoder->setup);
    th_comment_clear(&decoder->comment);
    th_info_clear(&decoder->info);
    delete decoder;
}

}  // namespace zolt::video

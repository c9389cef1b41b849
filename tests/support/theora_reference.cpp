/*
 * Hands a whole Ogg file to libogg at once, follows one logical stream page by page and packet by
 * packet, and lets libtheora turn it into pictures. The first three packets are headers that fill
 * the info and setup the decoder is made from; each later packet that decodes gives one cropped
 * frame. Failure and success both leave through the same cleanup at the end.
 */
#include "support/theora_reference.h"

#include <theora/theoradec.h>

#include <cstring>

namespace zolt::test {

std::vector<ReferenceFrame> decode_theora_reference(const std::vector<uint8_t>& ogv) {
    std::vector<ReferenceFrame> frames;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The buffer belongs to the sync state, and its pages can be read only after ogg_sync_wrote
    // has said how many bytes were filled in.
    char* const buffer = ogg_sync_buffer(&sync, static_cast<long>(ogv.size()));
    std::memcpy(buffer, ogv.data(), ogv.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogv.size()));
    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    ogg_stream_state stream{};
    bool has_stream = false;
    int header_count = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!has_stream) {
            // Pages are passed over until one begins a stream; that stream's serial number then
            // picks the pages to decode.
            if (ogg_page_bos(&page) == 0) {
                continue;
            }
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            has_stream = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno) {
            continue;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (header_count < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
                    frames.clear();
                    goto done;
                }
                if (++header_count == 3) {
                    decoder = th_decode_alloc(&info, setup);
                }
                continue;
            }
            // Only errors are negative. A packet that repeats the last picture returns the
            // positive TH_DUPFRAME, so the repeat is stored as a frame of its own.
            if (th_decode_packetin(decoder, &packet, nullptr) < 0) {
                continue;
            }
            // The planes point into the decoder's own memory, so the rows are copied out before
            // the next packet goes in.
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            ReferenceFrame frame;
            frame.width = info.pic_width;
            frame.height = info.pic_height;
            frame.luma.resize(size_t{frame.width} * frame.height);
            frame.blue.resize(size_t{frame.width / 2} * (frame.height / 2));
            frame.red.resize(frame.blue.size());
            // Rows are stride bytes apart and the picture starts at (pic_x, pic_y) in the coded
            // frame: for (16, 8), row 0 starts at 8 * stride + 16 in luma and at 4 * stride + 8 in
            // the half-size colour planes.
            for (uint32_t row = 0; row < frame.height; ++row) {
                std::memcpy(&frame.luma[size_t{row} * frame.width],
                            planes[0].data + static_cast<int64_t>(row + info.pic_y) * planes[0].stride + info.pic_x,
                            frame.width);
            }
            for (uint32_t row = 0; row < frame.height / 2; ++row) {
                for (uint32_t plane = 1; plane <= 2; ++plane) {
                    std::vector<uint8_t>& target = plane == 1 ? frame.blue : frame.red;
                    std::memcpy(&target[size_t{row} * (frame.width / 2)],
                                planes[plane].data + static_cast<int64_t>(row + info.pic_y / 2) * planes[plane].stride +
                                    info.pic_x / 2,
                                frame.width / 2);
                }
            }
            frames.push_back(std::move(frame));
        }
    }
done:
    if (decoder != nullptr) {
        th_decode_free(decoder);
    }
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (has_stream) {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    return frames;
}

}  // namespace zolt::test

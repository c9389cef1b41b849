#include "zolt/video/video_frame_packing.h"

namespace zolt::video {

bool is_packable_stream(const TheoraStreamInfo& info, uint32_t width, uint32_t height) {
    return info.is_420 && info.picture_width == width && info.picture_height == height && info.coded_width == width &&
           info.coded_height == height;
}

void pack_video_frame(const TheoraPicture& picture, uint32_t width, uint32_t height, uint32_t* texels) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* const luma = picture.luma + static_cast<int64_t>(y) * picture.luma_stride;
        const int64_t chroma_row = static_cast<int64_t>(y / 2) * picture.chroma_stride;
        const uint8_t* const blue = picture.blue + chroma_row;
        const uint8_t* const red = picture.red + chroma_row;
        uint32_t* const out = texels + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            out[x] = uint32_t{luma[x]} << 24 | uint32_t{red[x / 2]} << 8 | blue[x / 2];
        }
    }
}

}  // namespace zolt::video

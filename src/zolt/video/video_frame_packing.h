#pragma once
// Decoded pictures packed for upload: one 32-bit word a pixel, Y << 24 |
// Cr << 8 | Cb, so the bytes in memory are Cb, Cr, 0, Y and an RGBA upload
// puts Cb in red, Cr in green and Y in alpha. Chroma is 4:2:0: pixel (x, y)
// takes chroma sample (x / 2, y / 2). Any thread.
#include <cstdint>

#include "zolt/video/theora_decoder.h"

namespace zolt::video {

// Whether the stream's pictures are the frames of the video resource: the
// packing reads the planes for the frame size alone.
bool is_packable_stream(const TheoraStreamInfo& info, uint32_t width, uint32_t height);

// width x height texels from the picture's top-left; the picture must be at
// least that large.
void pack_video_frame(const TheoraPicture& picture, uint32_t width, uint32_t height, uint32_t* texels);

}  // namespace zolt::video

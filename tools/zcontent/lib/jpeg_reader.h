#pragma once
// JPEG files in through libjpeg: baseline and progressive, grey, YCbCr and
// CMYK, expanded to the builder's RGBA with 16 bits a channel (opaque).
#include <cstddef>
#include <cstdint>
#include <string>

#include "png_reader.h"

namespace zolt::tools {

// False, with the reason, for bytes that are not a whole JPEG image, whose
// edges exceed max_edge or whose texels number more than max_texels. Sizes
// are refused from the header, before any texel memory is taken.
bool decode_jpeg(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                 uint64_t max_texels = UINT64_MAX);

}  // namespace zolt::tools

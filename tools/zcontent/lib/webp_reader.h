#pragma once
// WebP files in through libwebp: lossy and lossless, with or without alpha,
// expanded to the builder's RGBA with 16 bits a channel. Animated WebP is
// refused: a texture is one picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "png_reader.h"

namespace zolt::tools {

// False, with the reason, for bytes that are not a whole still WebP image,
// whose edges exceed max_edge or whose texels number more than max_texels.
// Sizes are refused from the header, before any texel memory is taken.
bool decode_webp(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                 uint64_t max_texels = UINT64_MAX);

}  // namespace zolt::tools

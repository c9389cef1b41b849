#pragma once
// An image file for a texture, PNG, JPEG or WebP, told apart by its first
// bytes whatever its name says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "png_reader.h"

namespace zolt::tools {

// False, with the reason, for bytes that are none of the three formats or a
// broken image of one; limits as decode_png.
bool decode_image(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                  uint64_t max_texels = UINT64_MAX);

// The edges an image's header gives, without decoding it; false when the
// bytes give none (the decoder then says why).
bool read_image_size(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height);

// False, with the file name and the reason, for a file that cannot be read
// or decoded.
bool read_image_file(const std::string& path, uint32_t max_edge, SourceImage* image, std::string* error,
                     uint64_t max_texels = UINT64_MAX);

}  // namespace zolt::tools

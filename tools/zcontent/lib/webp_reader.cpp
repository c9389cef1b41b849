/*
 * Decodes a still WebP image into 16-bit RGBA texels and notes whether it has alpha and whether it
 * is grey. The signature, the header and the size limits are checked before the pixels are
 * decoded, and the image is written only once decoding has succeeded, so a refusal leaves it as it
 * was.
 */
#include "webp_reader.h"

#include <webp/decode.h>

#include <vector>

namespace zolt::tools {

bool decode_webp(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                 uint64_t max_texels) {
    // The size is tested first, so the tags are not read past a short buffer.
    if (size < 12 || std::string(bytes, bytes + 4) != "RIFF" || std::string(bytes + 8, bytes + 12) != "WEBP") {
        *error = "not a WebP file";
        return false;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
        *error = "broken WebP: the header cannot be read";
        return false;
    }
    if (features.has_animation) {
        *error = "an animated WebP is no texture; export one frame";
        return false;
    }
    const uint32_t width = static_cast<uint32_t>(features.width);
    const uint32_t height = static_cast<uint32_t>(features.height);
    if (width > max_edge || height > max_edge) {
        *error = "the image is " + std::to_string(width) + " x " + std::to_string(height) + " texels, larger than " +
                 std::to_string(max_edge) + " on an edge";
        return false;
    }
    // Two edges within the limit can still multiply to too many texels.
    if (uint64_t{width} * height > max_texels) {
        *error = "the image is " + std::to_string(width) + " x " + std::to_string(height) + " texels, more than the " +
                 std::to_string(max_texels) + " a texture may hold";
        return false;
    }
    // Four bytes a texel and rows without padding, matching the stride of width * 4 passed below.
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    if (WebPDecodeRGBAInto(bytes, size, pixels.data(), pixels.size(), static_cast<int>(width * 4)) == nullptr) {
        *error = "broken WebP: the picture cannot be decoded";
        return false;
    }
    image->width = width;
    image->height = height;
    image->has_alpha = features.has_alpha != 0;
    image->is_grey = true;
    image->texels.resize(pixels.size());
    for (size_t index = 0; index < pixels.size(); ++index) {
        // Spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 128 becomes 32896.
        image->texels[index] = static_cast<uint16_t>(pixels[index] * 257);
    }
    // Stops at the first texel whose red, green and blue differ; alpha is not compared.
    for (size_t index = 0; index < pixels.size() && image->is_grey; index += 4) {
        image->is_grey = pixels[index] == pixels[index + 1] && pixels[index] == pixels[index + 2];
    }
    return true;
}

}  // namespace zolt::tools

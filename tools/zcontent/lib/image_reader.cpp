#include "image_reader.h"

#include <cstring>
#include <vector>

#include "jpeg_reader.h"
#include "webp_reader.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {

bool decode_image(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                  uint64_t max_texels) {
    static constexpr uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof png_signature && std::memcmp(bytes, png_signature, sizeof png_signature) == 0) {
        return decode_png(bytes, size, max_edge, image, error, max_texels);
    }
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return decode_jpeg(bytes, size, max_edge, image, error, max_texels);
    }
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) {
        return decode_webp(bytes, size, max_edge, image, error, max_texels);
    }
    *error = "not a PNG, JPEG or WebP image";
    return false;
}

bool read_image_file(const std::string& path, uint32_t max_edge, SourceImage* image, std::string* error,
                     uint64_t max_texels) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    if (!decode_image(bytes.data(), bytes.size(), max_edge, image, error, max_texels)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace zolt::tools

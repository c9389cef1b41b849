/*
 * Recognises PNG, JPEG and WebP by their leading bytes, then either passes the bytes to the
 * matching decoder or takes just the dimensions from the header. read_image_file loads a file and
 * goes through decode_image, adding the path to a decoder's message. The signature tests check the
 * size before touching a byte, so short or empty input simply matches no format.
 */
#include "image_reader.h"

#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "jpeg_reader.h"
#include "webp_reader.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

constexpr uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// count may be at most 4, or the leading bytes are shifted out. The bytes 00 00 01 2C give 300.
uint32_t read_big_endian(const uint8_t* bytes, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

bool is_png(const uint8_t* bytes, size_t size) {
    return size >= sizeof png_signature && std::memcmp(bytes, png_signature, sizeof png_signature) == 0;
}

bool is_jpeg(const uint8_t* bytes, size_t size) {
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Bytes 4 to 7 hold the RIFF chunk's length, which differs from file to file and is skipped.
bool is_webp(const uint8_t* bytes, size_t size) {
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

// The first start-of-frame segment's edges, walking the segments before it.
bool read_jpeg_size(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height) {
    // Starts just past the two-byte start-of-image marker.
    size_t at = 2;
    while (at + 4 <= size) {
        if (bytes[at] != 0xFF) {
            return false;
        }
        const uint8_t marker = bytes[at + 1];
        // Any number of FF fill bytes may precede a marker, so step one byte and look again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions).
        const bool is_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            // The height lies at offset 5 and the width at 7, after the marker, the length and the
            // sample precision, so nine bytes are needed.
            if (at + 9 > size) {
                return false;
            }
            *height = read_big_endian(bytes + at + 5, 2);
            *width = read_big_endian(bytes + at + 7, 2);
            return true;
        }
        const bool has_length = !(marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9));
        // The length counts its own two bytes but not the marker: FF E0 00 10 moves on by 2 + 16 =
        // 18. Markers without a length move on by 2, so the walk always advances.
        at += 2 + (has_length ? read_big_endian(bytes + at + 2, 2) : 0);
    }
    return false;
}

}  // namespace

bool read_image_size(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height) {
    if (is_png(bytes, size)) {
        // The header chunk comes first: its length, "IHDR", width, height.
        if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
            return false;
        }
        *width = read_big_endian(bytes + 16, 4);
        *height = read_big_endian(bytes + 20, 4);
        return true;
    }
    if (is_jpeg(bytes, size)) {
        return read_jpeg_size(bytes, size, width, height);
    }
    int webp_width = 0;
    int webp_height = 0;
    if (is_webp(bytes, size) && WebPGetInfo(bytes, size, &webp_width, &webp_height) != 0) {
        *width = static_cast<uint32_t>(webp_width);
        *height = static_cast<uint32_t>(webp_height);
        return true;
    }
    return false;
}

bool decode_image(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                  uint64_t max_texels) {
    if (is_png(bytes, size)) {
        return decode_png(bytes, size, max_edge, image, error, max_texels);
    }
    if (is_jpeg(bytes, size)) {
        return decode_jpeg(bytes, size, max_edge, image, error, max_texels);
    }
    if (is_webp(bytes, size)) {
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

/*
 * Fetches the still encoded bytes of one image of a glTF asset, picked by index or by name.
 * read_gltf_image loads the asset and passes its folder on to get_gltf_image_bytes, which copies
 * embedded bytes directly, or else decodes the image's URI with decode_uri_path and reads the file
 * it names. A failure at any step returns false with the message in error.
 */
#include "gltf_image_source.h"

#include <filesystem>

#include "gltf_document.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

int get_hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// URIs escape spaces and other bytes as %XX.
bool decode_uri_path(const std::string& uri, std::string* path) {
    path->clear();
    for (size_t at = 0; at < uri.size(); ++at) {
        if (uri[at] != '%') {
            *path += uri[at];
            continue;
        }
        // Both digits must lie inside the string. In "a%20b" the digits 2 and 0 give 32, a space;
        // a URI ending in "%2" is refused.
        const int high = at + 2 < uri.size() ? get_hex_digit(uri[at + 1]) : -1;
        const int low = at + 2 < uri.size() ? get_hex_digit(uri[at + 2]) : -1;
        if (high < 0 || low < 0) {
            return false;
        }
        *path += static_cast<char>(high * 16 + low);
        // Leaves at on the second digit, which the loop's own step then passes.
        at += 2;
    }
    return !path->empty() && path->find('\0') == std::string::npos;
}

}  // namespace

bool read_gltf_image(const std::string& path, const GltfImageChoice& choice, std::vector<uint8_t>* bytes,
                     std::string* error) {
    GltfDocument document;
    return load_gltf_file(path, &document, error) &&
           get_gltf_image_bytes(document, std::filesystem::path(path).parent_path().string(), choice, bytes, error);
}

bool get_gltf_image_bytes(const GltfDocument& document, const std::string& base_folder, const GltfImageChoice& choice,
                          std::vector<uint8_t>* bytes, std::string* error) {
    const std::string& path = document.path;
    const std::vector<tinygltf::Image>& images = document.model.images;
    int index = choice.index;
    if (index < 0) {
        // Stops at the first image of that name, so a later duplicate can be chosen only by its
        // index.
        for (size_t at = 0; at < images.size() && index < 0; ++at) {
            index = images[at].name == choice.name ? static_cast<int>(at) : -1;
        }
        if (index < 0) {
            *error = path + ": no image named \"" + choice.name + "\"";
            return false;
        }
    } else if (static_cast<size_t>(index) >= images.size()) {
        *error = path + ": no image " + std::to_string(index) + "; the asset has " + std::to_string(images.size());
        return false;
    }
    const tinygltf::Image& image = images[index];
    if (!image.image.empty()) {
        *bytes = image.image;
        return true;
    }
    std::string relative;
    // The colon is looked for after decoding, so an escaped %3A counts too. It refuses URIs that
    // start with a scheme, such as http:.
    if (image.uri.empty() || !decode_uri_path(image.uri, &relative) || relative.find(':') != std::string::npos) {
        *error = path + ": image " + std::to_string(index) + ": neither embedded nor a file beside the asset";
        return false;
    }
    const std::string file = (std::filesystem::path(base_folder) / relative).lexically_normal().string();
    if (!read_file(file, bytes, error)) {
        *error = path + ": image " + std::to_string(index) + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace zolt::tools

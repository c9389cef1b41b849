#pragma once
// The encoded bytes of an image of a glTF asset, embedded (a data URI or a
// buffer view) or in a file beside it, for a texture of the pack.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

struct GltfImageChoice {
    std::string name;  // used when index is below 0
    int index = -1;
};

struct GltfDocument;

// The chosen image of a loaded asset; a file it names is read from
// base_folder. False, with a message naming the asset and the image, when it
// has no such image or the image's bytes cannot be read.
bool get_gltf_image_bytes(const GltfDocument& document, const std::string& base_folder, const GltfImageChoice& choice,
                          std::vector<uint8_t>* bytes, std::string* error);

// Loads the asset and reads the chosen image beside it; messages as above,
// or the loader's.
bool read_gltf_image(const std::string& path, const GltfImageChoice& choice, std::vector<uint8_t>* bytes,
                     std::string* error);

}  // namespace zolt::tools

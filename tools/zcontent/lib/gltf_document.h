#pragma once
// A glTF 2.0 asset (.gltf text with its buffers, or .glb) loaded for the
// content builder, and checked reads of its accessors. Skins and animations
// are imported from it here; meshes can read their vertex streams the same
// way. Images are never decoded here: an embedded image keeps its encoded
// bytes in Image::image (width and height 0), an external one its URI.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

namespace zolt::tools {

struct GltfDocument {
    std::string path;  // as messages name it
    tinygltf::Model model;
};

// False, with a message naming the file, when it cannot be read or is no
// valid glTF asset.
bool load_gltf_file(const std::string& path, GltfDocument* document, std::string* error);
// A .gltf text or a .glb file's bytes (told apart by content) whose external
// buffers lie in base_folder; path names it in messages.
bool load_gltf_bytes(const std::vector<uint8_t>& bytes, const std::string& base_folder, const std::string& path,
                     GltfDocument* document, std::string* error);
// A .gltf text whose buffers are data URIs or lie in base_folder.
bool load_gltf_text(const std::string& text, const std::string& base_folder, const std::string& path,
                    GltfDocument* document, std::string* error);

// Reads every element of an accessor of component_count floats each
// (scalar 1, vec3 3, vec4 4, mat4 16): float components, or normalised
// unsigned bytes and shorts. False, with a message naming the file and the
// accessor, when the accessor is missing, of another shape, sparse, or runs
// past its buffer.
bool read_accessor_floats(const GltfDocument& document, int accessor, uint32_t component_count,
                          std::vector<float>* values, std::string* error);

// Whether count elements of element_size bytes, stride bytes apart (at
// least element_size), starting accessor_offset bytes into a view of
// view_length bytes at view_offset, lie inside a buffer of buffer_size bytes.
// No term may wrap, whatever the file claims.
bool is_accessor_inside_buffer(uint64_t buffer_size, uint64_t view_offset, uint64_t view_length,
                               uint64_t accessor_offset, uint64_t count, uint64_t stride, uint64_t element_size);

// Unsigned scalars (components 1), or vectors of four unsigned bytes or
// shorts (components 4, joints). False, with a message naming the file and
// the accessor, when the accessor is missing, of another shape, sparse, or
// runs past its buffer.
bool read_accessor_indices(const GltfDocument& document, int accessor, std::vector<uint32_t>* indices,
                           std::string* error, uint32_t components = 1);

// Column-major, as glTF stores it.
using GltfMatrix = std::array<double, 16>;
inline constexpr GltfMatrix gltf_identity_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
GltfMatrix multiply_gltf_matrices(const GltfMatrix& a, const GltfMatrix& b);
// The node's own transform: its matrix, else its translation, rotation
// (normalised) and scale.
GltfMatrix get_gltf_node_matrix(const tinygltf::Node& node);

// The node's name, or "node <index>" when it has none.
std::string get_node_name(const GltfDocument& document, int node);

}  // namespace zolt::tools

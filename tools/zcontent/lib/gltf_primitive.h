#pragma once
// The triangles of a glTF primitive as a list, three corners each, whatever
// its mode: lists as they are, strips and fans unrolled (their degenerate
// triangles dropped). Points and lines make no surface and are refused.
#include <cstdint>
#include <string>
#include <vector>

#include "gltf_document.h"

namespace zolt::tools {

// False, with a message naming the file, the primitive (where) and the
// accessor, for a mode that draws no triangles, unreadable indices, or an
// index past vertex_count.
bool read_primitive_triangles(const GltfDocument& document, const tinygltf::Primitive& primitive, uint32_t vertex_count,
                              const std::string& where, std::vector<uint32_t>* triangles, std::string* error);

}  // namespace zolt::tools

/*
 * Turns a primitive's corners into a flat list of vertex indices, three per triangle. The mode is
 * settled first, then the corners are read from the index accessor or, without one, counted up
 * from 0, and indices read from the file are checked against the vertex count before a triangle is
 * made. Lists are handed over whole, while strips and fans go through a helper that drops
 * triangles with a repeated index.
 */
#include "gltf_primitive.h"

namespace zolt::tools {
namespace {

// Null means the mode is not one of these four, so the caller still has to tell triangle modes
// from unknown ones.
const char* get_mode_name(int mode) {
    switch (mode) {
    case TINYGLTF_MODE_POINTS:
        return "points";
    case TINYGLTF_MODE_LINE:
        return "lines";
    case TINYGLTF_MODE_LINE_LOOP:
        return "a line loop";
    case TINYGLTF_MODE_LINE_STRIP:
        return "a line strip";
    default:
        return nullptr;
    }
}

// Compares indices, not positions: corners at the same place under different indices still make a
// triangle.
void add_triangle(uint32_t a, uint32_t b, uint32_t c, std::vector<uint32_t>* triangles) {
    if (a != b && b != c && a != c) {
        triangles->insert(triangles->end(), {a, b, c});
    }
}

}  // namespace

bool read_primitive_triangles(const GltfDocument& document, const tinygltf::Primitive& primitive, uint32_t vertex_count,
                              const std::string& where, std::vector<uint32_t>* triangles, std::string* error) {
    // Cleared before the first check, so a refused primitive leaves an empty list.
    triangles->clear();
    // A mode of -1 is one the file left out, which glTF defines as triangles.
    const int mode = primitive.mode == -1 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (const char* name = get_mode_name(mode)) {
        *error = document.path + ": " + where + ": draws " + name +
                 ", which make no surface; only triangles, strips and fans are imported";
        return false;
    }
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        *error = document.path + ": " + where + ": unknown primitive mode " + std::to_string(mode);
        return false;
    }
    std::vector<uint32_t> corners;
    if (primitive.indices >= 0) {
        if (!read_accessor_indices(document, primitive.indices, &corners, error)) {
            return false;
        }
        for (const uint32_t index : corners) {
            if (index >= vertex_count) {
                *error = document.path + ": accessor " + std::to_string(primitive.indices) + ": index " +
                         std::to_string(index) + " reaches past the primitive's " + std::to_string(vertex_count) +
                         " vertices";
                return false;
            }
        }
    } else {
        corners.resize(vertex_count);
        for (uint32_t index = 0; index < vertex_count; ++index) {
            corners[index] = index;
        }
    }
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        if (corners.size() % 3 != 0) {
            *error = document.path + ": " + where + ": the corner count " + std::to_string(corners.size()) +
                     " is not a multiple of 3";
            return false;
        }
        *triangles = std::move(corners);
        return true;
    }
    // Corners 0 1 2 3 give (0,1,2) and (2,1,3) as a strip, (0,1,2) and (0,2,3) as a fan. Writing
    // the bound as at + 2 keeps the unsigned size from wrapping when there are fewer than two
    // corners; the list then stays empty and the call succeeds.
    for (size_t at = 0; at + 2 < corners.size(); ++at) {
        if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
            add_triangle(corners[0], corners[at + 1], corners[at + 2], triangles);
        } else if (at % 2 == 0) {
            add_triangle(corners[at], corners[at + 1], corners[at + 2], triangles);
        } else {
            // Every other triangle of a strip turns the other way round.
            add_triangle(corners[at + 1], corners[at], corners[at + 2], triangles);
        }
    }
    return true;
}

}  // namespace zolt::tools

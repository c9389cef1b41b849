/*
 * Turns vectors, rotations and matrices from the glTF frame into the engine's with one fixed
 * quarter turn, and builds the matrix that goes above a file's root nodes.
 */
#include "gltf_frame.h"

namespace zolt::tools {
namespace {

// Column-major: columns are the images of the file's +X, +Y and +Z.
constexpr GltfMatrix frame_turn = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
constexpr GltfMatrix frame_turn_back = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

}  // namespace

GltfVector convert_gltf_vector(const GltfVector& v) {
    return {v[0], -v[2], v[1]};
}

GltfQuaternion convert_gltf_rotation(const GltfQuaternion& q) {
    return {q[0], -q[2], q[1], q[3]};
}

GltfMatrix convert_gltf_matrix(const GltfMatrix& m) {
    return multiply_gltf_matrices(multiply_gltf_matrices(frame_turn, m), frame_turn_back);
}

GltfMatrix make_gltf_placement(double scale, const GltfVector& offset) {
    GltfMatrix placement = frame_turn;
    // Entries from 12 on hold the translation, so the scale leaves the offset alone: scale 2 and
    // offset (0, 0, 5) take the file's (1, 2, 3) to (2, -6, 9).
    for (int index = 0; index < 12; ++index) {
        placement[index] *= scale;
    }
    placement[12] = offset[0];
    placement[13] = offset[1];
    placement[14] = offset[2];
    return placement;
}

}  // namespace zolt::tools

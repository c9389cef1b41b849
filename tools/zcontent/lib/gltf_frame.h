#pragma once
// glTF's frame is +Y up, +Z forward, in metres; the engine's is +Z up. The
// importers turn every position, direction, rotation and transform of a file
// by a quarter turn about +X: (x, y, z) in the file is (x, -z, y) here.
// Lengths stay metres.
#include <array>

#include "gltf_document.h"

namespace zolt::tools {

using GltfVector = std::array<double, 3>;
using GltfQuaternion = std::array<double, 4>;  // x, y, z, w

GltfVector convert_gltf_vector(const GltfVector& v);
// The same turn for a rotation: its axis turns with the frame.
GltfQuaternion convert_gltf_rotation(const GltfQuaternion& q);
// A transform of the file's frame as one of the engine's: F M F^-1.
GltfMatrix convert_gltf_matrix(const GltfMatrix& m);

// The placement of a whole file: its frame turned to the engine's, then
// scaled and moved, as a column-major matrix to put above its root nodes.
GltfMatrix make_gltf_placement(double scale, const GltfVector& offset);

}  // namespace zolt::tools

#pragma once
// The normal cones of mesh draws, worked out from the resource's bytes the
// first time a draw asks and kept until its mesh goes or its resources
// move. Only a mesh that does not move on its own (no bones, private
// streams or cloth) has them. Rendering thread only.
#include <cstdint>

namespace zolt::renderer {

class Mesh;
struct NormalCone;
struct RenderRequest;

bool get_mesh_normal_cone(const RenderRequest& request, uint32_t normal_word, uint32_t index_word, NormalCone* out);
void forget_mesh_normal_cones(const Mesh* mesh);
void forget_all_mesh_normal_cones();

}  // namespace zolt::renderer

#pragma once
// What the marks of a shader pass's GLSL texts (shader_source_marks.h)
// vouch for the pass as a whole. Rendering thread only.
#include "zolt/renderer/shaders/shader_library_format.h"

namespace zolt::renderer::shader_library {

// The pass adds nothing over a surface that faces away from its light: it
// blends by adding, every text of both its shaders carries a facing mark,
// and the pixel has a light and a surface text and the vertex a rigid one.
bool is_facing_light_pass(const ShaderPass& pass);

// The pass adds nothing outside its light's volume without being confined
// to it: it blends by adding and its pixel shader has a text marked
// "[confined] light" and one marked "[facing] surface" (the pixel writes
// the light term times a finite colour, so 0 outside the volume).
bool is_confining_light_pass(const ShaderPass& pass);

}  // namespace zolt::renderer::shader_library

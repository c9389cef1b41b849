#pragma once
// Which shader passes add nothing over a surface that faces away from their
// light. A GLSL text vouches for itself with a "[facing]" line: the light
// term is 0 wherever the pixel's normal faces away ("[facing] light"), the
// pixel writes that term times a finite colour ("[facing] surface"), the
// text adds nothing to the colour ("[facing] helper"), the vertex normal is
// the placement's rotation of the stored one, interpolated as it is
// ("[facing] rigid"), or the text passes such a normal on unchanged
// ("[facing] passes"). A pass qualifies when it blends by adding, every text
// of both its shaders vouches, and the pixel has a light and a surface text
// and the vertex a rigid one. Rendering thread only.
#include "zolt/renderer/shaders/shader_library_format.h"

namespace zolt::renderer::shader_library {

bool is_facing_light_pass(const ShaderPass& pass);

}  // namespace zolt::renderer::shader_library

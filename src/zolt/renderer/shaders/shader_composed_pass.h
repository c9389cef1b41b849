#pragma once
// A composed program's draw set up as setup_shader_pass sets up one pass's:
// the base's texture units, the fibres both kinds of pass read, the
// composed program, the base's and the first light's constants, each
// light's own block and textures on the units the program gave it, and the
// base's target setup (the first light's, blending, without a base).
// Rendering thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_pass_setup.h"
#include "zolt/renderer/shaders/shader_program_composed.h"

namespace zolt::renderer {
class TextureObject;
}

namespace zolt::renderer::shader_library {

// One light as its own pass would have drawn it: its block as uploaded for
// it, and its textures for units 14 and 15.
struct ComposedLightInput {
    geometry::Vector4 pixel[max_light_pixel_vectors];
    uint32_t pixel_count = 0;
    geometry::Vector4 vertex[max_light_vertex_vectors];
    uint32_t vertex_count = 0;
    TextureObject* textures[light_pass_unit_count] = {};
};

struct ComposedPass {
    const ShaderPass* base = nullptr;  // null: the lights' sum alone
    const ShaderPass* lights = nullptr;
    const ComposedLightInput* inputs = nullptr;
    uint32_t light_count = 0;
    const ComposedProgram* program = nullptr;
};

void setup_composed_pass(const ComposedPass& composed, const ShaderPassInput& input, ShaderLibraryContext& context);

}  // namespace zolt::renderer::shader_library

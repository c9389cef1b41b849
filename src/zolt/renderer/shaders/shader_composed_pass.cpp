/*
 * Brings GL to the state for drawing several lights, with or without a base pass, in one program.
 * Textures, fibres and fixed setup come first, then the program is selected, and the constants and
 * light blocks follow because uniforms go to the program in use. The first light stands in for all
 * lights wherever they share state; the others add just their own blocks and textures.
 */
#include "zolt/renderer/shaders/shader_composed_pass.h"

#include "libs/opengl/shader_objects.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_setup.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_target_setup.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer::shader_library {

namespace {

constexpr uint32_t vector_components = 4;

void setup_pass_fibres(const ShaderPass& pass, const FibreSources& sources) {
    for (uint32_t index = 0; index < pass.fibre_binding_count; ++index) {
        setup_fibre(read_record<FibreBinding>(get_library_header().fibre_bindings, pass.first_fibre_binding + index),
                    sources);
    }
}

// Requests each light's textures on the units the program assigned, then commits once for the
// whole range. A highest of 0 means no unit was requested, and the commit is skipped.
void setup_light_textures(const ComposedPass& composed) {
    uint32_t highest = 0;
    for (uint32_t k = 0; k < composed.light_count; ++k) {
        for (uint32_t unit = 0; unit < light_pass_unit_count; ++unit) {
            const uint32_t composed_unit = composed.program->lights[k].units[unit];
            if (composed_unit != no_composed_unit) {
                texture_server.request_texture(composed_unit, composed.inputs[k].textures[unit]);
                highest = composed_unit > highest ? composed_unit : highest;
            }
        }
    }
    if (highest != 0) {
        texture_server.commit_texture_units(first_composed_light_unit, highest);
    }
}

void upload_light_blocks(const ComposedPass& composed) {
    for (uint32_t k = 0; k < composed.light_count; ++k) {
        const ComposedLight& light = composed.program->lights[k];
        const ComposedLightInput& input = composed.inputs[k];
        // Counts are in four-component vectors, not floats: a pixel_count of 3 covers 12 floats.
        // Location 0 takes the pixel block and location 1 the vertex block.
        opengl::set_uniform_floats(light.block_locations[0], vector_components,
                                   static_cast<int32_t>(input.pixel_count), &input.pixel[0].x);
        opengl::set_uniform_floats(light.block_locations[1], vector_components,
                                   static_cast<int32_t>(input.vertex_count), &input.vertex[0].x);
    }
}

}  // namespace

void setup_composed_pass(const ComposedPass& composed, const ShaderPassInput& input, ShaderLibraryContext& context) {
    keep_warm_up_alive_before_pass_setup();
    const ShaderPass& first_light = composed.lights[0];
    if (composed.base != nullptr) {
        setup_texture_units(*composed.base, input.textures);
    }
    // Every light pass binds its surface's textures as the first does.
    setup_texture_units(first_light, input.textures);
    setup_light_textures(composed);
    const FibreSources sources{input.streams, input.stream_count, context.fibre_tags.data, context.fibre_tags.count};
    if (input.stream_count != 0) {
        if (composed.base != nullptr) {
            setup_pass_fibres(*composed.base, sources);
        }
        setup_pass_fibres(first_light, sources);
    }
    // Has to follow both fibre setups, or arrays that the base or the light needs would be
    // released. It also runs without streams, when arrays left from the previous pass are dropped.
    release_unused_fibres();
    setup_index_fibre(sources);
    setup_vertex_setup(first_light);
    setup_pixel_setup(first_light);
    use_glsl_program_index(composed.program->program_index);
    if (composed.base != nullptr) {
        setup_constants(*composed.base, input.constants, context);
    }
    setup_constants(first_light, input.constants, context);
    upload_cached_lighting_state();
    upload_light_blocks(composed);
    const ShaderPass& target = composed.base != nullptr ? *composed.base : first_light;
    if (has_target_setup(target.setup_kinds)) {
        // The pass stores an offset to its own record, so a table of one entry is made around it
        // and entry 0 is read.
        apply_target_setup(read_record<TargetSetup>(TableLocation{target.target_setup_offset, 1}, 0));
    }
}

}  // namespace zolt::renderer::shader_library

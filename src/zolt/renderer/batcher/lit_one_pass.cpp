/*
 * Gathers a request's base pass and its lights, then draws them as one or more composed passes.
 * begin sets the base and empties the list, each successful add appends a light, and draw renders
 * what make_one_pass_passes builds from them; those passes point into the gathering object's
 * arrays, so it must not change until they are drawn. Separately, get_one_pass_target sorts the
 * bound target by its channel bits and remembers recent answers by stamp.
 */
#include "zolt/renderer/batcher/lit_one_pass.h"

#include "libs/opengl/gl_object_stamps.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/utility/config_variable_row.h"
#include "zolt/renderer/batcher/draw_request.h"
#include "zolt/renderer/batcher/render_layer_nmap_base.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_pass_marks.h"

namespace zolt::renderer {

bool one_pass_lighting = true;

namespace {

namespace library = shader_library;
using opengl::gl;

// The configuration table leaves this number open; 127 is free.
const ConfigVariableRow<bool> one_pass_lighting_row(127, "one_pass_lighting", &one_pass_lighting, true, false, true, 0);

constexpr GLint exact_channel_bits = 8;

// The targets asked about last: the window and the odd frame buffer.
struct KnownTarget {
    // 0 marks an unused entry; get_one_pass_target answers a stamp of 0 before it searches, so an
    // unused entry cannot match.
    uint64_t stamp = 0;
    OnePassTarget target = OnePassTarget::none;
};
constexpr uint32_t known_target_count = 4;
KnownTarget known_targets[known_target_count];
uint32_t next_known_target = 0;

library::GlslLightKind get_block_kind(uint32_t setup) {
    switch (setup) {
    case global_shadowed_setup:
        return library::GlslLightKind::global;
    case spot_shadowed_setup:
    case spot_setup:
        return library::GlslLightKind::spot;
    case point_setup:
        return library::GlslLightKind::point;
    case directional_setup:
        return library::GlslLightKind::directional;
    default:
        return library::GlslLightKind::none;
    }
}

bool read_single_pass(const RenderRequest& request, uint32_t slot, uint32_t setup_number, library::ShaderPass* pass) {
    library::ShaderSetup setup;
    // A ComposedPass takes one shader pass for the base and one for each light, so a setup of two
    // passes is refused like a missing one, with *pass left as it was.
    if (!find_request_setup(request, slot, setup_number, &setup, nullptr) || setup.shader_pass_count != 1) {
        return false;
    }
    *pass =
        library::read_record<library::ShaderPass>(library::get_library_header().shader_passes, setup.first_shader_pass);
    return true;
}

void copy_block(const library::ParameterBlockData& block, geometry::Vector4* vectors, uint32_t capacity,
                uint32_t* count) {
    *count = block.count < capacity ? block.count : capacity;
    // A block longer than the capacity is cut off; vectors past *count keep their old contents, so
    // readers must go by the count.
    for (uint32_t index = 0; index < *count; ++index) {
        vectors[index] = block.vectors[index];
    }
}

void setup_composed(const library::ShaderPass&, const library::ShaderPassInput& input,
                    library::ShaderLibraryContext& context, const void* data) {
    library::setup_composed_pass(*static_cast<const library::ComposedPass*>(data), input, context);
}

}  // namespace

bool OnePassLights::begin(const RenderRequest& request, uint32_t slot) {
    // Emptied before the base is looked up, so a failed begin leaves no lights of the request
    // before.
    light_count_ = 0;
    return read_single_pass(request, slot, base_setup, &base_);
}

bool OnePassLights::add(const RenderRequest& request, uint32_t slot, uint32_t setup,
                        TextureObject* const (&textures)[2]) {
    // The capacity test comes first because the other two write to place light_count_ of the
    // arrays. When one of them fails, that place may be half written, but the count has not moved
    // and the next add overwrites it.
    if (light_count_ == max_one_pass_lights || !make_one_pass_light_input(setup, textures, &inputs_[light_count_]) ||
        !read_single_pass(request, slot, setup, &lights_[light_count_])) {
        return false;
    }
    setups_[light_count_] = setup;
    ++light_count_;
    return true;
}

bool OnePassLights::confines_itself(uint32_t k) const {
    return k < light_count_ && library::is_confining_light_pass(lights_[k]);
}

bool make_one_pass_light_input(uint32_t setup, TextureObject* const (&textures)[2],
                               library::ComposedLightInput* input) {
    const library::GlslLightKind kind = get_block_kind(setup);
    if (kind == library::GlslLightKind::none) {
        return false;
    }
    // Copied because there is one block for each kind: with two spots, the second upload replaces
    // the first one's values, so this must run between the two.
    copy_block(library::get_light_pixel_parameters(kind), input->pixel, library::max_light_pixel_vectors,
               &input->pixel_count);
    copy_block(library::get_light_vertex_parameters(kind), input->vertex, library::max_light_vertex_vectors,
               &input->vertex_count);
    input->textures[0] = textures[0];
    input->textures[1] = textures[1];
    return true;
}

bool OnePassLights::draw(const RenderRequest& request, uint32_t slot) const {
    library::ComposedPass passes[max_one_pass_programs];
    // The programs are all obtained before anything is drawn, so on false the caller can still
    // draw the passes apart.
    const uint32_t pass_count = make_one_pass_passes(base_, lights_, inputs_, light_count_, passes);
    if (pass_count == 0) {
        return false;
    }
    for (uint32_t index = 0; index < pass_count; ++index) {
        // With four lights a program, pass 1 starts at light 4, so a request of six lights draws
        // it under the fifth light's setup.
        const uint32_t setup =
            index == 0 ? static_cast<uint32_t>(base_setup) : setups_[index * library::max_composed_lights];
        render_request_with(request, slot, setup, &setup_composed, &passes[index]);
    }
    return true;
}

uint32_t make_one_pass_passes(const library::ShaderPass& base, const library::ShaderPass* lights,
                              const library::ComposedLightInput* inputs, uint32_t light_count,
                              library::ComposedPass (&passes)[max_one_pass_programs]) {
    constexpr uint32_t group = library::max_composed_lights;
    if (light_count == 0 || light_count > max_one_pass_lights) {
        return 0;
    }
    uint32_t count = 0;
    // Six lights in groups of four: first = 0 takes the base and lights 0 to 3, first = 4 takes no
    // base and lights 4 and 5.
    for (uint32_t first = 0; first < light_count; first += group) {
        library::ComposedPass& pass = passes[count++];
        pass.base = first == 0 ? &base : nullptr;
        pass.lights = &lights[first];
        pass.inputs = &inputs[first];
        pass.light_count = light_count - first < group ? light_count - first : group;
        pass.program = library::get_composed_program(pass.base, pass.lights, pass.light_count);
        if (pass.program == nullptr) {
            return 0;
        }
    }
    return count;
}

namespace {

OnePassTarget ask_one_pass_target() {
    GLint bits[4] = {};
    gl.glGetIntegerv(GL_RED_BITS, &bits[0]);
    gl.glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    gl.glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    gl.glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
    if (bits[0] != exact_channel_bits || bits[1] != exact_channel_bits || bits[2] != exact_channel_bits) {
        return OnePassTarget::none;
    }
    if (bits[3] == 0) {
        return OnePassTarget::without_alpha;
    }
    return bits[3] == exact_channel_bits ? OnePassTarget::with_alpha : OnePassTarget::none;
}

}  // namespace

OnePassTarget get_one_pass_target() {
    const uint64_t stamp = opengl::get_draw_target_stamp();
    // Without a stamp the target cannot be recognised later, so GL is asked on each such call and
    // nothing is stored.
    if (stamp == 0) {
        return ask_one_pass_target();
    }
    for (const KnownTarget& known : known_targets) {
        if (known.stamp == stamp) {
            return known.target;
        }
    }
    // Entries are replaced in turn: a fifth new stamp overwrites the first one stored.
    KnownTarget& entry = known_targets[next_known_target];
    next_known_target = (next_known_target + 1) % known_target_count;
    entry = {stamp, ask_one_pass_target()};
    return entry.target;
}

}  // namespace zolt::renderer

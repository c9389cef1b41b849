/*
 * Draws a material's pass ahead of use so that its shader programs are built under texture and
 * light state like that of real frames. It binds a projected texture and a shadow map, fills the
 * light constants with samples, then draws the setups and, where it applies, the one-pass
 * programs. Textures and constants must be in place before the first draw. The two texture units
 * are emptied at the end, but the sample light constants remain, so real lights must upload their
 * own.
 */
#include "zolt/renderer/batcher/lighting_warm_up.h"

#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/lit_one_pass.h"
#include "zolt/renderer/batcher/lit_one_pass_warm_up.h"
#include "zolt/renderer/batcher/render_layer_nmap_base.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace library = shader_library;
using geometry::Vector4;

namespace {

constexpr uint32_t projected_texture_unit = 14;
// Carries the shadow map during the warm-up and is also the upper end of the committed range.
constexpr uint32_t last_texture_unit = 15;
// The script word that names the texture projected while warming up.
constexpr uint32_t projected_texture_script_word = 3;

TextureObject* get_projected_warm_up_texture() {
    const core::ObjectHandle handle = library::get_library_state().script_words[projected_texture_script_word];
    // A script word can hold a handle of another kind or one that no longer resolves. The server
    // type is therefore checked before the cast, which does no checking itself.
    core::ServerObject* const object = core::resolve_handle(handle);
    if (object == nullptr || core::get_handle_server_type(object->get_handle()) != core::server_type::texture) {
        return nullptr;
    }
    return static_cast<TextureObject*>(object);
}

// Any values will do: they only give the programs something to draw with.
void fill_sample_light_blocks() {
    Vector4 global_pixel[library::max_light_pixel_vectors];
    for (uint32_t index = 0; index < library::max_light_pixel_vectors; ++index) {
        global_pixel[index] = {0.5f, 0.5f, 0.5f, 1.0f};
    }
    library::set_light_constants(global_pixel, library::max_cascade_count, {0.0f, 0.0f, 1.0f, 0.001f});
    // Follows the layout of a real spot light block: white with reciprocal range 0.1 (a range of
    // 10), a tile covering the whole map, then texel sizes of 0.001 and a full shadow fade.
    const Vector4 spot_pixel[3] = {{1.0f, 1.0f, 1.0f, 0.1f}, {0.0f, 0.0f, 1.0f, 1.0f}, {0.001f, 0.001f, 1.0f, 0.001f}};
    // The position comes first, then an identity shadow matrix.
    const Vector4 spot_vertex[5] = {
        {0.0f, 0.0f, 10.0f, 0.001f}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    library::set_spot_light_constants(spot_pixel, spot_vertex);
    library::set_point_light_constants({1.0f, 1.0f, 1.0f, 0.1f}, {0.0f, 0.0f, 10.0f, 0.001f});
    library::set_directional_light_constants({1.0f, 1.0f, 1.0f, 0.001f}, {0.0f, 0.0f, 1.0f, 0.001f});
}

// Compares the pass held in a slot, not the slot's number, so a pass shared by several slots
// matches if one of them is a one-pass slot. has_pass is asked before the entry is read.
bool is_one_pass_slot(uint32_t slot_pass, const Material& material) {
    for (const uint32_t slot : one_pass_slots) {
        if (material.has_pass(slot) && material.passes[slot] == slot_pass) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns the sum reported by the ordinary setup draws; one-pass programs are not counted in it.
uint32_t warm_up_lighting(uint32_t slot_pass, const Stream* const* streams, uint32_t stream_count, Material& material,
                          library::ShaderLibraryContext& context, bool paired) {
    TextureObject* const projected = get_projected_warm_up_texture();
    // A shadowed pass is built for a depth texture on its shadow unit, as
    // the frames draw it, not for an empty unit.
    TextureObject* const shadow_map =
        light_source.get_first_shadow_map != nullptr ? light_source.get_first_shadow_map() : nullptr;
    // Either texture may be null, which requests an empty unit; the warm-up goes on regardless.
    texture_server.request_texture(projected_texture_unit, projected);
    texture_server.request_texture(last_texture_unit, shadow_map);
    texture_server.commit_texture_units(0, last_texture_unit);
    fill_sample_light_blocks();
    // Built once and shared by the draws below, so the streams must stay valid until the end of
    // the function.
    const library::ShaderPassInput input = material.make_pass_input(streams, stream_count);
    uint32_t drawn = 0;
    // Both ends are included. Each setup is first mapped through the material's entry flags and
    // the pairing to the number actually drawn.
    for (uint32_t setup = base_setup; setup <= fog_setup; ++setup) {
        const uint32_t number = library::apply_setup_pairs(material.selected_entry_flags, setup, paired);
        drawn += library::warm_up_draw(slot_pass, number, input, context);
    }
    // Built only where the lit layer would sum in one pass on this target.
    if (one_pass_lighting && is_one_pass_slot(slot_pass, material) && get_one_pass_target() != OnePassTarget::none) {
        // Takes the same input, context and textures as the loop above, so it has to run before
        // the units are released.
        warm_up_one_pass_programs(slot_pass, material, paired,
                                  OnePassWarmUpDraw{input, context, {projected, shadow_map}});
    }
    // Requests alone are not enough: the commit below applies them, and covers just the two units
    // used here.
    texture_server.request_texture(projected_texture_unit, nullptr);
    texture_server.request_texture(last_texture_unit, nullptr);
    texture_server.commit_texture_units(projected_texture_unit, last_texture_unit);
    return drawn;
}

}  // namespace zolt::renderer

/*
 * Holds one static instance of every render layer and runs them as a view's frame. Calls meant for
 * all layers walk one table by slot number and skip empty slots, while render_layers follows a
 * fixed order, because later passes rely on what earlier ones left in the frame buffer and in two
 * renderer texture slots. The shadow depth layer is begun and ended with the rest, but that
 * sequence does not run it.
 */
#include "zolt/renderer/batcher/render_layer_table.h"

#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/batcher/render_layer.h"
#include "zolt/renderer/batcher/render_layers_colourless.h"
#include "zolt/renderer/batcher/render_layers_depth.h"
#include "zolt/renderer/batcher/render_layers_lighting.h"
#include "zolt/renderer/batcher/render_layers_view.h"
#include "zolt/renderer/batcher/render_timing.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/batcher/screen_copies.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/texture/texture_object.h"

namespace zolt::renderer {

namespace library = shader_library;

// The layer callback, when set, is called twice for each layer run, with false before its pass and
// true after the scissor reset, even when the layer is inactive.
RenderTimingObserver render_timing_observer;

namespace {

constexpr uint32_t opaque_white = 0xFFFFFFFF;
// Material flags of a layer's own material: modifiable, warmed up for even
// lighting setups.
constexpr uint32_t layer_material_flags = material_flag_modifiable | material_flag_warm_up_even_lighting;
// The renderer texture slots the sequence fills.

RenderLayerDepth depth;
RenderLayerDepthOnly depth_only;
// The mask has one bit per pass slot: 0x50 is slots 4 and 6, and 0xA0 below is slots 5 and 7.
RenderLayerNmap nmap(0x50, false);
// Group 1 takes the decals whose pass carries the layer 3 flag; the group 0 instance below takes
// the others, so a decal is drawn by one of the two.
RenderLayerNmapDecal nmap_decal(1);
RenderLayerFakeShadows fake_shadows;
RenderLayerMaskPass mask_pass;
RenderLayerNmap nmap_lit(0xA0, false);
RenderLayerNmapDecal nmap_lit_decal(0);
RenderLayerNmapBlended nmap_blended(false);
RenderLayerDebugDraw debug_draw;
RenderLayerNmap near_nmap(0x50, true);
RenderLayerNmap near_nmap_lit(0xA0, true);
RenderLayerNmapBlended near_nmap_blended(true);
RenderLayerScreenCopy screen_copy;
RenderLayerGlow glow;
RenderLayerShadowDepth shadow_depth;

// The position here is the layer number handed to every layer call, so an entry must sit at its
// RenderLayerIndex value. Slots 10, 11, 17 to 29 and 31 are empty.
RenderLayer* const layers[render_layer_count] = {
    &depth,        &depth_only, &nmap,           &nmap_decal,    &fake_shadows,
    &mask_pass,    &nmap_lit,   &nmap_lit_decal, &nmap_blended,  &debug_draw,
    nullptr,       nullptr,     &near_nmap,      &near_nmap_lit, &near_nmap_blended,
    &screen_copy,  &glow,       nullptr,         nullptr,        nullptr,
    nullptr,       nullptr,     nullptr,         nullptr,        nullptr,
    nullptr,       nullptr,     nullptr,         nullptr,        nullptr,
    &shadow_depth, nullptr,
};

// The layers between the two frame-buffer copies, in drawing order.
constexpr uint32_t middle_sequence[] = {
    nmap_layer,      nmap_decal_layer,     fake_shadows_layer,      mask_pass_layer,
    nmap_lit_layer,  nmap_lit_decal_layer, nmap_blended_layer,      debug_draw_layer,
    near_nmap_layer, near_nmap_lit_layer,  near_nmap_blended_layer, screen_copy_layer,
};

template <typename Step>
void for_each_layer(Step step) {
    for (uint32_t index = 0; index < render_layer_count; ++index) {
        if (layers[index] != nullptr) {
            step(*layers[index], index);
        }
    }
}

void run_layer(uint32_t index) {
    if (render_timing_observer.layer != nullptr) {
        render_timing_observer.layer(index, false);
    }
    // An inactive layer still gets its pass, because that is where its queued requests are
    // drained; skipped, they would stay in its heap. For layer 6 the shift brings bit 0x40 of
    // active_layers down to bit 0.
    if (RenderLayer* const layer = layers[index]) {
        layer->render_request_pass(index, (get_layer_activity().active_layers >> index & 1) != 0);
    }
    reset_scissor();
    if (render_timing_observer.layer != nullptr) {
        render_timing_observer.layer(index, true);
    }
}

// The current GL viewport's rectangle into the copy.
void copy_frame_buffer_into(TextureObject* texture) {
    if (texture == nullptr) {
        return;
    }
    const FrameBufferState& state = get_frame_buffer_state();
    texture->copy_from_frame_buffer(state.viewport_x, state.viewport_y, state.viewport_width, state.viewport_height);
}

}  // namespace

RenderLayer* get_render_layer(uint32_t index) {
    return index < render_layer_count ? layers[index] : nullptr;
}

void prepare_render_layers() {
    for_each_layer([](RenderLayer& layer, uint32_t index) { layer.prepare(index); });
}

void begin_render_layers() {
    upload_open_quad_batch();
    begin_quad_frame();
    for_each_layer([](RenderLayer& layer, uint32_t index) { layer.begin_frame(index); });
    if (render_view_hooks.apply_current_view_matrices != nullptr) {
        render_view_hooks.apply_current_view_matrices();
    }
    geometry::Vector3 eye;
    // The eye is passed on only when the hook returns true, since nothing else gives it a value.
    if (render_view_hooks.get_eye_position != nullptr && render_view_hooks.get_eye_position(&eye)) {
        library::set_eye_position(eye);
    }
}

void render_layers(uint32_t clear_colour) {
    begin_render_layers();
    clear_frame_buffer(opaque_white);
    run_layer(depth_layer);

    // The depth layer's colour is kept for the later layers; the picture
    // itself starts again from the clear colour.
    TextureObject* const depth_colour = get_screen_copy(ScreenCopy::depth_layer_colour);
    // The copy has to precede the clear, which wipes this colour. Only the colour buffer is
    // cleared, so the depth just drawn remains for the layers that follow.
    copy_frame_buffer_into(depth_colour);
    library::set_renderer_texture(library::depth_colour_texture_slot, depth_colour);
    clear_color_buffer(clear_colour);

    run_layer(depth_only_layer);
    // This binds the texture without filling it: the blended layers copy the frame buffer into
    // whatever this slot holds, just before a draw that needs the picture so far.
    library::set_renderer_texture(library::scene_texture_slot, get_screen_copy(ScreenCopy::scene_so_far));
    for (const uint32_t index : middle_sequence) {
        run_layer(index);
    }

    // Taken after the whole middle sequence, so the glow layer finds the completed picture in the
    // scene slot instead of the partial copy.
    TextureObject* const finished = get_screen_copy(ScreenCopy::finished_frame);
    copy_frame_buffer_into(finished);
    library::set_renderer_texture(library::scene_texture_slot, finished);
    run_layer(glow_layer);

    // Both slots are emptied so that nothing drawn after this view samples its copies.
    library::set_renderer_texture(library::scene_texture_slot, nullptr);
    library::set_renderer_texture(library::depth_colour_texture_slot, nullptr);
    end_render_layers();
}

void end_render_layers() {
    for_each_layer([](RenderLayer& layer, uint32_t index) { layer.end_frame(index); });
    library::reset_state();
    library::reset_transforms();
    clear_accepted_render_layers();
}

void initialize_render_layers() {
    for_each_layer([](RenderLayer& layer, uint32_t index) { layer.initialize(index); });
}

void forget_render_layer_materials() {
    for_each_layer([](RenderLayer& layer, uint32_t) { layer.forget_materials(); });
}

void update_render_layers() {
    for_each_layer([](RenderLayer& layer, uint32_t index) { layer.update(index); });
}

void warm_up_render_layers() {
    for_each_layer([](RenderLayer& layer, uint32_t index) { layer.warm_up(index); });
}

Material* get_layer_material(core::ObjectHandle alias, uint32_t shader_index) {
    core::ServerObject* const object = core::resolve_handle(alias);
    // The alias may name nothing or an object of another server, so the type is checked before the
    // cast. In either case a new material is made and the alias moved to it, and later calls find
    // that one.
    if (object != nullptr && core::get_handle_server_type(object->get_handle()) == core::server_type::material) {
        auto* const material = static_cast<Material*>(object);
        material->update_pending();
        return material;
    }
    MaterialDescription description;
    description.flags = layer_material_flags;
    description.shader_index = shader_index;
    Material* const material = material_server.create_material(description);
    core::alias_server.clear_alias(alias);
    core::alias_server.set_alias(alias, material->get_handle());
    material->update_pending();
    return material;
}

}  // namespace zolt::renderer

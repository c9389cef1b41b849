/*
 * Draws the lit and unlit requests of a layer as a state machine run by a heap. queue_request
 * gives each request a pass slot and a starting state; render_request_pass pops requests one by
 * one, and advance_request does one step, stores the next state and says whether the request goes
 * back into the heap. So passes of different requests interleave in the heap's order, not request
 * by request. A lit request may instead have its base and lights summed in a single draw. Fog is
 * either one full-screen pass between the requests or a last step of each lit request.
 */
#include "zolt/renderer/batcher/render_layer_nmap_lighting.h"

#include <cmath>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/stencil_clear_tag.h"
#include "libs/opengl/stencil_operations.h"
#include "libs/utility/config_variable_row.h"
#include "libs/utility/fatal_error.h"
#include "zolt/renderer/batcher/draw_request.h"
#include "zolt/renderer/batcher/fog_pass.h"
#include "zolt/renderer/batcher/light_facing.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/render_layer_comparators.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/lights/light_render.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/shaders/shader_target_setup.h"

namespace zolt::renderer {

// When false, update leaves the layer without a fog material, and the fog falls to the requests'
// own fog setup.
bool allow_deferred_fog = true;

namespace {

namespace library = shader_library;
using library::TargetSetupField;
using opengl::gl;

// The configuration table leaves this number open; 126 is free.
const ConfigVariableRow<bool> allow_deferred_fog_row(126, "allow_deferred_fog", &allow_deferred_fog, true, false, true,
                                                     0);

constexpr uint32_t fog_shader_index = 18;
// Slots 6, 7, 9 and 11: the lit ones.
constexpr uint32_t lit_slot_mask = 0xAC0;

// A request's lighting state (its sort byte 1).
enum LightingState : uint8_t {
    // The two rebuild states are the start only for the layer in front, whose depth buffer is
    // cleared before it draws; other layers start at the base states.
    rebuild_depth_then_unlit = 0,
    rebuild_depth_then_lit = 1,
    unlit_base = 2,
    lit_base = 3,
    global_light_shadowed = 4,
    global_light_plain = 5,
    spot_light = 6,
    directional_light = 7,
    point_light = 8,
    request_fog = 9,
};

// Part of the sort order, so it may only be changed while the request's node is out of the heap,
// as it is between pop and insert.
uint8_t& state_of(RenderRequest& request) {
    return request.sort_bytes[0];
}
// A light index of 0 to 254 fits the byte. It stays 0 in the states that draw no listed light,
// where it names nothing.
uint8_t& light_of(RenderRequest& request) {
    return request.sort_bytes[1];
}

bool has_setup(const RenderRequest& request, uint32_t slot, uint32_t setup_number) {
    library::ShaderSetup setup;
    return find_request_setup(request, slot, setup_number, &setup, nullptr);
}

// Stencil is the one field given a real default, off; the other four are marked as not applied.
void set_lighting_target_defaults() {
    library::set_target_setup_default(TargetSetupField::cull, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::depth, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::blend, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::alpha_test, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::stencil, library::stencil_off);
}

// Layer 12 draws geometry in front of everything: depth and stencil start
// afresh for it.
void clear_depth_and_stencil() {
    // glClear obeys the scissor box and the stencil write mask, so both are put out of the way
    // before it; the scissor is set again at the end.
    gl.glDisable(GL_SCISSOR_TEST);
    opengl::reset_stencil_state();
    gl.glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    opengl::reset_stencil_clear_tag();
    reset_scissor();
}

// A light of a colour that is not finite adds something even at a cosine
// of 0.
bool has_finite_colour(const geometry::Vector4& colour, float intensity) {
    return std::isfinite(colour.x * intensity) && std::isfinite(colour.y * intensity) &&
           std::isfinite(colour.z * intensity);
}

// Whether the global light's pass over the request adds nothing.
bool global_light_adds_nothing(const RenderRequest& request, uint32_t slot, uint32_t setup) {
    const GlobalLightRender* const global =
        light_source.get_global_light != nullptr ? light_source.get_global_light() : nullptr;
    // False is the cautious answer, since it only means that the pass gets drawn.
    if (global == nullptr || !has_finite_colour(global->colour, global->intensity)) {
        return false;
    }
    // Negated to point towards the light: a direction of (0, 0, -1) is passed as (0, 0, 1).
    return pass_adds_nothing(request, slot, setup, {-global->direction.x, -global->direction.y, -global->direction.z});
}

bool directional_light_adds_nothing(const RenderRequest& request, uint32_t slot, uint32_t setup, uint32_t id) {
    const LightRender* const light = light_source.get_light != nullptr ? light_source.get_light(id) : nullptr;
    // The type is tested here as well because callers pass only an id. A light that is gone counts
    // as adding something, and upload_light is left to skip it.
    if (light == nullptr || light->type != static_cast<uint8_t>(LightType::directional) ||
        !has_finite_colour(light->colour, light->intensity)) {
        return false;
    }
    return pass_adds_nothing(request, slot, setup, -light->direction);
}

// Whether the light's passes are confined to its volume.
bool is_confined(uint32_t id) {
    // Missing and directional lights count as unconfined, as do all lights when there is no mask
    // geometry hook.
    const LightRender* const light = light_source.get_light != nullptr ? light_source.get_light(id) : nullptr;
    if (light == nullptr || light->type == static_cast<uint8_t>(LightType::directional) ||
        light_source.get_mask_geometry == nullptr) {
        return false;
    }
    LightMaskGeometry geometry;
    return light_source.get_mask_geometry(*light, &geometry);
}

}  // namespace

// 0x50 is bits 4 and 6, so that mask prefers slot 6 and falls back to 4; any other mask gets 7 and
// 5. The preferred slots are lit and the fallback slots are not, by lit_slot_mask.
RenderLayerNmap::RenderLayerNmap(uint32_t pass_slot_mask, bool near)
    : RenderLayerNmapBase(pass_slot_mask, &compare_by_program),
      preferred_slot_(pass_slot_mask == 0x50 ? 6 : 7),
      fallback_slot_(pass_slot_mask == 0x50 ? 4 : 5),
      near_(near),
      lit_start_state_(near ? rebuild_depth_then_lit : lit_base),
      unlit_start_state_(near ? rebuild_depth_then_unlit : unlit_base) {}

// A null layer_material_ is what tells render_request_pass that there is no deferred fog, so it is
// cleared first and set only for a material that has pass 0.
void RenderLayerNmap::update(uint32_t) {
    layer_material_ = nullptr;
    if (!allow_deferred_fog) {
        return;
    }
    Material* const material = get_layer_material(fog_material_alias, fog_shader_index);
    if (material != nullptr && material->has_pass(0)) {
        layer_material_ = material;
    }
}

void RenderLayerNmap::warm_up(uint32_t) {
    if (layer_material_ == nullptr) {
        return;
    }
    layer_material_->update_pending();
    // Asked again although update tested it, since update_pending has run in between.
    if (layer_material_->has_pass(0)) {
        library::ShaderLibraryContext context;
        warm_up_setup_immediate(*layer_material_, 0, context, nullptr);
    }
}

bool RenderLayerNmap::queue_request(uint32_t, const RenderInfo& info, const Stream* const* streams,
                                    uint16_t stream_word, Material* material, uint16_t first_index,
                                    uint16_t index_count) {
    // Each layer takes only its own kind, and the test comes before a request is made, so a
    // refused one leaves nothing to free.
    if ((info.kind == render_info_kind_in_front) != near_) {
        return false;
    }
    RenderRequest* const request = make_render_request(info, streams, stream_word, material, first_index, index_count);
    // The fallback slot is taken without a test. Slot 7 starts lit, as bit 7 of 0xAC0 is set,
    // while slot 5 starts unlit.
    const uint32_t slot = material->has_pass(preferred_slot_) ? preferred_slot_ : fallback_slot_;
    request->pass_slot = slot;
    state_of(*request) = (lit_slot_mask >> slot & 1) != 0 ? lit_start_state_ : unlit_start_state_;
    light_of(*request) = 0;
    // Starts at 0 so that a request for which no flags are written gets key 0 and belongs before
    // the deferred fog.
    uint32_t flags = 0;
    get_first_program_index(*request, slot, base_setup, &flags);
    request->sort_key = (flags & library::pass_flag_after_deferred_fog) != 0 ? 1 : 0;
    heap.insert(&request->heap_node);
    return true;
}

// The light is dropped first so that no open light range limits the full-screen pass. Needs a fog
// material, which the caller ensures: fog is pending only when there is one.
void RenderLayerNmap::draw_deferred_fog_now(uint32_t index) {
    drop_current_light();
    trace_full_screen(index, LightingDraw::deferred_fog);
    draw_deferred_fog(*layer_material_);
}

void RenderLayerNmap::render_request_pass(uint32_t index, bool active) {
    if (!active) {
        // An inactive layer still has to empty its heap, or the requests would stay queued.
        drain_heap(heap, index, false);
        return;
    }
    update_fog_state();
    // At most one of the two fog flags below is true at a time. With deferred fog, requests before
    // the full-screen pass are covered by it and skip their own fog setup; those after it have to
    // draw their own.
    const bool deferred = layer_material_ != nullptr && index == nmap_layer;
    bool fog_per_request = fog_enabled_ && !deferred;
    bool fog_pending = fog_enabled_ && deferred;
    set_lighting_target_defaults();
    one_pass_ = one_pass_lighting ? get_one_pass_target() : OnePassTarget::none;
    if (index == near_nmap_layer) {
        clear_depth_and_stencil();
    }
    drop_current_light();
    while (FibonacciHeapNode* const node = heap.pop()) {
        RenderRequest& request = get_render_request(node->value);
        // The first request with key 1 sets off the fog, which needs the heap to give out the
        // requests with key 0 first. One with key 0 popped later would be fogged twice.
        if (fog_pending && request.sort_key != 0) {
            draw_deferred_fog_now(index);
            fog_pending = false;
            fog_per_request = true;
        }
        // True puts the same node back under its new state; false ends the request, which is freed
        // here and must not be used again.
        if (advance_request(index, request, fog_per_request)) {
            heap.insert(node);
        } else {
            free_render_request(&request);
        }
    }
    heap.clear();
    drop_current_light();
    // No request asked to come after the fog, so it is still due, even if the heap was empty from
    // the start.
    if (fog_pending) {
        draw_deferred_fog_now(index);
    }
    finish_lighting_pass();
}

// Sets the request's next state, or returns false when nothing is left to draw. The counter is
// raised before use because light bytes count from 1: with two lights, 5 and 9, the first call
// gives byte 1 = 5, the second byte 2 = 9, and the third goes on to the fog.
bool RenderLayerNmap::take_next_light(RenderRequest& request, bool fog_per_request) {
    const uint32_t count = static_cast<uint32_t>(request.light_list & light_list_count_mask);
    if (request.lights_drawn < count) {
        ++request.lights_drawn;
        const uint32_t light_index = get_listed_light(request.light_list, request.lights_drawn);
        light_of(request) = static_cast<uint8_t>(light_index);
        const LightRender* const light =
            light_source.get_light != nullptr ? light_source.get_light(light_index) : nullptr;
        // A light the server no longer has: the spot state finds it missing
        // and skips it.
        const uint8_t type = light != nullptr ? light->type : static_cast<uint8_t>(LightType::spot);
        switch (static_cast<LightType>(type)) {
        case LightType::spot:
            state_of(request) = spot_light;
            break;
        case LightType::directional:
            state_of(request) = directional_light;
            break;
        case LightType::point:
            state_of(request) = point_light;
            break;
        default:
            ZOLT_PANIC("Incorrect light type %u", static_cast<uint32_t>(type));
        }
        return true;
    }
    // Reached once the lights are used up. The fog state ends the request after its draw, so this
    // is not chosen twice.
    if (fog_per_request && has_setup(request, request.pass_slot, fog_setup)) {
        state_of(request) = request_fog;
        light_of(request) = 0;
        return true;
    }
    return false;
}

// Gathers the base and the lights first and draws only at the end, so each false means that
// nothing was drawn and the caller can start over with separate passes. Gathering changes the
// current light, which the caller has to drop after a false.
bool RenderLayerNmap::draw_lit_in_one_pass(uint32_t index, const RenderRequest& request) {
    const uint32_t slot = request.pass_slot;
    OnePassLights lights;
    if (!lights.begin(request, slot)) {
        return false;
    }
    // Entry k belongs to light k of lights, for the trace below: the index is the light count
    // before the add, so lights left out take no entry.
    int32_t light_ids[max_one_pass_lights];
    const uint64_t list = request.light_list;
    const bool global_shadowed = (list & light_list_global_light) != 0;
    if (global_shadowed || (list & light_list_global_without_shadow) != 0) {
        const int32_t id = global_shadowed ? global_light_with_shadow : global_light_without_shadow;
        make_global_light_current(id);
        if (!global_light_adds_nothing(request, slot, get_current_setup())) {
            light_ids[lights.get_light_count()] = id;
            if (!lights.add(request, slot, get_current_setup(), get_light_textures())) {
                return false;
            }
        }
    }
    const uint32_t count = static_cast<uint32_t>(list & light_list_count_mask);
    for (uint32_t k = 1; k <= count; ++k) {
        const uint32_t id = get_listed_light(list, k);
        // With this target a single confined light is enough to send the whole request to separate
        // passes.
        if (one_pass_ == OnePassTarget::with_alpha && is_confined(id)) {
            return false;
        }
        // Uploaded without a light range, as one draw covers all the lights. A light that is
        // refused or adds nothing is left out and does not end the attempt.
        if (!upload_light(static_cast<int32_t>(id), false) ||
            (get_current_setup() == directional_setup &&
             directional_light_adds_nothing(request, slot, directional_setup, id))) {
            continue;
        }
        light_ids[lights.get_light_count()] = static_cast<int32_t>(id);
        if (!lights.add(request, slot, get_current_setup(), get_light_textures())) {
            return false;
        }
        // A confined light whose pass does not confine itself is drawn in
        // its light range, the request with it a pass each.
        if (!lights.confines_itself(lights.get_light_count() - 1) && is_confined(id)) {
            return false;
        }
    }
    // With no light left the base pass alone is the whole result, and it is traced with no light
    // because the last one gathered is dropped first.
    if (lights.get_light_count() == 0) {
        drop_current_light();
        draw(index, request, slot, base_setup);
        return true;
    }
    if (!lights.draw(request, slot)) {
        return false;
    }
    // The trace sees the passes the draw sums, in their order.
    if (lighting_draw_trace != nullptr) {
        lighting_draw_trace(index, LightingDraw::request, &request, slot, base_setup, no_light);
        for (uint32_t k = 0; k < lights.get_light_count(); ++k) {
            lighting_draw_trace(index, LightingDraw::request, &request, slot, lights.get_setup(k), light_ids[k]);
        }
    }
    return true;
}

// Does one step and returns true if the request has another. A lit request with a shadowed global
// light and spot light 5 goes through lit_base, global_light_shadowed and spot_light, with a
// return to the heap between them, unless the one-pass draw takes them all at once.
bool RenderLayerNmap::advance_request(uint32_t index, RenderRequest& request, bool fog_per_request) {
    const uint32_t slot = request.pass_slot;
    switch (state_of(request)) {
    case rebuild_depth_then_unlit:
    case rebuild_depth_then_lit:
        // The mask slot stands in when there is no depth setup; with neither, nothing is drawn and
        // the request still moves on to its base state.
        if (has_setup(request, pass_slot::depth, base_setup)) {
            draw(index, request, pass_slot::depth, base_setup);
        } else if (has_setup(request, pass_slot::mask, base_setup)) {
            draw(index, request, pass_slot::mask, base_setup);
        }
        state_of(request) = state_of(request) == rebuild_depth_then_lit ? lit_base : unlit_base;
        return true;
    // Ends here whatever fog_per_request says: unlit requests take neither lights nor a fog step.
    case unlit_base:
        drop_current_light();
        draw(index, request, slot, base_setup);
        return false;
    case lit_base:
        drop_current_light();
        if (one_pass_ != OnePassTarget::none && draw_lit_in_one_pass(index, request)) {
            // Marks all listed lights as drawn, so take_next_light can only choose the fog or the
            // end; the global light was part of the same draw.
            request.lights_drawn = static_cast<uint8_t>(request.light_list & light_list_count_mask);
            return take_next_light(request, fog_per_request);
        }
        // The failed attempt may have left a light current that was uploaded without a range.
        // Kept, it would be taken for the base draw's light, and upload_light would later return
        // early without opening its range.
        drop_current_light();
        draw(index, request, slot, base_setup);
        // The shadowed global light wins if both bits are set; the plain one is then not drawn,
        // since its state is reached only from here.
        if ((request.light_list & light_list_global_light) != 0) {
            state_of(request) = global_light_shadowed;
            return true;
        }
        if ((request.light_list & light_list_global_without_shadow) != 0) {
            state_of(request) = global_light_plain;
            return true;
        }
        return take_next_light(request, fog_per_request);
    case global_light_shadowed:
    case global_light_plain:
        make_global_light_current(state_of(request) == global_light_shadowed ? global_light_with_shadow
                                                                             : global_light_without_shadow);
        // Asked with the setup that the upload chose, as a missing shadow texture turns the
        // shadowed light into the directional setup.
        if (!global_light_adds_nothing(request, slot, get_current_setup())) {
            draw(index, request, slot, get_current_setup());
        }
        return take_next_light(request, fog_per_request);
    case spot_light:
    case directional_light:
    case point_light:
        // Here the light range is wanted. A light that is refused or adds nothing skips its draw
        // only, and the request goes on to its next light.
        if (upload_light(light_of(request), true) &&
            !(state_of(request) == directional_light &&
              directional_light_adds_nothing(request, slot, get_current_setup(), light_of(request)))) {
            draw(index, request, slot, get_current_setup());
        }
        return take_next_light(request, fog_per_request);
    // The last step; dropping the light closes its range, so the fog covers the whole request.
    case request_fog:
        drop_current_light();
        draw(index, request, slot, fog_setup);
        return false;
    default:
        return false;
    }
}

}  // namespace zolt::renderer

/*
 * Keeps the script-side state of the lights and the global light, and carries it over to the
 * render records once per update. Changed lights join a circular list threaded through the lights
 * themselves; update copies each into the record of the same index and unlinks it. Registering
 * resets this state and installs the view, outline and light source hooks, and unregistering takes
 * them out and lets go of held objects. Saving writes the pool first and the global light after
 * it, and loading reads in that order.
 */
#include "zolt/renderer/lights/light_server.h"

#include "zolt/renderer/lights/light_source_binding.h"

#include <cmath>
#include <initializer_list>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/renderer/debug_draw/debug_draw_world_outlines.h"
#include "zolt/renderer/fake_shadows/fake_shadow_view.h"
#include "zolt/renderer/fake_shadows/fake_shadow_visuals.h"
#include "zolt/renderer/lights/light_mask.h"
#include "zolt/renderer/lights/light_object_reference.h"
#include "zolt/renderer/lights/light_selection.h"
#include "zolt/renderer/view/view_hooks.h"

namespace zolt::renderer {

LightServer light_server;

namespace {

// The view's lights, the fake shadows it admits, then the shadow maps.
void prepare_view_lights_and_shadows(VisibilityContext& context) {
    collect_view_lights(context);
    prepare_view_fake_shadows(context, light_server.get_shadow_maps().atlas);
    render_view_shadows(light_server.get_shadow_maps(), context);
}

}  // namespace

// Each channel is tested as a product, so a negative colour with a negative intensity counts as
// on: -1 * -1 is 1. The colour's w plays no part.
void GlobalLightSettings::recompute_on() {
    on = colour.x * intensity > 0 || colour.y * intensity > 0 || colour.z * intensity > 0 ? 1 : 0;
}

// The light must be one of this pool's slots; the result also indexes renders_.
uint32_t LightServer::get_slot_index(const Light& light) const {
    // By address: a destroyed light's handle already names its next use.
    return static_cast<uint32_t>(&light - &const_cast<LightServer*>(this)->get_slot(0));
}

Light* LightServer::create_light() {
    return static_cast<Light*>(create_object_internal(0));
}

void LightServer::register_server() {
    PooledServer::register_server();
    global_ = GlobalLightSettings{};
    global_render_ = GlobalLightRender{};
    changed_head_ = nullptr;
    for (LightRender& render : renders_) {
        render = LightRender{};
    }
    // These hooks are set after the records are reset, so whatever calls them starts from cleared
    // state.
    view_hooks.prepare_lights_and_shadows = &prepare_view_lights_and_shadows;
    view_hooks.are_shadows_enabled = &are_shadow_maps_enabled;
    install_light_source();
    debug_outline_hooks.draw_light_volumes = &draw_light_volume_outlines;
    set_up_shadow_maps(shadow_maps_);
}

void LightServer::unregister_server() {
    remove_light_source();
    // A hook is cleared only while it still points at this server's function, so one installed by
    // someone else stays in place.
    if (debug_outline_hooks.draw_light_volumes == &draw_light_volume_outlines) {
        debug_outline_hooks.draw_light_volumes = nullptr;
    }
    end_shadow_frame(shadow_maps_);
    if (view_hooks.prepare_lights_and_shadows == &prepare_view_lights_and_shadows) {
        view_hooks.prepare_lights_and_shadows = nullptr;
    }
    if (view_hooks.are_shadows_enabled == &are_shadow_maps_enabled) {
        view_hooks.are_shadows_enabled = nullptr;
    }
    drop_light_object(global_render_.object);
    PooledServer::unregister_server();
    changed_head_ = nullptr;
    // Only slots that were built hold a Light whose fields can be reset.
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        Light& light = get_slot(slot);
        light.next_changed = light.previous_changed = &light;
        light.state = light_state::released;
        // The held object has to go before the record is overwritten; clearing the pointer first
        // would lose the reference without releasing it.
        drop_light_object(renders_[slot].projected_object);
        renders_[slot] = LightRender{};
    }
}

// A light outside the ring points at itself, but so does the only light in it. The comparison with
// the head tells the two apart and makes a second call harmless.
void LightServer::link_changed(Light& light) {
    if (light.next_changed != &light || changed_head_ == &light) {
        return;
    }
    if (changed_head_ == nullptr) {
        changed_head_ = &light;
        return;
    }
    // The head's previous link is the tail, so appending needs no walk. With one light in the
    // ring, head and tail are the same object and the four links still come out right.
    Light* const tail = changed_head_->previous_changed;
    light.previous_changed = tail;
    light.next_changed = changed_head_;
    tail->next_changed = &light;
    changed_head_->previous_changed = &light;
}

// Does nothing for a light that is not linked. Removing the only one empties the ring, and
// removing the head passes that role to the next light.
void LightServer::unlink_changed(Light& light) {
    if (light.next_changed == &light) {
        if (changed_head_ == &light) {
            changed_head_ = nullptr;
        }
        return;
    }
    if (changed_head_ == &light) {
        changed_head_ = light.next_changed;
    }
    light.previous_changed->next_changed = light.next_changed;
    light.next_changed->previous_changed = light.previous_changed;
    // Pointing at itself again is what marks the light as unlinked for the next link_changed.
    light.next_changed = light.previous_changed = &light;
}

void LightServer::object_created(core::ServerObject* object) {
    static_cast<Light*>(object)->state = light_state::live;
}

void LightServer::object_loaded(core::ServerObject* object) {
    static_cast<Light*>(object)->state = light_state::live;
}

// The light joins the ring even if it had no pending change; update then takes it out without
// copying it.
void LightServer::object_destroyed(core::ServerObject* object) {
    auto* const light = static_cast<Light*>(object);
    light->state = light_state::destroyed;
    link_changed(*light);
}

void LightServer::object_released(core::ServerObject* object) {
    auto* const light = static_cast<Light*>(object);
    drop_light_object(get_render(*light).projected_object);
    // A released light must not stay linked, or the ring would run through a slot that can be used
    // again.
    unlink_changed(*light);
    light->state = light_state::released;
}

void LightServer::update() {
    // The last frame's tiles all come back before this frame's views.
    end_shadow_frame(shadow_maps_);
    // The global light is copied on every update, changed or not, and so comes before the early
    // return for an empty ring.
    global_render_.direction = global_.direction;
    global_render_.colour = global_.colour;
    global_render_.intensity = global_.intensity;
    global_render_.on = global_.on;
    global_render_.shadow_strength = global_.shadow_strength;
    global_render_.vector_a = global_.vector_a;
    global_render_.vector_b = global_.vector_b;
    global_render_.object = exchange_light_object(global_render_.object, global_.object);
    global_render_.fake_shadow_time_step = global_.fake_shadow_time_step;
    // Before the viewports: every fake shadow turns towards this frame's lights.
    begin_fake_shadow_frame();
    if (changed_head_ == nullptr) {
        return;
    }
    // Lights changed during the walk wait for the next frame.
    Light* const last = changed_head_->previous_changed;
    for (bool done = false; !done && changed_head_ != nullptr;) {
        Light& light = *changed_head_;
        // Compared before the unlink, which moves the head on.
        done = &light == last;
        if (light.state != light_state::destroyed) {
            light.sync_render(get_render(light));
        }
        unlink_changed(light);
    }
}

// The order and width of the fields must match read_global_block. The on flag fills the first byte
// of a four-byte word, and a zero word follows the shadow strength.
void LightServer::write_global_block(storage::SaveStream& stream) const {
    const auto vector = [&](const geometry::Vector4& value) {
        for (const float lane : {value.x, value.y, value.z, value.w}) {
            core::write_f32(stream, lane);
        }
    };
    vector(global_.direction);
    vector(global_.colour);
    core::write_f32(stream, global_.intensity);
    const uint8_t on_word[4] = {global_.on, 0, 0, 0};
    core::write_bytes(stream, on_word, sizeof on_word);
    core::write_f32(stream, global_.shadow_strength);
    core::write_u32(stream, 0);
    vector(global_.vector_a);
    vector(global_.vector_b);
    core::write_u32(stream, global_.object);
    core::write_u32(stream, global_.fake_shadow_time_step);
}

bool LightServer::read_global_block(storage::LoadStream& stream) {
    // Everything is read into a local copy first, so a stream that ends early leaves the current
    // settings untouched.
    GlobalLightSettings read;
    const auto vector = [&](geometry::Vector4& value) {
        return core::read_f32(stream, value.x) && core::read_f32(stream, value.y) && core::read_f32(stream, value.z) &&
               core::read_f32(stream, value.w);
    };
    uint8_t on_word[4] = {};
    uint32_t padding = 0;
    if (!vector(read.direction) || !vector(read.colour) || !core::read_f32(stream, read.intensity) ||
        !core::read_bytes(stream, on_word, sizeof on_word) || !core::read_f32(stream, read.shadow_strength) ||
        !core::read_u32(stream, padding) || !vector(read.vector_a) || !vector(read.vector_b) ||
        !core::read_u32(stream, read.object) || !core::read_u32(stream, read.fake_shadow_time_step)) {
        return false;
    }
    // Any non-zero byte becomes 1; the flag comes from the stream and is not recomputed from
    // colour and intensity.
    read.on = on_word[0] != 0 ? 1 : 0;
    // A handle that names no object at this point is stored as 0, so the object has to exist
    // before this block is read.
    if (core::resolve_handle(read.object) == nullptr) {
        read.object = 0;
    }
    global_ = read;
    return true;
}

void LightServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    write_global_block(stream);
}

bool LightServer::load(storage::LoadStream& stream) {
    // If the pool fails to load, the global block is not read and the global light keeps its
    // settings.
    return PooledServer::load(stream) && read_global_block(stream);
}

}  // namespace zolt::renderer

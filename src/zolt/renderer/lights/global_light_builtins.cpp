/*
 * Gives builtins read and write access to the single global light record held by the light server.
 * The record is looked up again on each call, so no pointer to it outlives a call. Setters of
 * floating-point values refuse input that is not finite and leave the record as it was. Getters go
 * through read_global_light, which can stand in a set of defaults. Colour and intensity writes
 * also call recompute_on; the other setters only store.
 */
#include "zolt/renderer/lights/global_light_builtins.h"

#include <cmath>

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/renderer/lights/light_server.h"

namespace zolt::renderer {

namespace {

// Without the server every setter does nothing and every getter reads the
// defaults.
GlobalLightSettings* find_global_light() {
    return light_server.is_registered() ? &light_server.get_global_light() : nullptr;
}

// The result refers either to the server's record or to a static object built on first use. Both
// outlive this call, so returning a reference works, and the getters copy what they need from it
// at once.
const GlobalLightSettings& read_global_light() {
    static const GlobalLightSettings defaults;
    const GlobalLightSettings* const settings = find_global_light();
    return settings != nullptr ? *settings : defaults;
}

// Numbers that are not finite would reach every lit pixel: refused.
void set_global_light_direction(geometry::Vector3 direction) {
    GlobalLightSettings* const settings = find_global_light();
    if (settings != nullptr && is_finite(direction)) {
        // The record holds four lanes and the caller gives three, so the old w is carried over.
        // The vector is stored as given, without normalizing: (0, 0, 2) keeps its length of 2.
        settings->direction = {direction.x, direction.y, direction.z, settings->direction.w};
    }
}

void set_global_light_colour(geometry::Vector3 colour) {
    GlobalLightSettings* const settings = find_global_light();
    if (settings != nullptr && is_finite(colour)) {
        settings->colour = {colour.x, colour.y, colour.z, settings->colour.w};
        // Takes no argument, so the new colour must already be in the record when this runs.
        settings->recompute_on();
    }
}

void set_global_light_intensity(float intensity) {
    GlobalLightSettings* const settings = find_global_light();
    if (settings != nullptr && std::isfinite(intensity)) {
        // Being finite is the only condition: zero and negative intensities are stored too.
        settings->intensity = intensity;
        settings->recompute_on();
    }
}

void set_global_shadow_strength(float strength) {
    GlobalLightSettings* const settings = find_global_light();
    if (settings != nullptr && std::isfinite(strength)) {
        // Stored without clamping.
        settings->shadow_strength = strength;
    }
}

void set_global_light_object(core::AnyHandle handle) {
    if (GlobalLightSettings* const settings = find_global_light()) {
        // A handle that resolves to nothing is stored as 0, so passing a stale one clears the
        // previous object instead of keeping it.
        settings->object = core::resolve_handle(handle) != nullptr ? handle.value : 0;
    }
}

void set_global_light_vector_a(geometry::Vector4 value) {
    GlobalLightSettings* const settings = find_global_light();
    if (settings != nullptr && is_finite(value)) {
        // All four lanes are replaced, w included, unlike the direction and the colour.
        settings->vector_a = value;
    }
}

void set_global_light_vector_b(geometry::Vector4 value) {
    GlobalLightSettings* const settings = find_global_light();
    if (settings != nullptr && is_finite(value)) {
        settings->vector_b = value;
    }
}

geometry::Vector3 get_global_light_direction() {
    const geometry::Vector4& direction = read_global_light().direction;
    return {direction.x, direction.y, direction.z};
}

geometry::Vector3 get_global_light_colour() {
    const geometry::Vector4& colour = read_global_light().colour;
    return {colour.x, colour.y, colour.z};
}

float get_global_light_intensity() {
    return read_global_light().intensity;
}

float get_global_shadow_strength() {
    return read_global_light().shadow_strength;
}

core::AnyHandle get_global_light_object() {
    const core::ObjectHandle object = read_global_light().object;
    // Resolved again on each read, because the object may have gone since it was set. Only the
    // answer becomes 0; the stored handle is left alone.
    return {core::resolve_handle(object) != nullptr ? object : 0};
}

geometry::Vector4 get_global_light_vector_a() {
    return read_global_light().vector_a;
}

geometry::Vector4 get_global_light_vector_b() {
    return read_global_light().vector_b;
}

void set_fake_shadow_time_step(uint32_t ticks) {
    if (GlobalLightSettings* const settings = find_global_light()) {
        // Taken as it comes, 0 included.
        settings->fake_shadow_time_step = ticks;
    }
}

}  // namespace

void bind_global_light_builtins(core::BuiltinTable& table) {
    using core::BuiltinId;
    core::bind_builtin<BuiltinId::set_global_light_direction, &set_global_light_direction>(table);
    core::bind_builtin<BuiltinId::set_global_light_colour, &set_global_light_colour>(table);
    core::bind_builtin<BuiltinId::set_global_light_intensity, &set_global_light_intensity>(table);
    core::bind_builtin<BuiltinId::set_global_shadow_strength, &set_global_shadow_strength>(table);
    core::bind_builtin<BuiltinId::set_global_light_object, &set_global_light_object>(table);
    core::bind_builtin<BuiltinId::set_global_light_vector_a, &set_global_light_vector_a>(table);
    core::bind_builtin<BuiltinId::set_global_light_vector_b, &set_global_light_vector_b>(table);
    core::bind_builtin<BuiltinId::get_global_light_direction, &get_global_light_direction>(table);
    core::bind_builtin<BuiltinId::get_global_light_colour, &get_global_light_colour>(table);
    core::bind_builtin<BuiltinId::get_global_light_intensity, &get_global_light_intensity>(table);
    core::bind_builtin<BuiltinId::get_global_shadow_strength, &get_global_shadow_strength>(table);
    core::bind_builtin<BuiltinId::get_global_light_object, &get_global_light_object>(table);
    core::bind_builtin<BuiltinId::get_global_light_vector_a, &get_global_light_vector_a>(table);
    core::bind_builtin<BuiltinId::get_global_light_vector_b, &get_global_light_vector_b>(table);
    core::bind_builtin<BuiltinId::set_fake_shadow_time_step, &set_fake_shadow_time_step>(table);
}

}  // namespace zolt::renderer

/*
 * Implements the light that scripts control: its properties, the placement it may follow, saving
 * and loading, and the copy into its render record. Setters store a value and raise a parameters
 * or geometry flag, which also links the light with the server as changed; sync_render later
 * copies the flagged groups and clears the flags. A move of the followed placement only marks the
 * light dirty, and update_from_placement pulls the transform when a property read or a sync needs
 * it. Some changes are also reported at once through the server's light_instances_hook, which may
 * be null.
 */
#include "zolt/renderer/lights/light.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/renderer/lights/light_object_reference.h"
#include "zolt/renderer/lights/light_server.h"

namespace zolt::renderer {

namespace {

using core::find_placement;

}  // namespace

// Expects a unit vector, since z is taken as the sine of the elevation. The heading is measured
// from +Y in the XY plane and grows towards -X. For (-1, 0, 0) the heading is 90 degrees and the
// elevation 0, giving about (0, 0, 0.707, 0.707): a quarter turn about Z that carries +Y onto -X.
geometry::Quaternion get_rotation_towards(const geometry::Vector3& direction) {
    // Rz(heading) * Rx(elevation): +Y tilts up to the elevation, then turns.
    const float heading = std::atan2(-direction.x, direction.y);
    // Rounding can leave z slightly past 1, and asin would then return NaN.
    const float elevation = std::asin(std::clamp(direction.z, -1.0f, 1.0f));
    const float ch = std::cos(heading * 0.5f), sh = std::sin(heading * 0.5f);
    const float ce = std::cos(elevation * 0.5f), se = std::sin(elevation * 0.5f);
    // The product of the two half-angle quaternions written out, in x, y, z, w order.
    return {ch * se, sh * se, sh * ce, ch * ce};
}

void Light::initialize(uint32_t) {
    dynamic = on = 0;
    type = static_cast<uint8_t>(LightType::point);
    light_mask = 0xFFFFFFFF;
    priority = 0;
    sector_list = no_sector_list;
    placement = 0;
    placement_dirty = 0;
    position = {};
    rotation = geometry::identity_quaternion();
    // Derived from the rotation so that the two agree from the start; the identity leaves +Y.
    direction = geometry::rotate(rotation, {0, 1, 0});
    colour = {1, 1, 1, 1};
    intensity = 1.0f;
    range = 1000.0f;
    cone = 0.25f;
    // With a start this far out, the distance fades stay at full strength for any practical
    // distance.
    light_fade_start = FLT_MAX;
    light_fade_length = 1.0f;
    shadow_fade_start = FLT_MAX;
    shadow_fade_length = 1.0f;
    casts_shadows = 1;
    shadow_mask = 0xFFFFFFFF;
    parameter_226 = 63.0f;
    shadow_map_resolution = 2048;
    casts_fake_shadows = 0;
    fake_shadow_strength = 0.5f;
    projected_object = 0;
    dictionary = 0;
    first_instance = nullptr;
    // The record is reset first; the flags raised below then make the next sync fill it
    // completely.
    if (light_server.is_registered()) {
        reset_render(light_server.get_render(*this));
    }
    raise_parameters_changed();
    raise_geometry_changed();
}

// The order matters. Letting go of the placement may still send a relight event, so the destroy
// event has to come after it. Going through set_placement also clears the placement's link back to
// this light; without a placement that call returns at once.
void Light::finalize() {
    set_placement(0);
    if (light_server.light_instances_hook != nullptr) {
        light_server.light_instances_hook(*this, LightInstanceEvent::destroy);
    }
    core::destroy_extra_properties(dictionary);
}

void Light::reset_render(LightRender& render) const {
    // Must come before the assignment below, which would wipe the record's projected_object before
    // it could be dropped.
    drop_light_object(render.projected_object);
    render = LightRender{};
    render.rotation = geometry::identity_quaternion();
}

// Covers every field that sync_render copies except position, rotation and direction, which belong
// to the geometry flag. A setter that changes a copied field without raising its flag would leave
// the render record on the old value.
void Light::raise_parameters_changed() {
    parameters_changed = 1;
    light_server.link_changed(*this);
}

// Covers position, rotation and direction. A change of type needs this flag as well as the
// parameters flag, because the type decides how those three are derived.
void Light::raise_geometry_changed() {
    geometry_changed = 1;
    light_server.link_changed(*this);
}

// The hook runs inside this call, so fields it may read should hold their new values beforehand.
void Light::relight() {
    // Dynamic lights still tell their instances, whose records may have to
    // move to another list; only the relighting itself is skipped.
    if (light_server.light_instances_hook != nullptr) {
        light_server.light_instances_hook(*this, LightInstanceEvent::relight);
    }
}

// The transform is not read here, so several moves before the next update lead to a single read of
// the placement. The dirty flag is set ahead of relight so that an update made during the event
// sees the new transform.
void Light::placement_changed() {
    raise_geometry_changed();
    placement_dirty = 1;
    relight();
}

void Light::update_from_placement() {
    if (placement_dirty == 0) {
        return;
    }
    core::Placement* const followed = find_placement(placement);
    // With nothing to follow, the light keeps its present values. The dirty flag stays set, so a
    // later call tries again once the handle resolves.
    if (followed == nullptr) {
        return;
    }
    placement_dirty = 0;
    // Each type takes only the parts it uses: a spot light takes everything, a directional light
    // the rotation, a point light the position.
    switch (static_cast<LightType>(type)) {
    case LightType::spot:
        position = followed->get_world_position();
        rotation = followed->get_world_rotation();
        direction = geometry::rotate(rotation, {0, 1, 0});
        break;
    case LightType::directional:
        rotation = followed->get_world_rotation();
        direction = geometry::rotate(rotation, {0, 1, 0});
        // A directional light has no place of its own. Its position holds the vector back towards
        // the source, so a light pointing along (0, 0, -1) gets (0, 0, 1).
        position = -direction;
        position.w = 0;
        break;
    case LightType::point:
        position = followed->get_world_position();
        break;
    default:
        ZOLT_PANIC("Invalid light type %d", static_cast<int>(type));
    }
}

// The link runs both ways: the light stores the placement's handle and the placement stores the
// light's. A handle that resolves to nothing is still stored and still answers true; the light
// then acts as if it followed nothing.
bool Light::set_placement(core::ObjectHandle handle) {
    if (handle == placement) {
        return true;
    }
    if (core::Placement* const old = find_placement(placement)) {
        // The old placement may have been given another attached object since, so the link is
        // cleared only if it still names this light.
        if (old->get_attached_object() == get_handle()) {
            old->set_attached_object(0);
        }
    }
    placement = handle;
    if (core::Placement* const followed = find_placement(placement)) {
        followed->set_attached_object(get_handle());
    }
    relight();
    raise_geometry_changed();
    // Set even when the new handle is 0. The next update then finds no placement and leaves the
    // last transform, so a released light stays where it was last pulled to.
    placement_dirty = 1;
    return true;
}

// Refused while a placement is followed, since the next pull from it would overwrite the value.
bool Light::set_position(const geometry::Vector3& value) {
    if (find_placement(placement) != nullptr || !std::isfinite(value.x) || !std::isfinite(value.y) ||
        !std::isfinite(value.z)) {
        return false;
    }
    position = {value.x, value.y, value.z};
    // For a directional light the point is read as seen from the origin, towards the source: (0,
    // 0, 5) becomes position (0, 0, 1) and direction (0, 0, -1).
    if (type == static_cast<uint8_t>(LightType::directional)) {
        // The limit is a length of 1/256. Normalizing a zero vector would divide by zero.
        if (geometry::length_squared(position) >= 1.0f / 65536) {
            position = geometry::normalize(position);
        }
        direction = -position;
        rotation = get_rotation_towards(direction);
    }
    raise_geometry_changed();
    relight();
    return true;
}

// The vector must already have unit length; it is checked, not normalized. The squared length may
// differ from 1 by less than 1/65536, about 0.000015, so (0, 0, 1.00001) with a squared length of
// about 1.00002 is refused. Point lights and lights that follow a placement refuse any direction.
bool Light::set_direction(const geometry::Vector3& value) {
    const geometry::Vector3 wanted{value.x, value.y, value.z};
    // Written so that a NaN is refused as well.
    if (find_placement(placement) != nullptr || type == static_cast<uint8_t>(LightType::point) ||
        !(std::fabs(geometry::length_squared(wanted) - 1.0f) < 1.0f / 65536)) {
        return false;
    }
    direction = wanted;
    rotation = get_rotation_towards(direction);
    // Keeps the position opposite to the direction, as set_position and update_from_placement do
    // for this type.
    if (type == static_cast<uint8_t>(LightType::directional)) {
        position = -direction;
    }
    raise_geometry_changed();
    relight();
    return true;
}

void Light::set_on(uint8_t value) {
    // Without this, setting the same value twice would send a second attach or detach event.
    if (value == on) {
        return;
    }
    // Stored before the hook runs, so the light handed over already shows its new state.
    on = value;
    if (light_server.light_instances_hook != nullptr) {
        light_server.light_instances_hook(*this, on != 0 ? LightInstanceEvent::attach : LightInstanceEvent::detach);
    }
    raise_parameters_changed();
}

void Light::set_dynamic(uint8_t value) {
    if (value == dynamic) {
        return;
    }
    // The instances are detached under the old value and attached again under the new one, so each
    // event sees the value that applied to it. A light that is off skips both steps; set_on sends
    // the attach event later, with whatever value holds by then.
    const bool attached = on != 0 && light_server.light_instances_hook != nullptr;
    if (attached) {
        light_server.light_instances_hook(*this, LightInstanceEvent::detach);
    }
    dynamic = value;
    if (attached) {
        light_server.light_instances_hook(*this, LightInstanceEvent::attach);
    }
    raise_parameters_changed();
}

// Looks in three stages: vectors by their exact id, plain numbers by the low 24 bits, and then the
// base class and the extra properties. Reading the position or direction first pulls a pending
// move, so a script sees the placement's current transform before the next sync.
bool Light::get_property(uint32_t id, core::Property& out) const {
    namespace p = light_property;
    // Needed because update_from_placement writes the pulled transform into the light although
    // this method is const.
    auto* const self = const_cast<Light*>(this);
    const uint32_t key = id & 0xFFFFFFu;
    // The base class is asked first; the light's own dictionary is searched only if that has no
    // answer.
    const auto other = [&] {
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary, id, out);
    };
    // Plain numbers answer the bare key as well as the typed id.
    const auto word = [&](uint32_t typed, uint32_t value) {
        // The low 24 bits match but the top byte belongs to neither accepted form, so this is a
        // different property and the fallback gets its chance.
        if (id != key && id != typed) {
            return other();
        }
        // The answer carries the typed id even when the bare key was asked for.
        out.set_u32(typed, value);
        return true;
    };
    const auto real = [&](uint32_t typed, float value) {
        if (id != key && id != typed) {
            return other();
        }
        out.set_float(typed, value);
        return true;
    };
    // The vector properties answer their typed ids only.
    switch (id) {
    case p::position:
        self->update_from_placement();
        out.set_floats(p::position, &position.x, 3);
        return true;
    case p::direction:
        // A point light has no direction, so the answer is false without trying the fallback.
        if (type == static_cast<uint8_t>(LightType::point)) {
            return false;
        }
        self->update_from_placement();
        out.set_floats(p::direction, &direction.x, 3);
        return true;
    case p::colour:
        out.set_floats(p::colour, &colour.x, 4);
        return true;
    default:
        break;
    }
    // The labels are masked in the same way as the key. Two properties sharing their low 24 bits
    // would clash here as duplicate labels and fail to compile.
    switch (key) {
    case p::placement & 0xFFFFFF:
        return word(p::placement, placement);
    case p::light_mask & 0xFFFFFF:
        return word(p::light_mask, light_mask);
    case p::shadow_mask & 0xFFFFFF:
        return word(p::shadow_mask, shadow_mask);
    case p::fake_shadow_strength & 0xFFFFFF:
        return real(p::fake_shadow_strength, fake_shadow_strength);
    case p::type & 0xFFFFFF:
        return word(p::type, type);
    case p::on & 0xFFFFFF:
        return word(p::on, on);
    case p::priority & 0xFFFFFF:
        return word(p::priority, priority);
    case p::casts_fake_shadows & 0xFFFFFF:
        return word(p::casts_fake_shadows, casts_fake_shadows);
    case p::intensity & 0xFFFFFF:
        return real(p::intensity, intensity);
    case p::range & 0xFFFFFF:
        return real(p::range, range);
    case p::light_fade_start & 0xFFFFFF:
        return real(p::light_fade_start, light_fade_start);
    case p::light_fade_length & 0xFFFFFF:
        return real(p::light_fade_length, light_fade_length);
    case p::shadow_fade_start & 0xFFFFFF:
        return real(p::shadow_fade_start, shadow_fade_start);
    case p::shadow_fade_length & 0xFFFFFF:
        return real(p::shadow_fade_length, shadow_fade_length);
    case p::cone & 0xFFFFFF:
        return real(p::cone, cone);
    case p::sector_list & 0xFFFFFF:
        return word(p::sector_list, sector_list);
    case p::parameter_226 & 0xFFFFFF:
        return real(p::parameter_226, parameter_226);
    case p::projected_object & 0xFFFFFF:
        return word(p::projected_object, projected_object);
    case p::shadow_map_resolution & 0xFFFFFF:
        return word(p::shadow_map_resolution, shadow_map_resolution);
    case p::casts_shadows & 0xFFFFFF:
        return word(p::casts_shadows, casts_shadows);
    case p::dynamic & 0xFFFFFF:
        return word(p::dynamic, dynamic);
    default:
        return other();
    }
}

// Matches whole typed ids only; a bare key, which get_property accepts for plain numbers, goes to
// the default branch here. False means that the value was refused or that nothing took the id, and
// a refused value leaves the field unchanged.
bool Light::set_property(uint32_t id, const core::Property& value) {
    namespace p = light_property;
    // The value is read in each form up front, and each case uses the one that fits its field.
    const uint32_t word = value.get_u32();
    const float real = value.get_float();
    const geometry::Vector3 vector{value.get_float(0), value.get_float(1), value.get_float(2)};
    // Fades and the cone are written so that a NaN fails the test.
    const auto set_non_negative = [&](float& field) {
        if (!(real >= 0)) {
            return false;
        }
        field = real;
        raise_parameters_changed();
        return true;
    };
    // Does not compare with the old value, so writing the same number again still raises the flag.
    const auto set_word = [&](uint32_t& field) {
        field = word;
        raise_parameters_changed();
        return true;
    };
    const auto set_truth = [&](uint8_t& field) {
        // Tested as a full word before narrowing: 256 has a low byte of 0 and would read as false
        // after a plain cast.
        field = word != 0 ? 1 : 0;
        raise_parameters_changed();
        return true;
    };
    switch (id) {
    case p::placement:
        return set_placement(word);
    case p::position:
        return set_position(vector);
    case p::direction:
        return set_direction(vector);
    case p::light_mask:
        // Compared first because a change also sends a relight event, which an unchanged mask does
        // not need.
        if (word != light_mask) {
            light_mask = word;
            raise_parameters_changed();
            relight();
        }
        return true;
    case p::shadow_mask:
        return set_word(shadow_mask);
    case p::fake_shadow_strength:
        if (!std::isfinite(real)) {
            return false;
        }
        fake_shadow_strength = real;
        raise_parameters_changed();
        return true;
    case p::type:
        // Checked on the full word, since 256 narrowed to a byte would pass as 0.
        if (word > static_cast<uint32_t>(LightType::point)) {
            return false;
        }
        if (word != type) {
            type = static_cast<uint8_t>(word);
            raise_parameters_changed();
            raise_geometry_changed();
            // The new type may need parts of the transform that the old one never pulled, so a
            // fresh read is forced although the placement has not moved.
            placement_dirty = 1;
            relight();
        }
        return true;
    case p::on:
        set_on(word != 0 ? 1 : 0);
        return true;
    case p::priority:
        priority = word;
        raise_parameters_changed();
        relight();
        return true;
    case p::casts_fake_shadows:
        return set_truth(casts_fake_shadows);
    case p::colour: {
        const geometry::Vector4 wanted = {value.get_float(0), value.get_float(1), value.get_float(2),
                                          value.get_float(3)};
        // A colour that is not a number would reach the pixels.
        if (!std::isfinite(wanted.x) || !std::isfinite(wanted.y) || !std::isfinite(wanted.z) ||
            !std::isfinite(wanted.w)) {
            return false;
        }
        colour = wanted;
        raise_parameters_changed();
        return true;
    }
    case p::intensity:
        if (!std::isfinite(real)) {
            return false;
        }
        intensity = real;
        raise_parameters_changed();
        return true;
    case p::range:
        // A negative range would turn the light's volume inside out.
        if (!(real >= 0) || !std::isfinite(real)) {
            return false;
        }
        range = real;
        raise_parameters_changed();
        relight();
        return true;
    case p::light_fade_start:
        return set_non_negative(light_fade_start);
    case p::light_fade_length:
        return set_non_negative(light_fade_length);
    case p::shadow_fade_start:
        return set_non_negative(shadow_fade_start);
    case p::shadow_fade_length:
        return set_non_negative(shadow_fade_length);
    case p::cone:
        // Both ends are allowed: 0.5 passes and 0.51 is refused.
        if (!(real >= 0 && real <= light_cone_limit)) {
            return false;
        }
        cone = real;
        raise_parameters_changed();
        relight();
        return true;
    case p::sector_list:
        return set_word(sector_list);
    case p::parameter_226:
        parameter_226 = real;
        raise_parameters_changed();
        return true;
    case p::projected_object:
        // Only the handle is noted here; the render record changes over to the new object in
        // sync_render.
        projected_object = word;
        raise_parameters_changed();
        return true;
    case p::shadow_map_resolution:
        return set_word(shadow_map_resolution);
    case p::casts_shadows:
        return set_truth(casts_shadows);
    case p::dynamic:
        set_dynamic(word != 0 ? 1 : 0);
        return true;
    default:
        // The same order as in get_property, so a value stored through the fallback is found again
        // by the same route.
        return ServerObject::set_property(id, value) || core::set_extra_property(dictionary, id, value);
    }
}

// Only extra properties can be removed; the light's own fields are not in the dictionary.
bool Light::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary, id);
}

// The order and widths written here are the format that load reads back, so both must change
// together. The change flags, the ring links and placement_dirty are not written; load sets them
// up anew.
void Light::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u8(stream, dynamic);
    core::write_u8(stream, on);
    core::write_u8(stream, type);
    core::write_u32(stream, light_mask);
    core::write_u32(stream, placement);
    // Three lanes each of position, direction and colour are written, and four of rotation. The
    // transform goes out as last pulled, without asking the placement.
    for (const float value : {position.x, position.y,       position.z,        rotation.x,        rotation.y,
                              rotation.z, rotation.w,       direction.x,       direction.y,       direction.z,
                              colour.x,   colour.y,         colour.z,          intensity,         range,
                              cone,       light_fade_start, light_fade_length, shadow_fade_start, shadow_fade_length}) {
        core::write_f32(stream, value);
    }
    core::write_u8(stream, casts_shadows);
    core::write_u32(stream, shadow_mask);
    core::write_f32(stream, parameter_226);
    core::write_u32(stream, shadow_map_resolution);
    core::write_u8(stream, casts_fake_shadows);
    core::write_f32(stream, fake_shadow_strength);
    core::write_u32(stream, priority);
    core::write_u32(stream, sector_list);
    core::write_u32(stream, projected_object);
    core::write_u32(stream, dictionary);
}

bool Light::load(storage::LoadStream& stream) {
    // Reading stops at the first failure. The fields read up to then keep their new values, so a
    // light whose load returned false is only partly filled.
    if (!ServerObject::load(stream) || !core::read_u8(stream, dynamic) || !core::read_u8(stream, on) ||
        !core::read_u8(stream, type) || !core::read_u32(stream, light_mask) || !core::read_u32(stream, placement)) {
        return false;
    }
    // The same twenty floats in the same order as in save; swapping two entries in only one of the
    // lists would silently exchange their values.
    float* const floats[] = {
        &position.x, &position.y,       &position.z,        &rotation.x,        &rotation.y,
        &rotation.z, &rotation.w,       &direction.x,       &direction.y,       &direction.z,
        &colour.x,   &colour.y,         &colour.z,          &intensity,         &range,
        &cone,       &light_fade_start, &light_fade_length, &shadow_fade_start, &shadow_fade_length};
    for (float* const value : floats) {
        if (!core::read_f32(stream, *value)) {
            return false;
        }
    }
    if (!core::read_u8(stream, casts_shadows) || !core::read_u32(stream, shadow_mask) ||
        !core::read_f32(stream, parameter_226) || !core::read_u32(stream, shadow_map_resolution) ||
        !core::read_u8(stream, casts_fake_shadows) || !core::read_f32(stream, fake_shadow_strength) ||
        !core::read_u32(stream, priority) || !core::read_u32(stream, sector_list) ||
        !core::read_u32(stream, projected_object) || !core::read_u32(stream, dictionary)) {
        return false;
    }
    // A corrupt type would end the program at the next placement move.
    if (type > static_cast<uint8_t>(LightType::point)) {
        return false;
    }
    // These lanes are not in the stream, so they get fixed values.
    colour.w = 1.0f;
    position.w = direction.w = 0;
    // Must come before the raise calls below, which link the light as changed; resetting the links
    // after them would undo that.
    next_changed = previous_changed = this;
    first_instance = nullptr;
    // Any stored handle counts as a pending move, so the first update takes the transform from the
    // placement, if it resolves, in preference to the saved numbers.
    placement_dirty = placement != 0 ? 1 : 0;
    if (light_server.is_registered()) {
        reset_render(light_server.get_render(*this));
    }
    raise_parameters_changed();
    raise_geometry_changed();
    return true;
}

// A group whose flag is clear is not copied and keeps what the last sync wrote, so a light needs
// the same record each time, or one reset with both flags raised.
void Light::sync_render(LightRender& render) {
    if (parameters_changed != 0) {
        render.dynamic = dynamic;
        render.on = on;
        render.type = type;
        render.light_mask = light_mask;
        render.priority = priority;
        render.sector_list = sector_list;
        render.colour = colour;
        render.intensity = intensity;
        render.range = range;
        render.cone = cone;
        render.light_fade_start = light_fade_start;
        render.light_fade_length = light_fade_length;
        render.shadow_fade_start = shadow_fade_start;
        render.shadow_fade_length = shadow_fade_length;
        render.casts_shadows = casts_shadows;
        render.shadow_mask = shadow_mask;
        render.parameter_226 = parameter_226;
        render.shadow_map_resolution = shadow_map_resolution;
        render.casts_fake_shadows = casts_fake_shadows;
        render.fake_shadow_strength = fake_shadow_strength;
        // The record's present object goes in with the wanted handle, and the record keeps what
        // comes back. This pairs with drop_light_object in reset_render.
        render.projected_object = exchange_light_object(render.projected_object, projected_object);
        // The type and the range shape the volume as much as the position.
        render.clip_volume_valid = 0;
        parameters_changed = 0;
    }
    if (geometry_changed != 0) {
        // Pulls a pending move just before the copy. It raises no flag itself, so clearing the
        // geometry flag below loses nothing.
        update_from_placement();
        render.position = position;
        render.rotation = rotation;
        render.direction = direction;
        render.clip_volume_valid = 0;
        geometry_changed = 0;
    }
}

}  // namespace zolt::renderer

/*
 * A camera whose position and rotation live in a separate placement, reached by handle, while the
 * lens values are its own fields. Property access and saving work on these, and ids that neither
 * the camera nor its base class handles go to a dictionary of extra properties. Taking a snapshot
 * copies the camera into a plain record and updates its sector on the way, so the sectors there
 * match the position at that moment.
 */
#include "zolt/renderer/camera/camera.h"

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/sector.h"

namespace zolt::renderer {

CameraServer camera_server;

namespace {

using core::find_placement;

using servers::find_sector;

}  // namespace

void Camera::initialize(uint32_t) {
    // The camera owns this placement but keeps only the handle, so each use looks it up again and
    // has to cope with its absence. finalize destroys it.
    placement_ = core::placement_server.create_placement()->get_handle();
    horizontal_field_of_view_ = 0;
    vertical_field_of_view_ = default_vertical_field_of_view;
    near_ = default_near;
    fourth_lens_value_ = default_fourth_lens_value;
    far_ = default_far;
    current_sector_ = last_sector_ = 0;
    dictionary_ = 0;
}

void Camera::finalize() {
    core::destroy_extra_properties(dictionary_);
    // The placement may already be gone, so it is destroyed only if the handle still resolves.
    if (core::Placement* const placement = find_placement(placement_)) {
        core::destroy_object(placement);
    }
    placement_ = 0;
}

geometry::Vector3 Camera::get_world_position() const {
    core::Placement* const placement = find_placement(placement_);
    return placement != nullptr ? placement->get_world_position() : geometry::Vector3();
}

geometry::Quaternion Camera::get_world_rotation() const {
    core::Placement* const placement = find_placement(placement_);
    return placement != nullptr ? placement->get_world_rotation() : geometry::identity_quaternion();
}

// Searches for the sector at the camera's position, passing the current sector's area along. The
// current sector becomes 0 when none is found, while the last sector keeps the latest one that
// was: going from sector A to a place without one leaves current 0 and last A.
void Camera::update_sector() {
    if (!servers::loadable_area_server.is_registered()) {
        current_sector_ = 0;
        return;
    }
    // The stored handle may no longer resolve; the search then gets a null area.
    const servers::Sector* const current = find_sector(current_sector_);
    const servers::SectorAtPoint found = servers::loadable_area_server.find_sector_at_point(
        current != nullptr ? current->get_area() : nullptr, get_world_position());
    // The record number is used only when an area was found, as it indexes that area's sector
    // slots.
    const core::ObjectHandle sector =
        found.area != nullptr ? found.area->get_sector_slot(static_cast<uint32_t>(found.record)) : 0;
    current_sector_ = sector;
    if (sector != 0) {
        last_sector_ = sector;
    }
}

void Camera::copy_snapshot(Camera* camera, CameraSnapshot& out) {
    // The reset comes before the null test, so a null camera leaves a default snapshot and nothing
    // from an earlier use.
    out = {};
    if (camera == nullptr) {
        return;
    }
    out.valid = 1;
    out.position = camera->get_world_position();
    out.rotation = camera->get_world_rotation();
    out.horizontal_field_of_view = camera->horizontal_field_of_view_;
    out.vertical_field_of_view = camera->vertical_field_of_view_;
    out.near = camera->near_;
    out.fourth_lens_value = camera->fourth_lens_value_;
    out.far = camera->far_;
    // Has to run before the lookups below, which read the two handles it sets. It also means that
    // taking a snapshot changes the camera.
    camera->update_sector();
    if (servers::sector_server.is_registered()) {
        out.current_sector = servers::sector_server.find_render_record(camera->current_sector_);
        out.last_sector = servers::sector_server.find_render_record(camera->last_sector_);
    }
}

bool Camera::get_property(uint32_t id, core::Property& out) const {
    namespace p = camera_property;
    if (core::names_property(id, p::placement)) {
        out.set_u32(0x1000000, placement_);
    } else if (core::names_property(id, p::position)) {
        const geometry::Vector3 at = get_world_position();
        const float values[3] = {at.x, at.y, at.z};
        out.set_floats(0x30000000, values, 3);
    } else if (core::names_property(id, p::rotation)) {
        const geometry::Quaternion q = get_world_rotation();
        const float values[4] = {q.x, q.y, q.z, q.w};
        out.set_floats(0x41000000, values, 4);
    } else if (core::names_property(id, p::horizontal_field_of_view)) {
        out.set_float(0x5000000, horizontal_field_of_view_);
    } else if (core::names_property(id, p::vertical_field_of_view)) {
        out.set_float(0x5000000, vertical_field_of_view_);
    } else if (core::names_property(id, p::near)) {
        out.set_float(0x5000000, near_);
    } else if (core::names_property(id, p::fourth_lens_value)) {
        out.set_float(0x5000000, fourth_lens_value_);
    } else if (core::names_property(id, p::far)) {
        out.set_float(0x5000000, far_);
    } else {
        // The base class is asked before the dictionary, so an extra property cannot hide one of
        // the base's. The result is false only when neither has the id.
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
    }
    return true;
}

bool Camera::set_property(uint32_t id, const core::Property& value) {
    namespace p = camera_property;
    switch (id) {
    case p::placement:
        // The placement can be read but not replaced, since the camera must destroy the one it
        // made.
        return false;
    case p::position:
        // Without a placement the value is dropped, yet the id still counts as handled and does
        // not reach the dictionary.
        if (core::Placement* const placement = find_placement(placement_)) {
            placement->set_world_position({value.get_float(0), value.get_float(1), value.get_float(2)});
        }
        return true;
    case p::rotation:
        if (core::Placement* const placement = find_placement(placement_)) {
            placement->set_world_rotation(
                {value.get_float(0), value.get_float(1), value.get_float(2), value.get_float(3)});
        }
        return true;
    case p::horizontal_field_of_view:
        horizontal_field_of_view_ = value.get_float();
        return true;
    case p::vertical_field_of_view:
        vertical_field_of_view_ = value.get_float();
        return true;
    case p::near:
        near_ = value.get_float();
        return true;
    case p::fourth_lens_value:
        fourth_lens_value_ = value.get_float();
        return true;
    case p::far:
        far_ = value.get_float();
        return true;
    default:
        // The same order as in get_property, so an id is looked for in the same places when set
        // and when read.
        return ServerObject::set_property(id, value) || core::set_extra_property(dictionary_, id, value);
    }
}

bool Camera::remove_property(uint32_t id) {
    // Only extra properties can be removed; the camera's own fields are not touched.
    return core::remove_extra_property(dictionary_, id);
}

// The order of the writes is the format: load reads the values back in the same sequence, so a new
// field must go in at the same place in both.
void Camera::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, placement_);
    core::write_f32(stream, horizontal_field_of_view_);
    core::write_f32(stream, vertical_field_of_view_);
    core::write_f32(stream, near_);
    core::write_f32(stream, fourth_lens_value_);
    core::write_f32(stream, far_);
    core::write_u32(stream, dictionary_);
    core::write_u32(stream, current_sector_);
    core::write_u32(stream, last_sector_);
}

bool Camera::load(storage::LoadStream& stream) {
    // The chain runs left to right and stops at the first failed read, so the fields after it keep
    // their earlier values and the caller gets false.
    return ServerObject::load(stream) && core::read_u32(stream, placement_) &&
           core::read_f32(stream, horizontal_field_of_view_) && core::read_f32(stream, vertical_field_of_view_) &&
           core::read_f32(stream, near_) && core::read_f32(stream, fourth_lens_value_) &&
           core::read_f32(stream, far_) && core::read_u32(stream, dictionary_) &&
           core::read_u32(stream, current_sector_) && core::read_u32(stream, last_sector_);
}

}  // namespace zolt::renderer

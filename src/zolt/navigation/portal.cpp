/*
 * Connects the openings of loaded areas to the sectors on either side and mirrors the result into
 * render records. A portal probes a point just off each side of its plane; a sector found there
 * takes the portal into its ring for that side, a circular, doubly linked list of handles whose
 * head the sector holds. Linking, unlinking and property changes raise a dirty flag, and the
 * server's update copies dirty portals out. Ring links are not saved, so loading rebuilds them
 * from the saved sector handles.
 */
#include "zolt/navigation/portal.h"

#include <limits>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/navigation/loadable_area.h"

namespace zolt::servers {

PortalServer portal_server;

namespace {

// Offset of the probe points from the opening's centre along the plane normal. A point on the
// plane itself could not tell one side from the other.
constexpr float probe_distance = 0.01f;
constexpr float largest_distance = std::numeric_limits<float>::max();

Portal* find_portal(core::ObjectHandle handle) {
    return handle != 0 ? portal_server.get_typed_object(handle) : nullptr;
}

}  // namespace

void Portal::initialize(uint32_t location) {
    dictionary_ = 0;
    enabled_ = 1;
    maximum_distance_ = largest_distance;
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        sectors_[side] = next_[side] = previous_[side] = 0;
    }
    record_index_ = get_location_record(location);
    LoadableArea* const area = loadable_area_server.find_area(get_location_area(location));
    // A record past the area's portals is never read: the portal stays
    // without an opening and links nothing.
    area_ = area != nullptr && area->is_usable_portal_record(record_index_) ? area->get_handle() : 0;
    PortalRender& render = portal_server.get_render_record(*this);
    // The slot's record is reset whole. Record index and area are written here because
    // sync_render_record does not copy them.
    render = {};
    render.record_index = record_index_;
    render.area = get_area();
    // Needs the area, the record index and the zeroed sides set above. A side that finds no sector
    // now is tried again by relink_portals.
    link_sides();
    mark_dirty();
}

void Portal::finalize() {
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        if (Sector* const sector = find_sector(sectors_[side])) {
            unlink_side(side);
            // unlink_side may move the ring's head without marking the sector, whose render record
            // points at the head portal's record.
            sector->mark_dirty();
        }
    }
    area_ = 0;
    core::destroy_extra_properties(dictionary_);
}

LoadableArea* Portal::get_area() const {
    return area_ != 0 ? loadable_area_server.get_typed_object(area_) : nullptr;
}

// Appends the portal at the ring's tail, which is the head's previous, so no walk is needed. With
// ring A, B and new portal C: C gets next A and previous B, then B's next and A's previous become
// C. The side must be empty on entry, or its old neighbours would keep pointing here. The callers
// mark the sector dirty.
void Portal::link_side(uint32_t side, Sector* sector) {
    sectors_[side] = sector->get_handle();
    const core::ObjectHandle head = sector->get_first_portal(side);
    Portal* const first = find_portal(head);
    // A head that resolves to no portal counts as an empty ring: this portal becomes the head and
    // its own neighbour on both sides.
    if (first == nullptr) {
        sector->set_first_portal(side, get_handle());
        next_[side] = previous_[side] = get_handle();
    } else {
        Portal* const last = find_portal(first->previous_[side]);
        next_[side] = head;
        previous_[side] = last->get_handle();
        last->next_[side] = get_handle();
        first->previous_[side] = get_handle();
        // Their render records point at their ring neighbours too.
        last->mark_dirty();
        first->mark_dirty();
    }
    mark_dirty();
}

void Portal::unlink_side(uint32_t side) {
    Sector* const sector = find_sector(sectors_[side]);
    if (sector != nullptr) {
        // A portal that is its own next is the last one in the ring, so the sector's head goes to
        // 0.
        if (next_[side] == get_handle()) {
            sector->set_first_portal(side, 0);
        } else {
            // In a ring of two, next and previous are the same portal, which ends up pointing at
            // itself.
            Portal* const next = find_portal(next_[side]);
            Portal* const previous = find_portal(previous_[side]);
            next->previous_[side] = previous_[side];
            previous->next_[side] = next_[side];
            next->mark_dirty();
            previous->mark_dirty();
            if (sector->get_first_portal(side) == get_handle()) {
                sector->set_first_portal(side, next_[side]);
            }
        }
    }
    // Cleared even when the sector no longer resolves, so that the side counts as empty for
    // link_sides.
    sectors_[side] = next_[side] = previous_[side] = 0;
    mark_dirty();
}

void Portal::link_sides() {
    LoadableArea* const area = get_area();
    if (area == nullptr) {
        return;
    }
    const PortalRecord record = area->get_portal_record(record_index_);
    const geometry::Vector3 normal{record.plane.x, record.plane.y, record.plane.z};
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        // A linked side is left alone; appending it a second time would corrupt the ring.
        if (sectors_[side] != 0) {
            continue;
        }
        // Side 0 is the one the normal points to. With normal (0, 0, 1) and a centre at z = 2, the
        // probes lie at z = 2.01 and z = 1.99.
        const geometry::Vector3 probe = record.centre + normal * (side == 0 ? probe_distance : -probe_distance);
        const SectorAtPoint found = loadable_area_server.find_sector_at_point(nullptr, probe);
        // The area found need not be the portal's own, so an opening can join sectors of two
        // areas.
        Sector* const sector = found.area != nullptr
                                   ? find_sector(found.area->get_sector_slot(static_cast<uint32_t>(found.record)))
                                   : nullptr;
        if (sector != nullptr) {
            link_side(side, sector);
            sector->mark_dirty();
        }
    }
}

bool Portal::touches_sphere(const geometry::Vector3& centre, float radius) const {
    LoadableArea* const area = get_area();
    if (area == nullptr) {
        return false;
    }
    const PortalRecord record = area->get_portal_record(record_index_);
    const float plane_distance =
        record.plane.x * centre.x + record.plane.y * centre.y + record.plane.z * centre.z + record.plane.w;
    const float s = plane_distance < 0 ? -plane_distance : plane_distance;
    // Also keeps k below from going negative.
    if (radius < s) {
        return false;
    }
    // The sphere's circle on the portal plane has squared radius k.
    const float k = radius * radius - s * s;
    for (const geometry::Vector4& edge : record.edges) {
        // A positive t puts the centre outside this edge. Squares are compared to avoid a root:
        // radius 5 at plane distance 3 gives k = 16, so t = 3 still reaches (9) and t = 5 does not
        // (25).
        const float t = edge.x * centre.x + edge.y * centre.y + edge.z * centre.z + edge.w;
        if (t >= 0 && k < t * t) {
            return false;
        }
    }
    return true;
}

bool Portal::get_property(uint32_t id, core::Property& out) const {
    if (core::names_property(id, portal_property::enabled)) {
        out.set_u32(0x3000000, enabled_);
    } else if (core::names_property(id, portal_property::maximum_distance)) {
        out.set_float(0x5000000, maximum_distance_);
    } else {
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
    }
    return true;
}

bool Portal::set_property(uint32_t id, const core::Property& value) {
    switch (id) {
    case portal_property::enabled:
        enabled_ = value.get_u32() != 0 ? 1 : 0;
        break;
    case portal_property::maximum_distance:
        maximum_distance_ = value.get_float();
        break;
    default:
        // Returns without marking the portal dirty: nothing stored by these two calls is copied
        // into the render record.
        return ServerObject::set_property(id, value) || core::set_extra_property(dictionary_, id, value);
    }
    mark_dirty();
    return true;
}

bool Portal::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary_, id);
}

void Portal::sync_render_record() {
    PortalRender& render = portal_server.get_render_record(*this);
    render.enabled = enabled_;
    render.maximum_distance = maximum_distance_;
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        // Handles become direct record pointers here, so a reader can follow sectors and rings
        // without resolving handles.
        render.sectors[side] = sector_server.find_render_record(sectors_[side]);
        const Portal* const next = find_portal(next_[side]);
        render.next[side] = next != nullptr ? &portal_server.get_render_record(*next) : nullptr;
    }
    dirty_ = 0;
}

// The field order must match load exactly.
void Portal::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, area_);
    core::write_u32(stream, record_index_);
    core::write_u8(stream, enabled_);
    core::write_f32(stream, maximum_distance_);
    core::write_u32(stream, dictionary_);
    core::write_u32(stream, sectors_[0]);
    core::write_u32(stream, sectors_[1]);
}

bool Portal::load(storage::LoadStream& stream) {
    core::ObjectHandle saved_sectors[portal_side_count] = {};
    // Cleared before any read can fail, so an early return leaves no side claiming a ring it is
    // not on.
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        sectors_[side] = next_[side] = previous_[side] = 0;
    }
    if (!ServerObject::load(stream) || !core::read_u32(stream, area_) || !core::read_u32(stream, record_index_) ||
        !core::read_u8(stream, enabled_) || !core::read_f32(stream, maximum_distance_) ||
        !core::read_u32(stream, dictionary_) || !core::read_u32(stream, saved_sectors[0]) ||
        !core::read_u32(stream, saved_sectors[1])) {
        return false;
    }
    LoadableArea* const area = get_area();
    // Area 0 is accepted as a portal without an opening. Any other handle must resolve and accept
    // the index, so areas have to be loaded before portals.
    if (area_ != 0 && (area == nullptr || !area->is_usable_portal_record(record_index_))) {
        return false;
    }
    PortalRender& render = portal_server.get_render_record(*this);
    render = {};
    render.record_index = record_index_;
    render.area = area;
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        // Sectors must be loaded first as well: Sector::load zeroes its ring heads and would drop
        // portals linked earlier.
        if (Sector* const sector = find_sector(saved_sectors[side])) {
            link_side(side, sector);
            sector->mark_dirty();
        }
    }
    mark_dirty();
    return true;
}

void PortalServer::register_server() {
    PooledServer::register_server();
    relink_ = 1;
}

void PortalServer::unregister_server() {
    PooledServer::unregister_server();
    relink_ = 0;
}

uint32_t PortalServer::get_slot_of(const Portal& portal) const {
    return static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(&portal) - get_object_array()) /
                                 get_object_stride());
}

void PortalServer::object_released(core::ServerObject* object) {
    // The null area in the fresh record marks the slot as holding no portal.
    render_records_[get_slot_of(*static_cast<Portal*>(object))] = {};
}

void PortalServer::relink_portals() {
    if (relink_ == 0) {
        return;
    }
    core::for_each_live_object(this, [](core::ServerObject* object) { static_cast<Portal*>(object)->link_sides(); });
    // Dropped even if some sides stayed empty; the next new sector raises it again.
    relink_ = 0;
}

void PortalServer::update() {
    core::for_each_live_object(this, [](core::ServerObject* object) {
        auto* const portal = static_cast<Portal*>(object);
        if (portal->is_dirty()) {
            portal->sync_render_record();
        }
    });
}

}  // namespace zolt::servers

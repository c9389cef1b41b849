/*
 * Represents the sector records of loaded areas as live objects and mirrors their state into
 * render records. A sector enters its handle in the area's slot for its record, which is where a
 * portal's probe finds it, and holds the heads of two rings that the portals themselves link and
 * unlink. Visuals, sprites, decals and mesh lightmaps are reached through hooks that may be null,
 * so each call tests its hook first. Changes raise a dirty flag, and the server's update copies
 * dirty sectors out.
 */
#include "zolt/navigation/sector.h"

#include <cstring>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/portal.h"

namespace zolt::servers {

SectorServer sector_server;
// Called with a slot's render record just before it is reset, while its contents can still be
// read.
SectorRenderReleaseHook sector_render_release_hook = nullptr;
SectorVisualHooks sector_visual_hooks;
SectorSpriteHooks sector_sprite_hooks;
SectorDecalHooks sector_decal_hooks;
SectorMeshHooks sector_mesh_hooks;

namespace {

using core::find_placement;

// 0 unless the handle names a live mesh.
core::ObjectHandle resolve_mesh(core::ObjectHandle handle) {
    core::ServerObject* const object = handle != 0 ? core::resolve_handle(handle) : nullptr;
    return object != nullptr && core::get_handle_server_type(object->get_handle()) == core::server_type::mesh
               ? object->get_handle()
               : 0;
}

}  // namespace

void Sector::initialize(uint32_t location) {
    has_decals_ = decals_changed_ = 0;
    mesh_ = placement_ = dictionary_ = 0;
    lightmap_texture_ = 0;
    lightmap_prefetch_ = 0;
    first_portals_[0] = first_portals_[1] = 0;
    light_mask_ = 0xFFFFFFFFu;
    record_index_ = get_location_record(location);
    // A record whose slot already holds a sector is refused too: the first sector keeps it, and
    // the newcomer gets area 0.
    LoadableArea* const area = loadable_area_server.find_area(get_location_area(location));
    // A location past the area's records, or of an area not loaded, leaves
    // the sector outside every area rather than reading past its tables.
    area_ = area != nullptr && area->is_usable_sector_record(record_index_) && area->get_sector_slot(record_index_) == 0
                ? area->get_handle()
                : 0;
    link_to_area();
    // Portals that probed this record while its slot was empty get another try at the next relink
    // pass.
    portal_server.raise_relink_flag();
    first_visuals_[0] = first_visuals_[1] = 0;
    if (sector_visual_hooks.sector_initialized != nullptr) {
        sector_visual_hooks.sector_initialized(*this);
    }
    mark_dirty();
}

// Shared by initialize and load; area_ and record_index_ must be set first. The reset wipes all
// that sync_render_record fills in, so both callers mark the sector dirty afterwards. The area and
// the record flags are written here because the sync does not copy them.
void Sector::link_to_area() {
    SectorRender& render = sector_server.get_render_record(*this);
    render = {};
    render.record_index = record_index_;
    if (LoadableArea* const area = get_area()) {
        area->set_sector_slot(record_index_, get_handle());
        render.area = area;
        render.record_flags = area->get_sector_record(record_index_).flags;
    }
}

void Sector::finalize() {
    // The hooks run first, while the sector still has its area, mesh, placement and portals.
    if (sector_visual_hooks.sector_finalized != nullptr) {
        sector_visual_hooks.sector_finalized(*this);
    }
    if (sector_sprite_hooks.sector_finalized != nullptr) {
        sector_sprite_hooks.sector_finalized(*this);
    }
    first_visuals_[0] = first_visuals_[1] = 0;
    destroy_decals();
    // Reads mesh_, so it has to come before the handle is cleared.
    release_mesh_lightmap();
    mesh_ = 0;
    lightmap_texture_ = 0;
    set_placement(0);
    if (LoadableArea* const area = get_area()) {
        // Load takes the slot without asking who holds it, so the slot is emptied only while it
        // still names this sector.
        if (area->get_sector_slot(record_index_) == get_handle()) {
            area->set_sector_slot(record_index_, 0);
        }
    }
    // Relies on the sector's handle still resolving, since unlink_side looks the sector up to move
    // the ring's head.
    unlink_portals();
    area_ = 0;
    core::destroy_extra_properties(dictionary_);
}

void Sector::unlink_portals() {
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        // Takes the head each time, and unlink_side moves the head on. A ring A, B, C is emptied
        // with heads A, B, C and then 0. A head that resolves to no portal ends the side, as there
        // is no next to follow.
        while (first_portals_[side] != 0) {
            Portal* const portal = portal_server.get_typed_object(first_portals_[side]);
            if (portal == nullptr) {
                first_portals_[side] = 0;
                break;
            }
            portal->unlink_side(side);
        }
    }
}

LoadableArea* Sector::get_area() const {
    return area_ != 0 ? loadable_area_server.get_typed_object(area_) : nullptr;
}

void Sector::set_placement(core::ObjectHandle placement) {
    if (placement == placement_) {
        return;
    }
    if (core::Placement* const old = find_placement(placement_)) {
        // Another object may have taken the placement over since; its attachment must stay.
        if (old->get_attached_object() == get_handle()) {
            old->set_attached_object(0);
        }
    }
    // Stored even if it names no placement; the render record then says has_placement 0.
    placement_ = placement;
    if (core::Placement* const fresh = find_placement(placement_)) {
        fresh->set_attached_object(get_handle());
    }
    mark_dirty();
}

bool Sector::get_property(uint32_t id, core::Property& out) const {
    namespace p = sector_property;
    if (core::names_property(id, p::light_mask)) {
        out.set_u32(0x3000000, light_mask_);
    } else if (core::names_property(id, p::mesh)) {
        out.set_u32(0x3000000, mesh_);
    } else if (core::names_property(id, p::placement)) {
        out.set_u32(0x3000000, placement_);
    } else if (core::names_property(id, p::lightmap_prefetch)) {
        out.set_u32(0x4000000, lightmap_prefetch_);
    } else {
        // Ids not handled above go to the base class first, then to the extra properties.
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
    }
    return true;
}

bool Sector::set_property(uint32_t id, const core::Property& value) {
    namespace p = sector_property;
    switch (id) {
    case p::light_mask:
        light_mask_ = value.get_u32();
        break;
    case p::mesh: {
        // A handle that names no live mesh becomes 0, so setting one takes the current mesh away.
        const core::ObjectHandle mesh = resolve_mesh(value.get_u32());
        if (mesh == mesh_) {
            return true;
        }
        // Decals and lightmap belong to the old mesh. Both go before mesh_ changes, because
        // release_mesh_lightmap passes the old handle to its hook.
        destroy_decals();
        release_mesh_lightmap();
        mesh_ = mesh;
        // The texture stays 0 without a mesh or without a hook to supply one.
        lightmap_texture_ = mesh != 0 && sector_mesh_hooks.take_lightmap != nullptr
                                ? sector_mesh_hooks.take_lightmap(mesh, get_handle())
                                : 0;
        break;
    }
    case p::placement:
        set_placement(value.get_u32());
        break;
    case p::lightmap_prefetch:
        lightmap_prefetch_ = value.get_u32() != 0 ? 1 : 0;
        break;
    default:
        if (!ServerObject::set_property(id, value) && !core::set_extra_property(dictionary_, id, value)) {
            return false;
        }
        break;
    }
    mark_dirty();
    return true;
}

bool Sector::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary_, id);
}

// Finds the sector behind the first portal the sphere touches, trying the side 0 ring before the
// side 1 ring, each in link order. That first portal decides the answer. Its enabled flag and
// maximum distance are not looked at.
Sector* Sector::find_sector_across_portal(const geometry::Vector3& centre, float radius) const {
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        const core::ObjectHandle head = first_portals_[side];
        core::ObjectHandle handle = head;
        // A ring never holds more than every portal once.
        for (uint32_t step = 0; handle != 0 && step < portal_capacity; ++step) {
            const Portal* const portal = portal_server.get_typed_object(handle);
            if (portal == nullptr) {
                break;
            }
            if (portal->touches_sphere(centre, radius)) {
                // A portal on this sector's ring for side 0 leads to the sector on its side 1, and
                // the other way round.
                return sector_server.get_typed_object(portal->get_sector(1 - side));
            }
            handle = portal->get_next(side);
            // Back at the head: the whole ring has been tried, so the next side follows.
            if (handle == head) {
                break;
            }
        }
    }
    return nullptr;
}

// Leaves mesh_ and lightmap_texture_ as they are; the callers replace both right after.
void Sector::release_mesh_lightmap() {
    if (mesh_ != 0 && sector_mesh_hooks.release_lightmap != nullptr) {
        sector_mesh_hooks.release_lightmap(mesh_, get_handle());
    }
}

void Sector::destroy_decals() {
    if (sector_decal_hooks.destroy_decals != nullptr) {
        sector_decal_hooks.destroy_decals(get_handle());
    }
}

void Sector::set_has_decals(bool has_decals) {
    // Setting the same state again does nothing, so the decal field of the render record is not
    // rewritten.
    if ((has_decals_ != 0) != has_decals) {
        has_decals_ = has_decals ? 1 : 0;
        decals_changed_ = 1;
        mark_dirty();
    }
}

void Sector::sync_render_record() {
    SectorRender& render = sector_server.get_render_record(*this);
    render.light_mask = light_mask_;
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        const Portal* const portal =
            first_portals_[side] != 0 ? portal_server.get_typed_object(first_portals_[side]) : nullptr;
        render.first_portals[side] = portal != nullptr ? &portal_server.get_render_record(*portal) : nullptr;
    }
    // The position is copied only during a sync, so a moved placement shows up here once the
    // sector is marked dirty.
    if (core::Placement* const placement = find_placement(placement_)) {
        render.world_position = placement->get_world_position();
        render.world_rotation = placement->get_world_rotation();
        render.has_placement = 1;
    } else {
        // The last position and rotation stay in the record, so a reader has to test has_placement
        // before using them.
        render.has_placement = 0;
    }
    // Resolved again at each sync, so that a mesh destroyed in the meantime gives 0 instead of a
    // stale handle.
    render.mesh = resolve_mesh(mesh_);
    // Has its own flag besides dirty_, so a sync for another reason leaves render.decals
    // untouched.
    if (decals_changed_ != 0) {
        render.decals = has_decals_ != 0 ? get_handle() : 0;
        decals_changed_ = 0;
    }
    dirty_ = 0;
}

// The field order must match load. Ring heads are left out, because portals and visuals link
// themselves again when they are loaded.
void Sector::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, record_index_);
    core::write_u32(stream, light_mask_);
    core::write_u32(stream, area_);
    core::write_u32(stream, mesh_);
    core::write_u32(stream, placement_);
    core::write_u32(stream, dictionary_);
    core::write_u32(stream, lightmap_texture_);
    core::write_u8(stream, lightmap_prefetch_);
}

bool Sector::load(storage::LoadStream& stream) {
    // Decal rings are never saved: a loaded sector carries none.
    has_decals_ = decals_changed_ = 0;
    first_portals_[0] = first_portals_[1] = 0;
    // Visuals rebuild the rings from their saved sector handles.
    first_visuals_[0] = first_visuals_[1] = 0;
    // The lightmap texture comes straight from the stream; the take_lightmap hook is not called on
    // load.
    if (!ServerObject::load(stream) || !core::read_u32(stream, record_index_) || !core::read_u32(stream, light_mask_) ||
        !core::read_u32(stream, area_) || !core::read_u32(stream, mesh_) || !core::read_u32(stream, placement_) ||
        !core::read_u32(stream, dictionary_) || !core::read_u32(stream, lightmap_texture_) ||
        !core::read_u8(stream, lightmap_prefetch_)) {
        return false;
    }
    LoadableArea* const area = get_area();
    // Area 0 is a valid state, a sector outside every area. Any other handle must resolve and
    // accept the record index, so areas have to be loaded before sectors.
    if (area_ != 0 && (area == nullptr || !area->is_usable_sector_record(record_index_))) {
        return false;
    }
    link_to_area();
    mark_dirty();
    return true;
}

uint32_t SectorServer::get_slot_of(const Sector& sector) const {
    // From the address: a destroyed sector's handle already names the next
    // generation's free slot value.
    return static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(&sector) - get_object_array()) /
                                 get_object_stride());
}

// Gives null for handle 0 or one that resolves to no sector; Portal::sync_render_record stores
// that as a side leading nowhere.
SectorRender* SectorServer::find_render_record(core::ObjectHandle sector) {
    Sector* const found = sector != 0 ? get_typed_object(sector) : nullptr;
    return found != nullptr ? &get_render_record(*found) : nullptr;
}

void SectorServer::object_released(core::ServerObject* object) {
    SectorRender& record = render_records_[get_slot_of(*static_cast<Sector*>(object))];
    // Must run before the reset below, which wipes what the hook may still need from the record.
    if (sector_render_release_hook != nullptr) {
        sector_render_release_hook(record);
    }
    record = {};
}

void SectorServer::update() {
    core::for_each_live_object(this, [](core::ServerObject* object) {
        auto* const sector = static_cast<Sector*>(object);
        // Sectors and portals refer to each other's records by address, so either may be synced
        // first.
        if (sector->is_dirty()) {
            sector->sync_render_record();
        }
    });
}

}  // namespace zolt::servers

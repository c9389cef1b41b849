/*
 * Gathers sectors into a collector of fixed capacity by three routes: a walk through portals, an
 * area's companion list, and one sector's portals tested against a direction. The collector
 * refuses duplicates and whatever no longer fits, so the functions add freely and ignore the
 * result. Several calls may fill one collector, but its earlier contents then count as places the
 * walk has reached.
 */
#include "zolt/renderer/view/sector_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/view/sector_collector.h"

namespace zolt::servers {

namespace {

geometry::Box get_world_box(const SectorRender& sector) {
    geometry::Box box = sector.area->get_sector_record(sector.record_index).box;
    box.minimum = box.minimum + sector.area->get_position();
    box.maximum = box.maximum + sector.area->get_position();
    return box;
}

// The opening's corners must not all lie outside one plane of the volume;
// planes beyond them are met by the sphere round the opening.
bool is_portal_in_volume(const PortalRender& portal, const geometry::Frustum& clip_volume,
                         const geometry::PlaneSet& extra_planes) {
    const PortalRecord record = portal.area->get_portal_record(portal.record_index);
    const geometry::Vector3 offset = portal.area->get_position();
    geometry::Vector3 corners[4];
    float radius_squared = 0;
    for (uint32_t index = 0; index < 4; ++index) {
        corners[index] = record.corners[index] + offset;
        // The largest squared corner distance is kept so that one root is enough: 4, 9, 9 and 4
        // give a radius of 3.
        radius_squared = std::max(radius_squared, geometry::length_squared(record.corners[index] - record.centre));
    }
    return geometry::points_in_frustum(4, corners, clip_volume.planes) &&
           geometry::sphere_intersects_plane_set(record.centre + offset, std::sqrt(radius_squared), extra_planes);
}

// Each portal of the sector's ring on that side, from its head.
template <typename Visit>
void for_each_portal(const SectorRender& sector, uint32_t side, Visit visit) {
    const PortalRender* const head = sector.first_portals[side];
    const PortalRender* portal = head;
    // Returning to the head ends the ring; the step bound stops the loop if the links never lead
    // back there.
    for (uint32_t step = 0; portal != nullptr && step < portal_capacity; ++step) {
        visit(*portal);
        portal = portal->next[side] != head ? portal->next[side] : nullptr;
    }
}

}  // namespace

void collect_sectors_in_frustum(const SectorRender* start, renderer::SectorCollector& sectors,
                                const geometry::Frustum& clip_volume, const geometry::PlaneSet& extra_planes) {
    if (start == nullptr) {
        // Slots are tried in ascending order, so when room runs out the lower ones have been kept.
        for (uint32_t index = 0; index < sector_capacity && !sectors.is_full(); ++index) {
            const SectorRender& sector = sector_server.get_render_record_at(index);
            if (sector.area != nullptr && geometry::box_in_frustum(get_world_box(sector), clip_volume.planes)) {
                sectors.add(&sector);
            }
        }
        return;
    }
    // The loop below starts at entry 0, so sectors the collector already held are expanded too,
    // ahead of a newly added start.
    sectors.add(start);
    // The collector's list is the walk's queue.
    for (uint32_t next = 0; next < sectors.get_count() && !sectors.is_full(); ++next) {
        const SectorRender& sector = *sectors.get(next);
        for (uint32_t side = 0; side < portal_side_count; ++side) {
            for_each_portal(sector, side, [&](const PortalRender& portal) {
                const SectorRender* const far_sector = portal.sectors[1 - side];
                // The area is read inside the volume test, so its null check must come before it.
                // The membership test also comes first and saves the geometry work for sectors
                // already gathered.
                if (portal.enabled != 0 && portal.area != nullptr && far_sector != nullptr &&
                    !sectors.contains(far_sector) && is_portal_in_volume(portal, clip_volume, extra_planes)) {
                    sectors.add(far_sector);
                }
            });
        }
    }
}

void collect_linked_sectors(const SectorRender& sector, renderer::SectorCollector& sectors) {
    if (sector.area == nullptr) {
        return;
    }
    const SectorListReference list =
        sector.area->get_sector_record(sector.record_index).lists[static_cast<uint32_t>(SectorList::light_companions)];
    const uint8_t* const layout = sector.area->get_layout();
    for (uint32_t entry = 0; entry < list.count; ++entry) {
        // Entries are four bytes apart: entry 3 of a list at offset 100 is read at 112.
        const uint32_t location = read_area_word(layout, list.offset + 4 * entry);
        const SectorRender* const linked =
            sector_server.find_render_record(loadable_area_server.get_sector_at_location(sector.area, location));
        // A location without a render record skips only itself; the entries after it are still
        // read.
        if (linked != nullptr) {
            sectors.add(linked);
        }
    }
}

void collect_sectors_facing_direction(renderer::SectorCollector& sectors, const SectorRender& sector,
                                      const geometry::Vector3& direction) {
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        // Side 0 lies along the plane's normal.
        const float towards_sector = side == 0 ? 1.0f : -1.0f;
        for_each_portal(sector, side, [&](const PortalRender& portal) {
            const SectorRender* const far_sector = portal.sectors[1 - side];
            if (portal.area == nullptr || far_sector == nullptr) {
                return;
            }
            const geometry::Vector4 plane = portal.area->get_portal_record(portal.record_index).plane;
            // With normal (0, 0, 1) and direction (0, 0, 1), side 0 gives 1 and adds the far
            // sector, while side 1 gives -1 and does not. A direction parallel to the opening
            // gives 0 and is accepted. Only the normal is used, so the plane needs no shift by the
            // area's position.
            if (towards_sector * (plane.x * direction.x + plane.y * direction.y + plane.z * direction.z) >= 0) {
                sectors.add(far_sector);
            }
        });
    }
}

}  // namespace zolt::servers

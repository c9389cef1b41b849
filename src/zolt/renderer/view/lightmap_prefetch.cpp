/*
 * Moves the last-used frame of lightmap textures so that those near a camera look recently used.
 * Both hint walks, one over portals and one over an area's sector list, end in stamp_lightmap,
 * which writes a back-dated frame. The camera's own lightmap is stamped last with the current
 * count, which replaces any hint that reached the same texture.
 */
#include "zolt/renderer/view/lightmap_prefetch.h"

#include <cstdint>

#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::servers {

namespace {

// With the counter at 100, a portal neighbour is stamped 80 and a linked sector 85, so the
// neighbour looks the older of the two.
constexpr uint32_t neighbour_frames_ago = 20;
constexpr uint32_t linked_frames_ago = 15;

void stamp_lightmap(const Sector* sector, uint32_t frames_ago) {
    if (sector == nullptr || sector->get_lightmap_texture() == 0) {
        return;
    }
    if (renderer::TextureObject* const texture =
            renderer::texture_server.find_texture(sector->get_lightmap_texture())) {
        // The command count wraps like every frame counter.
        texture->set_last_used_frame(renderer::read_completed_counter() - frames_ago);
    }
}

// States 2 to 5 pass, so a lightmap with only its resident levels counts as loaded.
bool is_loaded(const renderer::TextureObject& texture) {
    const renderer::TextureUploadState state = texture.get_upload_state();
    return state != renderer::TextureUploadState::not_uploaded && state != renderer::TextureUploadState::failed;
}

}  // namespace

void touch_neighbour_sector_resources(const Sector& sector) {
    if (!sector.prefetches_lightmaps()) {
        return;
    }
    for (uint32_t side = 0; side < portal_side_count; ++side) {
        const core::ObjectHandle head = sector.get_first_portal(side);
        core::ObjectHandle handle = head;
        // The portals of a side form a ring that ends on return to its head; the step bound also
        // ends the walk when the links never lead back there.
        for (uint32_t step = 0; handle != 0 && step < portal_capacity; ++step) {
            const Portal* const portal = portal_server.get_typed_object(handle);
            if (portal == nullptr) {
                break;
            }
            // A portal that leads nowhere yet (its far sector not loaded)
            // only skips itself: the neighbours after it keep their hint.
            if (portal->is_enabled()) {
                stamp_lightmap(sector_server.get_typed_object(portal->get_sector(1 - side)), neighbour_frames_ago);
            }
            handle = portal->get_next(side);
            if (handle == head) {
                break;
            }
        }
    }
}

void touch_linked_sector_resources(const Sector& sector) {
    LoadableArea* const area = sector.get_area();
    if (area == nullptr) {
        return;
    }
    const SectorListReference list =
        area->get_sector_record(sector.get_record_index()).lists[static_cast<uint32_t>(SectorList::lightmap_prefetch)];
    for (uint32_t index = 0; index < list.count; ++index) {
        const uint32_t location = read_area_word(area->get_layout(), list.offset + index * area_layout::location_size);
        if (location == no_sector_location) {
            continue;
        }
        stamp_lightmap(sector_server.get_typed_object(loadable_area_server.get_sector_at_location(area, location)),
                       linked_frames_ago);
    }
}

void keep_camera_sector_resident(const Sector& sector) {
    // The order matters, since a later stamp replaces an earlier one: a sector reached by both
    // hints ends at 15 frames ago, not 20.
    touch_neighbour_sector_resources(sector);
    touch_linked_sector_resources(sector);
    if (sector.get_lightmap_texture() == 0) {
        return;
    }
    renderer::TextureObject* const texture = renderer::texture_server.find_texture(sector.get_lightmap_texture());
    if (texture != nullptr && is_loaded(*texture)) {
        texture->set_last_used_frame(renderer::read_completed_counter());
    }
}

}  // namespace zolt::servers

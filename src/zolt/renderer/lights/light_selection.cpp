/*
 * Finds the lights a view sees and packs the highest ranked into 64-bit keys, one per sector view
 * and one per object query. collect_view_lights drives a view: it fills the neighbour set, marks
 * visible lights in the context, keys the sector views and then calls the queued items' light
 * callbacks. Both kinds of selection walk the sector's light rings through for_each_candidate,
 * rank what passes in a LightPriorityList and append the indices type by type. They depend on the
 * visible marks, so the marking pass has to finish for the whole view first.
 */
#include "zolt/renderer/lights/light_selection.h"

#include <initializer_list>

#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/lights/light_importance.h"
#include "zolt/renderer/lights/light_instance.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/lights/light_volume.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

namespace {

// The index is the record's distance from slot 0, so the record must lie in the light server's own
// array. The walks below compare it with light_capacity before using it.
uint32_t get_light_index(const LightRender& light) {
    return static_cast<uint32_t>(&light - &light_server.get_render_slot(0));
}

// Every light of one type group of the sector that is on, shares a bit of
// the mask with the light and its instance and that the view sees, static
// lights first.
template <typename Offer>
void for_each_candidate(const VisibilityContext& context, const servers::SectorRender& sector, uint32_t type,
                        uint32_t mask, Offer offer) {
    for (uint32_t set = 0; set < servers::light_list_set_count; ++set) {
        const LightInstanceRender* const head = sector.lights[set][type];
        // The list is a ring: the walk ends on coming back to the head, and a null head is an
        // empty list.
        for (const LightInstanceRender* record = head; record != nullptr;
             record = record->next != head ? record->next : nullptr) {
            const LightRender& light = *record->light;
            const uint32_t index = get_light_index(light);
            // The range test stands first because the index is later used to look up the visible
            // marks and to address bits in OfferedLights.
            if (index < light_capacity && light.on != 0 && (light.light_mask & mask) != 0 &&
                (record->instance_mask & mask) != 0 && context.is_light_visible(index)) {
                offer(light, index);
            }
        }
    }
}

// The lights already offered to an object, by light index.
struct OfferedLights {
    // 255 / 64 + 1 gives four words, enough for indices 0 to 254.
    uint64_t bits[light_capacity / 64 + 1] = {};

    // True when the light was not offered yet.
    bool add(uint32_t index) {
        // Index 130 lands in word 2, bit 2. The bit is set either way, so a second call with the
        // same index returns false.
        uint64_t& word = bits[index / 64];
        const uint64_t bit = uint64_t{1} << (index % 64);
        const bool added = (word & bit) == 0;
        word |= bit;
        return added;
    }
};

// Offers every candidate of one type group of one sector to the list.
void offer_sector_lights(const VisibilityContext& context, const ObjectLightQuery& query,
                         const servers::SectorRender& sector, uint32_t type, OfferedLights& offered,
                         LightPriorityList& list) {
    for_each_candidate(context, sector, type, query.light_mask, [&](const LightRender& light, uint32_t index) {
        // The light is marked before its importance is known. One that falls below the threshold
        // is not measured again for the second sector, where the same sphere would be used anyway.
        if (offered.add(index)) {
            const float importance = get_visual_importance(light, query.centre, query.radius);
            if (importance >= object_light_threshold) {
                list.insert(importance, &light);
            }
        }
    });
}

// The sector's candidates of one type group by the sector light key.
void offer_sector_view_lights(const VisibilityContext& context, const servers::SectorRender& sector, uint32_t type,
                              LightPriorityList& list) {
    for_each_candidate(context, sector, type, sector.light_mask, [&list](const LightRender& light, uint32_t) {
        const float key = get_sector_light_key(light);
        // A key of zero or less keeps the light out, even when the list still has room.
        if (key > 0) {
            list.insert(key, &light);
        }
    });
}

// The cascades cover the neighbour sectors only: there the global light
// is drawn with its shadow, and the view then asks for its cascades.
uint64_t choose_global_light_mode(VisibilityContext& context, bool in_neighbour_sector) {
    // Exactly one of the two mode bits is returned. The flag on the context is only ever raised
    // here, so one shadowed user is enough to set it for the view.
    if (context.shadow_split_count > 0 && in_neighbour_sector) {
        context.object_light_flag = 1;
        return light_selection_global_shadowed;
    }
    return light_selection_global_plain;
}

}  // namespace

// Starts with the global light's mode bit if the sector takes that light, then fills the index
// bytes type by type and puts the count in the low bits last.
void select_sector_lights(VisibilityContext& context, SectorView& view) {
    const servers::SectorRender& sector = *view.sector;
    uint64_t key = 0;
    uint32_t budget = object_light_limit;
    uint32_t first_type_budget = 4;
    // The global light costs the sector one place: six lights instead of seven, and three of the
    // first type instead of four.
    if ((sector.record_flags & servers::sector_flag::global_light) != 0 &&
        light_server.get_global_light_render().on != 0) {
        key |= choose_global_light_mode(
            context, context.is_in_neighbour_sectors(servers::sector_server.get_render_record_index(&sector)));
        budget = 6;
        first_type_budget = 3;
    }
    uint32_t chosen = 0;
    for (uint32_t type = 0; type < servers::light_list_type_count && chosen < budget; ++type) {
        // Only the first type has its own cap; later types may use all that is left. With a budget
        // of 7 and four spot lights chosen, directional and point lights share the remaining three
        // places.
        LightPriorityList list(type == 0 ? first_type_budget : budget - chosen);
        offer_sector_view_lights(context, sector, type, list);
        uint8_t indices[object_light_limit] = {};
        uint32_t count = 0;
        // The count ends this loop, not a null node, so an empty list never has its first node
        // read. The array holds object_light_limit entries, which no list capacity passed here
        // exceeds.
        for (const LightPriorityList::Node* node = list.get_highest(); count < list.get_count(); node = node->lower) {
            indices[count++] = static_cast<uint8_t>(get_light_index(*node->value));
        }
        for (uint32_t index = 0; index < count; ++index) {
            context.add_object_light(indices[index]);
        }
        if (count != 0) {
            // Each earlier light has used one byte: with four chosen, the next group starts at bit
            // 8 + 32 = 40. A seventh light would take bits 56 to 63, which fills the key.
            key |= pack_light_indices(indices, count) << (light_selection_first_index_bit + 8 * chosen);
            chosen += count;
        }
    }
    // The count is at most 7, so it stays within the three count bits and cannot reach the
    // global-light bits. Two lights under a shadowed global light give a low byte of 0x0A.
    view.light_key = key | chosen;
}

// Rebuilds the set from nothing for each view. Without a start sector it stays empty, so every
// sector then gets the plain global-light mode.
void fill_neighbour_sectors(VisibilityContext& context) {
    context.neighbour_sectors = SectorSet{};
    const servers::SectorRender* const start = context.start_sector;
    if (start == nullptr) {
        return;
    }
    if (start->area != nullptr) {
        const servers::SectorListReference list = start->area->get_sector_record(start->record_index)
                                                      .lists[static_cast<uint32_t>(servers::SectorList::neighbours)];
        // A list with entries is taken as it stands and the portals are not walked; an empty one
        // falls through to the portal walk.
        if (list.count != 0) {
            VisibilityContext::add_neighbour_sectors(context.neighbour_sectors, start->area->get_layout() + list.offset,
                                                     list.count);
            return;
        }
    }
    // An area that lists no neighbours for the sector: the camera's own
    // sector and those its open portals lead to.
    const auto add = [&context](const servers::SectorRender* sector) {
        const uint32_t index = servers::sector_server.get_render_record_index(sector);
        if (index < servers::sector_capacity) {
            context.neighbour_sectors.add(index);
        }
    };
    add(start);
    // A portal is linked into one ring per side. In the ring for side 0 the sector across is
    // sectors[1], and for side 1 it is sectors[0].
    for (uint32_t side = 0; side < servers::portal_side_count; ++side) {
        const servers::PortalRender* const head = start->first_portals[side];
        const servers::PortalRender* portal = head;
        // The step limit ends the walk even if the ring does not lead back to its head.
        for (uint32_t step = 0; portal != nullptr && step < servers::portal_capacity; ++step) {
            const servers::SectorRender* const far = portal->sectors[1 - side];
            if (portal->enabled != 0 && far != nullptr) {
                add(far);
            }
            portal = portal->next[side] != head ? portal->next[side] : nullptr;
        }
    }
}

// Works in three passes whose order matters. Visible marks are gathered from all sector views
// before any selection, because a light seen through one sector's clip volume may also be listed
// in another sector.
void collect_view_lights(VisibilityContext& context) {
    fill_neighbour_sectors(context);
    for (uint32_t view = 0; view < context.sector_view_count; ++view) {
        const SectorView& sector_view = context.sector_views[view];
        if (sector_view.sector == nullptr) {
            continue;
        }
        for (uint32_t type = 0; type < servers::light_list_type_count; ++type) {
            // The dynamic list first, then the static one.
            for (const uint32_t set : {1u, 0u}) {
                const LightInstanceRender* const head = sector_view.sector->lights[set][type];
                const LightInstanceRender* record = head;
                while (record != nullptr) {
                    const uint32_t index = get_light_index(*record->light);
                    // A light already marked skips the volume test. One that misses this clip
                    // volume stays unmarked and can still pass through a later sector view.
                    if (index < light_capacity && !context.is_light_visible(index) &&
                        intersects_clip_volume(sector_view.clip_volume, *record->light)) {
                        context.add_visible_light(index);
                    }
                    record = record->next != head ? record->next : nullptr;
                }
            }
        }
    }
    for (uint32_t view = 0; view < context.sector_view_count; ++view) {
        SectorView& sector_view = context.sector_views[view];
        if (sector_view.sector != nullptr) {
            select_sector_lights(context, sector_view);
        }
    }
    for (uint32_t item = 0; item < context.item_count; ++item) {
        RenderItem& render_item = context.items[item];
        // Items without a callback choose no lights here.
        if (render_item.lights != nullptr) {
            render_item.lights(context, render_item);
        }
    }
}

// Every result carries one global-light bit, so an object that no light reaches gets 0x8 or 0x10
// rather than 0.
uint64_t select_object_lights(VisibilityContext& context, const ObjectLightQuery& query) {
    uint64_t selection = 0;
    selection |= choose_global_light_mode(context, query.home_is_neighbour);
    uint32_t chosen = 0;
    // Shared by both sectors and all types, so it must outlive the type loop.
    OfferedLights offered;
    for (uint32_t type = 0; type < servers::light_list_type_count && chosen < object_light_limit; ++type) {
        // No type has a cap of its own here: seven spot lights that pass the threshold leave no
        // place for directional or point lights.
        LightPriorityList list(object_light_limit - chosen);
        for (const servers::SectorRender* const sector : {query.home_sector, query.overlap_sector}) {
            // A light reaching both sectors is offered once.
            if (sector != nullptr) {
                offer_sector_lights(context, query, *sector, type, offered, list);
            }
        }
        uint8_t indices[object_light_limit] = {};
        uint32_t count = 0;
        for (const LightPriorityList::Node* node = list.get_highest(); count < list.get_count(); node = node->lower) {
            indices[count++] = static_cast<uint8_t>(get_light_index(*node->value));
        }
        if (count == 0) {
            continue;
        }
        for (uint32_t index = 0; index < count; ++index) {
            context.add_object_light(indices[index]);
        }
        // With two spot lights already chosen, the first point light goes to bit 8 + 16 = 24.
        selection |= pack_light_indices(indices, count) << (light_selection_first_index_bit + 8 * chosen);
        chosen += count;
    }
    return selection | chosen;
}

}  // namespace zolt::renderer

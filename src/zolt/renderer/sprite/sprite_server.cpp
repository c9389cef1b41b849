/*
 * Mirrors each live sprite into a per-slot render record and threads the live records into a
 * singly linked chain, so that views read records and not sprite objects. Changes reach a record
 * through the dirty list, which update() drains once per frame before rebuilding the chain if its
 * membership changed. Drawing and fade stepping enter through hooks that exist only between
 * registration and unregistration. The query, the seen flag and the fade in a record belong to the
 * rendering side and survive a sync.
 */
#include "zolt/renderer/sprite/sprite_server.h"

#include <algorithm>

#include "libs/opengl/occlusion_query.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/area_builtins.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/view/view_hooks.h"

namespace zolt::renderer {

SpriteServer sprite_server;

namespace {

void queue_view_sprites(VisibilityContext& context, float far_fade_start, float far_fade_end, bool occlusion) {
    sprite_server.queue_sprites(context, far_fade_start, far_fade_end, occlusion);
}

void update_view_sprite_fades(VisibilityContext&) {
    sprite_server.update_occlusion_fades();
}

void forget_finalized_sector(servers::Sector& sector) {
    sprite_server.forget_sector(sector);
}

}  // namespace

void SpriteServer::register_server() {
    SlotLifecycleServer::register_server();
    clear_records();
    first_ = no_sprite_slot;
    elapsed_ = 0;
    clock_seen_ = false;
    fades_stepped_ = false;
    chain_changed_ = false;
    view_hooks.queue_sprites = &queue_view_sprites;
    view_hooks.update_sprite_fades = &update_view_sprite_fades;
    servers::sector_sprite_hooks.sector_finalized = &forget_finalized_sector;
}

// Each hook is cleared only while it still points at this server's function, so a function
// installed there by other code in the meantime stays in place.
void SpriteServer::unregister_server() {
    if (view_hooks.queue_sprites == &queue_view_sprites) {
        view_hooks.queue_sprites = nullptr;
    }
    if (view_hooks.update_sprite_fades == &update_view_sprite_fades) {
        view_hooks.update_sprite_fades = nullptr;
    }
    if (servers::sector_sprite_hooks.sector_finalized == &forget_finalized_sector) {
        servers::sector_sprite_hooks.sector_finalized = nullptr;
    }
    // Empties the chain before the sprites are destroyed, so nothing can be reached from its head
    // any more.
    first_ = no_sprite_slot;
    destroy_all_objects();
    release_dead_objects(true);
    SlotLifecycleServer::unregister_server();
    reset_all_records();
}

// The query is freed before the record is overwritten, because the record holds the pointer to it.
// Losing the link would cut off every sprite after this slot until the next relink_chain().
void SpriteServer::reset_record(uint32_t slot) {
    SpriteRender& record = records_[slot];
    opengl::free_occlusion_query(record.query);
    // A record still in the chain keeps its place until the chain is rebuilt.
    const uint16_t next = record.next;
    record = SpriteRender{};
    record.next = next;
}

// The reset puts the fade back to 1 and clears the seen flag, so the saved values must be written
// after it. The remaining fields are filled by the next update(), whose sync leaves these two
// alone.
void SpriteServer::restore_record(Sprite& sprite, bool seen, float occlusion_fade) {
    const uint32_t slot = sprite.get_slot();
    reset_record(slot);
    records_[slot].seen = seen;
    records_[slot].occlusion_fade = occlusion_fade;
    mark_dirty(sprite);
}

void SpriteServer::forget_sector(servers::Sector& sector) {
    const core::ObjectHandle handle = sector.get_handle();
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        if (records_[slot].sector == handle && get_slot(slot).state == SpriteState::live) {
            // The old handle must go, because sync_record() passes it to the next sector search.
            records_[slot].sector = 0;
            // Looks for its new sector in the next update instead of being
            // drawn in every view from now on.
            mark_dirty(get_slot(slot));
        }
    }
}

void SpriteServer::sync_record(Sprite& sprite, SpriteRender& record) {
    record.orientation_mode = sprite.orientation_mode;
    record.size = sprite.size;
    record.near_shrink_distance = sprite.near_shrink_distance;
    record.roll_rate = sprite.roll_rate;
    record.color = sprite.color;
    record.fade_in_time = sprite.fade_in_time;
    record.fade_out_time = sprite.fade_out_time;
    record.near_fade_start = sprite.near_fade_start;
    record.near_fade_end = sprite.near_fade_end;
    record.far_fade_start = sprite.far_fade_start;
    record.far_fade_end = sprite.far_fade_end;
    record.occlusion_test_size = sprite.occlusion_test_size;
    record.occlusion_test_offset = sprite.occlusion_test_offset;
    record.sort_bias = sprite.sort_bias;
    record.visible = sprite.visible;
    // A placement destroyed under the sprite reads as none.
    core::Placement* const placement = core::find_placement(sprite.placement);
    if (placement != nullptr) {
        record.position = placement->get_world_position();
        record.rotation = placement->get_world_rotation();
        // Sector 0 means the sprite is considered in every view, which is also the fallback when
        // there are no sectors to search.
        if (sprite.ignore_sectors != 0 || !servers::sector_server.is_registered()) {
            record.sector = 0;
        } else {
            record.sector = servers::find_sector_at_point(record.position, {record.sector}).value;
        }
    } else {
        // Comes after the copy of the sprite's own flag and overrides it: without a placement
        // there is no position to draw at. The old position and rotation stay in the record.
        record.visible = 0;
        record.sector = 0;
    }
    record.material = sprite.material != nullptr ? sprite.material->get_handle() : 0;
}

// Links the live slots in ascending order, with the pointer naming the field to fill next. With
// slots 2, 5 and 9 live, first_ becomes 2, record 2 points to 5, record 5 to 9, and record 9 gets
// the end mark. With none live the pointer never leaves first_, which then holds the end mark
// itself.
void SpriteServer::relink_chain() {
    first_ = no_sprite_slot;
    uint16_t* link = &first_;
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        if (get_slot(slot).state == SpriteState::live) {
            *link = static_cast<uint16_t>(slot);
            link = &records_[slot].next;
        }
    }
    *link = no_sprite_slot;
    chain_changed_ = false;
}

void SpriteServer::update() {
    const uint32_t now = core::event_server.is_registered() ? core::event_server.get_clock_time(sprite_fade_clock) : 0;
    // The first update after registration yields 0, as there is no earlier reading to subtract.
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ticks.
    elapsed_ = clock_seen_ ? now - previous_clock_time_ : 0;
    previous_clock_time_ = now;
    clock_seen_ = true;
    fades_stepped_ = false;
    take_dirty_slots([this](Sprite& sprite, SpriteRender& record, uint16_t) {
        if (sprite.state == SpriteState::live) {
            sync_record(sprite, record);
        }
    });
    if (chain_changed_) {
        relink_chain();
    }
}

}  // namespace zolt::renderer

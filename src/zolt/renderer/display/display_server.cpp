/*
 * Owns the render records of the overlay elements and keeps them in step with the elements.
 * Changed elements are collected as dirty slots; update copies each into its record, takes or
 * drops the record's texture and material, and keeps the record at its place in a list sorted by
 * layer, which the drawing code walks from the head. The list is linked through slot numbers, so a
 * record must be unlinked before it is cleared. The server also keeps the last image atlas open
 * and remembers which missing images were reported.
 */
#include "zolt/renderer/display/display_server.h"

#include <algorithm>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/display/image_atlas_format.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

DisplayServer display_server;

namespace {

// The overlay material takes its texture from the renderer slot the batch fills.
constexpr uint32_t renderer_slot_texture_source = 1;
// The source kind fills the high 16 bits and the slot number the low ones, so the word is
// 0x00010000 combined with the slot.
uint32_t overlay_texture_tags[] = {renderer_slot_texture_source << 16 | object_texture_slot};

}  // namespace

// The caller owns the returned instance and has to release it.
Material* create_overlay_material(uint32_t shader_index) {
    MaterialDescription description;
    description.shader_index = shader_index;
    description.texture_tags = {overlay_texture_tags, 1};
    return material_server.create_material(description);
}

// Clears the caller's pointer before anything is released, so a second call finds null and does
// nothing.
void release_overlay_material(Material*& instance) {
    Material* const released = instance;
    if (released == nullptr) {
        return;
    }
    instance = nullptr;
    // Queued once more so that nothing still reads the element through it.
    released->set_source_object(0);
    material_server.release_material(released);
}

// Number 0 means no material of its own. Going from 0 to 7 creates an instance, from 7 to 0
// releases it, and from 7 to 9 does both. With the number unchanged, the element's properties may
// still have changed, so the texture and constant updates are queued again.
void sync_overlay_material(Material*& instance, uint32_t material_number, core::ObjectHandle source) {
    const uint32_t current = instance != nullptr ? instance->description.shader_index : 0;
    if (current != material_number) {
        release_overlay_material(instance);
        if (material_number != 0) {
            instance = create_overlay_material(material_number);
            instance->set_source_object(source);
        }
    } else if (instance != nullptr && instance->source_object != 0) {
        material_server.queue_texture_update(*instance);
        material_server.queue_constant_update(*instance);
    }
}

void DisplayServer::register_server() {
    SlotLifecycleServer::register_server();
    clear_records();
    layer_head_ = no_display_record;
    reported_image_count_ = 0;
    default_material_ = create_overlay_material(overlay_shader_index);
    rendering_command_hooks.draw_displays = [] { display_server.render_displays(); };
}

// The drawing hook goes first, so no frame walks the records while they are taken apart. The
// elements are destroyed while the default material and the base server still exist.
void DisplayServer::unregister_server() {
    rendering_command_hooks.draw_displays = nullptr;
    // Nothing draws the elements any more: their records go with them.
    destroy_all_objects();
    release_dead_objects(true);
    if (default_material_ != nullptr) {
        material_server.release_material(default_material_);
        default_material_ = nullptr;
    }
    if (auto* const atlas =
            static_cast<core::ResourceObject*>(core::resource_server.get_object_internal(cached_atlas_handle_))) {
        core::resource_server.destroy_object_internal(atlas);
    }
    cached_atlas_id_ = 0;
    cached_atlas_handle_ = 0;
    SlotLifecycleServer::unregister_server();
    reset_all_records();
    layer_head_ = no_display_record;
}

void DisplayServer::save(storage::SaveStream& stream) {
    SlotLifecycleServer::save(stream);
    core::write_u32(stream, default_material_ != nullptr ? default_material_->get_handle() : 0);
    core::write_u32(stream, cached_atlas_id_);
    core::write_u32(stream, cached_atlas_handle_);
}

// Reads in the order of save. The material is found by its handle, so the material server must
// already hold its objects.
bool DisplayServer::load(storage::LoadStream& stream) {
    uint32_t material = 0;
    if (!SlotLifecycleServer::load(stream) || !core::read_u32(stream, material) ||
        !core::read_u32(stream, cached_atlas_id_) || !core::read_u32(stream, cached_atlas_handle_)) {
        return false;
    }
    default_material_ = material_server.find_material(material);
    return true;
}

void DisplayServer::restore_record(Display& display, core::ObjectHandle material_instance) {
    const uint32_t slot = display.get_slot();
    // Clearing a record that is still linked would lose its neighbours' numbers and leave them
    // pointing at it. The next synchronisation links it again.
    unlink_record(slot);
    DisplayRender& record = records_[slot];
    record = DisplayRender{};
    // The texture's count was saved with it: the record takes no new reference.
    record.texture = find_texture_object(display.texture);
    record.material = material_server.find_material(material_instance);
    display.is_dirty = false;
    mark_dirty(display);
}

// Returns a slot's record to its defaults; the texture and material go first because the
// assignment would overwrite their only pointers here.
void DisplayServer::reset_record(uint32_t slot) {
    unlink_record(slot);
    DisplayRender& record = records_[slot];
    if (record.texture != nullptr) {
        texture_server.release_texture(record.texture);
    }
    release_overlay_material(record.material);
    record = DisplayRender{};
}

// Does nothing for a record that is off the list, so callers need not check. A record without a
// predecessor is the head, and its successor takes over that place.
void DisplayServer::unlink_record(uint32_t slot) {
    DisplayRender& record = records_[slot];
    if (!record.in_layer_list) {
        return;
    }
    if (record.previous != no_display_record) {
        records_[record.previous].next = record.next;
    } else {
        layer_head_ = record.next;
    }
    if (record.next != no_display_record) {
        records_[record.next].previous = record.previous;
    }
    record.next = record.previous = no_display_record;
    record.in_layer_list = false;
}

// The record must be off the list. With layers 1, 3, 3, 5 a new 3 goes after the second 3, and a
// new 0 finds nothing at or below it and becomes the head.
void DisplayServer::insert_record(uint32_t slot, int16_t layer) {
    DisplayRender& record = records_[slot];
    record.layer = layer;
    // From the highest layer backwards: after the last record of a layer not
    // above ours, so equal layers keep the order they entered in.
    uint16_t after = no_display_record;
    uint16_t last = layer_head_;
    while (last != no_display_record && records_[last].next != no_display_record) {
        last = records_[last].next;
    }
    for (uint16_t at = last; at != no_display_record; at = records_[at].previous) {
        if (records_[at].layer <= layer) {
            after = at;
            break;
        }
    }
    if (after == no_display_record) {
        record.previous = no_display_record;
        record.next = layer_head_;
        if (layer_head_ != no_display_record) {
            records_[layer_head_].previous = static_cast<uint16_t>(slot);
        }
        layer_head_ = static_cast<uint16_t>(slot);
    } else {
        record.previous = after;
        record.next = records_[after].next;
        if (record.next != no_display_record) {
            records_[record.next].previous = static_cast<uint16_t>(slot);
        }
        records_[after].next = static_cast<uint16_t>(slot);
    }
    record.in_layer_list = true;
}

void DisplayServer::update() {
    take_dirty_slots(
        [this](Display& display, DisplayRender& record, uint16_t slot) { sync_record(display, record, slot); });
}

// Brings one record up to date with its element. A dead element only gives up what the record
// holds; a live one updates texture, material, place in the list and then the drawing values.
void DisplayServer::sync_record(Display& display, DisplayRender& record, uint16_t slot) {
    if (display.state == DisplayState::dead) {
        // Released here, and the pointers cleared, so that the release on
        // the rendering side finds nothing left to release.
        unlink_record(slot);
        if (record.texture != nullptr) {
            texture_server.release_texture(record.texture);
            record.texture = nullptr;
        }
        release_overlay_material(record.material);
        return;
    }
    if (display.state != DisplayState::live) {
        return;
    }
    // The record takes its own reference on the new texture before it drops the old one, and does
    // neither when the texture is the same.
    TextureObject* const named = find_texture_object(display.texture);
    if (named != record.texture) {
        if (named != nullptr) {
            texture_server.create_texture(named->get_id());
        }
        if (record.texture != nullptr) {
            texture_server.release_texture(record.texture);
        }
        record.texture = named;
    }
    sync_overlay_material(record.material, display.material_number, display.get_handle());
    // Linked again only when the layer changed or the record is new; otherwise each move or colour
    // change would push the element behind others of its layer.
    if (record.layer != display.layer || !record.in_layer_list) {
        unlink_record(slot);
        insert_record(slot, display.layer);
    }
    record.visible = display.visible;
    // A hidden element keeps its old values in the record. Showing it marks it changed, and the
    // current values are then copied together.
    if (display.visible != 0) {
        record.geometry = display.geometry;
        record.clip_origin = display.clip_origin;
        record.clip_size = display.clip_size;
        record.color = display.color;
    }
}

// Keeps one atlas open at a time, so switching between two atlases opens and checks them anew on
// each switch. The result belongs to the server: callers must not destroy it, and it is gone once
// another atlas is opened.
core::ResourceObject* DisplayServer::open_atlas(uint32_t atlas_number) {
    const uint32_t id = get_image_atlas_id(atlas_number);
    if (id == cached_atlas_id_ && cached_atlas_handle_ != 0) {
        return static_cast<core::ResourceObject*>(core::resource_server.get_object_internal(cached_atlas_handle_));
    }
    if (auto* const previous =
            static_cast<core::ResourceObject*>(core::resource_server.get_object_internal(cached_atlas_handle_))) {
        core::resource_server.destroy_object_internal(previous);
    }
    // The cache stays empty until the new atlas has passed its checks.
    cached_atlas_id_ = 0;
    cached_atlas_handle_ = 0;
    core::ResourceObject* const atlas = core::resource_server.open_resource(id);
    ImageAtlasHeader header{};
    ImageAtlasFault fault = check_image_atlas(atlas->get_data(), atlas->get_info()->unpacked_size, &header);
    if (fault == ImageAtlasFault::ok) {
        // The page is opened just for its size, against which the entry rectangles are checked,
        // and then given back.
        TextureObject* const page = texture_server.create_texture(header.texture_id);
        fault =
            check_image_atlas_rectangles(atlas->get_data(), header.entry_count, page->get_width(), page->get_height());
        texture_server.release_texture(page);
    }
    if (fault != ImageAtlasFault::ok) {
        ZOLT_PANIC("image atlas 0x%08x is broken: %s", id, describe_image_atlas_fault(fault));
    }
    cached_atlas_id_ = id;
    cached_atlas_handle_ = atlas->get_handle();
    return atlas;
}

// Returns true if the image was reported before. Once the table is full new ids are no longer
// stored, so each request for them returns false and is reported again.
bool DisplayServer::note_missing_image(uint32_t image) {
    for (uint32_t index = 0; index < reported_image_count_; ++index) {
        if (reported_images_[index] == image) {
            return true;
        }
    }
    if (reported_image_count_ < reported_image_capacity) {
        reported_images_[reported_image_count_++] = image;
    }
    return false;
}

}  // namespace zolt::renderer

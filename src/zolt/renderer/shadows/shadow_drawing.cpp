/*
 * Binds one shadow map at a time as the drawing target and draws a light context's casters into a
 * rectangle of it. A successful binding also opens a drawing in the map keeping, and the clears
 * and draws that follow belong to it until the next binding or deactivate_shadow_maps closes it. A
 * pass therefore activates a map, queues and draws its contexts one after another, then
 * deactivates. All contexts borrow the same unused end of the view's item array.
 */
#include "zolt/renderer/shadows/shadow_drawing.h"

#include <algorithm>

#include "libs/opengl/gl_object_stamps.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/render_layer.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/shadows/shadow_atlas.h"
#include "zolt/renderer/shadows/shadow_map_keeping.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

namespace {

// Slot of map 0 among the texture server's render targets; map 2, for example, is in slot 7.
constexpr uint32_t first_shadowmap_slot = 5;

}  // namespace

TextureObject* get_shadow_map_texture(uint32_t map) {
    return texture_server.is_registered() && map < shadow_map_capacity
               ? texture_server.get_render_target_in_slot(first_shadowmap_slot + map)
               : nullptr;
}

namespace {

bool bind_shadow_map(uint32_t map, uint32_t size) {
    // Ending the last drawing may replay its recorded calls, so it has to happen while that map is
    // still the bound target.
    end_shadow_map_drawing();
    TextureObject* const texture = get_shadow_map_texture(map);
    if (texture != nullptr) {
        texture->allocate_deferred_storage();
    }
    const uint32_t name = texture != nullptr ? texture->get_bound_name() : 0;
    // Read before the map is attached, so a write by anything but the map's own last drawing shows
    // as a changed stamp.
    const uint64_t stamp = opengl::get_texture_stamp(name);
    if (size == 0 || texture == nullptr || name == 0 || !opengl::framebuffer_object_activate_shadowmap(name, 0)) {
        return false;
    }
    set_target_size(static_cast<int32_t>(size), static_cast<int32_t>(size));
    begin_shadow_map_drawing(map, name, size, stamp);
    return true;
}

}  // namespace

bool activate_shadow_map(uint32_t map, uint32_t size) {
    if (!bind_shadow_map(map, size)) {
        return false;
    }
    set_viewport(0, 0, static_cast<int32_t>(size), static_cast<int32_t>(size));
    reset_scissor();
    clear_frame_buffer(0);
    return true;
}

bool activate_shadow_map_tiles(uint32_t map, uint32_t size, const ShadowTile* const* tiles, uint32_t tile_count) {
    if (!bind_shadow_map(map, size)) {
        return false;
    }
    const auto map_side = static_cast<int32_t>(size);
    for (uint32_t index = 0; index < tile_count; ++index) {
        // One texel is added on each side and cut at the map's edges: a tile at x 0, 256 wide, in
        // a map of 1024 is cleared from 0 to 257.
        const ShadowTileViewport tile = get_shadow_tile_viewport(*tiles[index], size);
        const int32_t x0 = std::max(static_cast<int32_t>(tile.x) - 1, 0);
        const int32_t y0 = std::max(static_cast<int32_t>(tile.y) - 1, 0);
        const int32_t x1 = std::min(static_cast<int32_t>(tile.x + tile.width) + 1, map_side);
        const int32_t y1 = std::min(static_cast<int32_t>(tile.y + tile.height) + 1, map_side);
        clear_shadow_map_box(x0, y0, x1 - x0, y1 - y0);
    }
    // The clears above leave the viewport on the last tile's box.
    set_viewport(0, 0, map_side, map_side);
    reset_scissor();
    return true;
}

void clear_shadow_map_box(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The viewport stays on the box afterwards, so callers set their own before drawing. An empty
    // or negative box changes nothing.
    if (width > 0 && height > 0) {
        set_viewport(x, y, width, height);
        clear_frame_buffer(0);
    }
}

void deactivate_shadow_maps() {
    // Closed before the target changes, for the same reason as in bind_shadow_map.
    end_shadow_map_drawing();
    opengl::framebuffer_object_deactivate();
}

void lend_view_items(VisibilityContext& context, const VisibilityContext& view) {
    // The view's array past its own items: a pass allocates nothing.
    context.items = view.items != nullptr ? view.items + view.item_count : nullptr;
    // With room for 1000 items and 300 in use, the context gets 700, starting at item 300. The
    // view's own count does not move, so the next context overwrites these items: draw one before
    // lending to another.
    context.item_capacity = view.items != nullptr ? view.item_capacity - view.item_count : 0;
    context.item_count = 0;
}

void queue_shadow_casters_of(VisibilityContext& context, VisibilityContext& view, bool walk_sectors) {
    lend_view_items(context, view);
    // The cascades pass false, having added their sector views themselves; a spot light's context
    // has none yet and needs the walk.
    if (walk_sectors && view_hooks.traverse_visible_sectors != nullptr) {
        view_hooks.traverse_visible_sectors(context);
    }
    if (view_hooks.queue_visible_sector_objects != nullptr) {
        view_hooks.queue_visible_sector_objects(context);
    }
}

void draw_shadow_depth(VisibilityContext& context) {
    const geometry::Rectangle& rectangle = context.screen_rectangle;
    set_viewport(static_cast<int32_t>(rectangle.x0), static_cast<int32_t>(rectangle.y0),
                 static_cast<int32_t>(rectangle.x1 - rectangle.x0), static_cast<int32_t>(rectangle.y1 - rectangle.y0));
    set_current_visibility_context(&context);
    apply_current_view_matrices();
    set_active_render_layers(shadow_pass_layer_mask);
    prepare_render_layers();
    context.queue_requests();
    begin_render_layers();
    // Without the layer nothing is drawn, but the steps below still run and close the pass.
    if (RenderLayer* const layer = get_render_layer(shadow_depth_layer)) {
        layer->render_request_pass(shadow_depth_layer, true);
    }
    end_render_layers();
    // Callers keep the context on their stack, so the pointer must not outlast this call.
    set_current_visibility_context(nullptr);
}

}  // namespace zolt::renderer

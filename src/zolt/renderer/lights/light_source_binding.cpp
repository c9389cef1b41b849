/*
 * Connects the light server to the batcher's light_source table and to the visuals' light
 * selector. The callbacks hold no state of their own: each looks up the server, or the current
 * view, when it is called, so it sees the records as last updated. Installing and removing belong
 * to the server's registration and unregistration.
 */
#include "zolt/renderer/lights/light_source_binding.h"

#include "zolt/navigation/sector.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/lights/light_importance.h"
#include "zolt/renderer/lights/light_mask.h"
#include "zolt/renderer/lights/light_object_reference.h"
#include "zolt/renderer/lights/light_selection.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/shadows/shadow_drawing.h"
#include "zolt/renderer/shadows/shadow_passes.h"
#include "zolt/renderer/view/visibility_context.h"
#include "zolt/renderer/visuals/visual_queue.h"
#include "zolt/renderer/visuals/visual_render.h"

namespace zolt::renderer {

namespace {

// The sphere's w is its radius. A visual without a home sector counts as outside the neighbour
// sectors, so it takes the global light unshadowed.
uint64_t select_visual_object_lights(VisibilityContext& context, const VisualRender& visual) {
    ObjectLightQuery query;
    query.home_sector = visual.home_sector;
    query.overlap_sector = visual.overlap_sector;
    query.light_mask = visual.light_mask;
    query.centre = visual.world_sphere;
    query.radius = visual.world_sphere.w;
    query.home_is_neighbour =
        visual.home_sector != nullptr &&
        context.is_in_neighbour_sectors(servers::sector_server.get_render_record_index(visual.home_sector));
    return select_object_lights(context, query);
}

}  // namespace

void install_light_source() {
    light_source.get_light = [](uint32_t index) -> const LightRender* {
        // The index is checked before the slot is touched, and a destroyed or released light
        // yields null even though its record still exists.
        if (index >= light_server.get_built_slot_count() || light_server.get_slot(index).state != light_state::live) {
            return nullptr;
        }
        return &light_server.get_render_slot(index);
    };
    light_source.get_global_light = [] { return &light_server.get_global_light_render(); };
    // The volume is the current view's: outside a view a light is unconfined.
    light_source.get_mask_geometry = [](const LightRender& light, LightMaskGeometry* geometry) {
        // With no current view the callback returns false and leaves the geometry unwritten.
        const VisibilityContext* const view = get_current_visibility_context();
        // The record is the server's own; its clip volume is cached in it.
        return view != nullptr && get_light_mask_geometry(const_cast<LightRender&>(light), *view, geometry);
    };
    light_source.get_distance_fades = &get_distance_fades;
    light_source.get_shadow_texture = [](const LightRender& light) {
        return get_shadow_tile_texture(light.shadow_tile);
    };
    light_source.get_projected_texture = [](const LightRender& light) {
        return get_light_object_texture(light.projected_object);
    };
    light_source.get_global_shadow_texture = [] {
        return get_global_shadow_texture(light_server.get_shadow_maps(), light_server.get_global_light_render());
    };
    light_source.get_global_light_texture = [] {
        return get_light_object_texture(light_server.get_global_light_render().object);
    };
    light_source.get_first_shadow_map = []() -> TextureObject* {
        // Slot 0 is asked for only when the set has at least one texture; otherwise the caller
        // gets null.
        return light_server.get_shadow_maps().texture_count != 0 ? get_shadow_map_texture(0) : nullptr;
    };
    visual_light_selector = &select_visual_object_lights;
}

void remove_light_source() {
    // Assigning a fresh LightSource drops every callback at once, including any added to the table
    // later.
    light_source = LightSource{};
    visual_light_selector = nullptr;
}

}  // namespace zolt::renderer

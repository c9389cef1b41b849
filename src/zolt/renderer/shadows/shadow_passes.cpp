/*
 * Shares an atlas of shadow maps among a view's spot lights, fake shadows and global light, and
 * draws their casters into it. render_view_shadows runs the sequence: count the tiles wanted at
 * each level, restart the atlas if they do not fit, draw the cascades, hand out tiles, draw map by
 * map, then upload the global light's constants. A spot light that was drawn keeps its tile for
 * later views until end_shadow_frame. Its next_shadow_light serves the level buckets, the per-map
 * lists and lights_with_tiles in turn, so a light can be in just one of them at a time.
 */
#include "zolt/renderer/shadows/shadow_passes.h"

#include <algorithm>

#include "libs/utility/config_variable_row.h"
#include "zolt/renderer/fake_shadows/fake_shadow.h"
#include "zolt/renderer/fake_shadows/fake_shadow_admission.h"
#include "zolt/renderer/fake_shadows/fake_shadow_pass.h"
#include "zolt/renderer/lights/light_importance.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shadows/light_sector_restriction.h"
#include "zolt/renderer/shadows/shadow_drawing.h"
#include "zolt/renderer/shadows/shadow_map_keeping.h"
#include "zolt/renderer/shadows/shadow_matrices.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

// Tested for every view, so a change shows at the next one; the atlas keeps its maps meanwhile.
bool debug_disable_shadows = false;

namespace {

const ConfigVariableRow<bool> debug_disable_shadows_row(128, "debug_disable_shadows", &debug_disable_shadows, false,
                                                        false, true, 0);

// A set too small to cut even level 4 from counts as none.
bool is_shadow_map_size_usable(uint32_t size) {
    // With five levels, a size of 16 leaves 1 and passes, while 15 leaves 0 and fails.
    return size >> (shadow_tile_level_count - 1) > 0;
}

bool is_live_spot_light(uint32_t index) {
    // The slot count is tested first because it guards the two lookups after it.
    return index < light_server.get_built_slot_count() && light_server.get_slot(index).state == light_state::live &&
           light_server.get_render_slot(index).type == static_cast<uint8_t>(LightType::spot);
}

LightViewSource get_light_view_source(const LightRender& light) {
    return {light.position, light.rotation, light.range, light.cone};
}

void store_matrix(LightRender& light, const geometry::Matrix4& matrix) {
    for (uint32_t row = 0; row < 4; ++row) {
        light.shadow_texture_matrix[row] = matrix.rows[row];
    }
}

bool has_queued_geometry(const VisibilityContext& context) {
    // Sector geometry is not held as items, so a context without items may still have something to
    // draw; the sector views are asked as well.
    if (context.item_count > 0) {
        return true;
    }
    for (uint32_t index = 0; index < context.sector_view_count; ++index) {
        const SectorView& view = context.sector_views[index];
        if (view.sector != nullptr && view.queue_geometry != 0) {
            return true;
        }
    }
    return false;
}

// The light's casters drawn into its tile; false when nothing casts.
bool render_spot_light_pass(const LightRender& light, const ShadowTile& tile, uint32_t size, VisibilityContext& view) {
    VisibilityContext context;
    context.flags = context_flag_light_view;
    context.layer_mask = light.shadow_mask;
    context.target_width = size;
    context.target_height = size;
    const ShadowTileViewport viewport = get_shadow_tile_viewport(tile, size);
    context.set_screen_rectangle(view.view_mask, {static_cast<float>(viewport.x), static_cast<float>(viewport.y), 0},
                                 {static_cast<float>(viewport.width), static_cast<float>(viewport.height), 0});
    context.set_light_view(get_light_view_source(light));
    // The context holds a pointer to this set, so it has to live until the drawing is done.
    SectorSet restriction;
    if (build_light_sector_restriction(light.sector_list, restriction)) {
        context.sector_restriction = &restriction;
    }
    queue_shadow_casters_of(context, view, true);
    if (!has_queued_geometry(context)) {
        // The caller takes the tile back on false, so a light with no casters does not hold atlas
        // space.
        return false;
    }
    draw_shadow_depth(context);
    return true;
}

// The fake shadows of a view that took their tiles in it, to be drawn.
struct NewFakeShadowTiles {
    FakeShadow* shadows[fake_shadow_capacity] = {};
    uint32_t count = 0;

    bool has_map(uint32_t map) const {
        return std::any_of(shadows, shadows + count,
                           [map](const FakeShadow* shadow) { return shadow->tile->map_index == map; });
    }
};

void drop_fake_shadow_tile(ShadowAtlas& atlas, FakeShadow& shadow) {
    atlas.release(shadow.tile);
    shadow.tile = nullptr;
    shadow.has_tile = 0;
    // Grows back at its darkness speed once it is drawn again.
    shadow.strength.w = 0;
}

// The tiles of one map drawn this frame: the only part of it cleared.
struct MapTiles {
    const ShadowTile* tiles[shadow_tile_capacity] = {};
    uint32_t count = 0;

    void collect(uint32_t map, const LightRender* lights, const NewFakeShadowTiles& fake_shadows) {
        // The list is reused from map to map, so it starts over here. It must be filled before
        // render_maps walks the lights, because drawing them rewrites the links followed below.
        count = 0;
        for (const LightRender* light = lights; light != nullptr && count < shadow_tile_capacity;
             light = light->next_shadow_light) {
            tiles[count++] = light->shadow_tile;
        }
        for (uint32_t index = 0; index < fake_shadows.count && count < shadow_tile_capacity; ++index) {
            if (fake_shadows.shadows[index]->tile->map_index == map) {
                tiles[count++] = fake_shadows.shadows[index]->tile;
            }
        }
    }
};

void render_maps(ShadowMapSet& set, VisibilityContext& view, const NewFakeShadowTiles& fake_shadows) {
    const uint32_t size = set.atlas.get_map_size();
    bool attached = false;
    // Shared by all calls and refilled for each map, so two calls must not overlap.
    static MapTiles map_tiles;
    for (uint32_t map = 0; map < set.atlas.get_map_count(); ++map) {
        LightRender* light = set.map_lights[map];
        // Taken off the set at once: the lights move to another list or lose their tile below, and
        // the next view must start with empty map lists.
        set.map_lights[map] = nullptr;
        if (light == nullptr && !fake_shadows.has_map(map)) {
            continue;
        }
        map_tiles.collect(map, light, fake_shadows);
        const bool active = activate_shadow_map_tiles(map, size, map_tiles.tiles, map_tiles.count);
        attached = attached || active;
        while (light != nullptr) {
            // Read first, since both branches overwrite the link.
            LightRender* const next = light->next_shadow_light;
            // A map that could not be bound is treated like a light without casters: the tile goes
            // back and the light has no shadow. A light that was drawn joins lights_with_tiles,
            // through which end_shadow_frame finds it.
            if (active && render_spot_light_pass(*light, *light->shadow_tile, size, view)) {
                light->next_shadow_light = set.lights_with_tiles;
                set.lights_with_tiles = light;
            } else {
                set.atlas.release(light->shadow_tile);
                light->shadow_tile = nullptr;
                light->next_shadow_light = nullptr;
            }
            light = next;
        }
        for (uint32_t index = 0; index < fake_shadows.count; ++index) {
            FakeShadow& shadow = *fake_shadows.shadows[index];
            if (shadow.tile->map_index != map) {
                continue;
            }
            if (active) {
                render_fake_shadow_pass(shadow, *shadow.tile, size, view);
            } else {
                drop_fake_shadow_tile(set.atlas, shadow);
            }
        }
    }
    // Skipped when no map was bound, as the drawing target was then never switched to one.
    if (attached) {
        deactivate_shadow_maps();
    }
}

// With no sector that the global light reaches, no slice has anything to
// show: no map is taken for it.
bool wants_global_shadow(const VisibilityContext& view, const CascadeSectors& sectors) {
    return view.object_light_flag != 0 && view.shadow_split_count > 0 &&
           light_server.get_global_light_render().shadow_strength > 0.0f && sectors.count > 0;
}

// Pushes each visible spot light that wants a tile on its level's bucket;
// every visible spot light gets its matrix. The global light asks for a
// whole map when it wants one and has none.
void collect_shadow_lights(ShadowMapSet& set, const VisibilityContext& view, bool global_shadow,
                           LightRender* (&buckets)[shadow_tile_level_count], ShadowLevelDemand& demand) {
    if (global_shadow && set.global_tile == nullptr) {
        ++demand[0];
    }
    const LightSet& visible = view.visible_lights;
    // The bounds only shorten the walk; contains still decides for each index between them.
    for (uint32_t index = visible.lowest; index <= visible.highest && index < light_capacity; ++index) {
        if (!visible.contains(index) || !is_live_spot_light(index)) {
            continue;
        }
        LightRender& light = light_server.get_render_slot(index);
        // An earlier view of this frame has drawn this light; its tile and matrix still hold, so
        // it adds no demand.
        if (light.shadow_tile != nullptr) {
            continue;
        }
        // Comes before the shadow tests, so a light they turn down has an up-to-date matrix too.
        compute_spot_shadow_matrix(light);
        if (light.casts_shadows == 0 || light.shadow_mask == 0) {
            continue;
        }
        const LightFades fades = get_distance_fades(light, view.eye);
        // Written as not above zero so that a NaN fade is turned down as well.
        if (!(fades.light > 0.0f) || !(fades.shadow > 0.0f)) {
            continue;
        }
        const uint32_t level = get_shadow_level_for_resolution(light.shadow_map_resolution, set.atlas.get_map_size());
        // Pushed at the front, so lights come out in reverse: indices 3, 7 and 9 on one level are
        // given tiles in the order 9, 7, 3. That decides who goes without when tiles run out.
        light.next_shadow_light = buckets[level];
        buckets[level] = &light;
        ++demand[level];
    }
}

// The levels the view's admitted fake shadows without a tile ask for.
void count_fake_shadow_demand(const VisibilityContext& view, uint32_t map_size, ShadowLevelDemand& demand) {
    for (uint32_t entry = 0; entry < view.fake_shadow_count; ++entry) {
        const FakeShadow& shadow = *get_fake_shadow_entry_record(view, entry);
        // A shadow that has a tile already occupies the atlas; counting it again could force a
        // restart for nothing.
        if (shadow.has_tile == 0) {
            ++demand[get_shadow_level_for_resolution(shadow.settings.resolution, map_size)];
        }
    }
}

// Tiles for the admitted fake shadows still without one, after the spot
// lights have taken theirs, falling back to smaller ones.
void assign_new_fake_shadow_tiles(ShadowMapSet& set, VisibilityContext& view, NewFakeShadowTiles& tiled) {
    // Noted before the assignment, because afterwards has_tile no longer tells a new tile from one
    // an earlier view has already drawn.
    FakeShadow* untiled[fake_shadow_capacity] = {};
    uint32_t count = 0;
    for (uint32_t entry = 0; entry < view.fake_shadow_count && count < fake_shadow_capacity; ++entry) {
        FakeShadow* const shadow = get_fake_shadow_entry_record(view, entry);
        if (shadow->has_tile == 0) {
            untiled[count++] = shadow;
        }
    }
    assign_fake_shadow_tiles(view, set.atlas);
    for (uint32_t index = 0; index < count; ++index) {
        if (untiled[index]->has_tile != 0 && untiled[index]->tile != nullptr) {
            tiled.shadows[tiled.count++] = untiled[index];
        }
    }
}

// A full reset hands every tile back: the records must not keep theirs.
void forget_fake_shadow_tiles() {
    FakeShadowRecords& records = light_server.fake_shadows;
    // Goes through every record and not just the view's, since other views may have given out
    // tiles too.
    for (uint32_t index = 0; index < records.get_count(); ++index) {
        records.get(index).tile = nullptr;
        records.get(index).has_tile = 0;
    }
}

}  // namespace

bool are_shadow_maps_enabled() {
    // The server must be registered before it is asked for its count and size, so the order of
    // these tests matters.
    return !debug_disable_shadows && texture_server.is_registered() &&
           texture_server.get_shadowmap_texture_count() > 0 &&
           is_shadow_map_size_usable(texture_server.get_shadowmap_size());
}

void set_up_shadow_maps(ShadowMapSet& set) {
    // Lights, records and the global tile let go of their tiles before the atlas gets new maps, so
    // none keeps a pointer into the old layout.
    end_shadow_frame(set);
    // These keep what the server reported even when the size is unusable. render_view_shadows
    // compares them with the server's values, and storing zeros instead would repeat this set-up
    // for every view.
    set.texture_count = texture_server.is_registered() ? texture_server.get_shadowmap_texture_count() : 0;
    set.texture_size = texture_server.is_registered() ? texture_server.get_shadowmap_size() : 0;
    const bool usable = is_shadow_map_size_usable(set.texture_size);
    // An unusable size gives the atlas no maps, which render_view_shadows takes as shadows being
    // off.
    set.atlas.set_maps(usable ? set.texture_count : 0, usable ? set.texture_size : 0);
    // The textures may be new ones, so no earlier drawing may stand in for the next.
    forget_kept_shadow_maps();
}

void end_shadow_frame(ShadowMapSet& set) {
    for (LightRender* light = set.lights_with_tiles; light != nullptr;) {
        // Fetched before the link is cut two lines down.
        LightRender* const next = light->next_shadow_light;
        light->shadow_tile = nullptr;
        light->next_shadow_light = nullptr;
        light = next;
    }
    set.lights_with_tiles = nullptr;
    forget_fake_shadow_tiles();
    set.global_tile = nullptr;
    set.cascades = CascadeState{};
    for (LightRender*& head : set.map_lights) {
        head = nullptr;
    }
    // Comes last, when nothing in the set, the lights or the records points at a tile any more.
    set.atlas.reset();
}

void render_view_shadows(ShadowMapSet& set, VisibilityContext& view) {
    // With no server registered the set-up leaves the atlas without maps, and the view takes the
    // disabled path below.
    if (!texture_server.is_registered() || set.texture_count != texture_server.get_shadowmap_texture_count() ||
        set.texture_size != texture_server.get_shadowmap_size()) {
        set_up_shadow_maps(set);
    }
    const bool enabled = set.atlas.get_map_count() > 0 && !debug_disable_shadows;
    LightRender* buckets[shadow_tile_level_count] = {};
    ShadowLevelDemand demand = {};
    CascadeSectors sectors;
    // When this is skipped the sector count stays 0 and wants_global_shadow says no.
    if (view.object_light_flag != 0 && view.shadow_split_count > 0) {
        const geometry::Vector4& direction = light_server.get_global_light_render().direction;
        collect_cascade_sectors(view, {direction.x, direction.y, direction.z}, sectors);
    }
    const bool global_shadow = wants_global_shadow(view, sectors);
    // Runs even with shadows disabled, because it is also what computes the spot lights' matrices.
    collect_shadow_lights(set, view, global_shadow, buckets, demand);
    if (!enabled) {
        // Admitted fake shadows find no tile and fade out.
        for (uint32_t entry = 0; entry < view.fake_shadow_count; ++entry) {
            FakeShadow& shadow = *get_fake_shadow_entry_record(view, entry);
            if (shadow.has_tile == 0) {
                shadow.strength.w = 0;
            }
        }
        // The bucket heads vanish when this function returns, so the links between their lights
        // are cut here and no light is left pointing at another.
        for (LightRender* light : buckets) {
            while (light != nullptr) {
                LightRender* const next = light->next_shadow_light;
                light->next_shadow_light = nullptr;
                light = next;
            }
        }
        set.cascades = CascadeState{};
        // The block also carries the light's colour and direction, so it is uploaded without
        // cascades too; their zero matrices make the slot count 0.
        upload_global_light_block(light_server.get_global_light_render(), set.cascades);
        return;
    }
    // Handed back before the demand is tested, so that the whole map counts as free for the other
    // lights.
    if (!global_shadow && set.global_tile != nullptr) {
        set.atlas.release(set.global_tile);
        set.global_tile = nullptr;
    }
    count_fake_shadow_demand(view, set.atlas.get_map_size(), demand);
    if (!set.atlas.can_satisfy(demand)) {
        // Lights tiled by an earlier viewport would otherwise stay shadowless
        // here: start the atlas again and ask with all of them.
        for (LightRender*& head : buckets) {
            // The second collection pushes onto these heads, so they have to be empty or lights
            // would be linked in twice.
            head = nullptr;
        }
        // Takes the tiles from the lights of earlier views, so the collection below no longer
        // skips them. The new demand is not tested again: a light whose allocation fails further
        // down goes without a shadow.
        end_shadow_frame(set);
        ShadowLevelDemand again = {};
        collect_shadow_lights(set, view, global_shadow, buckets, again);
    }
    set.cascades = CascadeState{};
    if (global_shadow) {
        // The global light's tile is kept between views, but its cascades are fitted to the camera
        // and so are drawn again for each one.
        if (set.global_tile == nullptr) {
            set.global_tile = set.atlas.allocate(0);
        }
        // With no whole map free the cascades stay empty and the global light casts no shadow in
        // this view.
        if (set.global_tile != nullptr) {
            render_global_cascades(*set.global_tile, set.atlas.get_map_size(), view,
                                   light_server.get_global_light_render().direction, sectors, set.cascades);
        }
    }
    // Level 0 is a whole map and higher levels are smaller tiles, so the large ones are taken
    // before small ones can break up the maps.
    for (uint32_t level = 0; level < shadow_tile_level_count; ++level) {
        for (LightRender* light = buckets[level]; light != nullptr;) {
            LightRender* const next = light->next_shadow_light;
            light->next_shadow_light = nullptr;
            // A light that gets no tile is left unlinked and drops out; the others are grouped by
            // map so that each map is bound once for all of them.
            if (ShadowTile* const tile = set.atlas.allocate(level)) {
                light->shadow_tile = tile;
                light->next_shadow_light = set.map_lights[tile->map_index];
                set.map_lights[tile->map_index] = light;
            }
            light = next;
        }
    }
    NewFakeShadowTiles fake_shadows;
    // Must come before render_maps, which clears and draws the new fake shadow tiles together with
    // the spot lights of the same map.
    assign_new_fake_shadow_tiles(set, view, fake_shadows);
    render_maps(set, view, fake_shadows);
    upload_global_light_block(light_server.get_global_light_render(), set.cascades);
}

TextureObject* get_shadow_tile_texture(const ShadowTile* tile) {
    return tile != nullptr ? get_shadow_map_texture(tile->map_index) : nullptr;
}

TextureObject* get_global_shadow_texture(const ShadowMapSet& set, const GlobalLightRender& light) {
    // The tile may be held although no cascades were rendered for this view, so the rendered flag
    // is tested and not the tile alone.
    return set.cascades.rendered && light.shadow_strength > 0.0f ? get_shadow_tile_texture(set.global_tile) : nullptr;
}

void upload_global_light_block(const GlobalLightRender& light, const CascadeState& cascades) {
    geometry::Vector4 pixel[shader_library::max_light_pixel_vectors] = {};
    pixel[1] = {light.colour.x * light.intensity, light.colour.y * light.intensity, light.colour.z * light.intensity,
                light.shadow_strength};
    pixel[2] = light.vector_a;
    pixel[3] = light.vector_b;
    // One more than the highest slot in use, not a count of them: cascades in slots 0 and 2 alone
    // would give 3.
    uint32_t slots_in_use = 0;
    for (uint32_t cascade = 0; cascade < shadow_cascade_capacity; ++cascade) {
        // Transposed: (s, t, depth) are the matrix's first three columns.
        const float* const matrix = &cascades.matrices[cascade].rows[0].x;
        for (uint32_t column = 0; column < 3; ++column) {
            // Cascade 2, column 1 goes to vector 7 after the fixed ones and holds elements 1, 5, 9
            // and 13. This reads the matrix as 16 floats in a row, so its rows must lie next to
            // each other.
            pixel[shader_library::global_light_fixed_pixel_vectors + 3 * cascade + column] = {
                matrix[column], matrix[4 + column], matrix[8 + column], matrix[12 + column]};
        }
        // The shaders take a slot whose s row is zero for one without a cascade.
        if (matrix[0] != 0.0f || matrix[4] != 0.0f || matrix[8] != 0.0f || matrix[12] != 0.0f) {
            slots_in_use = cascade + 1;
        }
    }
    // The shaders look no further than the last slot holding a cascade: a
    // software rasteriser would otherwise test the empty ones on every pixel.
    pixel[0] = {light.direction.x, light.direction.y, light.direction.z, static_cast<float>(slots_in_use)};
    const geometry::Vector4 far_distances{cascades.far_distances[0], cascades.far_distances[1],
                                          cascades.far_distances[2], cascades.far_distances[3]};
    shader_library::set_light_constants(pixel, shadow_cascade_capacity, far_distances);
}

void compute_spot_shadow_matrix(LightRender& light) {
    // The context is thrown away; only its view-projection is wanted. It is built from the same
    // light view source as in render_spot_light_pass, so lookups match what was drawn. No tile
    // enters it: the coordinates run over the light's own view, not the whole map.
    VisibilityContext context;
    context.flags = context_flag_light_view;
    context.set_light_view(get_light_view_source(light));
    store_matrix(light, make_shadow_texture_matrix(context.view_projection, ShadowDepthForm::spot_light));
}

}  // namespace zolt::renderer

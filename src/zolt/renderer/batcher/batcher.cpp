/*
 * Keeps the record of which render layers are active and offers geometry to them.
 * set_active_render_layers builds an index from pass slot to layers, and queue_render_request
 * combines it with the material's pass mask to visit just the layers concerned, noting which of
 * them accept. The install and remove functions connect the batcher's and layers' steps to the
 * rendering command hooks and take them out again.
 */
#include "zolt/renderer/batcher/batcher.h"

#include <bit>

#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/lighting_warm_up.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/batcher/render_layer.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/batcher/screen_copies.h"
#include "zolt/renderer/batcher/stream_pool.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_warm_up.h"

namespace zolt::renderer {

namespace {

// Starts with no active slots, so a request queued before set_active_render_layers reaches no
// layer.
LayerActivity activity;

}  // namespace

const LayerActivity& get_layer_activity() {
    return activity;
}

// Rebuilds the index from nothing but leaves accepted_layers alone, so changing the active layers
// does not forget which ones took requests.
void set_active_render_layers(uint32_t mask) {
    activity.active_layers = 0;
    activity.active_slots = 0;
    for (uint32_t& layers : activity.layers_of_slot) {
        layers = 0;
    }
    for (uint32_t index = 0; index < render_layer_count; ++index) {
        RenderLayer* const layer = get_render_layer(index);
        if (layer != nullptr && (mask >> index & 1) != 0) {
            activity.active_layers |= 1u << index;
            activity.active_slots |= layer->pass_slot_mask;
            // slots & (slots - 1) drops the lowest set bit, so a mask of 0b1010 visits slot 1,
            // then slot 3, and stops.
            for (uint32_t slots = layer->pass_slot_mask; slots != 0; slots &= slots - 1) {
                activity.layers_of_slot[std::countr_zero(slots)] |= 1u << index;
            }
        }
    }
}

void clear_accepted_render_layers() {
    activity.accepted_layers = 0;
}

void queue_render_request(const RenderInfo& info, const Stream* const* streams, uint16_t stream_word,
                          Material* material, uint16_t first_index, uint16_t index_count) {
    // Only the active layers that take one of the material's slots are
    // visited, lowest layer first.
    uint32_t layers = 0;
    for (uint32_t slots = material->pass_mask & activity.active_slots; slots != 0; slots &= slots - 1) {
        // Merging into one mask keeps a layer that takes several of the material's slots from
        // being offered the request twice: layer 2 in slots 1 and 3 is still one bit.
        layers |= activity.layers_of_slot[std::countr_zero(slots)];
    }
    for (layers &= ~info.skipped_layers; layers != 0; layers &= layers - 1) {
        const auto index = static_cast<uint32_t>(std::countr_zero(layers));
        RenderLayer* const layer = get_render_layer(index);
        // A refusal leaves the layer's bit as it was, so an earlier acceptance still counts.
        if (layer->queue_request(index, info, streams, stream_word, material, first_index, index_count)) {
            activity.accepted_layers |= 1u << index;
        }
    }
}

void install_batcher_rendering_steps() {
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.initialize_batcher = &initialize_batcher_pools;
    hooks.create_screen_copies = &create_screen_copies;
    hooks.initialize_render_layers = &initialize_render_layers;
    hooks.update_render_layers = &update_render_layers;
    hooks.warm_up_render_layers = &warm_up_render_layers;
    hooks.take_screen_copy_references = &take_screen_copies;
    hooks.clear_screen_copy_references = &clear_screen_copies;
    set_warm_up_lighting(&warm_up_lighting);
    hooks.shut_down_renderer = [] {
        release_batcher_pools();
        release_all_streams();
    };
}

// Each hook set by the install function needs its reset here. The layers' materials are forgotten
// as well, a step with no counterpart in the install function.
void remove_batcher_rendering_steps() {
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.initialize_batcher = nullptr;
    hooks.create_screen_copies = nullptr;
    hooks.initialize_render_layers = nullptr;
    hooks.update_render_layers = nullptr;
    hooks.warm_up_render_layers = nullptr;
    hooks.take_screen_copy_references = nullptr;
    hooks.clear_screen_copy_references = nullptr;
    hooks.shut_down_renderer = nullptr;
    set_warm_up_lighting(nullptr);
    forget_render_layer_materials();
}

}  // namespace zolt::renderer

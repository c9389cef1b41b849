/*
 * Draws the debug layer of a view through a hook that is set while the server is registered. A
 * draw first works out whether physics geometry, world outlines or scripted primitives have
 * something to show, and begins no run when none has. Otherwise a single DebugDrawState run
 * encloses the three groups, in that order. Objects made for one frame are kept as handles and
 * destroyed later in one sweep.
 */
#include "zolt/renderer/debug_draw/debug_draw_server.h"

#include "zolt/core/object_server/stream_words.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/debug_draw/debug_draw_primitives.h"
#include "zolt/renderer/debug_draw/debug_draw_world_outlines.h"

namespace zolt::renderer {

DebugDrawServer debug_draw_server;
DebugDrawHooks debug_draw_hooks;

void DebugDrawServer::register_server() {
    PooledServer::register_server();
    mask_ = 0;
    frame_object_count_ = 0;
    render_view_hooks.render_debug_draw = [] { debug_draw_server.render(); };
}

void DebugDrawServer::unregister_server() {
    // The hook goes first, so no draw can reach the server while its pool is being taken down.
    render_view_hooks.render_debug_draw = nullptr;
    PooledServer::unregister_server();
    frame_object_count_ = 0;
}

void DebugDrawServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    core::write_u32(stream, mask_);
}

bool DebugDrawServer::load(storage::LoadStream& stream) {
    return PooledServer::load(stream) && core::read_u32(stream, mask_);
}

void DebugDrawServer::render() {
    PhysicsDebugGeometry physics;
    const bool has_physics =
        debug_draw_hooks.get_physics_debug_geometry != nullptr && debug_draw_hooks.get_physics_debug_geometry(&physics);
    const bool has_objects = !get_live_list().is_empty() && mask_ != 0;
    const bool has_outlines = has_world_outlines(mask_);
    if (!has_physics && !has_objects && !has_outlines) {
        return;
    }
    DebugDrawState state;
    state.begin();
    if (has_physics) {
        state.draw_physics_geometry(physics);
    }
    if (has_outlines) {
        draw_world_outlines(state, mask_);
    }
    if (has_objects) {
        const core::ServerObject* const head = get_live_list().get_head();
        const core::ServerObject* object = head;
        // The live list is a ring and has_objects guarantees a head, so the body runs before the
        // test and stops on coming back to the head.
        do {
            const auto* const primitive = static_cast<const DebugDrawObject*>(object);
            if ((primitive->get_settings().mask & mask_) != 0) {
                state.draw_object(*primitive);
            }
            object = core::ObjectList::get_next(object);
        } while (object != head);
    }
    state.end();
}

bool DebugDrawServer::add_frame_object(core::ObjectHandle object) {
    if (frame_object_count_ == debug_draw_capacity) {
        return false;
    }
    frame_objects_[frame_object_count_++] = object;
    return true;
}

void DebugDrawServer::destroy_frame_objects() {
    for (uint32_t index = 0; index < frame_object_count_; ++index) {
        // An object may be gone before the sweep; its handle then finds nothing and is skipped.
        if (core::ServerObject* const object = get_object_internal(frame_objects_[index])) {
            core::destroy_object(object);
        }
    }
    frame_object_count_ = 0;
}

}  // namespace zolt::renderer

/*
 * Keeps the active viewports in a ring sorted by order value, copies them in update into one
 * render record per slot, links those records in a second ring and draws the enabled ones from
 * there. Drawing takes viewport state from the records and the copied clear colour, so a change to
 * a viewport shows only after update or refresh_render_record has copied it. Both rings are
 * circular, and a walk ends when it meets the head again. Registering installs the hooks that lead
 * the renderer here, and unregistering removes them before the viewports are destroyed.
 */
#include "zolt/renderer/viewport/viewport_server.h"

#include "libs/utility/config_variable_row.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/render_timing.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/view/lightmap_prefetch.h"
#include "zolt/renderer/view/sector_walk.h"
#include "zolt/renderer/view/view_hooks.h"

namespace zolt::renderer {

ViewportServer viewport_server;
uint32_t maximal_fake_shadow_count_limit = default_fake_shadow_limit;

namespace {

const ConfigVariableRow<uint32_t> maximal_fake_shadow_count_limit_row(117, "maximal_fake_shadow_count_limit",
                                                                      &maximal_fake_shadow_count_limit,
                                                                      default_fake_shadow_limit, 0,
                                                                      default_fake_shadow_limit, 0);

// Rings of the active list and the render list: the head's previous is the tail.
template <typename T, T* T::*next, T* T::*previous>
void append(T*& head, T* item) {
    // A lone item is its own neighbour on both sides, so links inside a ring are never null.
    if (head == nullptr) {
        head = item;
        item->*next = item->*previous = item;
        return;
    }
    // The item goes between the tail and the head while the head stays: appending C to A, B gives
    // A, B, C with C's next back at A.
    T* const tail = head->*previous;
    item->*previous = tail;
    item->*next = head;
    tail->*next = item;
    head->*previous = item;
}

}  // namespace

void ViewportServer::register_server() {
    PooledServer::register_server();
    clear_colour_ = render_clear_colour_ = opaque_black_clear_colour;
    active_head_ = nullptr;
    render_head_ = nullptr;
    current_render_ = nullptr;
    rendering_command_hooks.render_viewports = [] { return viewport_server.render_viewports(); };
    install_view_render_hooks();
    view_hooks.traverse_visible_sectors = &servers::traverse_visible_sectors;
}

void ViewportServer::unregister_server() {
    rendering_command_hooks.render_viewports = nullptr;
    remove_view_render_hooks();
    view_hooks.traverse_visible_sectors = nullptr;
    // Nothing draws the viewports any more: those waiting for the rendering
    // side go now, so a world loaded next finds their slots free.
    destroy_all_objects();
    release_dead_objects(true);
    PooledServer::unregister_server();
    active_head_ = nullptr;
    render_head_ = nullptr;
    current_render_ = nullptr;
    // The slots are used again after the next registration, so no ring link or camera snapshot may
    // survive in them.
    for (ViewportRender& record : records_) {
        record = ViewportRender{};
    }
}

void ViewportServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    core::write_u32(stream, clear_colour_);
}

bool ViewportServer::load(storage::LoadStream& stream) {
    if (!PooledServer::load(stream) || !core::read_u32(stream, clear_colour_)) {
        return false;
    }
    // The rendering copy follows at once, so a frame drawn before the next update already has the
    // loaded colour.
    render_clear_colour_ = clear_colour_;
    return true;
}

void ViewportServer::object_released(core::ServerObject* object) {
    ViewportRender& record = get_render_record(static_cast<Viewport*>(object));
    // The record belongs to the slot and outlives the viewport, so the released viewport's camera
    // must not stay in it.
    record.camera = CameraSnapshot{};
}

void ViewportServer::insert_active_viewport(Viewport* viewport) {
    if (active_head_ == nullptr) {
        active_head_ = viewport;
        viewport->active_next = viewport->active_previous = viewport;
        return;
    }
    // Starts at the tail and walks back past higher orders. With orders 0, 5, 5, 9 a new 5 passes
    // the 9, stops at the second 5 and lands between them, so equal orders keep their order of
    // insertion.
    Viewport* after = active_head_->active_previous;
    while (after->get_order() > viewport->get_order()) {
        // The ring has no end of its own: without this test a viewport lower than all the others
        // would go round forever.
        if (after == active_head_) {
            // Lower than every one: the new head.
            append<Viewport, &Viewport::active_next, &Viewport::active_previous>(active_head_, viewport);
            // append has just made the viewport the tail, directly before the old head; moving the
            // head there makes the same place the first one.
            active_head_ = viewport;
            return;
        }
        after = after->active_previous;
    }
    viewport->active_previous = after;
    viewport->active_next = after->active_next;
    after->active_next->active_previous = viewport;
    after->active_next = viewport;
}

void ViewportServer::remove_active_viewport(Viewport* viewport) {
    // Null links mark a viewport outside the ring, so removing it twice does nothing. The last
    // line of this method restores that mark.
    if (viewport->active_next == nullptr) {
        return;
    }
    if (viewport->active_next == viewport) {
        active_head_ = nullptr;
    } else {
        viewport->active_previous->active_next = viewport->active_next;
        viewport->active_next->active_previous = viewport->active_previous;
        if (active_head_ == viewport) {
            active_head_ = viewport->active_next;
        }
    }
    viewport->active_next = viewport->active_previous = nullptr;
}

ViewportRender& ViewportServer::get_render_record(const Viewport* viewport) {
    // By the slot, not the handle: a destroyed viewport's handle names the
    // next slot, or none past the last.
    return records_[static_cast<uint32_t>(viewport - &get_slot(0))];
}

void ViewportServer::refresh_render_record(const Viewport* viewport) {
    viewport->copy_to_render(get_render_record(viewport));
}

void ViewportServer::update() {
    render_clear_colour_ = clear_colour_;
    // Dropping the head is enough to empty the render ring, because append rewrites both links of
    // each record it adds. Records of viewports that are no longer active simply stay unlinked.
    render_head_ = nullptr;
    Viewport* viewport = active_head_;
    while (viewport != nullptr) {
        ViewportRender& record = get_render_record(viewport);
        viewport->copy_to_render(record);
        append<ViewportRender, &ViewportRender::render_next, &ViewportRender::render_previous>(render_head_, &record);
        // The snapshot just found the camera's sector: what lies around it
        // stays resident, so walking on does not wait for its lightmaps.
        if (const Camera* const camera = viewport->find_camera()) {
            if (const servers::Sector* const sector =
                    servers::sector_server.get_typed_object(camera->get_current_sector())) {
                servers::keep_camera_sector_resident(*sector);
            }
        }
        viewport = viewport->active_next != active_head_ ? viewport->active_next : nullptr;
    }
}

bool ViewportServer::render_viewports() {
    if (render_timing_observer.viewports != nullptr) {
        render_timing_observer.viewports(false);
    }
    bool visited = false;
    ViewportRender* record = render_head_;
    while (record != nullptr) {
        if (record->enabled != 0) {
            record->render(render_clear_colour_);
            // Counts an enabled record even when its render returned early for want of a camera,
            // so true does not mean that something was drawn.
            visited = true;
        }
        record = record->render_next != render_head_ ? record->render_next : nullptr;
    }
    // Waits until the loop has passed the last viewport, so every view of the frame comes before
    // the frame objects go. It also runs when no viewport was enabled.
    if (debug_draw_server.is_registered()) {
        debug_draw_server.destroy_frame_objects();
    }
    if (render_timing_observer.viewports != nullptr) {
        render_timing_observer.viewports(true);
    }
    return visited;
}

ViewportRender* ViewportServer::get_next_active_viewport(const ViewportRender* after) {
    if (render_head_ == nullptr) {
        return nullptr;
    }
    // In a ring A, B, C with B disabled, a call after A gives C, and a call after C meets the head
    // and gives null. A caller can therefore loop by passing back the last result until it gets
    // null.
    ViewportRender* record = after == nullptr ? render_head_ : after->render_next;
    if (after != nullptr && record == render_head_) {
        return nullptr;
    }
    for (;;) {
        if (record->enabled != 0 && record->camera.valid != 0) {
            return record;
        }
        record = record->render_next;
        if (record == render_head_) {
            return nullptr;
        }
    }
}

void ViewportServer::set_clear_colour(uint32_t colour) {
    // Another colour is ignored without any sign to the caller, and the old one stays.
    if (colour == opaque_black_clear_colour) {
        clear_colour_ = colour;
    }
}

}  // namespace zolt::renderer

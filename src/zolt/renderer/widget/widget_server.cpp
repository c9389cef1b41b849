/*
 * Owns the widget pool and carries the widget trees through saved games. save writes the
 * framework's records first and the links from parents to children after them; load reads both in
 * that order, and load_children rebuilds the trees from handles. find_widget turns a handle into a
 * live widget, and update_widgets starts layout and painting from the top of each tree.
 */
#include "zolt/renderer/widget/widget_server.h"

#include <utility>
#include <vector>

#include "libs/utility/message_handler.h"
#include "zolt/core/object_server/stream_words.h"

namespace zolt::renderer {

WidgetServer widget_server;

// The type is read from the object's own handle, not from the one passed in, which may be an
// alias. The cast at the end rests on that check.
Widget* find_widget(core::ObjectHandle handle) {
    if (handle == 0 || !widget_server.is_registered()) {
        return nullptr;
    }
    core::ServerObject* const object = core::resolve_handle(handle);
    if (object == nullptr || core::get_handle_server_type(object->get_handle()) != core::server_type::widget) {
        return nullptr;
    }
    return static_cast<Widget*>(object);
}

core::ServerObject* WidgetServer::create_object_internal(uint32_t argument) {
    // Widgets never wait for the renderer, so no free slot is a full pool.
    if (!has_free_slot()) {
        return nullptr;
    }
    return PooledServer::create_object_internal(argument);
}

// load_children refuses a child that already has a parent, so a loaded widget has to start without
// links.
void WidgetServer::object_loaded(core::ServerObject* object) {
    static_cast<Widget*>(object)->clear_tree_links();
}

void WidgetServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        const Widget& widget = *static_cast<Widget*>(object);
        if (widget.first_child == nullptr) {
            return;
        }
        // A record is the parent's handle, its children's handles and a 0. If A holds B and C and
        // no other widget has children, the stream gets A, B, C, 0 and then the closing 0. No live
        // widget has handle 0, so it can end both lists.
        core::write_u32(stream, widget.get_handle());
        const Widget* child = widget.first_child;
        do {
            core::write_u32(stream, child->get_handle());
            child = child->ring_next;
        } while (child != widget.first_child);
        core::write_u32(stream, 0);
    });
    core::write_u32(stream, 0);
}

bool WidgetServer::load(storage::LoadStream& stream) {
    if (!PooledServer::load(stream)) {
        return false;
    }
    // The depths as saved hold what scripts shifted them by (a menu lifted
    // above the HUD); linking the children again would have them counted
    // from 0 again, so they are put back once the trees are whole.
    std::vector<std::pair<Widget*, int16_t>> depths;
    // Has to run after the framework has restored the widgets and before load_children links them.
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        Widget* const widget = static_cast<Widget*>(object);
        depths.emplace_back(widget, widget->depth);
    });
    if (!load_children(stream)) {
        return false;
    }
    for (const auto& [widget, depth] : depths) {
        widget->depth = depth;
    }
    return true;
}

bool WidgetServer::load_children(storage::LoadStream& stream) {
    const auto refuse = [](const char* why, uint32_t first, uint32_t second) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "load failed: widget children record of 0x%08x: %s (0x%08x)", first, why, second);
        return false;
    };
    uint32_t parent_handle = 0;
    // Each child is attached once, so the records end within the pool's
    // count of links; a stream that runs on is broken.
    for (uint32_t records = 0;; ++records) {
        if (!core::read_u32(stream, parent_handle)) {
            return false;
        }
        if (parent_handle == 0) {
            return true;
        }
        Widget* const parent = get_typed_object(parent_handle);
        // records counts parents, including those with an empty list of children, so with room for
        // 1000 widgets the 1001st record is refused.
        if (parent == nullptr || records >= widget_capacity) {
            return refuse("the parent is not a live widget", parent_handle, parent_handle);
        }
        uint32_t child_handle = 0;
        for (;;) {
            if (!core::read_u32(stream, child_handle)) {
                return false;
            }
            if (child_handle == 0) {
                break;
            }
            Widget* const child = get_typed_object(child_handle);
            if (child == nullptr) {
                return refuse("the child is not a live widget", parent_handle, child_handle);
            }
            // A child listed twice, under the same parent or another, is stopped here the second
            // time.
            if (child->parent != nullptr) {
                return refuse("the child has a parent already", parent_handle, child_handle);
            }
            // Asked before linking, because a widget placed below itself would turn the walks
            // through the tree into endless loops.
            if (!child->may_attach_below(*parent)) {
                return refuse("the child is a canvas or would hold its parent", parent_handle, child_handle);
            }
            child->set_parent(parent, true);
        }
    }
}

void WidgetServer::update_widgets() {
    core::for_each_live_object(this, [](core::ServerObject* object) {
        Widget& widget = *static_cast<Widget*>(object);
        // Widgets with a parent are reached by the walk down from their top; starting from them as
        // well would go through their subtrees again.
        if (widget.parent == nullptr) {
            widget.update_and_paint();
        }
    });
}

}  // namespace zolt::renderer

/*
 * Lays out widget trees and passes a changed widget's place, depth and visibility to the object
 * that shows it. update_and_paint first sees to it that depths and sizes exist, then goes down the
 * tree and runs call_painter for widgets marked as changed. call_painter picks a paint function by
 * the server type in the painter's handle. Displays and texts are written through set_property,
 * while a game object gets a task that runs its own painting code.
 */
#include "libs/utility/fatal_error.h"
#include "zolt/core/script/task.h"
#include "zolt/network/game_server.h"
#include "zolt/renderer/display/display.h"
#include "zolt/renderer/text/text.h"
#include "zolt/renderer/widget/widget.h"

namespace zolt::renderer {

namespace {

// The id is stored in the value as well as passed to set_property, so callers name it twice.
core::Property make_pair(uint32_t id, float x, float y) {
    core::Property value;
    const float values[2] = {x, y};
    value.set_floats(id, values, 2);
    return value;
}

core::Property make_word(uint32_t id, uint32_t word) {
    core::Property value;
    value.set_u32(id, word);
    return value;
}

core::Property make_number(uint32_t id, float number) {
    core::Property value;
    value.set_float(id, number);
    return value;
}

// Through the element's own setters, so that it joins the display dirty
// list. The pivot is scaled as the quad scales it, so the quad's corner
// lands on the widget's corner whatever the element's scale.
void paint_display(const Widget& widget, Display& display) {
    namespace d = display_property;
    const OverlayQuad& quad = display.geometry;
    display.set_property(d::position, make_pair(d::position, widget.position[0] + quad.pivot.x * quad.scale.x,
                                                widget.position[1] + quad.pivot.y * quad.scale.y));
    display.set_property(d::size, make_pair(d::size, widget.size[0], widget.size[1]));
    // A negative depth keeps its sign on the way to the unsigned word: -2 goes out as 0xFFFFFFFE.
    display.set_property(d::layer, make_word(d::layer, static_cast<uint32_t>(static_cast<int32_t>(widget.depth))));
    display.set_property(d::visible, make_word(d::visible, widget.visible));
}

void paint_text(const Widget& widget, Text& text) {
    namespace t = text_property;
    if (text.wrap_width != static_cast<uint16_t>(widget.size[0])) {
        text.set_property(t::wrap_width, make_number(t::wrap_width, static_cast<float>(widget.size[0])));
    }
    // Has to come after the wrap width is set and before the measurements are read, or the text
    // would be aligned by its old size.
    text.update_layout();
    const int32_t text_width = static_cast<int32_t>(text.layout.width);
    const int32_t text_height = static_cast<int32_t>(text.layout.height);
    // The alignment works on the space the text leaves free: a widget 200 wide around text 150
    // wide passes on 50. Text larger than the widget passes on a negative number.
    text.set_property(
        t::position,
        make_pair(t::position,
                  compute_aligned_position(widget.size[0] - text_width, widget.alignment[0], widget.position[0]),
                  compute_aligned_position(widget.size[1] - text_height, widget.alignment[1], widget.position[1])));
    text.set_property(t::layer, make_word(t::layer, static_cast<uint32_t>(static_cast<int32_t>(widget.depth))));
    text.set_property(t::visible, make_word(t::visible, widget.visible));
}

// The game object's painting code runs as a task of the object, handed the
// widget and the code the way a message handler is handed its message.
void paint_game_object(const Widget& widget, servers::GameObject& game_object) {
    core::Property code;
    // An object without painting code is skipped.
    if (!game_object.get_property(core::property_id::game_object::widget_paint_code, code)) {
        return;
    }
    if (core::Task* const task = game_object.create_task()) {
        task->set_argument(0, widget.get_handle());
        task->set_argument(1, code.get_u32());
    }
}

}  // namespace

void Widget::update_and_paint() {
    Widget* const root = layout_root;
    Widget* const top = root->parent != nullptr ? root->parent : root;
    if (top->depth == -1) {
        top->assign_depths(0);
    }
    // A width of -1 marks a layout still to be made. It has to be made before the walk below,
    // since painting reads positions and sizes.
    if (root->size[0] == -1) {
        root->lay_out_as_root();
    }
    Widget* const first = first_child;
    if (first != nullptr) {
        // The children form a ring, so the walk ends when it meets the first again. Children are
        // painted before their parent.
        Widget* child = first;
        do {
            child->update_and_paint();
            child = child->ring_next;
        } while (child != first);
    }
    if (changed != 0) {
        call_painter();
        // Cleared even when call_painter found no painter or a dead one; the widget is not painted
        // again until something marks it.
        changed = 0;
    }
}

void Widget::call_painter() {
    if (painter == 0) {
        return;
    }
    // The painter is kept as a handle, so its object may be gone by now; then nothing is painted.
    core::ServerObject* const object = core::get_object(painter);
    if (object == nullptr) {
        return;
    }
    switch (core::get_handle_server_type(painter)) {
    case core::server_type::display:
        paint_display(*this, *static_cast<Display*>(object));
        break;
    case core::server_type::text:
        paint_text(*this, *static_cast<Text*>(object));
        break;
    case core::server_type::game:
        paint_game_object(*this, *static_cast<servers::GameObject*>(object));
        break;
    default:
        ZOLT_PANIC("unsupported painter 0x%08x", painter);
    }
}

}  // namespace zolt::renderer

/*
 * Widgets hang in trees: each has a parent pointer, a circular ring of siblings and the first
 * child of its own ring, plus a pointer to the root its layout is computed from. Properties are
 * read and written by id, and ids unknown to the widget fall through to the server object and then
 * to a dictionary of extra properties. Writes that affect layout do not compute it; they put the
 * mark -1 into the width of the layout root, and changes of tree shape also put -1 into the depth
 * of the topmost widget. Reads of positions, sizes and depths first bring those values up to date.
 */
#include "zolt/renderer/widget/widget.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "libs/utility/message_handler.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/renderer/widget/widget_server.h"

namespace zolt::renderer {

namespace {

namespace p = widget_property;

// The property type sits in the top byte of a type word; the lower 24 bits stay 0 here.
constexpr uint32_t small_word = core::property_type::signed_integer << 24;
constexpr uint32_t unsigned_word = core::property_type::unsigned_integer << 24;
constexpr uint32_t pair_word = core::property_type::vector2 << 24;
constexpr uint32_t quad_word = core::property_type::vector4 << 24;

// The anchors in the order of their ids: top row, middle row, bottom row,
// each left, centre, right.
constexpr uint32_t anchor_ids[] = {p::top_left,     p::top_centre,  p::top_right,     p::middle_left, p::centre,
                                   p::middle_right, p::bottom_left, p::bottom_centre, p::bottom_right};

// Sides in the order the four-value properties list them.
constexpr WidgetSide listed_sides[] = {side_top, side_left, side_right, side_bottom};

// Saturates instead of wrapping, so 40000 is stored as 32767. Negative values pass, which the
// maximum fields need: they start at -1 or may be set below 0.
int16_t clamp_length(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// For fields that may not be negative: -5 becomes 0. Load refuses negative values in these fields,
// so setters have to keep to this.
int16_t clamp_minimum(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, 0, INT16_MAX));
}

// A script float as a stored length: truncated, kept in 16 bits; a value
// that is not a number is refused.
bool truncate_float(float value, int64_t& out) {
    // Clamping leaves a NaN as it is, and converting a NaN to an integer is undefined, so it has
    // to be turned away first.
    if (std::isnan(value)) {
        return false;
    }
    // The clamp keeps the conversion in range even for infinities. Its bounds lie outside 16 bits,
    // so a huge value still saturates later: 1e9 gives 65536 here and 32767 after clamp_length.
    // Truncation goes towards zero, -3.7 giving -3.
    out = static_cast<int64_t>(std::clamp(value, -65536.0f, 65536.0f));
    return true;
}

// Stops at the first NaN with out partly filled, so callers must return before they store anything
// from it.
bool read_floats(const core::Property& value, uint32_t count, int64_t* out) {
    for (uint32_t lane = 0; lane < count; ++lane) {
        if (!truncate_float(value.get_float(static_cast<int>(lane)), out[lane])) {
            return false;
        }
    }
    return true;
}

void put_pair(core::Property& out, float x, float y) {
    const float values[2] = {x, y};
    out.set_floats(pair_word, values, 2);
}

// The arrays are indexed by WidgetSide while scripts see top, left, right, bottom; listed_sides
// translates between the two orders.
void put_sides(core::Property& out, const int16_t* sides) {
    float values[4];
    for (uint32_t index = 0; index < 4; ++index) {
        values[index] = static_cast<float>(sides[listed_sides[index]]);
    }
    out.set_floats(quad_word, values, 4);
}

// The side a one-side margin or inset id names, the ids running top, left,
// right, bottom from the first.
bool find_side(uint32_t id, uint32_t first, WidgetSide& side) {
    // The four ids must be consecutive for this range test and for the subtraction below: first +
    // 2 gives index 2, the right side.
    if (id < first || id > first + 3) {
        return false;
    }
    side = listed_sides[id - first];
    return true;
}

// The same for a getter, which also takes the bare keys.
bool names_side(uint32_t id, uint32_t first, WidgetSide& side) {
    // Each id is compared through names_property, since a bare key cannot be turned into an index
    // by subtraction. Without a match side keeps its old value.
    for (uint32_t index = 0; index < 4; ++index) {
        if (core::names_property(id, first + index)) {
            side = listed_sides[index];
            return true;
        }
    }
    return false;
}

void write_s16(storage::SaveStream& stream, int16_t value) {
    core::write_bytes(stream, &value, sizeof value);
}

bool read_s16(storage::LoadStream& stream, int16_t& value) {
    return core::read_bytes(stream, &value, sizeof value);
}

// Shared by set_painter and load, so that both accept the same kinds of painter.
bool is_painter_type(uint32_t type) {
    return type == core::server_type::display || type == core::server_type::text || type == core::server_type::game;
}

}  // namespace

// Leaves a ring of one, the form that set_parent recognises as having no siblings. Neighbours are
// not told, so this is only for a widget that nothing links to; a linked one must go through
// set_parent.
void Widget::clear_tree_links() {
    parent = nullptr;
    ring_next = ring_previous = this;
    first_child = nullptr;
    layout_root = this;
}

void Widget::initialize(uint32_t) {
    clear_tree_links();
    painter = 0;
    position[0] = position[1] = 0.0f;
    // A new widget is a tree of its own that has never been laid out.
    size[0] = -1;
    // Only the width carries the stale mark, so the height can start at 0.
    size[1] = 0;
    // The stale mark for depths, which counts on the topmost widget of a tree; a new widget is its
    // own topmost.
    depth = -1;
    changed = 0;
    visible = 1;
    hit_testable = 0;
    layout_type = static_cast<uint8_t>(WidgetType::overlay);
    priority = 0;
    alignment[0] = alignment[1] = 0;
    for (uint32_t axis = 0; axis < 2; ++axis) {
        minimum_size[axis] = 0;
        // A negative maximum is a legal value, unlike a negative minimum: clamp_length keeps it
        // and load accepts it.
        maximum_size[axis] = -1;
        offset[axis] = 0;
        computed_minimum[axis] = computed_maximum[axis] = 0;
    }
    std::fill(std::begin(minimum_margin), std::end(minimum_margin), int16_t{0});
    std::fill(std::begin(maximum_margin), std::end(maximum_margin), int16_t{0});
    std::fill(std::begin(inset), std::end(inset), int16_t{0});
    minimum_spacing = maximum_spacing = 0;
    dictionary = 0;
}

// Leaves the tree before the widget goes, so that no neighbour, parent or child keeps a pointer to
// it. The children are not destroyed; each becomes a tree of its own.
void Widget::finalize() {
    set_parent(nullptr, true);
    // Detaching the first child moves first_child on to the next one, or to null after the last,
    // which ends the loop.
    while (first_child != nullptr) {
        first_child->set_parent(nullptr, true);
    }
    core::destroy_extra_properties(dictionary);
}

// One step above the layout root is enough. A layout root has a parent only when that parent is a
// canvas, and a canvas never has a parent. For a label in a panel on a canvas, the layout root is
// the panel and the top is the canvas.
Widget* Widget::get_top() const {
    Widget* const root = layout_root;
    return root->parent != nullptr ? root->parent : root;
}

// The depth mark goes on the topmost widget and the size mark on the layout root. Other layout
// roots below the same canvas therefore keep their layout while the depths of the whole tree are
// renewed.
void Widget::mark_tree_stale() {
    get_top()->depth = -1;
    layout_root->size[0] = -1;
}

// For changes of lengths, alignment, spacing or priority, which leave the tree's shape alone and
// so need no new depths.
void Widget::make_stale() {
    layout_root->size[0] = -1;
}

namespace {

// Recurses through the whole subtree without stopping at a canvas, which is correct because a
// canvas can only be at the top of a tree.
void set_subtree_root(Widget& widget, Widget* root) {
    widget.layout_root = root;
    Widget* const first = widget.first_child;
    if (first == nullptr) {
        return;
    }
    Widget* child = first;
    // The ring has no null end, so the walk runs until it is back at the first child.
    do {
        set_subtree_root(*child, root);
        child = child->ring_next;
    } while (child != first);
}

// Previous and next may be the same widget: beside a lone A, both links of A end up at the new
// widget and both of its links at A. The widget's old links are overwritten, so it must be out of
// its former ring first, and the parent's first_child is left for the caller to adjust.
void link_between(Widget& widget, Widget& previous, Widget& next) {
    widget.ring_previous = &previous;
    widget.ring_next = &next;
    previous.ring_next = &widget;
    next.ring_previous = &widget;
}

}  // namespace

// Detaches first, then attaches, so it also moves a widget to the front or end under its present
// parent. It does not look for cycles or for a canvas being attached; callers taking handles from
// scripts check that with may_attach_below.
void Widget::set_parent(Widget* new_parent, bool at_end) {
    if (parent != nullptr) {
        // Must run before the links change, while layout_root still leads to the tree being left.
        // The call at the end marks the tree being joined.
        mark_tree_stale();
        if (ring_next == this) {
            parent->first_child = nullptr;
        } else {
            ring_previous->ring_next = ring_next;
            ring_next->ring_previous = ring_previous;
            // When the first child leaves, its successor takes over; otherwise the parent would
            // point to a widget no longer in the ring.
            if (parent->first_child == this) {
                parent->first_child = ring_next;
            }
        }
        ring_next = ring_previous = this;
        parent = nullptr;
    }
    if (new_parent != nullptr) {
        Widget* const first = new_parent->first_child;
        if (first == nullptr) {
            new_parent->first_child = this;
        } else {
            // Front and end are the same place in a ring, between the last child and the first.
            // Adding W to A, B, C gives the ring A, B, C, W either way; leaving first_child at A
            // makes W last, and moving it to W makes W first.
            link_between(*this, *first->ring_previous, *first);
            if (!at_end) {
                new_parent->first_child = this;
            }
        }
        parent = new_parent;
    }
    // Below a canvas a widget is a layout root of its own; a detached
    // subtree is its own tree again.
    set_subtree_root(*this, parent == nullptr || parent->is_canvas() ? this : parent->layout_root);
    // Comes after the new roots are set, so that the marks land on the tree the widget now belongs
    // to.
    mark_tree_stale();
}

// The sibling must have a parent and must not be this widget itself; set_tree_link checks both.
// After and before mean ring order here, not reading order.
void Widget::move_beside(Widget& sibling, bool after) {
    Widget* const new_parent = sibling.parent;
    // Detaching comes before the sibling's links are read below, because this widget may be its
    // neighbour in the same ring and those links then change.
    set_parent(nullptr, true);
    if (after) {
        link_between(*this, sibling, *sibling.ring_next);
    } else {
        link_between(*this, *sibling.ring_previous, sibling);
        // Only insertion before the first child changes which child is first. Insertion after the
        // last one lands between last and first, and so makes the widget the new last.
        if (new_parent->first_child == &sibling) {
            new_parent->first_child = this;
        }
    }
    parent = new_parent;
    set_subtree_root(*this, new_parent->is_canvas() ? this : new_parent->layout_root);
    mark_tree_stale();
}

// The walk starts at the new parent itself, so a widget can be attached neither below itself nor
// below one of its descendants.
bool Widget::may_attach_below(const Widget& new_parent) const {
    if (is_canvas()) {
        return false;
    }
    // Trees hold no cycles, so the walk up ends; the bound is the pool.
    const Widget* above = &new_parent;
    for (uint32_t step = 0; above != nullptr && step <= widget_capacity; ++step) {
        if (above == this) {
            return false;
        }
        above = above->parent;
    }
    // Only a walk that reached the top allows the attachment; one stopped by the bound still has a
    // widget in hand and refuses.
    return above == nullptr;
}

// The ring keeps one order and the parent's layout decides in which direction it is read. With the
// ring A, B, C, a parent that reads backwards has C as its first child and A as its last.
Widget* Widget::get_first_in_reading_order() const {
    if (first_child == nullptr) {
        return nullptr;
    }
    return reads_backwards() ? first_child->ring_previous : first_child;
}

Widget* Widget::get_last_in_reading_order() const {
    if (first_child == nullptr) {
        return nullptr;
    }
    return reads_backwards() ? first_child : first_child->ring_previous;
}

// The ring closes on itself, so the ends must be tested by hand. In A, B, C read backwards, the
// next after C is B, and A has none because it is the ring's first child.
Widget* Widget::get_next_in_reading_order() const {
    if (parent == nullptr) {
        return nullptr;
    }
    if (parent->reads_backwards()) {
        return this == parent->first_child ? nullptr : ring_previous;
    }
    return ring_next == parent->first_child ? nullptr : ring_next;
}

// The mirror of get_next_in_reading_order: read backwards, C has no previous because the ring
// returns to the first child after it.
Widget* Widget::get_previous_in_reading_order() const {
    if (parent == nullptr) {
        return nullptr;
    }
    if (parent->reads_backwards()) {
        return ring_next == parent->first_child ? nullptr : ring_next;
    }
    return this == parent->first_child ? nullptr : ring_previous;
}

// Returns false with the tree unchanged when a link is refused. Sibling and child ids place the
// given widget relative to this one, while the parent id moves this one.
bool Widget::set_tree_link(uint32_t id, core::ObjectHandle handle) {
    // Handle 0 has a meaning of its own only for the parent, where it detaches the widget.
    if (id == p::parent && handle == 0) {
        set_parent(nullptr, true);
        return true;
    }
    Widget* const given = find_widget(handle);
    if (given == nullptr) {
        return false;
    }
    switch (id) {
    case p::parent:
        if (!may_attach_below(*given)) {
            return false;
        }
        // The widget becomes the last child in reading order. Where the parent reads backwards,
        // that place is the front of the ring.
        set_parent(given, !given->reads_backwards());
        return true;
    case p::next_sibling:
    case p::previous_sibling: {
        // A sibling needs a parent to share. The widget cannot go beside itself, since move_beside
        // would detach it and lose the place, and the given widget must not be an ancestor of that
        // parent.
        if (parent == nullptr || given == this || !given->may_attach_below(*parent)) {
            return false;
        }
        const bool after_in_reading = id == p::next_sibling;
        // The comparison turns reading order into ring order: the next sibling under a parent that
        // reads backwards goes before this widget in the ring.
        given->move_beside(*this, after_in_reading != parent->reads_backwards());
        return true;
    }
    case p::first_child:
    case p::last_child:
        if (!given->may_attach_below(*this)) {
            return false;
        }
        // The same translation for the ends: last child reading forwards and first child reading
        // backwards both go to the end of the ring.
        given->set_parent(this, (id == p::last_child) != reads_backwards());
        return true;
    default:
        return false;
    }
}

// Handle 0, or one whose object no longer resolves, clears the painter and still counts as
// success; only an object of the wrong kind is refused.
bool Widget::set_painter(core::ObjectHandle handle) {
    core::ObjectHandle resolved = 0;
    if (handle != 0) {
        const core::ServerObject* const object = core::resolve_handle(handle);
        if (object != nullptr) {
            // Any other kind would end the program when the widget paints.
            if (!is_painter_type(core::get_handle_server_type(object->get_handle()))) {
                return false;
            }
            resolved = object->get_handle();
        }
    }
    // Setting the same painter again does not mark the widget as changed.
    if (resolved != painter) {
        painter = resolved;
        changed = 1;
    }
    return true;
}

namespace {

// Looks at the whole subtree, because a shift moves widgets deeper than the one whose depth is
// being set.
int32_t find_deepest(const Widget& widget) {
    int32_t deepest = widget.depth;
    Widget* const first = widget.first_child;
    if (first != nullptr) {
        Widget* child = first;
        do {
            deepest = std::max(deepest, find_deepest(*child));
            child = child->ring_next;
        } while (child != first);
    }
    return deepest;
}

}  // namespace

bool Widget::set_depth(int32_t value) {
    // The stored depth may be out of date, and the shift below is computed from it.
    ensure_depths();
    if (value == depth) {
        return true;
    }
    // The whole layout tree is shifted, not just this widget, and the shift downwards is limited
    // by the depth of the topmost widget. In a tree without a canvas whose root is at 2, a widget
    // at 5 asked to go to 1 gets a shift of max(-4, -2) = -2 and ends at 3.
    const int32_t delta = std::max(value - depth, -static_cast<int32_t>(get_top()->depth));
    // A shift past the stored range would wrap the layers around.
    if (find_deepest(*layout_root) + int64_t{delta} > INT16_MAX) {
        return false;
    }
    layout_root->shift_depths(delta);
    return true;
}

bool Widget::get_anchor(uint32_t anchor, float& x, float& y) const {
    // The layout is computed on demand, even from a const getter, so the const is cast away here.
    const_cast<Widget*>(this)->ensure_layout();
    // Anchor 5, middle right, gives column 2 and row 1: the full width and half the height are
    // added. Halves are whole numbers, a width of 5 giving 2.
    const uint32_t column = anchor % 3;
    const uint32_t row = anchor / 3;
    x = position[0] + static_cast<float>(column == 0 ? 0 : column == 1 ? size[0] / 2 : size[0]);
    // The position is the bottom left corner and y grows upwards, so the top row adds the full
    // height and the bottom row nothing.
    y = position[1] + static_cast<float>(row == 2 ? 0 : row == 1 ? size[1] / 2 : size[1]);
    return true;
}

bool Widget::move_anchor_to(uint32_t anchor, float x, float y) {
    // An infinite or undefined coordinate would spread to the whole tree, and load refuses a saved
    // game with such a position.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    float current_x = 0.0f;
    float current_y = 0.0f;
    get_anchor(anchor, current_x, current_y);
    // Moves the whole layout tree by the difference, so the widgets keep their places relative to
    // each other. An anchor at x 10 sent to 25 moves the tree by 15.
    layout_root->move_tree(x - current_x, y - current_y);
    return true;
}

// The ids are compared one after another through names_property, so a switch over plain ids would
// not do. The widget's own properties come first, then those of the server object, then the extra
// ones.
bool Widget::get_property(uint32_t id, core::Property& out) const {
    Widget& self = *const_cast<Widget*>(this);
    const auto word = [&](uint32_t type_word, uint32_t value) { out.set_u32(type_word, value); };
    const auto small = [&](int32_t value) { out.set_u32(small_word, static_cast<uint32_t>(value)); };
    const auto handle_of = [&](const Widget* widget) {
        word(core::type_word::unsigned_integer, widget != nullptr ? widget->get_handle() : 0);
    };
    // A question for one kind of painter gets 0 when the painter is of another kind; the plain
    // painter id returns it whatever its kind.
    const auto painter_if = [&](uint32_t type) {
        word(core::type_word::unsigned_integer,
             painter != 0 && core::get_handle_server_type(painter) == type ? painter : 0);
    };
    WidgetSide side = side_left;
    for (uint32_t anchor = 0; anchor < 9; ++anchor) {
        if (core::names_property(id, anchor_ids[anchor])) {
            float x = 0.0f;
            float y = 0.0f;
            get_anchor(anchor, x, y);
            put_pair(out, x, y);
            return true;
        }
    }
    if (core::names_property(id, p::position)) {
        // Without this the answer could be from before the last change, and for sizes it could be
        // the stale mark -1.
        self.ensure_layout();
        put_pair(out, position[0], position[1]);
    } else if (core::names_property(id, p::size)) {
        self.ensure_layout();
        put_pair(out, size[0], size[1]);
    } else if (core::names_property(id, p::width)) {
        self.ensure_layout();
        word(unsigned_word, static_cast<uint32_t>(size[0]));
    } else if (core::names_property(id, p::height)) {
        self.ensure_layout();
        word(unsigned_word, static_cast<uint32_t>(size[1]));
    } else if (core::names_property(id, p::depth)) {
        self.ensure_depths();
        small(depth);
    } else if (core::names_property(id, p::layout_type)) {
        small(layout_type);
    } else if (core::names_property(id, p::text_painter)) {
        painter_if(core::server_type::text);
    } else if (core::names_property(id, p::game_object_painter)) {
        painter_if(core::server_type::game);
    } else if (core::names_property(id, p::display_painter)) {
        painter_if(core::server_type::display);
    } else if (core::names_property(id, p::painter)) {
        word(core::type_word::unsigned_integer, painter);
    } else if (core::names_property(id, p::layout_root)) {
        handle_of(layout_root);
    } else if (core::names_property(id, p::parent)) {
        handle_of(parent);
    } else if (core::names_property(id, p::next_sibling)) {
        handle_of(get_next_in_reading_order());
    } else if (core::names_property(id, p::previous_sibling)) {
        handle_of(get_previous_in_reading_order());
    } else if (core::names_property(id, p::first_child)) {
        handle_of(get_first_in_reading_order());
    } else if (core::names_property(id, p::last_child)) {
        handle_of(get_last_in_reading_order());
    } else if (core::names_property(id, p::priority)) {
        small(priority);
    } else if (core::names_property(id, p::alignment)) {
        put_pair(out, alignment[0], alignment[1]);
    } else if (core::names_property(id, p::alignment_x)) {
        small(alignment[0]);
    } else if (core::names_property(id, p::alignment_y)) {
        small(alignment[1]);
    } else if (core::names_property(id, p::minimum_size)) {
        put_pair(out, minimum_size[0], minimum_size[1]);
    } else if (core::names_property(id, p::minimum_width)) {
        small(minimum_size[0]);
    } else if (core::names_property(id, p::minimum_height)) {
        small(minimum_size[1]);
    } else if (core::names_property(id, p::maximum_size)) {
        put_pair(out, maximum_size[0], maximum_size[1]);
    } else if (core::names_property(id, p::maximum_width)) {
        small(maximum_size[0]);
    } else if (core::names_property(id, p::maximum_height)) {
        small(maximum_size[1]);
    } else if (core::names_property(id, p::margins) || core::names_property(id, p::minimum_margins)) {
        // The plain margins read back the minimum ones. Writing them sets both, but after a
        // separate write of the maximum the two can differ.
        put_sides(out, minimum_margin);
    } else if (names_side(id, p::margin_top, side) || names_side(id, p::minimum_margin_top, side)) {
        small(minimum_margin[side]);
    } else if (core::names_property(id, p::maximum_margins)) {
        put_sides(out, maximum_margin);
    } else if (names_side(id, p::maximum_margin_top, side)) {
        small(maximum_margin[side]);
    } else if (core::names_property(id, p::spacing) || core::names_property(id, p::minimum_spacing)) {
        small(minimum_spacing);
    } else if (core::names_property(id, p::maximum_spacing)) {
        small(maximum_spacing);
    } else if (core::names_property(id, p::insets)) {
        put_sides(out, inset);
    } else if (names_side(id, p::inset_top, side)) {
        small(inset[side]);
    } else if (core::names_property(id, p::offset)) {
        put_pair(out, offset[0], offset[1]);
    } else if (core::names_property(id, p::offset_x)) {
        small(offset[0]);
    } else if (core::names_property(id, p::offset_y)) {
        small(offset[1]);
    } else if (core::names_property(id, p::hit_testable)) {
        small(hit_testable);
    } else if (core::names_property(id, p::visible)) {
        small(visible);
    } else if (ServerObject::get_property(id, out)) {
        return true;
    } else {
        // The last resort; its result tells the caller whether the id is known at all.
        return core::get_extra_property(dictionary, id, out);
    }
    return true;
}

bool Widget::set_property(uint32_t id, const core::Property& value) {
    const int32_t number = value.get_s32();
    int64_t floats[4] = {};
    // The setters that make the layout stale only when the value changes.
    const auto store_if_changed = [&](auto& field, auto given) {
        if (field != given) {
            field = given;
            make_stale();
        }
        return true;
    };
    const auto normalise = [&](WidgetSide side) {
        // Keeps the minimum at 0 or more and lifts a maximum that lies below it: minimum 10 with
        // maximum 4 gives 10 and 10. A negative maximum is left alone.
        minimum_margin[side] = std::max<int16_t>(minimum_margin[side], 0);
        if (maximum_margin[side] >= 0 && maximum_margin[side] < minimum_margin[side]) {
            maximum_margin[side] = minimum_margin[side];
        }
    };
    for (uint32_t anchor = 0; anchor < 9; ++anchor) {
        if (id == anchor_ids[anchor]) {
            return move_anchor_to(anchor, value.get_float(0), value.get_float(1));
        }
    }
    WidgetSide side = side_left;
    if (find_side(id, p::margin_top, side)) {
        // A negative value ends as a minimum of 0 with the negative maximum kept, because
        // normalise corrects only the minimum then.
        minimum_margin[side] = maximum_margin[side] = clamp_length(number);
        normalise(side);
        make_stale();
        return true;
    }
    if (find_side(id, p::minimum_margin_top, side)) {
        minimum_margin[side] = clamp_length(number);
        normalise(side);
        make_stale();
        return true;
    }
    if (find_side(id, p::maximum_margin_top, side)) {
        maximum_margin[side] = clamp_length(number);
        normalise(side);
        make_stale();
        return true;
    }
    if (find_side(id, p::inset_top, side)) {
        inset[side] = clamp_minimum(number);
        make_stale();
        return true;
    }
    switch (id) {
    case p::position:
        // Anchor 6 is the bottom left, which is the position itself.
        return move_anchor_to(6, value.get_float(0), value.get_float(1));
    case p::size:
    case p::minimum_size:
    case p::maximum_size:
        // All lanes are read before any field is written, so a NaN in the second one does not
        // leave half a size behind.
        if (!read_floats(value, 2, floats)) {
            return false;
        }
        for (uint32_t axis = 0; axis < 2; ++axis) {
            // Size sets both bounds to the same value and thereby fixes the length, while the
            // other two ids each touch their own bound. A size of (100, -4) gives 100 and 0 for
            // both bounds.
            if (id != p::maximum_size) {
                minimum_size[axis] = clamp_minimum(floats[axis]);
            }
            if (id == p::size) {
                maximum_size[axis] = minimum_size[axis];
            } else if (id == p::maximum_size) {
                maximum_size[axis] = clamp_length(floats[axis]);
            }
        }
        make_stale();
        return true;
    case p::width:
    case p::height: {
        const uint32_t axis = id == p::width ? 0 : 1;
        minimum_size[axis] = maximum_size[axis] = clamp_minimum(number);
        make_stale();
        return true;
    }
    case p::minimum_width:
    case p::minimum_height:
        return store_if_changed(minimum_size[id == p::minimum_width ? 0 : 1], clamp_minimum(number));
    case p::maximum_width:
    case p::maximum_height:
        return store_if_changed(maximum_size[id == p::maximum_width ? 0 : 1], clamp_length(number));
    case p::depth:
        return set_depth(number);
    case p::layout_type:
        // Types past the canvas have no layout; a canvas never has a parent.
        if (value.get_u32() > last_widget_type || first_child != nullptr ||
            (parent != nullptr && value.get_u32() == static_cast<uint32_t>(WidgetType::canvas))) {
            return false;
        }
        // No layout_root needs setting anew: there are no children whose root could change, and a
        // widget with a parent cannot become a canvas.
        if (layout_type != value.get_u32()) {
            layout_type = static_cast<uint8_t>(value.get_u32());
            mark_tree_stale();
        }
        return true;
    case p::text_painter:
    case p::game_object_painter:
    case p::painter:
    case p::display_painter:
        // All four ids accept any permitted kind of painter; only the getters tell the kinds
        // apart.
        return set_painter(value.get_u32());
    case p::repaint:
        changed = 1;
        return true;
    case p::visible_tree:
        set_visible_tree(value.get_u32() != 0 ? 1 : 0);
        return true;
    case p::layout_root:
        // The layout root follows from the tree and changes only with its links, so it cannot be
        // set directly.
        return false;
    case p::parent:
    case p::next_sibling:
    case p::previous_sibling:
    case p::first_child:
    case p::last_child:
        return set_tree_link(id, value.get_u32());
    case p::priority:
        // The low byte is taken as signed, so 255 is stored as -1.
        return store_if_changed(priority, static_cast<int8_t>(value.get_u32() & 0xFFu));
    case p::alignment:
        // The range is tested after truncation, so -0.5 counts as 0 and passes. Both axes are
        // checked before either is stored.
        if (!read_floats(value, 2, floats) || floats[0] < 0 || floats[0] > last_widget_alignment || floats[1] < 0 ||
            floats[1] > last_widget_alignment) {
            return false;
        }
        if (alignment[0] != floats[0] || alignment[1] != floats[1]) {
            alignment[0] = static_cast<uint8_t>(floats[0]);
            alignment[1] = static_cast<uint8_t>(floats[1]);
            make_stale();
        }
        return true;
    case p::alignment_x:
    case p::alignment_y:
        // An alignment past the end would end the program at the next layout.
        if (value.get_u32() > last_widget_alignment) {
            return false;
        }
        return store_if_changed(alignment[id == p::alignment_x ? 0 : 1], static_cast<uint8_t>(value.get_u32()));
    case p::margins:
    case p::minimum_margins:
    case p::maximum_margins:
        if (!read_floats(value, 4, floats)) {
            return false;
        }
        for (uint32_t index = 0; index < 4; ++index) {
            const WidgetSide listed = listed_sides[index];
            // The plain margins pass both tests and set both bounds; each of the other ids skips
            // one. Every side is normalised afterwards, as either bound may have come into
            // conflict with the other.
            if (id != p::maximum_margins) {
                minimum_margin[listed] = clamp_length(floats[index]);
            }
            if (id != p::minimum_margins) {
                maximum_margin[listed] = clamp_length(floats[index]);
            }
            normalise(listed);
        }
        make_stale();
        return true;
    case p::spacing:
        // A spacing of -1 gives a minimum of 0 and a maximum of -1.
        minimum_spacing = clamp_minimum(number);
        maximum_spacing = clamp_length(number);
        make_stale();
        return true;
    case p::minimum_spacing:
        minimum_spacing = clamp_minimum(number);
        make_stale();
        return true;
    case p::maximum_spacing:
        maximum_spacing = clamp_length(number);
        make_stale();
        return true;
    case p::insets:
        if (!read_floats(value, 4, floats)) {
            return false;
        }
        for (uint32_t index = 0; index < 4; ++index) {
            inset[listed_sides[index]] = clamp_minimum(floats[index]);
        }
        make_stale();
        return true;
    case p::offset:
        if (!read_floats(value, 2, floats)) {
            return false;
        }
        offset[0] = clamp_length(floats[0]);
        offset[1] = clamp_length(floats[1]);
        make_stale();
        return true;
    case p::offset_x:
    case p::offset_y:
        return store_if_changed(offset[id == p::offset_x ? 0 : 1], clamp_length(number));
    case p::hit_testable:
        hit_testable = value.get_u32() != 0 ? 1 : 0;
        return true;
    case p::visible: {
        const uint8_t given = value.get_u32() != 0 ? 1 : 0;
        // Visibility asks for a repaint but does not make the layout stale.
        if (visible != given) {
            visible = given;
            changed = 1;
        }
        return true;
    }
    default:
        if (ServerObject::set_property(id, value)) {
            return true;
        }
        return core::set_extra_property(dictionary, id, value);
    }
}

bool Widget::remove_property(uint32_t id) {
    // Only extra properties can be removed; the widget's own fields are not in the dictionary.
    return core::remove_extra_property(dictionary, id);
}

// Load reads the fields back in exactly this order and width, with no tags between them, so a
// change here needs the same change there. Tree links are not written.
void Widget::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, painter);
    core::write_f32(stream, position[0]);
    core::write_f32(stream, position[1]);
    write_s16(stream, size[0]);
    write_s16(stream, size[1]);
    write_s16(stream, depth);
    for (const uint8_t byte :
         {changed, visible, hit_testable, layout_type, static_cast<uint8_t>(priority), alignment[0], alignment[1]}) {
        core::write_u8(stream, byte);
    }
    for (const int16_t value : {minimum_size[0], minimum_size[1], maximum_size[0], maximum_size[1]}) {
        write_s16(stream, value);
    }
    for (const int16_t* sides : {minimum_margin, maximum_margin}) {
        for (uint32_t side = 0; side < 4; ++side) {
            write_s16(stream, sides[side]);
        }
    }
    write_s16(stream, minimum_spacing);
    write_s16(stream, maximum_spacing);
    for (const int16_t value : inset) {
        write_s16(stream, value);
    }
    write_s16(stream, offset[0]);
    write_s16(stream, offset[1]);
    // Only the dictionary's number is written here, not its contents.
    core::write_u32(stream, dictionary);
}

// Fields are filled as they are read, so after a failure the widget holds a mixture of old and new
// values and must not be used as loaded.
bool Widget::load(storage::LoadStream& stream) {
    // The priority is signed while the loop below reads through pointers to unsigned bytes, so it
    // takes a detour.
    uint8_t priority_byte = 0;
    if (!ServerObject::load(stream) || !core::read_u32(stream, painter) || !core::read_f32(stream, position[0]) ||
        !core::read_f32(stream, position[1]) || !read_s16(stream, size[0]) || !read_s16(stream, size[1]) ||
        !read_s16(stream, depth)) {
        return false;
    }
    for (uint8_t* byte :
         {&changed, &visible, &hit_testable, &layout_type, &priority_byte, &alignment[0], &alignment[1]}) {
        if (!core::read_u8(stream, *byte)) {
            return false;
        }
    }
    priority = static_cast<int8_t>(priority_byte);
    for (int16_t* value : {&minimum_size[0], &minimum_size[1], &maximum_size[0], &maximum_size[1]}) {
        if (!read_s16(stream, *value)) {
            return false;
        }
    }
    for (int16_t* sides : {minimum_margin, maximum_margin}) {
        for (uint32_t side = 0; side < 4; ++side) {
            if (!read_s16(stream, sides[side])) {
                return false;
            }
        }
    }
    if (!read_s16(stream, minimum_spacing) || !read_s16(stream, maximum_spacing)) {
        return false;
    }
    for (int16_t& value : inset) {
        if (!read_s16(stream, value)) {
            return false;
        }
    }
    if (!read_s16(stream, offset[0]) || !read_s16(stream, offset[1]) || !core::read_u32(stream, dictionary)) {
        return false;
    }
    // What the setters never store would end the program in the layout or
    // the painting; a saved game holding it is broken.
    const char* broken = nullptr;
    if (layout_type > last_widget_type) {
        broken = "an invalid layout type";
    } else if (alignment[0] > last_widget_alignment || alignment[1] > last_widget_alignment) {
        broken = "an invalid alignment";
    } else if (painter != 0 && !is_painter_type(core::get_handle_server_type(painter))) {
        // The kind is taken from the handle alone; the painter is not resolved here.
        broken = "a painter that cannot paint";
    } else if (!std::isfinite(position[0]) || !std::isfinite(position[1])) {
        broken = "a position that is not a number";
    } else if (changed > 1 || visible > 1 || hit_testable > 1) {
        broken = "a flag that is neither 0 nor 1";
    } else if (minimum_size[0] < 0 || minimum_size[1] < 0 || minimum_spacing < 0 ||
               std::any_of(std::begin(minimum_margin), std::end(minimum_margin), [](int16_t v) { return v < 0; }) ||
               std::any_of(std::begin(inset), std::end(inset), [](int16_t v) { return v < 0; })) {
        broken = "a negative minimum";
    }
    if (broken != nullptr) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "load failed: widget 0x%08x has %s", get_handle(),
                       broken);
        return false;
    }
    // The stream holds no links, so the widget comes back as a tree of its own and has to be
    // linked again afterwards.
    clear_tree_links();
    // Overrides the width just read, so that the layout is computed again instead of being trusted
    // from the stream.
    size[0] = -1;
    return true;
}

}  // namespace zolt::renderer

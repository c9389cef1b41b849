/*
 * Computes the sizes, positions and layers of widget trees and finds the widget under a point.
 * Limits are gathered from the leaves up, the layout root takes its computed minimum as its size,
 * and each parent then divides its inner area among its children on the way down. The order
 * matters: a parent writes a child's size and position before the child's own pass reads them.
 * Depths are refreshed separately from the layout, while the hit test brings the layout up to date
 * before it compares rectangles.
 */
#include <algorithm>
#include <climits>

#include "libs/utility/fatal_error.h"
#include "zolt/renderer/widget/widget.h"

namespace zolt::renderer {

namespace widget_limits {

int32_t add(int32_t a, int32_t b) {
    // With mixed signs the limited operand is dropped rather than mixed into the weight: add(40,
    // -3) is -3, while add(-1, -2) is -3 because both are weights.
    if ((a < 0) != (b < 0)) {
        return a < 0 ? a : b;
    }
    return a + b;
}

int32_t larger(int32_t a, int32_t b) {
    if ((a < 0) != (b < 0)) {
        return a < 0 ? a : b;
    }
    // Among negative values the heavier weight is the smaller number, so min and max trade places:
    // larger(-1, -3) is -3.
    return a < 0 ? std::min(a, b) : std::max(a, b);
}

int32_t tighter(int32_t a, int32_t b) {
    if ((a < 0) != (b < 0)) {
        return a < 0 ? b : a;
    }
    return a < 0 ? std::max(a, b) : std::min(a, b);
}

}  // namespace widget_limits

namespace {

using widget_limits::add;
using widget_limits::larger;
using widget_limits::tighter;

template <typename Visit>
void for_each_child(const Widget& widget, Visit visit) {
    Widget* const first = widget.first_child;
    if (first == nullptr) {
        return;
    }
    Widget* child = first;
    // The ring has no null end, so the walk stops on returning to the first child. Testing after
    // the visit lets an only child, whose next link is itself, be visited once.
    do {
        Widget* const next = child->ring_next;
        visit(*child);
        child = next;
    } while (child != first);
}

// Lengths beyond the stored 16 bits are kept at the largest, so that a huge
// tree never reads as the -1 that asks for a new layout.
int16_t store_length(int64_t length) {
    return static_cast<int16_t>(std::clamp<int64_t>(length, 0, INT16_MAX));
}

struct Gap {
    int32_t minimum;
    int32_t maximum;
};

// The gap before a child of a box along its axis: the first child's margin
// before, else what the previous child's margin after and the spacing ask.
Gap gap_before(const Widget& box, const Widget& child, uint32_t axis) {
    const uint32_t before = axis;
    const uint32_t after = axis + 2;
    if (&child == box.first_child) {
        return {child.minimum_margin[before], child.maximum_margin[before]};
    }
    const Widget& previous = *child.ring_previous;
    // A limited maximum spacing below the minimum is raised to the minimum, while a negative one
    // stays unlimited.
    const int32_t spacing = larger(box.maximum_spacing, box.minimum_spacing);
    // Neighbouring margins overlap instead of adding up: a margin after of 4 with spacing 2
    // against a margin before of 10 gives a minimum gap of 10, not 16.
    return {std::max<int32_t>(previous.minimum_margin[after] + box.minimum_spacing, child.minimum_margin[before]),
            larger(add(previous.maximum_margin[after], spacing), child.maximum_margin[before])};
}

Gap gap_after_last(const Widget& box, uint32_t axis) {
    // The ring's link back from the first child leads to the last one. The box must have a child
    // here, so callers check first_child beforehand.
    const Widget& last = *box.first_child->ring_previous;
    return {last.minimum_margin[axis + 2], last.maximum_margin[axis + 2]};
}

struct BoxSums {
    int32_t minimum_lengths = 0;
    int32_t maximum_lengths = 0;
    int32_t minimum_gaps = 0;
    int32_t maximum_gaps = 0;
    int32_t highest_priority = INT32_MIN;
};

BoxSums sum_box(const Widget& box, uint32_t axis) {
    BoxSums sums;
    for_each_child(box, [&](const Widget& child) {
        const Gap gap = gap_before(box, child, axis);
        sums.minimum_gaps += gap.minimum;
        sums.maximum_gaps = add(sums.maximum_gaps, gap.maximum);
        sums.minimum_lengths += child.computed_minimum[axis];
        sums.maximum_lengths = add(sums.maximum_lengths, child.computed_maximum[axis]);
        // The highest priority is where the search for the level that shares the surplus begins.
        sums.highest_priority = std::max<int32_t>(sums.highest_priority, child.priority);
    });
    const Gap trailing = gap_after_last(box, axis);
    sums.minimum_gaps += trailing.minimum;
    sums.maximum_gaps = add(sums.maximum_gaps, trailing.maximum);
    return sums;
}

void add_overlay_content(const Widget& widget, uint32_t axis, int32_t& low, int32_t& high) {
    for_each_child(widget, [&](const Widget& child) {
        // Overlay children share the same area, so the neediest child sets the minimum, and the
        // child that can stretch least, margins included, sets the maximum.
        low = std::max(low, child.minimum_margin[axis] + child.computed_minimum[axis] + child.minimum_margin[axis + 2]);
        high = tighter(
            high, add(child.computed_maximum[axis], add(child.maximum_margin[axis], child.maximum_margin[axis + 2])));
    });
}

void add_box_content(const Widget& widget, uint32_t axis, int32_t& low, int32_t& high) {
    const BoxSums sums = sum_box(widget, axis);
    low = std::max(low, sums.minimum_lengths + sums.minimum_gaps);
    high = tighter(high, add(sums.maximum_lengths, sums.maximum_gaps));
}

bool is_box_axis(uint8_t type, uint32_t axis) {
    return (type == static_cast<uint8_t>(WidgetType::horizontal_box) && axis == 0) ||
           (type == static_cast<uint8_t>(WidgetType::vertical_box) && axis == 1);
}

// The share of a length or gap from minimum toward maximum, in proportion
// to its capacity against the level's (a positive capacity) or to its weight
// (an unlimited level); products in 64 bits so long rows cannot wrap.
int32_t proportional_share(int32_t surplus, int32_t minimum, int32_t maximum, int32_t capacity) {
    if (capacity > 0) {
        if (maximum < 0) {
            return static_cast<int32_t>(int64_t{surplus} * maximum / capacity);
        }
        return static_cast<int32_t>(int64_t{surplus} * (maximum - minimum) / capacity);
    }
    // In an unlimited level both the maximum and the capacity are negative, so the share comes out
    // positive: a surplus of 10 over weights -1 and -2 gives 3 and 6, and the caller hands out the
    // remaining 1. Limited members of such a level get no share.
    if (maximum < 0) {
        return static_cast<int32_t>(int64_t{surplus} * maximum / capacity);
    }
    return 0;
}

}  // namespace

// Free space may be negative when content overflows. With -20, centring moves the content 10
// before the start so that it sticks out on both sides, and end alignment moves it the full 20.
float compute_aligned_position(int32_t free, uint32_t alignment, float start) {
    switch (alignment) {
    case 0:
        return start + static_cast<float>(free / 2);
    case 1:
        return start;
    case 2:
        return start + static_cast<float>(free);
    default:
        ZOLT_PANIC("invalid alignment %u", alignment);
    }
}

void Widget::update_limits() {
    // Children go first, because the content sums below read their computed limits.
    for_each_child(*this, [](Widget& child) { child.update_limits(); });
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const int32_t insets = inset[axis] + inset[axis + 2];
        int32_t low = std::max(minimum_size[axis] - insets, 0);
        int32_t high = maximum_size[axis];
        // Insets are taken only from a limited maximum, since subtracting them from a negative one
        // would change its weight. A maximum smaller than the insets leaves 0, not a negative
        // number that would read as unlimited.
        if (high >= 0) {
            high = std::max(high, insets) - insets;
        }
        if (first_child != nullptr) {
            switch (layout_type) {
            case static_cast<uint8_t>(WidgetType::overlay):
                add_overlay_content(*this, axis, low, high);
                break;
            case static_cast<uint8_t>(WidgetType::horizontal_box):
            case static_cast<uint8_t>(WidgetType::vertical_box):
                if (is_box_axis(layout_type, axis)) {
                    add_box_content(*this, axis, low, high);
                } else {
                    add_overlay_content(*this, axis, low, high);
                }
                break;
            case static_cast<uint8_t>(WidgetType::leaf):
                break;
            default:
                ZOLT_PANIC("invalid type %u", layout_type);
            }
        }
        // The insets return here, and the minimum wins a conflict. Without children, insets of 10
        // in all, a minimum of 30 and a maximum of 25 give low 20 and high 15, then 30 and 25, and
        // the maximum is raised to 30.
        computed_minimum[axis] = low + insets;
        computed_maximum[axis] = high >= 0 ? high + insets : high;
        if (computed_maximum[axis] >= 0 && computed_maximum[axis] < computed_minimum[axis]) {
            computed_maximum[axis] = computed_minimum[axis];
        }
    }
}

// Places each child on its own in the whole available length, using this widget's alignment rather
// than the child's. The extent covers the child with its margins; what is left outside the extent
// is settled by alignment.
void Widget::layout_overlay_axis(uint32_t axis, float start, int32_t available) {
    for_each_child(*this, [&](Widget& child) {
        const int32_t margin_before = child.minimum_margin[axis];
        const int32_t margins = margin_before + child.minimum_margin[axis + 2];
        const int32_t most_before = child.maximum_margin[axis];
        const int32_t most_margins = add(most_before, child.maximum_margin[axis + 2]);
        const int32_t least = child.computed_minimum[axis];
        const int32_t most = child.computed_maximum[axis];
        float place = start;
        int32_t extent = 0;
        const int32_t largest_extent = add(most, most_margins);
        if (largest_extent < 0 || largest_extent >= available) {
            extent = margins + least;
            // Too little room keeps the minimum extent and lets it overflow, with negative free
            // space passed to the alignment.
            if (available < extent) {
                place = compute_aligned_position(available - extent, alignment[axis], place);
            } else {
                extent = available;
            }
        } else {
            place = compute_aligned_position(available - largest_extent, alignment[axis], place);
            extent = largest_extent;
        }
        // The child grows before its margins do: if it can take all the extent beyond the minimum
        // margins, the margins stay at their minima.
        if (most < 0 || most >= extent - margins) {
            child.size[axis] = store_length(extent - margins);
            child.position[axis] = place + static_cast<float>(margin_before);
            return;
        }
        const int32_t surplus = extent - most - margins;
        // The child is at its maximum and the margins take the surplus. With 100 available, a
        // child of at most 40, zero minimum margins and maximum margins of -1 and -3, the surplus
        // is 60 and the room -4, so the margin before gets 15 and 45 remain after.
        const int32_t room = most_margins >= 0 ? most_margins - margins : most_margins;
        int32_t before = margin_before;
        if (room > 0) {
            before += static_cast<int32_t>(int64_t{most_before - margin_before} * surplus / room);
        } else if (most_before < 0) {
            before += static_cast<int32_t>(int64_t{most_before} * surplus / room);
        }
        child.size[axis] = store_length(most);
        child.position[axis] = place + static_cast<float>(before);
    });
}

// Lays the children in a row along the axis. It first settles how much length the row uses, then
// grows either the children or, once they are all at their maxima, the gaps between them.
void Widget::layout_box_axis(uint32_t axis, float start, int32_t available) {
    const BoxSums sums = sum_box(*this, axis);
    const int32_t content_minimum = sums.minimum_gaps + sums.minimum_lengths;
    const int32_t content_maximum = add(sums.maximum_lengths, sums.maximum_gaps);
    float pen = start;
    int32_t used = available;
    // A row that can fill the space uses all of it. One whose minimum does not fit keeps that
    // minimum and overflows, and one whose maximum is too short is aligned as a whole.
    if (content_maximum < 0 || content_maximum >= available) {
        if (available < content_minimum) {
            pen = compute_aligned_position(available - content_minimum, alignment[axis], pen);
            used = content_minimum;
        }
    } else {
        pen = compute_aligned_position(available - content_maximum, alignment[axis], pen);
        used = content_maximum;
    }

    if (sums.maximum_lengths < 0 || sums.maximum_lengths >= used - sums.minimum_gaps) {
        // The lengths grow, level by level of priority, and the gaps stay at
        // their minima.
        const int32_t free = used - sums.minimum_gaps - sums.minimum_lengths;
        int32_t level = sums.highest_priority;
        int32_t surplus = free;
        int32_t capacity = 0;
        // Finds the priority level that can absorb what the levels above it leave. With 50 free, a
        // range of 30 at priority 2 and of 40 at priority 1, the first pass moves on because 30 is
        // less than 50; the second has a surplus of 20 and stops.
        for (;;) {
            surplus = free;
            int32_t level_maximum = 0;
            int32_t level_minimum = 0;
            int32_t next_level = INT32_MIN;
            for_each_child(*this, [&](const Widget& child) {
                if (child.priority > level) {
                    // Higher levels are already known to be limited and full, so their whole range
                    // from minimum to maximum comes off the surplus, which is recomputed from free
                    // on each pass.
                    surplus -= child.computed_maximum[axis] - child.computed_minimum[axis];
                } else if (child.priority == level) {
                    level_maximum = add(level_maximum, child.computed_maximum[axis]);
                    level_minimum += child.computed_minimum[axis];
                } else {
                    next_level = std::max<int32_t>(next_level, child.priority);
                }
            });
            capacity = level_maximum >= 0 ? level_maximum - level_minimum : level_maximum;
            // INT32_MIN means no lower level is left; every child then counts as above the level
            // and gets its maximum. Ending there keeps the loop finite.
            if (capacity < 0 || capacity >= surplus || level == INT32_MIN) {
                break;
            }
            level = next_level;
        }
        const auto share_of = [&](const Widget& child) {
            return proportional_share(surplus, child.computed_minimum[axis], child.computed_maximum[axis], capacity);
        };
        int32_t given = 0;
        for_each_child(*this, [&](const Widget& child) {
            if (child.priority == level) {
                given += share_of(child);
            }
        });
        // Division truncates the shares, so a few units can remain. They go out one at a time in
        // ring order, skipping children already at their maximum, so that the row fills its length
        // exactly.
        int32_t left_over = surplus - given;
        for_each_child(*this, [&](Widget& child) {
            const int32_t least = child.computed_minimum[axis];
            const int32_t most = child.computed_maximum[axis];
            int32_t length = least;
            if (child.priority > level) {
                length = most;
            } else if (child.priority == level) {
                length = least + share_of(child);
                if (left_over > 0 && (most < 0 || length < most)) {
                    ++length;
                    --left_over;
                }
            }
            const float place = pen + static_cast<float>(gap_before(*this, child, axis).minimum);
            child.position[axis] = place;
            child.size[axis] = store_length(length);
            pen = place + static_cast<float>(length);
        });
        return;
    }

    // Every child at its maximum; the gaps share what is left.
    const int32_t surplus = used - sums.minimum_gaps - sums.maximum_lengths;
    // With limited maximum gaps the capacity is the range they can grow by; otherwise it is their
    // summed weight. Two children of at most 20 in 100, with zero spacing, zero minimum margins
    // and maximum margins of -1, have three gaps of weight 1, so each gap gets 20 and the children
    // start at 20 and 60.
    const int32_t capacity = sums.maximum_gaps >= 0 ? sums.maximum_gaps - sums.minimum_gaps : sums.maximum_gaps;
    int32_t given = 0;
    for_each_child(*this, [&](const Widget& child) {
        const Gap gap = gap_before(*this, child, axis);
        given += proportional_share(surplus, gap.minimum, gap.maximum, capacity);
    });
    const Gap trailing = gap_after_last(*this, axis);
    // The gap after the last child takes its share too, though nothing is placed behind it.
    // Leaving it out would hand its space to the other gaps as left-over units.
    given += proportional_share(surplus, trailing.minimum, trailing.maximum, capacity);
    int32_t left_over = surplus - given;
    for_each_child(*this, [&](Widget& child) {
        const Gap gap = gap_before(*this, child, axis);
        int32_t length = gap.minimum + proportional_share(surplus, gap.minimum, gap.maximum, capacity);
        if (left_over > 0 && (gap.maximum < 0 || length < gap.maximum)) {
            ++length;
            --left_over;
        }
        const float place = pen + static_cast<float>(length);
        child.position[axis] = place;
        child.size[axis] = store_length(child.computed_maximum[axis]);
        pen = place + static_cast<float>(child.computed_maximum[axis]);
    });
}

// Expects the size and position to be already assigned, by the parent's pass or by the root's
// setup, and hands space on to the children.
void Widget::update_layout() {
    changed = 1;
    // The offset moves this widget and, through its position, its subtree, but not its siblings,
    // which the parent has already placed. It does not pile up over repeated layouts, because the
    // parent rewrites the position each time.
    if (layout_root != this) {
        position[0] += static_cast<float>(offset[0]);
        position[1] += static_cast<float>(offset[1]);
    }
    if (first_child != nullptr) {
        if (layout_type > static_cast<uint8_t>(WidgetType::leaf)) {
            ZOLT_PANIC("invalid type %u", layout_type);
        }
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const float start = position[axis] + static_cast<float>(inset[axis]);
            const int32_t available = size[axis] - inset[axis] - inset[axis + 2];
            if (is_box_axis(layout_type, axis)) {
                layout_box_axis(axis, start, available);
            } else {
                layout_overlay_axis(axis, start, available);
            }
        }
    }
    // Descends only after both axes are done, since each child needs its complete rectangle.
    for_each_child(*this, [](Widget& child) { child.update_layout(); });
}

void Widget::lay_out_as_root() {
    // A canvas takes its minimum size as it stands, with no limits gathered and no children laid
    // out.
    if (is_canvas()) {
        size[0] = minimum_size[0];
        size[1] = minimum_size[1];
        changed = 1;
        return;
    }
    update_limits();
    // The root gets no more than its computed minimum, so children have a surplus to share only
    // where some minimum size exceeds what its content needs.
    size[0] = store_length(computed_minimum[0]);
    size[1] = store_length(computed_minimum[1]);
    update_layout();
}

void Widget::ensure_layout() {
    if (layout_root->size[0] == -1) {
        layout_root->lay_out_as_root();
    }
}

void Widget::ensure_depths() {
    // The stale mark for depths sits on the top of the tree, which is looked up by itself and not
    // taken from layout_root.
    Widget* const top = get_top();
    if (top->depth == -1) {
        top->assign_depths(0);
    }
}

// Returns the deepest layer used in the subtree, not clamped to the stored range, so that the
// parent can put the next child above it.
int32_t Widget::assign_depths(int32_t given) {
    const int16_t stored = static_cast<int16_t>(std::clamp<int32_t>(given, 0, INT16_MAX));
    if (depth != stored) {
        changed = 1;
    }
    depth = stored;
    int32_t deepest = given;
    const bool stacks = !is_box_axis(layout_type, 0) && !is_box_axis(layout_type, 1);
    for_each_child(*this, [&](Widget& child) {
        // Where children may overlap, each starts above everything in the previous child's
        // subtree; in a box they all start one above the parent. If the first child has one child
        // of its own, an overlay at 0 gives 1, 2 and then 3 to the second child, while a box gives
        // the second child 1.
        deepest = std::max(deepest, child.assign_depths(stacks ? deepest + 1 : given + 1));
    });
    return deepest;
}

// Shifts the finished positions of the whole subtree by the same amount, so no new layout is
// needed.
void Widget::move_tree(float delta_x, float delta_y) {
    position[0] += delta_x;
    position[1] += delta_y;
    changed = 1;
    for_each_child(*this, [&](Widget& child) { child.move_tree(delta_x, delta_y); });
}

void Widget::shift_depths(int32_t delta) {
    // Clamping at 0 keeps the result from reading as the -1 that asks for new depths. Layers that
    // would pass either end all take the end value.
    depth = static_cast<int16_t>(std::clamp<int32_t>(depth + delta, 0, INT16_MAX));
    changed = 1;
    for_each_child(*this, [&](Widget& child) { child.shift_depths(delta); });
}

void Widget::set_visible_tree(uint8_t flag) {
    if (visible != flag) {
        visible = flag;
        changed = 1;
    }
    // Descends even when this widget's own flag already matches, because descendants may hold a
    // different one.
    for_each_child(*this, [&](Widget& child) { child.set_visible_tree(flag); });
}

Widget* Widget::find_at_point(float x, float y) {
    // Runs in each recursive call, so a child with a layout root of its own is also brought up to
    // date before its rectangle is tested.
    ensure_layout();
    if (first_child != nullptr) {
        // Children are tried from last to first and before the widget itself, matching the depths
        // of an overlay, where later children lie higher. They are searched even if this widget is
        // hidden or does not contain the point.
        Widget* child = first_child->ring_previous;
        for (;;) {
            if (Widget* const hit = child->find_at_point(x, y)) {
                return hit;
            }
            if (child == first_child) {
                break;
            }
            child = child->ring_previous;
        }
    }
    // The far edges are excluded, so of two neighbours covering 0 to 10 and 10 to 20, a point at
    // 10 hits only the second, and a widget of zero size is not hit.
    if (hit_testable != 0 && visible != 0 && position[0] <= x && x < position[0] + static_cast<float>(size[0]) &&
        position[1] <= y && y < position[1] + static_cast<float>(size[1])) {
        return this;
    }
    return nullptr;
}

}  // namespace zolt::renderer

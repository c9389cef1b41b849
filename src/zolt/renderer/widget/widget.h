#pragma once
// A widget (server type 53): a layout node of the 2D interface. Widgets form
// trees through their own parent and child links; each tree is laid out from
// size limits, margins, spacing, insets, alignment and priorities, and each
// widget hands its rectangle, layer and visibility to a painter (a display
// element, a text or a game object) when a script asks for painting. Layout
// and depths are caches, marked stale by a width of -1 on the layout root
// and a depth of -1 on the tree's top. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"

namespace zolt::renderer {

namespace widget_property = core::property_id::widget;

enum class WidgetType : uint8_t { overlay = 0, horizontal_box = 1, vertical_box = 2, leaf = 3, canvas = 4 };
constexpr uint8_t last_widget_type = 4;
// 0 centre, 1 start (left or bottom), 2 end (right or top).
constexpr uint8_t last_widget_alignment = 2;

// Sides in the order of the stored margins and insets; along an axis the
// side before is the axis itself and the side after is axis + 2.
enum WidgetSide : uint32_t { side_left = 0, side_bottom = 1, side_right = 2, side_top = 3 };

class Widget final : public core::ServerObject {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;
    bool remove_property(uint32_t id) override;

    // Tree links with no checks: unlinks from the old parent, links into the
    // new one (null detaches) first or last in ring order, gives the subtree
    // its layout root and marks both trees stale.
    void set_parent(Widget* new_parent, bool at_end);
    // Inserts this widget into the ring of the given widget's parent, right
    // after or before it in ring order; no checks.
    void move_beside(Widget& sibling, bool after);
    // The tree rules: a live widget that is not a canvas and would make no
    // cycle may go below new_parent.
    bool may_attach_below(const Widget& new_parent) const;
    void mark_tree_stale();
    void clear_tree_links();

    Widget* get_top() const;
    WidgetType get_type() const { return static_cast<WidgetType>(layout_type); }
    bool is_canvas() const { return layout_type == static_cast<uint8_t>(WidgetType::canvas); }
    // Reading order is ring order except in vertical boxes (top first).
    bool reads_backwards() const { return layout_type == static_cast<uint8_t>(WidgetType::vertical_box); }
    Widget* get_first_in_reading_order() const;
    Widget* get_last_in_reading_order() const;
    Widget* get_next_in_reading_order() const;
    Widget* get_previous_in_reading_order() const;

    // Layout (widget_layout.cpp).
    void update_limits();
    void update_layout();
    void lay_out_as_root();
    void ensure_layout();
    void ensure_depths();
    int32_t assign_depths(int32_t given);
    void move_tree(float delta_x, float delta_y);
    void shift_depths(int32_t delta);
    void set_visible_tree(uint8_t flag);

    // Painting (widget_paint.cpp).
    void update_and_paint();
    void call_painter();

    // The topmost hit-testable visible widget under the point in this
    // subtree; edges after the start are outside.
    Widget* find_at_point(float x, float y);

    core::ObjectHandle painter = 0;
    Widget* parent = nullptr;
    // The ring of the parent's children, and this widget's own first child.
    Widget* ring_next = this;
    Widget* ring_previous = this;
    Widget* first_child = nullptr;
    Widget* layout_root = this;
    float position[2] = {0.0f, 0.0f};
    // Width and height; -1 on a layout root asks for a new layout.
    int16_t size[2] = {0, 0};
    // The painter's layer; -1 on a tree's top asks for new depths.
    int16_t depth = 0;
    uint8_t changed = 0;
    uint8_t visible = 1;
    uint8_t hit_testable = 0;
    uint8_t layout_type = 0;
    int8_t priority = 0;
    uint8_t alignment[2] = {0, 0};
    int16_t minimum_size[2] = {0, 0};
    // Negative: unlimited, the magnitude a weight.
    int16_t maximum_size[2] = {-1, -1};
    int16_t minimum_margin[4] = {};
    int16_t maximum_margin[4] = {};
    int16_t inset[4] = {};
    int16_t minimum_spacing = 0;
    int16_t maximum_spacing = 0;
    int16_t offset[2] = {0, 0};
    int32_t computed_minimum[2] = {0, 0};
    int32_t computed_maximum[2] = {0, 0};
    core::ObjectHandle dictionary = 0;

private:
    void layout_overlay_axis(uint32_t axis, float start, int32_t available);
    void layout_box_axis(uint32_t axis, float start, int32_t available);
    bool set_tree_link(uint32_t id, core::ObjectHandle handle);
    bool set_painter(core::ObjectHandle handle);
    bool set_depth(int32_t value);
    bool move_anchor_to(uint32_t anchor, float x, float y);
    bool get_anchor(uint32_t anchor, float& x, float& y) const;
    void make_stale();
};

// The position of a length placed in free space: centred, at the start or
// at the end (free / 2 truncated toward zero).
float compute_aligned_position(int32_t free, uint32_t alignment, float start);

// The arithmetic of maxima, where a negative value is unlimited and its
// magnitude a weight.
namespace widget_limits {
// a + b; an unlimited one wins over a limited one; weights add up.
int32_t add(int32_t a, int32_t b);
// The larger; an unlimited one wins, and of two the heavier.
int32_t larger(int32_t a, int32_t b);
// The smaller; a limited one wins, and of two unlimited ones the lighter.
int32_t tighter(int32_t a, int32_t b);
}  // namespace widget_limits

}  // namespace zolt::renderer

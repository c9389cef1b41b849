// A full relayout of a 1000-widget tree six levels deep (boxes and overlays
// by level, leaves with fixed, limited and weighted lengths, margins,
// spacing and two priorities), against a plain loop that computes limits
// bottom-up and shares free length by weight top-down over an array of the
// same records in breadth-first order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zolt/core/object_server/property.h"
#include "zolt/renderer/widget/widget_server.h"

namespace {

using namespace zolt;
using renderer::Widget;
using renderer::WidgetType;
namespace wp = renderer::widget_property;

constexpr uint32_t widget_count = 1000;
constexpr uint32_t level_count = 6;

// The shape shared by both sides: parents by breadth-first index.
struct PlainRecord {
    // The root stores 0, its own index. For other records the parent's index is lower than their
    // own, which both layout passes rely on.
    uint32_t parent;
    // Children occupy consecutive indices from here, child_count of them, so no child list is
    // needed. With a count of 0 this index isn't used.
    uint32_t first_child;
    uint32_t child_count;
    uint8_t type;
    // In the two-element arrays, index 0 is horizontal and index 1 is vertical.
    int32_t minimum[2];
    // A negative value is a weight for sharing free length, not a limit: -3 means weight 3.
    int32_t maximum[2];
    int32_t computed_minimum[2];
    int32_t computed_maximum[2];
    float position[2];
    int32_t size[2];
};

WidgetType type_of_level(uint32_t level) {
    if (level + 1 == level_count) {
        return WidgetType::leaf;
    }
    static const WidgetType types[] = {WidgetType::vertical_box, WidgetType::horizontal_box, WidgetType::overlay};
    // Levels 0 to 4 become vertical box, horizontal box, overlay, vertical box, horizontal box;
    // level 5 holds the leaves.
    return types[level % 3];
}

// Breadth-first: each level's widgets get children in turn until the count
// is reached, so the last level is full and the tree is six deep.
std::vector<PlainRecord> make_shape() {
    std::vector<PlainRecord> records;
    records.push_back({0, 0, 0, static_cast<uint8_t>(type_of_level(0)), {}, {}, {}, {}, {}, {}});
    std::vector<uint32_t> levels(1, 0);
    const uint32_t fan_out[level_count] = {4, 4, 4, 4, 4, 0};
    for (uint32_t index = 0; index < records.size() && records.size() < widget_count; ++index) {
        const uint32_t level = levels[index];
        if (level + 1 >= level_count) {
            continue;
        }
        records[index].first_child = static_cast<uint32_t>(records.size());
        // Levels 0 to 4 hold 1, 4, 16, 64 and 256 widgets, 341 in all. The other 659 are leaves,
        // handed out six at a time, so the first 110 widgets of level 4 get children, the last of
        // them five.
        for (uint32_t child = 0; child < fan_out[level] + (level == 4 ? 2 : 0) && records.size() < widget_count;
             ++child) {
            PlainRecord record{index, 0, 0, static_cast<uint8_t>(type_of_level(level + 1)), {}, {}, {}, {}, {}, {}};
            const uint32_t n = static_cast<uint32_t>(records.size());
            for (uint32_t axis = 0; axis < 2; ++axis) {
                record.minimum[axis] = static_cast<int32_t>(n % 7) * 3;
                // Every third widget is weighted, from 1 to 4, and the others may grow 20 past
                // their minimum. Widget 9 gets minimum 6 and weight 2; widget 10 gets minimum 9
                // and maximum 29.
                record.maximum[axis] = n % 3 == 0 ? -static_cast<int32_t>(1 + n % 4) : record.minimum[axis] + 20;
            }
            records.push_back(record);
            levels.push_back(level + 1);
            // The record is looked up by index again because push_back may have moved the vector's
            // storage, which would leave a held reference dangling.
            ++records[index].child_count;
        }
    }
    return records;
}

// Builds the zolt side's widgets from the shared shape. The server is registered before the first
// widget is created and unregistered in the destructor. It is a global object, so keep only one
// tree alive at a time.
struct WidgetTree {
    WidgetTree() : shape(make_shape()) {
        renderer::widget_server.register_server();
        for (const PlainRecord& record : shape) {
            Widget* const widget = renderer::widget_server.create_widget();
            widgets.push_back(widget);
            set_word(widget, wp::layout_type, record.type);
            const uint32_t n = static_cast<uint32_t>(widgets.size() - 1);
            if (n != 0) {
                // The parent's widget already exists, because breadth-first order puts it earlier
                // in the vector. The root is skipped, as its parent index refers to itself.
                set_word(widget, wp::parent, widgets[record.parent]->get_handle());
            }
            set_word(widget, wp::minimum_width, static_cast<uint32_t>(record.minimum[0]));
            set_word(widget, wp::minimum_height, static_cast<uint32_t>(record.minimum[1]));
            // The cast keeps the bits of a negative weight, so -2 is passed as 0xFFFFFFFE.
            set_word(widget, wp::maximum_width, static_cast<uint32_t>(record.maximum[0]));
            set_word(widget, wp::maximum_height, static_cast<uint32_t>(record.maximum[1]));
            // Margins, spacing and priority are set only on this side; PlainRecord has no fields
            // for them, so the plain loop does less work per widget.
            set_word(widget, wp::margin_left, n % 5 == 0 ? 2 : 0);
            set_word(widget, wp::maximum_margin_right, n % 11 == 0 ? static_cast<uint32_t>(-1) : 0);
            set_word(widget, wp::spacing, n % 2);
            set_word(widget, wp::priority, n % 13 == 0 ? 1 : 0);
        }
        // Room for the weighted lengths to grow.
        set_word(widgets[0], wp::minimum_width, 4000);
        set_word(widgets[0], wp::minimum_height, 3000);
    }
    ~WidgetTree() { renderer::widget_server.unregister_server(); }

    static void set_word(Widget* widget, uint32_t id, uint32_t value) {
        core::Property given;
        // set_u32 gets only the top byte of the property id, while set_property gets the whole id.
        given.set_u32(id & 0xFF000000u, value);
        widget->set_property(id, given);
    }

    std::vector<PlainRecord> shape;
    std::vector<Widget*> widgets;
};

void widget_layout_zolt(benchmark::State& state) {
    WidgetTree tree;
    Widget* const root = tree.widgets[0];
    for (auto _ : state) {
        root->lay_out_as_root();
        benchmark::DoNotOptimize(root->size[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * widget_count);
}

// Type 1 lines its children up along the width and type 2 along the height. On other axes the
// children share the same space. The numbers are compared with WidgetType values stored as bytes,
// so they must follow that enum.
bool is_box_axis(uint8_t type, uint32_t axis) {
    return (type == 1 && axis == 0) || (type == 2 && axis == 1);
}

void lay_out_plain(std::vector<PlainRecord>& records) {
    // Walking backwards reaches children before their parent, so their computed limits are ready
    // when the parent reads them.
    for (size_t index = records.size(); index-- > 0;) {
        PlainRecord& record = records[index];
        for (uint32_t axis = 0; axis < 2; ++axis) {
            int32_t low = record.minimum[axis];
            int32_t high = record.maximum[axis];
            int32_t sum_low = 0;
            int32_t sum_high = 0;
            for (uint32_t child = record.first_child; child < record.first_child + record.child_count; ++child) {
                const PlainRecord& inner = records[child];
                if (is_box_axis(record.type, axis)) {
                    sum_low += inner.computed_minimum[axis];
                    sum_high = sum_high < 0 || inner.computed_maximum[axis] < 0
                                   ? std::min(sum_high, 0) + std::min(inner.computed_maximum[axis], 0)
                                   : sum_high + inner.computed_maximum[axis];
                } else {
                    low = std::max(low, inner.computed_minimum[axis]);
                }
            }
            // The record's own minimum is a floor. With minimum 6 and child minimums 9 and 12, it
            // needs 21 along the box axis, where they add up, and 12 across it, where the largest
            // counts.
            low = std::max(low, sum_low);
            record.computed_minimum[axis] = low;
            // A limit is raised to the computed minimum if it falls below it: 26 against 40
            // becomes 40. A negative value passes through, so the weight survives for the second
            // pass.
            record.computed_maximum[axis] = high >= 0 ? std::max(high, low) : high;
        }
    }
    records[0].size[0] = records[0].computed_minimum[0];
    records[0].size[1] = records[0].computed_minimum[1];
    // Walking forwards sizes a parent before its children divide that size. No child gets less
    // than its computed minimum, so along a box axis the free length can't be negative.
    for (PlainRecord& record : records) {
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const int32_t available = record.size[axis];
            float pen = record.position[axis];
            int32_t free = available;
            int32_t weights = 0;
            for (uint32_t child = record.first_child; child < record.first_child + record.child_count; ++child) {
                free -= records[child].computed_minimum[axis];
                weights += records[child].computed_maximum[axis] < 0 ? -records[child].computed_maximum[axis] : 0;
            }
            for (uint32_t child = record.first_child; child < record.first_child + record.child_count; ++child) {
                PlainRecord& inner = records[child];
                if (is_box_axis(record.type, axis)) {
                    const int32_t weight = inner.computed_maximum[axis] < 0 ? -inner.computed_maximum[axis] : 0;
                    // Limited children keep their minimum here; only weighted ones grow. Shares
                    // round down, so 100 free units over weights 1 and 2 give 33 and 66, and one
                    // unit stays unused. The test on weights avoids dividing by zero, and the
                    // 64-bit product avoids overflow.
                    const int32_t length =
                        inner.computed_minimum[axis] + (weights > 0 ? int32_t(int64_t{free} * weight / weights) : 0);
                    inner.position[axis] = pen;
                    inner.size[axis] = length;
                    pen += static_cast<float>(length);
                } else {
                    const int32_t most = inner.computed_maximum[axis];
                    // Off the box axis a weighted child fills the whole length, and a limited one
                    // stops at its maximum and is centred. With 50 available and a maximum of 29,
                    // it starts 10 in.
                    inner.size[axis] = most < 0 ? available : std::min(available, most);
                    inner.position[axis] = pen + static_cast<float>((available - inner.size[axis]) / 2);
                }
            }
        }
    }
}

void widget_layout_plain_loop(benchmark::State& state) {
    std::vector<PlainRecord> records = make_shape();
    // These match the minimums WidgetTree gives its root, so both sides share out free length from
    // the same starting size.
    records[0].minimum[0] = 4000;
    records[0].minimum[1] = 3000;
    for (auto _ : state) {
        // The layout writes only computed limits, positions and sizes, not the minimums and
        // maximums it starts from, so repeated iterations do the same work.
        lay_out_plain(records);
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * widget_count);
}

BENCHMARK(widget_layout_zolt)->Name("widget_layout/zolt/1000_widgets_depth_6")->Unit(benchmark::kMicrosecond);
BENCHMARK(widget_layout_plain_loop)
    ->Name("widget_layout/plain_loop/1000_widgets_depth_6")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

/*
 * Makes widgets on the shared widget server and writes and reads them through set_property and
 * get_property, with each value wrapped in a core::Property. The two setters return whether the
 * widget took the value, while the getters, make_widget and the length helpers record a failed
 * expectation themselves. The widget server must be registered before a widget is made, which
 * WidgetWorld does ahead of each test.
 */
#pragma once
// Widgets made and driven through their properties, as scripts drive them,
// over a world of the widget server alone (or with the servers a test adds).
#include <gtest/gtest.h>

#include <initializer_list>

#include "support/server_ring.h"
#include "zolt/renderer/widget/widget_server.h"

namespace zolt::renderer::widget_test {

namespace wp = widget_property;

// Only the top byte of the id goes into the property; the full id travels separately, as the first
// argument of set_property.
inline core::Property word_value(uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id & 0xFF000000u, value);
    return property;
}

inline core::Property float_values(uint32_t id, std::initializer_list<float> values) {
    core::Property property;
    property.set_floats(id & 0xFF000000u, values.begin(), static_cast<uint32_t>(values.size()));
    return property;
}

// The cast keeps the bits, so -1 is passed as 0xFFFFFFFF; get_word reads words as signed again.
inline bool set_word(Widget* widget, uint32_t id, int32_t value) {
    return widget->set_property(id, word_value(id, static_cast<uint32_t>(value)));
}

inline bool set_floats(Widget* widget, uint32_t id, std::initializer_list<float> values) {
    return widget->set_property(id, float_values(id, values));
}

inline int32_t get_word(const Widget* widget, uint32_t id) {
    core::Property out;
    EXPECT_TRUE(widget->get_property(id, out)) << std::hex << id;
    return out.get_s32();
}

struct Pair {
    float x;
    float y;
    bool operator==(const Pair&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pair& pair) {
    return out << "(" << pair.x << ", " << pair.y << ")";
}

inline Pair get_pair(const Widget* widget, uint32_t id) {
    core::Property out;
    EXPECT_TRUE(widget->get_property(id, out)) << std::hex << id;
    return {out.get_float(0), out.get_float(1)};
}

inline Widget* make_widget(WidgetType type = WidgetType::overlay, Widget* parent = nullptr) {
    Widget* const widget = widget_server.create_widget();
    EXPECT_NE(widget, nullptr);
    EXPECT_TRUE(set_word(widget, wp::layout_type, static_cast<int32_t>(type)));
    // The parent is named by its handle, not its pointer, and without one the property is left
    // untouched.
    if (parent != nullptr) {
        EXPECT_TRUE(set_word(widget, wp::parent, static_cast<int32_t>(parent->get_handle())));
    }
    return widget;
}

// A fixed length along one axis: minimum and maximum alike.
inline void fix_length(Widget* widget, uint32_t axis, int32_t length) {
    EXPECT_TRUE(set_word(widget, axis == 0 ? wp::width : wp::height, length));
}

// Axis 0 means width and any other value height. The minimum is written first, so it briefly
// stands beside the old maximum.
inline void set_limits(Widget* widget, uint32_t axis, int32_t minimum, int32_t maximum) {
    EXPECT_TRUE(set_word(widget, axis == 0 ? wp::minimum_width : wp::minimum_height, minimum));
    EXPECT_TRUE(set_word(widget, axis == 0 ? wp::maximum_width : wp::maximum_height, maximum));
}

class WidgetWorld : public ::testing::Test {
protected:
    void SetUp() override { widget_server.register_server(); }
    void TearDown() override { test::unregister_all_servers(); }
};

}  // namespace zolt::renderer::widget_test

// Widget painting into real painters: a display element takes the widget's
// rectangle and is drawn there on llvmpipe, a text is wrapped to the
// widget's width and aligned in it, and a game object starts its painting
// task on the script machine. Widgets without changes, and painters that
// are gone, are left alone. Scripts reach painting and hit tests through
// the builtin table as the engine binds it.
#include <gtest/gtest.h>

#include <string>

#include "widget_test_support.h"
#include "zolt/core/script/task.h"
#include "zolt/core/script/task_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/network/game_server.h"
#include "zolt/renderer/display/display.h"
#include "zolt/renderer/text/text_test_support.h"
#include "zolt/renderer/widget/widget_builtins.h"

namespace zolt::renderer {
namespace {

using namespace widget_test;
namespace d = display_property;
namespace t = text_property;

// Texts with the fixture font: glyphs advance 6, a space 4, lines 10 high.
class WidgetPaintWorld : public test_support::TextWorld {
protected:
    void SetUp() override {
        TextWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        extra_resources_ = {test::make_resource(get_font_resource_id(0), test_support::make_fixture_font())};
        open_text_world();
        ASSERT_NE(font_server.open_font(0), nullptr);
        widget_server.register_server();
    }
    void unregister_above_fonts() override {
        if (widget_server.is_registered()) {
            widget_server.unregister_server();
        }
        TextWorld::unregister_above_fonts();
    }

    // A white element: the fixture glyph page is white all over.
    static Display* make_display() {
        auto* const display = static_cast<Display*>(display_server.create_object_internal(0));
        EXPECT_TRUE(display->set_property(d::visible, test_support::make_word(d::visible, 1)));
        const TextureObject* const page = texture_server.find_texture(test_support::fixture_glyph_texture_id);
        EXPECT_NE(page, nullptr);
        if (page != nullptr) {
            EXPECT_TRUE(display->set_property(d::texture, test_support::make_word(d::texture, page->get_handle())));
        }
        return display;
    }
    static Widget* make_painted(core::ObjectHandle painter, int32_t width, int32_t height, float x, float y) {
        Widget* const widget = make_widget(WidgetType::leaf);
        fix_length(widget, 0, width);
        fix_length(widget, 1, height);
        EXPECT_TRUE(set_word(widget, wp::painter, static_cast<int32_t>(painter)));
        EXPECT_TRUE(set_floats(widget, wp::position, {x, y}));
        return widget;
    }
    static Pair display_pair(const Display* display, uint32_t id) {
        core::Property out;
        EXPECT_TRUE(display->get_property(id, out));
        return {out.get_float(0), out.get_float(1)};
    }
};

TEST_F(WidgetPaintWorld, ADisplayPainterIsDrawnOverTheWidgetsRectangle) {
    Display* const display = make_display();
    const core::ObjectHandle handle = display->get_handle();
    ASSERT_TRUE(display->set_property(d::pivot, test_support::make_pair(d::pivot, 5.0f, 2.0f)));
    Widget* const widget = make_painted(handle, 40, 20, 10.0f, 30.0f);
    ASSERT_TRUE(set_word(widget, wp::depth, 3));
    update_widgets();
    EXPECT_EQ(display_pair(display, d::position), (Pair{15, 32})) << "the pivot lands on the widget's corner";
    EXPECT_EQ(display_pair(display, d::size), (Pair{40, 20}));
    EXPECT_EQ(display->layer, 3);
    render();
    EXPECT_EQ(read_pixel(10, 30)[0], 255);
    EXPECT_EQ(read_pixel(49, 49)[0], 255);
    EXPECT_EQ(read_pixel(9, 30)[0], 0);
    EXPECT_EQ(read_pixel(50, 30)[0], 0);
    EXPECT_EQ(read_pixel(10, 50)[0], 0);

    // A scaled element scales its pivot too, so its corner stays put.
    ASSERT_TRUE(display->set_property(d::scale, test_support::make_pair(d::scale, 2.0f, 1.0f)));
    ASSERT_TRUE(set_word(widget, wp::repaint, 1));
    update_widgets();
    EXPECT_EQ(display_pair(display, d::position), (Pair{20, 32}));

    // Nothing changed: the element keeps what a script did to it since.
    ASSERT_TRUE(display->set_property(d::position, test_support::make_pair(d::position, 1.0f, 1.0f)));
    update_widgets();
    EXPECT_EQ(display_pair(display, d::position), (Pair{1, 1}));

    // Hidden at the next painting, with its last geometry kept.
    ASSERT_TRUE(set_word(widget, wp::visible, 0));
    update_widgets();
    EXPECT_EQ(display->visible, 0);
    EXPECT_EQ(display_pair(display, d::size), (Pair{40, 20}));

    // A painter that is gone paints nothing and raises nothing.
    core::destroy_object(display);
    ASSERT_TRUE(set_word(widget, wp::repaint, 1));
    update_widgets();
    EXPECT_EQ(get_word(widget, wp::painter), static_cast<int32_t>(handle));
    EXPECT_EQ(get_word(widget, wp::display_painter), static_cast<int32_t>(handle));
    EXPECT_EQ(get_word(widget, wp::text_painter), 0);
}

TEST_F(WidgetPaintWorld, ATextPainterWrapsToTheWidgetAndIsAlignedInIt) {
    Text* const text = create_text(u"aaa bbb", 0);
    Widget* const box = make_widget(WidgetType::horizontal_box);
    Widget* const label = make_widget(WidgetType::leaf, box);
    Widget* const spacer = make_widget(WidgetType::leaf, box);
    fix_length(label, 0, 30);
    fix_length(label, 1, 30);
    fix_length(spacer, 0, 5);
    ASSERT_TRUE(set_floats(label, wp::alignment, {2.0f, 0.0f}));
    ASSERT_TRUE(set_word(label, wp::text_painter, static_cast<int32_t>(text->get_handle())));
    ASSERT_TRUE(set_floats(box, wp::position, {100.0f, 50.0f}));
    update_widgets();
    // "aaa" and "bbb" on two lines 18 wide: at the right end, centred up
    // and down.
    EXPECT_EQ(text->wrap_width, 30);
    EXPECT_EQ(text->layout.line_count, 2u);
    EXPECT_EQ(text->position.x, 112.0f);
    EXPECT_EQ(text->position.y, 55.0f);
    EXPECT_EQ(text->layer, get_word(label, wp::depth));

    // A wider widget re-wraps the text to one line before aligning it.
    fix_length(label, 0, 50);
    update_widgets();
    EXPECT_EQ(text->wrap_width, 50);
    EXPECT_EQ(text->layout.line_count, 1u);
    EXPECT_EQ(text->position.x, 110.0f);
    EXPECT_EQ(text->position.y, 60.0f);
    // A text can paint only through a text painter id's answer.
    EXPECT_EQ(get_word(label, wp::text_painter), static_cast<int32_t>(text->get_handle()));
    EXPECT_EQ(get_word(label, wp::display_painter), 0);
    // Objects that cannot paint are refused as painters.
    EXPECT_FALSE(set_word(label, wp::painter, static_cast<int32_t>(box->get_handle())));
    EXPECT_EQ(get_word(label, wp::painter), static_cast<int32_t>(text->get_handle()));
}

// Entry 4 is the game objects' handler task: it marks the widget in r0
// hit-testable. Entry 5 probes: it paints every tree (649), asks for the
// widget at (50, 25) under the widget in r0 (650), and writes the answer
// into the widget in r1 under 0x03000DEF.
const std::string widget_script =
    ".code 0 1\n"
    ".entry idle\n.entry idle\n.entry idle\n.entry idle\n"
    ".entry paint\n"
    ".entry probe\n"
    "idle:\n    end_task\n"
    "paint:\n"
    "    push_byte 1\n"
    "    set_r2 0x03000185\n"
    "    set_property\n"
    "    end_task\n"
    "probe:\n"
    "    call builtin(update_widgets)\n"
    "    push_word 25.0\n"
    "    push_word 50.0\n"
    "    push_r0\n"
    "    call builtin(find_widget_at_point)\n"
    "    push_r0\n"
    "    push_r1\n"
    "    pop_r0\n"
    "    set_r2 0x03000DEF\n"
    "    set_property\n"
    "    end_task\n";

constexpr uint32_t paint_code_reference = 0x4004;
constexpr uint32_t probe_reference = 0x4005;
constexpr uint32_t painting_code = 0xC0DE;

class WidgetScriptWorld : public ::testing::Test {
protected:
    WidgetScriptWorld() : world_({widget_script}) {
        core::dictionary_server.register_server();
        servers::game_server.register_server();
        widget_server.register_server();
    }
    ~WidgetScriptWorld() override {
        widget_server.unregister_server();
        servers::game_server.unregister_server();
        core::dictionary_server.unregister_server();
    }

    test::ScriptWorld world_;
};

TEST_F(WidgetScriptWorld, AGameObjectPainterStartsItsPaintingTaskWithTheWidget) {
    auto* const painter = static_cast<servers::GameObject*>(servers::game_server.create_object_internal(0));
    auto* const bare = static_cast<servers::GameObject*>(servers::game_server.create_object_internal(0));
    Widget* const widget = make_widget(WidgetType::leaf);
    Widget* const unpainted = make_widget(WidgetType::leaf);
    ASSERT_TRUE(set_word(widget, wp::game_object_painter, static_cast<int32_t>(painter->get_handle())));
    ASSERT_TRUE(set_word(unpainted, wp::game_object_painter, static_cast<int32_t>(bare->get_handle())));
    core::Property code;
    code.set_u32(core::property_type::code_reference << 24, painting_code);
    ASSERT_TRUE(painter->set_property(core::property_id::game_object::widget_paint_code, code));

    update_widgets();
    // The painter's task, owned by the game object; none for the object
    // without painting code.
    core::Task* task = nullptr;
    for (uint32_t slot = 0; slot < core::task_server.get_built_slot_count(); ++slot) {
        core::Task& candidate = core::task_server.get_slot(slot);
        if (core::find_task(candidate.get_handle()) == &candidate) {
            EXPECT_EQ(candidate.get_owner(), painter);
            task = &candidate;
        }
    }
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->get_argument(0), widget->get_handle());
    EXPECT_EQ(task->get_argument(1), painting_code);
    world_.run();
    EXPECT_EQ(get_word(widget, wp::hit_testable), 1) << "the task ran with the widget in r0";
    EXPECT_EQ(get_word(unpainted, wp::hit_testable), 0);
    EXPECT_EQ(get_word(widget, wp::game_object_painter), static_cast<int32_t>(painter->get_handle()));
}

TEST_F(WidgetScriptWorld, AScriptPaintsAndHitTestsThroughTheBoundBuiltins) {
    Widget* const root = make_widget(WidgetType::horizontal_box);
    Widget* const left = make_widget(WidgetType::leaf, root);
    Widget* const right = make_widget(WidgetType::leaf, root);
    Widget* const report = make_widget();
    for (Widget* widget : {left, right}) {
        fix_length(widget, 0, 40);
        fix_length(widget, 1, 30);
        ASSERT_TRUE(set_word(widget, wp::hit_testable, 1));
    }
    const auto probe = [&](core::ObjectHandle below) {
        core::Task* const task = world_.start(probe_reference);
        EXPECT_NE(task, nullptr);
        task->set_argument(0, below);
        task->set_argument(1, report->get_handle());
        world_.run();
        return static_cast<core::ObjectHandle>(get_word(report, 0x03000DEF));
    };
    EXPECT_EQ(probe(root->get_handle()), right->get_handle());
    EXPECT_EQ(left->changed, 0) << "painted, so no longer marked";
    EXPECT_EQ(probe(left->get_handle()), 0u);
    Widget* const destroyed = make_widget();
    const core::ObjectHandle gone = destroyed->get_handle();
    widget_server.destroy_object_internal(destroyed);
    EXPECT_EQ(probe(gone), 0u);
    // NaN from a script is refused with the neutral answer.
    EXPECT_EQ(find_widget_at_point(WidgetHandle{root->get_handle()}, {NAN, 25.0f}).value, 0u);
    EXPECT_EQ(find_widget_at_point(WidgetHandle{root->get_handle()}, {10.0f, 25.0f}).value, left->get_handle());
}

}  // namespace
}  // namespace zolt::renderer

// Widget trees in a saved game written by the save manager to a file, over
// every server the engine registers, loaded back after the trees changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "widget_test_support.h"
#include "zolt/storage/save_world_support.h"

namespace zolt::renderer {
namespace {

using namespace widget_test;

std::vector<core::ObjectHandle> ring_of(const Widget* widget) {
    std::vector<core::ObjectHandle> handles;
    if (const Widget* const first = widget->first_child) {
        const Widget* child = first;
        do {
            handles.push_back(child->get_handle());
            child = child->ring_next;
        } while (child != first && handles.size() <= widget_capacity);
    }
    return handles;
}

TEST(WidgetSavedGame, TreesComeBackFromASaveFileAsTheyWere) {
    test::SaveWorld world;
    Widget* const canvas = make_widget(WidgetType::canvas);
    Widget* const menu = make_widget(WidgetType::vertical_box, canvas);
    std::vector<Widget*> entries;
    for (int index = 0; index < 3; ++index) {
        entries.push_back(make_widget(WidgetType::leaf, menu));
        fix_length(entries.back(), 0, 60 + 10 * index);
        fix_length(entries.back(), 1, 12);
        ASSERT_TRUE(set_word(entries.back(), wp::hit_testable, 1));
    }
    ASSERT_TRUE(set_word(menu, wp::spacing, 4));
    ASSERT_TRUE(set_floats(menu, wp::position, {20.0f, 30.0f}));
    // Lifted above other layers, as a menu over a HUD.
    ASSERT_TRUE(set_word(menu, wp::depth, 10));
    const core::ObjectHandle menu_handle = menu->get_handle();
    const std::vector<core::ObjectHandle> entry_ring = ring_of(menu);
    const std::vector<uint8_t> saved = test::capture_world();
    ASSERT_TRUE(storage::save_manager.write_save(0x00010001));
    EXPECT_TRUE(std::filesystem::exists(world.get_save_path("s00100001.zsv")));

    // The menu is taken apart and an entry goes.
    ASSERT_TRUE(set_word(menu, wp::parent, 0));
    ASSERT_TRUE(set_word(entries[0], wp::parent, 0));
    core::destroy_object(entries[2]);
    ASSERT_TRUE(storage::save_manager.load_game_by_id(0x00010001));

    const Widget* const loaded = find_widget(menu_handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(get_word(loaded, wp::parent), static_cast<int32_t>(canvas->get_handle()));
    EXPECT_EQ(ring_of(loaded), entry_ring);
    // Laid out again after the load, as it was when saved: the widest entry
    // sets the width, the top entry in reading order is the first made.
    EXPECT_EQ(get_pair(loaded, wp::size), (Pair{80, 44}));
    // Its depths come back as they were, not counted from 0 again.
    EXPECT_EQ(get_word(loaded, wp::depth), 10);
    EXPECT_EQ(get_word(find_widget(entry_ring[1]), wp::depth), 11);
    EXPECT_EQ(get_word(canvas, wp::depth), 0);
    EXPECT_TRUE(test::are_same_worlds(saved, test::capture_world()));
    const Widget* const top = find_widget(entries[0]->get_handle());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(get_pair(top, wp::top_left), (Pair{30, 74}));
    EXPECT_EQ(loaded->layout_root, loaded);
    EXPECT_EQ(const_cast<Widget*>(loaded)->find_at_point(25.0f, 31.0f), find_widget(entries[2]->get_handle()));
}

}  // namespace
}  // namespace zolt::renderer

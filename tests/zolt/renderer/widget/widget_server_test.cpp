// The widget server: properties as scripts set them (typed and bare ids,
// normalised margins, refusals of values the layout cannot take), the tree
// rules (no cycles, no canvas below anything, only live widgets), reading
// order in vertical boxes, a full pool, and saved trees: a round trip
// through the saved world, and damaged records refused with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "libs/utility/message_handler.h"
#include "support/byte_streams.h"
#include "support/message_collector.h"
#include "support/world_round_trip.h"
#include "widget_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"

namespace zolt::renderer {
namespace {

using namespace widget_test;

// Adds the dictionary server to the widget world. Widgets pass ids they do not define to a
// property dictionary, and the tests below store such ids (0x05000ABC, 0x03000DEF) and read them
// back.
class WidgetServerWorld : public WidgetWorld {
protected:
    void SetUp() override {
        // Registered ahead of the base set-up, so the dictionary server is already in place while
        // the base fixture prepares its world.
        core::dictionary_server.register_server();
        WidgetWorld::SetUp();
    }
};

// Collects the children through the same properties a script reads, first_child and then
// next_sibling until 0, and not through the ring pointers. The result is therefore in reading
// order, and a wrong answer from either property shows up in the list.
std::vector<core::ObjectHandle> handles_of_children(const Widget* widget) {
    std::vector<core::ObjectHandle> handles;
    for (core::ObjectHandle child = static_cast<core::ObjectHandle>(get_word(widget, wp::first_child)); child != 0;
         child = static_cast<core::ObjectHandle>(get_word(find_widget(child), wp::next_sibling))) {
        handles.push_back(child);
        // A sibling chain that ran in a circle would hang the test. The walk gives up once it
        // holds more handles than the pool has slots, and the overlong list then fails the
        // caller's comparison.
        if (handles.size() > widget_capacity) {
            break;
        }
    }
    return handles;
}

// The rows run in order on one widget, and many expected values rest on earlier rows. The margins
// row leaves a left minimum of 2, so a left maximum of 1 is raised to 2. The refused NaN size
// reads back {44, 8}: 44 from the width row, 8 from the size row. That also shows that the minimum
// width of 32767 did not raise the maximum, unlike a minimum margin, which does.
TEST_F(WidgetServerWorld, PropertiesStoreWhatTheLayoutCanTakeAndAnswerBareOrTyped) {
    Widget* const widget = make_widget(WidgetType::horizontal_box);
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<float> floats;  // empty: the word below
        int32_t word;
        bool accepted;
        uint32_t read_id;
        std::vector<float> read;  // one value: a word
    };
    // A refused row names the property to read back afterwards, so it also checks that nothing was
    // half stored: the alignment pair {0, 3} fails on its second value, and the first must still
    // be 2. Truncation goes toward zero, so the offset -3.7 becomes -3. The priority 0x1FF keeps
    // its low byte 0xFF, which is -1 when signed.
    const Case cases[] = {
        {"minimum width, negatives as 0", wp::minimum_width, {}, -5, true, wp::minimum_width, {0}},
        {"minimum size pair truncated", wp::minimum_size, {12.9f, -3.0f}, 0, true, wp::minimum_size, {12, 0}},
        {"maximum size pair keeps the weight", wp::maximum_size, {-2.0f, 40.5f}, 0, true, wp::maximum_size, {-2, 40}},
        {"size sets both limits", wp::size, {30.0f, 8.0f}, 0, true, wp::maximum_size, {30, 8}},
        {"width sets both limits", wp::width, {}, 44, true, wp::minimum_width, {44}},
        {"a minimum width past 16 bits is kept at the largest",
         wp::minimum_width,
         {},
         70000,
         true,
         wp::minimum_width,
         {32767}},
        {"margins: minimum and maximum of every side (top, left, right, bottom)",
         wp::margins,
         {1, 2, 3, 4},
         0,
         true,
         wp::maximum_margins,
         {1, 2, 3, 4}},
        {"a maximum margin below the minimum is raised to it",
         wp::maximum_margin_left,
         {},
         1,
         true,
         wp::maximum_margin_left,
         {2}},
        {"a negative maximum margin is unlimited and stays",
         wp::maximum_margin_left,
         {},
         -3,
         true,
         wp::maximum_margin_left,
         {-3}},
        {"a minimum margin above the maximum raises it",
         wp::minimum_margin_top,
         {},
         9,
         true,
         wp::maximum_margin_top,
         {9}},
        {"minimum margins only, negatives as 0",
         wp::minimum_margins,
         {-1, 0, 2, 0},
         0,
         true,
         wp::minimum_margins,
         {0, 0, 2, 0}},
        {"spacing: minimum at least 0, maximum as given", wp::spacing, {}, -4, true, wp::maximum_spacing, {-4}},
        {"spacing's minimum", wp::spacing, {}, -4, true, wp::minimum_spacing, {0}},
        {"insets, negatives as 0", wp::insets, {5, -1, 7, 2}, 0, true, wp::insets, {5, 0, 7, 2}},
        {"one inset", wp::inset_right, {}, 6, true, wp::inset_right, {6}},
        {"offset pair", wp::offset, {-3.7f, 4.2f}, 0, true, wp::offset, {-3, 4}},
        {"priority keeps its low 8 bits, signed", wp::priority, {}, 0x1FF, true, wp::priority, {-1}},
        {"alignment pair", wp::alignment, {2.0f, 1.0f}, 0, true, wp::alignment, {2, 1}},
        {"an alignment past the end is refused", wp::alignment_x, {}, 3, false, wp::alignment_x, {2}},
        {"an alignment pair past the end is refused", wp::alignment, {0.0f, 3.0f}, 0, false, wp::alignment, {2, 1}},
        {"an alignment that is not a number is refused", wp::alignment, {NAN, 0.0f}, 0, false, wp::alignment, {2, 1}},
        {"a size that is not a number is refused", wp::size, {NAN, 1.0f}, 0, false, wp::maximum_size, {44, 8}},
        {"margins that are not numbers are refused",
         wp::margins,
         {1, NAN, 1, 1},
         0,
         false,
         wp::minimum_margins,
         {0, 0, 2, 0}},
        {"a type past the canvas is refused", wp::layout_type, {}, 5, false, wp::layout_type, {1}},
        {"hit-testable", wp::hit_testable, {}, 7, true, wp::hit_testable, {1}},
        {"visible", wp::visible, {}, 0, true, wp::visible, {0}},
        {"the layout root cannot be set",
         wp::layout_root,
         {},
         0,
         false,
         wp::layout_root,
         {static_cast<float>(widget->get_handle())}},
    };
    for (const Case& c : cases) {
        // Rows with floats build a property whose type is the top byte of the row's id, with as
        // many values as the list holds. Rows with an empty list go through the word helper
        // instead, so the list's length alone picks the path.
        const bool accepted = c.floats.empty() ? set_word(widget, c.id, c.word) : widget->set_property(c.id, [&] {
            core::Property value;
            value.set_floats(c.id & 0xFF000000u, c.floats.data(), static_cast<uint32_t>(c.floats.size()));
            return value;
        }());
        EXPECT_EQ(accepted, c.accepted) << c.what;
        // Each value is read twice, first with the type byte in the id and then with only the low
        // 24 bits. Both forms have to find the same property and give the same answer.
        for (const uint32_t id : {c.read_id, c.read_id & 0xFFFFFFu}) {
            core::Property out;
            ASSERT_TRUE(widget->get_property(id, out)) << c.what;
            if (c.read.size() == 1) {
                // The table keeps expected values as floats, which hold 24 significant bits and
                // could round a 32-bit handle. The layout root is therefore compared with the
                // widget's own handle, and its table entry only makes the list one value long.
                if (c.read_id == wp::layout_root) {
                    EXPECT_EQ(out.get_u32(), widget->get_handle()) << c.what;
                } else {
                    EXPECT_EQ(out.get_s32(), static_cast<int32_t>(c.read[0])) << c.what;
                }
            } else {
                for (size_t lane = 0; lane < c.read.size(); ++lane) {
                    EXPECT_EQ(out.get_float(static_cast<int>(lane)), c.read[lane]) << c.what << " lane " << lane;
                }
            }
        }
    }
    // Handles answer as words, flags and bytes as small integers.
    core::Property out;
    ASSERT_TRUE(widget->get_property(wp::parent, out));
    // The answer's id carries the type in its top byte and zeros below it. It does not repeat the
    // id that was asked for, so a reader learns the type from it but not the property.
    EXPECT_EQ(out.id, core::property_type::unsigned_integer << 24);
    ASSERT_TRUE(widget->get_property(wp::layout_type, out));
    EXPECT_EQ(out.id, core::property_type::signed_integer << 24);
    // Ids the widget does not define go to its property dictionary.
    const uint32_t extra = 0x05000ABC;
    core::Property number;
    number.set_float(extra, 2.5f);
    ASSERT_TRUE(widget->set_property(extra, number));
    ASSERT_TRUE(widget->get_property(extra, out));
    EXPECT_EQ(out.get_float(), 2.5f);
}

// The tree is canvas, root, middle, leaf, each below the one before, with other standing alone.
// The refusals leave it as it is, so the rows do not depend on one another. The moves after the
// loop do change it and have to come last.
TEST_F(WidgetServerWorld, TreeRulesRefuseCyclesCanvasesAndDeadHandlesAndChangeNothing) {
    Widget* const canvas = make_widget(WidgetType::canvas);
    Widget* const root = make_widget(WidgetType::overlay, canvas);
    Widget* const middle = make_widget(WidgetType::overlay, root);
    Widget* const leaf = make_widget(WidgetType::leaf, middle);
    Widget* const other = make_widget(WidgetType::overlay);
    Widget* const gone = make_widget();
    // The handle is copied while the widget lives, because the pointer must not be used after the
    // destruction. A dead handle is not the same as 0: as a parent, 0 detaches a widget, while a
    // dead handle is refused.
    const core::ObjectHandle gone_handle = gone->get_handle();
    core::destroy_object(gone);
    const auto handle = [](const Widget* widget) { return static_cast<int32_t>(widget->get_handle()); };
    struct Case {
        const char* what;
        Widget* widget;
        uint32_t id;
        int32_t value;
    };
    // Setting a sibling or a first child also sets a parent, so these ids can close a cycle as
    // well. Making middle the next sibling of leaf would put middle below leaf's parent, which is
    // middle itself. Making root the first child of leaf would put root below its own descendant.
    // Beside other there is no place at all, since it has no parent to hold a sibling.
    const Case cases[] = {
        {"below itself", root, wp::parent, handle(root)},
        {"below its own descendant", root, wp::parent, handle(leaf)},
        {"a descendant made its parent's parent through first child", leaf, wp::first_child, handle(root)},
        {"an ancestor made a sibling of its descendant", leaf, wp::next_sibling, handle(middle)},
        {"an ancestor put before its descendant", leaf, wp::previous_sibling, handle(root)},
        {"a sibling of a widget without a parent", other, wp::next_sibling, handle(leaf)},
        {"a widget beside itself", leaf, wp::next_sibling, handle(leaf)},
        {"a canvas as a child", other, wp::last_child, handle(canvas)},
        {"a canvas given a parent", canvas, wp::parent, handle(other)},
        {"a destroyed widget as parent", other, wp::parent, static_cast<int32_t>(gone_handle)},
        {"a destroyed widget as child", other, wp::first_child, static_cast<int32_t>(gone_handle)},
        {"a handle of another server", other, wp::first_child,
         static_cast<int32_t>(core::make_free_slot_handle(34, 0))},
        {"a canvas type for a widget with a parent", middle, wp::layout_type, 4},
        {"a new type for a widget with children", root, wp::layout_type, 1},
    };
    // A false answer is not enough: the links and the type are read again after every row, so a
    // setter that detached a widget before finding the new place invalid would be caught at the
    // row that did it.
    for (const Case& c : cases) {
        EXPECT_FALSE(set_word(c.widget, c.id, c.value)) << c.what;
        EXPECT_EQ(get_word(root, wp::parent), handle(canvas)) << c.what;
        EXPECT_EQ(get_word(middle, wp::parent), handle(root)) << c.what;
        EXPECT_EQ(get_word(leaf, wp::parent), handle(middle)) << c.what;
        EXPECT_EQ(get_word(other, wp::parent), 0) << c.what;
        EXPECT_EQ(get_word(canvas, wp::parent), 0) << c.what;
        EXPECT_EQ(get_word(middle, wp::layout_type), 0) << c.what;
    }
    // Layout roots: below a canvas a widget is its own; detaching makes the
    // subtree a tree of its own again.
    EXPECT_EQ(get_word(leaf, wp::layout_root), handle(root));
    EXPECT_EQ(get_word(canvas, wp::layout_root), handle(canvas));
    // Once middle is detached, leaf's layout root must change from root to middle although leaf
    // itself was not touched. A move has to carry the new root down the whole subtree, and the
    // next step checks the same when middle goes below other.
    ASSERT_TRUE(set_word(middle, wp::parent, 0));
    EXPECT_EQ(get_word(leaf, wp::layout_root), handle(middle));
    ASSERT_TRUE(set_word(other, wp::first_child, handle(middle)));
    EXPECT_EQ(get_word(leaf, wp::layout_root), handle(other));
    // Destroying a widget leaves its children as trees of their own.
    core::destroy_object(other);
    // The pointers to middle and leaf are still good here, because destroying a parent detaches
    // its children and does not destroy them with it.
    EXPECT_EQ(get_word(middle, wp::parent), 0);
    EXPECT_EQ(get_word(leaf, wp::layout_root), handle(middle));
}

// Every entry is 10 high and y grows upward, so in a box of three the entries sit at 20, 10 and 0
// from first to last in reading order. The positions are read after each move to show that the
// order on screen follows the order of the links.
TEST_F(WidgetServerWorld, VerticalBoxesReadTopFirst) {
    Widget* const box = make_widget(WidgetType::vertical_box);
    Widget* const first = make_widget(WidgetType::leaf, box);
    Widget* const second = make_widget(WidgetType::leaf, box);
    Widget* const third = make_widget(WidgetType::leaf);
    for (Widget* widget : {first, second, third}) {
        fix_length(widget, 1, 10);
    }
    const auto handle = [](const Widget* widget) { return widget->get_handle(); };
    EXPECT_EQ(handles_of_children(box), (std::vector<core::ObjectHandle>{handle(first), handle(second)}));
    EXPECT_EQ(get_word(box, wp::first_child), static_cast<int32_t>(handle(first)));
    EXPECT_EQ(get_word(first, wp::next_sibling), static_cast<int32_t>(handle(second)));
    EXPECT_EQ(get_word(second, wp::previous_sibling), static_cast<int32_t>(handle(first)));
    EXPECT_EQ(get_word(box, wp::last_child), static_cast<int32_t>(handle(second)));
    // The first in reading order is the top-most.
    EXPECT_GT(get_pair(first, wp::position).y, get_pair(second, wp::position).y);
    // Setting next_sibling places the named widget right after this one and gives it the same
    // parent, so third joins the box without its own parent property being set. It lands between
    // first and second, at y 10.
    ASSERT_TRUE(set_word(first, wp::next_sibling, static_cast<int32_t>(handle(third))));
    EXPECT_EQ(handles_of_children(box),
              (std::vector<core::ObjectHandle>{handle(first), handle(third), handle(second)}));
    EXPECT_EQ(get_pair(third, wp::position).y, 10.0f);
    // second is already in the box, so this moves it to the front and must not list it twice. The
    // order becomes second, first, third, with second on top at 20.
    ASSERT_TRUE(set_word(box, wp::first_child, static_cast<int32_t>(handle(second))));
    EXPECT_EQ(handles_of_children(box),
              (std::vector<core::ObjectHandle>{handle(second), handle(first), handle(third)}));
    EXPECT_EQ(get_pair(second, wp::position).y, 20.0f);
    // The named widget is the one that moves: second is taken from the front and put just before
    // third, which stays behind first. This brings back first, second, third.
    ASSERT_TRUE(set_word(third, wp::previous_sibling, static_cast<int32_t>(handle(second))));
    EXPECT_EQ(handles_of_children(box),
              (std::vector<core::ObjectHandle>{handle(first), handle(second), handle(third)}));
}

// Filling the pool to exactly widget_capacity works only if no other widget is alive at the start.
// The refused creation must return null and leave the live count at the capacity.
TEST_F(WidgetServerWorld, AFullPoolRefusesTheNextWidget) {
    for (uint32_t index = 0; index < widget_capacity; ++index) {
        ASSERT_NE(widget_server.create_widget(), nullptr) << index;
    }
    EXPECT_EQ(widget_server.create_widget(), nullptr);
    core::ServerStatistics statistics{};
    ASSERT_TRUE(widget_server.get_statistics(statistics));
    EXPECT_EQ(statistics.capacity, widget_capacity);
    EXPECT_EQ(statistics.live_count, widget_capacity);
}

TEST_F(WidgetServerWorld, ASavedWorldBringsBackTheTreesInRingOrderWithTheirProperties) {
    Widget* const canvas = make_widget(WidgetType::canvas);
    Widget* const box = make_widget(WidgetType::vertical_box, canvas);
    Widget* const first = make_widget(WidgetType::leaf, box);
    Widget* const second = make_widget(WidgetType::overlay, box);
    Widget* const inner = make_widget(WidgetType::leaf, second);
    fix_length(first, 1, 12);
    fix_length(inner, 0, 33);
    ASSERT_TRUE(set_floats(second, wp::margins, {1, 2, 3, 4}));
    // This has to follow the margins, which set minimum and maximum together and would overwrite
    // it. The right minimum is 3 by then, but a negative maximum means unlimited, so -2 is stored
    // and not raised to 3.
    ASSERT_TRUE(set_word(second, wp::maximum_margin_right, -2));
    ASSERT_TRUE(set_word(box, wp::spacing, 3));
    ASSERT_TRUE(set_word(box, wp::priority, -7));
    ASSERT_TRUE(set_floats(box, wp::alignment, {2, 0}));
    ASSERT_TRUE(set_floats(inner, wp::offset, {-1, 2}));
    ASSERT_TRUE(set_word(inner, wp::hit_testable, 1));
    ASSERT_TRUE(set_floats(box, wp::position, {100.5f, 40}));
    // The widget does not define this id, so the value lives in its dictionary. It comes back only
    // if the dictionary is saved too and is still tied to the same widget after the load.
    ASSERT_TRUE(set_word(first, 0x03000DEF, 5));
    const std::vector<core::ObjectHandle> handles = {canvas->get_handle(), box->get_handle(), first->get_handle(),
                                                     second->get_handle(), inner->get_handle()};
    struct Seen {
        core::ObjectHandle parent;
        std::vector<core::ObjectHandle> children;
        Pair position;
        Pair size;
        int32_t depth;
    };
    // Looks every widget up by handle on each call, so the same code serves before and after the
    // load without relying on old pointers. A missing widget ends the list early; ASSERT cannot be
    // used in a lambda that returns a value, so the size comparison below stops the test before
    // any indexing.
    const auto look = [&] {
        std::vector<Seen> seen;
        for (const core::ObjectHandle handle : handles) {
            const Widget* const widget = find_widget(handle);
            EXPECT_NE(widget, nullptr);
            if (widget == nullptr) {
                return seen;
            }
            seen.push_back({static_cast<core::ObjectHandle>(get_word(widget, wp::parent)), handles_of_children(widget),
                            get_pair(widget, wp::position), get_pair(widget, wp::size), get_word(widget, wp::depth)});
        }
        return seen;
    };
    const std::vector<Seen> before = look();
    // A widget destroyed before the save leaves its slot free after the load.
    Widget* const spare = make_widget();
    const core::ObjectHandle spare_handle = spare->get_handle();
    core::destroy_object(spare);

    test::MessageCollector messages(test::MessageCollector::Kinds::all);
    messages.register_handler();
    // Messages are collected only around the load, so that a failed one can report its first
    // message. The handler is taken off before the assertion, which leaves the test at once when
    // it fails.
    const bool loaded = test::save_and_load_world(0x10000000);
    messages.unregister_handler();
    ASSERT_TRUE(loaded) << (messages.messages.empty() ? "" : messages.messages[0]);
    const std::vector<Seen> after = look();
    ASSERT_EQ(after.size(), before.size());
    for (size_t index = 0; index < before.size(); ++index) {
        EXPECT_EQ(after[index].parent, before[index].parent) << index;
        EXPECT_EQ(after[index].children, before[index].children) << index;
        EXPECT_EQ(after[index].position, before[index].position) << index;
        EXPECT_EQ(after[index].size, before[index].size) << index;
        EXPECT_EQ(after[index].depth, before[index].depth) << index;
    }
    const Widget* const loaded_box = find_widget(handles[1]);
    const Widget* const loaded_second = find_widget(handles[3]);
    EXPECT_EQ(get_word(loaded_second, wp::maximum_margin_right), -2);
    EXPECT_EQ(get_word(loaded_second, wp::minimum_margin_bottom), 4);
    EXPECT_EQ(get_word(loaded_box, wp::priority), -7);
    EXPECT_EQ(get_pair(loaded_box, wp::alignment), (Pair{2, 0}));
    EXPECT_EQ(get_word(find_widget(handles[4]), wp::hit_testable), 1);
    EXPECT_EQ(get_word(find_widget(handles[2]), 0x03000DEF), 5);
    // box lies directly below a canvas and so is its own layout root. second must therefore answer
    // box and not the canvas at the top of the tree.
    EXPECT_EQ(get_word(find_widget(handles[3]), wp::layout_root), static_cast<int32_t>(handles[1]));
    EXPECT_EQ(find_widget(spare_handle), nullptr);
}

// The widget server's own records, saved alone, with the children records
// replaced by the given words.
std::vector<uint8_t> save_with_children(const std::vector<uint32_t>& records) {
    test::ByteSaveStream stream;
    // The qualified name calls the base class's save directly and bypasses the widget server's
    // own, so the stream ends before the children records. The words given are then appended as
    // they lie in memory, 4 bytes each.
    widget_server.core::ServerBase::save(stream);
    std::vector<uint8_t> bytes = stream.get_bytes();
    const size_t end = bytes.size();
    bytes.resize(end + records.size() * 4);
    std::memcpy(bytes.data() + end, records.data(), records.size() * 4);
    return bytes;
}

// The byte offset of a widget's first flag (changed) in a saved server: its
// record follows the server type and the free slots, which end with 0.
size_t find_flags_offset(const std::vector<uint8_t>& bytes, core::ObjectHandle handle) {
    bool past_free_slots = false;
    for (size_t at = 4; at + 4 <= bytes.size(); at += 4) {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + at, 4);
        // Words up to and including the first 0 are free slots and are skipped without being
        // compared, so none of them can be taken for the start of the widget's record.
        if (!past_free_slots) {
            past_free_slots = word == 0;
            continue;
        }
        if (word == handle) {
            // Handle, context, painter, two floats, width, height, depth.
            return at + 4 + 4 + 4 + 8 + 6;
        }
    }
    // The scan starts at byte 4, so 0 can never be a found offset and is free to mean that the
    // handle was not there.
    return 0;
}

TEST_F(WidgetServerWorld, DamagedSavedTreesAreRefusedWithAMessage) {
    Widget* const a = make_widget(WidgetType::overlay);
    Widget* const b = make_widget(WidgetType::overlay);
    Widget* const canvas = make_widget(WidgetType::canvas);
    const uint32_t ha = a->get_handle();
    const uint32_t hb = b->get_handle();
    const uint32_t hc = canvas->get_handle();
    Widget* const gone = make_widget();
    const uint32_t dead = gone->get_handle();
    core::destroy_object(gone);
    struct Case {
        const char* what;
        std::vector<uint32_t> records;
        const char* message;
    };
    // A record is a parent's handle, its children and a closing 0; a 0 in place of the next parent
    // ends the list. In {ha, hb, 0, hb, ha, 0, 0} the first record is valid by itself, and only
    // the second, which puts ha below its own child, closes the cycle. The row with two parents
    // likewise fails at its second record.
    const Case cases[] = {
        {"a child that names a dead handle", {ha, dead, 0, 0}, "the child is not a live widget"},
        {"a parent that names a dead handle", {dead, hb, 0, 0}, "the parent is not a live widget"},
        {"a parent of another server",
         {core::make_free_slot_handle(34, 0), hb, 0, 0},
         "the parent is not a live widget"},
        {"a cycle of two", {ha, hb, 0, hb, ha, 0, 0}, "would hold its parent"},
        {"a widget below itself", {ha, ha, 0, 0}, "would hold its parent"},
        {"a canvas as a child", {ha, hc, 0, 0}, "is a canvas"},
        {"a child with two parents", {ha, hb, 0, hc, hb, 0, 0}, "has a parent already"},
    };
    // All streams are written before the first load. The loop below unregisters the server, and
    // the widgets these records name would no longer be there to save.
    std::vector<std::vector<uint8_t>> saved;
    for (const Case& c : cases) {
        saved.push_back(save_with_children(c.records));
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        test::MessageCollector messages(test::MessageCollector::Kinds::all);
        messages.register_handler();
        // Registering anew gives each case an empty server, so nothing from the case before can
        // affect the load. The collector is already listening, so the single message expected
        // below also means that this restart is silent.
        widget_server.unregister_server();
        widget_server.register_server();
        test::ByteLoadStream stream(saved[index]);
        EXPECT_FALSE(widget_server.load(stream)) << c.what;
        messages.unregister_handler();
        // Exactly one message is required: a refusal has to be reported, and only once. It also
        // has to stop the test here, because the next line reads the first message.
        ASSERT_EQ(messages.messages.size(), 1u) << c.what;
        EXPECT_NE(messages.messages[0].find(c.message), std::string::npos) << c.what << ": " << messages.messages[0];
    }
}

TEST_F(WidgetServerWorld, SavedFieldsTheSettersNeverStoreAreRefusedBeforeAnyLayout) {
    Widget* const widget = make_widget(WidgetType::overlay);
    const core::ObjectHandle handle = widget->get_handle();
    test::ByteSaveStream saved;
    widget_server.save(saved);
    const std::vector<uint8_t> good = saved.get_bytes();
    const size_t flags = find_flags_offset(good, handle);
    // An offset of 0 would send the changes below into the start of the stream, where the server
    // type is, and the loads would fail for another reason.
    ASSERT_NE(flags, 0u);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* message;
    };
    // Offsets count from the changed flag: visible is 1 byte on, the layout type 3, the two
    // alignments 5 and 6. The type 5 and the alignment 3 are the first values past the valid ends,
    // 4 and 2, so a limit that is off by one is noticed.
    const Case cases[] = {
        {"a layout type past the canvas", flags + 3, 5, "invalid layout type"},
        {"an alignment past the end", flags + 5, 3, "invalid alignment"},
        {"a second alignment past the end", flags + 6, 200, "invalid alignment"},
        {"a visible flag of 2", flags + 1, 2, "neither 0 nor 1"},
    };
    for (const Case& c : cases) {
        // Each case damages one byte of a fresh copy, so the message can come only from that byte
        // and not from an earlier case.
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        test::MessageCollector messages(test::MessageCollector::Kinds::all);
        messages.register_handler();
        widget_server.unregister_server();
        widget_server.register_server();
        test::ByteLoadStream stream(bytes);
        EXPECT_FALSE(widget_server.load(stream)) << c.what;
        messages.unregister_handler();
        ASSERT_EQ(messages.messages.size(), 1u) << c.what;
        EXPECT_NE(messages.messages[0].find(c.message), std::string::npos) << c.what << ": " << messages.messages[0];
    }
    // The untouched bytes are loaded last, into a fresh server. Their success shows that the
    // refusals above came from the changed bytes and not from the way the stream was saved or
    // loaded.
    widget_server.unregister_server();
    widget_server.register_server();
    test::ByteLoadStream intact(good);
    EXPECT_TRUE(widget_server.load(intact));
    ASSERT_NE(find_widget(handle), nullptr);
    EXPECT_EQ(get_word(find_widget(handle), wp::layout_type), 0);
}

}  // namespace
}  // namespace zolt::renderer

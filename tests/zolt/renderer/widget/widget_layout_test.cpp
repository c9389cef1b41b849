// Widget layout: a table of trees with the rectangles worked out by hand,
// the arithmetic of unlimited maxima, invariants over random trees (children
// inside their parents, boxed siblings apart, exact totals, proportional
// shares with first-come rounding), and hit tests against the laid-out
// rectangles with their far edges outside.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "widget_test_support.h"

namespace zolt::renderer {
namespace {

using namespace widget_test;

// Positions are floats and sizes whole units. The comparison is exact, with no tolerance, so the
// expected values have to be exactly representable.
struct Rectangle {
    float x, y;
    int32_t width, height;
    bool operator==(const Rectangle&) const = default;
};

// The test framework finds this operator through the namespace of Rectangle and prints readable
// numbers when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
    return out << "[" << r.x << ", " << r.y << " " << r.width << "x" << r.height << "]";
}

// Reads go through the public properties and not the fields, so these tests cover the getters too.
// Sizes arrive as floats and are cut to integers.
Rectangle rectangle_of(const Widget* widget) {
    const Pair position = get_pair(widget, wp::position);
    const Pair size = get_pair(widget, wp::size);
    return {position.x, position.y, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)};
}

// A maximum of zero or more is a plain limit; a negative one means unlimited, with its magnitude
// as the weight. Adding 3 and -1 gives -1, since the limited part no longer matters, while -1 and
// -3 add their weights to -4. The larger of two unlimited maxima is the heavier, -3, and the
// tighter is the lighter, -1. Against a plain limit, the unlimited one is the larger and the plain
// one the tighter.
TEST(WidgetLimits, UnlimitedMaximaCombineAsWeights) {
    using namespace widget_limits;
    struct Case {
        int32_t a, b, sum, larger_one, tighter_one;
    };
    const Case cases[] = {
        {3, 4, 7, 4, 3},      {3, -1, -1, -1, 3}, {-1, 3, -1, -1, 3},
        {-1, -3, -4, -3, -1}, {0, 0, 0, 0, 0},    {-2, -2, -4, -2, -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.a, c.b), c.sum) << c.a << " " << c.b;
        EXPECT_EQ(larger(c.a, c.b), c.larger_one) << c.a << " " << c.b;
        EXPECT_EQ(tighter(c.a, c.b), c.tighter_one) << c.a << " " << c.b;
    }
}

TEST(WidgetLimits, AlignedPositionsTruncateHalvesTowardZero) {
    // The first argument is the spare length, the second the alignment (0 centre, 1 start, 2 end)
    // and the third the start. Centring adds half the spare length: 7 / 2 gives 3, hence 13, and
    // -7 / 2 gives -3, hence 7, where rounding down would give 6.
    EXPECT_EQ(compute_aligned_position(7, 0, 10.0f), 13.0f);
    EXPECT_EQ(compute_aligned_position(-7, 0, 10.0f), 7.0f);
    EXPECT_EQ(compute_aligned_position(7, 1, 10.0f), 10.0f);
    EXPECT_EQ(compute_aligned_position(7, 2, 10.0f), 17.0f);
}

// One tree per row: the build returns the widgets whose rectangles the row
// expects, in order.
struct LayoutCase {
    const char* what;
    // The tree is built when the loop reaches its row, not when the table is filled, so trees of
    // different rows do not exist side by side.
    std::function<std::vector<Widget*>()> build;
    std::vector<Rectangle> expected;
};

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class WidgetLayout : public WidgetWorld {};

TEST_F(WidgetLayout, TreesLayOutAsWorkedOutByHand) {
    const LayoutCase cases[] = {
        {"two unlimited children of one weight share a fixed box equally",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             fix_length(box, 0, 300);
             Widget* const a = make_widget(WidgetType::leaf, box);
             Widget* const b = make_widget(WidgetType::leaf, box);
             set_limits(a, 0, 50, -1);
             set_limits(b, 0, 50, -1);
             return std::vector<Widget*>{a, b};
         },
         {{0, 0, 150, 0}, {150, 0, 150, 0}}},
        {"weights 1 and 3 take a quarter and three quarters of the free length",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             fix_length(box, 0, 300);
             Widget* const a = make_widget(WidgetType::leaf, box);
             Widget* const b = make_widget(WidgetType::leaf, box);
             // The minima are met first and the weights divide what is left: 300 - 50 - 50 = 200,
             // of which a gets 200 * 1 / 4 = 50 and b 150. With their minima that makes 100 and
             // 200.
             set_limits(a, 0, 50, -1);
             set_limits(b, 0, 50, -3);
             return std::vector<Widget*>{a, b};
         },
         {{0, 0, 100, 0}, {100, 0, 200, 0}}},
        {"20 units over three capacities of 10: 6 each, then the first two get the rest",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             fix_length(box, 0, 20);
             std::vector<Widget*> children;
             for (int index = 0; index < 3; ++index) {
                 children.push_back(make_widget(WidgetType::leaf, box));
                 // The share of each is 20 * 10 / 30 = 6 after truncation, 18 in all. The 2 units
                 // left over go one each to the first two children, giving 7, 7 and 6.
                 set_limits(children.back(), 0, 0, 10);
             }
             return children;
         },
         {{0, 0, 7, 0}, {7, 0, 7, 0}, {14, 0, 6, 0}}},
        {"priority 1 fills to its maximum before priority 0 gets anything",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             fix_length(box, 0, 100);
             Widget* const low = make_widget(WidgetType::leaf, box);
             Widget* const high = make_widget(WidgetType::leaf, box);
             set_limits(low, 0, 0, -1);
             set_limits(high, 0, 0, 30);
             // Priority decides who is served first, not where a child lies. The high child takes
             // its 30 and low gets the remaining 70, yet low still starts at 0 and high follows at
             // 70.
             EXPECT_TRUE(set_word(high, wp::priority, 1));
             return std::vector<Widget*>{low, high};
         },
         {{0, 0, 70, 0}, {70, 0, 30, 0}}},
        {"priority 1 takes all of a box too short for it",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             fix_length(box, 0, 25);
             Widget* const low = make_widget(WidgetType::leaf, box);
             Widget* const high = make_widget(WidgetType::leaf, box);
             set_limits(low, 0, 0, 50);
             set_limits(high, 0, 0, 30);
             // The 25 units do not reach the high child's maximum of 30, so nothing is left for
             // low. With a length of 0 it shares the start position 0 with high.
             EXPECT_TRUE(set_word(high, wp::priority, 1));
             return std::vector<Widget*>{low, high};
         },
         {{0, 0, 0, 0}, {0, 0, 25, 0}}},
        {"an overlay child narrower than the content, unlimited margin before: pushed to the end",
         [] {
             Widget* const overlay = make_widget(WidgetType::overlay);
             fix_length(overlay, 0, 100);
             fix_length(overlay, 1, 40);
             Widget* const child = make_widget(WidgetType::leaf, overlay);
             set_limits(child, 0, 0, 20);
             EXPECT_TRUE(set_word(child, wp::margin_right, 5));
             // The child grows to its maximum before the margin takes anything: 100 - 5 - 20
             // leaves 75 for the left margin, so the child starts at 75. Its height has no limit
             // set, so it fills the overlay's 40.
             EXPECT_TRUE(set_word(child, wp::maximum_margin_left, -1));
             return std::vector<Widget*>{child};
         },
         {{75, 0, 20, 40}}},
        {"a fixed child in an overlay is centred by default, at the start or end when aligned",
         [] {
             Widget* const overlay = make_widget(WidgetType::overlay);
             fix_length(overlay, 0, 100);
             fix_length(overlay, 1, 51);
             Widget* const child = make_widget(WidgetType::leaf, overlay);
             fix_length(child, 0, 20);
             // Centring puts the child at (100 - 20) / 2 = 40 and (51 - 10) / 2 = 20, the half
             // being dropped. The odd height of 51 is there to exercise that truncation.
             fix_length(child, 1, 10);
             Widget* const other = make_widget(WidgetType::overlay);
             fix_length(other, 0, 100);
             fix_length(other, 1, 50);
             EXPECT_TRUE(set_floats(other, wp::alignment, {2.0f, 1.0f}));
             Widget* const aligned = make_widget(WidgetType::leaf, other);
             fix_length(aligned, 0, 20);
             fix_length(aligned, 1, 10);
             return std::vector<Widget*>{child, aligned};
         },
         {{40, 20, 20, 10}, {80, 0, 20, 10}}},
        {"spacing 5 after a margin of 2 against a margin before of 8: a gap of 8",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             EXPECT_TRUE(set_word(box, wp::spacing, 5));
             Widget* const a = make_widget(WidgetType::leaf, box);
             Widget* const b = make_widget(WidgetType::leaf, box);
             fix_length(a, 0, 10);
             fix_length(b, 0, 10);
             EXPECT_TRUE(set_word(a, wp::margin_right, 2));
             // Spacing adds to the margin after a child, and the next child's margin before
             // competes with that sum instead of adding to it: max(2 + 5, 8) = 8. So b starts at
             // 10 + 8 = 18 and the box is 28 wide.
             EXPECT_TRUE(set_word(b, wp::margin_left, 8));
             return std::vector<Widget*>{box, b};
         },
         {{0, 0, 28, 0}, {18, 0, 10, 0}}},
        {"spacing 5 after a margin of 10: a gap of 15",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             EXPECT_TRUE(set_word(box, wp::spacing, 5));
             Widget* const a = make_widget(WidgetType::leaf, box);
             Widget* const b = make_widget(WidgetType::leaf, box);
             fix_length(a, 0, 10);
             fix_length(b, 0, 10);
             // This time the first side wins: max(10 + 5, 8) = 15, so b starts at 10 + 15 = 25.
             EXPECT_TRUE(set_word(a, wp::margin_right, 10));
             EXPECT_TRUE(set_word(b, wp::margin_left, 8));
             return std::vector<Widget*>{b};
         },
         {{25, 0, 10, 0}}},
        {"a root takes the smallest size its content allows",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             Widget* const a = make_widget(WidgetType::leaf, box);
             Widget* const b = make_widget(WidgetType::leaf, box);
             set_limits(a, 0, 50, -1);
             // Both children could grow without limit, but a root has no parent to hand it a
             // length, so it settles at the sum of the minima, 50 + 70.
             set_limits(b, 0, 70, -1);
             return std::vector<Widget*>{box};
         },
         {{0, 0, 120, 0}}},
        {"fixed children leave the surplus to the gap that may grow",
         [] {
             Widget* const box = make_widget(WidgetType::horizontal_box);
             fix_length(box, 0, 100);
             Widget* const a = make_widget(WidgetType::leaf, box);
             Widget* const b = make_widget(WidgetType::leaf, box);
             fix_length(a, 0, 20);
             fix_length(b, 0, 20);
             // Neither child can grow, so the 100 - 20 - 20 = 60 spare units all go into b's left
             // margin and b starts at 80.
             EXPECT_TRUE(set_word(b, wp::maximum_margin_left, -1));
             return std::vector<Widget*>{a, b};
         },
         {{0, 0, 20, 0}, {80, 0, 20, 0}}},
        {"insets keep the content in; an offset moves a child after its placing",
         [] {
             Widget* const overlay = make_widget(WidgetType::overlay);
             fix_length(overlay, 0, 100);
             fix_length(overlay, 1, 30);
             // The values are read in the order top, left, right, bottom, with y pointing up. The
             // content is 100 - 10 - 20 = 70 wide and 30 - 4 - 6 = 20 high, starting at (10, 6).
             // The offset then moves the child to (13, 4) without resizing it.
             EXPECT_TRUE(set_floats(overlay, wp::insets, {4.0f, 10.0f, 20.0f, 6.0f}));
             Widget* const child = make_widget(WidgetType::leaf, overlay);
             EXPECT_TRUE(set_floats(child, wp::offset, {3.0f, -2.0f}));
             return std::vector<Widget*>{child};
         },
         {{13, 4, 70, 20}}},
        {"a vertical box lays its first child in the ring at the bottom",
         [] {
             Widget* const box = make_widget(WidgetType::vertical_box);
             Widget* const top = make_widget(WidgetType::leaf, box);
             // Made last, this child still comes first in the ring and lies at y 0; the one made
             // before it sits on top, at y 30.
             Widget* const bottom = make_widget(WidgetType::leaf, box);
             fix_length(top, 1, 10);
             fix_length(bottom, 1, 30);
             return std::vector<Widget*>{top, bottom};
         },
         {{0, 30, 0, 10}, {0, 0, 0, 30}}},
        {"content wider than a root's maximum widens the root",
         [] {
             Widget* const overlay = make_widget(WidgetType::overlay);
             Widget* const box = make_widget(WidgetType::horizontal_box, overlay);
             EXPECT_TRUE(set_word(overlay, wp::maximum_width, 50));
             Widget* const a = make_widget(WidgetType::leaf, box);
             fix_length(a, 0, 80);
             return std::vector<Widget*>{overlay, box, a};
         },
         {{0, 0, 80, 0}, {0, 0, 80, 0}, {0, 0, 80, 0}}},
    };
    for (const LayoutCase& c : cases) {
        const std::vector<Widget*> widgets = c.build();
        // Fatal on purpose: with differing counts the loop below would index past the end of the
        // expected rectangles.
        ASSERT_EQ(widgets.size(), c.expected.size()) << c.what;
        for (size_t index = 0; index < widgets.size(); ++index) {
            EXPECT_EQ(rectangle_of(widgets[index]), c.expected[index]) << c.what << ", widget " << index;
        }
        // Empties the widget pool between rows. The pointers in widgets are dead from here on.
        widget_server.destroy_all_objects();
    }
}

TEST_F(WidgetLayout, MovingAnAnchorMovesTheWholeTreeAndALaterLayoutKeepsIt) {
    Widget* const root = make_widget(WidgetType::horizontal_box);
    Widget* const a = make_widget(WidgetType::leaf, root);
    Widget* const b = make_widget(WidgetType::leaf, root);
    fix_length(a, 0, 30);
    fix_length(b, 0, 20);
    fix_length(a, 1, 11);
    // The bottom-right corner of the second child lands on (200, 100).
    ASSERT_TRUE(set_floats(b, wp::bottom_right, {200.0f, 100.0f}));
    // Before the move the bottom-right corner of b was at (50, 0), so the whole tree shifts by
    // (150, 100). The root is 30 + 20 wide and takes its height of 11 from a; b has no height
    // limit and fills it.
    EXPECT_EQ(rectangle_of(root), (Rectangle{150, 100, 50, 11}));
    EXPECT_EQ(rectangle_of(a), (Rectangle{150, 100, 30, 11}));
    EXPECT_EQ(get_pair(b, wp::bottom_right), (Pair{200, 100}));
    // Anchors of the laid-out root, halves truncated.
    EXPECT_EQ(get_pair(root, wp::top_left), (Pair{150, 111}));
    // Half of the height 11 counts as 5, so the centre lies at y 100 + 5; half of the width 50 is
    // exact.
    EXPECT_EQ(get_pair(root, wp::centre), (Pair{175, 105}));
    EXPECT_EQ(get_pair(root, wp::middle_right), (Pair{200, 105}));
    // A change that lays the tree out again keeps the root where it went.
    fix_length(a, 0, 40);
    // The anchor is a one-time move and not a lasting constraint: the root stays at x 150 and b is
    // pushed to 150 + 40, so its right edge is now at 210 and no longer at 200.
    EXPECT_EQ(rectangle_of(b), (Rectangle{190, 100, 20, 11}));
    ASSERT_TRUE(set_floats(root, wp::position, {0.0f, 0.0f}));
    EXPECT_EQ(rectangle_of(b), (Rectangle{40, 0, 20, 11}));
    // A value that is not finite is refused as a whole. In the second call the finite x of 1 is
    // not applied either, which the last line confirms through the unmoved rectangle.
    EXPECT_FALSE(set_floats(root, wp::position, {NAN, 0.0f}));
    EXPECT_FALSE(set_floats(b, wp::top_centre, {1.0f, INFINITY}));
    EXPECT_EQ(rectangle_of(b), (Rectangle{40, 0, 20, 11}));
}

TEST_F(WidgetLayout, DepthsStackOverlaysAndShareALevelInBoxes) {
    Widget* const canvas = make_widget(WidgetType::canvas);
    Widget* const overlay = make_widget(WidgetType::overlay, canvas);
    Widget* const back = make_widget(WidgetType::overlay, overlay);
    Widget* const back_child = make_widget(WidgetType::leaf, back);
    Widget* const front = make_widget(WidgetType::horizontal_box, overlay);
    Widget* const left = make_widget(WidgetType::leaf, front);
    Widget* const right = make_widget(WidgetType::leaf, front);
    // The canvas and the overlay on it have consecutive depths but belong to different layout
    // trees, which the shifts below depend on.
    EXPECT_EQ(get_word(canvas, wp::depth), 0);
    EXPECT_EQ(get_word(overlay, wp::depth), 1);
    EXPECT_EQ(get_word(back, wp::depth), 2);
    EXPECT_EQ(get_word(back_child, wp::depth), 3);
    // Each overlaid child lies above the whole subtree of the one before.
    EXPECT_EQ(get_word(front, wp::depth), 4);
    EXPECT_EQ(get_word(left, wp::depth), 5);
    EXPECT_EQ(get_word(right, wp::depth), 5);

    // Raising a widget shifts its whole layout tree; lowering it never takes
    // the tree below the top's own depth.
    ASSERT_TRUE(set_word(front, wp::depth, 6));
    // Raising front from 4 to 6 is a shift of 2 for its layout tree: overlay goes from 1 to 3 and
    // left from 5 to 7. The canvas is not part of that tree and stays at 0.
    EXPECT_EQ(get_word(overlay, wp::depth), 3);
    EXPECT_EQ(get_word(left, wp::depth), 7);
    EXPECT_EQ(get_word(canvas, wp::depth), 0);
    // Moving the canvas does carry along what is on it: the shift of 2 takes front from 6 to 8 and
    // overlay from 3 to 5.
    ASSERT_TRUE(set_word(canvas, wp::depth, 2));
    EXPECT_EQ(get_word(canvas, wp::depth), 2);
    EXPECT_EQ(get_word(front, wp::depth), 8);
    // Asking for 0 would need a shift of -8 and put overlay at -3. The shift is cut to -2, so the
    // call succeeds although front ends at 6 and not at the value asked for.
    ASSERT_TRUE(set_word(front, wp::depth, 0));
    EXPECT_EQ(get_word(front, wp::depth), 6) << "shifted by -2, the top's depth, not by -8";
    EXPECT_EQ(get_word(overlay, wp::depth), 3);
    // A shift past the stored range is refused and changes nothing.
    EXPECT_FALSE(set_word(left, wp::depth, 40000));
    // One above 32767, the largest signed 16-bit value, so this probes the edge itself where 40000
    // lies well beyond it.
    EXPECT_FALSE(set_word(left, wp::depth, 32768));
    EXPECT_EQ(get_word(left, wp::depth), 7);
}

// Fills the pool with a single line of nested widgets, the deepest tree that can exist, so that
// layout, depth counting, hit testing and the cycle check all have to cope with the longest path.
TEST_F(WidgetLayout, AChainAsDeepAsThePoolLaysOutAndHitTests) {
    std::vector<Widget*> chain{make_widget(WidgetType::overlay)};
    while (chain.size() < widget_capacity) {
        // The size is read before the push, so size + 1 counts the new widget; the one that fills
        // the pool becomes the leaf.
        chain.push_back(
            make_widget(chain.size() + 1 == widget_capacity ? WidgetType::leaf : WidgetType::overlay, chain.back()));
    }
    fix_length(chain.back(), 0, 8);
    fix_length(chain.back(), 1, 6);
    ASSERT_TRUE(set_word(chain.back(), wp::hit_testable, 1));
    // The 8 by 6 size is set on the leaf alone and has to travel up through every overlay to reach
    // the root.
    EXPECT_EQ(rectangle_of(chain.front()), (Rectangle{0, 0, 8, 6}));
    EXPECT_EQ(get_word(chain.back(), wp::depth), static_cast<int32_t>(widget_capacity) - 1);
    // The point lies half a unit inside both far edges. The leaf is the one widget made
    // hit-testable, so the search must go all the way down to find it.
    EXPECT_EQ(chain.front()->find_at_point(7.5f, 5.5f), chain.back());
    // Putting the top below its own bottom is a cycle, refused at any depth.
    EXPECT_FALSE(set_word(chain.front(), wp::parent, static_cast<int32_t>(chain.back()->get_handle())));
}

// Random trees: every widget within its computed limits, every child inside
// its parent's content, boxed siblings in order without overlap, and boxes
// that can grow filling their content exactly.
struct RandomTree {
    // Kept in order of creation: the root is at index 0 and a parent comes before its children.
    std::vector<Widget*> widgets;
};

// Every choice is drawn from the one generator, so a fixed seed repeats the same trees with the
// same standard library. Adding, removing or reordering a draw changes everything that follows it,
// including later trees made from the same generator.
RandomTree make_random_tree(std::mt19937& random, uint32_t count) {
    RandomTree tree;
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (uint32_t index = 0; index < count; ++index) {
        Widget* parent = nullptr;
        if (index > 0) {
            // Parents among the earlier widgets that are not leaves.
            for (int tries = 0; tries < 20 && parent == nullptr; ++tries) {
                Widget* const candidate = tree.widgets[static_cast<size_t>(pick(0, static_cast<int32_t>(index) - 1))];
                if (candidate->layout_type != static_cast<uint8_t>(WidgetType::leaf)) {
                    parent = candidate;
                }
            }
            // After twenty unlucky draws the root is used. That is valid because the root's type
            // is drawn from 0..2 below, which leaves out the leaf type that later widgets may get.
            if (parent == nullptr) {
                parent = tree.widgets[0];
            }
        }
        const auto type = static_cast<WidgetType>(index == 0 ? pick(0, 2) : pick(0, 3));
        Widget* const widget = make_widget(type, parent);
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const int32_t minimum = pick(0, 3) == 0 ? 0 : pick(0, 40);
            const int32_t kind = pick(0, 2);
            // A third of the maxima are unlimited with a weight of 1 to 4, a third lie 0 to 30
            // above the minimum, and a third are 0 even if the minimum is, say, 25. Such
            // contradictory limits are wanted here; check_tree compares lengths with the computed
            // limits and not with these requests.
            set_limits(widget, axis, minimum, kind == 0 ? -pick(1, 4) : kind == 1 ? minimum + pick(0, 30) : 0);
        }
        for (const uint32_t id :
             {wp::minimum_margin_left, wp::minimum_margin_bottom, wp::minimum_margin_right, wp::minimum_margin_top}) {
            EXPECT_TRUE(set_word(widget, id, pick(0, 3) == 0 ? pick(0, 6) : 0));
        }
        for (const uint32_t id :
             {wp::maximum_margin_left, wp::maximum_margin_bottom, wp::maximum_margin_right, wp::maximum_margin_top}) {
            const int32_t kind = pick(0, 4);
            // Drawn independently of the minimum margin, so the maximum may be the smaller of the
            // two, for instance 0 against a minimum of 6.
            EXPECT_TRUE(set_word(widget, id, kind == 0 ? -pick(1, 3) : kind == 1 ? pick(0, 12) : 0));
        }
        if (pick(0, 2) == 0) {
            EXPECT_TRUE(set_floats(widget, wp::insets,
                                   {float(pick(0, 5)), float(pick(0, 5)), float(pick(0, 5)), float(pick(0, 5))}));
        }
        EXPECT_TRUE(set_word(widget, wp::minimum_spacing, pick(0, 4)));
        EXPECT_TRUE(set_word(widget, wp::maximum_spacing, pick(0, 3) == 0 ? -1 : pick(0, 8)));
        EXPECT_TRUE(set_word(widget, wp::priority, pick(-1, 1)));
        EXPECT_TRUE(set_floats(widget, wp::alignment, {float(pick(0, 2)), float(pick(0, 2))}));
        tree.widgets.push_back(widget);
    }
    // Whole coordinates, like the whole lengths and margins above, are represented exactly in
    // floats. This is what lets check_tree compare edges without a tolerance.
    EXPECT_TRUE(set_floats(tree.widgets[0], wp::position, {float(pick(-50, 50)), float(pick(-50, 50))}));
    return tree;
}

// The children form a closed ring, so the walk ends when it is back at the first. The test has to
// come after the step, since at the start child and first are equal. A lone child is its own
// neighbour and is listed once; a widget without children gives an empty list.
std::vector<Widget*> children_of(const Widget* widget) {
    std::vector<Widget*> children;
    if (Widget* const first = widget->first_child) {
        Widget* child = first;
        do {
            children.push_back(child);
            child = child->ring_next;
        } while (child != first);
    }
    return children;
}

// Returns a description of the first broken rule, or an empty string if all hold, so the caller
// can add the round to its message.
std::string check_tree(const RandomTree& tree) {
    for (const Widget* widget : tree.widgets) {
        const Rectangle own = rectangle_of(widget);
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const int32_t length = axis == 0 ? own.width : own.height;
            // A negative computed maximum means unlimited, so the upper bound is tested only from
            // zero upwards.
            if (length < widget->computed_minimum[axis] ||
                (widget->computed_maximum[axis] >= 0 && length > widget->computed_maximum[axis])) {
                return "a length outside its computed limits";
            }
        }
        const std::vector<Widget*> children = children_of(widget);
        if (children.empty()) {
            continue;
        }
        const float content_start[2] = {own.x + widget->inset[side_left], own.y + widget->inset[side_bottom]};
        const float content_end[2] = {own.x + own.width - widget->inset[side_right],
                                      own.y + own.height - widget->inset[side_top]};
        for (const Widget* child : children) {
            const Rectangle inner = rectangle_of(child);
            // The minimum margins have to fit inside the content as well, not just the child
            // itself. The random trees set no offsets, which could otherwise move a child out.
            if (inner.x - child->minimum_margin[side_left] < content_start[0] ||
                inner.y - child->minimum_margin[side_bottom] < content_start[1] ||
                inner.x + inner.width + child->minimum_margin[side_right] > content_end[0] ||
                inner.y + inner.height + child->minimum_margin[side_top] > content_end[1]) {
                return "a child outside its parent's content";
            }
        }
        // Type 1 is boxed along x and type 2 along y. Other types get -1 and are skipped, since
        // their children may overlap.
        const int32_t box_axis = widget->layout_type == 1 ? 0 : widget->layout_type == 2 ? 1 : -1;
        if (box_axis < 0) {
            continue;
        }
        const auto start_of = [&](const Widget* child) { return child->position[box_axis]; };
        int32_t maxima = 0;
        for (size_t index = 0; index < children.size(); ++index) {
            // One unlimited child makes the whole sum negative, whatever the others are: 12 and -2
            // add up to -2.
            maxima = widget_limits::add(maxima, children[index]->computed_maximum[box_axis]);
            if (index == 0) {
                continue;
            }
            const Widget* before = children[index - 1];
            const float gap = start_of(children[index]) - (start_of(before) + before->size[box_axis]);
            // Sides are stored as left, bottom, right, top, so index axis + 2 is the side opposite
            // to axis. With a margin of 3 after the first child, a spacing of 4 and a margin of 5
            // before the next, the gap must be at least max(3 + 4, 5) = 7. Overlap makes the gap
            // negative and fails too.
            if (gap < std::max<float>(before->minimum_margin[box_axis + 2] + widget->minimum_spacing,
                                      children[index]->minimum_margin[box_axis])) {
                return "boxed siblings closer than their gap allows";
            }
        }
        if (maxima < 0) {
            const Widget* last = children.back();
            // A child that can grow without limit absorbs all the surplus before margins do, so
            // the last child plus its minimum margin must end exactly at the content's edge, even
            // if its maximum margin is larger.
            if (start_of(last) + last->size[box_axis] + last->minimum_margin[box_axis + 2] != content_end[box_axis]) {
                return "a box that can grow leaves content unfilled";
            }
        }
    }
    return "";
}

TEST_F(WidgetLayout, RandomTreesKeepChildrenInsideAndBoxedSiblingsApart) {
    std::mt19937 random(20261212);
    for (int round = 0; round < 200; ++round) {
        // Sizes cycle from 2 to 31 widgets, so there is always at least one child to check.
        const RandomTree tree = make_random_tree(random, 2 + static_cast<uint32_t>(round % 30));
        EXPECT_EQ(check_tree(tree), "") << "round " << round;
        widget_server.destroy_all_objects();
    }
}

TEST_F(WidgetLayout, ProportionalSharesRoundToTheFirstChildren) {
    std::mt19937 random(77);
    for (int round = 0; round < 300; ++round) {
        const auto pick = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        Widget* const box = make_widget(WidgetType::horizontal_box);
        const int32_t free = pick(0, 500);
        fix_length(box, 0, free);
        std::vector<Widget*> children;
        std::vector<int32_t> weights;
        int32_t total_weight = 0;
        // The count is drawn once, in the initialiser, and is at least 1. With weights from 1 up,
        // total_weight cannot be zero in the divisions below.
        for (int index = pick(1, 5); index > 0; --index) {
            children.push_back(make_widget(WidgetType::leaf, box));
            weights.push_back(pick(1, 9));
            total_weight += weights.back();
            set_limits(children.back(), 0, 0, -weights.back());
        }
        int32_t sum = 0;
        bool rounding_over = false;
        for (size_t index = 0; index < children.size(); ++index) {
            const int32_t length = static_cast<int32_t>(get_pair(children[index], wp::size).x);
            const double exact = double(free) * weights[index] / total_weight;
            // Truncated share of the free length; the product is at most 500 * 9, far from
            // overflow. Sharing 10 units among three equal weights gives 3 each with one unit
            // left, so the expected lengths are 4, 3 and 3.
            const int32_t whole = free * weights[index] / total_weight;
            sum += length;
            EXPECT_LE(std::abs(length - exact), 1.0) << "round " << round;
            // The units left by truncation go to the first children in ring
            // order, one each.
            EXPECT_TRUE(length == whole || length == whole + 1) << "round " << round;
            // The first child without an extra unit ends the run of rounded-up ones: 4, 3, 3
            // passes while 3, 4, 3 fails.
            if (length == whole) {
                rounding_over = true;
            } else {
                EXPECT_FALSE(rounding_over) << "round " << round << ": a unit skipped a child before";
            }
        }
        EXPECT_EQ(sum, free) << "round " << round;
        widget_server.destroy_all_objects();
    }
}

// The last widget in pre-order (parent first, children in ring order) whose
// rectangle holds the point: the deepest, last-drawn one.
Widget* find_by_brute_force(const std::vector<Widget*>& pre_order, float x, float y) {
    // Later matches overwrite earlier ones, so a child wins over its parent and a later sibling
    // over an earlier one.
    Widget* found = nullptr;
    for (Widget* widget : pre_order) {
        const Rectangle r = rectangle_of(widget);
        // Looks at the widget's own visible flag and not at its ancestors'. The random trees hide
        // nothing, so the difference does not come up. Near edges count as inside and far edges as
        // outside, so a widget of zero width or height is not hit.
        if (widget->hit_testable != 0 && widget->visible != 0 && r.x <= x && x < r.x + r.width && r.y <= y &&
            y < r.y + r.height) {
            found = widget;
        }
    }
    return found;
}

// The order of the list decides which widget the brute force prefers, so the parent must be pushed
// before the recursion into its children.
void collect_pre_order(Widget* widget, std::vector<Widget*>& out) {
    out.push_back(widget);
    for (Widget* child : children_of(widget)) {
        collect_pre_order(child, out);
    }
}

TEST_F(WidgetLayout, HitTestsFindTheTopmostLaidOutRectangleWithFarEdgesOutside) {
    Widget* const root = make_widget(WidgetType::horizontal_box);
    ASSERT_TRUE(set_floats(root, wp::position, {10.0f, 20.0f}));
    Widget* const a = make_widget(WidgetType::leaf, root);
    Widget* const b = make_widget(WidgetType::overlay, root);
    Widget* const inner = make_widget(WidgetType::leaf, b);
    fix_length(a, 0, 30);
    fix_length(a, 1, 10);
    fix_length(b, 0, 20);
    // Inner is centred in b, and b in the height of the root: x is 40 + (20 - 6) / 2 = 47 and y is
    // 20 + (10 - 4) / 2 = 23.
    fix_length(inner, 0, 6);
    fix_length(inner, 1, 4);
    EXPECT_EQ(get_word(a, wp::hit_testable), 0) << "new widgets are not hit-testable";
    EXPECT_EQ(get_word(a, wp::visible), 1);
    // The point lies within both root and a, yet nothing is found until the flag is set.
    EXPECT_EQ(root->find_at_point(15, 25), nullptr);
    for (Widget* widget : {root, a, b, inner}) {
        ASSERT_TRUE(set_word(widget, wp::hit_testable, 1));
    }
    struct Case {
        float x, y;
        Widget* expected;
    };
    // root: [10, 60) x [20, 30); a: [10, 40) x [20, 30); b, as high as its
    // content: [40, 60) x [23, 27); inner: [47, 53) x [23, 27).
    const Case cases[] = {
        {10, 20, a},     {39.9f, 29.9f, a}, {40, 25, b},    {59.9f, 25, b},      {60, 25, nullptr}, {50, 30, nullptr},
        {47, 23, inner}, {53, 25, b},       {50, 27, root}, {9.9f, 25, nullptr}, {50, 22.5f, root},
    };
    // The point (40, 25) belongs to b because a ends just before 40. At (50, 27) both b and inner
    // have ended, and at (50, 22.5) neither has begun, so the root behind them is hit.
    for (const Case& c : cases) {
        EXPECT_EQ(root->find_at_point(c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
    ASSERT_TRUE(set_word(inner, wp::visible, 0));
    EXPECT_EQ(root->find_at_point(50, 25), b) << "an invisible widget is not hit";
    // Hides b together with its contents, so the hit falls through to the root.
    ASSERT_TRUE(set_word(b, wp::visible_tree, 0));
    EXPECT_EQ(root->find_at_point(50, 25), root);
    // Writes the flag throughout the subtree: inner, hidden on its own above, becomes visible
    // again as well.
    ASSERT_TRUE(set_word(b, wp::visible_tree, 1));
    EXPECT_EQ(root->find_at_point(50, 25), inner);

    // Random trees against the brute force.
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        // Comes first in the round because the hand-made tree is still alive; root, a, b and inner
        // must not be used after this.
        widget_server.destroy_all_objects();
        const RandomTree tree = make_random_tree(random, 3 + static_cast<uint32_t>(round % 20));
        for (Widget* widget : tree.widgets) {
            // About two thirds of the widgets can be hit, so the search often has to pass over the
            // topmost rectangle to one behind it.
            ASSERT_TRUE(set_word(widget, wp::hit_testable, random() % 3 != 0 ? 1 : 0));
        }
        std::vector<Widget*> pre_order;
        collect_pre_order(tree.widgets[0], pre_order);
        const Rectangle bounds = rectangle_of(tree.widgets[0]);
        for (int probe = 0; probe < 50; ++probe) {
            // Offsets run from -2 to width + 1, so probes fall on the edges and a little outside
            // them. Whole steps hit the edges exactly, and the added 4 keeps the divisor above
            // zero for a root of no width.
            const float x = bounds.x - 2 + static_cast<float>(random() % static_cast<uint32_t>(bounds.width + 4));
            const float y = bounds.y - 2 + static_cast<float>(random() % static_cast<uint32_t>(bounds.height + 4));
            EXPECT_EQ(tree.widgets[0]->find_at_point(x, y), find_by_brute_force(pre_order, x, y))
                << "round " << round << " at " << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace zolt::renderer

// The aura server: the detection pass's messages (framing, order, sender,
// recipient and partner), what keeps an aura from posting, re-placing in
// the map, ray casts over the auras, refused property values, the full
// pool, and save and load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "support/world_round_trip.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/servers/aura_builtins.h"
#include "zolt/servers/aura_server.h"

namespace zolt::test {
namespace {

using geometry::Vector3;
using servers::Aura;
using servers::aura_server;
namespace property = servers::aura_property;

// Fits in the low 24 bits, leaving the top byte free for the clock that with_clock adds and
// posted_ids masks off.
constexpr uint32_t overlap_number = 0x00330000;

// Adds the placement and aura servers to the message world and enables clock 1, the clock that
// add_sphere's messages carry. Tests place auras, run a pass, look at what was posted and then
// call frame() to have it delivered.
class AuraWorld : public MessageWorld {
protected:
    void SetUp() override {
        MessageWorld::SetUp();
        core::placement_server.register_server();
        aura_server.register_server();
        enable({1});
    }
    void TearDown() override {
        // The aura server goes before the placements its auras refer to, and the message world
        // that SetUp started first goes last.
        aura_server.unregister_server();
        core::placement_server.unregister_server();
        MessageWorld::TearDown();
    }

    // Returns the answer instead of expecting success, so that tests can also check refusals.
    static bool set_word(Aura* aura, uint32_t id, uint32_t word) {
        core::Property value;
        value.set_u32(id, word);
        return aura->set_property(id, value);
    }
    static bool set_vector(Aura* aura, uint32_t id, Vector3 vector) {
        core::Property value;
        const float floats[3] = {vector.x, vector.y, vector.z};
        value.set_floats(id, floats, 3);
        return aura->set_property(id, value);
    }
    static Vector3 get_vector(Aura* aura, uint32_t id) {
        core::Property value;
        EXPECT_TRUE(aura->get_property(id, value));
        return {value.get_float(0), value.get_float(1), value.get_float(2)};
    }
    // A sphere of radius 1 at the position, seen by category 1 and
    // interested in category 1, telling its own recipient.
    Aura* add_sphere(Vector3 position, Recipient** recipient_out = nullptr) {
        Aura* const aura = aura_server.create_aura();
        core::Placement* const placement = core::placement_server.create_placement();
        placement->set_world_position(position);
        EXPECT_TRUE(set_word(aura, property::placement, placement->get_handle()));
        EXPECT_TRUE(set_word(aura, property::shape, servers::aura_shape::sphere));
        EXPECT_TRUE(set_vector(aura, property::size, {1, 0, 0}));
        EXPECT_TRUE(set_word(aura, property::interest_mask, 1));
        EXPECT_TRUE(set_word(aura, property::category_mask, 1));
        // With a clock that is not enabled the aura would post nothing, so this has to match the
        // one enabled in SetUp.
        EXPECT_TRUE(set_word(aura, property::message_id, with_clock(overlap_number, 1)));
        Recipient* const recipient = recipients.create(false);
        // The message value carries the recipient's handle, which is how each aura's reports reach
        // a recipient of its own.
        EXPECT_TRUE(set_word(aura, property::message_value, recipient->get_handle()));
        if (recipient_out != nullptr) {
            *recipient_out = recipient;
        }
        return aura;
    }
    // Lists the messages waiting in the message server, so it is only useful between a pass and
    // the frame() that delivers them.
    static std::vector<uint32_t> posted_ids() {
        std::vector<uint32_t> ids;
        core::for_each_live_object(&core::message_server, [&](core::ServerObject* object) {
            ids.push_back(static_cast<core::Message*>(object)->get_id() & 0xFFFFFF);
        });
        return ids;
    }
};

TEST_F(AuraWorld, APassFramesOneMessagePerInterestedAuraFinderFirst) {
    Recipient* first_recipient = nullptr;
    Recipient* second_recipient = nullptr;
    Aura* const first = add_sphere({0, 0, 0}, &first_recipient);
    Aura* const second = add_sphere({2, 0, 0}, &second_recipient);  // touching
    // Eight units from the second sphere, so it meets nobody and must add no message.
    add_sphere({10, 0, 0});
    std::vector<core::ObjectHandle> partners;
    std::vector<core::ObjectHandle> senders;
    for (Recipient* recipient : {first_recipient, second_recipient}) {
        recipient->action = [&](core::Message* message) {
            core::Property other;
            // A failed ASSERT here leaves only the lambda; the test goes on and fails later on the
            // shorter lists.
            ASSERT_TRUE(message->get_property(property::other_aura, other));
            partners.push_back(other.get_u32());
            senders.push_back(message->get_sender());
        };
    }
    servers::detect_aura_intersections();
    // Both overlap messages stand between one message of another id in front and one behind.
    EXPECT_EQ(posted_ids(), (std::vector<uint32_t>{0x0F0000, overlap_number, overlap_number, 0x100000}));
    frame();
    EXPECT_EQ(receivers(),
              (std::vector<core::ObjectHandle>{first_recipient->get_handle(), second_recipient->get_handle()}));
    EXPECT_EQ(senders, (std::vector<core::ObjectHandle>{first->get_handle(), second->get_handle()}));
    // Crossed against the senders: each aura sends its own report and names the other one in
    // other_aura.
    EXPECT_EQ(partners, (std::vector<core::ObjectHandle>{second->get_handle(), first->get_handle()}));
}

TEST_F(AuraWorld, ThePassFindsWhatAllPairsFindTouchingIncluded) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<Aura*> auras;
    for (int index = 0; index < 800; ++index) {
        Aura* const aura = aura_server.create_aura();
        core::Placement* const placement = core::placement_server.create_placement();
        const uint8_t shape = static_cast<uint8_t>(1 + index % 3);
        // 95% are 0.5 to 2.5 and the rest 40 to 60, so large auras have to find small ones at
        // other levels of the map.
        const float across = unit(random) < 0.95f ? 0.5f + 2 * unit(random) : 40 + 20 * unit(random);
        const Vector3 position{100 + unit(random) * 40, unit(random) * 40, unit(random) * 3};
        // Pairs that touch: spheres of radius 0.5 one unit apart, or boxes
        // of one unit sharing a face, far from the origin.
        const bool pairs_up = index % 10 == 0 || index % 10 == 1;
        // Auras 0 and 1 of each ten stand at 100.25 + index, one unit apart and nine from the next
        // pair: 80 pairs, alternately boxes and spheres. All these coordinates are exact in a
        // float, so touching does not hang on rounding.
        placement->set_world_position(pairs_up ? Vector3{100.25f + index, 7.5f, 1} : position);
        EXPECT_TRUE(set_word(aura, property::placement, placement->get_handle()));
        EXPECT_TRUE(set_word(aura, property::shape, pairs_up ? (index / 10 % 2 == 0 ? 1 : 2) : shape));
        EXPECT_TRUE(set_vector(aura, property::size,
                               pairs_up ? (index / 10 % 2 == 0 ? Vector3{1, 1, 1} : Vector3{0.5f, 0, 0})
                                        : Vector3{across, across, across}));
        // Masks run from 1 to 3, so some pairs are one-sided or share no bit: interest 1 against
        // category 2 gives 0, against category 3 gives 1.
        EXPECT_TRUE(set_word(aura, property::interest_mask, 1 + random() % 3));
        EXPECT_TRUE(set_word(aura, property::category_mask, 1 + random() % 3));
        // About one in eight has no message id, and about one in ten is disabled below, so both
        // reasons for silence turn up at random.
        EXPECT_TRUE(set_word(aura, property::message_id, random() % 8 == 0 ? 0 : with_clock(overlap_number, 1)));
        EXPECT_TRUE(set_word(aura, property::enabled, random() % 10 == 0 ? 0 : 1));
        auras.push_back(aura);
    }
    // Must run before the search, which relies on the positions and cells it brings up to date.
    aura_server.update_aurae();
    using Found = std::tuple<Aura*, Aura*, bool, bool>;
    // Puts the lower address first and swaps the two wishes along with the auras. find_overlaps
    // may then report a pair either way round and still equal the entry built by brute force.
    const auto ordered = [](Aura* a, Aura* b, bool a_wants, bool b_wants) {
        return a < b ? Found{a, b, a_wants, b_wants} : Found{b, a, b_wants, a_wants};
    };
    std::set<Found> found;
    aura_server.find_overlaps([&](Aura& a, Aura& b, bool a_wants, bool b_wants) {
        EXPECT_TRUE(found.insert(ordered(&a, &b, a_wants, b_wants)).second) << "a pair found twice";
    });
    std::set<Found> expected;
    uint32_t touching = 0;
    for (size_t i = 0; i < auras.size(); ++i) {
        for (size_t j = i + 1; j < auras.size(); ++j) {
            Aura* const a = auras[i];
            Aura* const b = auras[j];
            if (!a->is_enabled() || !b->is_enabled()) {
                continue;
            }
            // An aura wants a report when its interest mask shares a bit with the other's category
            // mask and it has a message id. One willing side is enough for the pair to be found.
            const bool a_wants = (a->get_interest_mask() & b->get_category_mask()) != 0 && a->get_message_id() != 0;
            const bool b_wants = (b->get_interest_mask() & a->get_category_mask()) != 0 && b->get_message_id() != 0;
            // The exact shape test is the aura's own, so this checks which pairs the search finds,
            // not the geometry.
            if ((a_wants || b_wants) && a->detect_intersection(*b)) {
                expected.insert(ordered(a, b, a_wants, b_wants));
                // Counts the pairs built to touch: i is the first of its ten and j the next.
                // Disabled auras and unmatched masks remove some of the 80.
                touching += j == i + 1 && i % 10 == 0 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_GT(touching, 10u) << "the scene should have touching pairs that someone hears of";
}

// Each case changes one property of one sphere out of an overlapping pair. Unchanged, the pair
// would give 2 reports; 1 means that only the other sphere still posts, and 0 that the overlap
// goes unreported on both sides.
TEST_F(AuraWorld, WhatKeepsAnAuraFromPosting) {
    struct Case {
        const char* what;
        uint32_t id;
        uint32_t value;
        uint32_t expected_reports;
    };
    const Case cases[] = {
        {"disabled: neither posts nor is reported", property::enabled, 0, 0},
        {"message id 0: posts nothing, still reported", property::message_id, 0, 1},
        {"a clock not enabled: posts nothing", property::message_id, with_clock(overlap_number, 2), 1},
        {"interested in nothing", property::interest_mask, 0, 1},
        {"of no category the other wants", property::category_mask, 2, 1},
        {"shape none: overlaps nothing", property::shape, 0, 0},
    };
    for (const Case& c : cases) {
        Aura* const changed = add_sphere({0, 0, 0});
        // The centres are about 1.41 apart, less than the radii's sum of 2, so the spheres overlap
        // properly and do not merely touch.
        add_sphere({1, 1, 0});
        ASSERT_TRUE(set_word(changed, c.id, c.value)) << c.what;
        servers::detect_aura_intersections();
        const std::vector<uint32_t> ids = posted_ids();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), overlap_number), c.expected_reports) << c.what;
        // Delivers this case's messages so that the next count starts from none. The auras must go
        // too, as the next pair is placed on the same spots.
        frame();
        aura_server.destroy_all_objects();
        frame();
    }
}

TEST_F(AuraWorld, OnlyAHorizontalMoveOrANewSizeOrShapeRePlacesAnAura) {
    Aura* const aura = add_sphere({0.5f, 0.5f, 0});
    aura_server.update_aurae();
    const uint32_t cell = aura->get_cell_index();
    auto* const placement = core::get_placement_object(aura->get_placement());
    // Only the height changes, from 0 to 40. Cells divide x and y alone, so the aura must keep its
    // cell while its position still follows.
    placement->set_world_position({0.5f, 0.5f, 40});
    aura_server.update_aurae();
    EXPECT_EQ(aura->get_position().z, 40) << "the position follows";
    EXPECT_EQ(aura->get_cell_index(), cell);
    placement->set_world_position({30.5f, 0.5f, 40});
    aura_server.update_aurae();
    EXPECT_NE(aura->get_cell_index(), cell);
    // A box 5 across becoming a sphere of radius 5 needs a coarser level.
    ASSERT_TRUE(set_word(aura, property::shape, servers::aura_shape::box));
    ASSERT_TRUE(set_vector(aura, property::size, {5, 5, 5}));
    aura_server.update_aurae();
    EXPECT_EQ(servers::aura_server_common::get_level_of_shift(aura->get_map_shift()), 2u);
    // The size stays {5, 5, 5} and the placement does not move, so the shape alone must trigger
    // the re-placing: x now counts as a radius, giving 10 across and level 3 in place of 2.
    ASSERT_TRUE(set_word(aura, property::shape, servers::aura_shape::sphere));
    aura_server.update_aurae();
    EXPECT_EQ(servers::aura_server_common::get_level_of_shift(aura->get_map_shift()), 3u);
}

TEST_F(AuraWorld, RayCastFindsTheNearestAuraOfTheCategoriesWithinTheDistance) {
    Aura* const near = add_sphere({5, 0, 0});
    Aura* const far = add_sphere({10, 0, 0});
    // Mask 3 puts the far sphere in categories 1 and 2. It competes with the near one under mask 1
    // and is the sole match under mask 2.
    ASSERT_TRUE(set_word(far, property::category_mask, 3));
    aura_server.update_aurae();
    struct Case {
        const char* what;
        float maximum;
        uint32_t mask;
        core::ObjectHandle expected;
    };
    // The ray runs from the origin along x. The near sphere, centred at 5 with radius 1, is hit at
    // 4 and the far one at 9, so a maximum of 4 just reaches and 3.99 does not. Handle 0 means no
    // hit.
    const Case cases[] = {
        {"the nearest", 100, 1, near->get_handle()},
        {"a hit exactly at the maximum counts", 4, 1, near->get_handle()},
        {"the nearest lies beyond the maximum", 3.99f, 1, 0},
        {"only the far one is of category 2", 100, 2, far->get_handle()},
        {"no category", 100, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(servers::cast_ray_against_aurae({0, 0, 0}, {1, 0, 0}, c.maximum, c.mask).value, c.expected) << c.what;
    }
    ASSERT_TRUE(set_word(near, property::enabled & 0xFF, 0)) << "enabled also takes the bare number";
    // With the near sphere disabled the ray passes through it and reaches the far one.
    EXPECT_EQ(servers::cast_ray_against_aurae({0, 0, 0}, {1, 0, 0}, 100, 1).value, far->get_handle());
}

TEST_F(AuraWorld, BadValuesAreRefusedAndKeepTheOldOnes) {
    Aura* const aura = add_sphere({0, 0, 0});
    EXPECT_FALSE(set_vector(aura, property::size, {NAN, 1, 1}));
    EXPECT_FALSE(set_vector(aura, property::size, {1, -1, 1}));
    EXPECT_FALSE(set_vector(aura, property::size, {INFINITY, 1, 1}));
    EXPECT_FALSE(set_vector(aura, property::extent, {-2, 1, 1}));
    // Still the radius from add_sphere, so none of the refused vectors was stored even in part.
    EXPECT_EQ(get_vector(aura, property::size).x, 1);
    EXPECT_FALSE(set_word(aura, property::shape, 4));
    // The handle is a live one but names an aura, so the kind of object is checked and not just
    // whether the handle resolves.
    EXPECT_FALSE(set_word(aura, property::placement, aura->get_handle())) << "not a placement";
    EXPECT_NE(aura->get_placement(), 0u);
    // The extent of a sphere is its diameter.
    EXPECT_EQ(get_vector(aura, property::extent).x, 2);
    // Writing the extent works backwards to the size: a diameter of 6 is stored as radius 3.
    ASSERT_TRUE(set_vector(aura, property::extent, {6, 0, 0}));
    EXPECT_EQ(get_vector(aura, property::size).x, 3);
    core::Property shape;
    // Asks with the top byte of the id cleared; the property that comes back carries the type in
    // that byte.
    ASSERT_TRUE(aura->get_property(property::shape & 0xFFFFFF, shape));
    EXPECT_EQ(shape.id, 0x04000000u) << "the shape reads as a signed number";
}

TEST_F(AuraWorld, AFullPoolRefusesTheNextAura) {
    for (uint32_t index = 0; index < servers::aura_capacity; ++index) {
        ASSERT_NE(aura_server.create_aura(), nullptr);
    }
    EXPECT_EQ(aura_server.create_aura(), nullptr);
    // The refused creation must leave the count as it was.
    EXPECT_EQ(aura_server.get_live_count(), servers::aura_capacity);
}

TEST_F(AuraWorld, SaveAndLoadKeepAurasAndPutThemBackInTheMap) {
    Recipient* first_recipient = nullptr;
    Aura* const first = add_sphere({0, 0, 0}, &first_recipient);
    Aura* const second = add_sphere({1, 0, 0});
    ASSERT_TRUE(set_word(second, property::shape, servers::aura_shape::cylinder));
    // A cylinder of radius 1 and height 3. Its z differs from the sphere's 0, so the check after
    // loading shows that the whole vector was kept.
    ASSERT_TRUE(set_vector(second, property::size, {1, 0, 3}));
    servers::detect_aura_intersections();
    // Delivers the first pass's two messages before saving; left waiting, they could add to the
    // count at the end.
    frame();
    // Handles are noted now because the auras are looked up by them after the load, not through
    // the old pointers.
    const core::ObjectHandle first_handle = first->get_handle();
    const core::ObjectHandle second_handle = second->get_handle();
    deliveries.clear();
    ASSERT_TRUE(save_and_load_world(3));
    Aura* const loaded = aura_server.find_aura(second_handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(get_vector(loaded, property::size).z, 3);
    EXPECT_EQ(loaded->get_position().x, 1);
    // Checked before another pass runs, so the load itself must have put the aura back in the map.
    EXPECT_NE(loaded->get_map_shift(), servers::aura_not_in_map);
    ASSERT_NE(aura_server.find_aura(first_handle), nullptr);
    servers::detect_aura_intersections();
    const std::vector<uint32_t> ids = posted_ids();
    // One report from each aura, which needs the masks, message ids and placements of both to have
    // survived the load.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), overlap_number), 2);
}

}  // namespace
}  // namespace zolt::test

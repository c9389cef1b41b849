// The aura cell map against brute force: over random scenes whose auras
// move, grow and change shape between passes, the pairs that the map offers
// contain every pair whose bounding boxes overlap in x and y (touching
// included), and no pair is offered twice. Scenes mix auras of every level,
// zero-size auras, auras outside the mapped square and a crowd in one
// border cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "zolt/core/placement/placement_server.h"
#include "zolt/servers/aura_server.h"

namespace zolt::servers {
namespace {

using geometry::Vector3;

// Each test gets its own registration of the two servers. The helpers build auras purely from
// properties, and expect_offers_cover_overlaps runs one pass and judges its offers, so a test only
// has to arrange or change the scene between calls.
class AuraCellMap : public ::testing::Test {
protected:
    void SetUp() override {
        core::placement_server.register_server();
        aura_server.register_server();
    }
    void TearDown() override {
        // The reverse of SetUp: auras name their placements by handle, so the placement server has
        // to outlast them.
        aura_server.unregister_server();
        core::placement_server.unregister_server();
    }

    struct Member {
        Aura* aura;
        core::Placement* placement;
    };

    Member add(uint8_t shape, Vector3 size, Vector3 position) {
        Aura* const aura = aura_server.create_aura();
        core::Placement* const placement = core::placement_server.create_placement();
        placement->set_world_position(position);
        set_word(*aura, aura_property::placement, placement->get_handle());
        set_word(*aura, aura_property::shape, shape);
        set_size(*aura, size);
        return {aura, placement};
    }
    static void set_word(Aura& aura, uint32_t id, uint32_t word) {
        core::Property property;
        property.set_u32(id, word);
        ASSERT_TRUE(aura.set_property(id, property));
    }
    static void set_size(Aura& aura, Vector3 size) {
        core::Property property;
        const float floats[3] = {size.x, size.y, size.z};
        property.set_floats(aura_property::size, floats, 3);
        ASSERT_TRUE(aura.set_property(aura_property::size, property));
    }

    // Checks one pass's offers against brute force on the auras' 2D boxes.
    static void expect_offers_cover_overlaps(const char* what) {
        // The update comes first because it carries placement positions and changed sizes into the
        // auras and their cells; without it the offers and the boxes below would describe the
        // scene before the last changes.
        aura_server.update_aurae();
        std::vector<Aura*> auras;
        core::for_each_live_object(&aura_server,
                                   [&](core::ServerObject* object) { auras.push_back(static_cast<Aura*>(object)); });
        std::set<std::pair<Aura*, Aura*>> offered;
        uint32_t twice = 0;
        for (Aura* aura : auras) {
            aura_server.enumerate_partners(*aura, [&](Aura& other) {
                // Ordering the two pointers makes (a, b) and (b, a) the same key. The pair type is
                // spelled out because std::minmax returns references, one of them to the temporary
                // &other; with auto that reference would dangle.
                const std::pair<Aura*, Aura*> pair = std::minmax(aura, &other);
                // An aura offered to itself counts at once and is never inserted; otherwise a
                // failed insert means that the pair came up before.
                twice += aura == &other || !offered.insert(pair).second ? 1 : 0;
            });
        }
        EXPECT_EQ(twice, 0u) << what << ": pairs offered twice, or an aura with itself";
        uint32_t missed = 0;
        uint32_t overlapping = 0;
        for (size_t i = 0; i < auras.size(); ++i) {
            // Starting at i + 1 visits each unordered pair once: 1500 auras give 1,124,250 pairs.
            for (size_t j = i + 1; j < auras.size(); ++j) {
                if (boxes_meet(*auras[i], *auras[j])) {
                    ++overlapping;
                    // Only missing pairs count. An offered pair whose boxes do not meet is
                    // allowed, since the map only narrows the candidates.
                    missed += offered.count(std::minmax(auras[i], auras[j])) == 0 ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(missed, 0u) << what << ": overlapping pairs never offered, of " << overlapping;
        // Without overlaps the check for missed pairs would pass on any map, even an empty one.
        EXPECT_GT(overlapping, 0u) << what << ": the scene should have overlaps";
    }
    static bool boxes_meet(const Aura& a, const Aura& b) {
        const Vector3 ha = a.get_bounding_box_size() * 0.5f, hb = b.get_bounding_box_size() * 0.5f;
        const Vector3 &pa = a.get_position(), &pb = b.get_position();
        // Closed intervals, so touching counts: unit boxes at x 0 and 1 meet, as 0.5 <= 0.5.
        // Height is left out because the cells divide only x and y.
        return pa.x - ha.x <= pb.x + hb.x && pb.x - hb.x <= pa.x + ha.x && pa.y - ha.y <= pb.y + hb.y &&
               pb.y - hb.y <= pa.y + ha.y;
    }
};

TEST_F(AuraCellMap, OffersCoverEveryOverlapOnceWhileAurasMoveGrowAndChangeShape) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> inside(-127, 127);
    std::uniform_real_distribution<float> beyond(-160, 160);
    std::uniform_real_distribution<float> unit(0, 1);
    const auto random_size = [&]() -> Vector3 {
        // One draw picks the class of size: 5% zero, 80% from 0.5 to 2, 12% from 4 to 16 and 3%
        // from 33 to 73. The y size is then 0.5 to 1.5 times x. For spheres and cylinders x is a
        // radius, so their boxes are twice as wide.
        const float kind = unit(random);
        const float across = kind < 0.05f   ? 0
                             : kind < 0.85f ? 0.5f + 1.5f * unit(random)
                             : kind < 0.97f ? 4 + 12 * unit(random)
                                            : 33 + 40 * unit(random);
        return {across, across * (0.5f + unit(random)), 1 + unit(random)};
    };
    std::vector<Member> members;
    for (int index = 0; index < 1500; ++index) {
        const bool outside = index % 20 == 0;
        // A dense patch keeps neighbours in adjacent cells of every level.
        const bool dense = index % 3 == 0;
        // Dense wins over outside: of the 75 multiples of 20, the 25 that are also multiples of 3
        // go to the patch, and 50 use the wider range, where some still land inside.
        const Vector3 position = dense     ? Vector3{unit(random) * 24 - 12, unit(random) * 24 - 12, 0}
                                 : outside ? Vector3{beyond(random), beyond(random), 0}
                                           : Vector3{inside(random), inside(random), 0};
        // Shapes 1 to 3, never 0, which has no size. Dense auras have index % 3 == 0, so the patch
        // starts out as shape 1 only, until later passes change some.
        const uint8_t shape = static_cast<uint8_t>(1 + index % 3);
        members.push_back(add(shape, random_size(), position));
    }
    expect_offers_cover_overlaps("the first pass");
    for (int pass = 0; pass < 6; ++pass) {
        for (Member& member : members) {
            const float roll = unit(random);
            // About 10% of the auras move by up to 3 along each axis, 3% get a new size and 2% a
            // new shape. The rest stay as they are, so a pass must keep old entries right beside
            // re-placed ones.
            if (roll < 0.1f) {
                const Vector3 p = member.placement->get_world_position();
                member.placement->set_world_position({p.x + unit(random) * 6 - 3, p.y + unit(random) * 6 - 3, p.z});
            } else if (roll < 0.13f) {
                set_size(*member.aura, random_size());
            } else if (roll < 0.15f) {
                // Reuses the roll's digits instead of another draw: 0.1315 gives 131, 131 % 3 is
                // 2, so shape 3. The result may equal the old shape.
                set_word(*member.aura, aura_property::shape,
                         static_cast<uint8_t>(1 + static_cast<int>(roll * 1000) % 3));
            }
        }
        expect_offers_cover_overlaps("a later pass");
    }
}

TEST_F(AuraCellMap, ACrowdBeyondTheBorderSharesOneCellAndStaysCorrect) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> near(0, 6);
    for (int index = 0; index < 300; ++index) {
        add(aura_shape::sphere, {0.4f, 0, 0}, {-300 - near(random), -200 - near(random), 0});
    }
    // One inside the square at the corner cell, reaching out of it.
    add(aura_shape::box, {1, 1, 1}, {-127.8f, -127.8f, 0});
    expect_offers_cover_overlaps("the crowd");
    const Aura* const first = static_cast<Aura*>(aura_server.get_live_list().get_head());
    // Comparing with the head of the live list pins down the order within the cell as well as the
    // cell itself.
    EXPECT_EQ(aura_server.get_cell_head(0, 0), first) << "the crowd sits in the corner cell of the finest level";
}

TEST_F(AuraCellMap, LevelsAndNeighbours) {
    const Member small = add(aura_shape::box, {1, 1, 1}, {0.5f, 0.5f, 0});
    // The size property is 5 across, but shape none makes the aura sizeless, so it belongs at
    // level 0 all the same.
    const Member zero = add(aura_shape::none, {5, 5, 5}, {0, 0, 0});
    const Member large = add(aura_shape::sphere, {16.5f, 0, 0}, {0, 0, 0});
    const Member medium = add(aura_shape::cylinder, {2, 0, 40}, {0, 0, 0});
    aura_server.update_aurae();
    struct Case {
        const char* what;
        const Member& member;
        uint32_t level;
    };
    const Case cases[] = {
        {"a unit box: the finest level", small, 0},
        {"no shape: no size, the finest level", zero, 0},
        {"a sphere 33 across: the whole square", large, 5},
        // 4 across in x and y; its height does not count.
        {"a cylinder 4 across", medium, 1},
    };
    for (const Case& c : cases) {
        // The aura stores a shift, not a level, so it is converted before comparing.
        EXPECT_EQ(aura_server_common::get_level_of_shift(c.member.aura->get_map_shift()), c.level) << c.what;
    }
    uint32_t neighbour = 0;
    // An index is row * 128 + column at level 0. South lowers the row and east raises the column,
    // so row 1, column 5 leads to row 0, column 6.
    EXPECT_TRUE(AuraServer::get_adjacent_cell_index(neighbour, AuraServer::south_east, 0, 1 * 128 + 5));
    EXPECT_EQ(neighbour, 0u * 128 + 6);
    // Column 0 has nothing to the west. Plain subtraction would give 127, the far end of row 0, so
    // the edge must be refused.
    EXPECT_FALSE(AuraServer::get_adjacent_cell_index(neighbour, AuraServer::west, 0, 1 * 128 + 0));
    // Level 4 has 8 cells a side, which makes row 7 the last one to the north.
    EXPECT_FALSE(AuraServer::get_adjacent_cell_index(neighbour, AuraServer::north, 4, 7 * 8 + 3));
    // At level 5 one cell covers the whole square, so there is no cell to the east.
    EXPECT_FALSE(AuraServer::get_adjacent_cell_index(neighbour, AuraServer::east, 5, 0));
}

}  // namespace
}  // namespace zolt::servers

/*
 * Tests that navigation data for an area is checked before use, and that intact data reads back as
 * it was built. A two-room area is built into two byte arrays, a layout and a partition; tests
 * then overwrite single words in a copy and expect a refusal whose message names the area and the
 * reason. The offsets they overwrite follow the binary format, so a change of format has to be
 * carried into them. The last test takes broken bytes through the area server in a child process,
 * because the error ends the program.
 */
#include "zolt/navigation/area_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "support/child_process.h"
#include "zolt/navigation/area_builder.h"
#include "zolt/navigation/area_world.h"

namespace zolt::servers {
namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, in the byte order of the host. There is no bounds check, so at +
// 4 must not exceed the size of the array.
void put_word(Bytes& bytes, uint32_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

void put_float(Bytes& bytes, uint32_t at, float value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

struct BuiltArea {
    Bytes layout;
    Bytes partition;
};

// Extends the two plain rooms with an occluder, a view companion, a plane and a third root that
// has a split node, so that the tests have one of each to damage or read back.
BuiltArea build_two_rooms() {
    BuiltArea area;
    AreaDescription rooms = test::make_two_rooms();
    rooms.sectors[0].occluders.push_back(make_occluder_box({{2, 2, 0}, {4, 4, 3}}));
    rooms.sectors[0].view_companions = {make_sector_location(3, 1)};
    rooms.planes = {{1, 0, 0, 10}};
    rooms.roots.push_back({0, {{2, 0}, {0, 2}, {0, 1}}});
    std::string error;
    // EXPECT_TRUE is needed here, since the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(build_area(3, rooms, &area.layout, &area.partition, &error)) << error;
    return area;
}

// These offsets hold only for a layout without light sector lists, whose sector table directly
// follows the short header; the portals come after the two sector records.
constexpr uint32_t sector_table = area_layout::header_size;
constexpr uint32_t portal_table = sector_table + 2 * area_layout::sector_record_size;

// Each row breaks one thing; the check must refuse it naming the area.
TEST(AreaData, BrokenLayoutsAndPartitionsAreRefusedNamingTheArea) {
    const BuiltArea good = build_two_rooms();
    const uint32_t partition_roots = read_area_word(good.partition.data(), area_partition::root_table_offset);
    // Root 2 is the one added by build_two_rooms. Its split node holds the skip in the first word
    // and the plane in the second; the word at split_node + 12 is the sector named by the leaf
    // behind it.
    const uint32_t split_node = read_partition_root(good.partition.data(), 2).first_node;
    struct Row {
        const char* name;
        std::function<void(BuiltArea&)> damage;
        const char* reason;
    } const rows[] = {
        {"short header", [](BuiltArea& a) { a.layout.resize(12); }, "hold no header"},
        {"sector count past the slots", [](BuiltArea& a) { put_word(a.layout, 4, 51); }, "51 sectors"},
        {"sector table past the end", [](BuiltArea& a) { put_word(a.layout, 0, 0xFFFFFFF0u); }, "do not fit"},
        {"portal count past the end", [](BuiltArea& a) { put_word(a.layout, 12, 1000); }, "1000 portals"},
        {"inverted box", [](BuiltArea& a) { put_float(a.layout, sector_table, 50); }, "sector 0 has no valid box"},
        {"box not a number", [](BuiltArea& a) { put_float(a.layout, sector_table + 4, NAN); }, "no valid box"},
        {"occluders past the end", [](BuiltArea& a) { put_word(a.layout, sector_table + 32, 3000); }, "does not fit"},
        {"companions at a huge offset", [](BuiltArea& a) { put_word(a.layout, sector_table + 36, 0xFFFFFFFCu); },
         "does not fit"},
        {"flat portal",
         [](BuiltArea& a) {
             // Corner 2 onto corner 1, corner 3 onto corner 0: a line.
             std::memcpy(a.layout.data() + portal_table + 36, a.layout.data() + portal_table + 24, 12);
             // Corners take 12 bytes each, at 12, 24, 36 and 48 in the record. After both copies
             // the polygon runs through corners 0, 1, 1, 0 and encloses no area.
             std::memcpy(a.layout.data() + portal_table + 48, a.layout.data() + portal_table + 12, 12);
         },
         "portal 0 has a degenerate polygon"},
        {"portal without a normal", [](BuiltArea& a) { std::memset(a.layout.data() + portal_table + 60, 0, 12); },
         "degenerate"},
        {"root past the sectors", [&](BuiltArea& a) { put_word(a.partition, partition_roots, 3); },
         "root 0 names sector 3"},
        {"leaf past the sectors", [&](BuiltArea& a) { put_word(a.partition, split_node + 12, 7); }, "names sector 7"},
        {"split past the planes", [&](BuiltArea& a) { put_word(a.partition, split_node + 4, 1); }, "names plane 1"},
        {"skip past the end", [&](BuiltArea& a) { put_word(a.partition, split_node, 0x40000000u); }, "past the end"},
        {"roots past the end", [](BuiltArea& a) { put_word(a.partition, 12, 0x20000000u); }, "do not fit"},
        {"plane count past the end", [](BuiltArea& a) { put_word(a.partition, 4, 999); }, "999 planes"},
    };
    for (const Row& row : rows) {
        // Damage is done to a fresh copy, so one row cannot cause the refusal expected of the
        // next.
        BuiltArea broken = good;
        row.damage(broken);
        std::string error;
        // The partition is checked only when the layout passes, so the rows that damage the
        // partition also depend on the untouched layout being accepted. The 2 is the sector count
        // that sector numbers are checked against.
        const bool accepted =
            check_area_layout(3, broken.layout.data(), static_cast<uint32_t>(broken.layout.size()), &error) &&
            check_area_partition(3, broken.partition.data(), static_cast<uint32_t>(broken.partition.size()), 2, &error);
        EXPECT_FALSE(accepted) << row.name;
        // rfind from position 0 tests for a prefix. The last digit of the resource id is left out,
        // so the layout and the partition may differ in it.
        EXPECT_EQ(error.rfind("area 3: resource 0x0008000", 0), 0u) << row.name << ": " << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    }
    std::string error;
    EXPECT_TRUE(check_area_layout(3, good.layout.data(), static_cast<uint32_t>(good.layout.size()), &error)) << error;
}

// The table of light sector lists lies behind a header of 24 bytes, which
// only a layout with lists has; older layouts, whose sector table starts at
// 16, have none. A table or list that does not fit is refused.
TEST(AreaData, LightSectorListsAreNamedByALongerHeaderAndChecked) {
    AreaDescription rooms = test::make_two_rooms();
    BuiltArea plain;
    std::string error;
    ASSERT_TRUE(build_area(3, rooms, &plain.layout, &plain.partition, &error)) << error;
    EXPECT_EQ(read_area_word(plain.layout.data(), area_layout::sector_table_offset), area_layout::header_size);
    EXPECT_EQ(read_light_list_table(plain.layout.data()).count, 0u);

    rooms.light_sector_lists = {{make_sector_location(3, 1)}, {make_sector_location(3, 0), no_sector_location}};
    BuiltArea lit;
    ASSERT_TRUE(build_area(3, rooms, &lit.layout, &lit.partition, &error)) << error;
    const uint8_t* const layout = lit.layout.data();
    EXPECT_EQ(read_area_word(layout, area_layout::sector_table_offset), area_layout::extended_header_size);
    // Sector 1 starts at x = 10, which comes out right only if the reader follows the table offset
    // in the header instead of assuming the short header.
    EXPECT_EQ(read_sector_record(layout, 1).box.minimum.x, 10) << "the records follow the longer header";
    const SectorListReference table = read_light_list_table(layout);
    ASSERT_EQ(table.count, 2u);
    const SectorListReference second = read_light_list(layout, 1);
    ASSERT_EQ(second.count, 2u);
    EXPECT_EQ(read_area_word(layout, second.offset), make_sector_location(3, 0));
    EXPECT_EQ(read_area_word(layout, second.offset + 4), no_sector_location);

    const auto size = static_cast<uint32_t>(lit.layout.size());
    // Each row overwrites one word. With the table moved to size - 8 only 8 bytes remain for two
    // entries, and the last row replaces the count of list 1, which lies 4 bytes into the second
    // entry.
    struct Row {
        const char* name;
        uint32_t at;
        uint32_t value;
        const char* reason;
    } const rows[] = {
        {"table past the end", area_layout::light_list_table_offset, size - 8, "table of 2 light sector lists"},
        {"table count past the end", area_layout::light_list_count, 0x10000000u, "does not fit"},
        {"list past the end", table.offset + area_layout::light_list_entry_size + 4, 1000,
         "light sector list 1 of 1000 entries"},
    };
    for (const Row& row : rows) {
        Bytes broken = lit.layout;
        put_word(broken, row.at, row.value);
        EXPECT_FALSE(check_area_layout(3, broken.data(), size, &error)) << row.name;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    }
}

TEST(AreaData, RecordsReadBackAsBuilt) {
    const BuiltArea area = build_two_rooms();
    const SectorRecord left = read_sector_record(area.layout.data(), 0);
    EXPECT_EQ(left.box.maximum.x, 10);
    const SectorListReference& occluders = left.lists[static_cast<uint32_t>(SectorList::occluders)];
    ASSERT_EQ(occluders.count, 1u);
    // The occluder box reaches from x = 2 to x = 4, so its reference point is the middle, 3.
    EXPECT_EQ(read_occluder(area.layout.data(), occluders.offset, 0).reference.x, 3);
    const SectorListReference& companions = left.lists[static_cast<uint32_t>(SectorList::view_companions)];
    ASSERT_EQ(companions.count, 1u);
    EXPECT_EQ(read_area_word(area.layout.data(), companions.offset), make_sector_location(3, 1));
    const PortalRecord door = read_portal_record(area.layout.data(), 0);
    // Side 0 faces +x; the centre is inside every edge.
    EXPECT_NEAR(door.plane.x, 1, 1e-6f);
    // The point x = 11 lies 1 in front of the door, which puts the plane at x = 10, with w close
    // to -10.
    EXPECT_NEAR(door.plane.x * 11 + door.plane.w, 1, 1e-5f);
    for (const geometry::Vector4& edge : door.edges) {
        EXPECT_LT(edge.x * door.centre.x + edge.y * door.centre.y + edge.z * door.centre.z + edge.w, 0);
    }
}

// An area created over broken data ends the program with the area's id
// before anything reads the data.
TEST(AreaData, CreatingAnAreaOverBrokenDataIsAnErrorNamingIt) {
    const test::ChildResult result = test::run_in_child([] {
        test::AreaPacks packs;
        BuiltArea broken = build_two_rooms();
        // The count is broken before the bytes are handed over, and the area is registered as 6
        // although it was built as 3, so the message must take its number from the area being
        // created.
        put_word(broken.layout, 4, 60);
        packs.add_area_bytes(6, broken.layout, broken.partition);
        packs.start();
        loadable_area_server.create_area(6);
    });
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.standard_error.find("area 6: resource 0x0008000c: 60 sectors"), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zolt::servers

// The content builder's area step: a description of rooms becomes a pack
// that the engine loads, whose points lie in the rooms the description
// drew, whose portals link the sectors it named, and whose broken
// descriptions are refused with a message naming the area and the key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "zcontent/lib/area_description.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/content_pack.h"
#include "zolt/navigation/area_world.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

// Area 2: a hall and a wedge-shaped alcove east of it, the alcove cut by the
// plane x + y <= 12 (its corner beyond is in no room); a door between them
// given with its side 0 in the hall, against its corner order; two light
// sector lists. Area 6: two boxes split by an explicit partition at x = 5
// under one root, and no light sector lists.
constexpr const char* description_text = R"({"areas": [
  {"number": 2,
   "sectors": [
     {"name": "hall", "box": [[0, 0, 0], [6, 4, 3]], "global_light": true,
      "view_companions": ["alcove"], "occluders": [[[2, 1, 0], [3, 2, 3]]], "neighbours": ["hall", "alcove"]},
     {"name": "alcove", "box": [[6, 0, 0], [10, 4, 3]], "planes": [[-1, -1, 0, -12]], "global_light_portals": true}
   ],
   "portals": [
     {"sectors": ["hall", "alcove"], "corners": [[6, 1, 0], [6, 1, 2], [6, 3, 2], [6, 3, 0]]}
   ],
   "light_sector_lists": [["alcove"], ["hall", "0x00060001"]]},
  {"number": 6,
   "sectors": [
     {"name": "west", "box": [[0, 0, 0], [5, 5, 5]]},
     {"name": "east", "box": [[5, 0, 0], [10, 5, 5]]}
   ],
   "partition": {"planes": [[1, 0, 0, 5]],
                 "roots": [{"tree": {"plane": 0, "front": {"sector": "east"}, "back": {"sector": "west"}}}]}}
]})";

// The "areas" value has to match the file name build_level_pack writes next to this manifest,
// since the description reaches the builder through this entry alone.
constexpr const char* manifest_text = R"({"pack": {"file": "level.pack", "key": 0}, "areas": "areas.json"})";

// The pack zcontent builds from the manifest and the description above.
test::Bytes build_level_pack() {
    // Declared first, the folder is destroyed last, after the manifest, the description and
    // anything else here that was built from its files.
    const test::TemporaryFolder folder;
    folder.write_file("areas.json", description_text);
    const std::string manifest_path = folder.write_file("level.json", manifest_text);
    ContentManifest manifest;
    PackDescription description;
    test::Bytes pack;
    std::string error;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns bytes. After a failed step the later steps still run, and the first
    // message reported is the one to read.
    EXPECT_TRUE(read_content_manifest(manifest_path, &manifest, &error)) << error;
    EXPECT_TRUE(build_content_pack(manifest, &description, &error)) << error;
    EXPECT_TRUE(build_pack(description, &pack, &error)) << error;
    return pack;
}

// Loads the built pack through the engine's own servers, so the tests compare the description with
// what the engine reads back and not with the builder's structures.
class ZcontentAreas : public ::testing::Test {
protected:
    // The order matters: the pack is added before the packs start, the areas are created from the
    // started packs, and the sectors come last because their locations refer to records of those
    // areas.
    void SetUp() override {
        packs_.add_pack_bytes("level.pack", build_level_pack());
        packs_.start();
        hall_area_ = servers::loadable_area_server.create_area(2);
        split_area_ = servers::loadable_area_server.create_area(6);
        // Each pair is an area number and a sector record, and records follow the order of the
        // description: (2, 0) is the hall, (2, 1) the alcove, (6, 0) west and (6, 1) east. The
        // first element spells out std::pair so the list's element type can be deduced; the bare
        // braces after it convert to that type.
        for (const auto& [area, record] : {std::pair{2u, 0u}, {2u, 1u}, {6u, 0u}, {6u, 1u}}) {
            servers::sector_server.create_sector(servers::make_sector_location(area, record));
        }
    }

    test::AreaPacks packs_;
    servers::LoadableArea* hall_area_ = nullptr;
    servers::LoadableArea* split_area_ = nullptr;
};

// Covers both ways of finding a sector: area 2 gives no partition, so the builder has to derive
// one from the boxes and the cutting plane, while area 6 brings its own tree.
TEST_F(ZcontentAreas, PointsLieInTheRoomsTheDescriptionDrew) {
    ASSERT_NE(hall_area_, nullptr);
    ASSERT_NE(split_area_, nullptr);
    EXPECT_EQ(hall_area_->get_sector_count(), 2u);
    EXPECT_EQ(hall_area_->get_portal_count(), 1u);
    struct Case {
        const char* what;
        servers::LoadableArea* area;
        geometry::Vector3 point;
        int32_t record;
    };
    // The plane [-1, -1, 0, -12] keeps points where -x - y >= -12. For (7, 2, 1) the sum x + y is
    // 9, so it is in the alcove; for (9.5, 3.5, 1) it is 13, so the point is in the alcove's box
    // but in no room. On the split plane of area 6, x = 5 gives a distance of 0, which counts as
    // the front and so yields east, record 1.
    const Case cases[] = {
        {"in the hall", hall_area_, {1, 1, 1}, 0},
        {"in the alcove, inside its cut", hall_area_, {7, 2, 1}, 1},
        {"in the alcove's box, beyond its cut", hall_area_, {9.5f, 3.5f, 1}, servers::no_record},
        {"outside both", hall_area_, {11, 2, 1}, servers::no_record},
        {"west of the split", split_area_, {4.9f, 2, 2}, 0},
        {"east of the split", split_area_, {5.1f, 2, 2}, 1},
        {"on the split plane: its front", split_area_, {5, 2, 2}, 1},
    };
    for (const Case& test_case : cases) {
        // The expectation does not stop the loop, so one run reports all the points that land
        // wrongly, told apart by their label.
        EXPECT_EQ(test_case.area->locate_sector(test_case.point), test_case.record) << test_case.what;
    }
}

// The locations of a list, as the engine reads them.
std::vector<uint32_t> read_list(const servers::LoadableArea& area, servers::SectorListReference list) {
    // A list reference is a byte offset into the area's layout and a count of 32-bit words. With
    // offset 40 and count 2 the words at 40 and 44 are read; a count of 0 gives an empty vector
    // without touching the layout.
    std::vector<uint32_t> locations;
    for (uint32_t entry = 0; entry < list.count; ++entry) {
        locations.push_back(servers::read_area_word(area.get_layout(), list.offset + 4 * entry));
    }
    return locations;
}

// Follows values from the description's text to the records: flags, lists given by sector name,
// and the area's table of light sector lists.
TEST_F(ZcontentAreas, ListsAndOccludersKeepWhatTheDescriptionSaid) {
    const servers::SectorRecord hall = hall_area_->get_sector_record(0);
    // Equality, and not a test of one bit, also shows that no other flag was set on the hall. The
    // alcove is checked the same way with the other flag.
    EXPECT_EQ(hall.flags, servers::sector_flag::global_light);
    EXPECT_EQ(hall_area_->get_sector_record(1).flags, servers::sector_flag::global_light_portals);
    EXPECT_EQ(hall.lists[static_cast<uint32_t>(servers::SectorList::occluders)].count, 1u);
    // The description names sectors, but the built lists hold locations. These two are what "hall"
    // and "alcove" have to turn into.
    const uint32_t hall_location = servers::make_sector_location(2, 0);
    const uint32_t alcove_location = servers::make_sector_location(2, 1);
    EXPECT_EQ(read_list(*hall_area_, hall.lists[static_cast<uint32_t>(servers::SectorList::view_companions)]),
              std::vector<uint32_t>{alcove_location});
    // The hall names itself among its neighbours. The entry is kept, and the order is that of the
    // description.
    EXPECT_EQ(read_list(*hall_area_, hall.lists[static_cast<uint32_t>(servers::SectorList::neighbours)]),
              (std::vector<uint32_t>{hall_location, alcove_location}));
    // The table of light sector lists, by entry; none past it, none in an
    // area that gave none.
    EXPECT_EQ(read_list(*hall_area_, hall_area_->get_light_sector_list(0)), std::vector<uint32_t>{alcove_location});
    // An entry written as a hexadecimal string is taken as a location as it stands, so a list can
    // refer to a sector of another area. It sits after a named entry here to show that both forms
    // mix in one list.
    EXPECT_EQ(read_list(*hall_area_, hall_area_->get_light_sector_list(1)),
              (std::vector<uint32_t>{hall_location, 0x00060001u}));
    // Area 2 has lists 0 and 1, so index 2 is the first one past the table. Asking for it yields a
    // count of 0, and area 6, which has no table, answers the same way for index 0.
    EXPECT_EQ(hall_area_->get_light_sector_list(2).count, 0u);
    EXPECT_EQ(split_area_->get_light_sector_list(0).count, 0u);
    // With no light sector lists the sector table starts directly after the header, so an area
    // that leaves the key out has no extra bytes between the two.
    EXPECT_EQ(servers::read_area_word(split_area_->get_layout(), servers::area_layout::sector_table_offset),
              servers::area_layout::header_size);
}

TEST_F(ZcontentAreas, ThePortalLinksTheSectorsItNamesWithItsSideZeroInTheFirst) {
    // The portal is created from area 2 and record 0, the door being the area's first portal. Its
    // sides are compared after relink_portals, which ties them to the sectors that SetUp created.
    servers::Portal* const door = servers::portal_server.create_portal(servers::make_sector_location(2, 0));
    servers::portal_server.relink_portals();
    EXPECT_EQ(door->get_sector(0), hall_area_->get_sector_slot(0));
    EXPECT_EQ(door->get_sector(1), hall_area_->get_sector_slot(1));
    // The description gave the corners with side 0 in the alcove: they were
    // turned, so the plane's positive side is the hall.
    const servers::PortalRecord record = hall_area_->get_portal_record(0);
    // The door lies in the plane x = 6 and the hall at smaller x, so a plane whose positive side
    // is the hall must have a normal with a negative x.
    EXPECT_LT(record.plane.x, 0.0f);
}

// Each broken description is refused with a message that names the
// description, the place and the key.
TEST(ZcontentAreaDescription, BrokenDescriptionsAreRefusedWithTheirPlace) {
    // Valid pieces that the cases combine, so that a case breaks one thing at a time. Room a spans
    // x from 0 to 4 and room b from 4 to 8; they share the plane x = 4, and the door is a 2 by 2
    // opening in that plane.
    const std::string room = R"({"name": "a", "box": [[0, 0, 0], [4, 4, 3]]})";
    const std::string other = R"({"name": "b", "box": [[4, 0, 0], [8, 4, 3]]})";
    const std::string door = R"("corners": [[4, 1, 0], [4, 1, 2], [4, 3, 2], [4, 3, 0]])";
    // The body lands inside the one area, and the helper closes that area and the document after
    // it. A case about a key beside "areas", or about two areas, therefore has to write out its
    // whole text.
    auto area = [](const std::string& body) { return R"({"areas": [{"number": 1, )" + body + "}]}"; };
    struct Case {
        std::string text;
        const char* message;
    };
    // The openings are variations of the good door. Moved to x = 5 it lies inside b and not
    // between the rooms; one corner at x = 4.5 leaves the plane of the other three; swapping the
    // middle two corners makes the sides cross; four equal corners span no area. The plane index 0
    // is refused because that partition has no planes, so the limit is 0. Area number 32768 is
    // refused as out of range.
    const Case cases[] = {
        {"{", "areas.json: "},
        {R"({"areas": []})", "description: \"areas\": expected an array"},
        {R"({"areas": [{"number": 1, "sectors": [)" + room + "]}], \"extra\": 1}",
         "description: \"extra\": unknown key"},
        {area(R"("sectors": [)" + room + "], \"colour\": 3"), "areas[0]: \"colour\": unknown key"},
        {area(R"("sectors": [{"name": "a"}])"), "area 1: sectors[0] (\"a\"): \"box\": missing"},
        {area(R"("sectors": [{"name": "a", "box": [[0, 0, 5], [4, 4, 3]]}])"),
         "area 1: sectors[0] (\"a\"): \"box\": the minimum lies above the maximum"},
        {area(R"("sectors": [{"name": "a", "box": [[0, 0, 0], [4, 4, "3"]]}])"), "\"box\": expected 3 finite numbers"},
        {area(R"("sectors": [)" + room + "," + room + "]"),
         "area 1: sectors[1] (\"a\"): \"name\": given to two sectors"},
        {area(R"("sectors": [{"name": "a", "box": [[0, 0, 0], [4, 4, 3]], "view_companions": ["z"]}])"),
         "\"view_companions\"[0]: no sector is named \"z\""},
        {area(R"("sectors": [{"name": "a", "box": [[0, 0, 0], [4, 4, 3]], "planes": [[0, 0, 0, 1]]}])"),
         "\"planes\"[0]: the plane's normal is zero"},
        {area(R"("sectors": [)" + room + "," + other + R"(], "portals": [{"sectors": ["a", "c"], )" + door + "}]"),
         "area 1: portals[0]: \"sectors\": no sector is named \"c\""},
        {area(R"("sectors": [)" + room + "," + other +
              R"(], "portals": [{"sectors": ["a", "b"], "corners": [[5, 1, 0], [5, 1, 2], [5, 3, 2], [5, 3, 0]]}])"),
         "area 1: portals[0]: the opening does not lie between \"a\" and \"b\""},
        {area(R"("sectors": [)" + room + "," + other +
              R"(], "portals": [{"sectors": ["a", "b"], "corners": [[4, 1, 0], [4, 1, 2], [4, 3, 2], [4.5, 3, 0]]}])"),
         "area 1: portals[0]: \"corners\": the four corners do not lie in one plane"},
        {area(R"("sectors": [)" + room + "," + other +
              R"(], "portals": [{"sectors": ["a", "b"], "corners": [[4, 1, 0], [4, 3, 2], [4, 1, 2], [4, 3, 0]]}])"),
         "area 1: portals[0]: \"corners\": the opening is not convex"},
        {area(R"("sectors": [)" + room + "," + other +
              R"(], "portals": [{"sectors": ["a", "b"], "corners": [[4, 1, 0], [4, 1, 0], [4, 1, 0], [4, 1, 0]]}])"),
         "\"corners\": the opening has no area"},
        {area(R"("sectors": [)" + room +
              R"(], "partition": {"roots": [{"tree": {"plane": 0, "front": "outside", "back": "outside"}}]})"),
         "area 1: \"partition\": \"roots\"[0]: \"tree\": \"plane\": expected a plane index below 0"},
        {area(R"("sectors": [)" + room + R"(], "partition": {"roots": [{"tree": {"sector": "q"}}]})"),
         "\"roots\"[0]: \"tree\": \"sector\": no sector is named \"q\""},
        {area(R"("sectors": [{"name": "a", "box": [[0, 0, 0], [4, 4, 3]], "planes": [[1, 0, 0, 1]]}],
               "partition": {"roots": [{"tree": {"sector": "a"}}]})"),
         "area 1: sector \"a\": \"planes\": an area with its own \"partition\""},
        {area(R"("sectors": [)" + room + R"(], "light_sector_lists": {"a": 1})"),
         "area 1: \"light_sector_lists\": expected an array"},
        {area(R"("sectors": [)" + room + R"(], "light_sector_lists": [["a"], []])"),
         "area 1: \"light_sector_lists\"[1]: expected at least one sector"},
        {area(R"("sectors": [)" + room + R"(], "light_sector_lists": [["a", "q"]])"),
         "area 1: \"light_sector_lists\"[0][1]: no sector is named \"q\""},
        {area(R"("sectors": [)" + room + R"(], "light_sector_lists": ["a"])"),
         "area 1: \"light_sector_lists\"[0]: expected an array of sector names"},
        {area(R"("sectors": [{"name": "a", "box": [[0, 0, 0], [4, 4, 3]], "global_light_portals": 1}])"),
         "\"global_light_portals\": expected true or false"},
        {R"({"areas": [{"number": 1, "sectors": [)" + room + R"(]}, {"number": 1, "sectors": [)" + room + "]}]}",
         "area 1: \"number\": given twice"},
        {R"({"areas": [{"number": 32768, "sectors": [)" + room + "]}]}",
         "areas[0]: \"number\": expected an area number"},
    };
    // The resources and the message are fresh for each case, so nothing left by one refusal can
    // satisfy the checks of the next.
    for (const Case& test_case : cases) {
        std::vector<AreaResource> resources;
        std::string error;
        // The text is handed over directly and no such file has to exist; the path given here is
        // what the message must begin with.
        EXPECT_FALSE(compile_area_description(test_case.text, "/level/areas.json", &resources, &error))
            << test_case.text;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The table's message may then stand anywhere after it, so the rows can leave
        // out parts such as the sector's place.
        EXPECT_EQ(error.rfind("/level/areas.json: ", 0), 0u) << error;
        EXPECT_NE(error.find(test_case.message), std::string::npos) << error;
        // A refusal leaves no partial result. In the row with area 1 given twice the first area is
        // valid by itself, and still nothing of it may come out.
        EXPECT_TRUE(resources.empty());
    }
}

// More sectors than an area has slots.
TEST(ZcontentAreaDescription, TooManySectorsAreRefused) {
    // The names run from s0 to s50, which is 51 sectors, one more than the 50 the message has to
    // mention. The names differ because a repeated one is an error of its own and could hide the
    // limit; the boxes are all the same.
    std::string sectors;
    for (int index = 0; index < 51; ++index) {
        // The comma goes before every element but the first, since JSON does not allow one after
        // the last.
        sectors += (index == 0 ? "" : ",") + std::string(R"({"name": "s)") + std::to_string(index) +
                   R"(", "box": [[0, 0, 0], [1, 1, 1]]})";
    }
    std::vector<AreaResource> resources;
    std::string error;
    EXPECT_FALSE(compile_area_description(R"({"areas": [{"number": 4, "sectors": [)" + sectors + "]}]}", "areas.json",
                                          &resources, &error));
    EXPECT_NE(error.find("area 4"), std::string::npos) << error;
    EXPECT_NE(error.find("50"), std::string::npos) << error;
}

// The sample level as content/level/areas.json gives it: three rooms and
// the roof over room C, two doors and the roof window, a pillar in room B,
// and the spot light's list.
TEST(ZcontentAreaDescription, TheSampleLevelBuilds) {
    std::vector<AreaResource> resources;
    std::string error;
    // Fatal, as is the size check after it: the lines below index into the resources and read
    // words from their data.
    ASSERT_TRUE(
        compile_area_description_file(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/level/areas.json", &resources, &error))
        << error;
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].id, servers::get_area_layout_id(1));
    // The four sectors count the roof as a sector of its own beside the three rooms, and the three
    // portals count the roof window beside the two doors. A change to the sample level's rooms or
    // openings has to be followed here.
    EXPECT_EQ(servers::read_area_word(resources[0].data.data(), servers::area_layout::sector_count), 4u);
    EXPECT_EQ(servers::read_area_word(resources[0].data.data(), servers::area_layout::portal_count), 3u);
    EXPECT_EQ(servers::read_light_list_table(resources[0].data.data()).count, 1u);
}

}  // namespace
}  // namespace zolt::tools

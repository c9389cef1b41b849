/*
 * Checks that object servers written to a stream load back with the same handles, owners and free
 * slot order, and that damaged streams are refused. The round trip compares snapshots of a world
 * of two servers, while the other tests spell their streams out word by word. Such a stream has
 * one section per server in registration order, then the owner links. A section is the server
 * type, the free slot handles up to a 0, and the live object records up to a 0.
 */
#include <gtest/gtest.h>

#include "support/byte_streams.h"
#include "support/server_ring.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/test_servers.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::core {
namespace {

using test::TestObject;
using test::TestServer;

// Placements must be registered first, since the streams below begin with their section. The
// destructor body runs before the members are destroyed, so the servers are unregistered while
// they still exist.
struct World {
    TestServer<6> placements{server_type::placement, "PlacementServer"};
    TestServer<4> strings{server_type::string, "StringServer"};

    World() {
        placements.register_server();
        strings.register_server();
    }
    ~World() { test::unregister_all_servers(); }
};

// The vectors compare element by element, so equality also covers the order of the free slots,
// which decides where later objects are created.
struct Snapshot {
    std::vector<ObjectHandle> placement_live, placement_free, string_live, string_free;
    std::vector<std::pair<ObjectHandle, ObjectHandle>> owners;
    std::vector<uint32_t> payloads;
    bool operator==(const Snapshot&) const = default;
};

Snapshot take_snapshot(const World& world) {
    Snapshot snapshot{world.placements.live_handles(),
                      world.placements.free_handles(),
                      world.strings.live_handles(),
                      world.strings.free_handles(),
                      {},
                      {}};
    for (const auto* list : {&snapshot.placement_live, &snapshot.string_live}) {
        for (ObjectHandle handle : *list) {
            auto* object = static_cast<TestObject*>(get_object(handle));
            const ServerObject* owner = object->get_owner();
            snapshot.owners.emplace_back(handle, owner != nullptr ? owner->get_handle() : 0);
            snapshot.payloads.push_back(object->payload);
        }
    }
    return snapshot;
}

// ASSERT_TRUE needs a function returning void and leaves just that function, so after a failure
// here the calling test still goes on.
void save_world(uint32_t slot) {
    storage::MemorySaveStream stream;
    ASSERT_TRUE(stream.open(slot));
    save_all_servers(stream);
    ASSERT_TRUE(stream.finish());
}

TEST(ServerPersistence, SavedWorldLoadsWithEveryHandleLinkAndFreeSlotOrder) {
    World world;
    auto* root = world.placements.create(11);
    auto* a = world.placements.create(12);
    auto* b = world.strings.create(13);
    auto* c = world.placements.create(14);
    // The extra objects put the free lists out of slot order. Placements 0 to 2 are live and slot
    // 3 goes to the back, so the free order is 4, 5, 3.
    world.placements.destroy_object_internal(world.placements.create(99));
    world.strings.destroy_object_internal(world.strings.create(98));
    ServerObject::attach_to_owner(a, root);
    ServerObject::attach_to_owner(b, root);
    ServerObject::attach_to_owner(c, a);
    const Snapshot before = take_snapshot(world);
    save_world(0);

    // The servers are changed after saving, so the load has to replace what it finds: the
    // placements must return and the extra string must go.
    world.placements.destroy_all_objects();
    world.strings.create(1);
    storage::MemoryLoadStream stream;
    ASSERT_TRUE(stream.open(0));
    ASSERT_TRUE(load_all_servers(stream));
    EXPECT_EQ(take_snapshot(world), before);
    // Children keep their order, and the next creations reuse the same slots.
    auto* loaded_root = get_object(before.placement_live[0]);
    ASSERT_NE(loaded_root, nullptr);
    EXPECT_EQ(loaded_root->get_first_child()->get_handle(), before.placement_live[1]);
    EXPECT_EQ(loaded_root->get_last_child()->get_handle(), before.string_live[0]);
    // A free slot keeps its last handle, and the next creation there adds one generation step to
    // it.
    EXPECT_EQ(world.placements.create()->get_handle(), before.placement_free[0] + handle_creation_step);
}

TEST(ServerPersistence, OwnerThatNoLongerResolvesDestroysItsChildren) {
    World world;
    const ObjectHandle child = world.strings.create(5)->get_handle();
    // Placements: all six slots free in order, no live objects. Strings: slot 0 live.
    std::vector<uint32_t> stream_words = {server_type::placement};
    for (uint32_t slot = 0; slot < 6; ++slot) {
        stream_words.push_back(make_free_slot_handle(server_type::placement, slot));
    }
    // The first 0 ends the free slots and the second ends an empty live list, after which the
    // string section starts.
    stream_words.insert(stream_words.end(), {0, 0, server_type::string});
    for (uint32_t slot = 1; slot < 4; ++slot) {
        stream_words.push_back(make_free_slot_handle(server_type::string, slot));
    }
    // A live record is the handle twice and then the payload, here 5. The closing 0 ends the list.
    stream_words.insert(stream_words.end(), {0, child, child, 5, 0});
    // An owner record naming a placement that does not exist.
    stream_words.insert(stream_words.end(), {0x05100002u, child, 0, 0});
    test::WordLoadStream stream(stream_words);
    // The load still succeeds. Placement slot 2 is listed as free, so the owner cannot be found,
    // and the child is destroyed rather than left without one.
    ASSERT_TRUE(load_all_servers(stream));
    EXPECT_EQ(get_object(child), nullptr);
    EXPECT_EQ(world.strings.get_live_count(), 0u);
}

TEST(ServerPersistence, BrokenSavedWorldsAreRefusedAndLeaveServersEmpty) {
    const uint32_t p = server_type::placement;
    const uint32_t s = server_type::string;
    // The end is exclusive: from 1 to 6 lists slots 1 to 5 and leaves slot 0 for a live object.
    auto free_slots = [](uint32_t type, uint32_t from, uint32_t to) {
        std::vector<uint32_t> words;
        for (uint32_t slot = from; slot < to; ++slot) {
            words.push_back(make_free_slot_handle(type, slot));
        }
        return words;
    };
    auto join = [](std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> words;
        for (const auto& part : parts) {
            words.insert(words.end(), part.begin(), part.end());
        }
        return words;
    };
    // A well-formed section for a string server without objects, so that the fault of a case lies
    // elsewhere in its stream.
    const std::vector<uint32_t> empty_strings = join({{s}, free_slots(s, 0, 4), {0, 0}});
    struct Case {
        const char* fault;
        std::vector<uint32_t> words;
    };
    // Placement slots run from 0 to 5, so slot 6 and the live handle 0x0510000F, slot 15, are out
    // of range. 0x04800000 carries type 8 where 17 is expected. In the owner cycle, slots 0 and 1
    // are live and each is listed as the child of the other.
    const Case cases[] = {
        {"wrong server type", join({{s}, free_slots(p, 0, 6), {0, 0}, empty_strings, {0}})},
        {"free slot out of range", join({{p, make_free_slot_handle(p, 6)}, {0, 0}, empty_strings, {0}})},
        {"free slot of another type", join({{p, make_free_slot_handle(s, 0)}, {0, 0}, empty_strings, {0}})},
        {"slot listed twice",
         join({{p}, free_slots(p, 0, 6), {make_free_slot_handle(p, 2), 0, 0}, empty_strings, {0}})},
        {"live handle listed free too",
         join({{p}, free_slots(p, 0, 6), {0, 0x05100001u, 0x05100001u, 0, 0}, empty_strings, {0}})},
        {"live handle of another server", join({{p}, {0, 0x04800000u, 0x04800000u, 0, 0}, empty_strings, {0}})},
        {"live handle out of range", join({{p}, {0, 0x0510000Fu, 0x0510000Fu, 0, 0}, empty_strings, {0}})},
        {"owner cycle", join({{p},
                              free_slots(p, 2, 6),
                              {0, 0x05100000u, 0x05100000u, 1, 0x05100001u, 0x05100001u, 2, 0},
                              empty_strings,
                              {0x05100000u, 0x05100001u, 0, 0x05100001u, 0x05100000u, 0, 0}})},
        {"owner of itself", join({{p},
                                  free_slots(p, 1, 6),
                                  {0, 0x05100000u, 0x05100000u, 1, 0},
                                  empty_strings,
                                  {0x05100000u, 0x05100000u, 0, 0}})},
        {"truncated in an object", join({{p}, free_slots(p, 1, 6), {0, 0x05100000u, 0x05100000u}})},
        {"truncated in the links", join({{p}, free_slots(p, 0, 6), {0, 0}, empty_strings, {0x05100000u}})},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        World world;
        // A live object beforehand shows that a refused load also drops what was there. Six free
        // slots must remain even where the stream listed fewer before it failed.
        world.placements.create();
        test::WordLoadStream stream(c.words);
        EXPECT_FALSE(load_all_servers(stream)) << c.fault;
        EXPECT_EQ(world.placements.get_live_count(), 0u) << c.fault;
        EXPECT_EQ(world.strings.get_live_count(), 0u) << c.fault;
        EXPECT_EQ(world.placements.free_handles().size(), 6u) << c.fault;
    }
}

}  // namespace
}  // namespace zolt::core

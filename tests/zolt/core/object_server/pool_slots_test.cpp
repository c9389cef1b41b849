// Pool slots are built when first handed out: a never used slot must read as
// free everywhere and resolve from no handle, hand-out order and saved free
// lists must be as if every slot had been built at start, and the pages of
// unused slots must stay untouched.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "support/byte_streams.h"
#include "support/child_process.h"
#include "support/server_ring.h"
#include "zolt/core/object_server/test_servers.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/renderer/materials/material_server.h"

namespace zolt::core {
namespace {

using test::TestObject;
using test::TestServer;

class PoolSlotsTest : public ::testing::Test {
protected:
    void TearDown() override { test::unregister_all_servers(); }
};

// The handle a slot's first creation gives.
ObjectHandle first_handle_of(uint32_t type, uint32_t slot) {
    return make_free_slot_handle(type, slot) + handle_creation_step;
}

TEST_F(PoolSlotsTest, NeverUsedSlotsOfTheRealServerAreFreeAndResolveFromNoHandle) {
    placement_server.start();
    const uint32_t type = server_type::placement;
    const uint32_t built = placement_server.get_built_slot_count();
    if (built + 2 >= placement_capacity) {
        GTEST_SKIP() << "earlier tests of this process built the whole pool";
    }
    // A load by an earlier test of this process can leave free slots ahead
    // of the never used ones; they are handed out first, so take them.
    std::vector<Placement*> taken;
    {
        const std::vector<ObjectHandle> free = test::free_handles_of(placement_server);
        const auto never_used = std::find(free.begin(), free.end(), make_free_slot_handle(type, built));
        ASSERT_NE(never_used, free.end());
        for (auto ahead = never_used - free.begin(); ahead > 0; --ahead) {
            taken.push_back(placement_server.create_placement());
            ASSERT_NE(taken.back(), nullptr);
        }
        ASSERT_EQ(placement_server.get_built_slot_count(), built);
    }

    for (const uint32_t slot : {built, built + 1, placement_capacity - 1}) {
        SCOPED_TRACE(slot);
        for (const ObjectHandle handle : {make_free_slot_handle(type, slot), first_handle_of(type, slot)}) {
            EXPECT_EQ(get_object(handle), nullptr);
            EXPECT_EQ(resolve_handle(handle), nullptr);
            EXPECT_EQ(placement_server.get_typed_object(handle), nullptr);
        }
    }
    // A zero-filled slot stores handle 0, which must match nothing either.
    EXPECT_EQ(placement_server.get_object_internal(0), nullptr);
    EXPECT_EQ(get_object(make_free_slot_handle(type, 0) - 1), nullptr);

    // The never used slots lead the free order, by index.
    const std::vector<ObjectHandle> free = test::free_handles_of(placement_server);
    ASSERT_EQ(free.size(), placement_capacity - placement_server.get_live_count());
    EXPECT_EQ(free.front(), make_free_slot_handle(type, built));
    EXPECT_EQ(free[placement_capacity - built - 1], make_free_slot_handle(type, placement_capacity - 1));
    EXPECT_TRUE(placement_server.has_free_slot());

    // Creating builds the first of them; destroying leaves a stale handle,
    // and the next creation takes the next never used slot.
    Placement* const first = placement_server.create_placement();
    ASSERT_NE(first, nullptr);
    const ObjectHandle first_handle = first->get_handle();
    EXPECT_EQ(first_handle, first_handle_of(type, built));
    EXPECT_EQ(get_object(first_handle), first);
    EXPECT_EQ(placement_server.get_built_slot_count(), built + 1);
    destroy_object(first);
    EXPECT_EQ(get_object(first_handle), nullptr);
    EXPECT_EQ(resolve_handle(first_handle), nullptr);

    Placement* const second = placement_server.create_placement();
    EXPECT_EQ(second->get_handle(), first_handle_of(type, built + 1));
    EXPECT_EQ(get_object(first_handle), nullptr);
    EXPECT_EQ(test::free_handles_of(placement_server).back(), first_handle + 1);

    ServerStatistics statistics{};
    ASSERT_TRUE(placement_server.get_statistics(statistics));
    EXPECT_EQ(statistics.live_count, placement_server.get_live_count());
    EXPECT_GE(statistics.high_water_count, statistics.live_count);
    EXPECT_EQ(statistics.capacity, placement_capacity);
    EXPECT_EQ(statistics.object_size, sizeof(Placement));
    destroy_object(second);
    for (Placement* const placement : taken) {
        destroy_object(placement);
    }
}

TEST_F(PoolSlotsTest, SlotsAreConstructedOnceWhenFirstHandedOutWhateverTheirMemoryHeld) {
    using Server = TestServer<3>;
    // The pool's memory starts as garbage, not zeros: only construction at
    // hand-out gives an object its defaults.
    alignas(Server) unsigned char memory[sizeof(Server)];
    std::memset(memory, 0xA5, sizeof memory);
    auto* const server = ::new (memory) Server(server_type::placement);
    server->register_server();
    const uint32_t constructed = test::constructed_objects;
    const uint32_t destroyed = test::destroyed_objects;
    EXPECT_EQ(server->get_built_slot_count(), 0u);
    EXPECT_EQ(server->get_typed_object(first_handle_of(server_type::placement, 1)), nullptr);

    TestObject* const a = server->create(1);
    const ObjectHandle a_handle = a->get_handle();
    server->destroy_object_internal(a);
    // The freed slot waits behind the never used ones.
    TestObject* const b = server->create(2);
    EXPECT_EQ(get_handle_index(b->get_handle()), 1u);
    EXPECT_EQ(test::constructed_objects, constructed + 2);
    EXPECT_FALSE(b->in_use_by_renderer);
    EXPECT_EQ(b->get_owner(), nullptr);
    EXPECT_EQ(b->get_first_child(), nullptr);
    EXPECT_EQ(b->get_next_sibling(), b);
    EXPECT_EQ(b->payload, 2u);
    ServerObject::attach_to_owner(server->create(3), b);
    EXPECT_EQ(b->get_first_child()->get_handle(), first_handle_of(server_type::placement, 2));

    // Every slot built: the freed one comes back, not constructed again, under
    // a handle of the next generation.
    TestObject* const reused = server->create(4);
    EXPECT_EQ(reused, a);
    EXPECT_EQ(reused->get_handle(), a_handle + 1 + handle_creation_step);
    EXPECT_EQ(get_object(a_handle), nullptr);
    EXPECT_EQ(test::constructed_objects, constructed + 3);
    EXPECT_FALSE(server->has_free_slot());

    ServerStatistics statistics{};
    ASSERT_TRUE(server->get_statistics(statistics));
    EXPECT_EQ(statistics.live_count, 3u);
    EXPECT_EQ(statistics.high_water_count, 3u);
    EXPECT_EQ(statistics.capacity, 3u);
    EXPECT_EQ(statistics.object_size, sizeof(TestObject));

    server->unregister_server();
    server->~Server();
    EXPECT_EQ(test::destroyed_objects, destroyed + 3);
}

TEST_F(PoolSlotsTest, SavedFreeOrderListsNeverUsedSlotsFirstAndLoadsBackInThatOrder) {
    const uint32_t type = server_type::placement;
    TestServer<5> server(type, "PlacementServer");
    server.register_server();
    TestObject* const a = server.create(7);
    const ObjectHandle a_handle = a->get_handle();
    TestObject* const b = server.create(8);
    const ObjectHandle b_handle = b->get_handle();
    server.destroy_object_internal(b);

    // The never used slots 2 to 4 are written as their first slot.
    test::ByteSaveStream save;
    server.save(save);
    const std::vector<uint32_t> expected = {type, saved_unused_run_mark, 2, b_handle + 1, 0, a_handle, a_handle, 7, 0};
    EXPECT_EQ(save.get_words(), expected);
    const std::vector<ObjectHandle> free_order = {make_free_slot_handle(type, 2), make_free_slot_handle(type, 3),
                                                  make_free_slot_handle(type, 4), b_handle + 1};
    EXPECT_EQ(server.free_handles(), free_order);

    // Into a pool that never built those slots: the same objects, and the
    // same order of hand-out afterwards.
    TestServer<5> fresh(type, "PlacementServer");
    server.unregister_server();
    fresh.register_server();
    test::WordLoadStream load(save.get_words());
    ASSERT_TRUE(fresh.load(load));
    ASSERT_NE(fresh.get_typed_object(a_handle), nullptr);
    EXPECT_EQ(fresh.get_typed_object(a_handle)->payload, 7u);
    EXPECT_EQ(fresh.free_handles(), free_order);
    // Only the slots the world used hold objects.
    EXPECT_EQ(fresh.get_built_slot_count(), 2u);
    EXPECT_EQ(get_object(first_handle_of(type, 2)), nullptr);
    for (const uint32_t slot : {2u, 3u, 4u, 1u}) {
        EXPECT_EQ(get_handle_index(fresh.create()->get_handle()), slot);
    }
}

TEST_F(PoolSlotsTest, LoadedFreeOrdersComeBackWhicheverSlotsWereBuilt) {
    const uint32_t type = server_type::placement;
    const ObjectHandle live = first_handle_of(type, 0);
    const ObjectHandle freed = first_handle_of(type, 1) + 1;
    auto free_slot = [&](uint32_t slot) { return make_free_slot_handle(type, slot); };
    struct Case {
        const char* name;
        // Slots created and destroyed here before loading.
        uint32_t built_before;
        std::vector<ObjectHandle> saved_free;
        std::vector<ObjectHandle> free_after;
        uint32_t built_after;
    };
    const Case cases[] = {
        {"the world used two slots",
         0,
         {free_slot(2), free_slot(3), free_slot(4), freed},
         {free_slot(2), free_slot(3), free_slot(4), freed},
         2},
        {"an unnamed slot keeps its place ahead",
         0,
         {free_slot(3), free_slot(4), freed},
         {free_slot(2), free_slot(3), free_slot(4), freed},
         3},
        {"more slots built here than the world used",
         3,
         {free_slot(2), free_slot(3), free_slot(4), freed},
         {free_slot(2), free_slot(3), free_slot(4), freed},
         3},
        {"both, the unnamed slot keeping its handle",
         4,
         {free_slot(3), free_slot(4), freed},
         {first_handle_of(type, 2) + 1, free_slot(3), free_slot(4), freed},
         4},
        {"no never used run",
         0,
         {freed, free_slot(2), free_slot(3), free_slot(4)},
         {freed, free_slot(2), free_slot(3), free_slot(4)},
         5},
        // The same orders with the run as a mark, as saves now write it.
        {"a marked run", 0, {saved_unused_run_mark, 2, freed}, {free_slot(2), free_slot(3), free_slot(4), freed}, 2},
        {"a marked run after an unnamed slot",
         0,
         {saved_unused_run_mark, 3, freed},
         {free_slot(2), free_slot(3), free_slot(4), freed},
         3},
        {"a marked run over slots built here",
         3,
         {saved_unused_run_mark, 2, freed},
         {free_slot(2), free_slot(3), free_slot(4), freed},
         3},
        {"a marked run, the unnamed slot keeping its handle",
         4,
         {saved_unused_run_mark, 3, freed},
         {first_handle_of(type, 2) + 1, free_slot(3), free_slot(4), freed},
         4},
        // Behind other words the run stays unbuilt too, those words ahead
        // of it, as a save of a world loaded before writes them.
        {"a marked run behind other words",
         0,
         {freed, saved_unused_run_mark, 2},
         {freed, free_slot(2), free_slot(3), free_slot(4)},
         2},
        {"a marked run of the last slot",
         0,
         {free_slot(2), free_slot(3), freed, saved_unused_run_mark, 4},
         {free_slot(2), free_slot(3), freed, free_slot(4)},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer<5> server(type, "PlacementServer");
        server.register_server();
        for (uint32_t count = 0; count < c.built_before; ++count) {
            server.create();
        }
        server.destroy_all_objects();
        std::vector<uint32_t> words = {type};
        words.insert(words.end(), c.saved_free.begin(), c.saved_free.end());
        words.insert(words.end(), {0, live, live, 9, 0});
        test::WordLoadStream load(words);
        ASSERT_TRUE(server.load(load));
        EXPECT_EQ(server.free_handles(), c.free_after);
        EXPECT_EQ(server.get_built_slot_count(), c.built_after);
        ASSERT_NE(server.get_typed_object(live), nullptr);
        EXPECT_EQ(server.get_typed_object(live)->payload, 9u);
        // Saved again and loaded where no slot was built, the order is the same.
        test::ByteSaveStream save;
        server.save(save);
        {
            TestServer<5> fresh(type, "PlacementServer");
            server.unregister_server();
            fresh.register_server();
            test::WordLoadStream reload(save.get_words());
            ASSERT_TRUE(fresh.load(reload));
            EXPECT_EQ(fresh.free_handles(), c.free_after);
            // And saves to the same bytes again.
            test::ByteSaveStream again;
            fresh.save(again);
            EXPECT_EQ(again.get_words(), save.get_words());
            fresh.unregister_server();
            server.register_server();
        }
        for (const ObjectHandle handle : c.free_after) {
            EXPECT_EQ(get_handle_index(server.create()->get_handle()), get_handle_index(handle - 1));
        }
    }
}

TEST_F(PoolSlotsTest, SavedFreeOrdersThatNameASlotTwiceOrTooManyAreRefused) {
    const uint32_t type = server_type::placement;
    const std::vector<std::vector<uint32_t>> free_orders = {
        // The never used run, then one of its slots again.
        {make_free_slot_handle(type, 2), make_free_slot_handle(type, 3), make_free_slot_handle(type, 3)},
        // More words than the pool has slots.
        {make_free_slot_handle(type, 0), make_free_slot_handle(type, 1), make_free_slot_handle(type, 2),
         make_free_slot_handle(type, 3), make_free_slot_handle(type, 0)},
        // A marked run, then one of its slots again; the same behind a word.
        {saved_unused_run_mark, 2, make_free_slot_handle(type, 3)},
        {make_free_slot_handle(type, 1), saved_unused_run_mark, 1},
        // A run from past the pool; two runs.
        {saved_unused_run_mark, 4},
        {saved_unused_run_mark, 3, saved_unused_run_mark, 3},
        // A marked run and more words than the pool has slots.
        {saved_unused_run_mark, 0, make_free_slot_handle(type, 0) + 1},
    };
    for (const std::vector<uint32_t>& free_order : free_orders) {
        TestServer<4> server(type, "PlacementServer");
        server.register_server();
        std::vector<uint32_t> words = {type};
        words.insert(words.end(), free_order.begin(), free_order.end());
        words.insert(words.end(), {0, 0});
        test::WordLoadStream load(words);
        EXPECT_FALSE(server.load(load)) << free_order.size();
    }
    {
        // A mark where the stream ends.
        TestServer<4> server(type, "PlacementServer");
        server.register_server();
        test::WordLoadStream load({type, saved_unused_run_mark});
        EXPECT_FALSE(server.load(load));
    }
    // A live object in a slot of the never used run, spelled out or marked.
    const ObjectHandle live = first_handle_of(type, 3);
    for (const std::vector<uint32_t>& words :
         {std::vector<uint32_t>{type, make_free_slot_handle(type, 2), make_free_slot_handle(type, 3), 0, live, live, 1,
                                0},
          std::vector<uint32_t>{type, saved_unused_run_mark, 2, 0, live, live, 1, 0}}) {
        TestServer<4> server(type, "PlacementServer");
        server.register_server();
        test::WordLoadStream load(words);
        EXPECT_FALSE(server.load(load)) << words.size();
        EXPECT_EQ(get_object(live), nullptr);
    }
}

// A long game builds every slot of a pool and frees them in its own order;
// a load comes back to the saved order however the list stood before it,
// with the slots the world holds live taken off wherever they stood.
TEST_F(PoolSlotsTest, AWholePoolFreedInAnyOrderLoadsTheSavedFreeOrder) {
    const uint32_t type = server_type::placement;
    constexpr uint32_t slots = 64;
    auto free_in_order = [](TestServer<slots>& server, const std::vector<TestObject*>& objects, uint32_t seed) {
        std::vector<TestObject*> order = objects;
        for (size_t index = order.size(); index > 1; --index) {
            seed = seed * 1103515245u + 12345u;
            std::swap(order[index - 1], order[(seed >> 8) % index]);
        }
        for (TestObject* object : order) {
            server.destroy_object_internal(object);
        }
    };
    auto fill = [](TestServer<slots>& server) {
        std::vector<TestObject*> objects;
        for (uint32_t count = 0; count < slots; ++count) {
            objects.push_back(server.create(count));
        }
        return objects;
    };
    TestServer<slots> server(type, "PlacementServer");
    server.register_server();
    std::vector<TestObject*> objects = fill(server);
    // The world keeps three objects live and frees the others in its order.
    std::vector<TestObject*> kept = {objects[5], objects[40], objects[63]};
    std::erase_if(objects, [&](TestObject* object) { return std::ranges::find(kept, object) != kept.end(); });
    free_in_order(server, objects, 7);
    const std::vector<ObjectHandle> saved_free = server.free_handles();
    const std::vector<ObjectHandle> saved_live = server.live_handles();
    test::ByteSaveStream save;
    server.save(save);

    // Here the pool went round again and was freed in another order.
    server.destroy_all_objects();
    free_in_order(server, fill(server), 11);
    auto slots_of = [](const std::vector<ObjectHandle>& handles) {
        std::vector<uint32_t> indices;
        for (const ObjectHandle handle : handles) {
            indices.push_back(get_handle_index(handle - 1));
        }
        return indices;
    };
    ASSERT_NE(slots_of(server.free_handles()), slots_of(saved_free));
    test::WordLoadStream load(save.get_words());
    ASSERT_TRUE(server.load(load));
    EXPECT_EQ(server.free_handles(), saved_free);
    EXPECT_EQ(server.live_handles(), saved_live);
    for (const ObjectHandle handle : saved_free) {
        EXPECT_EQ(server.create()->get_handle(), handle + handle_creation_step);
    }
}

// A load where objects are still live reads their slots' lists: naming one
// as free refuses the world, naming only free ones loads it.
TEST_F(PoolSlotsTest, ALoadOverObjectsStillLiveRefusesAFreeOrderNamingTheirSlots) {
    const uint32_t type = server_type::placement;
    for (const bool names_live_slot : {true, false}) {
        SCOPED_TRACE(names_live_slot);
        TestServer<4> server(type, "PlacementServer");
        server.register_server();
        TestObject* const live = server.create();
        TestObject* const freed = server.create();
        const ObjectHandle freed_handle = freed->get_handle();
        server.destroy_object_internal(freed);
        const ObjectHandle named = names_live_slot ? live->get_handle() + 1 : freed_handle + 1;
        const ObjectHandle loaded = first_handle_of(type, 3);
        test::WordLoadStream load({type, make_free_slot_handle(type, 2), named, 0, loaded, loaded, 4, 0});
        EXPECT_EQ(server.load(load), !names_live_slot);
        EXPECT_EQ(server.get_typed_object(live->get_handle()), live);
        if (!names_live_slot) {
            ASSERT_NE(server.get_typed_object(loaded), nullptr);
            EXPECT_EQ(server.get_typed_object(loaded)->payload, 4u);
        }
    }
}

// Whether the kernel may back untouched memory with huge pages on its own,
// which makes pages next to used ones resident.
bool may_back_memory_with_huge_pages() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return text.find("[always]") != std::string::npos;
}

TEST_F(PoolSlotsTest, PagesOfUnusedSlotsOfTheRealServersStayUntouched) {
    if (may_back_memory_with_huge_pages()) {
        GTEST_SKIP() << "huge pages make untouched memory resident";
    }
    const test::ChildResult result = test::run_in_child([] {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        for (const ServerBase* server : {static_cast<const ServerBase*>(&renderer::material_server),
                                         static_cast<const ServerBase*>(&placement_server)}) {
            // The whole pages past the last built slot.
            const auto built_end = reinterpret_cast<uintptr_t>(server->get_object_array()) +
                                   uintptr_t{server->get_built_slot_count()} * server->get_object_stride();
            const auto pool_end = reinterpret_cast<uintptr_t>(server->get_object_array()) +
                                  uintptr_t{server->get_capacity()} * server->get_object_stride();
            const uintptr_t first = (built_end + page - 1) / page * page;
            const uintptr_t last = pool_end / page * page;
            if (last <= first) {
                continue;
            }
            std::vector<unsigned char> resident((last - first) / page);
            if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0) {
                std::_Exit(2);
            }
            for (const unsigned char flags : resident) {
                if ((flags & 1) != 0) {
                    std::printf("%s has a resident page of unused slots\n", server->get_name());
                    std::fflush(stdout);
                    std::_Exit(3);
                }
            }
        }
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 0) << result.standard_output;
}

}  // namespace
}  // namespace zolt::core

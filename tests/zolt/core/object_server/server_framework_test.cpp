/*
 * Exercises the object servers through small pools of test objects: how handles are built and
 * slots reused, how a full pool recovers or ends the process, how ownership sets the order of
 * destruction, what the base properties answer, and how the server ring and the statistics behave.
 * Each test builds its own servers and registers them before creating objects. The registry, the
 * program services and the rendering flag are shared by the whole process, so the fixture resets
 * them after a test. Cases whose exit code or error output matters run in a child process.
 */
#include "zolt/core/object_server/server_base.h"

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/server_ring.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/test_servers.h"
#include "zolt/core/program_services.h"
#include "zolt/program/subsystem_wiring.h"

namespace zolt::core {
namespace {

using test::TestObject;
using test::TestServer;

// Destroyed objects leave their handles in test::finalized, so it is cleared before a test, while
// process-wide state is put back afterwards. Without that, a services callback installed by one
// test would stay in place for the next.
class ServerFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override { test::finalized.clear(); }
    void TearDown() override {
        test::unregister_all_servers();
        set_program_services(program::make_program_services());
        set_in_rendering_command(false);
    }
};

TEST_F(ServerFrameworkTest, HandlesFollowTheGenerationRuleAndSlotsAreReusedFirstInFirstOut) {
    TestServer<4> server(server_type::placement);
    server.register_server();
    TestObject* first = server.create();
    // A handle holds the slot in its low bits, the server type from bit 20 and the generation from
    // bit 26. Type 17, generation 1 and slot 0 give 0x04000000 + 0x01100000 = 0x05100000.
    EXPECT_EQ(first->get_handle(), 0x05100000u);
    EXPECT_EQ(first->get_context_handle(), 0x05100000u);
    server.destroy_object_internal(first);
    EXPECT_EQ(get_object(0x05100000u), nullptr);

    std::vector<ObjectHandle> handles;
    for (int index = 0; index < 4; ++index) {
        handles.push_back(server.create()->get_handle());
    }
    // The freed slot 0 went to the back of the free queue, so slots 1 to 3 are handed out first.
    // The fourth creation comes back to slot 0 with generation 2: 0x08000000 + 0x01100000 =
    // 0x09100000.
    EXPECT_EQ(handles, (std::vector<ObjectHandle>{0x05100001u, 0x05100002u, 0x05100003u, 0x09100000u}));
    EXPECT_NE(get_object(0x09100000u), nullptr);
    // One generation behind, or of an unregistered type, or 0: nothing.
    EXPECT_EQ(get_object(0x05100000u), nullptr);
    EXPECT_EQ(get_object(0x09200000u), nullptr);
    EXPECT_EQ(get_object(0), nullptr);
    // Five objects were created, but no more than four were alive at once.
    EXPECT_EQ(server.get_high_water_count(), 4u);
}

TEST_F(ServerFrameworkTest, GenerationWrapsAfterSixtyFourCreations) {
    TestServer<1> server(server_type::placement);
    server.register_server();
    ObjectHandle handle = 0;
    for (int round = 0; round < 64; ++round) {
        TestObject* object = server.create();
        handle = object->get_handle();
        server.destroy_object_internal(object);
    }
    // The generation has six bits and starts at 1, so the 64th creation in the single slot wraps
    // it to 0 and leaves just the type bits. The 65th repeats the very first handle.
    EXPECT_EQ(handle, 0x00100000u | (server_type::placement << 20));
    EXPECT_EQ(server.create()->get_handle(), 0x05100000u);
}

// Releases asked of the renderer: [0] one pass, [1] until none is left.
uint32_t release_runs[2];
// The release callback below captures nothing, so it reaches the object through this global, which
// must be set before the pool runs full.
TestObject* held_object = nullptr;

TEST_F(ServerFrameworkTest, FullPoolRecoversDeadObjectsOnceTheRendererLetsGo) {
    TestServer<2> server(server_type::placement);
    server.register_server();
    TestObject* a = server.create();
    server.create();
    // While the renderer uses it, a destroyed object stays dead in its slot instead of becoming
    // free. With the second object alive, both slots are then taken.
    a->in_use_by_renderer = true;
    server.destroy_object_internal(a);
    EXPECT_TRUE(server.has_dead_objects());
    held_object = a;
    ProgramServices services;
    // Plays the renderer's part. The flag has to be cleared before the dead objects are released,
    // or this one would still count as in use.
    services.release_dead_render_objects = [](bool until_none_left) {
        ++release_runs[until_none_left ? 1 : 0];
        held_object->in_use_by_renderer = false;
        release_all_dead_objects();
    };
    set_program_services(services);
    TestObject* c = server.create(7);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->get_handle(), 0x09100000u);
    // One pass with until_none_left false freed a slot, so the full run was not asked for.
    EXPECT_EQ(release_runs[0], 1u);
    EXPECT_EQ(release_runs[1], 0u);
}

TEST_F(ServerFrameworkTest, ExhaustedPoolIsFatalAndTheRenderingThreadRecoveryEnds) {
    for (bool on_rendering_thread : {false, true}) {
        // Nothing in the child clears in_use_by_renderer, so the single slot stays taken and the
        // second creation ends the process. The outcome must be the same with the rendering flag
        // on and off.
        const test::ChildResult result = test::run_in_child([on_rendering_thread] {
            static TestServer<1> server(server_type::placement, "PlacementServer");
            server.register_server();
            TestObject* a = server.create();
            a->in_use_by_renderer = true;
            server.destroy_object_internal(a);
            set_in_rendering_command(on_rendering_thread);
            server.create();
        });
        EXPECT_EQ(result.exit_code, ExitCode::crash);
        EXPECT_NE(result.standard_error.find("can't allocate more objects in PlacementServer"), std::string::npos)
            << result.standard_error;
    }
}

TEST_F(ServerFrameworkTest, DestroyingDestroysChildrenNewestFirstAndAllObjectsNewestFirst) {
    TestServer<8> server(server_type::placement);
    TestServer<8> other(server_type::dictionary);
    server.register_server();
    other.register_server();
    TestObject* parent = server.create();
    TestObject* c1 = other.create();
    TestObject* c2 = server.create();
    TestObject* c3 = other.create();
    TestObject* grandchild = server.create();
    for (TestObject* child : {c1, c2, c3}) {
        ASSERT_TRUE(ServerObject::change_owner(child, parent));
    }
    ASSERT_TRUE(ServerObject::change_owner(grandchild, c2));
    // Descendants go before their owner and siblings go newest first: c3, then grandchild ahead of
    // c2, then c1, and parent last. The tree spans two servers, so the order follows ownership and
    // not the pools.
    const std::vector<ObjectHandle> expected = {c3->get_handle(), grandchild->get_handle(), c2->get_handle(),
                                                c1->get_handle(), parent->get_handle()};
    destroy_object(parent);
    EXPECT_EQ(test::finalized, expected);
    EXPECT_EQ(server.get_live_count(), 0u);
    EXPECT_EQ(other.get_live_count(), 0u);

    test::finalized.clear();
    const ObjectHandle h1 = server.create()->get_handle();
    const ObjectHandle h2 = server.create()->get_handle();
    server.destroy_all_objects();
    EXPECT_EQ(test::finalized, (std::vector<ObjectHandle>{h2, h1}));
}

TEST_F(ServerFrameworkTest, SelfOwnedObjectWithChildrenLeavesNoOrphans) {
    TestServer<4> server(server_type::placement);
    server.register_server();
    TestObject* system_object = server.create();
    // Self-ownership is a loop of length one, which set_owner refuses to build. A walk up the
    // owners has to end there, or it would never finish.
    ServerObject::make_self_owned(system_object);
    TestObject* child = server.create();
    TestObject* other = server.create();
    ASSERT_TRUE(ServerObject::change_owner(child, system_object));
    // The walk up stops at a self-owned object.
    ASSERT_TRUE(ServerObject::change_owner(other, child));
    // Once self-owned, the object can be neither detached with 0 nor put under another owner.
    EXPECT_FALSE(ServerObject::set_owner(system_object, 0));
    EXPECT_FALSE(ServerObject::change_owner(system_object, other));
    destroy_object(system_object);
    EXPECT_EQ(server.get_live_count(), 0u);
    EXPECT_EQ(test::finalized.size(), 3u);
}

TEST_F(ServerFrameworkTest, OwnerChangesThatWouldMakeACycleAreRefused) {
    TestServer<4> server(server_type::placement);
    server.register_server();
    TestObject* a = server.create();
    TestObject* b = server.create();
    ASSERT_TRUE(ServerObject::set_owner(b, a->get_handle()));
    // b already hangs under a, so the reverse link would close a loop. The last refusal has
    // another cause: slot 3 was never used, so its handle names no object.
    EXPECT_FALSE(ServerObject::set_owner(a, b->get_handle()));
    EXPECT_FALSE(ServerObject::set_owner(a, a->get_handle()));
    EXPECT_FALSE(ServerObject::set_owner(a, 0x05100003u));
    // Owner 0 detaches the object, and the former owner's child list must be updated with it.
    EXPECT_TRUE(ServerObject::set_owner(b, 0));
    EXPECT_EQ(b->get_owner(), nullptr);
    EXPECT_EQ(a->get_first_child(), nullptr);
}

TEST_F(ServerFrameworkTest, BaseProperties) {
    TestServer<4> server(server_type::placement);
    server.register_server();
    alias_server.register_server();
    TestObject* owner = server.create();
    TestObject* only = server.create();
    ServerObject::attach_to_owner(only, owner);

    Property answer;
    // The id may be bare or carry a type in its top byte. The answer has an id of its own,
    // 0x03000000, whichever form was asked for.
    for (uint32_t id : {1u, 0x01000001u}) {
        ASSERT_TRUE(only->get_property(id, answer));
        EXPECT_EQ(answer.id, 0x03000000u);
        EXPECT_EQ(answer.get_u32(), only->get_handle());
    }
    // These ids succeed with the value 0, unlike 0x03000001 below, where the call itself fails.
    for (uint32_t id : {7u, 8u}) {
        ASSERT_TRUE(only->get_property(id, answer));
        EXPECT_EQ(answer.get_u32(), 0u) << id;
    }
    ASSERT_TRUE(owner->get_property(5, answer));
    EXPECT_EQ(answer.get_u32(), only->get_handle());
    EXPECT_EQ(get_property_type(only, 3), 0x03000000u);
    EXPECT_EQ(get_property_type(only, 0x01000003u), 0x01000003u);
    EXPECT_EQ(get_property_type(only, 0x01000004u), 0u);
    EXPECT_FALSE(only->get_property(0x03000001u, answer));

    // Setters take typed ids only; an alias handle is resolved.
    Property value;
    // This binds alias 12 to owner and has to come first: the later set passes the same alias as a
    // value, and the context handle becomes owner's real handle.
    value.set_u32(0x01000004u, make_alias_handle(12));
    ASSERT_TRUE(owner->set_property(0x01000004u, value));
    value.set_u32(0x01000002u, make_alias_handle(12));
    EXPECT_FALSE(only->set_property(2, value));
    ASSERT_TRUE(only->set_property(0x01000002u, value));
    EXPECT_EQ(only->get_context_handle(), owner->get_handle());
    value.set_u32(0x01000001u, 5);
    EXPECT_FALSE(only->set_property(0x01000001u, value));
}

TEST_F(ServerFrameworkTest, PropertyEquality) {
    auto vector3 = [](float x, float y, float z, float w) {
        Property property;
        const float lanes[4] = {x, y, z, w};
        property.set_floats(0x30000219u, lanes, 4);
        return property;
    };
    EXPECT_FALSE(vector3(1, 2, 3, 0) == vector3(1, 2, 4, 0));
    // Four lanes are stored, but three are compared for this type, so 5 against 9 in the last lane
    // makes no difference.
    EXPECT_TRUE(vector3(1, 2, 3, 5) == vector3(1, 2, 3, 9));
    Property nan;
    nan.set_float(0x05000010u, std::numeric_limits<float>::quiet_NaN());
    // Floats compare by value and not by bits, so a NaN differs even from itself.
    EXPECT_FALSE(nan == nan);
    Property a, b;
    a.set_u32(0x03000001u, 4);
    b.set_u32(0x04000001u, 4);
    EXPECT_FALSE(a == b);
    const test::ChildResult result = test::run_in_child([] {
        Property invalid;
        invalid.set_u32(0x07000001u, 1);
        (void)(invalid == invalid);
    });
    // 117440512 is 0x07000000 in decimal, the id with its low 24 bits cleared.
    EXPECT_NE(result.standard_error.find("Invalid property type 117440512"), std::string::npos);
}

TEST_F(ServerFrameworkTest, RegistrationRingAndRestartKeepOrder) {
    TestServer<2> a(server_type::string, "A");
    TestServer<2> b(server_type::alias + 20, "B");
    TestServer<2> c(server_type::code, "C");
    a.register_server();
    b.register_server();
    c.register_server();
    EXPECT_EQ(get_first_server(), &a);
    EXPECT_EQ(get_last_server(), &c);
    a.create();
    // A restart empties the servers but must keep them registered in the same order.
    restart_servers();
    EXPECT_EQ(a.get_live_count(), 0u);
    EXPECT_EQ(get_first_server(), &a);
    EXPECT_EQ(a.get_next_server(), &b);
    EXPECT_EQ(get_last_server(), &c);
    c.unregister_server();
    EXPECT_EQ(get_server(server_type::code), nullptr);
    EXPECT_EQ(get_last_server(), &b);
}

}  // namespace
}  // namespace zolt::core

#include "zolt/core/object_server/server_statistics.h"

namespace zolt::core {
namespace {

TEST_F(ServerFrameworkTest, StatisticsOfAServerType) {
    static TestServer<2000> server(server_type::placement, "PlacementServer");
    server.register_server();
    for (int index = 0; index < 600; ++index) {
        server.create();
    }
    for (int index = 0; index < 100; ++index) {
        server.destroy_object_internal(server.get_live_list().get_tail());
    }
    // 600 created less 100 destroyed leaves 500 of 2000, which is 0.25, with 1500 free. The peak
    // keeps the earlier 600 / 2000 = 0.3.
    EXPECT_FLOAT_EQ(get_server_usage(server_type::placement), 0.25f);
    EXPECT_FLOAT_EQ(get_server_peak_usage(server_type::placement), 0.3f);
    EXPECT_EQ(get_server_free_count(server_type::placement), 1500u);
    EXPECT_EQ(get_server_statistics(server_type::placement).object_size, sizeof(TestObject));
    EXPECT_STREQ(get_server_name(server_type::placement), "PlacementServer");
    // Types with no server answer zeros and a null name. That includes 200, which does not even
    // fit the six-bit type field.
    for (uint32_t type : {0u, 30u, 58u, 63u, 200u}) {
        EXPECT_EQ(get_server_statistics(type).capacity, 0u);
        EXPECT_EQ(get_server_usage(type), 0.0f);
        EXPECT_EQ(get_server_name(type), nullptr);
    }
}

}  // namespace
}  // namespace zolt::core

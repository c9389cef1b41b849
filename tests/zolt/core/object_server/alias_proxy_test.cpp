/*
 * Exercises the two indirections between a handle and an object: alias slots, which name a target
 * handle, and proxies, which are objects of their own that forward to a target. The fixture
 * registers both servers plus a small object pool, and the tests create targets there, point
 * aliases or proxies at them, and compare what resolve_handle and get_object return. Later tests
 * send both kinds through a save and load, and feed hand-written records to the loader.
 */
#include <gtest/gtest.h>

#include "support/server_ring.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/proxy_server.h"
#include "zolt/core/object_server/test_servers.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::core {
namespace {

using test::TestObject;
using test::TestServer;

// Answers one property of its own, so forwarding through a proxy shows.
class ShapeObject final : public ServerObject {
public:
    void initialize(uint32_t) override {}
    void finalize() override { ++finalized; }
    bool get_property(uint32_t id, Property& out) const override {
        // The id is accepted with or without the 0x03000000 bits; other ids fall back to the base
        // class.
        if (id == 0x03000077u || id == 0x77u) {
            out.set_u32(0x03000000u, 4242);
            return true;
        }
        return ServerObject::get_property(id, out);
    }
    // Shared by all objects of the class, so a test has to reset it before counting.
    static inline int finalized = 0;
};

class ShapeServer final : public PooledServer<ShapeObject, 4> {
public:
    ShapeServer() : PooledServer(server_type::resource) {}
    const char* get_name() const override { return "ShapeServer"; }
};

class AliasProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        alias_server.register_server();
        proxy_server.register_server();
        objects.register_server();
    }
    // Runs before the fixture's members are destroyed, so the objects pool has left the server
    // ring by the time it goes away.
    void TearDown() override { test::unregister_all_servers(); }
    TestServer<4> objects{server_type::placement};
};

TEST_F(AliasProxyTest, AliasFollowsItsTargetAndRefusesRepointingWhileItLives) {
    const ObjectHandle alias = make_alias_handle(17);
    TestObject* first = objects.create();
    TestObject* second = objects.create();
    ASSERT_TRUE(alias_server.set_alias(alias, first->get_handle()));
    EXPECT_EQ(resolve_handle(alias), first);
    EXPECT_EQ(get_object(alias), first);
    // A live target blocks a change to a different object, but naming the same target again
    // succeeds. Once first is destroyed, the alias resolves to null and can be pointed elsewhere.
    EXPECT_FALSE(alias_server.set_alias(alias, second->get_handle()));
    EXPECT_TRUE(alias_server.set_alias(alias, first->get_handle()));

    objects.destroy_object_internal(first);
    EXPECT_EQ(resolve_handle(alias), nullptr);
    EXPECT_TRUE(alias_server.set_alias(alias, second->get_handle()));
    EXPECT_EQ(resolve_handle(alias), second);

    // An alias may not target another alias.
    EXPECT_FALSE(alias_server.set_alias(alias, make_alias_handle(3)));
    // Index 19999 is the last usable slot, so 20000 is just past the end.
    EXPECT_FALSE(alias_server.set_alias(make_alias_handle(20000), second->get_handle()));
    // Alias 17 already targets second, so this call would succeed if the extra bit were ignored
    // instead of refused.
    EXPECT_FALSE(alias_server.set_alias(alias | (1u << 26), second->get_handle()));
    EXPECT_EQ(resolve_handle(make_alias_handle(20000)), nullptr);
    EXPECT_EQ(resolve_handle(make_alias_handle(5)), nullptr);

    // Property 4 points an alias at the object; 0 clears every alias of it.
    Property value;
    value.set_u32(base_property::alias, make_alias_handle(18));
    ASSERT_TRUE(second->set_property(base_property::alias, value));
    EXPECT_EQ(resolve_handle(make_alias_handle(18)), second);
    // Clears both alias 17, set through the server, and alias 18, set through the property.
    value.set_u32(base_property::alias, 0);
    ASSERT_TRUE(second->set_property(base_property::alias, value));
    EXPECT_EQ(alias_server.get_target(alias), 0u);
    EXPECT_EQ(alias_server.get_target(make_alias_handle(18)), 0u);
}

TEST_F(AliasProxyTest, PurgeAndClear) {
    TestObject* live = objects.create();
    TestObject* doomed = objects.create();
    alias_server.set_alias(make_alias_handle(1), live->get_handle());
    alias_server.set_alias(make_alias_handle(2), doomed->get_handle());
    objects.destroy_object_internal(doomed);
    // Drops only the slot whose target is dead; alias 1 keeps its live target.
    alias_server.purge_aliases();
    EXPECT_EQ(alias_server.get_target(make_alias_handle(1)), live->get_handle());
    EXPECT_EQ(alias_server.get_target(make_alias_handle(2)), 0u);
    alias_server.clear_alias(make_alias_handle(1));
    EXPECT_EQ(alias_server.get_target(make_alias_handle(1)), 0u);
}

TEST_F(AliasProxyTest, ProxyForwardsPropertiesKeepsItsOwnBaseAndReleasesItsTarget) {
    ShapeServer shapes;
    shapes.register_server();
    ShapeObject* shared = static_cast<ShapeObject*>(shapes.create_object_internal(0));
    ServerObject::make_self_owned(shared);
    TestObject* holder = objects.create();
    ServerObject* proxy = proxy_server.create_object_internal(shared->get_handle());
    ASSERT_TRUE(ServerObject::change_owner(proxy, holder));

    Property answer;
    // The proxy has no property 0x77 itself, so 4242 shows that the request reached shared.
    // Property 1 and the owner are answered by the proxy, with its own handle and holder's.
    ASSERT_TRUE(proxy->get_property(0x77u, answer));
    EXPECT_EQ(answer.get_u32(), 4242u);
    ASSERT_TRUE(proxy->get_property(1, answer));
    EXPECT_EQ(answer.get_u32(), proxy->get_handle());
    ASSERT_TRUE(proxy->get_property(base_property::owner, answer));
    EXPECT_EQ(answer.get_u32(), holder->get_handle());
    // resolve_handle follows the proxy to its target, while get_object stops at the proxy.
    EXPECT_EQ(resolve_handle(proxy->get_handle()), shared);
    EXPECT_EQ(get_object(proxy->get_handle()), proxy);

    ShapeObject::finalized = 0;
    // Destruction runs down the chain: holder owns the proxy, and the self-owned shared object
    // goes when its proxy does. Afterwards the proxy no longer forwards, so 0x77 gets no answer.
    destroy_object(holder);
    EXPECT_EQ(ShapeObject::finalized, 1);
    EXPECT_EQ(shapes.get_live_count(), 0u);
    EXPECT_FALSE(proxy->get_property(0x77u, answer));
}

TEST_F(AliasProxyTest, AliasSlotsAndProxiesSurviveSaveAndLoad) {
    TestObject* target = objects.create(3);
    ServerObject* proxy = proxy_server.create_object_internal(target->get_handle());
    // Slots 19999 and 0 are the two ends of the alias table, where a save that missed an edge
    // would show.
    alias_server.set_alias(make_alias_handle(19999), target->get_handle());
    alias_server.set_alias(make_alias_handle(0), proxy->get_handle());
    {
        storage::MemorySaveStream stream;
        ASSERT_TRUE(stream.open(1));
        save_all_servers(stream);
        ASSERT_TRUE(stream.finish());
    }
    const ObjectHandle proxy_handle = proxy->get_handle();
    storage::MemoryLoadStream stream;
    ASSERT_TRUE(stream.open(1));
    ASSERT_TRUE(load_all_servers(stream));
    EXPECT_EQ(alias_server.get_target(make_alias_handle(19999)), target->get_handle());
    // Two steps are followed here: alias 0 names the proxy, and the proxy names target.
    EXPECT_EQ(resolve_handle(make_alias_handle(0)), target);
    EXPECT_EQ(static_cast<Proxy*>(get_object(proxy_handle))->get_target(), target->get_handle());
}

// A load stream over a word list that ends where the list ends.
class WordLoadStream final : public storage::LoadStream {
public:
    // The buffer points into words_, so that vector must not be resized while the stream is in
    // use. Its size is given in bytes, four per word.
    explicit WordLoadStream(std::vector<uint32_t> words) : words_(std::move(words)) {
        set_buffer(reinterpret_cast<uint8_t*>(words_.data()), static_cast<uint32_t>(words_.size() * 4));
    }
    bool open(uint32_t) override { return true; }

private:
    std::vector<uint32_t> words_;
};

TEST_F(AliasProxyTest, SavedAliasRecordNamingASlotIsRefusedNotHalted) {
    const uint32_t alias = server_type::alias;
    const ObjectHandle handle = make_alias_handle(5);
    // The alias server has no objects, so neither list may name a slot.
    const std::vector<std::vector<uint32_t>> records = {
        {alias, handle + 1, 0, 0},
        {alias, 0, handle, 0},
    };
    for (const std::vector<uint32_t>& record : records) {
        WordLoadStream stream(record);
        // The loader has to return false here and let the process carry on.
        EXPECT_FALSE(load_all_servers(stream));
    }
}

}  // namespace
}  // namespace zolt::core

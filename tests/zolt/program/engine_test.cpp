/*
 * Starts and stops the engine in a child process and checks the order in which servers join and
 * leave the ring. The child registers one server before the start and one after it, so the
 * engine's own servers lie between them. What happens is written to standard error, and the parent
 * compares that text once the child has ended.
 */
#include "zolt/program/engine.h"

#include <gtest/gtest.h>
#include <string>

#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/test_servers.h"

namespace zolt::core {
namespace {

// Says when it is unregistered, so the order of engine stop shows.
class RecordingServer final : public ServerBase {
public:
    RecordingServer(uint32_t type, const char* name) : ServerBase(type), name_(name) {}
    const char* get_name() const override { return name_; }
    uint32_t get_capacity() const override { return 0; }
    // Capacity 0 and null from each lookup: this server holds no objects and is there only for its
    // place in the ring.
    ServerObject* get_object_address(ObjectHandle) override { return nullptr; }
    ServerObject* get_object_internal(ObjectHandle) override { return nullptr; }
    ServerObject* get_object_resolved(ObjectHandle) override { return nullptr; }
    // Prints first, then hands over to the base class, so the override adds a trace without
    // replacing the base's unregistering.
    void unregister_server() override {
        std::fprintf(stderr, "unregister %s\n", name_);
        ServerBase::unregister_server();
    }

private:
    const char* name_;
};

TEST(Engine, StopUnregistersServersLastRegisteredFirst) {
    const test::ChildResult result = test::run_in_child([] {
        test::enter_game_folder();
        // Static, so the server outlives the lambda's scope.
        static RecordingServer early(57, "early");
        early.register_server();
        start_engine();
        static RecordingServer late(58, "late");
        late.register_server();
        std::fprintf(stderr, "ring");
        // The servers form a ring, so the walk ends when the next one is the first again; a null
        // first server means an empty ring.
        for (ServerBase* server = get_first_server(); server != nullptr;) {
            std::fprintf(stderr, " %s", server->get_name());
            server = server->get_next_server() != get_first_server() ? server->get_next_server() : nullptr;
        }
        std::fprintf(stderr, "\n");
        stop_engine();
        std::fprintf(stderr, "ring empty %d\n", get_first_server() == nullptr ? 1 : 0);
    });
    EXPECT_EQ(result.exit_code, 0);
    // With "ring early" at the front and a newline after "late", the match covers the whole ring:
    // a server added, dropped or moved in the engine changes this text.
    EXPECT_NE(
        result.standard_error.find(
            "ring early RandomGeneratorServer StringServer AliasServer ResourceServer EventServer DictionaryServer "
            "StorageServer ArrayServer ListenerServer CodeServer PlacementServer PhysXServer PhysXActorServer "
            "PhysXJointServer PhysXControllerServer PhysXClothServer MotionServer AuraServer FunctionTableServer "
            "ViewportServer TextureServer MaterialServer DisplayServer FontServer TextServer WidgetServer CameraServer "
            "MeshServer LoadableAreaServer SectorServer LightServer LightInstanceServer PortalServer VisualServer "
            "SpriteServer ParticleGeneratorServer DecalServer DebugDrawServer AnimatorServer TrackMixerServer "
            "SkeletonServer NavigationalMeshServer DynamicObstacleServer NavigationalContextServer PathServer "
            "WaveBankServer SoundBankServer SoundListenerServer SoundEntityServer VideoServer MessageServer "
            "StateMachineServer ProxyServer GameServer TaskServer SemaphoreServer late\n"),
        std::string::npos)
        << result.standard_error;
    // Offsets in the output stand for time: the smaller one was printed earlier.
    const size_t late = result.standard_error.find("unregister late");
    const size_t early = result.standard_error.find("unregister early");
    EXPECT_NE(late, std::string::npos);
    EXPECT_LT(late, early);
    EXPECT_NE(result.standard_error.find("ring empty 1"), std::string::npos);
}

}  // namespace
}  // namespace zolt::core

// The sample's quick keys keep the physics world: the built sample runs as
// a whole program (Mesa's software renderer, 60 frames a second, a keyboard
// the test holds keys on). Once the level has settled F5 saves; then the
// player walks away and every body is lifted two metres; F9 loads the quick
// save, and every body that rested at the save (the crates, the chain, the
// door) and the player stand where they were.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "libs/io/temporary_folder.h"
#include "platform/input/fake_input_backend.h"
#include "platform/physics/physics_actor.h"
#include "support/sample_capture.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt {
namespace {

constexpr uint32_t scan_f5 = 0x3F, scan_f9 = 0x43, scan_w = 0x11;
constexpr uint32_t save_frame = 300;
constexpr uint32_t walk_start = save_frame + 10, walk_end = walk_start + 40;
constexpr uint32_t load_frame = walk_end + 3;
// Just before F9, so that no joint has pulled its body back yet.
constexpr uint32_t lift_frame = load_frame - 1;
constexpr uint32_t last_frame = load_frame + 6;
// The frames whose world the test reads back: around the save, just
// before the load and just after it.
constexpr uint32_t before_save = save_frame - 2, after_save = save_frame + 2, before_load = lift_frame,
                   after_load = load_frame + 4;
constexpr uint32_t player_key = 0;

platform::FakeInputBackend quick_keyboard;
std::string quick_track_path;

struct Where {
    float x = 0, y = 0, z = 0;
};
// Frame, then the object's handle (0 for the player), then where it stands.
using Track = std::map<uint32_t, std::map<uint32_t, Where>>;

void write_world(uint32_t frame) {
    std::ofstream out(quick_track_path, std::ios::app);
    core::for_each_live_object(&physics::physx_actor_server, [&](core::ServerObject* object) {
        const auto* const actor = static_cast<physics::PhysXActor*>(object);
        if (actor->get_sdk_actor() != nullptr && actor->is_dynamic() && !actor->is_controller_actor() &&
            !actor->is_kinematic()) {
            const geometry::Vector3 at = actor->get_sdk_actor()->get_global_position();
            out << frame << ' ' << actor->get_handle() << ' ' << at.x << ' ' << at.y << ' ' << at.z << '\n';
        }
    });
    const auto* const player =
        static_cast<const physics::PhysXController*>(physics::physx_controller_server.get_live_list().get_head());
    if (player != nullptr && player->get_sdk_controller() != nullptr) {
        const geometry::Vector3 at = player->get_position();
        out << frame << ' ' << player_key << ' ' << at.x << ' ' << at.y << ' ' << at.z << '\n';
    }
}

// Lifts every free body: what the load must put back.
void lift_bodies() {
    core::for_each_live_object(&physics::physx_actor_server, [](core::ServerObject* object) {
        auto* const actor = static_cast<physics::PhysXActor*>(object);
        if (actor->get_sdk_actor() != nullptr && actor->is_dynamic() && !actor->is_controller_actor() &&
            !actor->is_kinematic() && actor->get_associated_object() == 0) {
            actor->set_global_position(actor->get_sdk_actor()->get_global_position() + geometry::Vector3{0, 0, 2});
        }
    });
}

void drive_quick_keys(uint32_t frame) {
    const std::pair<uint32_t, uint32_t> presses[] = {
        {save_frame, scan_f5}, {walk_start, scan_w}, {load_frame, scan_f9}};
    for (const auto& [at, key] : presses) {
        if (frame == at) {
            quick_keyboard.set_key(key, true);
        }
    }
    for (const auto& [at, key] : {std::pair{save_frame + 4, scan_f5}, {walk_end, scan_w}, {load_frame + 4, scan_f9}}) {
        if (frame == at) {
            quick_keyboard.set_key(key, false);
        }
    }
    if (frame == lift_frame) {
        lift_bodies();
    }
    if (frame == before_save || frame == after_save || frame == before_load || frame == after_load) {
        write_world(frame);
    }
}

Track read_track(const std::string& path) {
    Track track;
    std::ifstream in(path);
    uint32_t frame = 0, handle = 0;
    Where at;
    while (in >> frame >> handle >> at.x >> at.y >> at.z) {
        track[frame][handle] = at;
    }
    return track;
}

float distance(const Where& a, const Where& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(SampleQuickSave, F9PutsTheCratesTheChainTheDoorAndThePlayerBackWhereF5SavedThem) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const test::TemporaryFolder folder;
    quick_track_path = folder.get_path("track.txt");
    test::ChildResult result;
    test::SampleCapture request;
    request.frames = {last_frame};
    request.before_start = [] { platform::set_input_backend(&quick_keyboard); };
    request.on_frame = &drive_quick_keys;
    request.settings = {{"initial_frame_rate", "60"}};
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    Track track = read_track(quick_track_path);
    const auto& saved = track[after_save];
    ASSERT_GT(saved.size(), 4u) << "the crates, the chain, the door and the player";
    ASSERT_EQ(saved.count(player_key), 1u);
    uint32_t resting = 0;
    for (const auto& [handle, at_save] : saved) {
        SCOPED_TRACE(testing::Message() << "object " << handle);
        ASSERT_EQ(track[before_save].count(handle), 1u);
        // Only what stood still around the save can be expected exactly there.
        if (distance(track[before_save][handle], at_save) > 0.002f) {
            continue;
        }
        ++resting;
        ASSERT_EQ(track[before_load].count(handle), 1u);
        ASSERT_EQ(track[after_load].count(handle), 1u);
        EXPECT_GT(distance(track[before_load][handle], at_save), 0.5f) << "moved between the save and the load";
        EXPECT_LT(distance(track[after_load][handle], at_save), 0.01f) << "back where it was saved";
    }
    EXPECT_GE(resting, 5u) << "three crates, a door or chain link, and the player at rest";
    if (HasFailure()) {
        std::fprintf(stderr, "%s\n", result.standard_error.c_str());
    }
}

}  // namespace
}  // namespace zolt

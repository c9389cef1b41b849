// A quick save written by the builds whose servers stood in the former ring
// order (save format 7, kept in content/fixtures: the sample after the
// player walked forward and right, saved with F5) loads in the whole
// program with F9 and the game plays on; the next F5 writes the current
// format, and F9 brings that save back too. A save loads only with the code
// it was saved with, so the game plays the sample's code of that time, kept
// beside the save, on the sample's other packs as built now.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "libs/io/temporary_folder.h"
#include "platform/input/fake_input_backend.h"
#include "support/sample_capture.h"
#include "zolt/core/streams/save_file_layout.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/storage/save_header.h"

namespace zolt {
namespace {

constexpr uint32_t old_save_scan_f5 = 0x3F, old_save_scan_f9 = 0x43, old_save_scan_w = 0x11, old_save_scan_s = 0x1F;
// The player where the kept save has it.
constexpr float kept_player[3] = {9.50157f, 2.24856f, 1.152f};

// Frames: the kept save loads, the player walks forward, F5 saves, the
// player walks back the way it came, F9 loads the new save. How far a
// frame's walk goes follows the frame's time, so the first walk is short:
// on a busy machine a walk of 30 frames reached what stands ahead, and a
// player saved pressed against it was pushed off on the first step after
// the load. The second walk goes back, away from everything ahead.
constexpr uint32_t load_kept = 60, walk_after_load = 80, save_new = 130, walk_away = 140, load_new = 175;
constexpr uint32_t before_kept = load_kept - 2, after_kept = load_kept + 8, after_walk = save_new - 4,
                   after_save = save_new + 6, before_load = load_new - 2, after_load = load_new + 8;
constexpr uint32_t old_save_last_frame = after_load + 2;

platform::FakeInputBackend old_save_keyboard;
std::string old_save_track_path;

void note_player(uint32_t frame) {
    const auto* const player =
        static_cast<const physics::PhysXController*>(physics::physx_controller_server.get_live_list().get_head());
    if (player != nullptr && player->get_sdk_controller() != nullptr) {
        const geometry::Vector3 at = player->get_position();
        std::ofstream(old_save_track_path, std::ios::app) << frame << ' ' << at.x << ' ' << at.y << ' ' << at.z << '\n';
    }
}

void drive_old_save_keys(uint32_t frame) {
    const struct {
        uint32_t down, up, key;
    } presses[] = {{load_kept, load_kept + 4, old_save_scan_f9},
                   {walk_after_load, walk_after_load + 10, old_save_scan_w},
                   {save_new, save_new + 4, old_save_scan_f5},
                   {walk_away, walk_away + 30, old_save_scan_s},
                   {load_new, load_new + 4, old_save_scan_f9}};
    for (const auto& press : presses) {
        if (frame == press.down || frame == press.up) {
            old_save_keyboard.set_key(press.key, frame == press.down);
        }
    }
    for (const uint32_t noted : {before_kept, after_kept, after_walk, after_save, before_load, after_load}) {
        if (frame == noted) {
            note_player(frame);
        }
    }
}

struct Position {
    float x = NAN, y = NAN, z = NAN;
};

float distance(const Position& a, const Position& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(SampleQuickSave, ASaveOfTheFormerServerOrderLoadsAndPlaysOnAndTheNextSaveRoundTrips) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const test::TemporaryFolder folder;
    old_save_track_path = folder.get_path("track.txt");
    const std::string saves = folder.get_path("saves");
    std::filesystem::create_directories(saves);
    const std::string quick_save = saves + "/q00000001.zsv";
    const std::string fixture = std::string(ZOLT_TEST_FIXTURE_PATH) + "/sample_quick_save_format_7";
    std::filesystem::copy_file(fixture + "/q00000001.zsv", quick_save);
    const std::string game = folder.get_path("game");
    std::filesystem::create_directories(game);
    std::filesystem::copy_file(fixture + "/game.pack", game + "/game.pack");
    for (const char* const pack : {"textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + pack, game + "/" + pack);
    }
    std::ofstream(game + "/pack.list") << "game.pack\ntextures.pack\nsounds.pack\nfigure.pack\nlevel.pack\n";
    test::ChildResult result;
    test::SampleCapture request;
    request.frames = {old_save_last_frame};
    request.before_start = [] { platform::set_input_backend(&old_save_keyboard); };
    request.on_frame = &drive_old_save_keys;
    request.settings = {{"initial_frame_rate", "60"}, {"save_path", saves}};
    request.game_folder = game;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("refused"), std::string::npos) << result.standard_error;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].rgba.empty()) << "the game played to the end";

    std::map<uint32_t, Position> track;
    std::ifstream in(old_save_track_path);
    uint32_t frame = 0;
    Position at;
    while (in >> frame >> at.x >> at.y >> at.z) {
        track[frame] = at;
    }
    const Position kept{kept_player[0], kept_player[1], kept_player[2]};
    EXPECT_GT(distance(track[before_kept], kept), 0.5f) << "the player starts elsewhere";
    EXPECT_LT(distance(track[after_kept], kept), 0.01f) << "F9 put the player where the kept save has it";
    EXPECT_GT(distance(track[after_walk], track[after_kept]), 0.5f) << "the player walks on after the load";
    EXPECT_GT(distance(track[before_load], track[after_save]), 0.5f) << "the player walked away from the new save";
    EXPECT_LT(distance(track[after_load], track[after_save]), 0.01f) << "F9 brought the new save back";

    // The new save is of the current format.
    std::ifstream saved(quick_save, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), storage::save_stream_offset + storage::save_header_size);
    uint32_t format = 0;
    std::memcpy(&format, bytes.data() + storage::save_stream_offset + 12, 4);
    EXPECT_EQ(format, storage::save_format);
}

}  // namespace
}  // namespace zolt

// The sample's player in the game program under an X server of its own,
// its keys held and let go by xdotool as an X client: they go through X,
// SDL and the input devices to the level's script. The level, its physics
// and its jointed props run from the sample's own scripts; the test's main
// task stands in for the sample's (no intro, no self-check), polls the
// input once a frame as the sample's does, and writes what it sees of the
// player into the configuration file every frame: its position, how long
// W and S have been held in the real time the level walks by (clock 0's)
// and the longest step of it among them. Every wait is on that file (or on the end of the game),
// bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "platform/display/xwd_screen.h"
#include "support/child_process.h"
#include "support/sample_x_game.h"
#include "zasm/lib/zasm_command.h"

namespace zolt::sample_player_x {
namespace {

constexpr auto patience = std::chrono::seconds(240);
constexpr float walking_speed = 3.0f;
constexpr uint32_t ticks_per_second = 100000;
// The player's capsule (radius 0.3 and its skin of 0.1) against room A's
// west wall at x = 0.
constexpr float stop_at_west_wall = 0.3f + 0.1f;
constexpr uint32_t held_bit = 0x80000000u;

// Finds the player by its body under the start (group 1), then once a frame
// writes dm_levels = x, tdm_levels = y (float bits), ctf_levels and
// conquest_levels = the ticks of clock 0 during which W and S were held
// (top bit: held now) and dm_time_limit = the longest of those steps in
// tenths of a millisecond.
constexpr const char* watcher_main_body = R"(
    reserve 7           ; 0 the player; 1 W ticks; 2 S ticks; 3 longest; 4 ray result; 5 step;
                        ; 6 the time of the last run
    push_zero
    push_word code(0, 6, 1)
    start_task          ; the level's pack behind the loading screen
    push_zero
    push_word code(0, 4, 1)
    start_task          ; the sounds, which the doorway to room B plays
    push_zero
    push_word code(0, 3, 1)
    start_task          ; the statics and crates, stepped every frame
    push_zero
    push_word code(0, 12, 1)
    start_task          ; the door and the chain
    push_zero
    push_word code(0, 9, 1)
    start_task          ; the rooms, camera, viewport and player
    push_zero
    pop_local1 0
    push_zero
    pop_local1 1
    push_zero
    pop_local1 2
    push_zero
    pop_local1 3
    push_zero
    call builtin(get_clock_time)
    drop1
    push_r0
    pop_local1 6
    set_r0 16
    set_r2 0
    create_object
    push_r0
    pop_local1 4
frame:
    push_byte 0x20
    call builtin(poll_input)
    drop1
    push_local1 0
    jump_if_not_zero found
    push_one
    push_byte 3
    push_byte 2         ; the player's group only
    push_byte 3
    push_word 5.0
    push_words3 -1.0, 0.0, 0.0
    push_words3 2.8, 4.0, 1.5
    push_zero
    push_local1 4
    call builtin(physx_raycast_closest_shape)
    release 13
    push_r0
    jump_if_zero next
    push_local1 4
    pop_r0
    set_r2 0x01000172
    get_property        ; the body
    set_r2 0x0100012C
    get_property        ; its controller
    push_r0
    pop_local1 0
    push_local1 0
    jump_if_zero next
found:
    push_zero
    call builtin(get_clock_time)
    drop1
    push_r0
    push_local1 6
    subtract
    pop_local1 5
    push_r0
    pop_local1 6
    push_word 0xFFFFFFFF
    push_byte 138       ; W
    call builtin(is_input_active)
    drop2
    push_local1 1
    push_word 0x7FFFFFFF
    bitwise_and
    push_r0
    jump_if_zero w_up
    push_local1 5
    add
    push_word 0x80000000
    bitwise_or
    push_local1 3
    push_local1 5
    maximum_unsigned
    pop_local1 3
w_up:
    pop_local1 1
    push_word 0xFFFFFFFF
    push_byte 134       ; S
    call builtin(is_input_active)
    drop2
    push_local1 2
    push_word 0x7FFFFFFF
    bitwise_and
    push_r0
    jump_if_zero s_up
    push_local1 5
    add
    push_word 0x80000000
    bitwise_or
    push_local1 3
    push_local1 5
    maximum_unsigned
    pop_local1 3
s_up:
    pop_local1 2
    push_local1 0
    pop_r0
    set_r2 0x3000000B
    get_property
    push_r2
    push_r0
    push_byte 27
    call builtin(set_config_unsigned)
    drop2
    push_byte 28
    call builtin(set_config_unsigned)
    drop2
    push_local1 1
    push_byte 29
    call builtin(set_config_unsigned)
    drop2
    push_local1 2
    push_byte 30
    call builtin(set_config_unsigned)
    drop2
    push_local1 3
    push_byte 10
    divide_unsigned
    push_word 3600
    minimum_unsigned
    push_byte 19
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
next:
    set_r0 1667
    wait
    jump frame
)";

struct Seen {
    bool found = false;
    float x = 0, y = 0;
    uint32_t forward_ticks = 0, back_ticks = 0;
    bool forward_held = false, back_held = false;
    // Seconds.
    float longest_frame = 0;
};

float float_of(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The configuration file as the watcher last wrote it.
bool read_seen(const std::string& path, Seen* seen) {
    std::istringstream text(test::read_file_bytes(path));
    std::map<std::string, uint32_t> values;
    std::string line;
    while (std::getline(text, line)) {
        const size_t equals = line.find(" = ");
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] =
                static_cast<uint32_t>(std::strtoul(line.c_str() + equals + 3, nullptr, 10));
        }
    }
    // Values at their defaults (0) are not written; the player's x never is 0.
    if (values.count("dm_levels") == 0) {
        return false;
    }
    seen->found = true;
    seen->x = float_of(values["dm_levels"]);
    seen->y = float_of(values["tdm_levels"]);
    seen->forward_ticks = values["ctf_levels"] & ~held_bit;
    seen->forward_held = (values["ctf_levels"] & held_bit) != 0;
    seen->back_ticks = values["conquest_levels"] & ~held_bit;
    seen->back_held = (values["conquest_levels"] & held_bit) != 0;
    seen->longest_frame = static_cast<float>(values["dm_time_limit"]) * 0.0001f;
    return true;
}

class XPlayerGame {
public:
    XPlayerGame() : server_("320x240x24") {}

    ~XPlayerGame() {
        stop_.store(true);
        if (runner_.joinable()) {
            runner_.join();
        }
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "the game wrote:\n%s\n", result_.standard_error.c_str());
        }
    }

    XPlayerGame(const XPlayerGame&) = delete;
    XPlayerGame& operator=(const XPlayerGame&) = delete;

    bool is_server_running() const { return server_.is_running(); }
    const std::string& get_server_failure() const { return server_.get_failure(); }

    // The sample's scripts but its main task, with the test's watcher.
    std::string start() {
        std::vector<std::string> sources = {
            folder_.write_file("main.zasm", std::string(test::main_task_head) + watcher_main_body)};
        for (const auto& entry : std::filesystem::directory_iterator(ZOLT_CONTENT_SOURCE_PATH)) {
            const std::filesystem::path& path = entry.path();
            if (path.extension() == ".zasm" && path.filename() != "game.zasm") {
                sources.push_back(path.string());
            }
        }
        std::sort(sources.begin() + 1, sources.end());
        const std::string pack = folder_.get_path("game.pack");
        std::vector<const char*> arguments = {"zasm", "assemble", "--key", "0", pack.c_str()};
        for (const std::string& source : sources) {
            arguments.push_back(source.c_str());
        }
        if (tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())) != 0) {
            return "zasm refused the scripts";
        }
        for (const char* name : {"textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
            std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder_.get_path(name));
        }
        folder_.write_file("pack.list", "game.pack\ntextures.pack\nsounds.pack\nfigure.pack\nlevel.pack\n");
        folder_.write_file("seen.txt", "");
        run_.arguments = {"config",         "seen.txt",
                          "window_width",   "320",
                          "window_height",  "240",
                          "use_fullscreen", "0",
                          "save_path",      folder_.get_folder().string()};
        // As in the other tests under X: Mesa's driver, unloaded at the end,
        // leaves blocks the leak check cannot name.
        run_.environment_overrides = {"DISPLAY=" + server_.get_display(), "SDL_AUDIODRIVER=dummy",
                                      "ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=0"};
        run_.working_folder = folder_.get_folder().string();
        run_.timeout_milliseconds = static_cast<int>(std::chrono::milliseconds(patience).count());
        run_.terminate_after_milliseconds = run_.timeout_milliseconds;
        run_.terminate_when = [this] { return stop_.load(); };
        runner_ = std::thread([this] {
            result_ = test::run_program(ZOLT_BINARY_PATH, run_);
            ended_.store(true);
        });
        return "";
    }

    // Presses or lets go a key (an X key name) as a player would, through
    // X; the test lets go once the game has seen it held long enough, so a
    // loaded machine cannot shorten the hold.
    void press(const char* key) const {
        test::read_command_output("DISPLAY=" + server_.get_display() + " xdotool keydown " + key + " >/dev/null 2>&1");
    }
    void release(const char* key) const {
        test::read_command_output("DISPLAY=" + server_.get_display() + " xdotool keyup " + key + " >/dev/null 2>&1");
    }

    // Waits until the watcher's file shows what is asked; *seen is the last
    // file read.
    bool wait_for(const std::function<bool(const Seen&)>& done, Seen* seen) const {
        const std::string path = folder_.get_path("seen.txt");
        while (!ended_.load() && std::chrono::steady_clock::now() < deadline_) {
            Seen now;
            if (read_seen(path, &now)) {
                *seen = now;
                if (done(now)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test::ChildResult stop() {
        stop_.store(true);
        runner_.join();
        return result_;
    }

private:
    test::TemporaryFolder folder_;
    test::XvfbServer server_;
    test::ProgramRun run_;
    std::thread runner_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    test::ChildResult result_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + patience;
};

TEST(SamplePlayerUnderX, SHeldStopsAtTheWallAndWHeldTwoSecondsWalksAtTheWalkingSpeed) {
    if (!test::XvfbServer::is_installed() || test::read_command_output("command -v xdotool").empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    XPlayerGame game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    ASSERT_EQ(game.start(), "");

    Seen start;
    ASSERT_TRUE(game.wait_for([](const Seen& seen) { return seen.found; }, &start)) << "the player was never found";
    EXPECT_NEAR(start.x, 1.5f, 0.05f);
    EXPECT_NEAR(start.y, 4.0f, 0.05f);

    // S for longer, by the game's own time, than the way back to the west
    // wall takes: it stops there and stands against it.
    const float way_back = start.x - stop_at_west_wall + 0.3f;
    game.press("s");
    Seen back;
    ASSERT_TRUE(game.wait_for(
        [way_back](const Seen& seen) {
            return seen.back_held && walking_speed * seen.back_ticks / ticks_per_second > way_back;
        },
        &back))
        << "S was never seen held";
    game.release("s");
    ASSERT_TRUE(game.wait_for([](const Seen& seen) { return seen.back_ticks > 0 && !seen.back_held; }, &back))
        << "S was never seen let go";
    EXPECT_NEAR(back.x, stop_at_west_wall, 0.03f);
    EXPECT_NEAR(back.y, start.y, 0.05f);

    // W for two seconds of the game's time: along its heading (+X), at the
    // walking speed for the time W was seen held; the level may see the key
    // a step earlier or later than the watcher at either end.
    game.press("w");
    Seen forward;
    ASSERT_TRUE(game.wait_for(
        [](const Seen& seen) { return seen.forward_held && seen.forward_ticks >= 2 * ticks_per_second; }, &forward))
        << "W was never seen held";
    game.release("w");
    ASSERT_TRUE(game.wait_for([](const Seen& seen) { return seen.forward_ticks > 0 && !seen.forward_held; }, &forward))
        << "W was never seen let go";
    const float held_seconds = static_cast<float>(forward.forward_ticks) / ticks_per_second;
    // The game's own time for the hold, which X and a loaded machine may
    // stretch or shorten; a walk that long climbs the step into room B at
    // x = 8 and goes on to its east wall at x = 16.
    EXPECT_GT(held_seconds, 0.5f);
    const float clear_way = 16.0f - stop_at_west_wall - back.x;
    const float tolerance = 2 * walking_speed * forward.longest_frame + 0.15f;
    EXPECT_NEAR(forward.x - back.x, std::min(walking_speed * held_seconds, clear_way), tolerance)
        << held_seconds << " s held, the longest step " << forward.longest_frame << " s";
    EXPECT_NEAR(forward.y, start.y, 0.05f);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_player_x

#pragma once
// The sample's level in the game program under an X server of its own, played
// as a player plays it: xdotool, an X client, presses keys and moves and
// clicks the mouse, which go through X, SDL and the input devices to the
// level's scripts. The sample's scripts run with a main task of the test's
// in place of the game's; it starts the level's tasks and writes what it
// sees into the configuration file once a frame. The screen is read from the
// file Xvfb keeps it in. Every wait is on that file or on the screen (or on
// the end of the game), bounded in time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "platform/display/xwd_screen.h"
#include "support/child_process.h"

namespace zolt::test {

// The screen and the game's window: 320 x 240 unless a test needs another.
struct SampleXScreenSize {
    uint32_t width = 320;
    uint32_t height = 240;
};

class SampleXGame {
public:
    // The unsigned configuration values the main task wrote last, by name.
    using Report = std::map<std::string, uint32_t>;

    using ScreenSize = SampleXScreenSize;
    static constexpr uint32_t screen_width = ScreenSize{}.width;
    static constexpr uint32_t screen_height = ScreenSize{}.height;

    // A whole sanitized program on a loaded machine is slow, but never this
    // slow: every wait gives up this long after the game was made.
    static constexpr std::chrono::seconds default_patience{240};

    // With captures_audio the game plays through SDL's disk driver into
    // get_audio_path() (float stereo frames); otherwise into nothing.
    explicit SampleXGame(bool captures_audio = false, std::chrono::seconds patience = default_patience,
                         ScreenSize size = {});
    ~SampleXGame();
    SampleXGame(const SampleXGame&) = delete;
    SampleXGame& operator=(const SampleXGame&) = delete;

    // Empty when Xvfb and xdotool are there to run the game, else why not.
    static std::string why_not_runnable();
    bool is_server_running() const { return server_.is_running(); }
    const std::string& get_server_failure() const { return server_.get_failure(); }

    // Command-line arguments the next start adds to the game's own (online
    // options, configuration variables).
    void add_arguments(const std::vector<std::string>& arguments) {
        extra_arguments_.insert(extra_arguments_.end(), arguments.begin(), arguments.end());
    }

    // Environment variables (NAME=value) the next start sets for the game
    // alone, such as where the GL driver keeps its shader cache.
    void add_environment(const std::vector<std::string>& variables) {
        extra_environment_.insert(extra_environment_.end(), variables.begin(), variables.end());
    }

    // Assembles the sample's scripts with main_task in place of game.zasm
    // and starts the game on the sample's packs; empty, or what failed.
    std::string start(const char* main_task);

    // Starts the sample as it ships, with its own game script, on copies of
    // the built packs named (the pack list lists them in that order; with
    // the movies' pack, the movies too); empty, or what failed.
    std::string start_as_shipped(const std::vector<std::string>& packs);

    // Runs xdotool with the arguments on the game's display; it returns
    // once the X server has taken the input.
    void xdotool(const std::string& arguments) const;

    // Waits until the last report satisfies done, or the game ends, or the
    // patience runs out; *last is the last report read (only reports that
    // hold the key "dm_time_limit", the frame count, are taken).
    bool wait_for_report(const std::function<bool(const Report&)>& done, Report* last) const;
    // Waits until the screen satisfies done; *last is the last screen read.
    bool wait_for_screen(const std::function<bool(const XwdScreen&)>& done, XwdScreen* last) const;
    // The screen as a PNG named name in the build's sample-screenshots
    // folder, for a person to look at.
    void screenshot(const std::string& name) const;
    const ScreenSize& get_screen_size() const { return screen_size_; }

    // A file in the game's folder, where it saves too.
    std::string get_game_file(const std::string& name) const { return folder_.get_path(name); }
    // The file the disk driver writes while the game plays.
    std::string get_audio_path() const { return folder_.get_path("heard.raw"); }

    // Ends the game; what it wrote and how it ended.
    ChildResult stop();
    // Waits for the game to end by itself, at most the patience; what it
    // wrote and how it ended.
    ChildResult wait_for_end();

private:
    void run_game();

    const bool captures_audio_;
    const std::chrono::seconds patience_;
    const ScreenSize screen_size_;
    const std::string size_ =
        std::to_string(screen_size_.width) + "x" + std::to_string(screen_size_.height) + "x24";
    TemporaryFolder screen_folder_;
    TemporaryFolder folder_;
    XvfbServer server_;
    std::vector<std::string> extra_arguments_;
    std::vector<std::string> extra_environment_;
    ProgramRun run_;
    std::thread runner_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    ChildResult result_;
    const std::chrono::steady_clock::time_point deadline_;
};

// The unsigned values of the configuration file at path, by name.
SampleXGame::Report read_sample_x_report(const std::string& path);

// Assembles the sample's scripts with main_task in place of game.zasm into
// the folder, beside copies of the sample's packs and their list; empty, or
// what failed.
std::string write_sample_game(const TemporaryFolder& folder, const std::string& main_task);

// The first lines of any main task a test puts in place of the game's: the
// entry table, the tasks that do nothing, the object handler and "main:";
// main's body follows.
extern const char main_task_head[];

// A watcher, the test's main task in place of the game's: main_task_head,
// then main's body, then the routines every watcher may call:
//   next_frame     r0 = clock 0's target once it has moved from argument 0
//                  (the target of the frame last reported), the input polled
//                  then; it looks once a 60th of a second. A report written
//                  and flushed at each look would be written dozens of times
//                  while a slow frame catches up, and make the next frame
//                  slower still
//   find_actor     r0 = the actor of the closest shape that a ray meets, 0
//                  for none; arguments 0 the ray's result object, 1 to 3
//                  where from, 4 to 6 which way, 7 the groups, 8 the shape
//                  kinds (1 static, 2 dynamic), 9 how far
//   find_player    r0 = the player's controller, found by a ray down onto
//                  where it starts, 0 until the level has it; argument 0
//                  the ray's result object
//   write_position the position of the object (argument 1) into the
//                  configuration variable (argument 0), packed as
//                  unpack_position reads it
//   centimetres    r0 = argument 0 (metres) in whole centimetres, 0 to 2047
//   pack_place     r0 = the place (arguments 1, 0: x, y) packed as
//                  unpack_place reads it
//   quarter_millimetres  r0 = argument 0 (metres) in quarter millimetres,
//                  0 to 65535
//   report         the configuration variable (argument 0) set to argument 1
//   save_report    dm_time_limit set to 1 + argument 0 / 10 (at most 3601:
//                  never 0, so every report holds it), and the report saved
std::string make_watcher(const std::string& main_body);

// The opening of a test of the game under X: skips the test unless Xvfb and
// xdotool are there, fails it unless the game's X server runs and the game
// starts with the watcher of main_body; true when the test goes on.
bool start_or_skip(SampleXGame& game, const std::string& main_body);

// The HUD's amber crosshair on the screen's middle: the level is in and its
// tasks run.
bool shows_crosshair(const XwdScreen& screen);

// Positions reported as x and y in whole centimetres in bits 0 to 10 and 11
// to 21, z + 1 m in bits 22 to 31 (never 0: z + 1 m is above it).
struct ReportedPosition {
    double x = 0, y = 0, z = 0;
};
ReportedPosition unpack_position(uint32_t packed);

// Positions reported as two 16-bit counts of quarter millimetres, x in the
// high half: room coordinates from 0 to 16 metres.
struct ReportedPlace {
    float x = 0;
    float y = 0;
};
ReportedPlace unpack_place(uint32_t packed);

}  // namespace zolt::test

// The sample's Escape menu in the game program as a player runs it, on the
// built sample packs in an X server of its own, its keys typed by xdotool
// as an X client: they go through X, SDL and the input devices to the
// menu's script. What the game shows is read from the server's screen,
// which Xvfb keeps in a file; every wait is on that screen (or on the end of
// the game), bounded in time.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "platform/display/xwd_screen.h"
#include "support/child_process.h"

namespace zolt::sample_menu_x {
namespace {

// The screen is the window's size, so the window covers it.
constexpr uint32_t screen_width = 320;
constexpr uint32_t screen_height = 240;
constexpr auto patience = std::chrono::seconds(240);

using Rgb = std::array<uint8_t, 3>;

constexpr Rgb panel_slate{0x20, 0x28, 0x38};
constexpr Rgb bar_blue{0x2F, 0x6F, 0xD0};

// Where the menu's script lays it out on a 320 x 240 screen, y upward: the
// panel's left column at x = 68, the first entry's bar from y = 150 up,
// each next entry 28 pixels lower.
constexpr uint32_t panel_left = 68;
constexpr uint32_t entry_left = 80;
constexpr uint32_t first_entry_bottom = 150;
constexpr uint32_t entry_step = 28;

// The server's screen.
struct Screen : test::XwdScreen {
    // x from the left, y from the bottom, as the game places things.
    Rgb at(uint32_t x, uint32_t y) const { return at_from_top(x, height - 1 - y); }

    bool shows(uint32_t x, uint32_t y, Rgb expected) const {
        const Rgb seen = at(x, y);
        for (size_t channel = 0; channel < 3; ++channel) {
            if (std::abs(seen[channel] - expected[channel]) > 2) {
                return false;
            }
        }
        return true;
    }

    // The HUD's crosshair in the middle: the level is in and its tasks run.
    bool shows_crosshair() const {
        const Rgb seen = at(screen_width / 2, screen_height / 2);
        return seen[0] > 240 && seen[1] > 210 && seen[1] < 240 && seen[2] > 40 && seen[2] < 90;
    }

    // The open menu with the entry of the place (0 to 3 from the top) selected.
    bool shows_menu(uint32_t selected) const {
        return shows(panel_left, screen_height / 2, panel_slate) &&
               shows(entry_left, first_entry_bottom + 2 - selected * entry_step, bar_blue);
    }
};

// The game program on a copy of the sample's packs, run on a thread of the
// test so that the test can type while it plays.
class XGame {
public:
    XGame() : server_(size_.c_str(), screen_folder_.get_folder().c_str()) {}

    ~XGame() {
        stop_.store(true);
        if (runner_.joinable()) {
            runner_.join();
        }
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "the game wrote:\n%s\n", result_.standard_error.c_str());
        }
    }

    XGame(const XGame&) = delete;
    XGame& operator=(const XGame&) = delete;

    bool is_server_running() const { return server_.is_running(); }
    const std::string& get_server_failure() const { return server_.get_failure(); }

    void start() {
        for (const char* name : {"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
            std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, game_folder_.get_path(name));
        }
        // Without the movies' pack: the level comes without the intro.
        game_folder_.write_file("pack.list", "game.pack\ntextures.pack\nsounds.pack\nfigure.pack\nlevel.pack\n");
        run_.arguments = {"config",         "",
                          "window_width",   std::to_string(screen_width),
                          "window_height",  std::to_string(screen_height),
                          "use_fullscreen", "0",
                          "save_path",      game_folder_.get_folder().string()};
        // Mesa's software driver behind GLX, unloaded at the end, leaves a
        // few blocks hanging off an allocation of SDL's that the program's
        // own suppressions accept; once the driver is gone they cannot be
        // named to be suppressed. The in-process suites check the game's
        // own leaks.
        run_.environment_overrides = {"DISPLAY=" + server_.get_display(), "SDL_AUDIODRIVER=dummy",
                                      "ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=0"};
        run_.working_folder = game_folder_.get_folder().string();
        run_.timeout_milliseconds = static_cast<int>(std::chrono::milliseconds(patience).count());
        // A test that fails half-way ends the game it leaves running.
        run_.terminate_after_milliseconds = run_.timeout_milliseconds;
        run_.terminate_when = [this] { return stop_.load(); };
        runner_ = std::thread([this] {
            result_ = test::run_program(ZOLT_BINARY_PATH, run_);
            ended_.store(true);
        });
    }

    // Types the key (an X key name) as a press and a release at once.
    void type(const char* key) const {
        test::read_command_output("DISPLAY=" + server_.get_display() + " xdotool key " + key + " 2>&1");
    }

    // Waits until the screen shows what is asked, or the game ends, or the
    // patience runs out.
    bool wait_for_screen(const std::function<bool(const Screen&)>& done) const {
        const std::string path = screen_folder_.get_path("Xvfb_screen0");
        Screen screen;
        while (!ended_.load() && std::chrono::steady_clock::now() < deadline_) {
            if (screen.read(path) && screen.width == screen_width && screen.height == screen_height && done(screen)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool wait_for_end(test::ChildResult* result) {
        runner_.join();
        *result = result_;
        return ended_.load();
    }

private:
    const std::string size_ = std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    test::TemporaryFolder screen_folder_;
    test::TemporaryFolder game_folder_;
    test::XvfbServer server_;
    test::ProgramRun run_;
    std::thread runner_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    test::ChildResult result_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + patience;
};

TEST(SampleMenuUnderX, EscapeOpensTheMenuAndDownsThenEnterOnQuitEndTheGame) {
    if (!test::XvfbServer::is_installed() || test::read_command_output("command -v xdotool").empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    XGame game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    game.start();
    ASSERT_TRUE(game.wait_for_screen([](const Screen& screen) { return screen.shows_crosshair(); }))
        << "the HUD never showed";

    game.type("Escape");
    ASSERT_TRUE(game.wait_for_screen([](const Screen& screen) { return screen.shows_menu(0); }))
        << "Escape did not open the menu on Resume";
    for (uint32_t place = 1; place <= 3; ++place) {
        game.type("Down");
        ASSERT_TRUE(game.wait_for_screen([place](const Screen& screen) { return screen.shows_menu(place); }))
            << "Down did not select the entry " << place << " from the top";
    }
    game.type("Return");

    test::ChildResult result;
    ASSERT_TRUE(game.wait_for_end(&result));
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_menu_x

// The sample's intro movie in the game program as a player sees and hears
// it, in an X server of its own: its frames fill the screen while its
// soundtrack is heard (SDL's disk driver writes what is heard), then the
// level follows; a key typed through X skips it. Every wait is on the
// server's screen or on the file heard, bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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

namespace zolt::sample_intro_x {
namespace {

constexpr uint32_t intro_width = 320;
constexpr uint32_t intro_height = 240;
constexpr auto intro_patience = std::chrono::seconds(240);
// The intro's 100 frames at 25 a second.
constexpr uint32_t intro_frames = 100;

using IntroRgb = std::array<uint8_t, 3>;

// The server's screen, which must be the intro's size.
struct IntroScreen : test::XwdScreen {
    bool read(const std::string& path) {
        return XwdScreen::read(path) && width == intro_width && height == intro_height;
    }

    // x from the left, y from the top.
    IntroRgb at(uint32_t x, uint32_t y) const { return at_from_top(x, y); }

    // The intro's frame number: twelve grey blocks along the top, 32 x 32
    // pixels of the 640 x 400 frame, light for a set bit; -1 when the top
    // row does not look like them.
    int32_t intro_frame_number() const {
        uint32_t number = 0;
        for (uint32_t bit = 0; bit < 12; ++bit) {
            const IntroRgb seen = at(bit * 16 + 8, 9);
            const bool grey = std::abs(seen[0] - seen[1]) < 24 && std::abs(seen[1] - seen[2]) < 24;
            const uint32_t sum = uint32_t{seen[0]} + seen[1] + seen[2];
            if (!grey || (sum > 120 && sum < 600)) {
                return -1;
            }
            number |= sum >= 600 ? 1u << bit : 0u;
        }
        return number < intro_frames ? static_cast<int32_t>(number) : -1;
    }

    // The HUD's crosshair in the middle: the level is in and its tasks run.
    bool shows_crosshair() const {
        const IntroRgb seen = at(intro_width / 2, intro_height / 2 - 1);
        return seen[0] > 240 && seen[1] > 210 && seen[1] < 240 && seen[2] > 40 && seen[2] < 90;
    }
};

// The game program on a copy of every sample pack and the intro's
// soundtrack, run on a thread of the test, heard through the disk driver.
class IntroGame {
public:
    IntroGame() : server_(size_.c_str(), screen_folder_.get_folder().c_str()) {}
    ~IntroGame() {
        stop_.store(true);
        if (runner_.joinable()) {
            runner_.join();
        }
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "the game wrote:\n%s\n", result_.standard_error.c_str());
        }
    }
    IntroGame(const IntroGame&) = delete;
    IntroGame& operator=(const IntroGame&) = delete;

    bool is_server_running() const { return server_.is_running(); }
    const std::string& get_server_failure() const { return server_.get_failure(); }

    void start() {
        for (const char* name :
             {"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack", "movies.pack", "banner.pack",
              "pack.list"}) {
            std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, game_folder_.get_path(name));
        }
        std::filesystem::create_directory(game_folder_.get_path("movies"));
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/movies/00000001_0001.ogg",
                                   game_folder_.get_path("movies/00000001_0001.ogg"));
        run_.arguments = {"config",         "",
                          "window_width",   std::to_string(intro_width),
                          "window_height",  std::to_string(intro_height),
                          "use_fullscreen", "0",
                          "save_path",      game_folder_.get_folder().string()};
        run_.environment_overrides = {"DISPLAY=" + server_.get_display(), "SDL_AUDIODRIVER=disk",
                                      "SDL_DISKAUDIOFILE=" + get_heard_path(),
                                      "ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=0"};
        run_.working_folder = game_folder_.get_folder().string();
        run_.timeout_milliseconds = static_cast<int>(std::chrono::milliseconds(intro_patience).count());
        run_.terminate_after_milliseconds = run_.timeout_milliseconds;
        run_.terminate_when = [this] { return stop_.load(); };
        runner_ = std::thread([this] {
            result_ = test::run_program(ZOLT_BINARY_PATH, run_);
            ended_.store(true);
        });
    }

    void type(const char* key) const {
        test::read_command_output("DISPLAY=" + server_.get_display() + " xdotool key " + key + " 2>&1");
    }

    // Waits until the screen shows what is asked, or the game ends, or the
    // patience runs out; every screen read is shown to watch first.
    bool wait_for_screen(const std::function<bool(const IntroScreen&)>& done,
                         const std::function<void(const IntroScreen&)>& watch = nullptr) const {
        const std::string path = screen_folder_.get_path("Xvfb_screen0");
        IntroScreen screen;
        while (!ended_.load() && std::chrono::steady_clock::now() < deadline_) {
            if (screen.read(path)) {
                if (watch) {
                    watch(screen);
                }
                if (done(screen)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string get_heard_path() const { return game_folder_.get_path("heard.raw"); }
    // What was heard so far: 32-bit float samples.
    std::vector<float> read_heard() const {
        std::ifstream file(get_heard_path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    test::ChildResult stop() {
        stop_.store(true);
        runner_.join();
        return result_;
    }

private:
    const std::string size_ = std::to_string(intro_width) + "x" + std::to_string(intro_height) + "x24";
    test::TemporaryFolder screen_folder_;
    test::TemporaryFolder game_folder_;
    test::XvfbServer server_;
    test::ProgramRun run_;
    std::thread runner_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    test::ChildResult result_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + intro_patience;
};

// The loudest tenth of a second heard (at most 48 kHz stereo): silence
// before the intro and after it does not count.
double loudest_window_rms(const std::vector<float>& samples) {
    constexpr size_t window = 9600;
    double loudest = 0.0;
    for (size_t first = 0; first + window <= samples.size(); first += window) {
        double sum = 0.0;
        for (size_t index = first; index < first + window; ++index) {
            sum += double{samples[index]} * samples[index];
        }
        loudest = std::max(loudest, std::sqrt(sum / window));
    }
    return loudest;
}

bool can_run_under_x() {
    return test::XvfbServer::is_installed() && !test::read_command_output("command -v xdotool").empty();
}

TEST(SampleIntroUnderX, TheIntroPlaysItsFramesWithItsSoundtrackThenTheLevelFollows) {
    if (!can_run_under_x()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    IntroGame game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    game.start();
    int32_t first_seen = -1;
    int32_t last_seen = -1;
    uint32_t distinct = 0;
    const auto watch = [&](const IntroScreen& screen) {
        const int32_t number = screen.intro_frame_number();
        if (number > last_seen) {
            first_seen = first_seen < 0 ? number : first_seen;
            last_seen = number;
            ++distinct;
        }
    };
    ASSERT_TRUE(
        game.wait_for_screen([](const IntroScreen& screen) { return screen.intro_frame_number() >= 10; }, watch))
        << "the intro never showed its frames";
    const std::vector<float> heard_during = game.read_heard();
    ASSERT_TRUE(game.wait_for_screen([](const IntroScreen& screen) { return screen.shows_crosshair(); }, watch))
        << "the level never followed the intro";
    // Shown frame after frame to near its end, not cut short.
    EXPECT_GE(distinct, 10u);
    EXPECT_GE(last_seen, 80);
    // The soundtrack, a loud tone, while the intro played.
    EXPECT_GT(loudest_window_rms(heard_during), 0.05) << heard_during.size() << " samples heard";
    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

TEST(SampleIntroUnderX, AKeySkipsTheIntro) {
    if (!can_run_under_x()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    IntroGame game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    game.start();
    int32_t last_seen = -1;
    const auto watch = [&](const IntroScreen& screen) { last_seen = std::max(last_seen, screen.intro_frame_number()); };
    ASSERT_TRUE(game.wait_for_screen([](const IntroScreen& screen) { return screen.intro_frame_number() >= 5; }))
        << "the intro never showed its frames";
    game.type("space");
    ASSERT_TRUE(game.wait_for_screen([](const IntroScreen& screen) { return screen.shows_crosshair(); }, watch))
        << "the level never followed the skipped intro";
    EXPECT_LT(last_seen, 60) << "the intro played on after the key";
    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_intro_x

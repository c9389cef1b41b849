// The sample's Escape menu in the whole program on the built sample packs,
// run in a child of the test through the program's own entry on Mesa's
// software renderer, its keyboard and mouse the input layer's stand-in
// devices, pressed by the test. The game shares with the test how many frames
// it presented and, on request, a presented frame read back; every wait is on
// those (or on the save file, or on the end of the game), bounded in time.
// The menu's pixels are checked where its script lays it out: on a 320 x 240
// screen, four entries of 160 x 24 pixels, 4 apart, in a panel 12 pixels
// wider on every side, centred on the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/input/fake_input_backend.h"
#include "support/child_process.h"
#include "support/reference_image.h"
#include "zolt/core/input/input_codes.h"
#include "zolt/program/program_main.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/sound/xaudio/xaudio_voice.h"

namespace zolt::sample_menu {
namespace {

constexpr uint32_t screen_width = 320;
constexpr uint32_t screen_height = 240;
// The longest a game may take to be played through: a whole sanitized
// program on a loaded machine is slow, but never this slow.
constexpr auto patience = std::chrono::seconds(240);
// A key is held, and then let go, for this many presented frames, so the
// game's once-a-frame poll sees both.
constexpr uint32_t key_frames = 5;

constexpr uint32_t scan_escape = 0x01;
constexpr uint32_t scan_enter = 0x1C;
constexpr uint32_t scan_h = 0x23;
constexpr uint32_t scan_up = 0xC8;
constexpr uint32_t scan_down = 0xD0;
constexpr uint32_t left_button = 0;

// What the game in the child shares with the test, in memory mapped before
// the fork: its frames, and its keyboard and mouse as the test sets them.
struct SharedGame {
    std::atomic<uint32_t> presented{0};
    // The test asks for the first frame presented from this number on.
    std::atomic<uint32_t> capture_from{0};
    std::atomic<uint32_t> captured{0};
    uint8_t rgba[screen_width * screen_height * 4];
    std::atomic<uint8_t> keys[platform::keyboard_state_size];
    std::atomic<uint8_t> left_button_down{0};
    // Movement the test added that the devices have not had yet.
    std::atomic<int32_t> movement_x{0};
    std::atomic<int32_t> movement_y{0};
};

// In the child: the shared state and the devices it feeds, once a frame,
// between two frames of the game's loop.
SharedGame* child_game = nullptr;
platform::FakeInputBackend child_devices;

void feed_devices() {
    for (uint32_t scan_code = 0; scan_code < platform::keyboard_state_size; ++scan_code) {
        child_devices.set_key(scan_code, child_game->keys[scan_code].load() != 0);
    }
    child_devices.set_button(left_button, child_game->left_button_down.load() != 0);
    const int32_t x = child_game->movement_x.exchange(0);
    const int32_t y = child_game->movement_y.exchange(0);
    if (x != 0 || y != 0) {
        child_devices.move_mouse(x, y, 0);
    }
}

void on_present(int32_t, void*) {
    const uint32_t frame = child_game->presented.load() + 1;
    const uint32_t wanted = child_game->capture_from.load();
    if (wanted != 0 && frame >= wanted && child_game->captured.load() != wanted) {
        opengl::gl.glReadPixels(0, 0, screen_width, screen_height, GL_RGBA, GL_UNSIGNED_BYTE, child_game->rgba);
        child_game->captured.store(wanted);
    }
    feed_devices();
    child_game->presented.store(frame);
}

// The sample game from a copy of its packs in a temporary folder, where its
// saves go too.
class MenuGame {
public:
    // With captures_audio the game plays through SDL's disk driver into
    // get_audio_path() (float stereo frames) and counts as focused, so it is
    // heard; otherwise it plays into nothing.
    explicit MenuGame(bool captures_audio = false) : captures_audio_(captures_audio) {
        for (const char* name : {"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
            std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder_.get_path(name));
        }
        // Without the movies' pack: the level comes without the intro.
        folder_.write_file("pack.list", "game.pack\ntextures.pack\nsounds.pack\nfigure.pack\nlevel.pack\n");
        void* const memory =
            mmap(nullptr, sizeof(SharedGame), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        shared_ = new (memory) SharedGame;
        // Forked here, on the test's only thread, so the child inherits no
        // lock another thread holds; a thread then only waits for it.
        pid_ = fork();
        if (pid_ == 0) {
            run_game();
        }
        waiter_ = std::thread([this] {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
                result_.exited = WIFEXITED(status);
                result_.exit_code = result_.exited ? WEXITSTATUS(status) : -1;
                result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            result_.standard_error = test::read_file_bytes(folder_.get_path("game.log"));
            ended_.store(true);
        });
    }

    ~MenuGame() {
        if (!ended_.load() && pid_ > 0) {
            // A game left running by a failed test.
            kill(pid_, SIGKILL);
        }
        waiter_.join();
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "the game wrote:\n%s\n", result_.standard_error.c_str());
        }
        munmap(shared_, sizeof(SharedGame));
    }

    MenuGame(const MenuGame&) = delete;
    MenuGame& operator=(const MenuGame&) = delete;

    // Waits until the HUD's crosshair shows in the middle of the screen: the
    // level is in and the game's tasks run every frame.
    bool wait_until_playing() {
        return wait_until([&] { return ended_.load() || is_amber(capture(), 160, 120); }) && !ended_.load();
    }

    // The first frame presented after the call, read back; empty when the
    // game ended or took too long.
    test::Frame capture() {
        const uint32_t wanted = shared_->presented.load() + 2;
        shared_->capture_from.store(wanted);
        test::Frame frame;
        if (!wait_until([&] { return shared_->captured.load() == wanted || ended_.load(); }) ||
            shared_->captured.load() != wanted) {
            return frame;
        }
        frame.width = screen_width;
        frame.height = screen_height;
        frame.rgba.assign(shared_->rgba, shared_->rgba + sizeof shared_->rgba);
        return frame;
    }

    bool wait_frames(uint32_t count) {
        const uint32_t target = shared_->presented.load() + count;
        return wait_until([&] { return shared_->presented.load() >= target || ended_.load(); });
    }

    // Holds the key down for a few frames, then leaves it up for a few.
    void press(uint32_t scan_code) {
        shared_->keys[scan_code].store(1);
        wait_frames(key_frames);
        shared_->keys[scan_code].store(0);
        wait_frames(key_frames);
    }

    void click() {
        shared_->left_button_down.store(1);
        wait_frames(key_frames);
        shared_->left_button_down.store(0);
        wait_frames(key_frames);
    }

    // Device units, y downward as the mouse reports it.
    void move_mouse(int32_t x, int32_t y) {
        shared_->movement_x.fetch_add(x);
        shared_->movement_y.fetch_add(y);
        wait_frames(key_frames);
    }

    // Waits for the game to end by itself.
    bool wait_for_end(test::ChildResult* result) {
        const bool ended = wait_until([&] { return ended_.load(); });
        if (ended) {
            *result = result_;
        }
        return ended;
    }

    std::string get_path(const std::string& name) const { return folder_.get_path(name); }
    std::string get_audio_path() const { return folder_.get_path("heard.raw"); }
    uint32_t get_presented() const { return shared_->presented.load(); }
    bool has_ended() const { return ended_.load(); }

    template <typename Done>
    bool wait_until(Done done) const {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline_) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static bool is_amber(const test::Frame& frame, uint32_t x, uint32_t y) {
        if (frame.rgba.empty()) {
            return false;
        }
        const uint8_t* const at = frame.rgba.data() + (size_t{y} * frame.width + x) * 4;
        return at[0] > 240 && at[1] > 210 && at[1] < 240 && at[2] > 40 && at[2] < 90;
    }

private:
    // In the child: never returns.
    void run_game() {
        child_game = shared_;
        const int log = open(folder_.get_path("game.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        if (captures_audio_) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", get_audio_path().c_str(), 1);
            // The offscreen window never gets the focus a player's has.
            sound::set_window_active_query([] { return true; });
        } else {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
        std::filesystem::current_path(folder_.get_folder());
        platform::set_input_backend(&child_devices);
        renderer::set_present_observer(&on_present, nullptr);
        const std::string width = std::to_string(screen_width);
        const std::string height = std::to_string(screen_height);
        // Saves go beside the packs, not into the user's documents.
        const std::string saves = folder_.get_folder().string();
        // A fixed frame period: the game's clocks move one step a frame, so
        // a key held for some frames is seen by its once-a-frame poll. The
        // mouse moves the pointer as far as it moves, unaccelerated.
        std::vector<const char*> arguments = {"zolt",
                                              "config",
                                              "",
                                              "window_width",
                                              width.c_str(),
                                              "window_height",
                                              height.c_str(),
                                              "use_fullscreen",
                                              "0",
                                              "frame_rate_update_period",
                                              "0",
                                              "frame_drop_limit",
                                              "0",
                                              "mouse_acceleration_factor",
                                              "1",
                                              "save_path",
                                              saves.c_str()};
        const int count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        const int code = run_program(count, const_cast<char**>(arguments.data()));
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }

    const bool captures_audio_;
    test::TemporaryFolder folder_;
    SharedGame* shared_ = nullptr;
    pid_t pid_ = -1;
    std::thread waiter_;
    std::atomic<bool> ended_{false};
    test::ChildResult result_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + patience;
};

using Rgb = std::array<uint8_t, 3>;

constexpr Rgb panel_slate{0x20, 0x28, 0x38};
constexpr Rgb bar_grey{0x3A, 0x44, 0x58};
constexpr Rgb bar_blue{0x2F, 0x6F, 0xD0};
constexpr Rgb health_green{48, 208, 64};
constexpr Rgb health_yellow{232, 192, 32};

// The panel [68, 252) x [54, 186); the entries [80, 240) wide, the first
// from y = 150 to 174 at the top, each next 28 pixels lower.
constexpr uint32_t panel_left = 68, panel_bottom = 54, panel_right = 252, panel_top = 186;
constexpr uint32_t entry_left = 80, entry_right = 240, entry_height = 24, entry_step = 28, first_entry_top = 174;
// The panel and the bars are an 8-texel-high image stretched: their rows
// blend into the atlas around it up to half a texel (8 pixels for the
// panel) in from their top and bottom edges.
constexpr uint32_t edge_blend = 8;
// Bottom row of the health bar's fill, which starts at x = 10 and is one
// pixel long for each point of health.
constexpr uint32_t fill_row = screen_height - 14;

Rgb rgb_at(const test::Frame& frame, uint32_t x, uint32_t y) {
    const uint8_t* const at = frame.rgba.data() + (size_t{y} * frame.width + x) * 4;
    return {at[0], at[1], at[2]};
}

::testing::AssertionResult shows(const test::Frame& frame, uint32_t x, uint32_t y, Rgb expected) {
    const Rgb seen = rgb_at(frame, x, y);
    for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(seen[channel] - expected[channel]) > 1) {
            return ::testing::AssertionFailure()
                   << "(" << x << ", " << y << ") shows " << int{seen[0]} << " " << int{seen[1]} << " " << int{seen[2]};
        }
    }
    return ::testing::AssertionSuccess();
}

uint32_t count_white_text(const test::Frame& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint32_t count = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const Rgb pixel = rgb_at(frame, x, y);
            count += pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200 ? 1 : 0;
        }
    }
    return count;
}

// The open menu over the HUD's crosshair, the selected entry's bar blue and
// the others grey, each with its label in white.
void expect_menu(const test::Frame& frame, uint32_t selected, const char* when) {
    ASSERT_EQ(frame.rgba.size(), size_t{screen_width} * screen_height * 4) << when << ": no frame";
    SCOPED_TRACE(when);
    EXPECT_TRUE(shows(frame, panel_left, 120, panel_slate)) << "panel's left column";
    EXPECT_TRUE(shows(frame, panel_right - 2, 120, panel_slate)) << "panel's right column";
    EXPECT_TRUE(shows(frame, 160, panel_bottom + edge_blend, panel_slate)) << "panel's bottom";
    EXPECT_TRUE(shows(frame, 160, panel_top - 1 - edge_blend, panel_slate)) << "panel's top";
    EXPECT_FALSE(shows(frame, panel_left - 1, 120, panel_slate)) << "left of the panel";
    EXPECT_FALSE(shows(frame, panel_right, 120, panel_slate)) << "right of the panel";
    EXPECT_TRUE(shows(frame, 120, 120, panel_slate)) << "the panel between two entries";
    // The HUD's crosshair, on a lower layer, stays under the panel and the
    // bars (its arms reach 8 pixels from the middle, where the pointer may be).
    EXPECT_TRUE(shows(frame, 166, 120, panel_slate)) << "the panel over the crosshair";
    EXPECT_TRUE(shows(frame, 160, 112, selected == 2 ? bar_blue : bar_grey)) << "a bar over the crosshair";
    for (uint32_t entry = 0; entry < 4; ++entry) {
        const uint32_t top = first_entry_top - entry * entry_step;
        const uint32_t bottom = top - entry_height;
        const Rgb bar = entry == selected ? bar_blue : bar_grey;
        EXPECT_TRUE(shows(frame, entry_left, bottom + 2, bar)) << "entry " << entry << " lower left";
        EXPECT_TRUE(shows(frame, entry_right - 2, top - 3, bar)) << "entry " << entry << " upper right";
        EXPECT_TRUE(shows(frame, entry_left - 1, bottom + 2, panel_slate)) << "left of entry " << entry;
        EXPECT_TRUE(shows(frame, entry_left, top, panel_slate)) << "above entry " << entry;
        EXPECT_GT(count_white_text(frame, entry_left, bottom, entry_right, top), 10u) << "label of entry " << entry;
    }
}

// Closed, the menu leaves the crosshair in the middle of the screen.
void expect_closed(const test::Frame& frame, const char* when) {
    EXPECT_TRUE(MenuGame::is_amber(frame, 160, 120)) << when;
}

TEST(SampleMenu, EscapeOpensTheMenuTheKeysSelectAndQuitEndsTheGame) {
    if (test::run_in_fresh_process()) {
        return;
    }
    // The input codes the menu's script names.
    ASSERT_EQ(core::find_input_code("key_escape"), 157u);
    ASSERT_EQ(core::find_input_code("key_up"), 208u);
    ASSERT_EQ(core::find_input_code("key_down"), 209u);
    ASSERT_EQ(core::find_input_code("key_enter"), 156u);
    ASSERT_EQ(core::find_input_code("mouse_left"), 101u);
    MenuGame game;
    ASSERT_TRUE(game.wait_until_playing()) << "the HUD never showed";

    game.press(scan_escape);
    expect_menu(game.capture(), 0, "Escape opens the menu on Resume");
    game.press(scan_down);
    expect_menu(game.capture(), 1, "Down selects Save");
    game.press(scan_escape);
    expect_closed(game.capture(), "Escape closes the menu");
    game.press(scan_escape);
    expect_menu(game.capture(), 0, "the menu opens again on Resume");
    game.press(scan_down);
    game.press(scan_down);
    game.press(scan_down);
    expect_menu(game.capture(), 3, "three Downs select Quit");
    game.press(scan_enter);

    test::ChildResult result;
    ASSERT_TRUE(game.wait_for_end(&result)) << "Quit did not end the game";
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

TEST(SampleMenu, TheMouseSelectsAndClicksAndSaveThenLoadPutsTheGameBack) {
    if (test::run_in_fresh_process()) {
        return;
    }
    MenuGame game;
    ASSERT_TRUE(game.wait_until_playing()) << "the HUD never showed";

    // The pointer starts in the middle, between Save and Load; 40 pixels up
    // it is over Resume, which a click chooses.
    game.press(scan_escape);
    game.press(scan_down);
    expect_menu(game.capture(), 1, "Down selects Save");
    game.move_mouse(0, -40);
    expect_menu(game.capture(), 0, "the mouse over Resume selects it");
    game.click();
    expect_closed(game.capture(), "a click on Resume closes the menu");

    // Saved at 75 health, the game loses 25 (H) and gets them back by the load.
    game.press(scan_escape);
    game.press(scan_down);
    game.press(scan_enter);
    const std::string save = game.get_path("s00000001.zsv");
    ASSERT_TRUE(game.wait_until([&] { return std::filesystem::exists(save) || game.has_ended(); })) << "no save";
    ASSERT_TRUE(std::filesystem::exists(save)) << "the game ended instead of saving";
    const test::Frame saved = game.capture();
    expect_closed(saved, "Save closes the menu");
    ASSERT_FALSE(saved.rgba.empty());
    EXPECT_TRUE(shows(saved, 80, fill_row, health_green)) << "75 health";
    game.press(scan_h);
    const test::Frame hurt = game.capture();
    ASSERT_FALSE(hurt.rgba.empty());
    EXPECT_TRUE(shows(hurt, 40, fill_row, health_yellow)) << "50 health";
    EXPECT_FALSE(shows(hurt, 80, fill_row, health_yellow)) << "50 health";

    game.press(scan_escape);
    game.press(scan_down);
    game.press(scan_down);
    game.press(scan_enter);
    game.wait_frames(key_frames);
    const test::Frame loaded = game.capture();
    expect_closed(loaded, "Load closes the menu");
    ASSERT_FALSE(loaded.rgba.empty());
    EXPECT_TRUE(shows(loaded, 80, fill_row, health_green)) << "75 health again after the load";

    // The loaded game goes on: the menu opens on Resume, Up goes round to Quit.
    game.press(scan_escape);
    expect_menu(game.capture(), 0, "the menu opens after the load");
    game.press(scan_up);
    expect_menu(game.capture(), 3, "Up from Resume selects Quit");
    game.press(scan_enter);
    test::ChildResult result;
    ASSERT_TRUE(game.wait_for_end(&result)) << "Quit did not end the game";
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_menu

namespace zolt::sample_menu {
namespace {

// The disk driver's output: the rate the audio engine opens it at.
constexpr uint32_t heard_rate = 48000;
constexpr uint32_t heard_channels = 2;
constexpr size_t heard_bytes_per_second = size_t{heard_rate} * heard_channels * sizeof(float);

size_t get_file_size(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<size_t>(size);
}

// Interleaved stereo frames written from the byte offset on.
std::vector<float> read_heard(const std::string& path, size_t from) {
    const std::string bytes = test::read_file_bytes(path);
    from &= ~(heard_channels * sizeof(float) - 1);
    std::vector<float> samples(bytes.size() > from ? (bytes.size() - from) / sizeof(float) : 0);
    samples.resize(samples.size() - samples.size() % heard_channels);
    std::memcpy(samples.data(), bytes.data() + from, samples.size() * sizeof(float));
    return samples;
}

uint32_t frames_of(double seconds) {
    return static_cast<uint32_t>(seconds * heard_rate);
}

double rms(const std::vector<float>& samples, uint32_t first, uint32_t last) {
    double sum = 0.0;
    for (size_t at = size_t{first} * heard_channels; at < size_t{last} * heard_channels && at < samples.size(); ++at) {
        sum += double{samples[at]} * samples[at];
    }
    return last > first ? std::sqrt(sum / ((last - first) * heard_channels)) : 0.0;
}

// The largest difference between neighbouring frames in [first, last), on
// either channel.
float largest_step(const std::vector<float>& samples, uint32_t first, uint32_t last) {
    float largest = 0.0f;
    for (uint32_t frame = std::max(first, 1u); frame < last && size_t{frame} * heard_channels < samples.size();
         ++frame) {
        for (uint32_t channel = 0; channel < heard_channels; ++channel) {
            const size_t at = size_t{frame} * heard_channels + channel;
            largest = std::max(largest, std::fabs(samples[at] - samples[at - heard_channels]));
        }
    }
    return largest;
}

// A menu Load while the level's room loops play: the loops fade out over a
// few milliseconds instead of stopping with a click, and the near-silence
// the load makes lasts hardly longer than the load holds up the frames. The
// loops are steady while the menu holds the world, so the only quiet stretch
// is the load's; the steps allowed are those the loops make by themselves
// before it. (The sample's footsteps, which start with a sharp attack of
// their own, resume with the loops, so the loops' fade back in is checked
// where they play alone, in the sound manager's tests.)
TEST(SampleMenu, ALoadFadesTheLoopsOutWithoutAStepAndBringsThemBackWithTheFrames) {
    if (test::run_in_fresh_process()) {
        return;
    }
    MenuGame game(true);
    ASSERT_TRUE(game.wait_until_playing()) << "the HUD never showed";
    game.press(scan_escape);
    game.press(scan_down);
    game.press(scan_enter);
    const std::string save = game.get_path("s00000001.zsv");
    ASSERT_TRUE(game.wait_until([&] { return std::filesystem::exists(save) || game.has_ended(); })) << "no save";
    // The room's loop fades in over a second from the level's start.
    const std::string heard = game.get_audio_path();
    const size_t saved = get_file_size(heard);
    ASSERT_TRUE(game.wait_until([&] { return get_file_size(heard) >= saved + 2 * heard_bytes_per_second; }));

    const size_t before_load = get_file_size(heard);
    game.press(scan_escape);
    game.press(scan_down);
    game.press(scan_down);
    // The longest time between two presented frames while the load runs.
    std::atomic<bool> watching{true};
    double longest_stall = 0.0;
    std::thread watcher([&] {
        uint32_t frame = game.get_presented();
        auto changed = std::chrono::steady_clock::now();
        while (watching.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (game.get_presented() != frame) {
                frame = game.get_presented();
                changed = now;
            }
            longest_stall = std::max(longest_stall, std::chrono::duration<double>(now - changed).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    game.press(scan_enter);
    game.wait_frames(key_frames);
    const size_t after_load = get_file_size(heard);
    // Room for the loops' second of fading back in, and for frames a loaded
    // machine draws more slowly than the sound plays.
    game.wait_until([&] { return get_file_size(heard) >= after_load + 2 * heard_bytes_per_second; });
    watching.store(false);
    watcher.join();
    const std::vector<float> samples = read_heard(heard, before_load);
    const auto frame_count = static_cast<uint32_t>(samples.size() / heard_channels);

    // The level while the loops play, and the quiet stretch: the longest
    // run of 5 ms windows below a tenth of it.
    const double level = rms(samples, 0, frames_of(0.25));
    ASSERT_GT(level, 0.005) << "the room's loop is not heard";
    const uint32_t window = frames_of(0.005);
    uint32_t run_start = 0, longest_start = 0, longest_length = 0;
    for (uint32_t at = 0; at + window <= frame_count; at += window) {
        if (rms(samples, at, at + window) >= 0.1 * level) {
            run_start = at + window;
        } else if (at + window - run_start > longest_length) {
            longest_start = run_start;
            longest_length = at + window - run_start;
        }
    }
    const uint32_t cut = longest_start;
    const uint32_t restart = longest_start + longest_length;
    ASSERT_GT(longest_length, 0u) << "the load is not heard at all";
    ASSERT_GT(cut, frames_of(0.3));
    ASSERT_LT(restart + frames_of(0.5), frame_count) << "the loops did not come back";
    // The fade back in follows the game's clock, which a loaded machine
    // slows against the sound's: the loops must come back, not by when.
    double loudest_after = 0.0;
    for (uint32_t at = restart; at + frames_of(0.3) <= frame_count; at += frames_of(0.05)) {
        loudest_after = std::max(loudest_after, rms(samples, at, at + frames_of(0.3)));
    }
    EXPECT_GT(loudest_after, 0.15 * level);
    const float natural = largest_step(samples, cut - frames_of(0.3), cut - frames_of(0.05));
    // The first sound back may begin inside the quiet run's last window: a
    // footstep's sharp attack, starting in its last samples, leaves that
    // window's level under the threshold. The fade out lies before it.
    EXPECT_LT(largest_step(samples, cut - frames_of(0.05), restart - window), 1.5f * natural)
        << "the loops' own largest step is " << natural << "; the quiet run is from "
        << static_cast<double>(cut) / heard_rate << " s to " << static_cast<double>(restart) / heard_rate << " s";
    // Back with the world: the frames stall for the load and the drawing of
    // the first frame after it, and the sounds return at that frame's end;
    // the fades (5 ms out, and the room's own second in, a tenth of it to
    // reach a tenth of the level) and a few mixing passes add the rest.
    const double gap = static_cast<double>(longest_length) / heard_rate;
    EXPECT_LT(gap, longest_stall + 0.15) << "the frames stalled for " << longest_stall << " s";

    game.press(scan_escape);
    game.press(scan_up);
    game.press(scan_enter);
    test::ChildResult result;
    ASSERT_TRUE(game.wait_for_end(&result)) << "Quit did not end the game";
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_menu

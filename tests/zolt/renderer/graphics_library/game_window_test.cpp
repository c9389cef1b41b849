/*
 * Checks window placement, the texture reload after reactivation, and whole runs of the program,
 * from opening its window to closing it. A run happens in a child process with its own game folder
 * and environment: most install observers for the frame loop and the presents, let the program run
 * until a posted close event ends it, then print what they gathered to standard error. The parent
 * sees nothing but the exit code and that text, so each expectation on a run is a search or a
 * parse of it. The observers write to globals, which start out empty in each child because the
 * parent never fills them.
 */
#include "zolt/renderer/graphics_library/game_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_config.h"
#include "platform/display/display_modes.h"
#include "platform/display/display_simulation.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "support/gl_context.h"
#include "zolt/program/frame_loop.h"
#include "zolt/program/program_main.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt::renderer {
namespace {

// A window is moved, never resized: its right and bottom edges are pulled inside the work area
// first, then a negative left or top is corrected. For {700, 500, 900, 700} in 800 x 600 both far
// edges are 100 over, so the window shifts by 100 each way to {600, 400, 800, 600}.
TEST(GameWindow, WindowIsMovedIntoTheWorkAreaButNeverAboveOrLeftOfTheScreen) {
    using Rectangle = platform::ScreenRectangle;
    struct Case {
        Rectangle window;
        Rectangle work_area;
        Rectangle fitted;
    };
    // In the last row the 1000 x 700 window is first aligned to the far sides, which puts its
    // corner at (-200, -100), and is then moved to (0, 0). The work area's left edge of 40 is not
    // kept in that case, as the final limit is the screen's corner.
    const Case cases[] = {
        {{10, 10, 110, 110}, {0, 0, 800, 600}, {10, 10, 110, 110}},
        {{700, 500, 900, 700}, {0, 0, 800, 600}, {600, 400, 800, 600}},
        {{-30, -20, 70, 80}, {0, 24, 800, 600}, {0, 24, 100, 124}},
        // Larger than the work area: the far sides win, then the screen's
        // top left corner.
        {{0, 0, 1000, 700}, {0, 0, 800, 600}, {0, 0, 1000, 700}},
        {{100, 50, 1100, 750}, {40, 0, 800, 600}, {0, 0, 1000, 700}},
    };
    for (const Case& c : cases) {
        const Rectangle fitted = fit_window_in_work_area(c.window, c.work_area);
        // The window's left edge differs in every row, so it is enough to tell which row failed.
        EXPECT_EQ(fitted.left, c.fitted.left) << c.window.left;
        EXPECT_EQ(fitted.top, c.fitted.top) << c.window.left;
        EXPECT_EQ(fitted.right, c.fitted.right) << c.window.left;
        EXPECT_EQ(fitted.bottom, c.fitted.bottom) << c.window.left;
    }
}

using ReactivationTest = test::GlContextTest;

// A fix value of 0 does nothing, 1 reloads on any hardware, and 2 reloads only with the GeForce 7
// quirk set. The expected string also fixes the order: textures are reloaded before the render
// layers are warmed up.
TEST_F(ReactivationTest, TexturesAreReloadedAndWarmedUpOnlyWhenTheDriverNeedsIt) {
    // Static, so that the hooks can append to it without capturing anything.
    static std::string trace;
    rendering_command_hooks = RenderingCommandHooks{};
    rendering_command_hooks.reload_textures = [] { trace += "reload "; };
    rendering_command_hooks.warm_up_render_layers = [] { trace += "warm up"; };
    struct Case {
        uint32_t fix;
        bool geforce_7;
        const char* trace;
    };
    const Case cases[] = {
        {0, true, ""},
        {2, false, ""},
        {2, true, "reload warm up"},
        {1, false, "reload warm up"},
    };
    for (const Case& c : cases) {
        trace.clear();
        // Both overrides are local to the loop body, so each row sets up its own pair before the
        // call.
        test::ScopedValue fix(opengl::compatibility_fix_reload_textures_on_focus_loss, c.fix);
        test::ScopedValue quirk(opengl::capabilities.quirk_geforce_7_series, c.geforce_7);
        restore_display_after_activation();
        EXPECT_EQ(trace, c.trace) << c.fix << " " << c.geforce_7;
    }
    // The hooks are global; default ones go back so that later tests in this process do not run
    // these lambdas.
    rendering_command_hooks = RenderingCommandHooks{};
}

// The program's run in a child process: the scripts ask for the 2D
// displays only, so each frame is cleared to black and presented; after
// five frames the window is closed as its user would.
struct RunObservation {
    // The pixel count adds up over all frames, shown holds the state at the latest frame, and
    // report and full_screen are taken once, at the first.
    uint32_t frames = 0;
    uint32_t non_black_pixels = 0;
    bool shown = false;
    bool full_screen = false;
    std::string report;
};

// Filled in the child process only. The first-frame branch of the observer depends on frames still
// being 0 when a run starts.
RunObservation observation;

// Runs for each present, with the program's context current. It reads the whole frame back, so a
// single wrong pixel anywhere shows up in the count.
void check_presented_frame(int32_t, void*) {
    const DisplayMode& mode = get_current_display_mode();
    // The width is widened before the multiplication, so the product is computed in size_t. At 160
    // x 120 the buffer takes 76800 bytes.
    std::vector<uint8_t> pixels(size_t{mode.width} * mode.height * 4);
    // An RGBA pixel is four bytes, so rows of any width already meet OpenGL's default pack
    // alignment of four and the buffer needs no padding between them.
    opengl::gl.glReadPixels(0, 0, static_cast<GLsizei>(mode.width), static_cast<GLsizei>(mode.height), GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
    for (size_t index = 0; index < pixels.size(); index += 4) {
        // Alpha has to be 255 as well: a transparent black pixel counts as wrong, since a
        // compositor could let the desktop show through it.
        if (pixels[index] != 0 || pixels[index + 1] != 0 || pixels[index + 2] != 0 || pixels[index + 3] != 255) {
            ++observation.non_black_pixels;
        }
    }
    if (observation.frames == 0) {
        platform::PixelFormatInfo format;
        platform::read_current_pixel_format(&format);
        GLint profile = 0;
        // The profile mask is a set of bits, so the compatibility bit is tested on its own and
        // reported as 0 or 1.
        opengl::gl.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        // OpenGL returns x, y, width and height in that order; the report uses the last two as the
        // size the renderer really draws to.
        GLint viewport[4] = {};
        opengl::gl.glGetIntegerv(GL_VIEWPORT, viewport);
        char report[256];
        std::snprintf(
            report, sizeof report, "driver %s colour %u %u %u depth %u stencil %u compatibility %d size %dx%d",
            platform::get_video_driver_name(), format.red_bits, format.green_bits, format.blue_bits, format.depth_bits,
            format.stencil_bits, (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0, viewport[2], viewport[3]);
        observation.report = report;
        // Both sides have to agree: the renderer wants full screen and the platform has a
        // full-screen mode set.
        observation.full_screen = is_full_screen_wanted() && platform::is_full_screen_mode_set();
    }
    observation.shown = is_window_shown();
    // The count is raised before the comparison, so the close is posted during the fifth present,
    // and just once. The runs expect exactly five frames, which means the program must not present
    // another after the event.
    if (++observation.frames == 5) {
        platform::post_window_event(platform::WindowEventKind::close);
    }
}

// Builds what main would receive: the program's name in front and a null pointer at the end, which
// the count leaves out. Eight arguments give a vector of ten entries and a count of 9. The strings
// are literals behind a const_cast, so the program must not write to them.
int run_program_with(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "zolt");
    arguments.push_back(nullptr);
    return run_program(static_cast<int>(arguments.size() - 1), const_cast<char**>(arguments.data()));
}

// A folder whose "pack.list" names only the sample textures pack: the
// program runs without scripts, so the frames are the renderer's alone.
class GameFolder {
public:
    GameFolder() {
        test::copy_sample_textures_pack(get_path());
        // The stream is a temporary, destroyed at the end of the statement, so the list is written
        // out and closed before any program reads it.
        std::ofstream(folder_.get_path("pack.list")) << "textures.pack\n";
    }
    std::string get_path() const { return folder_.get_folder().string(); }

private:
    test::TemporaryFolder folder_;
};

// An empty display runs the program where there is none at all.
test::ChildResult run_game_until_closed(const std::string& display, const platform::DisplaySimulation* simulation,
                                        bool full_screen, const char* width = "160", const char* height = "120") {
    // Lives in the parent until the child's result is back, so the files stay in place for the
    // whole run.
    const GameFolder folder;
    return test::run_in_child([&] {
        // SDL takes its driver from this variable when it is set, and could pick Wayland through
        // the next one. With both gone, DISPLAY alone decides between X and no display. The
        // changes stay within the child.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        if (display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
        }
        // No argument names the game folder; the program finds its files through the current
        // directory.
        std::filesystem::current_path(folder.get_path());
        platform::set_display_simulation(simulation);
        // Whatever the event flags say, the frames ask for the 2D displays.
        core::set_frame_loop_observer(
            [](core::FrameLoopState state, void*) {
                // The hook is set again whenever the loop reports this state, rather than once
                // before the run, so an assignment made while the program starts up does not last.
                if (state == core::FrameLoopState::advance_clocks) {
                    rendering_command_hooks.read_event_flags = [] { return output_flag_displays | 0x1Fu; };
                }
            },
            nullptr);
        set_present_observer(&check_presented_frame, nullptr);
        const int code = run_program_with(
            {"config", "", "window_width", width, "window_height", height, "use_fullscreen", full_screen ? "1" : "0"});
        // The program's return value is printed because the lambda returns nothing and the child's
        // own exit code would not show it. An error that ends the process inside run_program never
        // gets here, so these lines also prove an orderly return.
        std::fprintf(stderr, "%s\nframes %u non-black %u shown %d code %d\nfull screen %d\n",
                     observation.report.c_str(), observation.frames, observation.non_black_pixels,
                     observation.shown ? 1 : 0, code, observation.full_screen ? 1 : 0);
    });
}

// Holds for runs at the default 160 x 120 only. Each searched text ends in a line break, so a
// longer number that merely starts with the expected digits does not match.
void expect_black_frames_until_closed(const test::ChildResult& result, const char* driver) {
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string opened =
        std::string("driver ") + driver + " colour 8 8 8 depth 24 stencil 8 compatibility 1 size 160x120\n";
    EXPECT_NE(result.standard_error.find(opened), std::string::npos) << result.standard_error;
    EXPECT_NE(result.standard_error.find("frames 5 non-black 0 shown 1 code 0\n"), std::string::npos)
        << result.standard_error;
}

TEST(GameWindowRun, WithoutADisplayTheGameRunsOffscreenAndEndsWhenItsWindowCloses) {
    expect_black_frames_until_closed(run_game_until_closed("", nullptr, false), "offscreen");
}

TEST(GameWindowRun, UnderXTheWindowPresentsOpaqueBlackAndItsCloseEndsTheGame) {
    test::XvfbServer server;
    // A machine without Xvfb skips the test, while an Xvfb that is installed but fails to start is
    // an error, caught by the assertion below.
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    expect_black_frames_until_closed(run_game_until_closed(server.get_display(), nullptr, false), "x11");
}

// The configuration's full-screen mode, one the display shows, is the mode
// the game opens in: the whole screen, not a window.
TEST(GameWindowRun, UnderXTheConfiguredFullScreenModeIsTheOneTheGameOpensIn) {
    // The screen has the very size the configuration asks for, so the display can offer that mode.
    test::XvfbServer server("320x240x24");
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const test::ChildResult result = run_game_until_closed(server.get_display(), nullptr, true, "320", "240");
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("size 320x240\n"), std::string::npos) << result.standard_error;
    EXPECT_NE(result.standard_error.find("full screen 1\n"), std::string::npos) << result.standard_error;
}

// The simulated desktop replaces a real one, so no X server is needed. The windowed run has to end
// inside the program with its own exit code, whereas the full-screen run returns normally after
// its frames.
TEST(GameWindowRun, WindowedOnASixteenBitDesktopEndsWithExitCode35) {
    static platform::DisplaySimulation desktop;
    desktop.desktop_bits_per_pixel = 16;
    const test::ChildResult windowed = run_game_until_closed("", &desktop, false);
    EXPECT_EQ(windowed.exit_code, ExitCode::desktop_depth);
    EXPECT_NE(windowed.standard_error.find(
                  "zolt: error: It's not possible to create a 32-bit color depth window on a 16-bit desktop."),
              std::string::npos)
        << windowed.standard_error;

    // Full screen switches the display to 32 bits first.
    static const platform::DisplaySetting modes[] = {{160, 120, 32, 0}};
    // The simulation holds a pointer to the array and is itself static, so the array is static
    // too. Its one mode matches the default 160 x 120 at 32 bits, and the count has to match the
    // array's length.
    desktop.settings = modes;
    desktop.setting_count = 1;
    const test::ChildResult full_screen = run_game_until_closed("", &desktop, true);
    EXPECT_EQ(full_screen.exit_code, 0) << full_screen.standard_error;
    EXPECT_NE(full_screen.standard_error.find("code 0\n"), std::string::npos) << full_screen.standard_error;
}

TEST(GameWindowRun, AWindowThatCannotBeMadeNamesTheSizeAskedFor) {
    const GameFolder folder;
    const test::ChildResult result = test::run_in_child([&] {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        std::filesystem::current_path(folder.get_path());
        // The return value is dropped: the exit code checked below can only come from the program
        // ending the process itself. No close event is posted here, as no frame is expected.
        run_program_with({"config", "", "window_width", "40000", "window_height", "120", "use_fullscreen", "0"});
    });
    EXPECT_EQ(result.exit_code, ExitCode::thread_or_window_class) << result.standard_error;
    // The text stops after the colon, so whatever reason follows the size is left open.
    EXPECT_NE(result.standard_error.find("zolt: error: Unable to create the engine window.\n40000 x 120 windowed: "),
              std::string::npos)
        << result.standard_error;
}

// A real run in timed mode at a fixed 30 frames a second: once the game is
// as far ahead of the frame timer as it may be, each frame waits for the
// timer, so the presents keep its period on the real clock. A loaded
// machine stalls the game now and then, and it catches up with frames in
// quick succession afterwards; the stretch of the run least disturbed so is
// the one measured, and a game that does not wait, or waits a frame's work
// too long, misses the period in every stretch.
constexpr size_t presents_measured = 120;
// Counted in intervals, so a stretch spans 30 presents.
constexpr size_t measured_stretch = 29;
std::vector<std::chrono::steady_clock::time_point> present_times;

void record_present_time(int32_t, void*) {
    present_times.push_back(std::chrono::steady_clock::now());
    // Compared for equality so that the close is posted once; the test then expects exactly this
    // many presents.
    if (present_times.size() == presents_measured) {
        platform::post_window_event(platform::WindowEventKind::close);
    }
}

// All three values are in milliseconds.
struct StretchIntervals {
    double mean = 0;
    double median = 0;
    double spread = 0;  // between the quartiles
};

// The intervals between presents from index first on, measured_stretch
// of them.
StretchIntervals measure_stretch(size_t first) {
    // The caller makes sure that first + measured_stretch is a valid index. With first = 15 the
    // presents 15 to 44 are used, which gives 29 intervals.
    std::vector<double> intervals;
    for (size_t index = first + 1; index <= first + measured_stretch; ++index) {
        intervals.push_back(
            std::chrono::duration<double, std::milli>(present_times[index] - present_times[index - 1]).count());
    }
    StretchIntervals stretch;
    // The sum of the intervals is just the last time minus the first, so the mean needs no loop.
    stretch.mean = std::chrono::duration<double, std::milli>(present_times[first + measured_stretch] -
                                                             present_times[first])
                       .count() /
                   static_cast<double>(measured_stretch);
    // The median and the quartiles are picked by position, so the values must be sorted first. Of
    // 29 values, index 14 is the middle one and indices 7 and 21 are the quartiles.
    std::sort(intervals.begin(), intervals.end());
    stretch.median = intervals[intervals.size() / 2];
    stretch.spread = intervals[intervals.size() * 3 / 4] - intervals[intervals.size() / 4];
    return stretch;
}

TEST(GameWindowRun, AFixedFrameRatePresentsAtItsPeriodOnTheRealClock) {
    const GameFolder folder;
    const test::ChildResult result = test::run_in_child([&] {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        std::filesystem::current_path(folder.get_path());
        core::set_frame_loop_observer(
            [](core::FrameLoopState state, void*) {
                if (state == core::FrameLoopState::advance_clocks) {
                    rendering_command_hooks.read_event_flags = [] { return output_flag_displays | 0x1Fu; };
                }
            },
            nullptr);
        set_present_observer(&record_present_time, nullptr);
        const int code = run_program_with({"config", "", "window_width", "160", "window_height", "120",
                                           "frame_rate_control_mode", "0", "minimum_desired_frame_rate", "30",
                                           "maximum_desired_frame_rate", "30", "initial_frame_rate", "30"});
        // The first frames run ahead of the timer; the rest are measured.
        StretchIntervals calmest;
        // Larger than any real spread, so the first stretch always replaces it. With fewer than 45
        // presents the loop never runs, the median stays 0 and the parent's check fails.
        calmest.spread = 1e9;
        // With 120 presents, first runs from 15 to 90, which gives 76 overlapping stretches.
        for (size_t first = 15; first + measured_stretch < present_times.size(); ++first) {
            const StretchIntervals stretch = measure_stretch(first);
            calmest = stretch.spread < calmest.spread ? stretch : calmest;
        }
        std::fprintf(stderr, "code %d presents %zu mean %.3f median %.3f\n", code, present_times.size(),
                     calmest.mean, calmest.median);
    });
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    int code = -1;
    size_t presents = 0;
    double mean = 0, median = 0;
    const size_t at = result.standard_error.find("code ");
    ASSERT_NE(at, std::string::npos) << result.standard_error;
    // All four values must be read; otherwise the test ends here instead of comparing the starting
    // values.
    ASSERT_EQ(std::sscanf(result.standard_error.c_str() + at, "code %d presents %zu mean %lf median %lf", &code,
                          &presents, &mean, &median),
              4)
        << result.standard_error;
    RecordProperty("mean_interval_ms", std::to_string(mean));
    RecordProperty("median_interval_ms", std::to_string(median));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(presents, presents_measured);
    // The median, not the mean: on a loaded machine a few stalled frames pull
    // the mean off the period without any fault of the pacing.
    const double period = 100000.0 / 30 / 100;
    // The period is 33.333 ms, so medians from about 31.83 to 34.83 ms pass.
    EXPECT_NEAR(median, period, 1.5) << result.standard_error;
}

TEST(GameWindowRun, TheProgramUnderXEndsWithZeroOnTerminateSignal) {
    test::XvfbServer server;
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const GameFolder folder;
    test::ProgramRun run;
    // The shell only changes the directory: exec replaces it with the program in the same process,
    // so the terminate signal reaches the program and the exit code is the program's own.
    run.arguments = {"-c", "cd '" + folder.get_path() + "' && exec '" + ZOLT_BINARY_PATH +
                               "' config '' window_width 320 window_height 240"};
    run.environment_overrides = {"DISPLAY=" + server.get_display()};
    run.terminate_after_milliseconds = 1500;
    // Starting under the sanitizers on a loaded machine takes a while.
    run.timeout_milliseconds = 90000;
    const test::ChildResult result = test::run_program("/bin/sh", run);
    // The signal must lead to an ordinary exit with code 0, just as closing the window does, and
    // not kill the process.
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

}  // namespace
}  // namespace zolt::renderer

// A fatal error while the game holds the screen in a full-screen mode, the
// whole program under an X server of its own whose screen can change size:
// a panic's report gives the desktop its own mode back before it is
// written, so the screen is as large after the crash as before; an error's
// report leaves the display as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/system/exit_code.h"
#include "libs/utility/fatal_error.h"
#include "platform/display/display_modes.h"
#include "platform/display/xvfb_server.h"
#include "support/builtin_call.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/program/frame_loop.h"
#include "zolt/program/program_main.h"
// Last: Xlib defines short names as macros.
#include "platform/display/randr_screen.h"

namespace zolt {
namespace {

constexpr test::ScreenSize desktop_size{1280, 1024};
constexpr test::ScreenSize game_size{800, 600};
// A few frames in, the game has long been in its mode.
constexpr uint32_t crash_frame = 5;

constexpr uint32_t reboot_builtin = 69;

uint32_t frames_begun = 0;
void (*crash_now)() = nullptr;

void crash_at_its_frame(core::FrameLoopState state, void*) {
    if (state != core::FrameLoopState::advance_clocks || ++frames_begun != crash_frame) {
        return;
    }
    std::fprintf(stderr, "full screen before the crash: %d\n", platform::is_full_screen_mode_set() ? 1 : 0);
    crash_now();
}

struct Case {
    const char* name;
    void (*crash)();
    test::ScreenSize after;
};

TEST(CrashDisplay, APanicInFullScreenGivesTheDesktopItsSizeBackAndAnErrorLeavesTheDisplayAlone) {
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    // The game runs in a fork, which needs a process the GL driver never ran in.
    if (test::run_in_fresh_process()) {
        return;
    }
    const Case cases[] = {
        // As a script meets it: a builtin this platform does not provide.
        {"panic", [] { test::BuiltinCall().call(reboot_builtin); }, desktop_size},
        {"error", [] { ZOLT_ERROR("an error in full screen"); }, game_size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::XvfbServer server("1280x1024x24");
        ASSERT_TRUE(server.is_running()) << server.get_failure();
        test::RandrScreen screen(server.get_display());
        ASSERT_TRUE(screen.has_randr());
        ASSERT_TRUE(screen.add_mode(game_size.width, game_size.height));
        ASSERT_EQ(screen.get_size(), desktop_size);
        screen.take_size_changes();

        const test::TemporaryFolder documents;
        const std::string game = test::make_game_folder();
        crash_now = c.crash;
        const test::ChildResult result = test::run_in_child([&] {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            setenv("DISPLAY", server.get_display().c_str(), 1);
            setenv("XDG_DOCUMENTS_DIR", documents.get_folder().c_str(), 1);
            std::filesystem::current_path(game);
            core::set_frame_loop_observer(&crash_at_its_frame, nullptr);
            std::vector<const char*> arguments = {"zolt", "config",         "",  "window_width", "800", "window_height",
                                                  "600",  "use_fullscreen", "1", nullptr};
            run_program(static_cast<int>(arguments.size() - 1), const_cast<char**>(arguments.data()));
            std::fprintf(stderr, "the program went on\n");
        });
        std::filesystem::remove_all(game);

        EXPECT_TRUE(result.exited) << result.standard_error;
        EXPECT_NE(result.exit_code, 0) << result.standard_error;
        EXPECT_NE(result.standard_error.find("full screen before the crash: 1"), std::string::npos)
            << result.standard_error;
        EXPECT_EQ(result.standard_error.find("the program went on"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(documents.get_path("Harlune/Quorvane/Debug/ERROR.TXT")));
        // The game took its mode, then the report left the screen so.
        const std::vector<test::ScreenSize> changes = screen.take_size_changes();
        EXPECT_NE(std::find(changes.begin(), changes.end(), game_size), changes.end());
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), c.after);
        EXPECT_EQ(screen.get_size(), c.after);
    }
}

}  // namespace
}  // namespace zolt

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/launcher_session.h"

namespace zolt {
namespace {

using Session = test::LauncherDesktopSession;

const char* const windowed_config =
    "xaudio_device_name = \"none\" ;\r\nwindow_width = 640 ;\r\nwindow_height = 480 ;\r\n"
    "use_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;\r\ndefault_language = 1 ;\r\n";

void write_windowed_config(const Session& session) {
    session.write_config("save_path = \"" + session.get_user_folder() + "/Saves\" ;\r\n" + windowed_config);
}

// What every failure box says after its first lines: this system's words.
void expect_this_systems_advice(const std::string& text) {
    EXPECT_NE(text.find("package manager"), std::string::npos) << text;
    EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    EXPECT_EQ(text.find("CDs"), std::string::npos) << text;
}

// Closes the box; the launcher ends with it.
test::ChildResult close_box(Session& session, const std::string& title) {
    const std::string box = session.wait_for_window(title);
    if (!box.empty()) {
        session.keys(box, "Escape");
    }
    return session.finish();
}

// The game program stops on a pack the pack list names and the folder lacks:
// the box says so first, and its report opens in the launcher's own window
// on a desktop without a file viewer for it.
TEST(LauncherErrorBoxes, AMissingPackIsNamedFirstAndItsReportOpensInTheLaunchersWindow) {
    Session session(Session::Game::sample_self_check);
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    write_windowed_config(session);
    std::filesystem::remove(session.get_folder().get_path("level.pack"));
    session.start({"-silent"});
    const std::string text = session.wait_for_shown_text("Problem running Quorvane");
    EXPECT_EQ(text.rfind("pack file level.pack not found\n", 0), 0u) << text;
    EXPECT_NE(text.find("Quorvane encountered a problem while it was running."), std::string::npos) << text;
    EXPECT_NE(text.find("Reinstall the game's folder"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit code: H-43."), std::string::npos) << text;
    expect_this_systems_advice(text);
    const std::string box = session.wait_for_window("Problem running Quorvane");
    ASSERT_FALSE(box.empty());
    session.screenshot("error_missing_pack");

    // The report button sits before OK, the default.
    session.keys(box, "shift+Tab Return");
    const std::string report_text = session.wait_for_shown_text("Crash report");
    EXPECT_NE(report_text.find("Fault message:\npack file level.pack not found\n"), std::string::npos) << report_text;
    const std::string report = session.wait_for_window("Crash report");
    ASSERT_FALSE(report.empty());
    session.screenshot("error_crash_report_window");
    session.keys(report, "Escape");
    ASSERT_TRUE(session.wait_for_window_gone("Crash report"));

    const test::ChildResult result = close_box(session, "Problem running Quorvane");
    EXPECT_EQ(result.exit_code, 6) << result.standard_error;
}

TEST(LauncherErrorBoxes, ABrokenPackIsNamedFirst) {
    Session session(Session::Game::sample_self_check);
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    write_windowed_config(session);
    // The pack's header no longer says what it is.
    {
        std::fstream pack(session.get_folder().get_path("level.pack"), std::ios::binary | std::ios::in | std::ios::out);
        pack.write("BROKEN!!", 8);
    }
    session.start({"-silent"});
    const std::string text = session.wait_for_shown_text("Problem running Quorvane");
    const std::string first_line = text.substr(0, text.find('\n'));
    EXPECT_NE(first_line.find("level.pack"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit code: H-"), std::string::npos) << text;
    expect_this_systems_advice(text);
    ASSERT_FALSE(session.wait_for_window("Problem running Quorvane").empty());
    session.screenshot("error_broken_pack");
    const test::ChildResult result = close_box(session, "Problem running Quorvane");
    EXPECT_EQ(result.exit_code, 6) << result.standard_error;
}

// A library of the game program that the loader refuses: the box names it
// and the loader's reason before the advice; the game does not start.
TEST(LauncherErrorBoxes, ALibraryThatDoesNotLoadIsNamedWithTheLoadersReason) {
    Session session(Session::Game::sample_self_check);
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    write_windowed_config(session);
    // The network library, which the launcher itself does not link, found
    // first and broken.
    std::filesystem::create_directories(session.get_folder().get_path("libraries"));
    const std::string broken = session.get_folder().write_file("libraries/libenet.so.7", "not a library\n");
    session.add_environment("LD_LIBRARY_PATH=" + session.get_folder().get_path("libraries"));
    session.start({"-silent"});
    const std::string text = session.wait_for_shown_text("Problem with installation");
    EXPECT_EQ(text.rfind("The library libenet.so.7 could not be loaded: " + broken + ": ", 0), 0u) << text;
    EXPECT_NE(text.find("Error code: A-64."), std::string::npos) << text;
    EXPECT_NE(text.find("reinstall the game's folder"), std::string::npos) << text;
    expect_this_systems_advice(text);
    ASSERT_FALSE(session.wait_for_window("Problem with installation").empty());
    session.screenshot("error_missing_library");
    const test::ChildResult result = close_box(session, "Problem with installation");
    EXPECT_EQ(result.exit_code, 2) << result.standard_error;
    EXPECT_FALSE(std::filesystem::exists(session.get_user_folder() + "/Debug/ERROR.TXT"));
}

// The running game gets a segmentation fault's signal from another program
// (this test): the box says so in words, names the sender, and gives the
// advice for a game ended from outside, not that for a missing file or a
// fault of its own.
TEST(LauncherErrorBoxes, ASignalFromAnotherProgramIsNamedWithItsSender) {
    Session session(Session::Game::sample_running);
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    write_windowed_config(session);
    session.start({"-silent"});
    ASSERT_TRUE(session.wait_for_window_size("Quorvane", "640x480"));
    const pid_t game_process = session.find_game_process();
    ASSERT_GT(game_process, 0);
    kill(game_process, SIGSEGV);
    const std::string text = session.wait_for_shown_text("Problem running Quorvane");
    EXPECT_EQ(text.rfind("Another program ended the game program: zolt_tests (process " + std::to_string(getpid()) +
                             ") sent it the signal SIGSEGV (11). The game itself did not fail.",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("libc"), std::string::npos) << text;
    EXPECT_NE(text.find("Quorvane was ended from outside"), std::string::npos) << text;
    EXPECT_EQ(text.find("Reinstall the game's folder"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit code: H-43."), std::string::npos) << text;
    ASSERT_FALSE(session.wait_for_window("Problem running Quorvane").empty());
    session.screenshot("error_crash");
    const test::ChildResult result = close_box(session, "Problem running Quorvane");
    EXPECT_EQ(result.exit_code, 6) << result.standard_error;
}

}  // namespace
}  // namespace zolt

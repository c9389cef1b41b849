#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"
#include "support/launcher_session.h"
#include "support/one_processor.h"

namespace zolt {
namespace {

// An installation in a folder of its own: the launcher beside a game program,
// and the user's folders, so that nothing of the machine's is touched.
class DesktopInstallation {
public:
    explicit DesktopInstallation(const std::string& display) {
        std::filesystem::create_directories(get_user_folder());
        std::filesystem::copy_file(ZOLT_LAUNCHER_PATH, folder_.get_path("launcher"));
        run_.environment_overrides = {
            "DISPLAY=" + display,
            "HOME=" + folder_.get_folder().string(),
            "XDG_DOCUMENTS_DIR=" + folder_.get_path("Documents"),
            "XDG_CONFIG_HOME=" + folder_.get_path("config"),
            "ZOLT_LAUNCHER_INSTANCE_NAME=zolt-launcher-desktop-" + std::to_string(getpid()),
            "NO_AT_BRIDGE=1",
        };
        run_.working_folder = folder_.get_folder().string();
        run_.timeout_milliseconds = 90000;
        // A windowed mode the launcher takes as it is.
        folder_.write_file("Documents/Harlune/Quorvane/Config.txt",
                           "save_path = \"" + get_user_folder() +
                               "/Saves\" ;\r\nxaudio_device_name = \"default\" ;\r\nwindow_width = 640 ;\r\n"
                               "window_height = 480 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;\r\n"
                               "default_language = 1 ;\r\n");
    }

    std::string get_user_folder() const { return folder_.get_path("Documents/Harlune/Quorvane"); }
    void add_environment(const std::string& setting) { run_.environment_overrides.push_back(setting); }
    const test::TemporaryFolder& get_folder() const { return folder_; }
    test::ChildResult run_launcher(const std::vector<std::string>& arguments) {
        run_.arguments = arguments;
        return test::run_program(folder_.get_path("launcher"), run_);
    }
    // For launchers run side by side from several threads.
    test::ChildResult run_launcher_with(const std::vector<std::string>& environment) const {
        test::ProgramRun run = run_;
        run.environment_overrides.insert(run.environment_overrides.end(), environment.begin(), environment.end());
        return test::run_program(folder_.get_path("launcher"), run);
    }

private:
    test::TemporaryFolder folder_;
    test::ProgramRun run_;
};

// A stand-in game program that counts its runs in runs.txt and ends
// normally, until its third run, which fails: a launcher that kept starting
// it ends all the same.
std::string write_counting_game(const test::TemporaryFolder& folder) {
    const std::string game = folder.write_file(
        "zolt", "#!/bin/sh\necho run >> runs.txt\n[ \"$(wc -l < runs.txt)\" -ge 3 ] && exit 34\nexit 0\n");
    chmod(game.c_str(), 0755);
    return folder.get_path("runs.txt");
}

size_t count_runs(const std::string& path) {
    return test::count_occurrences(test::read_command_output("cat '" + path + "' 2>/dev/null"), "run");
}

// Without windows (as `make run` without a desktop, where the game draws on
// a virtual display), the launcher runs the game once and ends with it.
TEST(LauncherWithoutWindows, TheGameRunsOnceAndTheLauncherEndsWithIt) {
    test::XvfbServer server("1024x768x24");
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    DesktopInstallation installation(server.get_display());
    installation.add_environment("ZOLT_LAUNCHER_NO_WINDOWS=1");
    const std::string runs = write_counting_game(installation.get_folder());
    const test::ChildResult result = installation.run_launcher({});
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_EQ(count_runs(runs), 1u);
}

// One launcher at a time for each user and installation. While a player's
// launcher runs the game, their second launcher of that installation says so
// (exit 10) and starts nothing; another installation, another user (a
// runtime folder of their own), or somebody holding the machine-wide name
// older launchers used, block nobody; the game does not hold the lock.
TEST(LauncherWithoutWindows, OneLauncherRunsAtATimeForEachUserAndInstallation) {
    test::XvfbServer server("1024x768x24");
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    DesktopInstallation installation(server.get_display());
    DesktopInstallation other_installation(server.get_display());
    const test::TemporaryFolder player;
    const test::TemporaryFolder other_player;
    for (DesktopInstallation* each : {&installation, &other_installation}) {
        each->add_environment("ZOLT_LAUNCHER_NO_WINDOWS=1");
        each->add_environment("ZOLT_LAUNCHER_INSTANCE_NAME=");
        each->add_environment("XDG_RUNTIME_DIR=" + player.get_folder().string());
    }
    // The game notes its run and its open files, and stays until told to end
    // when the first launcher starts it.
    const std::string game = installation.get_folder().write_file(
        "zolt",
        "#!/bin/sh\necho run >> runs.txt\nls -l /proc/$$/fd > open_files.txt\necho > started\n"
        "i=0; while [ -n \"$HOLD_GAME\" ] && [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "exit 0\n");
    chmod(game.c_str(), 0755);
    const std::string runs = installation.get_folder().get_path("runs.txt");
    const std::string other_runs = write_counting_game(other_installation.get_folder());

    // The name every user's launcher once shared, held by somebody else.
    const int old_name = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string abstract_name = "QuorvaneRunningCheckMutex";
    std::memcpy(address.sun_path + 1, abstract_name.data(), abstract_name.size());
    // Held by this test or by anybody else: either way it is taken.
    (void)bind(old_name, reinterpret_cast<const sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name.size()));

    test::ChildResult first;
    std::thread first_launcher([&] { first = installation.run_launcher_with({"HOLD_GAME=1"}); });
    const std::string started = installation.get_folder().get_path("started");
    for (int waited = 0; waited < 1200 && !std::filesystem::exists(started); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(started)) << "the first launcher did not start the game";

    const test::ChildResult second = installation.run_launcher_with({});
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.exit_code, 10) << second.standard_error;
    EXPECT_NE(second.standard_error.find("Quorvane is already running."), std::string::npos) << second.standard_error;
    EXPECT_EQ(count_runs(runs), 1u);

    const test::ChildResult elsewhere = other_installation.run_launcher_with({});
    EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.standard_error;
    EXPECT_EQ(count_runs(other_runs), 1u);

    const test::ChildResult other_user =
        installation.run_launcher_with({"XDG_RUNTIME_DIR=" + other_player.get_folder().string()});
    EXPECT_EQ(other_user.exit_code, 0) << other_user.standard_error;
    EXPECT_EQ(count_runs(runs), 2u);

    installation.get_folder().write_file("go", "");
    first_launcher.join();
    EXPECT_EQ(first.exit_code, 0) << first.standard_error;
    const std::string open_files = test::read_file_bytes(installation.get_folder().get_path("open_files.txt"));
    EXPECT_EQ(open_files.find(".lock"), std::string::npos) << open_files;
    // Its lock ended with it: the player starts again at once.
    const test::ChildResult again = installation.run_launcher_with({});
    EXPECT_EQ(again.exit_code, 0) << again.standard_error;
    EXPECT_EQ(count_runs(runs), 3u);
    close(old_name);
}

// A first run on a virtual display, drawn by Mesa's software renderer: the
// launcher judges the graphics by a GL context of its own and takes the
// largest listed mode the renderer holds its frame rate at on the processors
// the game may use, in a window, rather than the desktop's size in full
// screen.
TEST(LauncherWithoutWindows, AFirstRunOnTheSoftwareRendererTakesAModeItCanDrawInAWindow) {
    test::XvfbServer server("1280x1024x24");
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    DesktopInstallation installation(server.get_display());
    installation.add_environment("ZOLT_LAUNCHER_NO_WINDOWS=1");
    const std::string config = installation.get_user_folder() + "/Config.txt";
    std::filesystem::remove(config);
    const std::string runs = write_counting_game(installation.get_folder());
    // On one processor the renderer holds its rate only on the smallest mode.
    const test::OneProcessor one_processor;
    ASSERT_TRUE(one_processor.is_pinned());
    const test::ChildResult result = installation.run_launcher({});
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_EQ(count_runs(runs), 1u);
    const std::string written = test::read_file_bytes(config);
    EXPECT_NE(written.find("window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;\r\n"),
              std::string::npos)
        << written;
}

// A configuration file too large to read, under -silent and without
// windows: nothing can replace it, so the launcher says that the game was
// not started and fails, and leaves the file as it was.
TEST(LauncherWithoutWindows, ASilentStartOverAnUnusableConfigurationSaysTheGameWasNotStarted) {
    test::XvfbServer server("1024x768x24");
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    DesktopInstallation installation(server.get_display());
    installation.add_environment("ZOLT_LAUNCHER_NO_WINDOWS=1");
    const std::string runs = write_counting_game(installation.get_folder());
    std::string large = "window_width = 640 ;\r\n";
    while (large.size() <= 70000) {
        large += "player_note = \"" + std::string(60, 'x') + "\" ;\r\n";
    }
    const std::string config = installation.get_folder().write_file("Documents/Harlune/Quorvane/Config.txt", large);
    const test::ChildResult result = installation.run_launcher({"-silent"});
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 6) << result.standard_error;
    EXPECT_NE(result.standard_error.find("Quorvane was not started: the game configuration file '" + config +
                                         "' cannot be used (it is larger than 65535 bytes)"),
              std::string::npos)
        << result.standard_error;
    EXPECT_EQ(count_runs(runs), 0u);
    std::ifstream kept(config, std::ios::binary);
    const std::string kept_text{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(kept_text == large) << "the file was changed to " << kept_text.size() << " bytes";
}

// The screen as a picture (X window dump), for a failure to show what was
// there.
std::string take_screenshot(const std::string& display) {
    const std::string path = "/tmp/zolt-launcher-screen-" + std::to_string(getpid()) + ".xwd";
    test::read_command_output("xwd -root -silent -display " + display + " -out " + path + " 2>&1");
    return std::filesystem::exists(path) ? "screenshot: " + path : "no screenshot";
}

TEST(LauncherDesktop, AFailingExitCodeShowsAMessageBoxAndEndsTheLauncher) {
    test::XvfbServer server("1024x768x24");
    if (!test::XvfbServer::is_installed() || test::read_command_output("command -v xdotool").empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const std::string display = server.get_display();
    DesktopInstallation installation(display);
    const std::string game = installation.get_folder().write_file("zolt", "#!/bin/sh\nexit 34\n");
    chmod(game.c_str(), 0755);

    test::ChildResult result;
    std::thread launcher([&] { result = installation.run_launcher({"-silent"}); });
    const std::string xdotool = "DISPLAY=" + display + " xdotool ";
    std::string window;
    for (int attempt = 0; attempt < 300 && window.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window =
            test::read_command_output(xdotool + "search --name '^Problem running Quorvane$' 2>/dev/null | head -1");
    }
    const std::string screenshot = window.empty() ? take_screenshot(display) : "";
    EXPECT_FALSE(window.empty()) << "no message box; " << screenshot;
    if (!window.empty()) {
        const std::string geometry = test::read_command_output(xdotool + "getwindowgeometry " + window);
        EXPECT_NE(geometry.find("Geometry:"), std::string::npos) << geometry;
        // OK is the default button.
        for (int attempt = 0; attempt < 20; ++attempt) {
            test::read_command_output(xdotool + "windowfocus --sync " + window + " key --clearmodifiers Return 2>&1");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (test::read_command_output(xdotool + "search --name '^Problem running Quorvane$' 2>/dev/null").empty()) {
                break;
            }
        }
    }
    launcher.join();
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 6) << result.standard_error;
}

// The road of `make run`: the launcher starts the game program from its own
// folder, which runs the sample's self-check and quits; the launcher then
// reads back what the game wrote and ends normally.
TEST(LauncherDesktop, TheLauncherStartsTheGameOnTheSampleContent) {
    test::XvfbServer server("1024x768x24");
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    DesktopInstallation installation(server.get_display());
    const test::TemporaryFolder& folder = installation.get_folder();
    test::install_sample_game(folder, true);

    const test::ChildResult result = installation.run_launcher({"-silent"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string written = test::read_file_bytes(installation.get_user_folder() + "/Config.txt");
    EXPECT_NE(written.find("dm_levels = 8191\r\n"), std::string::npos) << written;
}

}  // namespace
}  // namespace zolt

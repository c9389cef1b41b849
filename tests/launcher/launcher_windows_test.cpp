#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/launcher_session.h"
#include "support/one_processor.h"

namespace zolt {
namespace {

using Session = test::LauncherDesktopSession;

// The main window's button centres, from its top left corner.
constexpr int button_x = 238 + 70;
constexpr int options_button_y = 81 + 14;
constexpr int start_button_y = 48 + 14;
constexpr int close_button_y = 112 + 14;

// Rows of the picture's area that hold drawn text: several horizontal steps
// in brightness along the row.
uint32_t count_text_rows(const test::ScreenPicture& screen, const test::WindowGeometry& area,
                         std::set<uint32_t>* colours) {
    constexpr int brightness_step = 48;
    constexpr int steps_of_text = 4;
    const auto brightness = [](uint32_t pixel) {
        return static_cast<int>((pixel >> 16 & 0xFF) * 3 + (pixel >> 8 & 0xFF) * 6 + (pixel & 0xFF)) / 10;
    };
    uint32_t rows = 0;
    for (int y = std::max(area.y, 0); y < std::min<int>(area.y + area.height, static_cast<int>(screen.height)); ++y) {
        int steps = 0;
        const int right = std::min<int>(area.x + area.width, static_cast<int>(screen.width));
        for (int x = std::max(area.x, 0) + 1; x < right; ++x) {
            const uint32_t pixel = screen.get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            colours->insert(pixel);
            steps += std::abs(brightness(pixel) - brightness(screen.get(static_cast<uint32_t>(x - 1),
                                                                        static_cast<uint32_t>(y)))) > brightness_step;
        }
        rows += steps >= steps_of_text;
    }
    return rows;
}

// Opens the drop-down list of the combo box at (x, y) of the window, checks
// that the text of its entries is drawn (not one colour), keeps a picture of
// it and closes it again.
void check_open_list(const Session& session, const std::string& window, int x, int y, const std::string& name,
                     uint32_t entries = 2, int* list_height = nullptr) {
    const std::vector<std::string> before = session.list_visible_windows();
    session.click(window, x, y);
    // The list is the one new window of some size.
    test::WindowGeometry list;
    for (int attempt = 0; attempt < 200 && list.height == 0; ++attempt) {
        for (const std::string& shown : session.list_visible_windows()) {
            if (std::find(before.begin(), before.end(), shown) == before.end()) {
                const test::WindowGeometry geometry = session.get_geometry(shown);
                if (geometry.width > 40 && geometry.height > 20) {
                    list = geometry;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(list.height, 0) << name << ": no list opened";
    if (list_height != nullptr) {
        *list_height = list.height;
    }
    // The pointer off the list, so that only the entries are in the picture.
    session.xdotool("mousemove --sync 0 0");
    // Some rows of pixels of text in each entry: waited for while the list
    // draws.
    const uint32_t least_text_rows = 6 * entries;
    uint32_t text_rows = 0;
    std::set<uint32_t> colours;
    for (int attempt = 0; attempt < 100 && (text_rows < least_text_rows || colours.size() < 8); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        colours.clear();
        text_rows = count_text_rows(session.read_screen(), list, &colours);
    }
    session.screenshot(name);
    EXPECT_GE(text_rows, least_text_rows) << name << ": the list's entries show no text";
    EXPECT_GE(colours.size(), 8u) << name << ": the list is drawn in " << colours.size() << " colours";
    session.xdotool("key Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

// The first run's list on X screens of another size or depth than the one
// above, Xvfb's own default among them. A 16-bit desktop has no mode the
// game takes, so the list holds the one it always offers.
TEST(LauncherWindows, TheFirstRunListDrawsItsEntriesOnScreensOfOtherDepths) {
    struct Screen {
        const char* size;
        uint32_t entries;
    };
    for (const Screen& screen : {Screen{"1280x1024x24", 2}, Screen{"1024x768x16", 1}}) {
        SCOPED_TRACE(screen.size);
        Session session(Session::Game::stand_in, screen.size);
        if (!session.can_run()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        session.start({});
        const std::string first_run = session.wait_for_window("Quorvane - first run");
        if (!first_run.empty()) {
            check_open_list(session, first_run, 282, 157, std::string("first_run_list_") + screen.size, screen.entries);
            // Cancelled, the first run ends the launcher.
            session.keys(first_run, "Escape");
        }
        const test::ChildResult result = session.finish();
        EXPECT_FALSE(first_run.empty()) << result.standard_error;
        EXPECT_TRUE(result.exited) << result.standard_error;
    }
}

TEST(LauncherWindows, ClickingThroughEveryWindowChangesTheConfigurationTheGameGets) {
    Session session;
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    // On one processor the renderer holds its rate only on the smallest mode.
    const test::OneProcessor one_processor;
    ASSERT_TRUE(one_processor.is_pinned());
    session.start({});

    // The first run: the dialog over the main window; OK takes its choice.
    const std::string first_run = session.wait_for_window("Quorvane - first run");
    ASSERT_FALSE(first_run.empty());
    session.screenshot("first_run");
    int two_entries_height = 0;
    check_open_list(session, first_run, 282, 157, "first_run_list", 2, &two_entries_height);
    session.keys(first_run, "alt+o");
    ASSERT_TRUE(session.wait_for_window_gone("Quorvane - first run"));
    // Drawn in software on one processor, the first run takes a small window.
    const std::string first = session.wait_for_config("use_fullscreen = 0 ;");
    EXPECT_NE(first.find("window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;"), std::string::npos)
        << first;

    const std::string main_window = session.wait_for_window("Quorvane");
    ASSERT_FALSE(main_window.empty());
    session.screenshot("main_window");

    // Options: full screen at the desktop's size, the last mode listed; no
    // sound.
    session.click(main_window, button_x, options_button_y);
    const std::string options = session.wait_for_window("Quorvane options");
    ASSERT_FALSE(options.empty());
    session.screenshot("options_video");
    check_open_list(session, options, 302, 184, "options_video_list");
    session.keys(options, "alt+r End alt+f");
    session.keys(options, "ctrl+Page_Down");
    session.screenshot("options_sound");
    // The audio layer's default device and the dummy driver's one device
    // both play on the default: the list holds the default and no sound,
    // as tall as the first run's list of two modes.
    int sound_list_height = 0;
    check_open_list(session, options, 310, 150, "options_sound_list", 2, &sound_list_height);
    EXPECT_EQ(sound_list_height, two_entries_height) << "the sound list holds other than two entries";
    session.keys(options, "alt+n");
    // Online: the player's name and the directory service.
    session.keys(options, "ctrl+Page_Down");
    session.keys(options, "alt+m");
    session.type(options, "Ada");
    session.keys(options, "alt+i");
    session.type(options, "10.0.0.5:27099");
    session.screenshot("options_online");
    session.keys(options, "ctrl+Page_Down");
    session.screenshot("options_troubleshooting");
    session.keys(options, "ctrl+Page_Down");
    session.screenshot("options_system_information");

    // The report: viewed, then saved from its view.
    session.keys(options, "alt+v");
    const std::string report = session.wait_for_window("System information");
    ASSERT_FALSE(report.empty());
    session.screenshot("report_view");
    session.keys(report, "alt+s");
    const std::string save = session.wait_for_window("Save report");
    ASSERT_FALSE(save.empty());
    const std::string report_path = session.get_folder().get_path("saved-report.txt");
    session.keys(save, "ctrl+a");
    session.type(save, report_path);
    session.keys(save, "Return");
    ASSERT_TRUE(session.wait_for_file(report_path));
    ASSERT_TRUE(session.wait_for_window_gone("Save report"));
    session.keys(report, "Escape");
    ASSERT_TRUE(session.wait_for_window_gone("System information"));

    session.keys(options, "alt+o");
    ASSERT_TRUE(session.wait_for_window_gone("Quorvane options"));
    const std::string saved = session.wait_for_config("use_fullscreen = 1 ;");
    EXPECT_NE(saved.find("xaudio_device_name = \"none\" ;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("online_name = \"Ada\" ;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("online_directory = \"10.0.0.5:27099\" ;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("window_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 1 ;"), std::string::npos)
        << saved;

    // Play: the game program gets that file; the window comes back after it.
    session.click(main_window, button_x, start_button_y);
    ASSERT_TRUE(session.wait_for_file(session.get_folder().get_path("game_saw.txt")));
    const std::string main_again = session.wait_for_window("Quorvane");
    ASSERT_FALSE(main_again.empty());
    session.click(main_again, button_x, close_button_y);
    const test::ChildResult result = session.finish();
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string game_saw = test::read_file_bytes(session.get_folder().get_path("game_saw.txt"));
    EXPECT_NE(game_saw.find("window_width = 1024 ;"), std::string::npos) << game_saw;
    EXPECT_NE(game_saw.find("online_name = \"Ada\" ;"), std::string::npos) << game_saw;

    // Saved as the report files are: UTF-16 little-endian after FF FE.
    const std::string bytes = test::read_file_bytes(report_path);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE"
                                              "D\0a\0",
                                              6));
    EXPECT_EQ(bytes.size() % 2, 0u);
}

// The real game program, started from the main window after the options
// chose a window of 640 x 480 and no sound: it opens at that size, and the
// file it writes back keeps the choice.
// The second player's launcher on a new user folder: "+" options start the
// game without the main window, once the first-run dialog took the screen
// mode as on any first run.
TEST(LauncherWindows, PlusOptionsOnANewUserFolderAskTheFirstRunThenStartTheGame) {
    Session session;
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const test::OneProcessor one_processor;
    ASSERT_TRUE(one_processor.is_pinned());
    session.start({"+join", "127.0.0.2"});
    const std::string first_run = session.wait_for_window("Quorvane - first run");
    const std::string game_saw = session.get_folder().get_path("game_saw.txt");
    if (!first_run.empty()) {
        EXPECT_FALSE(std::filesystem::exists(game_saw)) << "the game started before the dialog was answered";
        session.keys(first_run, "alt+o");
    }
    const bool has_started = !first_run.empty() && session.wait_for_file(game_saw);
    const test::ChildResult result = session.finish();
    ASSERT_FALSE(first_run.empty()) << "no first-run dialog\n" << result.standard_error;
    ASSERT_TRUE(has_started) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string config = test::read_file_bytes(game_saw);
    EXPECT_NE(config.find("window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;"), std::string::npos)
        << config;
}

// A setting the file gets wrong: the warning names it, its line and its
// value, and the options then offer what the first run chose on this
// machine (on one processor, drawn in software: 640 x 480 in a window).
TEST(LauncherWindows, AnInvalidOptionIsNamedAndTheOptionsOfferTheFirstRunsChoice) {
    Session session;
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const test::OneProcessor one_processor;
    ASSERT_TRUE(one_processor.is_pinned());
    session.write_config("save_path = \"" + session.get_user_folder() +
                         "/Saves\" ;\r\nxaudio_device_name = \"default\" ;\r\nwindow_width = banana ;\r\n"
                         "window_height = 480 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;\r\n"
                         "default_language = 1 ;\r\n");
    session.start({});
    const std::string text = session.wait_for_shown_text("Warning");
    EXPECT_NE(text.find("The option window_width on line 3 of the configuration file '" + session.get_user_folder() +
                        "/Config.txt' has the value 'banana'"),
              std::string::npos)
        << text;
    const std::string warning = session.wait_for_window("Warning");
    ASSERT_FALSE(warning.empty());
    session.screenshot("invalid_option_warning");
    session.keys(warning, "Return");
    const std::string options = session.wait_for_window("Quorvane options");
    ASSERT_FALSE(options.empty());
    session.screenshot("invalid_option_options");
    session.keys(options, "alt+o");
    ASSERT_TRUE(session.wait_for_window_gone("Quorvane options"));
    const std::string saved = session.wait_for_config("window_width = 640 ;");
    EXPECT_NE(saved.find("window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;"), std::string::npos)
        << saved;
    const std::string main_window = session.wait_for_window("Quorvane");
    ASSERT_FALSE(main_window.empty());
    session.click(main_window, button_x, close_button_y);
    const test::ChildResult result = session.finish();
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

TEST(LauncherWindows, TheGameOpensAtTheSizeTheOptionsChose) {
    Session session(Session::Game::sample_self_check);
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    session.write_config("save_path = \"" + session.get_user_folder() +
                         "/Saves\" ;\r\nxaudio_device_name = \"default\" ;\r\nwindow_width = 1024 ;\r\n"
                         "window_height = 768 ;\r\nuse_fullscreen = 1 ;\r\nfullscreen_refresh_rate = 0 ;\r\n"
                         "default_language = 1 ;\r\n");
    session.start({});
    const std::string main_window = session.wait_for_window("Quorvane");
    ASSERT_FALSE(main_window.empty());
    session.click(main_window, button_x, options_button_y);
    const std::string options = session.wait_for_window("Quorvane options");
    ASSERT_FALSE(options.empty());
    session.keys(options, "alt+r Home alt+f");
    session.keys(options, "ctrl+Page_Down");
    session.keys(options, "alt+n");
    session.keys(options, "alt+o");
    ASSERT_TRUE(session.wait_for_window_gone("Quorvane options"));
    const std::string chosen = session.wait_for_config("xaudio_device_name = \"none\" ;");
    ASSERT_NE(chosen.find("xaudio_device_name = \"none\" ;"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("use_fullscreen = 0 ;"), std::string::npos) << chosen;

    session.click(main_window, button_x, start_button_y);
    // The game's window has the launcher's title; the launcher's own is gone.
    EXPECT_TRUE(session.wait_for_window_size("Quorvane", "640x480"));
    EXPECT_TRUE(session.wait_for_window_size("Quorvane", "400x240"));
    const std::string main_again = session.wait_for_window("Quorvane");
    ASSERT_FALSE(main_again.empty());
    session.click(main_again, button_x, close_button_y);
    const test::ChildResult result = session.finish();
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string written = session.read_config();
    EXPECT_NE(written.find("window_width = 640"), std::string::npos) << written;
    EXPECT_NE(written.find("window_height = 480"), std::string::npos) << written;
    EXPECT_NE(written.find("use_fullscreen = 0"), std::string::npos) << written;
    EXPECT_NE(written.find("xaudio_device_name = none"), std::string::npos) << written;
}

}  // namespace
}  // namespace zolt

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"
#include "zasm/lib/zasm_command.h"

namespace zolt {
namespace {

uint32_t read_word(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t index = 0; index < 4; ++index) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + index]);
    }
    return value;
}

void append_word(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

uint32_t get_crc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

void append_chunk(std::string& png, const char* type, const std::string& data) {
    append_word(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    append_word(png, get_crc(body));
}

// The X server's screen (its XWD file) as a PNG picture, stored without
// compression so that no library is needed. False when the screen cannot be
// read.
bool save_screen_as_png(const std::string& xwd_path, const std::string& png_path) {
    std::ifstream file(xwd_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) {
        return false;
    }
    const uint32_t header_size = read_word(bytes, 0);
    const uint32_t width = read_word(bytes, 16);
    const uint32_t height = read_word(bytes, 20);
    const bool is_least_first = read_word(bytes, 28) == 0;
    const uint32_t bytes_per_line = read_word(bytes, 48);
    const size_t start = size_t{header_size} + size_t{read_word(bytes, 76)} * 12;
    if (read_word(bytes, 44) != 32 || bytes.size() < start + size_t{bytes_per_line} * height) {
        return false;
    }
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = start + size_t{y} * bytes_per_line + size_t{x} * 4;
            const std::array<size_t, 3> order =
                is_least_first ? std::array<size_t, 3>{2, 1, 0} : std::array<size_t, 3>{1, 2, 3};
            for (const size_t index : order) {
                raw += bytes[at + index];
            }
        }
    }
    std::string deflated = "\x78\x01";
    for (size_t offset = 0; offset < raw.size(); offset += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - offset);
        deflated += static_cast<char>(offset + length == raw.size() ? 1 : 0);
        deflated += static_cast<char>(length & 0xFF);
        deflated += static_cast<char>(length >> 8);
        deflated += static_cast<char>(~length & 0xFF);
        deflated += static_cast<char>((~length >> 8) & 0xFF);
        deflated.append(raw, offset, length);
    }
    uint32_t sum_a = 1;
    uint32_t sum_b = 0;
    for (const char byte : raw) {
        sum_a = (sum_a + static_cast<uint8_t>(byte)) % 65521;
        sum_b = (sum_b + sum_a) % 65521;
    }
    append_word(deflated, sum_b << 16 | sum_a);
    std::string header;
    append_word(header, width);
    append_word(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", deflated);
    append_chunk(png, "IEND", "");
    std::ofstream(png_path, std::ios::binary) << png;
    return true;
}

// A launcher installed in a folder of its own, on an X server of its own,
// driven through xdotool. The stand-in game program keeps a copy of the
// configuration it was started with; the real one runs the sample's
// self-check.
class WindowsSession {
public:
    // With the real game program, the sample's self-check is its game.
    explicit WindowsSession(bool is_real_game = false) : server_("1024x768x24", screen_folder_.get_folder().c_str()) {
        std::filesystem::create_directories(get_user_folder());
        std::filesystem::copy_file(ZOLT_LAUNCHER_PATH, folder_.get_path("launcher"));
        std::filesystem::copy(std::string(ZOLT_LAUNCHER_FOLDER) + "/launcher_ui", folder_.get_path("launcher_ui"));
        if (is_real_game) {
            install_sample_game();
        } else {
            const std::string game =
                folder_.write_file("zolt", "#!/bin/sh\ncp \"$2\" \"$(dirname \"$0\")/game_saw.txt\"\nexit 0\n");
            chmod(game.c_str(), 0755);
        }
        screenshots_ = std::string(ZOLT_LAUNCHER_FOLDER) + "/../launcher-screenshots";
        std::filesystem::create_directories(screenshots_);
    }
    ~WindowsSession() {
        if (runner_.joinable()) {
            runner_.join();
        }
    }

    bool can_run() const {
        return test::XvfbServer::is_installed() && !test::read_command_output("command -v xdotool").empty() &&
               server_.is_running();
    }
    std::string get_user_folder() const { return folder_.get_path("Documents/Harlune/Quorvane"); }
    const test::TemporaryFolder& get_folder() const { return folder_; }

    void start(const std::vector<std::string>& arguments) {
        run_.arguments = arguments;
        run_.environment_overrides = {
            "DISPLAY=" + server_.get_display(),
            "HOME=" + folder_.get_folder().string(),
            "XDG_DOCUMENTS_DIR=" + folder_.get_path("Documents"),
            "XDG_CONFIG_HOME=" + folder_.get_path("config"),
            "ZOLT_LAUNCHER_INSTANCE_NAME=zolt-launcher-windows-" + std::to_string(getpid()),
            "NO_AT_BRIDGE=1",
            "GTK_THEME=Adwaita",
            "SDL_AUDIODRIVER=dummy",
            "GSETTINGS_BACKEND=memory",
        };
        run_.working_folder = folder_.get_folder().string();
        run_.timeout_milliseconds = 120000;
        runner_ = std::thread([this] { result_ = test::run_program(folder_.get_path("launcher"), run_); });
    }
    test::ChildResult finish() {
        runner_.join();
        return result_;
    }

    std::string xdotool(const std::string& arguments) const {
        return test::read_command_output("DISPLAY=" + server_.get_display() + " xdotool " + arguments + " 2>/dev/null");
    }
    // The window of that exact name once it is mapped, or "" after the wait.
    std::string wait_for_window(const std::string& name) const {
        for (int attempt = 0; attempt < 400; ++attempt) {
            const std::string found = xdotool("search --onlyvisible --name '^" + name + "$' | head -1");
            if (!found.empty()) {
                // Let it draw once before anything looks at it.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    bool wait_for_window_gone(const std::string& name) const {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (xdotool("search --onlyvisible --name '^" + name + "$'").empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_for_file(const std::string& path) const {
        for (int attempt = 0; attempt < 400 && !std::filesystem::exists(path); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::filesystem::exists(path);
    }
    // Keys go to the window through the keyboard itself.
    void keys(const std::string& window, const std::string& keys) const {
        xdotool("windowfocus --sync " + window + " key --clearmodifiers --delay 60 " + keys);
        // A page that comes up takes its mnemonics once it is drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    void type(const std::string& window, const std::string& text) const {
        xdotool("windowfocus --sync " + window + " type --clearmodifiers --delay 20 '" + text + "'");
    }
    // A click at a point of the window, the mouse moving there first.
    void click(const std::string& window, int x, int y) const {
        xdotool("mousemove --window " + window + " --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void screenshot(const std::string& name) const {
        // The server writes its screen file as it draws; a short pause lets
        // the last frame land.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string path = screenshots_ + "/" + name + ".png";
        EXPECT_TRUE(save_screen_as_png(screen_folder_.get_path("Xvfb_screen0"), path)) << name;
    }
    std::string read_config() const { return test::read_file_bytes(get_user_folder() + "/Config.txt"); }
    void write_config(const std::string& text) const {
        std::ofstream(get_user_folder() + "/Config.txt", std::ios::binary) << text;
    }
    // A visible window of that name and size, looked for until the wait
    // runs out.
    bool wait_for_window_size(const std::string& name, const std::string& size) const {
        for (int attempt = 0; attempt < 600; ++attempt) {
            const std::string found = xdotool("search --onlyvisible --name '^" + name + "$'");
            size_t start = 0;
            while (start < found.size()) {
                const size_t end = std::min(found.find('\n', start), found.size());
                const std::string geometry = xdotool("getwindowgeometry " + found.substr(start, end - start));
                if (geometry.find("Geometry: " + size) != std::string::npos) {
                    return true;
                }
                start = end + 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // The configuration once it holds that text (it is written as its
    // dialog closes), or as it is after the wait.
    std::string wait_for_config(const std::string& text) const {
        for (int attempt = 0; attempt < 400 && read_config().find(text) == std::string::npos; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return read_config();
    }

private:
    void install_sample_game() const {
        std::filesystem::create_symlink(ZOLT_BINARY_PATH, folder_.get_path("zolt"));
        const std::string main_source = folder_.write_file("main.zasm", R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    push_zero
    push_word code(0, 9, 4)
    start_task
    call code(0, 2, 2)
    call builtin(188)
    end_task
)");
        const std::string pack = folder_.get_path("game.pack");
        const std::string content = ZOLT_CONTENT_SOURCE_PATH;
        const std::string self_check = content + "/self_check.zasm";
        const std::string level = content + "/level.zasm";
        const std::string figure = content + "/figure.zasm";
        std::vector<const char*> arguments = {
            "zasm",        "assemble",    "--key", "0", pack.c_str(), main_source.c_str(), self_check.c_str(),
            level.c_str(), figure.c_str()};
        ASSERT_EQ(tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())), 0);
        for (const char* name : {"textures.pack", "level.pack", "figure.pack"}) {
            std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder_.get_path(name));
        }
        folder_.write_file("pack.list", "game.pack\ntextures.pack\nlevel.pack\nfigure.pack\n");
    }

    test::TemporaryFolder folder_;
    test::TemporaryFolder screen_folder_;
    test::XvfbServer server_;
    std::string screenshots_;
    test::ProgramRun run_;
    std::thread runner_;
    test::ChildResult result_;
};

// The main window's button centres, from its top left corner.
constexpr int button_x = 238 + 70;
constexpr int options_button_y = 81 + 14;
constexpr int start_button_y = 48 + 14;
constexpr int close_button_y = 112 + 14;

TEST(LauncherWindows, ClickingThroughEveryWindowChangesTheConfigurationTheGameGets) {
    WindowsSession session;
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    session.start({});

    // The first run: the dialog over the main window; OK takes its choice.
    const std::string first_run = session.wait_for_window("Quorvane - first run");
    ASSERT_FALSE(first_run.empty());
    session.screenshot("first_run");
    session.keys(first_run, "alt+o");
    ASSERT_TRUE(session.wait_for_window_gone("Quorvane - first run"));
    // Full screen at the desktop's size, the one mode this display has.
    const std::string first = session.wait_for_config("use_fullscreen = 1 ;");
    EXPECT_NE(first.find("window_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 1 ;"), std::string::npos)
        << first;

    const std::string main_window = session.wait_for_window("Quorvane");
    ASSERT_FALSE(main_window.empty());
    session.screenshot("main_window");

    // Options: a window of 640 x 480, no sound.
    session.click(main_window, button_x, options_button_y);
    const std::string options = session.wait_for_window("Quorvane options");
    ASSERT_FALSE(options.empty());
    session.screenshot("options_video");
    session.keys(options, "alt+r Home alt+f");
    session.keys(options, "ctrl+Page_Down");
    session.screenshot("options_sound");
    session.keys(options, "alt+n");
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
    const std::string saved = session.wait_for_config("use_fullscreen = 0 ;");
    EXPECT_NE(saved.find("xaudio_device_name = \"none\" ;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;"), std::string::npos)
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
    EXPECT_NE(game_saw.find("window_width = 640 ;"), std::string::npos) << game_saw;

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
// game at once with the first run's choice, no dialog in the way.
TEST(LauncherWindows, PlusOptionsOnANewUserFolderStartTheGameAtOnce) {
    WindowsSession session;
    if (!session.can_run()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    session.start({"+join", "127.0.0.2"});
    const std::string game_saw = session.get_folder().get_path("game_saw.txt");
    const bool has_started = session.wait_for_file(game_saw);
    if (!has_started) {
        // A dialog in the way: cancel it so that the launcher ends.
        const std::string first_run = session.wait_for_window("Quorvane - first run");
        if (!first_run.empty()) {
            session.keys(first_run, "Escape");
        }
    }
    const test::ChildResult result = session.finish();
    ASSERT_TRUE(has_started) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string config = test::read_file_bytes(game_saw);
    EXPECT_NE(config.find("window_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 1 ;"), std::string::npos)
        << config;
}

TEST(LauncherWindows, TheGameOpensAtTheSizeTheOptionsChose) {
    WindowsSession session(true);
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

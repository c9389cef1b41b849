/*
 * Runs the launcher on a virtual X server, drives it with xdotool and collects what it shows and
 * writes. The constructor fills a temporary folder with the launcher, its UI files and a game,
 * which is either a small script or the sample built by the free function at the end. After
 * start() the launcher runs on a second thread while the test sends input and polls for windows,
 * files or text; finish() joins that thread and hands over the result. Screenshots are decoded
 * from the server's screen file and saved by a small PNG writer.
 */
#include "support/launcher_session.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/display/xwd_screen.h"
#include "zasm/lib/zasm_command.h"

namespace zolt::test {
namespace {

// Most significant byte first, the order PNG uses for its integers and zlib for its checksum: 640
// becomes 00 00 02 80.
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
            // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// The length counts the data alone, but the checksum covers type and data, so the empty IEND chunk
// has length 0 and a checksum over its four letters.
void append_chunk(std::string& png, const char* type, const std::string& data) {
    append_word(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    append_word(png, get_crc(body));
}

// 400 sleeps of 50 ms make about 20 seconds, plus whatever the polled commands take themselves.
constexpr int wait_attempts = 400;
constexpr auto wait_step = std::chrono::milliseconds(50);

}  // namespace

// On failure the picture is left as the caller passed it. On success rows run from the top down.
bool read_screen_picture(const std::string& xwd_path, ScreenPicture* picture) {
    XwdScreen screen;
    if (!screen.read(xwd_path)) {
        return false;
    }
    picture->width = screen.width;
    picture->height = screen.height;
    picture->pixels.assign(size_t{screen.width} * screen.height, 0);
    for (uint32_t y = 0; y < screen.height; ++y) {
        for (uint32_t x = 0; x < screen.width; ++x) {
            const XwdScreen::Rgb rgb = screen.at_from_top(x, y);
            // Packs a pixel as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
            picture->pixels[size_t{y} * screen.width + x] = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        }
    }
    return true;
}

// Stores the pixels in uncompressed deflate blocks, so no compression library is needed and the
// file is slightly larger than the raw pixels.
void save_picture_as_png(const ScreenPicture& picture, const std::string& png_path) {
    std::string raw;
    raw.reserve(size_t{picture.height} * (size_t{picture.width} * 3 + 1));
    for (uint32_t y = 0; y < picture.height; ++y) {
        // PNG starts each row with a filter byte; 0 means the bytes are unfiltered. A row 640
        // pixels wide thus takes 1921 bytes.
        raw += '\0';
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint32_t pixel = picture.get(x, y);
            raw += static_cast<char>(pixel >> 16 & 0xFF);
            raw += static_cast<char>(pixel >> 8 & 0xFF);
            raw += static_cast<char>(pixel & 0xFF);
        }
    }
    std::string deflated = "\x78\x01";
    // A stored block holds its length in 16 bits, so longer data is split: 100000 bytes become
    // blocks of 65535 and 34465, and only the last carries the final flag 1.
    for (size_t offset = 0; offset < raw.size(); offset += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - offset);
        deflated += static_cast<char>(offset + length == raw.size() ? 1 : 0);
        deflated += static_cast<char>(length & 0xFF);
        deflated += static_cast<char>(length >> 8);
        // Deflate wants the length repeated with its bits flipped, low byte first: 34465 is
        // 0x86A1, written A1 86 and then 5E 79.
        deflated += static_cast<char>(~length & 0xFF);
        deflated += static_cast<char>((~length >> 8) & 0xFF);
        deflated.append(raw, offset, length);
    }
    // Adler-32 over the uncompressed bytes, which ends the zlib stream. Reducing at each step
    // keeps both sums below 65521, so sum_b fits the upper 16 bits.
    uint32_t sum_a = 1;
    uint32_t sum_b = 0;
    for (const char byte : raw) {
        sum_a = (sum_a + static_cast<uint8_t>(byte)) % 65521;
        sum_b = (sum_b + sum_a) % 65521;
    }
    append_word(deflated, sum_b << 16 | sum_a);
    std::string header;
    append_word(header, picture.width);
    append_word(header, picture.height);
    // The explicit length 5 keeps the zero bytes, at which a plain literal would end. They follow
    // 8 bits per channel and colour type 2, RGB without alpha.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", deflated);
    append_chunk(png, "IEND", "");
    std::ofstream(png_path, std::ios::binary) << png;
}

// The server is handed the path of screen_folder_ while members are being initialized, so that
// folder must be declared before server_ in the class.
LauncherDesktopSession::LauncherDesktopSession(Game game, const char* screen)
    : server_(screen, screen_folder_.get_folder().c_str()) {
    // Made up front so that write_config() can put a file there before the launcher starts; an
    // ofstream creates no folders.
    std::filesystem::create_directories(get_user_folder());
    std::filesystem::copy_file(ZOLT_LAUNCHER_PATH, folder_.get_path("launcher"));
    std::filesystem::copy(std::string(ZOLT_LAUNCHER_FOLDER) + "/launcher_ui", folder_.get_path("launcher_ui"));
    if (game == Game::stand_in) {
        // The script copies the file named by its second argument to game_saw.txt beside itself,
        // so a test can read what the launcher passed to the game.
        const std::string program =
            folder_.write_file("zolt", "#!/bin/sh\ncp \"$2\" \"$(dirname \"$0\")/game_saw.txt\"\nexit 0\n");
        chmod(program.c_str(), 0755);
    } else {
        install_sample_game(game);
    }
    screenshots_ = std::string(ZOLT_LAUNCHER_FOLDER) + "/../launcher-screenshots";
    std::filesystem::create_directories(screenshots_);
}

// Destroying a joinable std::thread ends the whole process, so a test that returns early without
// finish() still waits here for the launcher.
LauncherDesktopSession::~LauncherDesktopSession() {
    if (runner_.joinable()) {
        runner_.join();
    }
}

bool LauncherDesktopSession::can_run() const {
    return XvfbServer::is_installed() && !read_command_output("command -v xdotool").empty() && server_.is_running();
}

void LauncherDesktopSession::start(const std::vector<std::string>& arguments) {
    run_.arguments = arguments;
    // Home, documents and configuration all lie in the temporary folder, and the process id in the
    // instance name differs between test processes running at once.
    run_.environment_overrides = {
        "DISPLAY=" + server_.get_display(),
        "HOME=" + folder_.get_folder().string(),
        "XDG_DOCUMENTS_DIR=" + folder_.get_path("Documents"),
        "XDG_CONFIG_HOME=" + folder_.get_path("config"),
        "ZOLT_LAUNCHER_INSTANCE_NAME=zolt-launcher-windows-" + std::to_string(getpid()),
        "ZOLT_LAUNCHER_SHOWN_TEXT=" + folder_.get_path("shown.txt"),
        "NO_AT_BRIDGE=1",
        "GTK_THEME=Adwaita",
        "SDL_AUDIODRIVER=dummy",
        "GSETTINGS_BACKEND=memory",
    };
    run_.environment_overrides.insert(run_.environment_overrides.end(), extra_environment_.begin(),
                                      extra_environment_.end());
    run_.working_folder = folder_.get_folder().string();
    run_.timeout_milliseconds = 120000;
    // The thread reads run_ and writes result_ without a lock, so neither may be touched until it
    // is joined.
    runner_ = std::thread([this] { result_ = run_program(folder_.get_path("launcher"), run_); });
}

// Blocks until the launcher ends. It needs an earlier start() and works once per start: joining a
// thread that is not joinable throws.
ChildResult LauncherDesktopSession::finish() {
    runner_.join();
    return result_;
}

// Error output is dropped, so a search that finds nothing comes back empty, which the polling
// loops take as "not there".
std::string LauncherDesktopSession::xdotool(const std::string& arguments) const {
    return read_command_output("DISPLAY=" + server_.get_display() + " xdotool " + arguments + " 2>/dev/null");
}

// Finds the launcher by its executable, then a direct child of it that runs the engine binary. The
// answer is 0 when either is not running. The script game runs under the shell's executable, so it
// is not found here.
pid_t LauncherDesktopSession::find_game_process() const {
    std::error_code error;
    const std::filesystem::path launcher = std::filesystem::canonical(folder_.get_path("launcher"), error);
    if (error) {
        return 0;
    }
    // Processes are collected first because the listing may name the game before the launcher,
    // whose id the second pass needs.
    std::vector<pid_t> processes;
    pid_t launcher_process = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t process = static_cast<pid_t>(std::atoi(name.c_str()));
        processes.push_back(process);
        // Links of other users' processes may be unreadable; the call then gives an empty path,
        // which does not match the launcher.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) == launcher) {
            launcher_process = process;
        }
    }
    // The game is started through a link, while /proc names the real file, so the binary's path is
    // resolved before comparing.
    const std::filesystem::path game = std::filesystem::canonical(ZOLT_BINARY_PATH, error);
    if (launcher_process == 0 || error) {
        return 0;
    }
    for (const pid_t process : processes) {
        // "pid (name) state ppid ...": the name may hold spaces, not ')'s at its end.
        const std::string stat = read_file_bytes("/proc/" + std::to_string(process) + "/stat");
        const size_t name_end = stat.rfind(')');
        int parent = 0;
        // For "42 (my (game)) S 17 1" the scan starts after the last parenthesis, skips the state
        // S and reads parent 17. The executable link is read only for children of the launcher.
        if (name_end != std::string::npos && std::sscanf(stat.c_str() + name_end + 1, " %*c %d", &parent) == 1 &&
            parent == launcher_process &&
            std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error) == game) {
            return process;
        }
    }
    return 0;
}

// The name is placed in an anchored pattern inside single quotes: it must match the whole title,
// characters special to patterns keep their meaning, and an apostrophe would end the quoting. An
// empty answer means the time ran out.
std::string LauncherDesktopSession::wait_for_window(const std::string& name) const {
    for (int attempt = 0; attempt < wait_attempts; ++attempt) {
        const std::string found = xdotool("search --onlyvisible --name '^" + name + "$' | head -1");
        if (!found.empty()) {
            // Let it draw once before anything looks at it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return found;
        }
        std::this_thread::sleep_for(wait_step);
    }
    return "";
}

bool LauncherDesktopSession::wait_for_window_gone(const std::string& name) const {
    for (int attempt = 0; attempt < wait_attempts; ++attempt) {
        if (xdotool("search --onlyvisible --name '^" + name + "$'").empty()) {
            return true;
        }
        std::this_thread::sleep_for(wait_step);
    }
    return false;
}

// True says that the path exists, not that its writer has finished.
bool LauncherDesktopSession::wait_for_file(const std::string& path) const {
    for (int attempt = 0; attempt < wait_attempts && !std::filesystem::exists(path); ++attempt) {
        std::this_thread::sleep_for(wait_step);
    }
    return std::filesystem::exists(path);
}

// Takes xdotool key names separated by spaces, such as "alt+n Return". Focus is moved first
// because the keys go to whichever window holds it.
void LauncherDesktopSession::keys(const std::string& window, const std::string& keys) const {
    xdotool("windowfocus --sync " + window + " key --clearmodifiers --delay 60 " + keys);
    // A page that comes up takes its mnemonics once it is drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

// The text travels in single quotes through the shell, so it must not contain an apostrophe.
void LauncherDesktopSession::type(const std::string& window, const std::string& text) const {
    xdotool("windowfocus --sync " + window + " type --clearmodifiers --delay 20 '" + text + "'");
}

// Coordinates count from the window's top left corner, not the screen's.
void LauncherDesktopSession::click(const std::string& window, int x, int y) const {
    xdotool("mousemove --window " + window + " --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void LauncherDesktopSession::screenshot(const std::string& name) const {
    // The server writes its screen file as it draws; a short pause lets
    // the last frame land.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ScreenPicture picture;
    EXPECT_TRUE(read_screen_picture(screen_folder_.get_path("Xvfb_screen0"), &picture)) << name;
    save_picture_as_png(picture, screenshots_ + "/" + name + ".png");
}

ScreenPicture LauncherDesktopSession::read_screen() const {
    ScreenPicture picture;
    read_screen_picture(screen_folder_.get_path("Xvfb_screen0"), &picture);
    return picture;
}

std::vector<std::string> LauncherDesktopSession::list_visible_windows() const {
    const std::string found = xdotool("search --onlyvisible --name ''");
    std::vector<std::string> windows;
    size_t start = 0;
    while (start < found.size()) {
        // std::min turns "no newline found" into the end of the text, so a last line without a
        // newline still counts: "12\n34" gives 12 and 34.
        const size_t end = std::min(found.find('\n', start), found.size());
        windows.push_back(found.substr(start, end - start));
        start = end + 1;
    }
    return windows;
}

WindowGeometry LauncherDesktopSession::get_geometry(const std::string& window) const {
    // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." in the shell's words.
    const std::string text = xdotool("getwindowgeometry --shell " + window);
    WindowGeometry geometry;
    const auto read = [&text](const char* name) {
        const size_t at = text.find(std::string(name) + "=");
        // For "WIDTH=640" this skips the five letters and the equals sign, and atoi stops at the
        // line's end. A missing name gives 0.
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::char_traits<char>::length(name) + 1);
    };
    geometry.x = read("X");
    geometry.y = read("Y");
    geometry.width = read("WIDTH");
    geometry.height = read("HEIGHT");
    return geometry;
}

// Takes a size such as "640x480" and checks every visible window with that title, not just the
// first. 600 sleeps of 25 ms make about 15 seconds.
bool LauncherDesktopSession::wait_for_window_size(const std::string& name, const std::string& size) const {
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

std::string LauncherDesktopSession::read_config() const {
    return read_file_bytes(get_user_folder() + "/Config.txt");
}

// Replaces the whole file; nothing of the earlier settings is kept.
void LauncherDesktopSession::write_config(const std::string& text) const {
    std::ofstream(get_user_folder() + "/Config.txt", std::ios::binary) << text;
}

// Returns the settings even when the time ran out, so the caller must still check that the text is
// in them.
std::string LauncherDesktopSession::wait_for_config(const std::string& text) const {
    for (int attempt = 0; attempt < wait_attempts && read_config().find(text) == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(wait_step);
    }
    return read_config();
}

// Reads the section under a "=== title" line up to the next "=== " or the end: with "===
// Start\nPlay\n=== Options\n", asking for Start gives "Play\n". Waits up to twice as long as the
// other polls, and an empty answer can also mean an empty section.
std::string LauncherDesktopSession::wait_for_shown_text(const std::string& title) const {
    const std::string heading = "=== " + title + "\n";
    for (int attempt = 0; attempt < wait_attempts * 2; ++attempt) {
        const std::string shown = read_file_bytes(folder_.get_path("shown.txt"));
        const size_t at = shown.find(heading);
        if (at != std::string::npos) {
            const size_t start = at + heading.size();
            const size_t end = shown.find("=== ", start);
            return shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        std::this_thread::sleep_for(wait_step);
    }
    return "";
}

// The test:: prefix is needed because the member of the same name would hide the free function.
void LauncherDesktopSession::install_sample_game(Game game) const {
    // The self-check ends the game; the running sample stays until it is
    // ended from outside.
    test::install_sample_game(folder_, game == Game::sample_self_check);
}

// The assertion inside returns from this function only, so after a failed assembly the remaining
// packs and pack.list are not written, while the caller goes on.
void install_sample_game(const TemporaryFolder& folder, bool quits_after_self_check) {
    std::filesystem::create_symlink(ZOLT_BINARY_PATH, folder.get_path("zolt"));
    // This one line in main is all that differs between the two sample games.
    const char* const quit_line = quits_after_self_check ? "    call builtin(188)\n" : "";
    const std::string main_source = folder.write_file("main.zasm", std::string(R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    push_zero
    push_word code(0, 9, 4)
    start_task
    call code(0, 2, 2)
)") + quit_line + "    end_task\n");
    const std::string pack = folder.get_path("game.pack");
    const std::string content = ZOLT_CONTENT_SOURCE_PATH;
    const std::string self_check = content + "/self_check.zasm";
    const std::string level = content + "/level.zasm";
    const std::string figure = content + "/figure.zasm";
    // Holds bare pointers into the strings above, so those must stay alive and unchanged until the
    // assembler returns.
    std::vector<const char*> arguments = {
        "zasm",        "assemble",    "--key", "0", pack.c_str(), main_source.c_str(), self_check.c_str(),
        level.c_str(), figure.c_str()};
    ASSERT_EQ(tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())), 0);
    for (const char* name : {"textures.pack", "level.pack", "figure.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    // These names must match the assembled pack and the three copied above.
    folder.write_file("pack.list", "game.pack\ntextures.pack\nlevel.pack\nfigure.pack\n");
}

}  // namespace zolt::test

#pragma once
// A launcher installed in a folder of its own, on an X server of its own,
// driven through xdotool, for the tests of its windows. The stand-in game
// program keeps a copy of the configuration it was started with; the real
// one runs the sample's self-check, or a main script of the test's. The
// launcher writes what each of its boxes shows to a file the session reads.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"

namespace zolt::test {

// The X server's screen as its XWD file holds it: 0xRRGGBB a pixel, rows
// from the top.
struct ScreenPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t get(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// False when the file is not a 16- or 32-bit XWD screen.
bool read_screen_picture(const std::string& xwd_path, ScreenPicture* picture);
// Stored without compression, so that no library is needed.
void save_picture_as_png(const ScreenPicture& picture, const std::string& png_path);

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class LauncherDesktopSession {
public:
    // The sample's self-check is the real game's main script unless one is
    // given. The screen is Xvfb's "WIDTHxHEIGHTxDEPTH".
    enum class Game : uint32_t { stand_in, sample_self_check, sample_running };
    explicit LauncherDesktopSession(Game game = Game::stand_in, const char* screen = "1024x768x24");
    ~LauncherDesktopSession();

    bool can_run() const;
    std::string get_user_folder() const { return folder_.get_path("Documents/Harlune/Quorvane"); }
    const TemporaryFolder& get_folder() const { return folder_; }
    // Before start: one more NAME=value of the launcher's environment.
    void add_environment(const std::string& setting) { extra_environment_.push_back(setting); }

    void start(const std::vector<std::string>& arguments);
    ChildResult finish();

    std::string xdotool(const std::string& arguments) const;
    // The game program the launcher started, found as the launcher's child:
    // a window's pid could as well be the launcher's own. 0 when there is none.
    pid_t find_game_process() const;
    // The window of that exact name once it is mapped, or "" after the wait.
    std::string wait_for_window(const std::string& name) const;
    bool wait_for_window_gone(const std::string& name) const;
    bool wait_for_file(const std::string& path) const;
    // Keys go to the window through the keyboard itself.
    void keys(const std::string& window, const std::string& keys) const;
    void type(const std::string& window, const std::string& text) const;
    // A click at a point of the window, the mouse moving there first.
    void click(const std::string& window, int x, int y) const;
    void screenshot(const std::string& name) const;
    ScreenPicture read_screen() const;
    std::vector<std::string> list_visible_windows() const;
    WindowGeometry get_geometry(const std::string& window) const;
    // A visible window of that name and size, looked for until the wait
    // runs out.
    bool wait_for_window_size(const std::string& name, const std::string& size) const;

    std::string read_config() const;
    void write_config(const std::string& text) const;
    // The configuration once it holds that text (it is written as its
    // dialog closes), or as it is after the wait.
    std::string wait_for_config(const std::string& text) const;

    // What the launcher's window of that title showed (its title line left
    // out), once it was mapped; "" after the wait.
    std::string wait_for_shown_text(const std::string& title) const;

private:
    void install_sample_game(Game game) const;

    TemporaryFolder folder_;
    TemporaryFolder screen_folder_;
    XvfbServer server_;
    std::string screenshots_;
    std::vector<std::string> extra_environment_;
    ProgramRun run_;
    std::thread runner_;
    ChildResult result_;
};

// Installs the sample in the folder as the game: the game program, a main
// script that runs the sample's self-check (and then quits, or leaves the
// level running), the sample's packs and their list.
void install_sample_game(const TemporaryFolder& folder, bool quits_after_self_check);

}  // namespace zolt::test

// gtest before Xlib, whose None and Bool macros its headers would meet.
#include <gtest/gtest.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../display/xvfb_server.h"
#include "platform/display/sdl_display_state.h"
#include "platform/display/sdl_window.h"
#include "platform/input/input_backend.h"
#include "platform/input/virtual_keys.h"
#include "support/child_process.h"

namespace zolt::platform {
namespace {

constexpr const char* window_title = "zolt input test";
// Long enough for a loaded machine; only a fault waits this long.
constexpr auto event_deadline = std::chrono::seconds(10);

// Takes every window event waiting, printing what the engine would get as
// typed keys and characters.
void pump() {
    WindowEvent event;
    while (poll_window_event(&event)) {
        if (event.kind == WindowEventKind::key_down) {
            std::fprintf(stderr, "typed key %u\n", get_virtual_key(event.key));
        } else if (event.kind == WindowEventKind::character) {
            std::fprintf(stderr, "typed character %u\n", event.character);
        } else if (event.kind == WindowEventKind::activated) {
            std::fprintf(stderr, "activated\n");
        } else if (event.kind == WindowEventKind::deactivated) {
            std::fprintf(stderr, "deactivated\n");
        }
    }
}

// SDL holds a focus change back for a moment before it reports it, so the
// steps that change the focus pump until the change shows.
template <typename Done>
void pump_until(const char* what, Done done) {
    const auto end = std::chrono::steady_clock::now() + event_deadline;
    for (pump(); !done(); pump()) {
        if (std::chrono::steady_clock::now() >= end) {
            std::fprintf(stderr, "gave up waiting for %s\n", what);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool has_focus(DisplayWindow* window) {
    return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// A round trip on the window's own X connection: the server has sent every
// event of input it took before, so the next pump sees all of it at once.
void sync_with_server(DisplayWindow* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window->window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSync(info.info.x11.display, False);
    } else {
        std::fprintf(stderr, "no X connection: %s\n", SDL_GetError());
    }
}

void print_keys(const char* label) {
    uint8_t state[keyboard_state_size];
    const InputResult result = get_input_backend().get_keyboard_state(state);
    std::fprintf(stderr, "%s read %u down", label, static_cast<uint32_t>(result));
    for (uint32_t scan_code = 0; result == InputResult::ok && scan_code < keyboard_state_size; ++scan_code) {
        if ((state[scan_code] & 0x80) != 0) {
            std::fprintf(stderr, " %u", scan_code);
        }
    }
    std::fprintf(stderr, "\n");
}

void print_mouse(const char* label) {
    MouseState state{};
    const InputResult result = get_input_backend().get_mouse_state(&state);
    std::fprintf(stderr, "%s read %u move %d %d %d buttons %u %u %u\n", label, static_cast<uint32_t>(result), state.x,
                 state.y, state.z, state.buttons[0] >> 7, state.buttons[1] >> 7, state.buttons[2] >> 7);
}

// xdotool has had the server take its input when it returns.
void xdotool(DisplayWindow* window, const std::string& arguments) {
    test::read_command_output("xdotool " + arguments + " 2>&1");
    sync_with_server(window);
    pump();
}

TEST(SdlInputBackend, XKeysButtonsMotionAndTheWheelArriveAsTheDevicesReportThem) {
    test::XvfbServer server;
    if (!test::XvfbServer::is_installed() || test::read_command_output("command -v xdotool").empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const std::string display = server.get_display();
    const test::ChildResult result = test::run_in_child([&] {
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        if (!open_video()) {
            std::fprintf(stderr, "no video\n");
            return;
        }
        PixelFormatRequest request;
        request.red_bits = request.green_bits = request.blue_bits = 8;
        WindowGeometry geometry;
        geometry.width = 200;
        geometry.height = 150;
        DisplayWindow* const window =
            create_display_window(window_title, geometry, choose_pixel_format(request), false);
        show_window(window);
        const std::string id =
            test::read_command_output(std::string("xdotool search --name '") + window_title + "' | head -1");
        std::fprintf(stderr, "window %s\n", id.empty() ? "missing" : "found");
        xdotool(window, "mousemove --window " + id + " 100 75");
        xdotool(window, "windowfocus --sync " + id);
        pump_until("the focus", [&] { return has_focus(window); });

        InputBackend& backend = get_input_backend();
        bool created = false;
        for (InputDeviceKind kind : {InputDeviceKind::keyboard, InputDeviceKind::mouse}) {
            backend.create_device(kind, &created);
            backend.set_data_format(kind);
        }
        backend.set_cooperative_level(InputDeviceKind::keyboard, window, input_non_exclusive | input_foreground);
        backend.set_cooperative_level(InputDeviceKind::mouse, window, input_exclusive | input_foreground);
        std::fprintf(stderr, "acquire %u %u\n", static_cast<uint32_t>(backend.acquire(InputDeviceKind::keyboard)),
                     static_cast<uint32_t>(backend.acquire(InputDeviceKind::mouse)));
        pump();
        print_mouse("start");

        // Keys held over a frame's end go up as they are let go. Each case
        // below starts a frame.
        xdotool(window, "keydown a");
        xdotool(window, "keydown KP_Enter");
        print_keys("held");
        backend.end_frame();
        xdotool(window, "keyup a");
        xdotool(window, "keyup KP_Enter");
        print_keys("released");
        // A tap, down and up before the frame's first read: the reads until
        // the frame ends show it down, however often the events are pumped
        // between them, the read after up.
        backend.end_frame();
        xdotool(window, "key b");
        print_keys("tapped");
        pump();
        print_keys("tapped and pumped");
        backend.end_frame();
        print_keys("after the tap");
        // A tap after the frame's first read: the reads of the next frame
        // show it down too, since the reader that came first in its own
        // frame reads it only there.
        backend.end_frame();
        print_keys("first read of the frame");
        xdotool(window, "key b");
        print_keys("tapped after a read");
        backend.end_frame();
        print_keys("the frame after the late tap");
        backend.end_frame();
        print_keys("after the late tap");
        // A press shown to the frame's first read, let go before the next:
        // down until the frame ends, so that reader sees it.
        backend.end_frame();
        xdotool(window, "keydown b");
        print_keys("pressed before the first read");
        xdotool(window, "keyup b");
        print_keys("let go between reads");
        backend.end_frame();
        print_keys("after the frame it was let go in");
        // Two taps before a read: a read each frame shows down, up, down.
        backend.end_frame();
        xdotool(window, "key b b");
        print_keys("tapped twice");
        backend.end_frame();
        print_keys("between the taps");
        backend.end_frame();
        print_keys("second tap");
        backend.end_frame();
        print_keys("after both taps");
        // A tap read in its frame, and another before that frame ends: the
        // second waits until a read has shown the key up.
        backend.end_frame();
        xdotool(window, "key b");
        print_keys("tapped in the frame");
        xdotool(window, "key b");
        backend.end_frame();
        print_keys("after the frame's tap");
        backend.end_frame();
        print_keys("tap at the frame's end");
        backend.end_frame();
        print_keys("after the tap at the frame's end");
        // A tap whose press was read but not its release: the next tap
        // waits until a read has shown the key up.
        backend.end_frame();
        xdotool(window, "keydown b");
        print_keys("held down");
        backend.end_frame();
        xdotool(window, "keyup b");
        xdotool(window, "key b");
        print_keys("let go and tapped");
        backend.end_frame();
        print_keys("tapped after the read release");
        backend.end_frame();
        print_keys("after the last tap");
        xdotool(window, "key Shift_R");
        xdotool(window, "mousemove_relative -- 12 7");
        print_mouse("moved");
        xdotool(window, "click 4");
        print_mouse("wheel up");
        xdotool(window, "click 5");
        xdotool(window, "click 5");
        print_mouse("wheel down");
        backend.end_frame();
        xdotool(window, "click 1");
        print_mouse("clicked");
        pump();
        backend.end_frame();
        print_mouse("after the click");
        xdotool(window, "mousedown 3");
        print_mouse("right down");
        xdotool(window, "mouseup 3");

        char16_t name[65];
        if (backend.get_key_name(0x1E, name, 65)) {
            std::fprintf(stderr, "name of 30: %c%s\n", static_cast<char>(name[0]), name[1] == 0 ? "" : "...");
        }
        // Another window takes the focus: the devices are lost, and cannot
        // be had back while it keeps it.
        DisplayWindow* const other = create_display_window("other", geometry, choose_pixel_format(request), false);
        show_window(other);
        const std::string other_id = test::read_command_output("xdotool search --name '^other$' | head -1");
        xdotool(window, "windowfocus --sync " + other_id);
        pump_until("the focus to go", [&] {
            uint8_t state[keyboard_state_size];
            return backend.get_keyboard_state(state) != InputResult::ok;
        });
        print_keys("unfocused");
        std::fprintf(stderr, "reacquire %u\n", static_cast<uint32_t>(backend.acquire(InputDeviceKind::keyboard)));
        backend.release_device(InputDeviceKind::mouse);
        backend.release_device(InputDeviceKind::keyboard);
        destroy_display_window(other);
        destroy_display_window(window);
        close_video();
    });
    const std::string& log = result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << log;
    for (const char* expected : {
             "window found\n",
             "acquire 0 0\n",
             // key_a is scan code 30; numpad enter the extended 0x9C.
             "held read 0 down 30 156\n",
             "released read 0 down\n",
             "typed key 65\n",
             "typed character 97\n",
             "typed key 13\n",
             // Either shift key is the generic shift.
             "typed key 16\n",
             // key_b is scan code 48.
             "tapped read 0 down 48\n",
             "tapped and pumped read 0 down 48\n",
             "after the tap read 0 down\n",
             "tapped twice read 0 down 48\n",
             "between the taps read 0 down\n",
             "second tap read 0 down 48\n",
             "after both taps read 0 down\n",
             "tapped after a read read 0 down 48\n",
             "the frame after the late tap read 0 down 48\n",
             "after the late tap read 0 down\n",
             "pressed before the first read read 0 down 48\n",
             "let go between reads read 0 down 48\n",
             "after the frame it was let go in read 0 down\n",
             "tapped in the frame read 0 down 48\n",
             "after the frame's tap read 0 down\n",
             "tap at the frame's end read 0 down 48\n",
             "after the tap at the frame's end read 0 down\n",
             "held down read 0 down 48\n",
             "let go and tapped read 0 down\n",
             "tapped after the read release read 0 down 48\n",
             "after the last tap read 0 down\n",
             "clicked read 0 move 0 0 0 buttons 1 0 0\n",
             "after the click read 0 move 0 0 0 buttons 0 0 0\n",
             "moved read 0 move 12 7 0 buttons 0 0 0\n",
             "wheel up read 0 move 0 0 120 buttons 0 0 0\n",
             "wheel down read 0 move 0 0 -240 buttons 0 0 0\n",
             "right down read 0 move 0 0 0 buttons 0 1 0\n",
             "name of 30: A\n",
             "unfocused read 1 down\n",
             "reacquire 3\n",
         }) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "in:\n" << log;
    }
}

}  // namespace
}  // namespace zolt::platform

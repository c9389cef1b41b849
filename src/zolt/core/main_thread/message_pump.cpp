/*
 * Empties the window's event queue on each pump and passes every event but quit to the typed-key
 * handler and the program's window handler. A quit event or a terminating signal sets a flag under
 * its lock; from then on the pump returns true without polling.
 */
#include "zolt/core/main_thread/message_pump.h"

#include <mutex>

#include "platform/display/sdl_window.h"
#include "platform/system/process.h"
#include "zolt/core/program_services.h"

namespace zolt::core {
namespace {
std::mutex quit_lock;
bool quit_flag = false;
TypedKeyHandler typed_key_handler = nullptr;

void dispatch_window_events() {
    platform::WindowEvent event;
    while (platform::poll_window_event(&event)) {
        if (event.kind == platform::WindowEventKind::quit) {
            request_quit();
            // Events queued behind the quit event stay unread.
            return;
        }
        dispatch_window_event(event);
    }
}
}  // namespace

void dispatch_window_event(const platform::WindowEvent& event) {
    if (typed_key_handler != nullptr) {
        if (event.kind == platform::WindowEventKind::key_down) {
            typed_key_handler(event.key, 0);
        } else if (event.kind == platform::WindowEventKind::character) {
            typed_key_handler(0, event.character);
        }
    }
    if (const auto handle_window_event = get_program_services().handle_window_event) {
        handle_window_event(event);
    }
}

bool pump_messages() {
    {
        // The lock ends with this block because request_quit, reached further down, takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard lock(quit_lock);
        if (quit_flag) {
            return true;
        }
    }
    // A terminating signal is a quit message of this platform too.
    if (platform::is_quit_signalled()) {
        request_quit();
    } else {
        dispatch_window_events();
    }
    // Read afresh, since the dispatch above or another thread may have set the flag meanwhile.
    std::lock_guard lock(quit_lock);
    return quit_flag;
}

void request_quit() {
    std::lock_guard lock(quit_lock);
    quit_flag = true;
}

bool is_quit_requested() {
    std::lock_guard lock(quit_lock);
    return quit_flag;
}

void set_typed_key_handler(TypedKeyHandler handler) {
    typed_key_handler = handler;
}

}  // namespace zolt::core

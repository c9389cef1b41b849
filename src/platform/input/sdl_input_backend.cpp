#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "libs/utility/utf8.h"
#include "platform/display/sdl_display_state.h"
#include "platform/input/input_backend.h"
#include "platform/input/sdl_input_events.h"
#include "platform/input/sdl_scan_codes.h"

namespace zolt::platform {

namespace {

// The devices keep their state from the window's events: keys and buttons
// as they go down and up, movement summed until it is read. A foreground
// device reads only while its window has the focus; the focus's loss takes
// the devices away as the system would.
//
// The game's tasks read the state once a frame each, so a key or button that
// goes down and up again between two reads (a quick tap at a low frame rate,
// or synthetic input) would never be seen. Its release is held back until
// every task has read it down: to the end of the frame it went down in, or,
// when it went down after that frame's first read, to the end of the next
// (the tasks that read before it see it there). The window's events are
// pumped between the tasks, so a release let go at once would hide the tap
// from the tasks after it, and one let go at its frame's end from those before.
class SdlInputBackend final : public InputBackend {
public:
    InputResult create_interface(bool* created) override {
        *created = true;
        return InputResult::ok;
    }

    InputResult create_device(InputDeviceKind kind, bool* created) override {
        Device& device = get_device(kind);
        device = Device{};
        device.created = true;
        *created = true;
        clear_state(kind);
        return InputResult::ok;
    }

    InputResult set_data_format(InputDeviceKind kind) override {
        return get_device(kind).created ? InputResult::ok : InputResult::failed;
    }

    InputResult set_cooperative_level(InputDeviceKind kind, DisplayWindow* window, uint32_t level) override {
        Device& device = get_device(kind);
        if (!device.created || window == nullptr || window->window == nullptr) {
            return InputResult::failed;
        }
        device.window_id = SDL_GetWindowID(window->window);
        device.level = level;
        return InputResult::ok;
    }

    InputResult acquire(InputDeviceKind kind) override {
        Device& device = get_device(kind);
        if (!device.created || device.window_id == 0) {
            return InputResult::failed;
        }
        SDL_Window* const window = SDL_GetWindowFromID(device.window_id);
        if (window == nullptr) {
            return InputResult::failed;
        }
        if ((device.level & input_foreground) != 0 && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) == 0) {
            return InputResult::other_application_has_priority;
        }
        if (!device.acquired && kind == InputDeviceKind::mouse) {
            // Movement from before the device was taken is not the game's.
            mouse_.x = mouse_.y = mouse_.z = 0;
            if ((device.level & input_exclusive) != 0) {
                SDL_SetRelativeMouseMode(SDL_TRUE);
            }
        }
        device.acquired = true;
        device.lost = false;
        return InputResult::ok;
    }

    InputResult unacquire(InputDeviceKind kind) override {
        Device& device = get_device(kind);
        if (!device.created) {
            return InputResult::failed;
        }
        let_go(kind);
        return InputResult::ok;
    }

    void release_device(InputDeviceKind kind) override {
        let_go(kind);
        get_device(kind) = Device{};
    }

    InputResult get_keyboard_state(uint8_t (&state)[keyboard_state_size]) override {
        const InputResult result = check_readable(InputDeviceKind::keyboard);
        if (result == InputResult::ok) {
            std::memcpy(state, keys_, sizeof keys_);
            key_latches_.mark_read();
        }
        return result;
    }

    InputResult get_mouse_state(MouseState* state) override {
        const InputResult result = check_readable(InputDeviceKind::mouse);
        if (result == InputResult::ok) {
            *state = mouse_;
            mouse_.x = mouse_.y = mouse_.z = 0;
            button_latches_.mark_read();
        }
        return result;
    }

    bool get_key_name(uint32_t scan_code, char16_t* name, uint32_t capacity) override {
        if (!get_device(InputDeviceKind::keyboard).created || capacity == 0) {
            return false;
        }
        const SDL_Scancode scancode = get_sdl_scancode(scan_code);
        if (scancode == SDL_SCANCODE_UNKNOWN) {
            return false;
        }
        // The key's name on the current layout, as the keyboard shows it.
        const char* text = SDL_GetKeyName(SDL_GetKeyFromScancode(scancode));
        if (text == nullptr || *text == 0) {
            text = SDL_GetScancodeName(scancode);
        }
        if (text == nullptr || *text == 0) {
            return false;
        }
        copy_utf8_to_utf16(text, name, capacity);
        return true;
    }

    bool are_mouse_buttons_swapped() override { return false; }

    void end_frame() override {
        key_latches_.release_read(keys_);
        button_latches_.release_read(mouse_.buttons);
    }

    void handle_event(const SDL_Event& event) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (is_device_window(InputDeviceKind::keyboard, event.key.windowID)) {
                const uint32_t scan_code = get_scan_code(event.key.keysym.scancode);
                if (scan_code != 0) {
                    key_latches_.change(keys_, scan_code, event.type == SDL_KEYDOWN);
                }
            }
            break;
        case SDL_MOUSEMOTION:
            if (is_acquired_mouse_window(event.motion.windowID)) {
                mouse_.x += event.motion.xrel;
                mouse_.y += event.motion.yrel;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (is_device_window(InputDeviceKind::mouse, event.button.windowID)) {
                const uint32_t button = get_button_index(event.button.button);
                if (button < mouse_button_count) {
                    button_latches_.change(mouse_.buttons, button, event.type == SDL_MOUSEBUTTONDOWN);
                }
            }
            break;
        case SDL_MOUSEWHEEL:
            if (is_acquired_mouse_window(event.wheel.windowID)) {
                const int32_t steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
                mouse_.z += steps * mouse_wheel_step;
            }
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                lose_focus(event.window.windowID);
            }
            break;
        default:
            break;
        }
    }

private:
    // Per key or button: a press no read has shown yet, whether it was down
    // before its frame's first read, whether every read of a whole frame
    // has shown it, and a release held back until then. A press that comes
    // before the press and release ahead of it were shown waits its turn:
    // each shows down to one read after a read that showed the key up, so
    // that a reader polling once a frame counts two quick taps as two.
    template <uint32_t count>
    class Latches {
    public:
        void change(uint8_t* state, uint32_t index, bool down) {
            // A press waits while the one before it, or the release after
            // it, has not been shown: a release held back to the frame's end
            // has not, even once a read has shown the press.
            if (queued_[index] > 0 || (down && (held_release_[index] || up_unread_[index]))) {
                if (down) {
                    queued_[index] = static_cast<uint8_t>(std::min<uint32_t>(queued_[index] + 1u, queue_limit));
                }
                queued_held_[index] = down;
            } else if (down) {
                state[index] = 0x80;
                unread_[index] = true;
                held_release_[index] = false;
                down_from_first_read_[index] = !read_in_frame_;
                shown_[index] = false;
            } else if (!shown_[index]) {
                held_release_[index] = true;
            } else {
                set_up(state, index);
            }
        }

        void mark_read() {
            std::memset(unread_, 0, sizeof unread_);
            std::memset(up_unread_, 0, sizeof up_unread_);
            read_in_frame_ = true;
        }

        void release_read(uint8_t* state) {
            for (uint32_t index = 0; index < count; ++index) {
                if (state[index] != 0 && !unread_[index] && down_from_first_read_[index]) {
                    shown_[index] = true;
                }
                // Down as the next frame begins: each of its reads sees it.
                down_from_first_read_[index] = true;
                if (held_release_[index] && shown_[index]) {
                    set_up(state, index);
                } else if (queued_[index] > 0 && state[index] == 0 && !up_unread_[index]) {
                    --queued_[index];
                    state[index] = 0x80;
                    unread_[index] = true;
                    shown_[index] = false;
                    held_release_[index] = queued_[index] > 0 || !queued_held_[index];
                }
            }
            read_in_frame_ = false;
        }

        void clear() { *this = Latches{}; }

    private:
        // Taps beyond these within a frame are the keyboard's repeat at best.
        static constexpr uint32_t queue_limit = 8;

        void set_up(uint8_t* state, uint32_t index) {
            state[index] = 0;
            held_release_[index] = false;
            up_unread_[index] = true;
        }

        bool unread_[count] = {};
        bool down_from_first_read_[count] = {};
        bool shown_[count] = {};
        bool read_in_frame_ = false;
        bool held_release_[count] = {};
        bool up_unread_[count] = {};
        uint8_t queued_[count] = {};
        bool queued_held_[count] = {};
    };

    struct Device {
        bool created = false;
        bool acquired = false;
        bool lost = false;
        uint32_t window_id = 0;
        uint32_t level = 0;
    };

    Device& get_device(InputDeviceKind kind) { return devices_[static_cast<uint32_t>(kind)]; }

    bool is_device_window(InputDeviceKind kind, uint32_t window_id) {
        const Device& device = get_device(kind);
        return device.created && device.window_id != 0 && device.window_id == window_id;
    }

    bool is_acquired_mouse_window(uint32_t window_id) {
        return is_device_window(InputDeviceKind::mouse, window_id) && get_device(InputDeviceKind::mouse).acquired;
    }

    // Left, right, middle, then the side buttons.
    static uint32_t get_button_index(uint8_t button) {
        switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return button - 1u;
        }
    }

    void let_go(InputDeviceKind kind) {
        Device& device = get_device(kind);
        if (device.acquired && kind == InputDeviceKind::mouse && (device.level & input_exclusive) != 0) {
            SDL_SetRelativeMouseMode(SDL_FALSE);
        }
        device.acquired = false;
    }

    // No key-up or button-up events come once the focus has gone.
    void lose_focus(uint32_t window_id) {
        for (InputDeviceKind kind : {InputDeviceKind::keyboard, InputDeviceKind::mouse}) {
            Device& device = get_device(kind);
            if (!device.created || device.window_id != window_id || (device.level & input_foreground) == 0) {
                continue;
            }
            if (device.acquired) {
                let_go(kind);
                device.lost = true;
            }
            clear_state(kind);
        }
    }

    void clear_state(InputDeviceKind kind) {
        if (kind == InputDeviceKind::keyboard) {
            std::memset(keys_, 0, sizeof keys_);
            key_latches_.clear();
        } else {
            mouse_ = MouseState{};
            button_latches_.clear();
        }
    }

    InputResult check_readable(InputDeviceKind kind) {
        Device& device = get_device(kind);
        if (device.lost) {
            return InputResult::input_lost;
        }
        return device.acquired ? InputResult::ok : InputResult::not_acquired;
    }

    // Whole characters that fit with the terminating NUL.
    static void copy_utf8_to_utf16(const char* text, char16_t* name, uint32_t capacity) {
        std::u16string units;
        const std::string_view bytes(text);
        for (size_t index = 0; index < bytes.size();) {
            const size_t before = units.size();
            append_utf16(units, decode_utf8(bytes, &index));
            if (units.size() + 1 > capacity) {
                units.resize(before);
                break;
            }
        }
        units.copy(name, units.size());
        name[units.size()] = 0;
    }

    Device devices_[2];
    uint8_t keys_[keyboard_state_size] = {};
    MouseState mouse_{};
    Latches<keyboard_state_size> key_latches_;
    Latches<mouse_button_count> button_latches_;
};

SdlInputBackend sdl_input_backend;
InputBackend* installed_backend = nullptr;

}  // namespace

InputBackend& get_input_backend() {
    return installed_backend != nullptr ? *installed_backend : sdl_input_backend;
}

void set_input_backend(InputBackend* backend) {
    installed_backend = backend;
}

void handle_input_event(const SDL_Event& event) {
    sdl_input_backend.handle_event(event);
}

}  // namespace zolt::platform

/*
 * Turns device state into messages. A poll posts a start message, reads keyboard and mouse into
 * the down set, derives the actions from that set and posts an end message, so the actions must
 * come after both devices. The shared input state also holds the clock selector, the taken set and
 * which devices exist; a lock keeps device reads apart from acquire and unacquire. Typed keys go
 * from the message pump's handler straight to a message, on the clocks of the latest poll.
 */
#include "zolt/core/input/input.h"

#include <cmath>
#include <mutex>

#include "libs/utility/config_variable_table.h"
#include "libs/utility/fatal_error.h"
#include "platform/input/input_backend.h"
#include "platform/input/virtual_keys.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/input/input_codes.h"
#include "zolt/core/main_thread/message_pump.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/program_services.h"
#include "zolt/core/script_objects/string_object.h"

namespace zolt::core {

namespace {

using platform::InputDeviceKind;
using platform::InputResult;

constexpr uint32_t reacquire_attempts = 10;
constexpr uint32_t key_name_length = 64;
constexpr uint32_t wheel_up_button = 3;
constexpr uint32_t wheel_down_button = 4;

struct InputState {
    // Kept from the latest poll, as typed keys arrive without a selector of their own.
    uint32_t clock_selector = 0;
    float level = 0.0f;
    // One bit per code: code 70 is bit 6 of word 2.
    uint32_t down[input_code_limit / 32] = {};
    // Keys and buttons pressed while something over the game had the input:
    // the game sees them up until they are let go, so nothing pressed there
    // acts in the game, not even when it is held past the end.
    uint32_t taken[input_code_limit / 32] = {};
    // The first poll after it let go still takes what is held: those keys
    // went down while it had them (the game polls every frame).
    bool captured_at_last_poll = false;
    bool interface_created = false;
    bool keyboard = false;
    bool mouse = false;
};

InputState input;
// Not recursive: code that runs under it, such as reacquire, must call the backend directly and
// not acquire_input_devices.
std::mutex input_lock;

constexpr uint32_t local_user_codes[local_user_count] = {0x0F, 0x1F, 0x2F, 0x3F};

bool is_down(uint32_t code) {
    return code < input_code_limit && (input.down[code / 32] >> (code % 32) & 1) != 0;
}

void set_property_u32(Message* message, uint32_t id, uint32_t value) {
    Property property;
    property.set_u32(id, value);
    message->set_property(id, property);
}

void set_property_float(Message* message, uint32_t id, float value) {
    Property property;
    property.set_float(id, value);
    message->set_property(id, property);
}

// The id is the kind with the code in its low bits: code 0x10 going down posts 0xA0010.
void post_code_message(uint32_t kind, uint32_t code, float value) {
    Message* const message = post_message_to_enabled_clocks(input.clock_selector, kind | code);
    if (message == nullptr) {
        return;
    }
    set_property_float(message, input_property::value, value);
    set_property_u32(message, input_property::fixed_1, 0xFFFFFFFF);
    set_property_u32(message, input_property::fixed_2, 0xFFFFFFFF);
}

// Device codes and actions both change the down set here. A code down for three polls posts down
// and held on the first, held on the next two, then up when it is let go.
void update_code(uint32_t code, bool down) {
    uint32_t& word = input.down[code / 32];
    const uint32_t bit = 1u << (code % 32);
    if (((word & bit) != 0) != down) {
        // The bit flips before the post, so a change that no clock takes is still recorded and is
        // not reported at a later poll.
        word ^= bit;
        if (down) {
            post_code_message(input_down_message, code, 1.0f);
        } else {
            post_code_message(input_up_message, code, 0.0f);
        }
    }
    if (down) {
        post_code_message(input_held_message, code, 1.0f);
    }
}

bool is_input_captured() {
    const auto captured = get_program_services().is_input_captured;
    return captured != nullptr && captured();
}

// A key or button as the device has it, as the game may see it.
void update_device_code(uint32_t code, bool down, bool captured) {
    uint32_t& word = input.taken[code / 32];
    const uint32_t bit = 1u << (code % 32);
    // Only a release lifts the mark, even after the capture has ended; the next press then counts.
    if (!down) {
        word &= ~bit;
    } else if (captured) {
        // A key held since before the capture is marked too, so the game gets its up message now.
        word |= bit;
    }
    update_code(code, down && (word & bit) == 0);
}

// Retries while the backend keeps answering input_lost, 10 times at most; another failure ends it
// at once. The caller holds the input lock.
bool reacquire(InputDeviceKind kind) {
    platform::InputBackend& backend = platform::get_input_backend();
    for (uint32_t attempt = 0; attempt < reacquire_attempts; ++attempt) {
        const InputResult result = backend.acquire(kind);
        if (result == InputResult::ok) {
            return true;
        }
        if (result != InputResult::input_lost) {
            return false;
        }
    }
    return false;
}

// A failed read is retried once after the device is acquired again.
template <typename Read>
bool read_device(InputDeviceKind kind, Read read) {
    // Held across the read, the reacquire and the second read, so no other thread can unacquire
    // the device between them.
    std::lock_guard lock(input_lock);
    const bool present = kind == InputDeviceKind::keyboard ? input.keyboard : input.mouse;
    if (!present) {
        return false;
    }
    if (read() == InputResult::ok) {
        return true;
    }
    return reacquire(kind) && read() == InputResult::ok;
}

void poll_keyboard(bool captured) {
    uint8_t state[platform::keyboard_state_size];
    const bool read = read_device(InputDeviceKind::keyboard, [&] {
        // Runs again on the retry, so nothing a failed read left in the buffer is taken for a key.
        for (uint8_t& byte : state) {
            byte = 0;
        }
        return platform::get_input_backend().get_keyboard_state(state);
    });
    // A failed read leaves the down set as it was: keys held before stay down, with no up or held
    // messages for them from this poll.
    if (!read) {
        return;
    }
    for (uint32_t scan_code = 0; scan_code < scan_code_count; ++scan_code) {
        const bool down = scan_code < platform::keyboard_state_size && (state[scan_code] & 0x80) != 0;
        update_device_code(get_scan_code_input(scan_code), down, captured);
    }
}

void post_movement_message(int32_t x_movement, int32_t y_movement, int32_t wheel) {
    float x = static_cast<float>(x_movement) * mouse_sensitivity_x;
    float y = static_cast<float>(y_movement) * mouse_sensitivity_y;
    const Clock* const real_time = event_server.find_clock(0);
    const float last_step = real_time != nullptr ? static_cast<float>(real_time->last_step) : 0.0f;
    // The threshold scales with the last step of clock 0, so what counts as fast motion follows
    // the frame's length. Without that clock it is 0 and any nonzero motion is accelerated.
    const float threshold = last_step * 0.00001f * mouse_acceleration_threshold;
    // Squares are compared, which spares a square root: x 3 and y 4 give 25, over a threshold of 4
    // but not of 5.
    if (x * x + y * y > threshold * threshold) {
        x *= mouse_acceleration_factor;
        y *= mouse_acceleration_factor;
    }
    Message* const message = post_message_to_enabled_clocks(input.clock_selector, input_movement_message);
    if (message == nullptr) {
        return;
    }
    Property movement;
    const float vector[2] = {x, y};
    movement.set_floats(input_property::movement, vector, 2);
    message->set_property(input_property::movement, movement);
    set_property_float(message, input_property::wheel, static_cast<float>(wheel));
}

void poll_mouse(bool captured) {
    platform::MouseState state;
    const bool read = read_device(InputDeviceKind::mouse, [&] {
        state = platform::MouseState{};
        return platform::get_input_backend().get_mouse_state(&state);
    });
    if (!read) {
        return;
    }
    // What the mouse did meanwhile is read and dropped, not saved for later.
    if (captured) {
        state.x = state.y = state.z = 0;
    }
    const int32_t x = state.x;
    // Upward motion is positive; the negation wraps on purpose at the limit.
    const int32_t y = static_cast<int32_t>(0u - static_cast<uint32_t>(state.y));
    const int32_t wheel = state.z;
    const bool swapped = platform::get_input_backend().are_mouse_buttons_swapped();
    uint32_t buttons = 0;
    // With the buttons swapped, device button 1 sets bit 0, so the left code stands for the
    // primary button.
    buttons |= (state.buttons[swapped ? 1 : 0] & 0x80) != 0 ? 1u : 0u;
    buttons |= (state.buttons[swapped ? 0 : 1] & 0x80) != 0 ? 2u : 0u;
    buttons |= (state.buttons[2] & 0x80) != 0 ? 4u : 0u;
    // A wheel turn is a press that lasts as long as polls bring motion: a wheel of 120 sets bit 3,
    // and the next poll without motion posts the up message. Turning through two polls in a row
    // gives one down message.
    buttons |= wheel > 0 ? 1u << wheel_up_button : 0u;
    buttons |= wheel < 0 ? 1u << wheel_down_button : 0u;
    for (uint32_t button = 0; button < mouse_button_code_count; ++button) {
        update_device_code(mouse_left_code + button, (buttons >> button & 1) != 0, captured);
    }
    if (x != 0 || y != 0 || wheel != 0) {
        post_movement_message(x, y, wheel);
    }
}

// An action is down while one or more of its codes is, so letting go of one of two held keys posts
// no up message.
void poll_actions() {
    for (uint32_t action = 0; action < action_count; ++action) {
        bool down = false;
        for (uint32_t slot = 0; slot < binding_slot_count && !down; ++slot) {
            const uint32_t code = get_action_binding(action, slot);
            if (code == 0) {
                break;
            }
            // A binding may name another action: a lower one gives this poll's state, a higher one
            // still the last poll's.
            down = is_down(code);
        }
        update_code(first_action_code + action, down);
    }
}

void post_simple_message(uint32_t id) {
    post_message_to_enabled_clocks(input.clock_selector, id);
}

// Keeps none on failure, as creation must.
bool create_device(InputDeviceKind kind, platform::DisplayWindow* window, uint32_t level, bool* present) {
    platform::InputBackend& backend = platform::get_input_backend();
    bool created = false;
    if (backend.create_device(kind, &created) != InputResult::ok) {
        return false;
    }
    if (!created) {
        set_fatal_exit_code(ExitCode::input);
        ZOLT_ERROR("IDirectInput8::CreateDevice succeeded but returned a NULL interface.");
    }
    *present = true;
    // The device exists by now, so a failed set-up must release it and take the flag back, or
    // later reads would use a device that is not set up.
    if (backend.set_data_format(kind) != InputResult::ok ||
        backend.set_cooperative_level(kind, window, level) != InputResult::ok) {
        backend.release_device(kind);
        *present = false;
        return false;
    }
    return true;
}

}  // namespace

void initialize_input() {
    input = InputState{};
    clear_input_bindings();
    build_input_tables();
}

bool create_direct_input() {
    bool created = false;
    if (platform::get_input_backend().create_interface(&created) != InputResult::ok) {
        return false;
    }
    if (!created) {
        set_fatal_exit_code(ExitCode::input);
        ZOLT_ERROR("DirectInput8Create succeeded but returned a NULL interface.");
    }
    input.interface_created = true;
    return true;
}

bool create_input_devices(platform::DisplayWindow* window) {
    if (!create_device(InputDeviceKind::keyboard, window, platform::input_non_exclusive | platform::input_foreground,
                       &input.keyboard) ||
        !create_device(InputDeviceKind::mouse, window, platform::input_exclusive | platform::input_foreground,
                       &input.mouse)) {
        release_input_devices();
        return false;
    }
    // The result is not needed: a device that cannot be acquired yet is tried again when a read of
    // it fails.
    acquire_input_devices();
    return true;
}

// Each device is unacquired before it is released, and its flag is cleared so that a second call
// does nothing and reads skip it.
void release_input_devices() {
    platform::InputBackend& backend = platform::get_input_backend();
    if (input.mouse) {
        backend.unacquire(InputDeviceKind::mouse);
        backend.release_device(InputDeviceKind::mouse);
        input.mouse = false;
    }
    if (input.keyboard) {
        backend.unacquire(InputDeviceKind::keyboard);
        backend.release_device(InputDeviceKind::keyboard);
        input.keyboard = false;
    }
}

void acquire_input_devices() {
    std::lock_guard lock(input_lock);
    platform::InputBackend& backend = platform::get_input_backend();
    if (input.keyboard) {
        backend.acquire(InputDeviceKind::keyboard);
    }
    if (input.mouse) {
        backend.acquire(InputDeviceKind::mouse);
    }
}

void unacquire_input_devices() {
    std::lock_guard lock(input_lock);
    platform::InputBackend& backend = platform::get_input_backend();
    if (input.mouse) {
        backend.unacquire(InputDeviceKind::mouse);
    }
    if (input.keyboard) {
        backend.unacquire(InputDeviceKind::keyboard);
    }
}

void poll_input(uint32_t clock_selector) {
    input.clock_selector = clock_selector;
    post_simple_message(input_poll_start_message);
    const bool captured_now = is_input_captured();
    // If the capture ends between polls 5 and 6, poll 6 still counts as captured and poll 7 is the
    // first free one.
    const bool captured = captured_now || input.captured_at_last_poll;
    input.captured_at_last_poll = captured_now;
    poll_keyboard(captured);
    poll_mouse(captured);
    poll_actions();
    post_simple_message(input_poll_end_message);
}

void end_input_frame() {
    std::lock_guard lock(input_lock);
    platform::get_input_backend().end_frame();
}

void post_typed_key_message(uint32_t virtual_key, uint32_t character, bool flag) {
    if (!flag) {
        return;
    }
    const uint32_t code = get_virtual_key_input(virtual_key);
    Message* const message = post_message_to_enabled_clocks(input.clock_selector, input_typed_message | code);
    if (message == nullptr) {
        return;
    }
    set_property_float(message, input_property::value, 1.0f);
    set_property_u32(message, input_property::fixed_1, 0xFFFFFFFF);
    // This is 0 here, where key and button messages carry 0xFFFFFFFF; the character property below
    // is also peculiar to typed messages.
    set_property_u32(message, input_property::fixed_2, 0);
    set_property_u32(message, input_property::character, character);
}

bool is_input_active(uint32_t code, uint32_t user) {
    return user == any_input_user && is_down(code);
}

bool write_input_name(uint32_t code, String* string) {
    // Emptied before the checks, so a false return leaves no old text behind.
    string->clear();
    uint32_t scan_code;
    if (code >= first_named_key_code && code < first_raw_key_code) {
        scan_code = find_input_scan_code(code);
    } else if (code >= first_raw_key_code && code < first_raw_key_code + scan_code_count) {
        scan_code = code - first_raw_key_code;
    } else {
        return false;
    }
    if (!input.keyboard) {
        return false;
    }
    char16_t name[key_name_length + 1];
    if (!platform::get_input_backend().get_key_name(scan_code, name, key_name_length + 1)) {
        return false;
    }
    string->append_utf16_string(name);
    return true;
}

uint32_t get_local_user_code(uint32_t slot) {
    return slot < local_user_count ? local_user_codes[slot] : 0xFFFFFFFF;
}

uint32_t get_local_user_slot(uint32_t code) {
    // Bits 4 and 5 pick the slot and the comparison checks the rest: 0x2F gives slot 2, while
    // 0x12F also picks 2 but does not match.
    const uint32_t slot = code >> 4 & 3;
    return local_user_codes[slot] == code ? slot : 0xFFFFFFFF;
}

void set_input_level(float level) {
    // A value that is not a number keeps nothing of it.
    input.level = std::isnan(level) ? 0.0f : std::fmin(std::fmax(level, 0.0f), 1.0f);
}

float get_input_level() {
    return input.level;
}

namespace {

ConfigHook input_binding_hook;

// Characters above the basic plane arrive as two halves, as scripts' text
// keeps them. What is typed into something over the game is not the game's.
void handle_typed_key(uint32_t key, uint32_t character) {
    if (is_input_captured()) {
        return;
    }
    if (character == 0) {
        post_typed_key_message(platform::get_virtual_key(key), 0, true);
    } else if (character >= 0x10000 && character <= 0x10FFFF) {
        // The high half goes first. 0x1F600 has the offset 0xF600, which gives 0xD83D from its
        // upper ten bits and 0xDE00 from its lower ten.
        const uint32_t offset = character - 0x10000;
        post_typed_key_message(0xFFFFFFFF, 0xD800 + (offset >> 10), true);
        post_typed_key_message(0xFFFFFFFF, 0xDC00 + (offset & 0x3FF), true);
    } else {
        post_typed_key_message(0xFFFFFFFF, character, true);
    }
}

// Program start: the tables, the configuration hook, and what the message
// pump needs of this layer; the program connects the window's input hooks.
struct InputStart {
    InputStart() {
        initialize_input();
        input_binding_hook.set = &parse_input_binding;
        input_binding_hook.dump = &dump_input_bindings;
        get_config_variable_table().register_hook(&input_binding_hook);
        set_typed_key_handler(&handle_typed_key);
    }
};

// Defined last because statics in one source file are constructed in order: the state and the hook
// it uses must exist first.
const InputStart input_start;

}  // namespace

}  // namespace zolt::core

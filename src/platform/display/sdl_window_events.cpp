/*
 * Turns SDL's event queue into the engine's window events, handed out one at a time by
 * poll_window_event. Each polled event goes to handle_input_event first and then to translate,
 * which fills in a window event or drops it. One text event can hold several characters, so these
 * are decoded into a queue that is emptied before SDL is asked again. post_window_event feeds the
 * same SDL queue from the other end, which keeps posted and system events in order.
 */
#include <SDL.h>

#include "platform/display/sdl_display_state.h"
#include "platform/display/sdl_window.h"
#include "platform/input/sdl_input_events.h"

namespace zolt::platform {

namespace {

// Characters of one text event wait here until they are taken one by one.
constexpr uint32_t pending_character_capacity = SDL_TEXTINPUTEVENT_TEXT_SIZE;
// The decoder stores at most one code point per byte, so an array as long as the text field holds
// a whole event.
uint32_t pending_characters[pending_character_capacity];
uint32_t pending_character_count = 0;
uint32_t pending_character_index = 0;

// Decodes UTF-8; a malformed sequence is skipped a byte at a time.
void queue_characters(const char* text) {
    // Resetting loses nothing, because poll_window_event fetches a new SDL event only after the
    // queued characters have been taken.
    pending_character_count = 0;
    pending_character_index = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes != 0 && pending_character_count < pending_character_capacity) {
        const unsigned char lead = *bytes;
        uint32_t length = 0;
        uint32_t code_point = 0;
        if (lead < 0x80) {
            length = 1;
            code_point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code_point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code_point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code_point = lead & 0x07;
        } else {
            ++bytes;
            continue;
        }
        uint32_t index = 1;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
        // 0xE9. The ending zero fails the test, so a cut-off sequence is not read past the end of
        // the text.
        for (; index < length && (bytes[index] & 0xC0) == 0x80; ++index) {
            code_point = (code_point << 6) | (bytes[index] & 0x3F);
        }
        if (index < length) {
            // Only the lead byte is dropped, so the bytes after it are examined anew: C3 41 still
            // yields 0x41.
            ++bytes;
            continue;
        }
        bytes += length;
        pending_characters[pending_character_count++] = code_point;
    }
}

bool is_game_window_event(const SDL_Event& event) {
    const DisplayWindow* game_window = get_sdl_display_state().game_window;
    // Key and text events are checked through the window member too; SDL's event union keeps
    // windowID at the same place in all three structures.
    return game_window != nullptr && event.window.windowID == SDL_GetWindowID(game_window->window);
}

// True when the SDL event is one the engine sees.
bool translate(const SDL_Event& event, WindowEvent* out) {
    const SdlDisplayState& state = get_sdl_display_state();
    if (event.type == SDL_QUIT) {
        out->kind = WindowEventKind::quit;
        return true;
    }
    // The type number is assigned at run time, so it cannot be a case label below. The kind
    // travels in the user code, where post_window_event put it.
    if (state.private_event_type != 0 && event.type == state.private_event_type) {
        out->kind = static_cast<WindowEventKind>(event.user.code);
        return true;
    }
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (!is_game_window_event(event)) {
            return false;
        }
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out->kind = WindowEventKind::close;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out->kind = WindowEventKind::activated;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out->kind = WindowEventKind::deactivated;
            return true;
        default:
            return false;
        }
    case SDL_KEYDOWN:
        if (!is_game_window_event(event)) {
            return false;
        }
        out->kind = WindowEventKind::key_down;
        out->key = static_cast<uint32_t>(event.key.keysym.sym);
        out->shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        return true;
    case SDL_TEXTINPUT:
        if (!is_game_window_event(event)) {
            return false;
        }
        queue_characters(event.text.text);
        // No event is reported yet; the loop in poll_window_event goes round again and takes the
        // first queued character, or the next SDL event if the text was empty.
        return false;
    default:
        return false;
    }
}

}  // namespace

bool poll_window_event(WindowEvent* event) {
    if (!get_sdl_display_state().video_open) {
        return false;
    }
    for (;;) {
        if (pending_character_index < pending_character_count) {
            *event = WindowEvent{};
            event->kind = WindowEventKind::character;
            event->character = pending_characters[pending_character_index++];
            return true;
        }
        SDL_Event sdl_event;
        if (SDL_PollEvent(&sdl_event) == 0) {
            return false;
        }
        // Input handling sees the event before translate can reject it, so events the window layer
        // drops still reach it.
        handle_input_event(sdl_event);
        *event = WindowEvent{};
        // The output was reset just before this, so its contents mean something only when the
        // function returns true.
        if (translate(sdl_event, event)) {
            return true;
        }
    }
}

void post_window_event(WindowEventKind kind) {
    const SdlDisplayState& state = get_sdl_display_state();
    if (!state.video_open) {
        return;
    }
    SDL_Event event{};
    switch (kind) {
    case WindowEventKind::quit:
        event.type = SDL_QUIT;
        break;
    case WindowEventKind::close:
        // Without a game window there is nothing to close, and the request is dropped.
        if (state.game_window == nullptr) {
            return;
        }
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        // translate accepts a close only with the game window's number, so a posted one must carry
        // it.
        event.window.windowID = SDL_GetWindowID(state.game_window->window);
        break;
    default:
        // Other kinds travel as the private event type with the kind as its code, and translate
        // casts it back.
        event.type = state.private_event_type;
        event.user.code = static_cast<Sint32>(kind);
        break;
    }
    SDL_PushEvent(&event);
}

}  // namespace zolt::platform

#pragma once
// Knocking the sample's crate stack over as a player does from the starting
// view: the stack settles in two seconds of the level's frames, then a click
// a second knocks the crate in sight out, and the top crate is down within
// the second after the last click.
#include <cstdint>

#include "platform/input/fake_input_backend.h"

namespace zolt::test {

constexpr uint32_t stack_knock_first_click = 180;
constexpr uint32_t stack_knock_clicks = 4;
constexpr uint32_t stack_knock_last_frame = stack_knock_first_click + 60 * stack_knock_clicks + 60;

// Holds the left button down for the first five frames of each second of
// clicking; does nothing outside them.
inline void press_to_knock_stack(platform::FakeInputBackend& input, uint32_t frame) {
    constexpr uint32_t left_button = 0;
    if (frame >= stack_knock_first_click && frame < stack_knock_first_click + 60 * stack_knock_clicks) {
        input.set_button(left_button, (frame - stack_knock_first_click) % 60 < 5);
    }
}

}  // namespace zolt::test

#pragma once
// What the core needs of the layers above it, reached through one table the
// program fills once at engine start, so that nothing under src/zolt/core
// names the renderer, the network, the save manager or the window. An entry
// left empty answers as a world without that layer does: tests that build
// partial worlds by hand fill only what they use. Main thread only.
#include <cstdint>

namespace zolt::platform {
struct WindowEvent;
}  // namespace zolt::platform

namespace zolt::core {

struct ProgramServices {
    // Frees the dead objects the renderer let go: one pass, or passes until
    // none is left. Empty: the servers release their dead objects themselves.
    void (*release_dead_render_objects)(bool until_none_left) = nullptr;
    // Merges the particle workers' results before the world is saved.
    void (*finish_particle_update)() = nullptr;
    // Saves the game under the id from a script; false when nothing was saved.
    bool (*save_game)(uint32_t save_id) = nullptr;
    // Loads the game of the id from a script; false when the load was refused
    // and the running world goes on.
    bool (*load_game)(uint32_t save_id) = nullptr;
    // The loading screen's turn between two steps of loading packs.
    void (*update_loading_screen)() = nullptr;
    // Whether the online services run, so that loading polls them.
    bool (*is_network_available)() = nullptr;
    // The online services' poll while packs load, at most once per 10 ms.
    void (*poll_network_while_loading)(uint32_t elapsed_ticks) = nullptr;
    // The game window's own handling of an event after input has seen it.
    void (*handle_window_event)(const platform::WindowEvent& event) = nullptr;
    // Whether something drawn over the game (the online overlay) takes the
    // keyboard and mouse: the game's input then sees every key and button
    // up, no movement and no typed key. Empty: the game always has them.
    bool (*is_input_captured)() = nullptr;
    // The period of a frame in time-base ticks, the step of the event clocks.
    // Empty: 25 frames a second.
    uint32_t (*get_frame_period)() = nullptr;
};

// Engine start fills the table; an empty table puts every entry back.
void set_program_services(const ProgramServices& services);
const ProgramServices& get_program_services();

}  // namespace zolt::core

#pragma once
// The connections between the engine's parts that no part makes on its own:
// what the core needs of the layers above it, and the hooks one subsystem
// offers another across the layers. Engine start wires before anything
// starts and checks, once every server is registered, that the frame has
// every step it draws with. Main thread only.

#include "zolt/core/program_services.h"

namespace zolt::program {

// What the program offers the core; engine start sets it.
core::ProgramServices make_program_services();
// The hooks one layer offers another: the window's input devices, the
// frame's event flags and portal relinking.
void wire_cross_layer_hooks();

// The program services, the cross-layer hooks, the batcher's and the
// loading screen's steps of the rendering commands, the network's turn
// between warm-up draws, the relighting of a sector's visuals and the
// display's restoring before a crash report.
void wire_subsystems();
// Takes back what wire_subsystems installed (engine stop, tests).
void unwire_subsystems();

// Fatal, naming the first hook missing, when a step the frame needs was
// not installed: a frame without it would be silently blank or stale.
void check_frame_hooks();

}  // namespace zolt::program

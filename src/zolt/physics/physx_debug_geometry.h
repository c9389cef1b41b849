#pragma once
// The main scene's debug geometry for the debug-draw layer: installed while
// the physics server is registered, drawn when a script turns the SDK's
// visualization scale above 0 (builtin 401). Main thread only.

namespace zolt::physics {

void install_physics_debug_geometry();
void remove_physics_debug_geometry();

}  // namespace zolt::physics

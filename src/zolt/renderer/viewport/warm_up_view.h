#pragma once
// The view the warm-up command draws in: the whole window seen from the
// origin with a new camera's lens, so that every program the warm-up builds
// finds its matrices, eye, viewport block, screen copies and the global
// light's shadow map in place, as in a frame. Rendering thread only, inside
// the warm-up command.

namespace zolt::renderer {

void begin_warm_up_view();
// Takes back the view's references and matrices; no view is current after.
void end_warm_up_view();

}  // namespace zolt::renderer

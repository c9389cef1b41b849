/*
 * Counts the main steps taken towards one clock target and estimates how many are left.
 */
#include "zolt/physics/physx_frame_steps.h"

#include <algorithm>

#include "zolt/core/events/event_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

uint32_t FrameSteps::begin_step() {
    if (!core::event_server.is_registered()) {
        return 1;
    }
    const uint32_t clock = core::event_server.get_clock_being_run();
    const core::Clock* const running = core::event_server.find_clock(clock);
    if (running == nullptr) {
        return 1;
    }
    // A different clock or a moved target means a new frame, so the count starts again.
    if (clock != clock_ || running->target != target_) {
        clock_ = clock;
        target_ = running->target;
        taken_ = 0;
    }
    ++taken_;
    const uint32_t ahead = running->target - running->queue.get_time();
    // A time past the target (wrapped) is the frame's end.
    if (static_cast<int32_t>(ahead) < 0 || taken_ >= max_main_steps_a_frame) {
        return 1;
    }
    // With two step times ahead, the first step answers min(3, 8) = 3. At the seventh step the cap
    // allows at most 8 - 7 + 1 = 2.
    return std::min(ahead / main_step_ticks + 1, max_main_steps_a_frame - taken_ + 1);
}

}  // namespace zolt::physics

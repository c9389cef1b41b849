#pragma once
// How many main steps the frame being run has left, the one about to start
// included. A walk moved once a frame is spread over them, so that what it
// pushes meets it at the walking speed instead of in one step's leap. The
// count reads the clock the stepping task runs on: one step for each main
// step's time up to the clock's target in this frame, at most as many as a
// stepping task takes in a frame. Outside a clock's run it is 1. Main
// thread only.
#include <cstdint>

namespace zolt::physics {

// A stepping task drops what a longer frame would owe beyond this, so a
// spread never waits for steps that will not come.
constexpr uint32_t max_main_steps_a_frame = 8;

class FrameSteps {
public:
    // Counts the step about to start; answers how many remain with it.
    uint32_t begin_step();

private:
    uint32_t clock_ = 0xFFFFFFFF;
    uint32_t target_ = 0;
    uint32_t taken_ = 0;
};

}  // namespace zolt::physics

/*
 * Runs the game's frame as a state machine inside one cooperative thread. step_frame_loop reads
 * the state from the thread, lets run_state do its work and uses the answer to move on, give way
 * or wait. Each return first puts the thread back on the schedule; without that the frame loop
 * would not be run again. The physics flag links two states: start_physics_step raises it and
 * finish_frame lowers it.
 */
#include "zolt/program/frame_loop.h"

#include "libs/system/time_base.h"
#include "libs/utility/fatal_error.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/input/input.h"
#include "zolt/core/main_thread/message_pump.h"
#include "zolt/network/network_services.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/sound/sound_manager.h"

namespace zolt::core {
namespace {
// Declared ahead because the thread object below is constructed with it.
void step_frame_loop(Thread* thread);

Thread frame_loop_thread(step_frame_loop);
bool physics_step_in_progress = false;
FrameLoopObserver frame_loop_observer = nullptr;
void* frame_loop_observer_context = nullptr;

FrameLoopResult run_state(FrameLoopState state) {
    switch (state) {
    case FrameLoopState::advance_clocks:
        end_input_frame();
        event_server.update_clocks();
        if (network::are_steam_callbacks_registered()) {
            network::run_steam_callbacks();
        }
        if (message_server.is_registered()) {
            message_server.free_delivered_messages();
        }
        renderer::begin_frame_pacing();
        return FrameLoopResult::next_state;
    // The number is cast unchecked, so run_clocks must answer 0, 1 or 2; step_frame_loop panics on
    // other values.
    case FrameLoopState::run_clocks:
        // The event that stopped the clocks answers for the state.
        return static_cast<FrameLoopResult>(event_server.run_clocks());
    case FrameLoopState::start_physics_step:
        // The flag keeps a second step from starting before finish_frame has ended the first.
        if (!physics_step_in_progress && physics::physx_server.is_asynchronous_step_enabled()) {
            if (!physics::disable_physx_physics) {
                physics::physx_actor_server.update_before_scene_step(physics::secondary_scene);
                physics::physx_server.start_scene_step(physics::secondary_scene);
            }
            // Raised even when PhysX physics is disabled; then no scene step is started, and
            // finish_frame merely lowers the flag.
            physics_step_in_progress = true;
        }
        return FrameLoopResult::next_state;
    case FrameLoopState::render:
        // A frame that must wait gives way behind the threads due now.
        return renderer::render_or_skip_frame() ? FrameLoopResult::next_state : FrameLoopResult::wait_for_next_due;
    case FrameLoopState::finish_frame:
        renderer::end_frame_pacing();
        if (physics_step_in_progress) {
            if (!physics::disable_physx_physics) {
                physics::physx_server.finish_secondary_scene_step();
            }
            physics_step_in_progress = false;
        }
        network::sample_network_game_clock();
        sound::update_sound_manager();
        return FrameLoopResult::next_state;
    default:
        // Wrap is handled before run_state is called, so only a number outside the enum gets here.
        ZOLT_PANIC("unknown main thread state %u", static_cast<uint32_t>(state));
    }
}

void step_frame_loop(Thread* thread) {
    for (;;) {
        const auto state = static_cast<FrameLoopState>(thread->state);
        // Runs for wrap too, and again for a state that is repeated after giving way.
        if (frame_loop_observer != nullptr) {
            frame_loop_observer(state, frame_loop_observer_context);
        }
        if (state == FrameLoopState::wrap) {
            thread->state = static_cast<uint32_t>(FrameLoopState::advance_clocks);
            continue;
        }
        const FrameLoopResult result = run_state(state);
        switch (result) {
        case FrameLoopResult::next_state:
            // Advanced before giving way, so the thread resumes with the following state. After
            // finish_frame the value goes from 4 to 5, and wrap then sets it to 0.
            ++thread->state;
            if (is_other_thread_due() || pump_messages()) {
                schedule_thread(thread, get_time());
                return;
            }
            break;
        case FrameLoopResult::give_way:
            // The state is left as it is, so the same one runs again next time.
            schedule_thread(thread, get_time());
            return;
        case FrameLoopResult::wait_for_next_due:
            reschedule_thread(thread);
            return;
        default:
            ZOLT_PANIC("unknown event result %d", static_cast<int32_t>(result));
        }
    }
}
}  // namespace

Thread& get_frame_loop_thread() {
    return frame_loop_thread;
}

FrameLoopState get_frame_loop_state() {
    return static_cast<FrameLoopState>(frame_loop_thread.state);
}

// The loop increments this same word after a state answers next_state. Setting render (3) from
// inside such a state therefore continues with finish_frame (4).
void set_frame_loop_state(FrameLoopState state) {
    frame_loop_thread.state = static_cast<uint32_t>(state);
}

bool is_physics_step_in_progress() {
    return physics_step_in_progress;
}

// There is one observer at a time: a new one replaces the last, and null turns the calls off.
void set_frame_loop_observer(FrameLoopObserver observer, void* context) {
    frame_loop_observer = observer;
    frame_loop_observer_context = context;
}

}  // namespace zolt::core

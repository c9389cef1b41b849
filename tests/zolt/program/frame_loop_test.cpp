/*
 * Drives the main thread's frame loop through the thread scheduler and checks the order of its
 * states, where it gives way, how long the secondary physics step spans a frame and how a quit or
 * SIGTERM ends a run. An observer appends one digit per state to a string, so most expectations
 * are plain traces. Tests in this process share the run list, the loop's state and the physics
 * servers, so each leaves no thread linked behind it. Cases that crash or start the engine run in
 * a child process and report through its exit code and standard error.
 */
#include "zolt/program/frame_loop.h"

#include <gtest/gtest.h>
#include <csignal>
#include <string>

#include "libs/system/time_base.h"
#include "platform/physics/physics_scene.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/core/main_thread/message_pump.h"
#include "zolt/program/engine.h"
#include "zolt/program/program_main.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/sound/sound_manager.h"

namespace zolt::core {
namespace {

// The body is empty because only the thread's presence on the run list matters.
void stop_step(Thread*) {}
Thread stopper(stop_step);

struct Recorder {
    std::string states;
    // Trace length at which the stopper is scheduled. 0 never matches, since a state is appended
    // before the comparison.
    size_t stop_after = 0;
    bool step_seen_while_rendering = false;
};

// States are written by their number, so a trace reads as the frame's order.
char state_digit(FrameLoopState state) {
    // Holds for numbers 0 to 9. One character per state is what lets the trace's length count
    // states.
    return static_cast<char>('0' + static_cast<uint32_t>(state));
}

void record_state(FrameLoopState state, void* context) {
    auto* recorder = static_cast<Recorder*>(context);
    recorder->states += state_digit(state);
    // The flag sticks once set, so true means at least one render state saw the step under way,
    // not that all of them did.
    if (state == FrameLoopState::render && is_physics_step_in_progress()) {
        recorder->step_seen_while_rendering = true;
    }
    if (recorder->states.size() == recorder->stop_after) {
        // Another due thread makes the frame loop give way after this state.
        schedule_thread(&stopper, get_time() - 1);
    }
}

// A single run_due_thread call carries the loop through all its states until the stopper is due.
// The observer is cleared because it points at the caller's local recorder, and both threads are
// unlinked because they outlive the test.
std::string run_frames(Recorder& recorder) {
    set_frame_loop_observer(record_state, &recorder);
    schedule_thread(&get_frame_loop_thread(), get_time());
    run_due_thread();
    set_frame_loop_observer(nullptr, nullptr);
    unlink_thread(&stopper);
    unlink_thread(&get_frame_loop_thread());
    return recorder.states;
}

TEST(FrameLoop, RunsSixStatesInOrderAndGivesWayOnlyWhenAnotherThreadIsDue) {
    Recorder recorder;
    // 15 states are two frames of six plus states 0, 1 and 2 of a third, which leaves state 3,
    // rendering, as the next one.
    recorder.stop_after = 15;
    EXPECT_EQ(run_frames(recorder), "012345012345012");
    // It gave way after starting the physics step and resumes at rendering.
    EXPECT_EQ(get_frame_loop_state(), FrameLoopState::render);
}

// Runs whole frames from state 0, giving way to the frame timer as the main
// thread does, then leaves no thread of the frame behind.
std::string run_whole_frames(Recorder& recorder, size_t state_count) {
    unlink_thread(&renderer::get_frame_timer_thread());
    set_frame_loop_state(FrameLoopState::advance_clocks);
    set_frame_loop_observer(record_state, &recorder);
    schedule_thread(&get_frame_loop_thread(), get_time());
    // The turn limit ends the test when the loop makes no progress. The length is checked only
    // between turns, so the trace can run past state_count.
    for (int turn = 0; turn < 1000 && recorder.states.size() < state_count; ++turn) {
        run_due_thread();
        // A turn can leave the loop's thread off the run list. Without this relink the later turns
        // would have no frame loop to run.
        if (!get_frame_loop_thread().is_linked()) {
            schedule_thread(&get_frame_loop_thread(), get_time());
        }
    }
    set_frame_loop_observer(nullptr, nullptr);
    // The frame timer and the sound timer went on the run list too: a later
    // test's clocks would give way to them.
    while (Thread* const due = get_run_list_head()) {
        // Taking the head off brings up the next thread, so this ends with an empty list.
        unlink_thread(due);
    }
    return recorder.states;
}

TEST(FrameLoop, SecondaryPhysicsStepRunsFromItsStartStateToTheFrameFinish) {
    platform::physics::Scene::set_worker_threads_allowed(false);
    // The scene server registers before the actor server and unregisters after it, at the end of
    // the test.
    physics::physx_server.register_server();
    physics::physx_actor_server.register_server();
    const platform::physics::Scene& secondary = *physics::physx_server.get_scene(physics::secondary_scene);
    physics::physx_server.set_asynchronous_step_flag(1);
    Recorder recorder;
    recorder.stop_after = 12;
    EXPECT_EQ(run_whole_frames(recorder, 12).substr(0, 12), "012345012345");
    EXPECT_TRUE(recorder.step_seen_while_rendering);
    // Twelve states are two frames, one secondary step for each. By the end of the second the step
    // is finished and the scene can be written again.
    EXPECT_EQ(secondary.get_step_count(), 2u);
    EXPECT_TRUE(secondary.is_writable());
    EXPECT_FALSE(is_physics_step_in_progress());

    physics::disable_physx_physics = true;
    Recorder disabled;
    disabled.stop_after = 6;
    run_whole_frames(disabled, 6);
    EXPECT_TRUE(disabled.step_seen_while_rendering);
    // Still 2 from the run above: with physics disabled a step is reported in progress during
    // rendering, but the scene does not advance.
    EXPECT_EQ(secondary.get_step_count(), 2u);
    EXPECT_FALSE(is_physics_step_in_progress());
    physics::disable_physx_physics = false;
    physics::physx_server.set_asynchronous_step_flag(0);
    physics::physx_actor_server.unregister_server();
    physics::physx_server.unregister_server();
    platform::physics::Scene::set_worker_threads_allowed(true);
    // run_frames sets no state of its own and expects its trace to begin at 0.
    set_frame_loop_state(FrameLoopState::advance_clocks);
}

TEST(FrameLoop, UnknownStateIsFatal) {
    const test::ChildResult result = test::run_in_child([] {
        // The states run from 0 to 5, so 7 matches none. The field is written directly, past
        // set_frame_loop_state.
        get_frame_loop_thread().state = 7;
        schedule_thread(&get_frame_loop_thread(), get_time());
        run_due_thread();
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("unknown main thread state 7"), std::string::npos);
}

TEST(FrameLoop, QuitMidFrameStopsTheEngineWithoutFinishingTheFrame) {
    const test::ChildResult result = test::run_in_child([] {
        // Static, because the observer is a lambda without captures and could not reach a local.
        static std::string states;
        set_frame_loop_observer(
            [](FrameLoopState state, void*) {
                states += state_digit(state);
                // The ninth state is state 2 of the second frame. The trace must stop there, with
                // no 3, 4 or 5 after it; the newline in the expected text pins that end.
                if (states.size() == 9) {
                    request_quit();
                }
            },
            nullptr);
        run_engine();
        std::fprintf(stderr, "states %s\n", states.c_str());
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.standard_error.find("states 012345012\n"), std::string::npos) << result.standard_error;
}

// Frames counted by the observer; the process is asked to end by SIGTERM,
// as the desktop does, after a few hundred of them.
TEST(Engine, TerminateSignalEndsAFullRunCleanlyAfterWholeFrames) {
    const test::ChildResult result = test::run_in_child([] {
        test::enter_game_folder();
        struct Check {
            FrameLoopState expected = FrameLoopState::advance_clocks;
            uint32_t frames = 0;
            bool in_order = true;
        };
        static Check check;
        set_frame_loop_observer(
            [](FrameLoopState state, void*) {
                // Once a state comes out of turn this stays false, so one slip among 300 frames
                // still shows at the end.
                check.in_order = check.in_order && state == check.expected;
                check.expected = state == FrameLoopState::wrap
                                     ? FrameLoopState::advance_clocks
                                     : static_cast<FrameLoopState>(static_cast<uint32_t>(state) + 1);
                // Frames are counted at their first state, so the signal is raised as frame 300
                // begins. A final count of 300 shows that no further frame was started.
                if (state == FrameLoopState::advance_clocks && ++check.frames == 300) {
                    std::raise(SIGTERM);
                }
            },
            nullptr);
        // The argument vector takes writable strings and ends with a null pointer, as the one main
        // receives does.
        char program[] = "zolt";
        char* arguments[] = {program, nullptr};
        const int code = run_program(1, arguments);
        // Printed after run_program has returned, so the sound timer's link shows whether shutdown
        // took it off the run list.
        std::fprintf(stderr, "code %d frames %u in order %d sound timer linked %d\n", code, check.frames,
                     check.in_order ? 1 : 0, sound::get_sound_timer_thread().is_linked() ? 1 : 0);
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.standard_error.find("code 0 frames 300 in order 1 sound timer linked 0"), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zolt::core

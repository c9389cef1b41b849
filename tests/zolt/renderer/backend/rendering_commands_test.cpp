/*
 * The tests issue rendering commands by number and watch them through the function pointers in
 * rendering_command_hooks, the issued and completed counters, and the inside and busy queries.
 * Hooks and a recording server append words to one shared trace, which expect_frame_steps splits
 * and checks against the order a frame must keep. Cases that end in a fatal error or register the
 * rendering thread run in a child process, whose exit code and standard error the parent then
 * judges. Hooks are shared by the whole process, so they are set before a command is issued and
 * reset between tests.
 */
#include "zolt/renderer/backend/rendering_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/gl_context.h"
#include "support/server_ring.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/test_servers.h"
#include "zolt/core/program_services.h"

namespace zolt::renderer {
namespace {

// The hooks capture nothing, so what they record has to live here or in function-local statics.
// Words end in a space, which is what expect_frame_steps splits on.
std::string trace;

// Notes its per-frame update in the trace.
class UpdateRecordingServer final : public core::ServerBase {
public:
    explicit UpdateRecordingServer(uint32_t type) : ServerBase(type) {}
    const char* get_name() const override { return "UpdateRecordingServer"; }
    uint32_t get_capacity() const override { return 0; }
    core::ServerObject* get_object_address(core::ObjectHandle) override { return nullptr; }
    core::ServerObject* get_object_internal(core::ObjectHandle) override { return nullptr; }
    core::ServerObject* get_object_resolved(core::ObjectHandle) override { return nullptr; }
    // The type number is the server's word in the trace: type 17 appends "17 ". A word made of
    // digits alone is how expect_frame_steps tells a server's update from a step written by a
    // hook.
    void update() override { trace += std::to_string(get_type()) + " "; }
};

class RenderingCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        rendering_command_hooks = RenderingCommandHooks{};
    }
    // Servers registered by one test are static and would still be updated by the frames of the
    // next, so they are taken out of the table here.
    void TearDown() override {
        rendering_command_hooks = RenderingCommandHooks{};
        test::unregister_all_servers();
    }
};

TEST_F(RenderingCommandsTest, CommandNumbersOutsideTheTableAreFatalWithTheNumber) {
    // The table runs from 1 to 15, so 0 and 16 are the nearest numbers outside it. 0x80000001 has
    // a valid number, 1, in its low bits: it must be refused whole and reported as the unsigned
    // 2147483649.
    for (const uint32_t command : {0u, 16u, 0x80000001u}) {
        const test::ChildResult result = test::run_in_child([command] { issue_rendering_command(command); });
        EXPECT_EQ(result.exit_code, ExitCode::crash) << command;
        EXPECT_NE(result.standard_error.find("zolt: fatal error: Invalid rendering command " + std::to_string(command)),
                  std::string::npos)
            << result.standard_error;
    }
}

TEST_F(RenderingCommandsTest, FreeAllDeadObjectsPassesUntilTheRendererLetsGoAndMovesBothCounters) {
    // Nothing dead: one pass, each counter once.
    uint32_t issued = read_issued_counter();
    // Both counters run on for the life of the process, so the tests compare differences and not
    // absolute values.
    uint32_t completed = read_completed_counter();
    release_dead_render_objects();
    EXPECT_EQ(read_issued_counter() - issued, 1u);
    EXPECT_EQ(read_completed_counter() - completed, 1u);

    // An object the renderer holds for two more passes: three passes.
    static test::TestServer<2> server(17);
    server.register_server();
    // The server and the object are static so that the hook below, which captures nothing, can
    // reach them.
    static test::TestObject* held = server.create();
    // The flag outlives the destroy call: the object is dead to its server at once, but its slot
    // is not given back while the renderer still holds it.
    held->in_use_by_renderer = true;
    server.destroy_object_internal(held);
    static uint32_t passes = 0;
    // The initialiser of a static runs once per process, so the count is set back by hand in case
    // the test is repeated.
    passes = 0;
    // This hook runs after the pass has tried to release dead objects. Clearing the flag in pass 3
    // therefore comes too late for pass 3, and the object goes in pass 4.
    rendering_command_hooks.free_dead_materials = [] {
        if (++passes == 3) {
            held->in_use_by_renderer = false;
        }
    };
    issued = read_issued_counter();
    completed = read_completed_counter();
    issue_rendering_command(free_all_dead_objects_command);
    // The object is released at the start of the fourth pass.
    EXPECT_EQ(passes, 4u);
    EXPECT_FALSE(server.has_dead_objects());
    EXPECT_EQ(read_issued_counter() - issued, 4u);
    EXPECT_EQ(read_completed_counter() - completed, 4u);

    // One that is never let go ends the passes instead of hanging.
    test::TestObject* stuck = server.create();
    // Nothing clears this flag while the command runs, so the command has to give up by itself.
    // The object then stays dead in its server, and the busy state must still be cleared.
    stuck->in_use_by_renderer = true;
    server.destroy_object_internal(stuck);
    rendering_command_hooks.free_dead_materials = nullptr;
    issue_rendering_command(free_all_dead_objects_command);
    EXPECT_TRUE(server.has_dead_objects());
    EXPECT_FALSE(is_busy());
    stuck->in_use_by_renderer = false;
}

// Registering the thread and installing the program services change state of the whole process, so
// this runs in a child. The child prints what it sees, and the parent matches the two lines as one
// string, which also fixes their order.
TEST_F(RenderingCommandsTest, TheServerFrameworkRunsCommandsNineAndTenThroughTheMailboxOnceRegistered) {
    const test::ChildResult result = test::run_in_child([] {
        static uint32_t ninth_passes = 0;
        rendering_command_hooks.destroy_queued_textures = [] {
            // Texture destruction runs in the two dead-object commands only.
            ++ninth_passes;
            std::fprintf(stderr, "inside %d busy %d\n", is_inside_rendering_command() ? 1 : 0, is_busy() ? 1 : 0);
        };
        core::ProgramServices services;
        // This callback is the link from the object server framework to the renderer:
        // core::release_dead_render_objects below reaches the command through it.
        services.release_dead_render_objects = &release_dead_objects_for_servers;
        core::set_program_services(services);
        register_as_rendering_thread();
        // The count is read before the call, so a difference of 1 shows that the command had
        // completed by the time the call returned.
        const uint32_t completed = read_completed_counter();
        core::release_dead_render_objects(false);
        std::fprintf(stderr, "passes %u completed %u inside %d busy %d\n", ninth_passes,
                     read_completed_counter() - completed, is_inside_rendering_command() ? 1 : 0, is_busy() ? 1 : 0);
        unregister_rendering_thread();
    });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("inside 1 busy 1\npasses 1 completed 1 inside 0 busy 0\n"), std::string::npos)
        << result.standard_error;
}

// The hook issues a second command while update_frame_command is still running. If the inner
// command simply cleared the inside or busy state on its way out, the first printed line would
// show 0 for the rest of the outer command. The framework keeps its own view of being inside a
// command, so it is printed as well.
TEST_F(RenderingCommandsTest, ACommandIssuedInsideAnotherLeavesTheOuterOneInsideAndBusy) {
    const test::ChildResult result = test::run_in_child([] {
        rendering_command_hooks.finish_particle_update = [] {
            issue_rendering_command(free_dead_objects_command);
            std::fprintf(stderr, "after nested: inside %d framework %d busy %d\n",
                         is_inside_rendering_command() ? 1 : 0, core::is_in_rendering_command() ? 1 : 0,
                         is_busy() ? 1 : 0);
        };
        register_as_rendering_thread();
        issue_rendering_command(update_frame_command);
        std::fprintf(stderr, "after outer: inside %d framework %d busy %d\n", is_inside_rendering_command() ? 1 : 0,
                     core::is_in_rendering_command() ? 1 : 0, is_busy() ? 1 : 0);
    });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("after nested: inside 1 framework 1 busy 1\n"
                                         "after outer: inside 0 framework 0 busy 0\n"),
              std::string::npos)
        << result.standard_error;
}

// The frame's steps in order around the servers' updates: the steps before,
// every server the frame updates once with the render layers somewhere
// among them, then the steps after. Answers the servers in update order.
std::vector<std::string> expect_frame_steps(const std::string& frame, const std::vector<std::string>& after) {
    // The last word may lack its space: find then answers npos, min turns that into the length,
    // and the loop ends after taking the word. With a trailing space, start lands on the length
    // and no empty word is added.
    std::vector<std::string> tokens;
    for (size_t start = 0; start < frame.size();) {
        const size_t end = std::min(frame.find(' ', start), frame.size());
        tokens.push_back(frame.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string> before = {"portals", "visuals", "shaders"};
    EXPECT_GE(tokens.size(), before.size() + 1 + after.size()) << frame;
    // EXPECT_GE does not leave the function, and a function that returns a value can't use ASSERT.
    // The early return keeps the iterator arithmetic below inside the vector. With one step after,
    // the least is 3 + 1 + 1 = 5 words, the middle one being "layers".
    if (tokens.size() < before.size() + 1 + after.size()) {
        return {};
    }
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.begin() + 3), before) << frame;
    EXPECT_EQ(std::vector<std::string>(tokens.end() - static_cast<std::ptrdiff_t>(after.size()), tokens.end()), after)
        << frame;
    std::vector<std::string> updated(tokens.begin() + 3, tokens.end() - static_cast<std::ptrdiff_t>(after.size()));
    // The place of the layers among the servers is left open. Their word is taken out so that the
    // answer holds server numbers alone and can be compared between frames.
    const auto layers = std::find(updated.begin(), updated.end(), "layers");
    EXPECT_NE(layers, updated.end()) << frame;
    if (layers != updated.end()) {
        updated.erase(layers);
    }
    std::set<std::string> once;
    for (const std::string& server : updated) {
        EXPECT_TRUE(once.insert(server).second) << server << " updated twice: " << frame;
        // A step that ran too early or too late would be left among the servers, and its letters
        // fail this check.
        EXPECT_EQ(server.find_first_not_of("0123456789"), std::string::npos) << frame;
    }
    return updated;
}

TEST_F(RenderingCommandsTest, FrameUpdatesEachServerOnceBetweenItsStepsAndDrawsWhatTheOutputFlagsAsk) {
    // A recording server of every type: the frame's own order chooses which
    // of them a frame updates.
    static std::vector<std::unique_ptr<UpdateRecordingServer>> servers;
    // Entry 0 of the table is left out. The servers are static because the table goes on using
    // them until TearDown unregisters them.
    for (uint32_t type = 1; type < core::server_table_size; ++type) {
        servers.push_back(std::make_unique<UpdateRecordingServer>(type));
        servers.back()->register_server();
    }
    // The flags hook reads this when a command runs, so one hook serves the whole test and each
    // case only changes the number.
    static uint32_t flags = 0;
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.read_event_flags = [] { return flags; };
    hooks.relink_portals = [] { trace += "portals "; };
    hooks.update_pending_visuals = [] { trace += "visuals "; };
    hooks.begin_shader_library_frame = [] { trace += "shaders "; };
    hooks.update_render_layers = [] { trace += "layers "; };
    hooks.render_viewports = [] {
        trace += "viewports ";
        return true;
    };
    hooks.draw_fullscreen_movies = [] { trace += "movies "; };
    hooks.draw_displays = [] { trace += "displays "; };
    hooks.finish_particle_update = [] { trace += "particles"; };

    issue_rendering_command(update_frame_command);
    const std::vector<std::string> updated = expect_frame_steps(trace, {"particles"});
    // Later frames are compared with this list, and an empty one would make those comparisons
    // prove nothing.
    EXPECT_FALSE(updated.empty()) << trace;

    // A drawn frame updates the same servers in the same order, then draws.
    trace.clear();
    flags = 0x7001F;
    issue_rendering_command(render_frame_command);
    EXPECT_EQ(expect_frame_steps(trace, {"viewports", "movies", "displays", "particles"}), updated);

    // While the loading screen is up, a frame draws the loading screen alone.
    hooks.render_loading_screen = [] { trace = "loading screen"; };
    flags = output_flag_viewports;
    issue_rendering_command(begin_loading_screen_command);
    EXPECT_TRUE(is_loading_screen_mode());
    // Anything the begin command itself added to the trace is dropped, so that the check sees the
    // frame only.
    trace.clear();
    issue_rendering_command(render_frame_command);
    EXPECT_EQ(trace, "loading screen");

    // Hidden, the picture stays up until the next frame, which draws the
    // frame once behind it to warm the driver up, leaves the loading screen
    // and draws the frame again to be presented.
    hooks.begin_loading_frame_warm_up = [] { trace += "warming "; };
    hooks.end_loading_frame_warm_up = [] { trace += "warmed "; };
    hooks.delete_loading_screen = [] { trace += "deleted "; };
    trace.clear();
    issue_rendering_command(end_loading_screen_command);
    // The end command draws nothing and only marks the loading screen as closing. The next render
    // command does the work and clears both states.
    EXPECT_EQ(trace, "");
    EXPECT_TRUE(is_loading_screen_mode());
    EXPECT_TRUE(is_loading_screen_closing());
    issue_rendering_command(render_frame_command);
    EXPECT_FALSE(is_loading_screen_mode());
    EXPECT_FALSE(is_loading_screen_closing());
    // The particle step writes no space, so the trace reads "particlesdeleted " where the two
    // frames meet. Searching for the text still splits it cleanly: the first part ends in
    // "particles", and the second starts 8 characters on, after "deleted ".
    const size_t presented = trace.find("deleted ");
    ASSERT_NE(presented, std::string::npos) << trace;
    EXPECT_EQ(expect_frame_steps(trace.substr(0, presented), {"warming", "viewports", "warmed", "particles"}),
              updated);
    EXPECT_EQ(expect_frame_steps(trace.substr(presented + 8), {"viewports", "particles"}), updated);
    hooks.begin_loading_frame_warm_up = nullptr;
    hooks.end_loading_frame_warm_up = nullptr;
    hooks.delete_loading_screen = nullptr;

    // Ended outside the loading screen, command 15 has nothing to wait for.
    issue_rendering_command(end_loading_screen_command);
    EXPECT_FALSE(is_loading_screen_mode());
}

TEST_F(RenderingCommandsTest, RegistrationIsOnceAndOnlyItsThreadUnregisters) {
    const test::ChildResult twice = test::run_in_child([] {
        register_as_rendering_thread();
        register_as_rendering_thread();
    });
    EXPECT_EQ(twice.exit_code, ExitCode::crash);
    EXPECT_NE(twice.standard_error.find("Rendering thread can not be registered more than once"), std::string::npos);

    const test::ChildResult other = test::run_in_child([] {
        static uint32_t shutdowns = 0;
        rendering_command_hooks.shut_down_renderer = [] { ++shutdowns; };
        register_as_rendering_thread();
        // Joining keeps the registered thread alive and waiting, so the call is refused for coming
        // from another thread and not because the registration has ended.
        std::thread([] { unregister_rendering_thread(); }).join();
    });
    EXPECT_EQ(other.exit_code, ExitCode::crash);
    EXPECT_NE(
        other.standard_error.find("Rendering thread must be called from the thread which created the registration"),
        std::string::npos)
        << other.standard_error;
}

using OpaqueBlackFrameTest = test::GlContextTest;

TEST_F(OpaqueBlackFrameTest, AFrameWithNothingDrawnIsClearedToOpaqueBlackBeforeTheDisplays) {
    // The fill differs from opaque black in all four channels, alpha included, so a clear that
    // left one of them out would show.
    opengl::gl.glClearColor(1.0f, 0.5f, 0.25f, 0.0f);
    opengl::gl.glClear(GL_COLOR_BUFFER_BIT);
    static uint32_t flags = 0;
    static std::vector<uint8_t> at_displays;
    static decltype(this) self = nullptr;
    self = this;
    rendering_command_hooks = RenderingCommandHooks{};
    rendering_command_hooks.read_event_flags = [] { return flags; };
    // The pixels are read inside the display step, so they are what the displays would draw over,
    // before anything later in the frame can change them.
    rendering_command_hooks.draw_displays = [] { at_displays = self->read_colors(); };
    for (const uint32_t case_flags : {0x40000u, 0x50000u}) {
        at_displays.clear();
        flags = case_flags;
        issue_rendering_command(render_frame_command);
        // The vector was emptied before the command, so a wrong size also shows a frame that never
        // reached the display step.
        ASSERT_EQ(at_displays.size(), size_t{width} * height * 4) << case_flags;
        for (size_t index = 0; index < at_displays.size(); index += 4) {
            ASSERT_EQ(at_displays[index], 0);
            ASSERT_EQ(at_displays[index + 1], 0);
            ASSERT_EQ(at_displays[index + 2], 0);
            ASSERT_EQ(at_displays[index + 3], 255);
        }
    }
    // This fixture does not reset the hooks. They must not outlast the test, since draw_displays
    // uses a pointer to this test object.
    rendering_command_hooks = RenderingCommandHooks{};
}

}  // namespace
}  // namespace zolt::renderer

/*
 * Checks that check_frame_hooks stops a started engine when a drawing hook is missing and names
 * that hook. Each row clears one pointer in a different hook table. It does so in a child process,
 * because the check ends the process and the cleared global must not carry over to the next row.
 */
#include "zolt/program/subsystem_wiring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/program/engine.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/view/view_hooks.h"

namespace zolt::program {
namespace {

// A step the frame draws with that nobody installed would give a blank or
// stale frame without a word; the started engine stops instead, naming it.
TEST(SubsystemWiring, AFrameStepNobodyInstalledStopsTheEngineNamingTheStep) {
    struct Case {
        // Must match the name in the error message, letter for letter.
        const char* step;
        void (*remove)();
    };
    const Case cases[] = {
        {"relink_portals", [] { renderer::rendering_command_hooks.relink_portals = nullptr; }},
        {"queue_visible_sector_objects", [] { renderer::view_hooks.queue_visible_sector_objects = nullptr; }},
        {"draw_mesh_part", [] { renderer::render_view_hooks.draw_mesh_part = nullptr; }},
    };
    for (const Case& c : cases) {
        const test::ChildResult result = test::run_in_child([&c] {
            test::enter_game_folder();
            core::start_engine();
            // Shows that the engine started with its hooks in place, so the stop that follows
            // comes from the removal and not from a failed start.
            std::fprintf(stderr, "started whole\n");
            c.remove();
            check_frame_hooks();
            std::fprintf(stderr, "went on\n");
        });
        EXPECT_TRUE(result.exited) << c.step;
        EXPECT_NE(result.exit_code, 0) << c.step;
        EXPECT_NE(result.standard_error.find("started whole"), std::string::npos) << result.standard_error;
        EXPECT_NE(result.standard_error.find(std::string("The frame's step ") + c.step + " is not installed"),
                  std::string::npos)
            << result.standard_error;
        // This marker would be printed only if the check had returned.
        EXPECT_EQ(result.standard_error.find("went on"), std::string::npos) << c.step;
    }
}

}  // namespace
}  // namespace zolt::program

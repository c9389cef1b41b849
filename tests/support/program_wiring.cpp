// Every test process runs with the core's program services and the
// cross-layer hooks in place, as the engine wires them at start; tests that
// build partial worlds replace what they need. Each suite starts from that
// state, so the suites of one process (a ctest batch, or the whole binary)
// pass in any order: what a suite leaves registered or scheduled is named on
// the output and undone before the next suite starts, and the configuration
// goes back to its defaults.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "libs/utility/config_variable_table.h"
#include "support/server_ring.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/core/program_services.h"
#include "zolt/program/frame_loop.h"
#include "zolt/program/subsystem_wiring.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/loading_screen/loading_screen.h"
#include "zolt/sound/sound_manager.h"

namespace zolt::test {
namespace {

std::string name_thread(const core::Thread* thread) {
    if (thread == &renderer::get_frame_timer_thread()) {
        return "frame timer";
    }
    if (thread == &renderer::get_loading_screen_thread()) {
        return "loading screen";
    }
    if (thread == &sound::get_sound_timer_thread()) {
        return "sound timer";
    }
    if (thread == &core::get_frame_loop_thread()) {
        return "frame loop";
    }
    return "another thread";
}

std::string name_leftovers() {
    std::string names;
    for (core::ServerBase* server = core::get_first_server(); server != nullptr;) {
        names += names.empty() ? "" : ", ";
        names += server->get_name();
        server = server->get_next_server() != core::get_first_server() ? server->get_next_server() : nullptr;
    }
    if (const core::Thread* const head = core::get_run_list_head()) {
        const core::Thread* thread = head;
        do {
            names += names.empty() ? "" : ", ";
            names += "scheduled " + name_thread(thread);
            thread = thread->next;
        } while (thread != head);
    }
    return names;
}

void wire_program() {
    core::set_program_services(program::make_program_services());
    program::wire_cross_layer_hooks();
}

// What a suite set or a renderer chose (the window's size of a fixture's
// context) would otherwise be the next suite's configuration.
void reset_configuration() {
    ConfigVariableTable& table = get_config_variable_table();
    for (uint32_t number = 1; number < ConfigVariableTable::slot_count; ++number) {
        if (const ConfigVariableInfo* const info = table.get_variable(number)) {
            table.set_variable(number, info->default_value);
        }
    }
    table.get_unknown_keys().clear();
}

void reset_engine_state() {
    unregister_all_servers();
    reset_configuration();
    while (core::Thread* const head = core::get_run_list_head()) {
        core::unlink_thread(head);
    }
    wire_program();
}

class SuiteIsolation final : public ::testing::EmptyTestEventListener {
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
        const std::string leftovers = name_leftovers();
        if (!leftovers.empty()) {
            std::printf("[ LEFTOVER ] %s: %s\n", suite.name(), leftovers.c_str());
            std::fflush(stdout);
        }
        reset_engine_state();
    }
};

const bool program_wired = (wire_program(), true);

const bool suite_isolation_installed =
    (::testing::UnitTest::GetInstance()->listeners().Append(new SuiteIsolation), true);

}  // namespace
}  // namespace zolt::test

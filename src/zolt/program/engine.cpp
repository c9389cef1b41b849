/*
 * Brings the engine up, runs its scheduler and takes it down, in that order and on one thread.
 * Subsystems are wired and builtins bound first, then input/output, display and servers start; the
 * frame loop is one scheduled thread among others. The end of stop_engine mirrors the start:
 * rendering thread, frame rate control, display, I/O thread, wiring.
 */
#include "zolt/program/engine.h"
#include "zolt/core/resources/language.h"

#include <atomic>
#include <span>

#include "libs/io/io_thread.h"
#include "libs/system/time_base.h"
#include "libs/utility/config_variable_row.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/main_thread/message_pump.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script_objects/random_generator_server.h"
#include "zolt/network/network_services.h"
#include "zolt/program/builtin_bindings.h"
#include "zolt/program/frame_loop.h"
#include "zolt/program/server_registration.h"
#include "zolt/program/subsystem_wiring.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/graphics_library/game_window.h"
#include "zolt/renderer/graphics_library/gamma.h"
#include "zolt/sound/sound_manager.h"
#include "zolt/storage/save_manager.h"

namespace zolt::core {

void start_engine() {
    program::wire_subsystems();
    bind_all_builtins();
    io::start_io_thread();
    // A configured language outside 1 to 13 falls back to 1: 13 stays 13, while 0 and 14 become 1.
    current_language = default_language >= 1 && default_language <= 13 ? default_language : 1;
    renderer::initialize_display();
    renderer::initialize_frame_rate_control();
    renderer::register_as_rendering_thread();
    storage::save_manager.initialize();
    register_steam_callbacks();
    random_generator_server.seed_global_generator();
    const std::span<ServerBase* const> servers = get_server_registration_order();
    for (size_t index = 0; index < servers.size(); ++index) {
        // Sound starts in the middle of the registration, just before the server at this position,
        // so the servers from here on register with XAudio and the sound manager already
        // initialized.
        if (index == first_server_after_sound_start) {
            sound::initialize_xaudio();
            sound::initialize_sound_manager();
        }
        servers[index]->register_server();
    }
    renderer::set_gamma(renderer::gamma, renderer::brightness, renderer::contrast, false);
    program::check_frame_hooks();
}

void run_engine() {
    schedule_thread(&get_frame_loop_thread(), get_time());
    if (event_server.is_registered()) {
        // Adds clock 0 to the next enabled mask and leaves the bits already set there alone.
        event_server.set_next_enabled_mask(event_server.get_next_enabled_mask() | get_clock_mask_bit(0));
    }
    start_first_task();
    // The pump is asked before each thread runs, so a quit ends the loop without another thread
    // being started.
    while (!pump_messages()) {
        run_due_thread();
    }
}

void stop_engine() {
    release_dead_render_objects(true);
    renderer::restore_saved_gamma_ramp();
    network::stop_game_search();
    network::leave_network_game_internal(true);
    // Asks for the last server anew each round, so the loop ends only because unregistering
    // removes that server from the list.
    while (ServerBase* const last = get_last_server()) {
        last->unregister_server();
    }
    unlink_thread(&sound::get_sound_timer_thread());
    sound::shutdown_xaudio();
    if (network::are_steam_callbacks_registered()) {
        unregister_steam_callbacks();
        cancel_connect_request();
    }
    network::shutdown_network();
    renderer::unregister_rendering_thread();
    renderer::shutdown_frame_rate_control();
    renderer::shutdown_display();
    io::stop_io_thread();
    program::unwire_subsystems();
}

}  // namespace zolt::core

#include "zolt/program/subsystem_wiring.h"

#include "libs/system/crash_report.h"
#include "libs/utility/fatal_error.h"
#include "platform/display/display_modes.h"
#include "platform/input/virtual_keys.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/input/input.h"
#include "zolt/core/program_services.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_overlay.h"
#include "zolt/network/user_stats.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/graphics_library/game_window.h"
#include "zolt/renderer/lights/light_instance.h"
#include "zolt/renderer/loading_screen/loading_screen.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/viewport/warm_up_view.h"
#include "zolt/renderer/visuals/visual_server.h"
#include "zolt/storage/save_manager.h"

namespace zolt::program {
namespace {

// The clocks step by the frame pacing's period, or by that of the initial
// frame rate until pacing has measured one.
uint32_t get_frame_period() {
    const uint32_t period = renderer::get_frame_pacing_state().frame_period;
    if (period != 0) {
        return period;
    }
    return renderer::get_frame_period(renderer::initial_frame_rate != 0 ? renderer::initial_frame_rate : 1);
}

constexpr uint32_t tab_virtual_key = 9;
constexpr uint32_t enter_virtual_key = 13;

// Shift+Tab belongs to the online overlay, and while it is shown every key
// and character: Enter accepts an invitation, the friends' pages take their
// keys and a friend's name typed there. The game's input takes none of them
// meanwhile (see is_input_captured); the window sees them all.
void handle_window_event(const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::key_down && event.shift &&
        platform::get_virtual_key(event.key) == tab_virtual_key) {
        network::toggle_online_overlay();
    } else if (network::is_overlay_shown()) {
        if (event.kind == platform::WindowEventKind::key_down && !event.shift) {
            const uint32_t key = platform::get_virtual_key(event.key);
            if (!network::handle_online_overlay_key(key) && key == enter_virtual_key) {
                network::accept_online_invitation();
            }
        }
        if (event.kind == platform::WindowEventKind::character) {
            network::type_online_overlay_character(event.character);
        }
    }
    renderer::handle_window_event(event);
}

// A static light arrived in the sector, left it or changed.
void relight_sector_visuals(core::ObjectHandle sector, const renderer::Light&) {
    if (servers::Sector* const found = servers::find_sector(sector)) {
        renderer::visual_server.mark_sector_visuals_for_relighting(*found);
    }
}

// The loader keeps 10 ms between its polls itself.
void poll_network_while_loading(uint32_t) {
    network::poll_network_services();
}

}  // namespace

core::ProgramServices make_program_services() {
    core::ProgramServices services;
    services.release_dead_render_objects = &renderer::release_dead_objects_for_servers;
    services.finish_particle_update = &renderer::update_particles_for_save;
    services.save_game = [](uint32_t save_id) { return storage::save_manager.save_game(save_id); };
    services.load_game = [](uint32_t save_id) { return storage::save_manager.load_game_by_id(save_id); };
    services.update_loading_screen = [] { renderer::update_loading_screen(); };
    services.is_network_available = &network::is_steam_available;
    services.poll_network_while_loading = &poll_network_while_loading;
    services.handle_window_event = &handle_window_event;
    services.is_input_captured = &network::is_overlay_shown;
    services.get_frame_period = &get_frame_period;
    return services;
}

namespace {

struct RequiredHook {
    const char* name;
    bool installed;
};

}  // namespace

void wire_cross_layer_hooks() {
    // Window -> input: the devices follow the game window's life and focus.
    renderer::WindowInputHooks& window = renderer::window_input_hooks;
    window.create_input_interface = &core::create_direct_input;
    window.create_input_devices = [] { return core::create_input_devices(renderer::get_game_window()); };
    window.release_input_devices = &core::release_input_devices;
    window.acquire_input_devices = &core::acquire_input_devices;
    window.unacquire_input_devices = &core::unacquire_input_devices;

    // Frame -> events: bits 16 to 18 of the enabled clocks ask the frame for
    // viewports, movies and the 2D displays.
    renderer::RenderingCommandHooks& frame = renderer::rendering_command_hooks;
    frame.read_event_flags = [] { return core::event_server.get_enabled_mask(); };
    // Frame -> navigation: portals moved since the last frame link again
    // before the walk reads them.
    frame.relink_portals = [] { servers::portal_server.relink_portals(); };
    // Frame -> network: the online overlay over everything else.
    frame.draw_online_overlay = &network::draw_online_overlay;
}

void wire_subsystems() {
    // Core <- program: what the ground floor asks of the layers above.
    core::set_program_services(make_program_services());
    wire_cross_layer_hooks();

    // Frame -> batcher and loading screen: their steps of the commands.
    renderer::install_batcher_rendering_steps();
    renderer::install_loading_screen_hooks();
    // Warm-up -> network: peers keep hearing from us through long warm-ups.
    renderer::shader_library::WarmUpHooks warm_up = renderer::shader_library::get_warm_up_hooks();
    warm_up.update_network = &network::poll_network_when_due;
    renderer::shader_library::set_warm_up_hooks(warm_up);
    // Warm-up -> views: the programs it builds see a frame's view state.
    renderer::RenderingCommandHooks& frame = renderer::rendering_command_hooks;
    frame.begin_warm_up_view = &renderer::begin_warm_up_view;
    frame.end_warm_up_view = &renderer::end_warm_up_view;
    // Lights -> visuals: the visuals of a sector a static light reaches
    // choose their lights again when it comes, goes or changes.
    renderer::light_instance_server.relight_hook = &relight_sector_visuals;
    // Crash report -> display: a crash in full screen gives the desktop
    // its own mode back before the report is written.
    set_crash_display_restorer(&platform::restore_desktop_for_crash);

    // The servers' own render steps (materials, textures, meshes, visuals,
    // lights, viewports, displays, decals, particles, shaders, debug draw)
    // are installed by each server as it registers; check_frame_hooks
    // verifies them once every server is registered.
}

void unwire_subsystems() {
    renderer::remove_batcher_rendering_steps();
    renderer::remove_loading_screen_hooks();
    renderer::shader_library::WarmUpHooks warm_up = renderer::shader_library::get_warm_up_hooks();
    warm_up.update_network = nullptr;
    renderer::shader_library::set_warm_up_hooks(warm_up);
    renderer::RenderingCommandHooks& frame = renderer::rendering_command_hooks;
    frame.read_event_flags = nullptr;
    frame.relink_portals = nullptr;
    frame.draw_online_overlay = nullptr;
    renderer::light_instance_server.relight_hook = nullptr;
    set_crash_display_restorer(nullptr);
    frame.begin_warm_up_view = nullptr;
    frame.end_warm_up_view = nullptr;
    renderer::window_input_hooks = renderer::WindowInputHooks{};
    core::set_program_services(core::ProgramServices{});
}

void check_frame_hooks() {
    const renderer::RenderingCommandHooks& frame = renderer::rendering_command_hooks;
    const renderer::ViewHooks& view = renderer::view_hooks;
    const renderer::RenderViewHooks& draw = renderer::render_view_hooks;
    const RequiredHook required[] = {
        {"read_event_flags", frame.read_event_flags != nullptr},
        {"relink_portals", frame.relink_portals != nullptr},
        {"update_pending_visuals", frame.update_pending_visuals != nullptr},
        {"begin_shader_library_frame", frame.begin_shader_library_frame != nullptr},
        {"update_render_layers", frame.update_render_layers != nullptr},
        {"free_dead_materials", frame.free_dead_materials != nullptr},
        {"destroy_queued_textures", frame.destroy_queued_textures != nullptr},
        {"resolve_pending_materials", frame.resolve_pending_materials != nullptr},
        {"update_textures", frame.update_textures != nullptr},
        {"dummy_draw_new_textures", frame.dummy_draw_new_textures != nullptr},
        {"take_screen_copy_references", frame.take_screen_copy_references != nullptr},
        {"clear_screen_copy_references", frame.clear_screen_copy_references != nullptr},
        {"render_viewports", frame.render_viewports != nullptr},
        {"draw_displays", frame.draw_displays != nullptr},
        {"finish_particle_update", frame.finish_particle_update != nullptr},
        {"initialize_batcher", frame.initialize_batcher != nullptr},
        {"create_screen_copies", frame.create_screen_copies != nullptr},
        {"create_render_targets", frame.create_render_targets != nullptr},
        {"initialize_render_layers", frame.initialize_render_layers != nullptr},
        {"shut_down_renderer", frame.shut_down_renderer != nullptr},
        {"reload_textures", frame.reload_textures != nullptr},
        {"reset_shader_programs", frame.reset_shader_programs != nullptr},
        {"begin_warm_up_view", frame.begin_warm_up_view != nullptr},
        {"end_warm_up_view", frame.end_warm_up_view != nullptr},
        {"warm_up_render_layers", frame.warm_up_render_layers != nullptr},
        {"warm_up_meshes", frame.warm_up_meshes != nullptr},
        {"create_decal_index_stream", frame.create_decal_index_stream != nullptr},
        {"warm_up_decals", frame.warm_up_decals != nullptr},
        {"set_up_loading_screen", frame.set_up_loading_screen != nullptr},
        {"draw_loading_screen_over_frame", frame.draw_loading_screen_over_frame != nullptr},
        {"render_loading_screen", frame.render_loading_screen != nullptr},
        {"delete_loading_screen", frame.delete_loading_screen != nullptr},
        {"traverse_visible_sectors", view.traverse_visible_sectors != nullptr},
        {"queue_visible_sector_objects", view.queue_visible_sector_objects != nullptr},
        {"prepare_lights_and_shadows", view.prepare_lights_and_shadows != nullptr},
        {"are_shadows_enabled", view.are_shadows_enabled != nullptr},
        {"queue_sprites", view.queue_sprites != nullptr},
        {"queue_sprites_and_particles", view.queue_sprites_and_particles != nullptr},
        {"update_sprite_fades", view.update_sprite_fades != nullptr},
        {"mesh_uses_setup_pair", draw.mesh_uses_setup_pair != nullptr},
        {"draw_mesh_part", draw.draw_mesh_part != nullptr},
        {"create_input_devices", renderer::window_input_hooks.create_input_devices != nullptr},
    };
    for (const RequiredHook& hook : required) {
        if (!hook.installed) {
            ZOLT_PANIC("The frame's step %s is not installed", hook.name);
        }
    }
}

}  // namespace zolt::program

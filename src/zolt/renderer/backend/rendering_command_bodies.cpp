/*
 * Carries out the numbered rendering commands by running installed hooks, server updates and GL
 * calls in fixed orders. run_command_body picks the body from the number and, for a plain body,
 * also counts it completed and lowers the busy flag; the other bodies time these two steps
 * separately. A body that draws the views first runs update_render_servers, then frees dead
 * objects, resolves materials and updates textures. The loading-screen mode and its closing state,
 * both kept by the mailbox, decide which of three bodies a render_frame_command gets.
 */
#include <iterator>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/stencil_clear_tag.h"
#include "libs/opengl/stencil_operations.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_command_mailbox.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt::renderer {

namespace {

// Bound to the global table itself and not to a copy, so a hook installed after start-up is seen
// at the next call.
const RenderingCommandHooks& hooks = rendering_command_hooks;

// Server types whose per-frame update() the frame runs, in its order.
namespace type = core::server_type;
constexpr uint32_t servers_updated_before_layers[] = {
    type::viewport, type::particle_generator, type::text, type::display, type::portal,
};
constexpr uint32_t servers_updated_after_layers[] = {
    type::skeleton,       type::visual, type::sector, type::mesh,
    type::light_instance, type::light,  type::decal,  type::sprite,
};

// Passes of free_all_dead_objects_command before it gives up on dead objects
// the renderer never lets go; every further pass moves both counters on, so
// stamped releases are long due by then.
constexpr uint32_t free_all_dead_objects_pass_limit = 64;

constexpr uint32_t opaque_black = 0xFF000000u;

void run(void (*step)()) {
    if (step != nullptr) {
        step();
    }
}

// Array order is update order. A type without a registered server is passed over, so the lists may
// name servers that are not there.
void update_servers(const uint32_t* types, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        if (core::ServerBase* server = core::get_server(types[index])) {
            server->update();
        }
    }
}

// Viewports when asked for, then opaque black when none drew.
void draw_views(uint32_t output_flags) {
    // The screen-copy references are taken before the viewports and cleared after them on every
    // path, even when no viewport is asked for, so the two hooks stay paired.
    run(hooks.take_screen_copy_references);
    bool drawn = false;
    if ((output_flags & output_flag_viewports) != 0 && hooks.render_viewports != nullptr) {
        drawn = hooks.render_viewports();
    }
    run(hooks.clear_screen_copy_references);
    // drawn stays false when the flag is off, when the hook is not installed and when the hook
    // reports no viewport. Without the clear, movies and displays drawn next would land on
    // whatever the frame buffer held before.
    if (!drawn) {
        clear_frame_buffer(opaque_black);
    }
}

void set_full_window_view() {
    const DisplayMode& mode = get_current_display_mode();
    const auto width = static_cast<int32_t>(mode.width);
    const auto height = static_cast<int32_t>(mode.height);
    set_target_size(width, height);
    set_viewport(0, 0, width, height);
}

void prepare_warm_up_view() {
    set_full_window_view();
    // glClear writes stencil through the current stencil write mask, so the stencil state is put
    // back before the clear; the clear tag is reset after it, to go with the newly cleared buffer.
    opengl::reset_stencil_state();
    opengl::gl.glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    opengl::reset_stencil_clear_tag();
    run(hooks.begin_warm_up_view);
}

void finish_warm_up_view() {
    run(hooks.end_warm_up_view);
    set_full_window_view();
}

void command_render_frame() {
    update_render_servers();
    free_dead_render_objects(false);
    run(hooks.resolve_pending_materials);
    run(hooks.update_textures);
    run(hooks.dummy_draw_new_textures);
    run(hooks.advance_movies);
    // Read once, so that the three tests on it agree within the frame: 0x50000, for example, draws
    // viewports and displays but no fullscreen movies.
    const uint32_t output_flags = read_output_flags();
    draw_views(output_flags);
    if ((output_flags & output_flag_movies) != 0) {
        run(hooks.draw_fullscreen_movies);
    }
    if ((output_flags & output_flag_displays) != 0) {
        run(hooks.draw_displays);
    }
    run(hooks.draw_online_overlay);
    // Lowered before the particle work is finished and the command counted, so is_busy() can
    // answer false while the completed counter still trails the issued one. Code that needs the
    // whole command finished must go by the counter.
    detail::lower_busy_flag();
    run(hooks.finish_particle_update);
    detail::count_completed_command();
}

void command_render_loading_screen() {
    run(hooks.render_loading_screen);
    // Counted before the flag falls, the reverse of command_render_frame, so a thread that sees
    // the flag go down also finds this command in the completed counter.
    detail::count_completed_command();
    detail::lower_busy_flag();
}

void command_update_frame() {
    update_render_servers();
    free_dead_render_objects(false);
    run(hooks.finish_particle_update);
}

void command_initialize() {
    run(hooks.initialize_batcher);
    run(hooks.create_decal_index_stream);
}

void command_destroy_all_textures() {
    core::ServerBase* textures = core::get_server(core::server_type::texture);
    if (textures == nullptr) {
        return;
    }
    // The tail is read anew after each destroy, so the loop ends only because destroying an object
    // takes it off the live list; an object that stayed there would keep it running forever.
    while (core::ServerObject* last = textures->get_live_list().get_tail()) {
        core::destroy_object(last);
    }
}

void command_free_all_dead_objects() {
    uint32_t pass = 1;
    // The pass runs before the limit is tested. If objects never go away, pass climbs from 1 to
    // 64, which makes 64 passes and 63 calls of count_extra_pass.
    while (free_dead_render_objects(true) && pass < free_all_dead_objects_pass_limit) {
        detail::count_extra_pass();
        ++pass;
    }
}

void command_warm_up() {
    update_render_servers();
    run(hooks.finish_particle_update);
    free_dead_render_objects(false);
    run(hooks.resolve_pending_materials);
    run(hooks.destroy_queued_textures);
    run(hooks.update_textures);
    prepare_warm_up_view();
    run(hooks.warm_up_render_layers);
    run(hooks.warm_up_meshes);
    run(hooks.warm_up_decals);
    finish_warm_up_view();
    detail::count_completed_command();
    // Waits until GL has carried out the warm-up draws. The command is counted already, but the
    // busy flag falls only after this, in run_command_body.
    opengl::gl.glFinish();
}

void command_update_particles() {
    update_render_servers();
    run(hooks.finish_particle_update);
}

void command_begin_loading_screen() {
    // Set before anything else, so code reached from the steps below already finds
    // is_loading_screen_mode() true.
    detail::set_loading_screen_mode(true);
    update_render_servers();
    free_dead_render_objects(false);
    run(hooks.resolve_pending_materials);
    run(hooks.update_textures);
    const uint32_t output_flags = read_output_flags();
    run(hooks.set_up_loading_screen);
    draw_views(output_flags);
    if ((output_flags & output_flag_displays) != 0) {
        run(hooks.draw_displays);
    }
    run(hooks.finish_particle_update);
    run(hooks.draw_loading_screen_over_frame);
    detail::count_completed_command();
    // The swap belongs to the command itself, and the busy flag stays up until it has been made.
    swap_buffers(1);
    detail::lower_busy_flag();
}

void finish_loading_screen() {
    run(hooks.delete_loading_screen);
    detail::set_loading_screen_mode(false);
}

// The picture stays up until the next frame is ready to replace it: the
// scripts that hide it usually make the level's views only afterwards, in
// the same frame.
void command_end_loading_screen() {
    // In the mode, only the closing mark is set and the next render_frame_command does the rest.
    // Outside it there is no picture to keep up, so the clean-up runs at once.
    if (is_loading_screen_mode()) {
        detail::set_loading_screen_closing();
        return;
    }
    finish_loading_screen();
}

// The first frame after a loading screen is drawn once behind its picture
// and thrown away: the driver builds every program and state combination a
// frame uses at that combination's first draw, which on a fresh driver
// cache takes seconds. Built here, with the picture turning between the
// draws, the same frame drawn again right after is ready at once and
// replaces the picture directly.
void command_close_loading_screen() {
    update_render_servers();
    free_dead_render_objects(false);
    run(hooks.resolve_pending_materials);
    run(hooks.update_textures);
    const uint32_t output_flags = read_output_flags();
    run(hooks.begin_loading_frame_warm_up);
    draw_views(output_flags);
    if ((output_flags & output_flag_displays) != 0) {
        run(hooks.draw_displays);
    }
    run(hooks.end_loading_frame_warm_up);
    run(hooks.finish_particle_update);
    finish_loading_screen();
    // Updates and draws everything a second time, now with the mode off, then counts the command
    // and lowers the busy flag. Nothing above did either, so the two drawings still count as one
    // command.
    command_render_frame();
}

}  // namespace

// The layer hook sits between the two server lists: the first list has been updated when it runs,
// and the second is updated after the layers.
void update_render_servers() {
    run(hooks.relink_portals);
    run(hooks.update_pending_visuals);
    run(hooks.begin_shader_library_frame);
    update_servers(servers_updated_before_layers, std::size(servers_updated_before_layers));
    run(hooks.update_render_layers);
    update_servers(servers_updated_after_layers, std::size(servers_updated_after_layers));
}

bool free_dead_render_objects(bool destroy_textures) {
    core::release_all_dead_objects();
    run(hooks.free_dead_materials);
    if (destroy_textures) {
        run(hooks.destroy_queued_textures);
    }
    // Asked after the material and texture steps, so the answer tells what is left once the whole
    // pass is over; command_free_all_dead_objects repeats the pass on it.
    return core::any_server_has_dead_objects();
}

namespace detail {

bool run_command_body(uint32_t command) {
    switch (command) {
    case render_frame_command:
        // Closing must be tested first, because it is only reported while the loading-screen mode
        // is on. With the tests swapped, the closing body would never be reached and the picture
        // would never be replaced.
        if (is_loading_screen_closing()) {
            command_close_loading_screen();
            return true;
        }
        if (is_loading_screen_mode()) {
            command_render_loading_screen();
            return true;
        }
        command_render_frame();
        return true;
    case update_frame_command:
        command_update_frame();
        break;
    case initialize_command:
        command_initialize();
        break;
    case create_render_targets_command:
        run(hooks.create_screen_copies);
        run(hooks.create_render_targets);
        run(hooks.initialize_render_layers);
        break;
    case shutdown_command:
        // A shutdown during loading deletes the picture first, before the renderer is shut down
        // beneath it.
        if (is_loading_screen_mode()) {
            finish_loading_screen();
        }
        run(hooks.shut_down_renderer);
        break;
    case reload_textures_command:
        run(hooks.reload_textures);
        break;
    case collect_dead_textures_command:
        run(hooks.destroy_queued_textures);
        break;
    case destroy_all_textures_command:
        command_destroy_all_textures();
        break;
    case free_dead_objects_command:
        free_dead_render_objects(true);
        break;
    case free_all_dead_objects_command:
        command_free_all_dead_objects();
        break;
    case warm_up_command:
        command_warm_up();
        lower_busy_flag();
        return true;
    case reset_shader_programs_command:
        run(hooks.reset_shader_programs);
        break;
    case update_particles_command:
        command_update_particles();
        break;
    case begin_loading_screen_command:
        command_begin_loading_screen();
        return true;
    case end_loading_screen_command:
        command_end_loading_screen();
        break;
    default:
        // Neither the completed counter nor the busy flag is touched for an unknown number;
        // render_frame turns this answer into a panic.
        return false;
    }
    // Shared ending of the cases that break. A case whose body counts itself must return instead,
    // or one command would move the completed counter by two.
    count_completed_command();
    lower_busy_flag();
    return true;
}

}  // namespace detail

}  // namespace zolt::renderer

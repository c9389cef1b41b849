/*
 * Draws a stored frame with a turning picture over it, working from the shared record
 * loading_screen. begin_loading_screen comes first: it normalises the placement, clones the
 * picture and schedules the redraw thread. The finished frame is then copied into the background
 * texture, and end_loading_screen stops the thread and deletes both textures. In between, the
 * thread and update_loading_screen both clear, draw and swap, while the installed hooks let the
 * rendering commands and the shader warm-up call the separate steps.
 */
#include "zolt/renderer/loading_screen/loading_screen.h"

#include <algorithm>
#include <cmath>

#include "libs/geometry/script_trigonometry.h"
#include "libs/opengl/core_or_extension.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "libs/opengl/stencil_clear_tag.h"
#include "libs/opengl/stencil_operations.h"
#include "libs/system/time_base.h"
#include "platform/system/threads.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_target_setup.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

LoadingScreenState loading_screen;

namespace {

// Statically allocated: it lives as long as the process, and its destructor
// unlinks it at exit.
core::Thread loading_screen_thread(&loading_screen_thread_step);

using opengl::gl;

constexpr uint32_t opaque_black = 0xFF000000u;
constexpr uint32_t committed_unit_limit = 16;

LoadingScreenState& state = loading_screen;

// Zeroing the name keeps a later begin or end from deleting the same texture twice, and tells the
// drawing code that there is none.
void delete_texture(uint32_t& name) {
    if (name != 0) {
        gl.glDeleteTextures(1, &name);
        name = 0;
    }
}

void send_corner(float u, float v, float s, float t) {
    float x = 0;
    float y = 0;
    get_loading_picture_corner(state.phase, u, v, &x, &y);
    gl.glTexCoord2f(s, t);
    gl.glVertex3f(x, y, 1.0f);
}

void clear_depth_and_stencil() {
    // glClear obeys the scissor rectangle, so the scissor is off for the clear and comes back only
    // when the viewport covers less than the target.
    gl.glDisable(GL_SCISSOR_TEST);
    opengl::reset_stencil_state();
    gl.glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    opengl::reset_stencil_clear_tag();
    if (!get_frame_buffer_state().viewport_covers_target) {
        gl.glEnable(GL_SCISSOR_TEST);
    }
}

void clear_and_draw() {
    clear_color_buffer(opaque_black);
    clear_depth_and_stencil();
    draw_loading_screen();
}

void draw_over_frame() {
    // The frame is copied before the picture goes over it; the other way round, the background
    // would hold a frozen picture beneath the turning one.
    create_loading_screen_texture();
    draw_loading_screen();
}

// A warm-up may draw into a shadow map: the picture waits until the window
// is the target again.
void update_from_warm_up() {
    if (opengl::get_framebuffer_object_state().attachment_kind == 0) {
        update_loading_screen();
    }
}

void begin_frame_warm_up() {
    shader_library::set_pass_setups_keep_warm_up_alive(true);
}

void end_frame_warm_up() {
    shader_library::set_pass_setups_keep_warm_up_alive(false);
}

}  // namespace

// The corner is turned in the unit square and scaled to the half sizes afterwards, so a picture
// that is square in pixels stays square on a wide display. At phase 0 the corner (1, 1) lies at
// centre plus half size; at a quarter turn (c = 0, s = 1) it lies at plus half width and minus
// half height, so the picture turns clockwise.
void get_loading_picture_corner(float phase, float u, float v, float* x, float* y) {
    const float c = geometry::script_trig::cosine(phase);
    const float s = geometry::script_trig::sine(phase);
    const float half_width = state.size[0] / 2;
    const float half_height = state.size[1] / 2;
    *x = state.centre[0] + half_width * (u * c + v * s);
    *y = state.centre[1] + half_height * (v * c - u * s);
}

void begin_loading_screen() {
    const DisplayMode& mode = get_current_display_mode();
    state.width = mode.width;
    state.height = mode.height;
    // A display size of 0 gives a factor of 0 instead of a division by zero. On a 1280 pixel wide
    // mode, a requested centre of 640 becomes 0.5.
    const float inverse_width = mode.width != 0 ? 1.0f / static_cast<float>(mode.width) : 0.0f;
    const float inverse_height = mode.height != 0 ? 1.0f / static_cast<float>(mode.height) : 0.0f;
    state.centre[0] = state.requested_centre[0] * inverse_width;
    state.centre[1] = state.requested_centre[1] * inverse_height;
    state.size[0] = state.requested_size[0] * inverse_width;
    state.size[1] = state.requested_size[1] * inverse_height;
    // Showing again over a shown loading screen replaces its textures; the
    // old ones would otherwise stay allocated until the process ends.
    delete_texture(state.overlay_texture);
    delete_texture(state.background_texture);
    // The clone belongs to this state and is deleted with it. Without a picture the name is 0:
    // only the background is drawn, and update_loading_screen returns false.
    state.overlay_texture = state.loading_texture != nullptr ? state.loading_texture->clone() : 0;
    state.phase = 0;
    // Starting the clock here makes update_loading_screen wait a full interval before its first
    // redraw.
    state.last_drawing_time = get_time();
    core::Thread& thread = get_loading_screen_thread();
    // The thread may still be scheduled from an earlier begin, so it is unlinked before it is
    // scheduled again.
    core::unlink_thread(&thread);
    core::schedule_thread(&thread, get_time());
}

void create_loading_screen_texture() {
    texture_server.activate_texture_unit(0);
    // The old name is overwritten without a delete, so begin_loading_screen, which deletes it and
    // sets the size copied below, has to run before each copy.
    gl.glGenTextures(1, &state.background_texture);
    gl.glBindTexture(GL_TEXTURE_2D, state.background_texture);
    gl.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, static_cast<GLsizei>(state.width),
                        static_cast<GLsizei>(state.height), 0);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only level 0 exists. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void draw_loading_screen() {
    state.last_drawing_time = get_time();
    // The phase moves per drawing and not by elapsed time, so extra drawings turn the picture
    // faster. Dropping the whole part keeps it below 1: 0.95 goes to 1.05 and then to 0.05.
    state.phase += loading_screen_phase_step;
    state.phase -= std::floor(state.phase);

    // The picture goes to the window. Its size is the target's only once a
    // view has drawn: before the level's first view the target is still
    // empty, and a viewport of it would show nothing at all.
    const DisplayMode& mode = get_current_display_mode();
    set_target_size(static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height));
    const FrameBufferState& frame = get_frame_buffer_state();
    set_viewport(0, 0, frame.target_width, frame.target_height);
    shader_library::reset_state();

    texture_server.request_texture(0, nullptr);
    texture_server.commit_texture_units(0, std::min(texture_server.get_requested_unit_count(), committed_unit_limit));
    // The plain GL binds and enables below act on the active unit, so it has to be unit 0.
    texture_server.activate_texture_unit(0);

    // Whatever the frame left set must not hide or tint the screen: the
    // picture's corners run clockwise, and both quads lie at one depth.
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_ALPHA_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_LIGHTING);
    gl.glColor4ub(255, 255, 255, 255);
    using shader_library::TargetSetupField;
    // The glDisable calls above go past the shader library. Its record of these four fields is
    // dropped so that a later setup does not trust stale values and skip a needed change.
    for (const TargetSetupField field :
         {TargetSetupField::cull, TargetSetupField::depth, TargetSetupField::alpha_test, TargetSetupField::stencil}) {
        shader_library::forget_applied_target_setup(field);
    }
    gl.glBindTexture(GL_TEXTURE_2D, state.background_texture);
    gl.glEnable(GL_TEXTURE_2D);
    // Both matrices are pushed and later popped, so the frame's own survive; GL_MODELVIEW is left
    // as the current mode.
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    // With these limits a vertex at z = 1 lands exactly on the near plane, so both quads are kept.
    gl.glOrtho(0, 1, 0, 1, -1, 1);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    gl.glLoadIdentity();

    // Texture and window coordinates are equal at each corner. Rows copied from the frame buffer
    // start at the bottom, so the still frame appears upright and fills the window.
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0, 0);
    gl.glVertex3f(0, 0, 1);
    gl.glTexCoord2f(1, 0);
    gl.glVertex3f(1, 0, 1);
    gl.glTexCoord2f(1, 1);
    gl.glVertex3f(1, 1, 1);
    gl.glTexCoord2f(0, 1);
    gl.glVertex3f(0, 1, 1);
    gl.glEnd();

    if (state.overlay_texture != 0) {
        gl.glBindTexture(GL_TEXTURE_2D, state.overlay_texture);
        // Blending is on only for the overlay, so its transparent parts show the background drawn
        // before it.
        gl.glEnable(GL_BLEND);
        opengl::set_blend_equation(GL_FUNC_ADD);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glBegin(GL_QUADS);
        // The signs match the texture coordinates as s = (u + 1) / 2 and t = (v + 1) / 2: the
        // corner (-1, 1) takes texel corner (0, 1).
        send_corner(-1, 1, 0, 1);
        send_corner(1, 1, 1, 1);
        send_corner(1, -1, 1, 0);
        send_corner(-1, -1, 0, 0);
        gl.glEnd();
        gl.glDisable(GL_BLEND);
    }

    gl.glDisable(GL_TEXTURE_2D);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void present_loading_screen() {
    // The mark covers only the drawing and is set back to outside before the swap.
    set_outside_rendering_command(false);
    clear_and_draw();
    set_outside_rendering_command(true);
    swap_buffers(1);
}

void present_loading_screen_in_command() {
    clear_and_draw();
    swap_buffers(1);
}

void end_loading_screen() {
    // The thread goes first, so no later step presents a screen whose textures are gone.
    core::unlink_thread(&get_loading_screen_thread());
    delete_texture(state.overlay_texture);
    delete_texture(state.background_texture);
    state.width = 0;
    state.height = 0;
}

bool update_loading_screen() {
    // Hidden by the scripts, the picture turns on until the frame that
    // replaces it is ready.
    const bool up = state.shown || is_loading_screen_closing();
    if (!up || state.overlay_texture == 0) {
        return false;
    }
    // True here means that the screen is up, not that it was redrawn. Each drawing restarts the
    // interval, so the thread's redraws also hold back those asked for by loaders.
    if (get_time() - state.last_drawing_time < loading_screen_redraw_interval) {
        return true;
    }
    // present_loading_screen ends by setting the mark to outside. Inside a running command that
    // would be wrong for the rest of the command, so the variant that leaves the mark alone is
    // used.
    if (platform::get_current_thread_id() == get_rendering_thread_id() && is_inside_rendering_command()) {
        present_loading_screen_in_command();
    } else {
        present_loading_screen();
    }
    return true;
}

void install_loading_screen_hooks() {
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.set_up_loading_screen = &begin_loading_screen;
    hooks.draw_loading_screen_over_frame = &draw_over_frame;
    hooks.render_loading_screen = &draw_loading_screen;
    hooks.delete_loading_screen = &end_loading_screen;
    hooks.begin_loading_frame_warm_up = &begin_frame_warm_up;
    hooks.end_loading_frame_warm_up = &end_frame_warm_up;
    // The warm-up hooks are read, changed in one field and written back, so the other fields keep
    // their values.
    shader_library::WarmUpHooks warm_up = shader_library::get_warm_up_hooks();
    warm_up.update_loading_screen = &update_from_warm_up;
    shader_library::set_warm_up_hooks(warm_up);
}

// Only the hook pointers are cleared. A loading screen that is up keeps its textures and its
// scheduled thread until end_loading_screen runs.
void remove_loading_screen_hooks() {
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.set_up_loading_screen = nullptr;
    hooks.draw_loading_screen_over_frame = nullptr;
    hooks.render_loading_screen = nullptr;
    hooks.delete_loading_screen = nullptr;
    hooks.begin_loading_frame_warm_up = nullptr;
    hooks.end_loading_frame_warm_up = nullptr;
    shader_library::WarmUpHooks warm_up = shader_library::get_warm_up_hooks();
    warm_up.update_loading_screen = nullptr;
    shader_library::set_warm_up_hooks(warm_up);
}

void loading_screen_thread_step(core::Thread* thread) {
    present_loading_screen();
    // The next run is timed from the end of this presentation, so a slow swap delays the following
    // redraw and no backlog builds up. The thread keeps rescheduling itself until it is unlinked.
    core::schedule_thread(thread, get_time() + loading_screen_redraw_interval);
}

core::Thread& get_loading_screen_thread() {
    return loading_screen_thread;
}

}  // namespace zolt::renderer

/*
 * Issues rendering commands and keeps the mailbox state that goes with them.
 * issue_rendering_command fills the slot, raises the busy flag and the issued counter, and calls
 * render_frame, which empties the slot and hands the number to run_command_body; the bodies report
 * back through the detail functions. Control returns to the issuer once the body has run, with the
 * outer command's state restored, so commands can nest. Some entry points choose their command by
 * whether a rendering thread is registered, render_or_skip_frame by the frame pacing state.
 */
#include "zolt/renderer/backend/rendering_commands.h"

#include <atomic>

#include "libs/opengl/renderer_hooks.h"
#include "libs/utility/fatal_error.h"
#include "platform/system/threads.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_command_mailbox.h"

namespace zolt::renderer {

RenderingCommandHooks rendering_command_hooks;

namespace {

struct RenderingCommandMailbox {
    std::atomic<uint32_t> issued_counter{0};
    std::atomic<uint32_t> completed_counter{0};
    std::atomic<int32_t> busy_flag{0};
    std::atomic<uint32_t> rendering_thread_id{0};
    uint32_t pending_command = 0;
    bool outside_command = true;
    bool loading_screen_mode = false;
    // Hidden by the scripts, the picture still up until the next frame.
    bool loading_screen_closing = false;
    // Commands issued from inside a body nest; each level keeps its own view
    // of whether it raised the busy flag.
    uint32_t nesting_depth = 0;
    bool busy_raised_by_current = false;
};

RenderingCommandMailbox mailbox;

}  // namespace

bool issue_rendering_command(uint32_t command) {
    mailbox.pending_command = command;
    int32_t idle = 0;
    // Only the issuer that finds the flag at 0 raises it and may lower it again. A command nested
    // in a busy one gets false here, so its lower_busy_flag does nothing and the outer command
    // stays busy.
    const bool raised = mailbox.busy_flag.compare_exchange_strong(idle, 1);
    // Goes up before the body runs, so a command in progress shows as a gap: during the very first
    // one issued is 1 and completed 0, until the body counts itself.
    mailbox.issued_counter.fetch_add(1);
    // A command issued from inside another body must not leave the rest of
    // that body believing it runs outside a command.
    const bool outer_outside = mailbox.outside_command;
    const bool outer_raised = mailbox.busy_raised_by_current;
    mailbox.busy_raised_by_current = raised;
    mailbox.outside_command = false;
    ++mailbox.nesting_depth;
    core::set_in_rendering_command(true);
    const bool result = render_frame();
    --mailbox.nesting_depth;
    mailbox.outside_command = outer_outside;
    mailbox.busy_raised_by_current = outer_raised;
    // Depth decides, not a plain false: when a nested command returns to its outer body the depth
    // is still 1, and the core must go on seeing a running command.
    core::set_in_rendering_command(mailbox.nesting_depth > 0);
    return result;
}

bool render_frame() {
    const uint32_t command = mailbox.pending_command;
    // Emptied before the body runs, so a nested command can use the slot. Calling this without
    // issuing first finds 0, which has no body and panics.
    mailbox.pending_command = 0;
    if (!detail::run_command_body(command)) {
        ZOLT_PANIC("Invalid rendering command %u", command);
    }
    return true;
}

void register_as_rendering_thread() {
    uint32_t none = 0;
    if (!mailbox.rendering_thread_id.compare_exchange_strong(none, platform::get_current_thread_id())) {
        ZOLT_PANIC("Rendering thread can not be registered more than once");
    }
    opengl::RendererHooks hooks;
    // Installed before initialize_command is issued, so the OpenGL library can already read the
    // completed counter while that body runs.
    hooks.read_completed_counter = &read_completed_counter;
    opengl::set_renderer_hooks(hooks);
    issue_rendering_command(initialize_command);
}

void unregister_rendering_thread() {
    issue_rendering_command(shutdown_command);
    if (mailbox.rendering_thread_id.load() != platform::get_current_thread_id()) {
        ZOLT_PANIC("Rendering thread must be called from the thread which created the registration");
    }
    // Cleared after shutdown_command has run, so that body still counts as inside a rendering
    // command on the registered thread.
    mailbox.rendering_thread_id.store(0);
}

void release_dead_render_objects() {
    issue_rendering_command(free_all_dead_objects_command);
}

void release_dead_objects_for_servers(bool until_none_left) {
    // An id of 0 means nobody has registered, so there are no command bodies to rely on and the
    // core releases the objects directly.
    if (mailbox.rendering_thread_id.load() == 0) {
        core::release_dead_objects_without_renderer(until_none_left);
        return;
    }
    issue_rendering_command(until_none_left ? free_all_dead_objects_command : free_dead_objects_command);
}

void update_particles_for_save() {
    if (mailbox.rendering_thread_id.load() != 0) {
        issue_rendering_command(update_particles_command);
    }
}

bool render_or_skip_frame() {
    const FramePacingState& pacing = get_frame_pacing_state();
    if (!pacing.frame_ready) {
        return issue_rendering_command(update_frame_command);
    }
    // Lateness is tested before the two drawing cases, so it wins over synchronized mode. With a
    // budget of -1 a ready frame is only updated; with dropping disabled the same frame goes on to
    // the tests below.
    if (pacing.lateness_budget < 0 && !pacing.late_frame_dropping_disabled) {
        return issue_rendering_command(update_frame_command);
    }
    if (pacing.synchronized_mode) {
        // The frame is marked before the command is issued, so the pacing state already counts it
        // as drawn while the body runs.
        mark_frame_drawn();
        return issue_rendering_command(render_frame_command);
    }
    if (is_frame_due()) {
        mark_frame_drawn();
        return issue_rendering_command(render_frame_command);
    }
    return false;
}

uint32_t read_output_flags() {
    const uint32_t flags =
        rendering_command_hooks.read_event_flags != nullptr ? rendering_command_hooks.read_event_flags() : 0;
    // An event word of 0x5001F, for example, gives 0x50000: viewports and displays. Without the
    // hook the word is 0 and nothing is asked for.
    return flags & ~0x1Fu;
}

uint32_t read_issued_counter() {
    return mailbox.issued_counter.load();
}

uint32_t read_completed_counter() {
    return mailbox.completed_counter.load();
}

bool is_busy() {
    return mailbox.busy_flag.load() != 0;
}

bool is_inside_rendering_command() {
    // Both tests are needed: outside_command is one flag for the whole mailbox, so another thread
    // would otherwise take the rendering thread's command for its own.
    return !mailbox.outside_command && mailbox.rendering_thread_id.load() == platform::get_current_thread_id();
}

bool is_loading_screen_mode() {
    return mailbox.loading_screen_mode;
}

bool is_loading_screen_closing() {
    return mailbox.loading_screen_mode && mailbox.loading_screen_closing;
}

void set_outside_rendering_command(bool outside) {
    mailbox.outside_command = outside;
}

uint32_t get_rendering_thread_id() {
    return mailbox.rendering_thread_id.load();
}

namespace detail {

void lower_busy_flag() {
    // Clears its own mark too, so a second call within the same command does nothing, even if the
    // flag has been raised again by then.
    if (mailbox.busy_raised_by_current) {
        int32_t busy = 1;
        mailbox.busy_flag.compare_exchange_strong(busy, 0);
        mailbox.busy_raised_by_current = false;
    }
}

void count_completed_command() {
    mailbox.completed_counter.fetch_add(1);
}

void count_extra_pass() {
    // Both counters move by one, so the gap between issued and completed stays as it was and no
    // command appears to be outstanding.
    mailbox.completed_counter.fetch_add(1);
    mailbox.issued_counter.fetch_add(1);
}

void set_loading_screen_mode(bool on) {
    mailbox.loading_screen_mode = on;
    mailbox.loading_screen_closing = false;
}

void set_loading_screen_closing() {
    mailbox.loading_screen_closing = true;
}

}  // namespace detail

}  // namespace zolt::renderer

/*
 * Carries out the script opcodes that start, suspend and wake tasks, post messages, create and
 * destroy objects, and save or load a game. Operands come from the context's registers, or from
 * the stack when a task is started, and a result goes back in r0. The returned StepResult tells
 * the loop how to go on. A call that may destroy the running task or move its code is followed by
 * a handle check, a code refresh or both, with the handle check first.
 */
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/program_services.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script/interpreter_state.h"
#include "zolt/core/script/semaphore.h"
#include "zolt/core/script/task.h"
#include "zolt/core/script/task_server.h"

namespace zolt::core {

namespace {
// The object the task's context names becomes the owner of a new object.
void attach_to_context_object(ServerObject* object, const RunningTask& running) {
    // The handle is copied even when it names no object; the new object then carries the context
    // but gets no owner here.
    const ObjectHandle context_handle = running.task->get_context_handle();
    object->set_context_handle(context_handle);
    if (ServerObject* const owner = get_object(context_handle)) {
        ServerObject::attach_to_owner(object, owner);
    }
}
}  // namespace

// Takes the code reference from the top of the stack and the delay from below it. r0 becomes the
// new task's handle, or 0 when none was started, which is not a fault. The code is refreshed on
// both paths, because the context's code start and size may not outlast the start.
StepResult start_task_opcode(ScriptContext& context, const RunningTask& running) {
    const uint32_t code_reference = context.stack[context.stack_index - 1];
    const uint32_t delay = context.stack[context.stack_index - 2];
    context.stack_index -= 2;
    Task* const task = task_server.start_task(code_reference, clock_being_run, delay);
    context.registers[0] = 0;
    if (task == nullptr) {
        return refresh_code(context) ? StepResult::next : StepResult::fault;
    }
    attach_to_context_object(task, running);
    context.registers[0] = task->get_handle();
    if (!refresh_code(context)) {
        return StepResult::fault;
    }
    // With this delay the starting task gives way at once, so the new one can run before its next
    // instruction.
    return delay == delay_now_first ? StepResult::suspend : StepResult::next;
}

// The wake time is set first, since whether another event is due is judged against it. r0 tells
// the script what happened: 1 after a suspension, 0 when nothing else was due and the task ran
// straight on.
StepResult wait_opcode(ScriptContext& context, const RunningTask& running) {
    running.task->set_wake_time(context.registers[0]);
    if (is_other_event_due()) {
        // Must be set before suspending, because the loop then saves the frame and the task
        // resumes with this value.
        context.registers[0] = 1;
        return StepResult::suspend;
    }
    context.registers[0] = 0;
    return StepResult::next;
}

// A missing semaphore or an empty mask does not wait, as no bit could ever release the task. r0
// holds the handle on entry, so it is looked up before being cleared.
StepResult wait_semaphore_opcode(ScriptContext& context, const RunningTask& running) {
    Semaphore* const semaphore = find_semaphore(context.registers[0]);
    const uint32_t mask = context.registers[2];
    context.registers[0] = 0;
    if (semaphore == nullptr || mask == 0) {
        return StepResult::next;
    }
    semaphore->add_waiter(running.task, mask);
    return StepResult::suspend;
}

StepResult signal_semaphore_opcode(ScriptContext& context, const RunningTask& running) {
    const SeenCode seen = see_code(context);
    Semaphore* const semaphore = find_semaphore(context.registers[0]);
    // No semaphore releases no task; the handle left in r0 would read as a count.
    context.registers[0] = 0;
    if (semaphore == nullptr) {
        return StepResult::next;
    }
    context.registers[0] = semaphore->release_waiters(context.registers[2], context.registers[4]);
    // A woken task is due now in front of this one.
    return check_after_call_out(context, running, seen);
}

// r0 ends as the message's handle, or 0 when none was posted. The message takes over the task's
// context handle but is not attached to an owner here.
void post_message_opcode(ScriptContext& context, const RunningTask& running) {
    const ObjectHandle context_handle = running.task->get_context_handle();
    Message* const message =
        post_message(context.registers[0], context_handle, context.registers[2], context.registers[4]);
    context.registers[0] = 0;
    if (message != nullptr) {
        message->set_context_handle(context_handle);
        context.registers[0] = message->get_handle();
    }
}

ObjectHandle create_script_object(uint32_t type, uint32_t argument, const RunningTask& running) {
    // The range check comes before the lookup because the type is a number straight from the
    // script.
    ServerBase* const server = type < first_invalid_server_type ? get_server(type) : nullptr;
    ServerObject* object = server != nullptr ? server->create_object_internal(argument) : nullptr;
    if (object != nullptr) {
        // An object that may not be re-owned reaches scripts through a proxy.
        if (object->owns_itself()) {
            // From here on the proxy stands in for the object: it is what gets the owner, and its
            // handle is what the script sees.
            ServerBase* const proxies = get_server(server_type::proxy);
            object = proxies != nullptr ? proxies->create_object_internal(object->get_handle()) : nullptr;
        }
    }
    if (object == nullptr) {
        return 0;
    }
    attach_to_context_object(object, running);
    if (type == server_type::state_machine) {
        // A state machine starts with next_state set to 0; the property's type tag sits in the top
        // byte of its first word.
        Property start;
        start.set_u32(property_type::unsigned_integer << 24, 0);
        object->set_property(core::property_id::state_machine::next_state, start);
    }
    return object->get_handle();
}

StepResult create_object_opcode(ScriptContext& context, const RunningTask& running) {
    const SeenCode seen = see_code(context);
    const uint32_t type = context.registers[0];
    const uint32_t argument = context.registers[2];
    context.registers[0] = create_script_object(type, argument, running);
    // Creation can run script that destroys this task, so the handle is compared before anything
    // else relies on it.
    if (running.task->get_handle() != running.handle) {
        return StepResult::destroyed;
    }
    return refresh_code_since(context, seen) ? StepResult::next : StepResult::fault;
}

// A handle that names no object is ignored. The object may be the running task itself or something
// that takes it along, hence the handle check before the code refresh.
StepResult destroy_object_opcode(ScriptContext& context, const RunningTask& running) {
    const SeenCode seen = see_code(context);
    if (ServerObject* const object = get_object(context.registers[0])) {
        destroy_object(object);
    }
    if (running.task->get_handle() != running.handle) {
        return StepResult::destroyed;
    }
    return refresh_code_since(context, seen) ? StepResult::next : StepResult::fault;
}

// Dead render objects are released before the loader shakes, and the move notice follows once
// resources are in their new places. The code is looked up again unconditionally, as this opcode
// is expected to move it.
StepResult shake_resources_opcode(ScriptContext& context, const RunningTask& running) {
    release_dead_render_objects(true);
    if (resource_server.is_registered()) {
        resource_server.get_loader().shake_resources();
    }
    notify_all_resources_moved();
    if (running.task->get_handle() != running.handle) {
        return StepResult::destroyed;
    }
    return refresh_code(context) ? StepResult::next : StepResult::fault;
}

// r0 has three outcomes: 1 saved, 0 not saved, and -1 in a game resumed from the save. The id is
// read first because r0 is overwritten before the frame is stored.
StepResult save_game_opcode(ScriptContext& context, const RunningTask& running) {
    const uint32_t save_id = context.registers[0];
    // A game loaded from this save resumes here with r0 = -1.
    context.registers[0] = 0xFFFFFFFF;
    running.task->save_frame(context);
    const auto save_game = get_program_services().save_game;
    const bool saved = save_game != nullptr && save_game(save_id);
    // Restoring brings back the -1 from the saved frame, so the real result can only be written
    // afterwards.
    if (!running.task->restore_frame(context)) {
        return StepResult::fault;
    }
    context.registers[0] = saved ? 1 : 0;
    return StepResult::next;
}

StepResult load_game_opcode(ScriptContext& context, const RunningTask& running) {
    // The frame goes into the world a refused load puts back.
    running.task->save_frame(context);
    const auto load_game = get_program_services().load_game;
    if (load_game != nullptr && load_game(context.registers[0])) {
        // The loaded game has replaced the world, so neither the task nor its frame may be touched
        // from here.
        return StepResult::leave;
    }
    if (running.task->get_handle() != running.handle) {
        return StepResult::destroyed;
    }
    // After a refused load this task is made the current one again before its frame is read back.
    task_server.set_current_task(running.task);
    if (!running.task->restore_frame(context)) {
        return StepResult::fault;
    }
    // A refused load answers 0, not the id it was given.
    context.registers[0] = 0;
    return StepResult::next;
}

// An alias is resolved now, so the task keeps the handle it stood for at this moment and later
// changes to the alias do not reach it.
void set_context_opcode(const RunningTask& running, ObjectHandle handle) {
    Property resolved;
    resolve_alias_handle(handle, resolved);
    running.task->set_context_handle(resolved.get_u32());
}

// Answers the object's own handle, which can differ from the one passed in, or 0 when nothing is
// found.
ObjectHandle resolve_object_opcode(ObjectHandle handle) {
    const ServerObject* const object = resolve_handle(handle);
    return object != nullptr ? object->get_handle() : 0;
}

}  // namespace zolt::core

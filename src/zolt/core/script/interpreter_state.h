#pragma once
// What the interpreter's loop shares with the opcode bodies it keeps out of
// line: the running task and what a body asks the loop to do next. Around
// every such body the loop writes the program counter, stack index and frame
// base to the context and reads them back afterwards, with the code start and
// size of the running code object. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/object_handle.h"
#include "zolt/core/script/code_object.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/opcode_table.h"
#include "zolt/core/script/script_context.h"

namespace zolt::core {

class Task;

struct RunningTask {
    Task* task;
    // The handle at entry: a different one means the task was destroyed.
    ObjectHandle handle;
};

enum class StepResult : uint8_t {
    next,        // go on with the instruction at the program counter
    after_call,  // a builtin call: reset the slice so its test runs next
    fault,       // end the task, the program counter back on the opcode
    end,         // end the task normally
    suspend,     // save the frame and return 0
    destroyed,   // return 0 without touching the task
    leave,       // return 1 without saving (a game was loaded)
};

// Where a chain of blocks (see code_blocks.h) left the task: the program
// counter, the budget left and the body that runs the instruction there.
struct BlockExit {
    uint32_t pc;
    uint32_t budget;
    uint32_t run;
};
// Runs the block at the offset and every block it goes on to while they
// fit, with the stack index and frame base in the context; it writes both
// back, as calls and returns in the running code object move the frame.
// The budget is more than 0 when it returns.
BlockExit run_blocks(ScriptContext& context, const RunningTask& running, uint32_t at, uint32_t budget);

// The offset of the entry a code reference names in the running code
// object, which is loaded; a call there moves no code and holds nothing, so
// it is a local call. At or past the code's end when the reference names
// another code object or a missing entry (-1): the general path skips the
// call or faults.
inline uint32_t find_running_entry(const ScriptContext& context, uint32_t reference) {
    const CodeObject* const target =
        code_server.find_loaded_code_object(get_code_key(reference), get_code_chain_index(reference));
    if (target == nullptr || target->get_handle() != context.code_object) {
        return 0xFFFFFFFFu;
    }
    return target->get_entry_offset(get_code_entry_index(reference));
}

// The caller's frame words of a return to the running code object whose
// frame adds up, or null: every other return takes the general path.
inline const uint32_t* find_running_caller(const ScriptContext& context, const uint32_t* stack, uint32_t frame_base) {
    if (frame_base < call_frame_size) {
        return nullptr;
    }
    const uint32_t* const caller = stack + frame_base - call_frame_size;
    return caller[1] == context.code_object && caller[0] <= frame_base - call_frame_size ? caller : nullptr;
}

// Loads the code start and size of the context's code object; false when it
// no longer exists.
bool refresh_code(ScriptContext& context);

// The running code as a call out found it.
struct SeenCode {
    ObjectHandle code_object;
    uint32_t layout_generation;
};

inline SeenCode see_code(const ScriptContext& context) {
    return {context.code_object, CodeObject::get_layout_generation()};
}

// refresh_code, unless the call out left the running code object as it was
// seen and built, moved and released no code: then what the context holds
// of it still stands, and a call out that changes nothing costs no lookup.
inline bool refresh_code_since(ScriptContext& context, const SeenCode& seen) {
    if (context.code_object == seen.code_object &&
        CodeObject::get_layout_generation() == seen.layout_generation) {
        return true;
    }
    return refresh_code(context);
}

// Destroyed check, code refresh and give-way check after a call out.
StepResult check_after_call_out(ScriptContext& context, const RunningTask& running, const SeenCode& seen);

// Calls, with the program counter past the operand. A builtin call takes
// the builtin's id.
StepResult call_builtin_opcode(ScriptContext& context, const RunningTask& running, uint32_t id);
StepResult call_code_reference(ScriptContext& context, const RunningTask& running, uint32_t code_reference);
StepResult return_from_call(ScriptContext& context, const RunningTask& running);

// Task control and objects.
StepResult start_task_opcode(ScriptContext& context, const RunningTask& running);
StepResult wait_opcode(ScriptContext& context, const RunningTask& running);
StepResult wait_semaphore_opcode(ScriptContext& context, const RunningTask& running);
StepResult signal_semaphore_opcode(ScriptContext& context, const RunningTask& running);
void post_message_opcode(ScriptContext& context, const RunningTask& running);
StepResult create_object_opcode(ScriptContext& context, const RunningTask& running);
// A new object of the type, owned by the task's context object; 0 when
// none was made. Making an array runs no script and moves no code.
ObjectHandle create_script_object(uint32_t type, uint32_t argument, const RunningTask& running);
StepResult destroy_object_opcode(ScriptContext& context, const RunningTask& running);
StepResult shake_resources_opcode(ScriptContext& context, const RunningTask& running);
// Saved games: the task's frame is in the save, so a loaded game resumes it.
StepResult save_game_opcode(ScriptContext& context, const RunningTask& running);
StepResult load_game_opcode(ScriptContext& context, const RunningTask& running);
void set_context_opcode(const RunningTask& running, ObjectHandle handle);
ObjectHandle resolve_object_opcode(ObjectHandle handle);

// Elements, strings and properties, for the opcodes from get_element to
// remove_property. The program counter of a text literal has already been
// moved past it.
StepResult element_opcode(ScriptContext& context, Opcode opcode);
// The object the handle names, if any, made the owner's child.
void give_child(ObjectHandle child_handle, ServerObject* owner);
StepResult string_opcode(ScriptContext& context, const RunningTask& running, Opcode opcode, const uint8_t* literal,
                         uint32_t literal_length);
StepResult property_opcode(ScriptContext& context, const RunningTask& running, Opcode opcode);

}  // namespace zolt::core

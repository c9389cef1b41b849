/*
 * Runs the script opcodes that work on container elements, strings and object properties. Each
 * handler finds its object from the handle in register 0, takes further operands from the script
 * stack or other registers, and returns a StepResult that tells the caller how to go on. Object
 * calls can have wide effects, so a handler refreshes the context's code before the next step.
 * Where a property write, an ownership change or a destroy may have ended the running task, its
 * handle is compared first and the context is then left alone.
 */
#include <algorithm>

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script/interpreter_state.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script_objects/string_server.h"

namespace zolt::core {

// A handle that resolves to no object is ignored, so callers need not test it first.
void give_child(ObjectHandle child_handle, ServerObject* owner) {
    if (ServerObject* const child = get_object(child_handle)) {
        ServerObject::change_owner(child, owner);
    }
}

namespace {
// stack_index is one past the top word, so it is lowered before the read. At least one word must
// be on the stack.
uint32_t pop(ScriptContext& context) {
    return context.stack[--context.stack_index];
}

// Words a property of this id takes on the stack; 0 for a type the
// interpreter does not handle.
uint32_t get_property_word_count(uint32_t id) {
    // The mask drops the top bit and the low 28 bits: 0x10000005 gives 0x10000000 and takes one
    // word, while 0x20000005 goes on to the switch.
    if ((id & 0x70000000u) <= 0x10000000u) {
        return 1;
    }
    switch (get_property_value_type(id)) {
    case property_type::vector2:
        return 2;
    case property_type::vector3:
        return 3;
    case property_type::vector4:
    case property_type::quaternion:
    case property_type::vector4_other:
        return 4;
    default:
        return 0;
    }
}

// After a successful write: the write may have destroyed the running task.
StepResult finish_property_write(ScriptContext& context, const RunningTask& running, uint32_t id) {
    // This must come before the register write, because the context is not to be touched once the
    // task is gone.
    if (running.task->get_handle() != running.handle) {
        return StepResult::destroyed;
    }
    // The id in register 0 reports success to the script; a failed property opcode leaves 0 there.
    context.registers[0] = id;
    if (!refresh_code(context)) {
        return StepResult::fault;
    }
    return is_other_event_due() ? StepResult::suspend : StepResult::next;
}

// length counts UTF-16 units, not bytes. A literal of 300 units is appended as 128, 128 and 44,
// and the pointer moves 256 bytes after each full chunk.
void append_literal(String& target, const uint8_t* literal, uint32_t length) {
    // The literal lies in the code with no promise of alignment for char16_t.
    char16_t units[128];
    while (length > 0) {
        const uint32_t chunk = std::min<uint32_t>(length, 128);
        std::memcpy(units, literal, chunk * sizeof(char16_t));
        target.append_utf16(units, chunk);
        literal += chunk * sizeof(char16_t);
        length -= chunk;
    }
}
}  // namespace

StepResult element_opcode(ScriptContext& context, Opcode opcode) {
    // Taken before any object call, so that refresh_code_since can compare against the state from
    // before the operation.
    const SeenCode seen = see_code(context);
    ServerObject* const object = get_object(context.registers[0]);
    uint32_t result = 0;
    const uint32_t index = pop(context);
    switch (opcode) {
    case Opcode::get_element:
        result = object != nullptr ? object->get_element(index) : 0;
        break;
    case Opcode::set_element:
    case Opcode::set_child_element:
    case Opcode::insert_element: {
        // Popped before the null test, so the stack ends at the same height whether or not the
        // object exists.
        const uint32_t value = pop(context);
        if (object == nullptr) {
            break;
        }
        if (opcode == Opcode::insert_element) {
            result = object->insert_element(index, value);
            break;
        }
        // The child gets its new owner before its handle is stored. The element is set even if the
        // handle resolves to nothing.
        if (opcode == Opcode::set_child_element) {
            give_child(value, object);
        }
        result = object->set_element(index, value);
        break;
    }
    case Opcode::remove_element:
        result = object != nullptr ? object->remove_element(index) : 0;
        break;
    default:
        // When appending, the word popped as index is really the value to add.
        result = object != nullptr ? object->append_element(index) : 0;
        break;
    }
    context.registers[0] = result;
    return refresh_code_since(context, seen) ? StepResult::next : StepResult::fault;
}

// Operands are popped even when the target is missing, which keeps the stack balanced. Register 0
// is not written here, so it still names the target for a following append.
StepResult string_opcode(ScriptContext& context, const RunningTask& running, Opcode opcode, const uint8_t* literal,
                         uint32_t literal_length) {
    String* const target = get_string_object(context.registers[0]);
    switch (opcode) {
    case Opcode::clear_string:
        if (target != nullptr) {
            target->clear();
        }
        break;
    case Opcode::append_text:
        if (target != nullptr) {
            append_literal(*target, literal, literal_length);
        }
        break;
    case Opcode::append_unit: {
        const uint32_t unit = pop(context);
        if (target != nullptr) {
            // Only the low 16 bits are kept: 0x10041 appends 0x0041.
            const char16_t code_unit = static_cast<char16_t>(unit);
            target->append_utf16(&code_unit, 1);
        }
        break;
    }
    case Opcode::append_string:
    case Opcode::append_string_and_destroy: {
        String* const source = get_string_object(pop(context));
        if (target == nullptr || source == nullptr) {
            break;
        }
        target->append_string(*source);
        // The source is destroyed only after its text has been appended, and is kept if the target
        // did not resolve.
        if (opcode == Opcode::append_string_and_destroy) {
            destroy_object(source);
            if (running.task->get_handle() != running.handle) {
                return StepResult::destroyed;
            }
        }
        break;
    }
    case Opcode::append_substring: {
        String* const source = get_string_object(pop(context));
        // The stack gives start before count, but append_substring takes count first.
        const int32_t start = static_cast<int32_t>(pop(context));
        const int32_t count = static_cast<int32_t>(pop(context));
        if (target != nullptr && source != nullptr) {
            target->append_substring(*source, count, start);
        }
        break;
    }
    default: {
        const uint32_t value = pop(context);
        const uint32_t format = pop(context);
        if (target == nullptr) {
            break;
        }
        // For format 0xC5, group is true and an unsigned append gets 5 from the low six bits. With
        // 0x85, bit 0x40 is clear, so it gets 0. Float appends use the low six bits regardless of
        // 0x40, and signed ones use only group.
        const bool group = (format & 0x80) != 0;
        if (opcode == Opcode::append_unsigned) {
            target->append_unsigned(value, (format & 0x40) != 0 ? format & 0x3F : 0, group);
        } else if (opcode == Opcode::append_signed) {
            target->append_signed(static_cast<int32_t>(value), group);
        } else {
            target->append_float(word_to_float(value), format & 0x3F, group);
        }
        break;
    }
    }
    return refresh_code(context) ? StepResult::next : StepResult::fault;
}

StepResult property_opcode(ScriptContext& context, const RunningTask& running, Opcode opcode) {
    uint32_t* const registers = context.registers;
    const uint32_t id = registers[2];
    ServerObject* const object = get_object(registers[0]);
    // Cleared only after the handle has been read from it, so every path that breaks out without a
    // result reports 0.
    registers[0] = 0;
    switch (opcode) {
    case Opcode::get_property: {
        const uint32_t word_count = get_property_word_count(id);
        Property property;
        if (object == nullptr || word_count == 0 || !object->get_property(id, property)) {
            break;
        }
        for (uint32_t component = 0; component < word_count; ++component) {
            // Values go to the even registers: a vector3 fills 0, 2 and 4. This overwrites the id
            // in register 2, which was copied at the start.
            registers[2 * component] = property.value[component];
        }
        break;
    }
    case Opcode::get_property_type:
        registers[0] = object != nullptr ? get_property_type(object, id) : 0;
        break;
    case Opcode::set_property_component: {
        const uint32_t value = pop(context);
        const uint32_t component = registers[4];
        if (object == nullptr || component >= get_property_component_count(id) || component >= 4) {
            break;
        }
        Property property;
        // The present value is read first so that the other components survive the write. If there
        // is none, they come from a default Property.
        if (!object->get_property(id, property)) {
            property = Property{};
        }
        property.id = id;
        property.value[component] = value;
        if (object->set_property(id, property)) {
            return finish_property_write(context, running, id);
        }
        break;
    }
    case Opcode::set_property: {
        const uint32_t word_count = get_property_word_count(id);
        // Checked before the first pop, so a vector3 write with two words on the stack faults
        // without consuming them.
        if (context.stack_index < word_count) {
            return StepResult::fault;
        }
        if (word_count == 0) {
            break;
        }
        Property property;
        property.id = id;
        for (uint32_t component = 0; component < word_count; ++component) {
            // The top word becomes component 0, so a script has to push the components last to
            // first.
            property.value[component] = pop(context);
        }
        if (object != nullptr && object->set_property(id, property)) {
            return finish_property_write(context, running, id);
        }
        break;
    }
    case Opcode::set_link_property: {
        const ObjectHandle handle = pop(context);
        // The type is tested before ownership changes, so an id that is not a link leaves the
        // child with its present owner.
        if (object == nullptr || get_property_value_type(id) != property_type::object_link) {
            break;
        }
        give_child(handle, object);
        if (running.task->get_handle() != running.handle) {
            return StepResult::destroyed;
        }
        Property property;
        property.set_u32(id, handle);
        if (object->set_property(id, property)) {
            return finish_property_write(context, running, id);
        }
        break;
    }
    default:
        // Removal counts as a write: on success it leaves the id in register 0 and may suspend the
        // task.
        if (object != nullptr && object->remove_property(id)) {
            return finish_property_write(context, running, id);
        }
        break;
    }
    return refresh_code(context) ? StepResult::next : StepResult::fault;
}

}  // namespace zolt::core

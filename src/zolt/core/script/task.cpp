/*
 * Moves a script task between running and suspended by copying its operand stack, registers and
 * code position to and from a paged byte stack. save_frame and restore_frame mirror each other
 * around the shared ScriptContext, and push_entry_frame lays out a new task's first frame the same
 * way. A suspended task comes back through a wake event or through a semaphore's wait ring;
 * wait_on_semaphore and wake switch between the two. Pages and held-code nodes come from pools
 * shared by all tasks, so finalize has to hand back whatever the task still owns.
 */
#include "zolt/core/script/task.h"
#include "zolt/core/object_server/property_ids.h"

#include "libs/utility/ring_list.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script/task_wake_events.h"

namespace zolt::core {

namespace {
constexpr uint32_t clock_count = 27;

StackPagePool& pages() {
    return task_server.get_page_pool();
}

HeldCodePool& held_nodes() {
    return task_server.get_held_code_pool();
}

void push_words(ByteStack& stack, const uint32_t* words, uint32_t count) {
    push_bytes(stack, pages(), words, count * 4);
}
}  // namespace

// Forgets the old stack and held list without returning their pages and nodes, so a task that was
// in use must go through finalize first.
void Task::initialize(uint32_t code_reference) {
    wake_event_ = 0;
    state_machine_ = 0;
    stack_ = {};
    held_code_ = 0;
    wait_mask_ = 0;
    push_entry_frame(code_reference);
}

void Task::finalize() {
    set_wait_object(nullptr);
    release_pages(stack_, pages());
    release_all_code_objects();
    cancel_wake();
}

// On an empty byte stack the frame is 32 + 12 = 44 bytes, which restores with no operand words.
// The new task starts with the register values the running task has in the shared context at this
// moment.
bool Task::push_entry_frame(uint32_t code_reference) {
    CodeObject* const code_object =
        code_server.find_code_object(get_code_key(code_reference), get_code_chain_index(code_reference));
    const uint32_t entry_offset =
        code_object != nullptr ? code_object->get_entry_offset(get_code_entry_index(code_reference)) : 0xFFFFFFFF;
    // Decided before anything is pushed, so a failure leaves both the byte stack and the held list
    // untouched.
    if (entry_offset == 0xFFFFFFFF) {
        return false;
    }
    Task* const running = task_server.get_current_task();
    static constexpr uint32_t no_registers[register_count] = {};
    push_words(stack_, running != nullptr ? task_server.get_context().registers : no_registers, register_count);
    hold_code_object(code_object);
    const uint32_t tail[3] = {0, code_object->get_handle(), entry_offset};
    push_words(stack_, tail, 3);
    return true;
}

// Destroys the previous event first, which keeps a task at one wake event at most; the wake queue
// is sized on that rule.
void Task::schedule(uint32_t clock_selector, uint32_t delay) {
    cancel_wake();
    wake_event_ = get_task_clock_hooks().create_wake_event(get_handle(), clock_selector, delay);
}

void Task::set_wake_time(uint32_t delay) {
    if (wake_event_ != 0) {
        get_task_clock_hooks().retime_wake_event(wake_event_, delay);
    }
}

void Task::cancel_wake() {
    if (wake_event_ != 0) {
        const ObjectHandle event = wake_event_;
        // Cleared before the hook runs, so the task no longer names the event while it is being
        // destroyed.
        wake_event_ = 0;
        get_task_clock_hooks().destroy_wake_event(event);
    }
}

void Task::set_argument(uint32_t n, uint32_t value) {
    if (n < register_count && stack_.byte_count >= saved_frame_minimum_size) {
        overwrite_bytes_below_top(stack_, pages(), saved_frame_minimum_size - 4 * n, &value, 4);
    }
}

uint32_t Task::get_argument(uint32_t n) const {
    if (n >= register_count || stack_.byte_count < saved_frame_minimum_size) {
        return 0;
    }
    // Position counted from the bottom of the stack. With 100 bytes stored, r0 is at 100 - 44 = 56
    // and the top page starts at 60, so the loop steps to the older page; r1 is at 60, on the top
    // page.
    const uint32_t position = stack_.byte_count - (saved_frame_minimum_size - 4 * n);
    uint32_t page = stack_.top_page;
    uint32_t page_start = (get_page_count(stack_.byte_count) - 1) * stack_page_data_size;
    uint8_t bytes[4];
    for (uint32_t index = 4; index > 0; --index) {
        while (position + index - 1 < page_start) {
            page = pages().get_page(page).older_page;
            page_start -= stack_page_data_size;
        }
        bytes[index - 1] = pages().get_page(page).data[position + index - 1 - page_start];
    }
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Without a wake event the clock cannot resume the task; it stays suspended until wake takes it
// off the ring and schedules it again.
void Task::wait_on_semaphore(TaskWaitList* semaphore, uint32_t mask) {
    cancel_wake();
    wait_mask_ = mask;
    set_wait_object(semaphore);
}

void Task::set_wait_object(TaskWaitList* semaphore) {
    using WaitRing = RingList<Task, &Task::next_waiter_, &Task::previous_waiter_>;
    // The old ring is reached through wait_object_, so the task is unlinked before that field
    // changes. Its links then point to itself again, the state of a task on no list.
    if (wait_object_ != nullptr) {
        WaitRing::remove(wait_object_->head, this);
        next_waiter_ = previous_waiter_ = this;
    }
    wait_object_ = semaphore;
    if (semaphore != nullptr) {
        WaitRing::append(semaphore->head, this);
    }
}

// The bits go into the saved frame, so the script finds them in r0 when it resumes.
void Task::wake(uint32_t bits) {
    set_argument(0, bits);
    set_wait_object(nullptr);
    schedule(clock_being_run, delay_now_first);
}

// Pushes a node at the front of the list. Holding the same object twice makes two nodes and two
// references, each dropped by its own release. The pointer must not be null.
void Task::hold_code_object(CodeObject* code_object) {
    held_code_ = held_nodes().take_node(held_code_, code_object->get_handle());
    code_object->add_reference();
}

void Task::release_code_object() {
    if (held_code_ == 0) {
        return;
    }
    HeldCodeNode& node = held_nodes().get_node(held_code_);
    const uint32_t next = node.next;
    // The node stores a handle, not a pointer: if the object no longer exists there is no
    // reference to drop, but the node still goes back to the pool.
    if (CodeObject* const code_object = get_code_object(node.code_object)) {
        code_object->release_reference();
    }
    held_nodes().return_node(held_code_);
    held_code_ = next;
}

void Task::release_all_code_objects() {
    while (held_code_ != 0) {
        release_code_object();
    }
}

uint32_t Task::get_held_code_count() const {
    uint32_t count = 0;
    for (uint32_t node = held_code_; node != 0; node = held_nodes().get_node(node).next) {
        ++count;
    }
    return count;
}

// The byte stack must be empty here, because restore_frame takes everything below the registers as
// operand words. Three operand words give 12 + 32 + 12 = 56 bytes.
void Task::save_frame(const ScriptContext& context) {
    push_words(stack_, context.stack, context.stack_index);
    push_words(stack_, context.registers, register_count);
    const uint32_t tail[3] = {context.frame_base, context.code_object, context.program_counter};
    push_words(stack_, tail, 3);
}

bool Task::restore_frame(ScriptContext& context) {
    const uint32_t byte_count = stack_.byte_count;
    // Checked before any pop: the lower bound guarantees a tail and registers, the upper bound
    // keeps the operand words inside context.stack.
    if (byte_count < saved_frame_minimum_size || byte_count > saved_frame_maximum_size || byte_count % 4 != 0) {
        release_pages(stack_, pages());
        return false;
    }
    uint32_t tail[3];
    pop_bytes(stack_, pages(), tail, sizeof tail);
    pop_bytes(stack_, pages(), context.registers, saved_registers_size);
    // Only operand words are left at this point: a 56-byte frame has 12 bytes remaining, so the
    // index becomes 3. It must be computed before the next pop empties the stack.
    context.stack_index = stack_.byte_count / 4;
    pop_bytes(stack_, pages(), context.stack, stack_.byte_count);
    context.frame_base = tail[0];
    context.code_object = tail[1];
    context.program_counter = tail[2];
    // Code pointers are not part of the frame; they are looked up again from the handle. When that
    // fails they are cleared, so the shared context does not keep those of the task that ran
    // before.
    const CodeObject* const code_object = get_code_object(context.code_object);
    if (code_object == nullptr) {
        context.code_start = nullptr;
        context.code_size = 0;
        context.code_fusion = nullptr;
        context.code_blocks = nullptr;
        return false;
    }
    context.code_start = code_object->get_code_start();
    context.code_size = code_object->get_code_size();
    context.code_fusion = code_object->get_fusion_table();
    context.code_blocks = code_object->get_blocks();
    return true;
}

bool Task::set_property(uint32_t id, const Property& value) {
    switch (id) {
    case core::property_id::task::clock: {
        // Only the low five bits select the clock: 33 becomes 1, while 27 to 31 are refused. A
        // task on a wait ring is refused too, since a wake event could run it before the semaphore
        // releases it.
        const uint32_t clock = value.get_u32() & 0x1F;
        if (clock >= clock_count || wait_object_ != nullptr) {
            return false;
        }
        cancel_wake();
        schedule(clock, 0);
        return true;
    }
    case core::property_id::task::delay:
        if (wait_object_ != nullptr) {
            return false;
        }
        // Has no effect on a task without a wake event, though the property still counts as set.
        set_wake_time(value.get_u32());
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

void Task::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u32(stream, wake_event_);
    write_u32(stream, state_machine_);
    write_u32(stream, stack_.byte_count);
    // Newest page first, each whole.
    for (uint32_t page = stack_.top_page; page != 0; page = pages().get_page(page).older_page) {
        write_bytes(stream, pages().get_page(page).data, stack_page_data_size);
    }
    for (uint32_t node = held_code_; node != 0; node = held_nodes().get_node(node).next) {
        write_u32(stream, held_nodes().get_node(node).code_object);
    }
    // The zero ends the handle list; load reads handles until it meets it.
    write_u32(stream, 0);
}

// The wait ring is not part of the saved data, so a loaded task is on none. After a failure
// partway through the code handles, the pages and nodes taken so far stay attached to the task,
// where finalize finds them.
bool Task::load(storage::LoadStream& stream) {
    wait_object_ = nullptr;
    next_waiter_ = previous_waiter_ = this;
    wait_mask_ = 0;
    stack_ = {};
    held_code_ = 0;
    uint32_t byte_count = 0;
    if (!ServerObject::load(stream) || !read_u32(stream, wake_event_) || !read_u32(stream, state_machine_) ||
        !read_u32(stream, byte_count)) {
        return false;
    }
    // Only a frame that restore_frame can take back is a task's state.
    if (byte_count < saved_frame_minimum_size || byte_count > saved_frame_maximum_size || byte_count % 4 != 0 ||
        !stream.can_read(get_page_count(byte_count) * stack_page_data_size)) {
        return false;
    }
    // The first page read is the top page: link each further page below the last.
    uint32_t last = 0;
    for (uint32_t index = 0; index < get_page_count(byte_count); ++index) {
        const uint32_t page = pages().take_page();
        read_bytes(stream, pages().get_page(page).data, stack_page_data_size);
        if (last == 0) {
            stack_.top_page = page;
        } else {
            pages().get_page(last).older_page = page;
        }
        last = page;
    }
    stack_.byte_count = byte_count;
    uint32_t last_node = 0;
    for (;;) {
        uint32_t handle = 0;
        if (!read_u32(stream, handle)) {
            return false;
        }
        if (handle == 0) {
            return true;
        }
        if (get_handle_server_type(handle) != server_type::code) {
            return false;
        }
        // Each node is linked behind the last one, which keeps the newest-first order that
        // release_code_object depends on.
        const uint32_t node = held_nodes().take_node(0, handle);
        if (last_node == 0) {
            held_code_ = node;
        } else {
            held_nodes().get_node(last_node).next = node;
        }
        last_node = node;
    }
}

}  // namespace zolt::core

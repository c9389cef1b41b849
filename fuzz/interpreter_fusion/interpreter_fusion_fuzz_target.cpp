// Fused instruction runs and blocks on fuzzed bytecode: the input becomes the code of
// one code resource with four entries, whose fusion table is built from it as
// a load builds it. Each entry runs for one slice twice, once with the table
// and once with it emptied, from the same stack; both runs must end alike:
// the same answer, task state, program counter, stack index, frame base,
// registers and stack words (two above the stack included). Both runs start
// from the same state: the same free slots, in the same order and with the
// same handles, in the task, array and string servers, and a clock that stands
// still. Opcodes that reach outside the program under test become nop, as in
// the interpreter target.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/system/time_base.h"
#include "platform/system/clock.h"
#include "support/fuzz_entry.h"
#include "support/outside_opcodes.h"
#include "support/script_servers.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/core/script/code_blocks.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/interpreter.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/core/streams/load_stream.h"
#include "zolt/core/streams/save_stream.h"

namespace {

using namespace zolt;

constexpr uint32_t code_size = 1024;
constexpr uint32_t entry_count = 4;
constexpr uint32_t clock_0_selector = 0x20;
constexpr uint32_t own_handle_mark = 0xFFFFFFFFu;

fuzz::ScriptServers& get_servers() {
    static fuzz::ScriptServers servers({fuzz::make_blank_code_resource(0, 1, code_size, entry_count)});
    return servers;
}

void wait_for_ever(core::Thread*) {}
core::Thread due_thread(wait_for_ever);

struct Outcome {
    uint32_t result;
    bool alive;
    uint32_t program_counter;
    uint32_t stack_index;
    uint32_t frame_base;
    uint32_t registers[core::register_count];
    uint32_t words[core::operand_stack_size];
};

Outcome fused_outcome;
Outcome apart_outcome;
uint16_t built_table[code_size];

// A clock that never moves: the slice ends where the budget says in both
// runs, never where the time read after a call happens to say.
constexpr uint32_t standing_milliseconds = 100000;
uint32_t read_standing_clock(void*) {
    return standing_milliseconds;
}
void sleep_on_standing_clock(void*, uint32_t) {}

// The servers' slots as a save writes them: with no object alive, the free
// list in its order and every slot's handle.
class SlotSaveStream final : public storage::SaveStream {
public:
    explicit SlotSaveStream(std::vector<uint8_t>& bytes) : bytes_(bytes) {
        bytes_.resize(chunk_size);
        set_buffer(bytes_.data(), chunk_size);
    }
    bool open(uint32_t) override { return true; }
    bool finish() override { return true; }
    void close() { bytes_.resize(bytes_.size() - chunk_size + get_used_size()); }

protected:
    void flush_buffer(uint8_t*& buffer, uint32_t& buffer_size, uint32_t) override {
        const size_t used = bytes_.size();
        bytes_.resize(used + chunk_size);
        buffer = bytes_.data() + used;
        buffer_size = chunk_size;
    }

private:
    static constexpr uint32_t chunk_size = 1u << 16;
    std::vector<uint8_t>& bytes_;
};

class SlotLoadStream final : public storage::LoadStream {
public:
    explicit SlotLoadStream(std::vector<uint8_t>& bytes) { set_buffer(bytes.data(), static_cast<uint32_t>(bytes.size())); }
    bool open(uint32_t) override { return true; }
};

core::ServerBase* const slot_servers[] = {&core::task_server, &core::array_server, &core::string_server};
std::vector<uint8_t> saved_slots;

void save_slots() {
    saved_slots.clear();
    SlotSaveStream stream(saved_slots);
    for (core::ServerBase* server : slot_servers) {
        server->save(stream);
    }
    stream.close();
}

// Puts every slot back as saved: each server is emptied, and loading a
// free list with no object alive orders it as saved.
void restore_slots() {
    SlotLoadStream stream(saved_slots);
    for (core::ServerBase* server : slot_servers) {
        server->destroy_all_objects();
        fuzz::expect(server->load(stream), "the servers' slots did not load back");
    }
}

void run_entry(uint32_t entry, const uint32_t* registers, Outcome& outcome) {
    core::ScriptContext& context = core::task_server.get_context();
    std::memset(context.stack, 0, sizeof context.stack);
    core::Task* const task = core::task_server.start_task(core::make_code_reference(0, 1, entry), clock_0_selector, 0);
    fuzz::expect(task != nullptr, "a task did not start");
    for (uint32_t n = 0; n < core::register_count; ++n) {
        task->set_argument(n, registers[n]);
    }
    const core::ObjectHandle handle = task->get_handle();
    core::task_server.set_current_task(task);
    // Another thread is due, so the run ends with the slice at the latest.
    core::schedule_thread(&due_thread, get_time() - 1);
    outcome.result = core::execute_task(task, context);
    core::unlink_thread(&due_thread);
    core::task_server.set_current_task(nullptr);
    outcome.alive = core::get_object(handle) != nullptr;
    outcome.program_counter = context.program_counter;
    outcome.stack_index = context.stack_index;
    outcome.frame_base = context.frame_base;
    std::memcpy(outcome.registers, context.registers, sizeof outcome.registers);
    std::memset(outcome.words, 0, sizeof outcome.words);
    fuzz::expect(context.stack_index <= core::operand_stack_size, "the stack index ran away");
    const uint32_t shown = std::min(context.stack_index + 2, core::operand_stack_size);
    std::memcpy(outcome.words, context.stack, shown * 4);
    // The task's own handle, live or as its destruction left it, names the
    // run, not what the code computed.
    const auto is_own_handle = [handle](uint32_t value) { return value == handle || value == handle + 1; };
    std::replace_if(std::begin(outcome.registers), std::end(outcome.registers), is_own_handle, own_handle_mark);
    std::replace_if(outcome.words, outcome.words + shown, is_own_handle, own_handle_mark);
    get_servers().destroy_script_objects();
}

bool is_alike(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.alive == b.alive && a.program_counter == b.program_counter &&
           a.stack_index == b.stack_index && a.frame_base == b.frame_base &&
           std::memcmp(a.registers, b.registers, sizeof a.registers) == 0 &&
           std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

void run_program(const uint8_t* data, size_t size) {
    // Every block that compiles runs, not only those that pay, so that
    // each is compared with its instructions apart; odd-sized inputs keep
    // only paying blocks, as the engine does, whose refusals give the
    // table's entries back.
    core::blocks::keep_paying_blocks_only = (size & 1) != 0;
    core::CodeObject* const code_object = core::code_server.find_code_object(1, 0);
    fuzz::expect(code_object != nullptr && code_object->get_code_size() == code_size, "the blank code did not load");
    // The harness owns these bytes and the table: the code is rewritten for
    // every input and its table built again.
    auto* const code = const_cast<uint8_t*>(code_object->get_code_start());
    const size_t argument_size = size < 8 ? size : 8;
    const uint8_t* const program = data + argument_size;
    const size_t program_size = size - argument_size;
    for (uint32_t index = 0; index < code_size; ++index) {
        const uint8_t byte = index < program_size ? program[index] : 0;
        code[index] = test::is_opcode_outside_program(byte) ? 0 : byte;
    }
    const uint32_t candidates[] = {0, 1, 2, 5, 0xFFFFFFFFu, 0x7FFFFFFF, 0x3F800000, code_size};
    // Built once for the code; each fused run gets it back from the copy.
    code_object->rebuild_fusion_table();
    auto* const table = const_cast<uint16_t*>(code_object->get_fusion_table());
    std::copy(table, table + code_size, built_table);
    for (uint32_t entry = 0; entry < entry_count; ++entry) {
        uint32_t registers[core::register_count];
        for (uint32_t n = 0; n < core::register_count; ++n) {
            const uint8_t choice = n < argument_size ? data[n] : 0;
            registers[n] = candidates[(choice + entry) % std::size(candidates)];
        }
        std::copy(built_table, built_table + code_size, table);
        save_slots();
        run_entry(entry, registers, fused_outcome);
        restore_slots();
        // Each offset names its own byte's body, so every instruction runs
        // alone. The entry past the code end stays: it is how the loop stops
        // there.
        std::copy(code, code + code_size, table);
        run_entry(entry, registers, apart_outcome);
        if (!is_alike(fused_outcome, apart_outcome)) {
            fuzz::fail_harness("a fused run ended unlike its instructions apart");
        }
    }
    fuzz::expect(core::task_server.get_live_count() == 0, "a task outlived its destruction");
    fuzz::expect(code_object->get_reference_count() == 0, "the code kept a reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ScriptServers& servers = get_servers();
    if (!servers.is_running()) {
        static const platform::ClockOverride standing_clock{read_standing_clock, sleep_on_standing_clock, nullptr};
        platform::set_clock_override(&standing_clock);
        servers.start();
    }
    if (fuzz::run_until_fatal_report([&] { run_program(data, size); })) {
        return 0;
    }
    if (std::strcmp(fuzz::get_last_fatal_message(), "out of memory") != 0) {
        fuzz::fail_harness("bytecode ended in a fatal report");
    }
    if (!fuzz::run_until_fatal_report([&] { servers.stop(); })) {
        fuzz::fail_harness("the servers did not stop after a fatal report");
    }
    return 0;
}

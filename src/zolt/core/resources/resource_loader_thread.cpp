/*
 * Runs the loader thread and the main thread's side of the hand-over. The main thread prepares
 * pending records, raises the busy flag and sets the work event; the loader then walks the table,
 * reads, checks and unpacks each pending resource, and reports each one and the end of the pass
 * through events. Waiters test the flag or state again after waking, because an auto-reset event
 * can still be set from earlier work. Stopping uses the same work event with a stop flag raised
 * first.
 */
#include <cinttypes>

#include "libs/io/resource_unpacker.h"
#include "libs/system/time_base.h"
#include "libs/system/worker_thread.h"
#include "libs/utility/crc32.h"
#include "libs/utility/fatal_error.h"
#include "zolt/core/program_services.h"
#include "zolt/core/resources/resource_loader.h"

namespace zolt::core {
namespace {

constexpr uint32_t loader_read_flags = io::open_read | io::handle_not_owned;  // 0x401
constexpr uint32_t load_wait_milliseconds = 10;
constexpr uint32_t network_poll_interval = 1000;  // ticks of 10 us

// Shared with whatever else polls the network while the frame loop is held up.
uint32_t last_network_poll_time = 0;

}  // namespace

void ResourceLoader::start_loader_thread() {
    // Two threads would share the one auto-reset work event: a stop would
    // wake only one of them, and the join could wait on the other for ever.
    if (thread_.valid) {
        end_loader_thread();
    }
    // A stop flag left from an earlier thread would end the new one at its first work event.
    stop_requested_.store(false, std::memory_order_release);
    busy_.store(false, std::memory_order_release);
    const ThreadAttributes attributes{0};
    create_thread(&thread_, &attributes, run_loader_thread, this);
}

void ResourceLoader::wait_until_idle() {
    while (is_busy()) {
        done_event_.wait();
    }
}

void ResourceLoader::start_loader_pass() {
    // Raised before the event: the other way round, a quick pass could clear the flag before it is
    // raised, and it would then stay up with no pass running.
    busy_.store(true, std::memory_order_release);
    work_event_.set();
}

void ResourceLoader::run_loader_thread(void* argument) {
    auto* const loader = static_cast<ResourceLoader*>(argument);
    io::Request request;
    request.flags = loader_read_flags;
    for (;;) {
        loader->work_event_.wait();
        if (loader->stop_requested_.load(std::memory_order_acquire)) {
            return;
        }
        loader->load_pending_resources(request);
        // Cleared before the event is set, so that a woken waiter finds the loader idle instead of
        // going back to sleep.
        loader->busy_.store(false, std::memory_order_release);
        loader->done_event_.set();
    }
}

bool ResourceLoader::load_pending_resources(io::Request& request) {
    bool is_any_loaded = false;
    // No pack has this index, so the first pending record always sets the handle and path.
    uint32_t previous_pack = pack_table_capacity;
    const uint32_t count = resource_count_;
    for (uint32_t index = 0; index < count; ++index) {
        ResourceInfo& info = resources_[index];
        if (!info.has_state(resource_state::load_pending)) {
            continue;
        }
        if (info.pack != previous_pack) {
            request.handle = packs_[info.pack].handle;
            request.set_file_path(packs_[info.pack].path);
            previous_pack = info.pack;
        }
        info.add_state(resource_state::loading);
        unpack_resource(info, request);
        // The pending state goes after the bytes are complete and before the event, so a waiter
        // that still sees it has a signal to come.
        info.remove_state(resource_state::load_pending | resource_state::loading);
        loaded_event_.set();
        is_any_loaded = true;
    }
    return is_any_loaded;
}

void ResourceLoader::unpack_resource(ResourceInfo& info, io::Request& request) {
    auto* const block = static_cast<uint8_t*>(info.data.memory);
    // The stored bytes go to the end of the block; the stream unpacks forward
    // from its start. Queueing refused stored sizes above the unpacked size.
    uint8_t* const stored = block + (info.unpacked_size - info.stored_size);
    request.type = io::request_read;
    request.do_read(info.offset, stored, info.stored_size);
    request.handle_error(loader_read_flags);
    // Must come before unpacking, which writes over the stored bytes.
    const uint32_t stored_crc = compute_crc32(stored, info.stored_size);
    if (stored_crc != info.stored_crc) {
        ZOLT_ERROR("resource 0x%08" PRIx32 " data CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32 "\n%s", info.id,
                   stored_crc, info.stored_crc, packs_[info.pack].path);
    }
    // Equal sizes mean the bytes are stored unpacked and already start at the block's start.
    if (info.stored_size == info.unpacked_size) {
        return;
    }
    const UnpackResult result = unpack_resource_in_place(block, info.unpacked_size, info.stored_size);
    if (!result.is_intact) {
        ZOLT_ERROR("resource 0x%08" PRIx32 " unpacked data CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32 "\n%s",
                   info.id, result.computed_crc, result.expected_crc, packs_[info.pack].path);
    }
}

// Returns when the loader is idle and the marked packs have nothing more to queue, so packs marked
// during the wait are loaded too.
void ResourceLoader::load_marked_packs() {
    for (;;) {
        if (!is_busy()) {
            if (!read_directories()) {
                return;
            }
            start_loader_pass();
        }
        update_loading_screen_while_loading();
        const auto is_network_available = get_program_services().is_network_available;
        if (is_network_available != nullptr && is_network_available()) {
            const uint32_t now = get_time();
            // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x400
            // gives 1280 ticks.
            const uint32_t elapsed = now - last_network_poll_time;
            if (elapsed >= network_poll_interval) {
                last_network_poll_time = now;
                poll_network_while_loading(elapsed);
            }
        }
        // The wait ends early when a pass finishes; the limit keeps the screen and the network
        // served during a long one.
        done_event_.wait_for(load_wait_milliseconds);
    }
}

void ResourceLoader::request_load(ResourceInfo& info) {
    // Pools and records may change only while the loader is idle, so this can block for the rest
    // of a running pass. The new load itself is not waited for.
    wait_until_idle();
    info.data.memory = allocate_aligned(info, info.unpacked_size, 1u << io::get_alignment_exponent(info.flags));
    info.add_state(resource_state::load_pending | resource_state::in_memory);
    start_loader_pass();
}

void* ResourceLoader::wait_until_loaded(ResourceInfo& info) {
    // The event fires for any finished resource, so waking does not mean that this one is done.
    while (info.has_state(resource_state::load_pending)) {
        loaded_event_.wait();
    }
    // From here neither the shake nor the shutdown frees this memory through the record.
    info.remove_state(resource_state::in_memory);
    return info.data.memory;
}

void ResourceLoader::end_loader_thread() {
    wait_until_idle();
    // Set before the work event; otherwise the thread could wake, see no stop, run an empty pass
    // and sleep again while the join waits.
    stop_requested_.store(true, std::memory_order_release);
    work_event_.set();
    platform::join_thread(&thread_);
}

ResourceLoader::~ResourceLoader() {
    if (thread_.valid) {
        end_loader_thread();
    }
}

void ResourceLoader::shutdown() {
    if (!thread_.valid) {
        return;
    }
    end_loader_thread();
    for (uint32_t index = 0; index < resource_count_; ++index) {
        ResourceInfo& info = resources_[index];
        // Memory taken over by an object no longer has this state and is not freed here.
        if (info.has_state(resource_state::in_memory)) {
            free_aligned(info, info.data.memory, info.unpacked_size);
            info.remove_state(resource_state::in_memory);
        }
    }
    // Closes the handles before clear_tables overwrites them.
    close_packs();
    clear_tables();
}

}  // namespace zolt::core

/*
 * Keeps stream records in a fixed pool and delays their release through a linked list threaded
 * through the records. A released stream is appended at the tail, and creating the next stream
 * empties the whole list before it takes a block. Links are record indices, not pointers.
 */
#include "zolt/renderer/batcher/stream_pool.h"

#include <cstddef>
#include <new>

#include "libs/utility/fatal_error.h"
#include "libs/utility/fixed_memory_pool.h"
#include "zolt/renderer/backend/rendering_commands.h"

namespace zolt::renderer {

namespace {

// Ends the list and marks it empty; real indices stop at 49999.
constexpr uint32_t no_record = 0xFFFFFFFF;

struct StreamRecord {
    Stream stream;
    uint32_t next = no_record;
    uint32_t release_stamp = 0;
};

// Records never handed out stay raw, zero pages of the program image.
alignas(StreamRecord) std::byte record_storage[stream_pool_capacity * sizeof(StreamRecord)];

struct StreamPool {
    StreamRecord* const records = reinterpret_cast<StreamRecord*>(record_storage);
    FixedMemoryPoolBase blocks{record_storage, sizeof(StreamRecord), stream_pool_capacity};
    // Kept here rather than in the pool, whose other users need no count.
    uint32_t free_count = stream_pool_capacity;
    // Oldest first, so streams are freed in the order they were given up.
    uint32_t retired_head = no_record;
    uint32_t retired_tail = no_record;
    uint32_t retired_count = 0;

    uint32_t index_of(const Stream* stream) const {
        // The stream is the record's first member.
        const auto* record = reinterpret_cast<const StreamRecord*>(stream);
        // A pointer just below the array gives a negative difference, which wraps to a large index
        // and fails the test.
        const auto index = static_cast<uint32_t>(record - records);
        if (index >= stream_pool_capacity) {
            ZOLT_PANIC("stream 0x%p is not from the pool", static_cast<const void*>(stream));
        }
        return index;
    }
};

StreamPool& get_stream_pool() {
    static StreamPool pool;
    return pool;
}

}  // namespace

Stream* create_stream(const StreamDescription& description, const void* data) {
    // Emptying the list first lets this call reuse those blocks: with 0 free and 3 retired, the
    // creation succeeds and leaves 2 free.
    release_retired_streams();
    StreamPool& pool = get_stream_pool();
    StreamRecord& record = *new (pool.blocks.allocate(sizeof(StreamRecord))) StreamRecord{};
    --pool.free_count;
    record.stream.initialize(description, data);
    return &record.stream;
}

void queue_stream_release(Stream* stream) {
    if (stream == nullptr) {
        return;
    }
    StreamPool& pool = get_stream_pool();
    const uint32_t index = pool.index_of(stream);
    StreamRecord& record = pool.records[index];
    record.release_stamp = read_issued_counter();
    // Each record has a single link, so a stream must be queued only once: queuing the tail again
    // would link it to itself.
    record.next = no_record;
    // Queuing record 7 and then 4 on an empty list gives head 7, 7 linked to 4, and tail 4.
    if (pool.retired_tail == no_record) {
        pool.retired_head = index;
    } else {
        pool.records[pool.retired_tail].next = index;
    }
    pool.retired_tail = index;
    ++pool.retired_count;
}

void release_retired_streams() {
    StreamPool& pool = get_stream_pool();
    while (pool.retired_head != no_record) {
        const uint32_t index = pool.retired_head;
        StreamRecord& record = pool.records[index];
        // The link is read before the record goes back to the pool, which may then reuse its
        // memory.
        pool.retired_head = record.next;
        record.stream.free_copy(0);
        record.stream.free_copy(1);
        pool.blocks.free(&record);
        ++pool.free_count;
        --pool.retired_count;
    }
    // The loop leaves the head empty, but the tail still names a freed record; without this reset
    // the next release would link to that record and never set the head.
    pool.retired_tail = no_record;
}

void release_all_streams() {
    release_retired_streams();
}

uint32_t get_free_stream_count() {
    return get_stream_pool().free_count;
}

uint32_t get_retired_stream_count() {
    return get_stream_pool().retired_count;
}

}  // namespace zolt::renderer

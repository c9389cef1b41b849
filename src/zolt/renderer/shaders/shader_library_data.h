#pragma once
// The shader library's resource as it is loaded: checked once when it is
// loaded, then read from the library's own copy by selection and by the GL
// setup through these accessors. Null and 0 while no library is loaded. Rendering thread only.
#include <cstdint>
#include <cstring>

#include "zolt/renderer/shaders/shader_library_format.h"

namespace zolt::renderer::shader_library {

struct LoadedShaderLibrary {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // New with every unload and every load of other bytes (a library loaded
    // again at the same address may hold other shaders); the same bytes
    // loaded again, wherever they now lie, keep it, and with it what was
    // built from them.
    uint64_t generation = 0;
};

const LoadedShaderLibrary& get_loaded_library();
// Only the library's loader sets it, after check_shader_library accepted it.
void set_loaded_library(const uint8_t* data, uint32_t size);

// What is built from a library answers for its numbers only while that
// library stays loaded: each such cache keeps the generation it was built
// from and asks here before it answers. True when the loaded library is
// another one since, and the generation kept then follows it; the cache
// drops what it holds.
inline bool follow_loaded_library(uint64_t& kept_generation) {
    const uint64_t generation = get_loaded_library().generation;
    if (kept_generation == generation) {
        return false;
    }
    kept_generation = generation;
    return true;
}

// Record index of a table of the loaded library; the check made every index
// the records hold fit their tables.
template <typename Record>
Record read_record(const TableLocation& table, uint32_t index) {
    Record record;
    std::memcpy(&record, get_loaded_library().data + table.offset + size_t{index} * sizeof(Record), sizeof(Record));
    return record;
}

// A word of the loaded library at a byte offset the check accepted.
inline uint32_t read_word(uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, get_loaded_library().data + offset, sizeof word);
    return word;
}

}  // namespace zolt::renderer::shader_library

#include "zolt/renderer/shaders/shader_library_data.h"

#include <vector>

namespace zolt::renderer::shader_library {

namespace {
LoadedShaderLibrary loaded_library;
// The library is read from these bytes, its own copy, never from the
// resource: the resource memory goes when the servers restart for a load,
// and the loading screen draws from the library before the load brings the
// resource back. A load that finds the same bytes again (a saved world
// loaded, resources moved) is no new library.
std::vector<uint8_t> loaded_bytes;

bool holds_loaded_bytes(const uint8_t* data, uint32_t size) {
    return data != nullptr && loaded_library.data != nullptr && size == loaded_bytes.size() &&
           std::memcmp(data, loaded_bytes.data(), size) == 0;
}
}  // namespace

const LoadedShaderLibrary& get_loaded_library() {
    return loaded_library;
}

void set_loaded_library(const uint8_t* data, uint32_t size) {
    if (holds_loaded_bytes(data, size)) {
        return;
    }
    if (data != nullptr) {
        loaded_bytes.assign(data, data + size);
        loaded_library = {loaded_bytes.data(), size, loaded_library.generation + 1};
    } else {
        loaded_bytes.clear();
        loaded_bytes.shrink_to_fit();
        loaded_library = {nullptr, 0, loaded_library.generation + 1};
    }
}

}  // namespace zolt::renderer::shader_library

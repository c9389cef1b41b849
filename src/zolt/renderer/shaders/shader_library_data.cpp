#include "zolt/renderer/shaders/shader_library_data.h"

#include <vector>

namespace zolt::renderer::shader_library {

namespace {
LoadedShaderLibrary loaded_library;
// The bytes of the library as last loaded: a load that finds the same bytes
// again (a saved world loaded, resources moved) is no new library.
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
        loaded_library.data = data;
        return;
    }
    loaded_library = {data, size, loaded_library.generation + 1};
    if (data != nullptr) {
        loaded_bytes.assign(data, data + size);
    } else {
        loaded_bytes.clear();
        loaded_bytes.shrink_to_fit();
    }
}

}  // namespace zolt::renderer::shader_library

/*
 * Fills the shader library's viewport constants with user vectors and textures, either from a
 * given render record or from the first active viewport, with fixed values when there is none.
 */
#include "zolt/renderer/viewport/viewport_constants.h"

#include <algorithm>
#include <iterator>

#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {

void load_view_constants(const ViewportRender& record) {
    shader_library::ViewportConstants& constants = shader_library::get_viewport_constants();
    for (uint32_t index = 0; index < viewport_user_vector_count; ++index) {
        const geometry::Vector4& vector = record.user_vectors[index];
        constants.vectors[index].set_floats(vector.x, vector.y, vector.z, vector.w);
    }
    std::copy(std::begin(record.textures), std::end(record.textures), std::begin(constants.textures));
}

void load_viewport_user_vectors() {
    // The server is asked for a viewport only once it is registered; otherwise the fallback below
    // applies.
    if (const ViewportRender* const record =
            viewport_server.is_registered() ? viewport_server.get_first_active_viewport() : nullptr) {
        load_view_constants(*record);
        return;
    }
    shader_library::ViewportConstants& constants = shader_library::get_viewport_constants();
    for (uint32_t index = 0; index < viewport_user_vector_count; ++index) {
        // Gives each component its own value: vector 0 becomes (1.0, 1.1, 1.2, 1.3) and vector 1
        // becomes (2.0, 2.1, 2.2, 2.3).
        const float base = static_cast<float>(index);
        constants.vectors[index].set_floats(base + 1.0f, base + 1.1f, base + 1.2f, base + 1.3f);
    }
    std::fill(std::begin(constants.textures), std::end(constants.textures), nullptr);
}

}  // namespace zolt::renderer

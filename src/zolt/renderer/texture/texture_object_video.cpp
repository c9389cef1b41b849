/*
 * Finds the size code of a movie frame by comparing its size with each fixed render-target size.
 */
#include "zolt/renderer/texture/texture_object_video.h"

#include <cstddef>

#include "zolt/renderer/texture/texture_render_target_ids.h"

namespace zolt::renderer {

namespace {

constexpr uint32_t video_size_code_count = 6;

}  // namespace

int32_t get_video_size_code(uint32_t width, uint32_t height) {
    for (uint32_t code = 0; code < video_size_code_count; ++code) {
        // Fixed sizes ignore the display and shadow-map arguments, so 1 serves for them. A 1280 x
        // 720 frame gives code 5.
        const RenderTargetSize size = get_render_target_size(fixed_size_kind | code << 10, 1, 1, 1);
        if (size.width == width && size.height == height) {
            return static_cast<int32_t>(code);
        }
    }
    return no_video_size_code;
}

}  // namespace zolt::renderer

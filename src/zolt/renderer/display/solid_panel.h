#pragma once
// Plain coloured rectangles drawn over the finished frame, in overlay
// coordinates (pixels, y up), for panels that need no texture. The GL state
// they change is put back afterwards. Rendering thread only.
#include <cstddef>
#include <cstdint>

#include "zolt/renderer/display/packed_color.h"

namespace zolt::renderer {

struct SolidRectangle {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    PackedColor color = 0xFF000000u;
};

// In order, each over the one before.
void draw_solid_rectangles(const SolidRectangle* rectangles, size_t count);

}  // namespace zolt::renderer

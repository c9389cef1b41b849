#pragma once
// A shadow map keeps its depth from one drawing to the next when nothing
// that goes into it changed: the calls of a drawing are recorded, not made,
// and compared with the last drawing of the same map (calls, argument
// bytes, the data they point at, the state they start from and the write
// stamps of every buffer and texture they use). Equal: the calls are made
// without their clears and draws, which leaves GL and the renderer's state
// caches as a drawing would. Different, or anything that cannot be
// compared: the map is drawn. Rendering thread only.
#include <cstdint>

namespace zolt::renderer {

// Between a map's binding and its end (the next binding or leaving the
// maps), every call is part of that map's drawing. The texture's write
// stamp is the one it had before this binding: only the map's own last
// drawing may have written it since.
void begin_shadow_map_drawing(uint32_t map, uint32_t texture_name, uint32_t size, uint64_t texture_stamp);
void end_shadow_map_drawing();
// The next drawing of every map is made in full.
void forget_kept_shadow_maps();

struct ShadowMapDrawingCounts {
    uint64_t drawn = 0;
    uint64_t kept = 0;
};
// Since the process started.
ShadowMapDrawingCounts get_shadow_map_drawing_counts();

}  // namespace zolt::renderer

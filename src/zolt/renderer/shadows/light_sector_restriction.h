#pragma once
// A spot light may name a list of its area's table of light sector lists
// (area << 16 | entry): its shadow pass then visits only those sectors, so
// that what stands in a room the light does not reach casts none of its
// shadow. Rendering thread.
#include <cstdint>

namespace zolt::renderer {

struct SectorSet;

// False, with the set untouched, when the reference names no list of a
// loaded area: the pass is then not restricted.
bool build_light_sector_restriction(uint32_t reference, SectorSet& set);

}  // namespace zolt::renderer

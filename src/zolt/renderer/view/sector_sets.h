#pragma once
// The sector sets of the light and shadow passes. The frustum walk: from a
// start sector outwards through every enabled portal whose opening lies in
// the volume (and, given planes beyond the volume's six, whose bounding
// sphere meets them), breadth first; without a start sector every sector
// whose box the volume meets. A sector's linked sectors: its light
// companions. The sectors facing a direction: those behind a sector's
// portals, enabled or not, that the direction enters the sector through,
// so that what stands there can shadow it. Main thread only, while a view
// is drawn.
#include "libs/geometry/culling.h"
#include "libs/geometry/frustum.h"
#include "libs/geometry/vector.h"

namespace zolt::renderer {
class SectorCollector;
}

namespace zolt::servers {

struct SectorRender;

void collect_sectors_in_frustum(const SectorRender* start, renderer::SectorCollector& sectors,
                                const geometry::Frustum& clip_volume, const geometry::PlaneSet& extra_planes = {});

void collect_linked_sectors(const SectorRender& sector, renderer::SectorCollector& sectors);

void collect_sectors_facing_direction(renderer::SectorCollector& sectors, const SectorRender& sector,
                                      const geometry::Vector3& direction);

}  // namespace zolt::servers

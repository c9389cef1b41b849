/*
 * Adds each sector to a list and an index set together, so a sector is listed once and a
 * membership test needs no search through the list.
 */
#include "zolt/renderer/view/sector_collector.h"

#include "zolt/navigation/sector.h"

namespace zolt::renderer {

bool SectorCollector::add(const servers::SectorRender* sector) {
    const uint32_t index = servers::sector_server.get_render_record_index(sector);
    if (index >= sector_index_count || set_.contains(index) || is_full()) {
        return false;
    }
    set_.add(index);
    sectors_[count_++] = sector;
    return true;
}

bool SectorCollector::contains(const servers::SectorRender* sector) const {
    return set_.contains(servers::sector_server.get_render_record_index(sector));
}

}  // namespace zolt::renderer

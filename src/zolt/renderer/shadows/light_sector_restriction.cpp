/*
 * Turns a light's sector list reference into the set of sectors its shadow pass may visit, looking
 * up the area first and then the list in it.
 */
#include "zolt/renderer/shadows/light_sector_restriction.h"

#include "zolt/navigation/loadable_area.h"
#include "zolt/renderer/lights/light.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

bool build_light_sector_restriction(uint32_t reference, SectorSet& set) {
    if (reference == no_sector_list) {
        return false;
    }
    const servers::LoadableArea* const area =
        servers::loadable_area_server.find_area(servers::get_location_area(reference));
    if (area == nullptr) {
        return false;
    }
    const servers::SectorListReference list = area->get_light_sector_list(servers::get_location_record(reference));
    // An empty list means no restriction, not a pass without sectors. The set is cleared only
    // after this last check, so a false result leaves it alone.
    if (list.count == 0) {
        return false;
    }
    set = SectorSet{};
    VisibilityContext::add_neighbour_sectors(set, area->get_layout() + list.offset, list.count);
    return true;
}

}  // namespace zolt::renderer

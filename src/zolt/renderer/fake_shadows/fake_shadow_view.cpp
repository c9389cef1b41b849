/*
 * Decides whether a view sees a shadow's volume and hands that test to the admission step. A
 * volume that meets the view's frustum is followed through the sectors it reaches, until one turns
 * up that the view has too. Preparing a view reads just the map size from the atlas and takes no
 * tiles. The records must have been fitted for the frame beforehand, because the sector search
 * starts at their projection origin.
 */
#include "zolt/renderer/fake_shadows/fake_shadow_view.h"

#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/fake_shadows/fake_shadow.h"
#include "zolt/renderer/fake_shadows/fake_shadow_admission.h"
#include "zolt/renderer/fake_shadows/fake_shadow_volume.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/shadows/shadow_atlas.h"
#include "zolt/renderer/view/sector_collector.h"
#include "zolt/renderer/view/sector_sets.h"
#include "zolt/renderer/view/visibility_context.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt::renderer {

namespace {

// As many sectors as a shadow's volume is looked for in.
constexpr uint32_t fake_shadow_sector_capacity = 10;

// The sector at the volume's origin, the visual's home sector helping the
// search; the home sector itself when the origin lies in none.
const servers::SectorRender* find_volume_start(const VisualRender& visual, const geometry::Vector3& origin) {
    // The home sector must not be null, since its area is read below; is_fake_shadow_seen returns
    // before calling for such a visual.
    if (!servers::loadable_area_server.is_registered()) {
        return visual.home_sector;
    }
    const servers::SectorAtPoint found =
        servers::loadable_area_server.find_sector_at_point(visual.home_sector->area, origin);
    const servers::SectorRender* const start =
        found.area != nullptr ? servers::sector_server.find_render_record(
                                    found.area->get_sector_slot(static_cast<uint32_t>(found.record)))
                              : nullptr;
    // Covers both misses: the origin lies in no area, or the sector found there has no render
    // record.
    return start != nullptr ? start : visual.home_sector;
}

}  // namespace

bool is_fake_shadow_seen(const FakeShadow& shadow, const VisibilityContext& context) {
    if (!does_fake_shadow_volume_meet(shadow, context.frustum)) {
        return false;
    }
    const VisualRender& visual = visual_server.get_render_at(shadow.visual_slot);
    // Without a home sector the sector search has nowhere to start, so the shadow counts as unseen
    // even though its volume meets the frustum.
    if (visual.home_sector == nullptr) {
        return false;
    }
    // The view must draw a sector the shadow's volume reaches.
    FixedSectorCollector<fake_shadow_sector_capacity> sectors;
    servers::collect_sectors_in_frustum(find_volume_start(visual, shadow.projection_origin), sectors,
                                        get_fake_shadow_volume(shadow));
    // The lookup is made through a mutable reference, hence the cast on a context this test
    // otherwise just reads.
    auto& view = const_cast<VisibilityContext&>(context);
    for (uint32_t index = 0; index < sectors.get_count(); ++index) {
        if (view.find_sector_view(sectors.get(index)) != nullptr) {
            return true;
        }
    }
    return false;
}

void prepare_view_fake_shadows(VisibilityContext& context, ShadowAtlas& atlas) {
    admit_fake_shadows(light_server.fake_shadows, context, context.eye, atlas.get_map_size(), &is_fake_shadow_seen);
}

}  // namespace zolt::renderer

/*
 * Holds a visual's state and carries it into the render record of its slot. Changes that can move
 * the visual or alter its bounds go through mark_changed, which lists it both as pending and for
 * update; settings such as the light masks go on the update list directly. The pending pass takes
 * the world transform from the placement and rehomes the visual, linking it into the rings of the
 * sectors it stands in. copy_to_render and sync_fake_shadow then bring the record up to date and
 * clear the change flags. A loaded visual starts outside the rings, with its saved sectors kept
 * aside.
 */
#include "zolt/renderer/visuals/visual.h"

#include <cmath>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/decals/decal_targets.h"
#include "zolt/renderer/fake_shadows/fake_shadow_settings.h"
#include "zolt/renderer/fake_shadows/fake_shadow_visuals.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/mesh/mesh_lightmap.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt::renderer {

namespace {

// Asks initialize for a visual without a mesh; mesh_ then stays 0.
constexpr uint32_t no_mesh_id = 0xFFFFFFFFu;
using servers::find_sector;

using core::find_placement;

Mesh* find_mesh_object(core::ObjectHandle handle) {
    // Also null while the mesh server is not registered, so callers treat a missing server like a
    // missing mesh.
    return handle != 0 && mesh_server.is_registered() ? mesh_server.find_mesh(handle) : nullptr;
}

// The sector at a point, the hint sector's area first; null outside all.
servers::Sector* find_sector_at(const servers::Sector* hint, const geometry::Vector3& point) {
    if (!servers::loadable_area_server.is_registered()) {
        return nullptr;
    }
    const servers::SectorAtPoint found =
        servers::loadable_area_server.find_sector_at_point(hint != nullptr ? hint->get_area() : nullptr, point);
    return found.area != nullptr ? find_sector(found.area->get_sector_slot(static_cast<uint32_t>(found.record)))
                                 : nullptr;
}

bool is_unit_value(float value) {
    // NaN fails both comparisons and is refused as well.
    return value >= 0.0f && value <= 1.0f;
}

}  // namespace

const Mesh* Visual::find_mesh() const {
    return find_mesh_object(mesh_);
}

void Visual::initialize(uint32_t mesh_id) {
    for (uint32_t ring = 0; ring < sector_ring_count; ++ring) {
        ring_next_[ring] = ring_previous_[ring] = sectors_[ring] = 0;
    }
    fixed_sector_ = 0;
    track_overlap_sector_ = 0;
    update_countdown_ = 0;
    changed_ = 0;
    mesh_ = placement_ = dictionary_ = 0;
    placement_change_count_ = 0;
    position_ = {};
    rotation_ = geometry::identity_quaternion();
    // Zero is the neutral value here, not one: get_object_sphere adds this vector to the sphere's
    // centre and does not multiply by it.
    scale_vector_ = {};
    radius_override_ = 0;
    uniform_scale_ = 1;
    visible_ = 1;
    never_culled_ = 0;
    view_mask_ = 0xFFFFFFFFu;
    distance_bias_ = 0;
    global_ = 0;
    material_parameters_[0] = material_parameters_[1] = material_parameters_[2] = 0;
    light_mask_ = 0xFFFFFFFFu;
    // Every bit but bit 1, which is 0xFFFFFFFD.
    light_view_layer_mask_ = ~0x2u;
    transform_changed_ = 0;
    mesh_changed_ = 1;
    decals_changed_ = 0;
    fake_shadow_settings_ = 0;
    fake_shadow_changed_ = 0;
    has_decals_ = 0;
    if (mesh_id != no_mesh_id) {
        // The visual holds one reference on its mesh from here on; finalize or a later set_mesh
        // gives it back.
        Mesh* const mesh = mesh_server.acquire_mesh(mesh_id);
        mesh_ = mesh->get_handle();
        set_mesh_lightmap_owner(*mesh, get_handle());
    }
    // The record belongs to the slot and may still describe an earlier visual. It is emptied
    // first, then mark_changed lists the new visual so that it gets filled.
    visual_server.get_render(*this) = VisualRender{};
    mark_changed();
}

void Visual::finalize() {
    destroy_target_decals(get_handle());
    if (Mesh* const mesh = find_mesh_object(mesh_)) {
        // A mesh other visuals still share must not name a visual that is gone.
        release_mesh_lightmap_owner(*mesh, get_handle());
        mesh_server.release_mesh(mesh);
    }
    // From here on find_mesh gives null, so the steps below cannot reach the mesh just released.
    mesh_ = 0;
    visual_server.remove_from_pending_list(*this);
    // Leaving the global list puts the visual on the update list, whose
    // pass lets the record know the visual is gone.
    visual_server.set_global(*this, false);
    // A null sector only unlinks: the neighbours in each ring are joined to each other, and a
    // sector that had this visual as its first gets the next one or 0.
    move_to_sector(SectorRing::home, nullptr);
    move_to_sector(SectorRing::overlap, nullptr);
    core::destroy_extra_properties(dictionary_);
    release_fake_shadow_settings();
}

void Visual::release_fake_shadow_settings() {
    // Without settings nothing happens, not even the change flag, so calling twice does no harm.
    // Putting the visual on the update list is left to the caller, as set_property does after an
    // accepted change.
    if (fake_shadow_settings_ != 0) {
        light_server.fake_shadow_settings.release(fake_shadow_settings_);
        fake_shadow_settings_ = 0;
        fake_shadow_changed_ = 1;
    }
}

bool Visual::sync_fake_shadow(VisualRender& record, uint32_t slot) {
    if (fake_shadow_changed_ == 0) {
        return true;
    }
    // On failure the flag stays set, so a later call tries the same change again. True means that
    // nothing is left to carry over.
    if (!sync_fake_shadow_record(find_fake_shadow_settings(fake_shadow_settings_), slot, record.fake_shadow)) {
        return false;
    }
    fake_shadow_changed_ = 0;
    return true;
}

bool Visual::get_fake_shadow_property(uint32_t id, core::Property& out) const {
    namespace p = visual_property;
    const uint32_t number = id & 0xFFFFFFu;
    const uint32_t type = core::get_property_type_word(id == number ? 0 : id);
    // An id comes either typed, with a type in its top byte, or as the bare 24-bit number. A
    // property 0x05000123 answers to 0x05000123 and to 0x123, but not to 0x01000123.
    const auto is = [id](uint32_t typed) { return id == typed || id == (typed & 0xFFFFFFu); };
    if (is(p::has_fake_shadow)) {
        out.set_u32(type, fake_shadow_settings_ != 0 ? 1 : 0);
        return true;
    }
    // The float properties form one run of consecutive ids, tested once in typed and once in bare
    // form.
    const bool is_float =
        (id >= p::fake_shadow_first_float && id <= p::fake_shadow_last_float) ||
        (id >= (p::fake_shadow_first_float & 0xFFFFFFu) && id <= (p::fake_shadow_last_float & 0xFFFFFFu));
    if (!is(p::fake_shadow_strength) && !is(p::fake_shadow_resolution) && !is(p::fake_shadow_priority) && !is_float) {
        return false;
    }
    FakeShadowSettings* const settings = find_fake_shadow_settings(fake_shadow_settings_);
    // Without settings these ids count as not found and get_property goes on looking, whereas
    // has_fake_shadow above answers 0.
    if (settings == nullptr) {
        return false;
    }
    if (is(p::fake_shadow_strength)) {
        out.set_float(type, settings->strength);
    } else if (is(p::fake_shadow_resolution)) {
        out.set_u32(type, settings->resolution);
    } else if (is(p::fake_shadow_priority)) {
        out.set_u32(type, settings->priority);
    } else {
        // Counted on bare numbers, so the typed and the bare form of an id reach the same float.
        const uint32_t offset = number - (p::fake_shadow_first_float & 0xFFFFFFu);
        out.set_float(type, *get_fake_shadow_settings_float(*settings, get_fake_shadow_property_ordinal(offset)));
    }
    return true;
}

bool Visual::set_fake_shadow_property(uint32_t id, const core::Property& value, bool& accepted) {
    namespace p = visual_property;
    // Unlike the getter, this takes typed ids alone. The return value says whether the id belongs
    // to the fake shadow, and accepted says whether the value was taken, so a refused value gives
    // true with accepted false.
    const bool is_float = id >= p::fake_shadow_first_float && id <= p::fake_shadow_last_float;
    if (id != p::has_fake_shadow && id != p::fake_shadow_strength && id != p::fake_shadow_resolution &&
        id != p::fake_shadow_priority && !is_float) {
        return false;
    }
    accepted = false;
    if (id == p::has_fake_shadow) {
        if (value.get_u32() == 0) {
            release_fake_shadow_settings();
        } else if (fake_shadow_settings_ == 0) {
            // Reached only when there are no settings yet: a second non-zero write is accepted and
            // keeps the block with its values.
            fake_shadow_settings_ = light_server.fake_shadow_settings.allocate(get_handle());
            // The pool gave no block: the id was ours, but the value is not accepted.
            if (fake_shadow_settings_ == 0) {
                return true;
            }
            fake_shadow_changed_ = 1;
        }
        accepted = true;
        return true;
    }
    FakeShadowSettings* const settings = find_fake_shadow_settings(fake_shadow_settings_);
    if (settings == nullptr) {
        return true;
    }
    const float number = value.get_float();
    if (id == p::fake_shadow_strength) {
        if (!is_valid_fake_shadow_strength(number)) {
            return true;
        }
        settings->strength = number;
    } else if (id == p::fake_shadow_resolution) {
        // The field has 16 bits. Without the test 65536 would be stored as 0.
        if (value.get_u32() > 0xFFFFu) {
            return true;
        }
        settings->resolution = static_cast<uint16_t>(value.get_u32());
    } else if (id == p::fake_shadow_priority) {
        if (value.get_u32() > fake_shadow_priority_limit) {
            return true;
        }
        settings->priority = static_cast<uint16_t>(value.get_u32());
    } else {
        const uint32_t ordinal = get_fake_shadow_property_ordinal(id - p::fake_shadow_first_float);
        if (!is_valid_fake_shadow_float(ordinal, number)) {
            return true;
        }
        *get_fake_shadow_settings_float(*settings, ordinal) = number;
    }
    fake_shadow_changed_ = 1;
    accepted = true;
    return true;
}

void Visual::set_has_decals(bool has_decals) {
    // Both sides are compared as truth values, so repeating the present state does not list the
    // visual.
    if ((has_decals_ != 0) != has_decals) {
        has_decals_ = has_decals ? 1 : 0;
        decals_changed_ = 1;
        visual_server.add_to_update_list(*this);
    }
}

void Visual::mark_for_update() {
    // The flag makes the next copy_to_render drop the record's light selection, which was made for
    // the old transform.
    transform_changed_ = 1;
    visual_server.add_to_update_list(*this);
}

void Visual::mark_changed() {
    changed_ = 1;
    // Two lists for two passes: the update list leads to the copy into the record, the pending
    // list to update_pending, which takes the new transform and finds the sectors.
    visual_server.add_to_update_list(*this);
    visual_server.add_to_pending_list(*this);
}

bool Visual::update_pending() {
    // The countdown keeps a visual pending for some passes: 3 gives true, true, then false. With
    // -1 it is never lowered, so the visual stays pending until the value is set anew; with 0 the
    // first pass gives false.
    if (update_countdown_ != 0 && update_countdown_ != -1) {
        --update_countdown_;
    }
    core::Placement* const placement = find_placement(placement_);
    // Without a placement the stored count is compared with itself, so its absence alone is no
    // change: the last transform stays until something marks the visual.
    const uint32_t change_count = placement != nullptr ? placement->get_change_count() : placement_change_count_;
    const Mesh* const mesh = find_mesh();
    const bool moves_on_its_own = mesh != nullptr && mesh->has_private_data();
    // A mesh with private data counts as changed in every pass, even when the placement stood
    // still and nothing marked the visual.
    if (changed_ != 0 || change_count != placement_change_count_ || moves_on_its_own) {
        placement_change_count_ = change_count;
        if (placement != nullptr) {
            position_ = placement->get_world_position();
            rotation_ = placement->get_world_rotation();
        } else {
            position_ = {};
            rotation_ = geometry::identity_quaternion();
        }
        mark_for_update();
        // Needs the position and rotation taken above, since the sector is looked up at the
        // sphere's world centre.
        rehome();
    }
    changed_ = 0;
    // A later change marks the visual again, so the countdown alone decides.
    return update_countdown_ != 0;
}

void Visual::rehome() {
    const geometry::Vector3 sphere = get_object_sphere();
    // The centre is in object space, already scaled, so it is rotated first and moved afterwards.
    const geometry::Vector3 centre = position_ + geometry::rotate(rotation_, sphere);
    // A fixed sector wins over the lookup. If it is 0 or its handle names no sector, the point
    // decides, with the present home as the hint.
    servers::Sector* home = find_sector(fixed_sector_);
    if (home == nullptr) {
        home = find_sector_at(find_sector(sectors_[0]), centre);
    }
    move_to_sector(SectorRing::home, home);
    servers::Sector* overlap = nullptr;
    if (track_overlap_sector_ != 0) {
        // The first box corner that stands in another sector names it.
        geometry::Vector3 minimum, maximum;
        get_object_box(minimum, maximum);
        for (uint32_t corner = 0; corner < 8 && overlap == nullptr; ++corner) {
            // The three low bits of the corner number choose between maximum and minimum for x, y
            // and z: corner 5, binary 101, takes maximum x, minimum y and maximum z.
            const geometry::Vector3 local{(corner & 1) != 0 ? maximum.x : minimum.x,
                                          (corner & 2) != 0 ? maximum.y : minimum.y,
                                          (corner & 4) != 0 ? maximum.z : minimum.z};
            servers::Sector* const found = find_sector_at(home, position_ + geometry::rotate(rotation_, local));
            // Corners outside every sector are passed over. If home is null, any sector found
            // counts as the overlap.
            if (found != nullptr && found != home) {
                overlap = found;
            }
        }
    }
    // With tracking off, or no corner in another sector, this is null and takes the visual out of
    // its overlap ring.
    move_to_sector(SectorRing::overlap, overlap);
}

void Visual::move_to_sector(SectorRing ring_kind, servers::Sector* sector) {
    const auto ring = static_cast<uint32_t>(ring_kind);
    const core::ObjectHandle target = sector != nullptr ? sector->get_handle() : 0;
    // Nothing to relink, so neither the neighbours nor the sectors are touched when a visual moves
    // within its sector.
    if (sectors_[ring] == target) {
        return;
    }
    VisualServer& server = visual_server;
    if (sectors_[ring] != 0) {
        servers::Sector* const old = find_sector(sectors_[ring]);
        Visual* const next = server.find_visual(ring_next_[ring]);
        Visual* const previous = server.find_visual(ring_previous_[ring]);
        // The sector names the first visual of its ring. If that is this one, the next takes over;
        // a visual alone in the ring is its own next, and the sector then gets 0.
        if (old != nullptr && old->get_first_visual(ring) == get_handle()) {
            old->set_first_visual(ring, next != this && next != nullptr ? next->get_handle() : 0);
        }
        if (next != nullptr && next != this) {
            // Removing B from A, B, C makes A and C neighbours. With just A and B, both lookups
            // give A, whose two links then point at itself. The neighbours are listed for update
            // because their own links changed.
            next->ring_previous_[ring] = ring_previous_[ring];
            server.add_to_update_list(*next);
        }
        if (previous != nullptr && previous != this) {
            previous->ring_next_[ring] = ring_next_[ring];
            server.add_to_update_list(*previous);
        }
        if (old != nullptr) {
            old->mark_dirty();
        }
    }
    ring_next_[ring] = ring_previous_[ring] = 0;
    sectors_[ring] = target;
    if (sector != nullptr) {
        // The first visual's handle is all the sector knows of a ring, so an empty ring is one
        // whose handle finds no visual.
        Visual* const head = server.find_visual(sector->get_first_visual(ring));
        if (head == nullptr) {
            sector->set_first_visual(ring, get_handle());
            ring_next_[ring] = ring_previous_[ring] = get_handle();
        } else {
            // Before the head: the tail of the ring.
            Visual* const tail = server.find_visual(head->ring_previous_[ring]);
            // Adding C to A, B sets C's next to A and its previous to B, then B's next and A's
            // previous to C. With a single visual in the ring, head and tail are the same object
            // and the same four lines close a ring of two.
            ring_next_[ring] = head->get_handle();
            ring_previous_[ring] = tail->get_handle();
            tail->ring_next_[ring] = get_handle();
            head->ring_previous_[ring] = get_handle();
            server.add_to_update_list(*tail);
            server.add_to_update_list(*head);
        }
        sector->mark_dirty();
    }
    server.add_to_update_list(*this);
    server.mark_rings_changed();
}

geometry::Vector3 Visual::get_object_sphere() const {
    const Mesh* const mesh = find_mesh();
    // Without a mesh the sphere has radius 0 at the object's origin, so a visual without one is
    // still placed in a sector by its position.
    if (mesh == nullptr) {
        return {};
    }
    float sphere[4];
    mesh->get_bounding_sphere(sphere);
    geometry::Vector3 result{sphere[0], sphere[1], sphere[2]};
    result.w = sphere[3];
    // The fourth component carries the radius. For a mesh with private data the scale vector
    // shifts the centre, a positive override replaces the radius, and the uniform scale plays no
    // part. Otherwise the uniform scale applies to both: centre (1, 0, 0) with radius 2 and scale
    // 3 gives (3, 0, 0) with radius 6.
    if (mesh->has_private_data()) {
        result = result + scale_vector_;
        result.w = radius_override_ > 0 ? radius_override_ : sphere[3];
    } else {
        result = {sphere[0] * uniform_scale_, sphere[1] * uniform_scale_, sphere[2] * uniform_scale_};
        result.w = sphere[3] * uniform_scale_;
    }
    return result;
}

void Visual::get_object_box(geometry::Vector3& minimum, geometry::Vector3& maximum) const {
    // Set before the mesh is looked up, so a visual without one reports an empty box at its origin
    // and the outputs are always written.
    minimum = maximum = {};
    const Mesh* const mesh = find_mesh();
    if (mesh == nullptr) {
        return;
    }
    float low[3], high[3];
    mesh->get_bounding_box(low, high);
    // Private data leaves the box unscaled, in line with the sphere. A negative scale would swap
    // the two corners; set_property refuses one.
    const float scale = mesh->has_private_data() ? 1.0f : uniform_scale_;
    minimum = {low[0] * scale, low[1] * scale, low[2] * scale};
    maximum = {high[0] * scale, high[1] * scale, high[2] * scale};
}

void Visual::copy_to_render(VisualRender& record) {
    record.position = position_;
    record.rotation = rotation_;
    record.uniform_scale = uniform_scale_;
    record.visible = visible_;
    record.never_culled = never_culled_;
    record.view_mask = view_mask_;
    record.distance_bias = distance_bias_;
    record.global = global_;
    record.light_mask = light_mask_;
    record.light_view_layer_mask = light_view_layer_mask_;
    const geometry::Vector3 sphere = get_object_sphere();
    record.world_sphere = position_ + geometry::rotate(rotation_, sphere);
    // Rotation does not alter the radius, so it is copied apart from the rotated centre.
    record.world_sphere.w = sphere.w;
    get_object_box(record.box_minimum, record.box_maximum);
    const Mesh* const mesh = find_mesh();
    // Handle and render pointer are both cleared when the mesh cannot be found, so the record does
    // not keep pointing at an old one.
    record.mesh_object = mesh != nullptr ? mesh->get_handle() : 0;
    record.mesh = mesh != nullptr ? &mesh->get_render() : nullptr;
    record.private_mesh = mesh != nullptr && mesh->has_private_data();
    for (uint32_t ring = 0; ring < sector_ring_count; ++ring) {
        const servers::Sector* const sector = find_sector(sectors_[ring]);
        const servers::SectorRender* const sector_record =
            sector != nullptr ? &servers::sector_server.get_render_record(*sector) : nullptr;
        (ring == 0 ? record.home_sector : record.overlap_sector) = sector_record;
    }
    // The light selection is dropped only after a transform change; an update for another reason,
    // such as a new distance bias, keeps it. The flag is cleared here because the record has now
    // seen the change.
    if (transform_changed_ != 0) {
        record.light_selection_cache = 0;
        transform_changed_ = 0;
    }
    mesh_changed_ = 0;
    // The decals are named by the visual's own handle; 0 says there are none.
    record.decals = has_decals_ != 0 ? get_handle() : 0;
    decals_changed_ = 0;
    record.self = &record;
}

bool Visual::set_mesh(core::ObjectHandle handle) {
    Mesh* const fresh = handle != 0 ? find_mesh_object(handle) : nullptr;
    // A handle that names no mesh is refused before anything is changed, while 0 is accepted and
    // takes the mesh away.
    if (handle != 0 && fresh == nullptr) {
        return false;
    }
    // Setting the same mesh again keeps its decals and leaves the reference count alone.
    if (handle == mesh_) {
        return true;
    }
    // Decals were placed on the old geometry; the visual has none to keep.
    destroy_target_decals(get_handle());
    decals_changed_ = 1;
    if (fresh != nullptr) {
        // The new mesh gets this visual's reference and lightmap claim before the old one loses
        // them. The old mesh is looked up through mesh_, so mesh_ may be overwritten only after
        // the release below.
        fresh->add_reference();
        set_mesh_lightmap_owner(*fresh, get_handle());
    }
    if (Mesh* const old = find_mesh_object(mesh_)) {
        release_mesh_lightmap_owner(*old, get_handle());
        mesh_server.release_mesh(old);
    }
    mesh_ = handle;
    mesh_changed_ = 1;
    return true;
}

bool Visual::get_property(uint32_t id, core::Property& out) const {
    namespace p = visual_property;
    const auto is = [id](uint32_t typed) { return id == typed || id == (typed & 0xFFFFFFu); };
    const uint32_t type = core::get_property_type_word(id == (id & 0xFFFFFFu) ? 0 : id);
    if (is(p::placement)) {
        out.set_u32(type, placement_);
    } else if (is(p::box_minimum) || is(p::box_maximum)) {
        // Object space, with the scaling of get_object_box but without the placement's position or
        // rotation.
        geometry::Vector3 minimum, maximum;
        get_object_box(minimum, maximum);
        const geometry::Vector3& chosen = is(p::box_minimum) ? minimum : maximum;
        out.set_floats(type, &chosen.x, 3);
    } else if (is(p::light_mask)) {
        out.set_u32(type, light_mask_);
    } else if (is(p::light_view_layer_mask)) {
        out.set_u32(type, light_view_layer_mask_);
    } else if (is(p::global)) {
        out.set_u32(type, global_);
    } else if (is(p::uniform_scale)) {
        out.set_float(type, uniform_scale_);
    } else if (is(p::visible)) {
        out.set_u32(type, visible_);
    } else if (is(p::mesh)) {
        out.set_u32(type, mesh_);
    } else if (is(p::view_mask)) {
        out.set_u32(type, view_mask_);
    } else if (is(p::home_sector) || is(p::overlap_sector)) {
        out.set_u32(type, sectors_[is(p::home_sector) ? 0 : 1]);
    } else if (is(p::fixed_sector)) {
        out.set_u32(type, fixed_sector_);
    } else if (is(p::update_countdown)) {
        out.set_u32(type, static_cast<uint32_t>(update_countdown_));
    } else if (is(p::track_overlap_sector)) {
        out.set_u32(type, track_overlap_sector_);
    } else if (is(p::object_sphere)) {
        const geometry::Vector3 sphere = get_object_sphere();
        out.set_floats(type, &sphere.x, 4);
    } else if (is(p::world_centre)) {
        const geometry::Vector3 centre = position_ + geometry::rotate(rotation_, get_object_sphere());
        out.set_floats(type, &centre.x, 3);
    } else if (is(p::scale_vector)) {
        out.set_floats(type, &scale_vector_.x, 3);
    } else if (is(p::radius_override)) {
        out.set_float(type, radius_override_);
    } else if (get_fake_shadow_property(id, out)) {
        return true;
    } else if (is(p::material_parameter_1) || is(p::material_parameter_2) || is(p::material_parameter_3)) {
        // The distance from the first id is the index, so the third parameter reads element 2.
        out.set_float(type, material_parameters_[(id & 0xFFFFFFu) - (p::material_parameter_1 & 0xFFFFFFu)]);
    } else if ((id & 0xFFFFFFu) >= (p::shader_parameter_1 & 0xFFFFFFu) &&
               (id & 0xFFFFFFu) <= (p::shader_parameter_3 & 0xFFFFFFu) &&
               (id == (id & 0xFFFFFFu) || type == 0x5000000u)) {
        // These ids are a second name for the same three values. In typed form they are taken only
        // with the type word 0x5000000.
        out.set_float(type, material_parameters_[(id & 0xFFFFFFu) - (p::shader_parameter_1 & 0xFFFFFFu)]);
    } else if (is(p::never_culled)) {
        out.set_u32(type, never_culled_);
    } else if (is(p::sphere_radius)) {
        out.set_float(type, get_object_sphere().w);
    } else if (is(p::distance_bias)) {
        out.set_float(type, distance_bias_);
    } else {
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
    }
    return true;
}

bool Visual::set_property(uint32_t id, const core::Property& value) {
    namespace p = visual_property;
    // Ids must come typed here, without the bare form that get_property allows. Cases that end in
    // break list the visual for update at the bottom; those that touch the transform, bounds or
    // sectors call mark_changed and return. False means that the value was refused.
    const float number = value.get_float();
    const bool variant_mesh = find_mesh() != nullptr && (find_mesh()->get_mesh_id() & mesh_id_variant) != 0;
    switch (id) {
    case p::placement:
        // The handle is not checked here. One that finds no placement puts the visual at the
        // origin, unrotated, in the next pending pass.
        placement_ = value.get_u32();
        mark_changed();
        return true;
    case p::light_mask:
        light_mask_ = value.get_u32();
        break;
    case p::light_view_layer_mask:
        light_view_layer_mask_ = value.get_u32();
        break;
    case p::global:
        if (value.get_u32() > 1) {
            return false;
        }
        global_ = value.get_u32();
        visual_server.set_global(*this, global_ != 0);
        break;
    case p::uniform_scale:
        // Written as a negated comparison so that NaN is refused too; isfinite then stops
        // infinity. Zero is allowed.
        if (!(number >= 0.0f) || !std::isfinite(number)) {
            return false;
        }
        uniform_scale_ = number;
        mark_changed();
        return true;
    case p::visible: {
        const uint8_t visible = value.get_u32() != 0 ? 1 : 0;
        // Writing the present state again costs neither an update nor a new sector lookup.
        if (visible != visible_) {
            visible_ = visible;
            mark_changed();
        }
        return true;
    }
    case p::mesh:
        if (!set_mesh(value.get_u32())) {
            return false;
        }
        mark_changed();
        return true;
    case p::view_mask:
        view_mask_ = value.get_u32();
        break;
    case p::fixed_sector:
        // Zero hands the choice of sector back to the lookup in rehome; any other handle must name
        // an existing sector now.
        if (value.get_u32() != 0 && find_sector(value.get_u32()) == nullptr) {
            return false;
        }
        fixed_sector_ = value.get_u32();
        mark_changed();
        return true;
    case p::update_countdown:
        update_countdown_ = value.get_s32();
        // The countdown runs only in the pending pass, so the visual must be on that list for the
        // new value to take effect.
        visual_server.add_to_pending_list(*this);
        return true;
    case p::track_overlap_sector:
        track_overlap_sector_ = value.get_u32() != 0 ? 1 : 0;
        mark_changed();
        return true;
    case p::scale_vector:
        scale_vector_ = {value.get_float(0), value.get_float(1), value.get_float(2)};
        mark_changed();
        return true;
    case p::radius_override:
        // Zero and negative values are accepted and mean that the mesh's own radius is used.
        if (std::isnan(number)) {
            return false;
        }
        radius_override_ = number;
        mark_changed();
        return true;
    case p::material_parameter_1:
    case p::material_parameter_3:
        // The first and third parameters need a value from 0 to 1 and a mesh whose id has the
        // variant bit, so the mesh has to be set before them. The second takes any value on any
        // mesh.
        if (!is_unit_value(number) || !variant_mesh) {
            return false;
        }
        material_parameters_[id == p::material_parameter_1 ? 0 : 2] = number;
        return true;
    case p::material_parameter_2:
        material_parameters_[1] = number;
        return true;
    case p::never_culled:
        never_culled_ = value.get_u32() != 0 ? 1 : 0;
        break;
    case p::distance_bias:
        if (!std::isfinite(number)) {
            return false;
        }
        distance_bias_ = number;
        break;
    default: {
        bool accepted = false;
        // A fake shadow id ends here even when its value was refused, so it can never land among
        // the extra properties.
        if (set_fake_shadow_property(id, value, accepted)) {
            if (accepted) {
                visual_server.add_to_update_list(*this);
            }
            return accepted;
        }
        return ServerObject::set_property(id, value) || core::set_extra_property(dictionary_, id, value);
    }
    }
    visual_server.add_to_update_list(*this);
    return true;
}

bool Visual::remove_property(uint32_t id) {
    // Looks in the dictionary alone; built-in properties such as the mesh are cleared through
    // set_property.
    return core::remove_extra_property(dictionary_, id);
}

void Visual::save(storage::SaveStream& stream) {
    // The order and width of these writes are the format that load reads back, so a change here
    // needs the same change there. The ring links are not written, just the two sector handles at
    // the end.
    ServerObject::save(stream);
    core::write_u8(stream, track_overlap_sector_);
    core::write_s32(stream, update_countdown_);
    core::write_u8(stream, changed_);
    core::write_u32(stream, mesh_);
    core::write_u32(stream, placement_);
    core::write_u32(stream, placement_change_count_);
    // load reads these twelve back by index: position 0 to 2, rotation 3 to 6, scale vector 7 to
    // 9, radius override 10 and uniform scale 11.
    for (const float word : {position_.x, position_.y, position_.z, rotation_.x, rotation_.y, rotation_.z, rotation_.w,
                             scale_vector_.x, scale_vector_.y, scale_vector_.z, radius_override_, uniform_scale_}) {
        core::write_f32(stream, word);
    }
    core::write_u32(stream, dictionary_);
    core::write_u8(stream, visible_);
    core::write_u8(stream, never_culled_);
    core::write_u32(stream, view_mask_);
    core::write_f32(stream, distance_bias_);
    core::write_u32(stream, global_);
    for (const float parameter : material_parameters_) {
        core::write_f32(stream, parameter);
    }
    core::write_u32(stream, light_mask_);
    core::write_u32(stream, light_view_layer_mask_);
    const FakeShadowSettings* const settings = find_fake_shadow_settings(fake_shadow_settings_);
    // The byte tells load whether a settings block follows; without settings the next field comes
    // directly after it.
    core::write_u8(stream, settings != nullptr ? 1 : 0);
    if (settings != nullptr) {
        uint8_t block[fake_shadow_settings_save_size];
        encode_fake_shadow_settings(*settings, block);
        core::write_bytes(stream, block, fake_shadow_settings_save_size);
    }
    core::write_u32(stream, fixed_sector_);
    core::write_u32(stream, sectors_[0]);
    core::write_u32(stream, sectors_[1]);
}

bool Visual::load(storage::LoadStream& stream) {
    float words[12];
    uint8_t has_fake_shadow = 0;
    core::ObjectHandle saved_sectors[sector_ring_count] = {};
    // Reads stop at the first failure. The fields read up to then are already overwritten, so
    // after false the visual holds a mixture of old and loaded state.
    if (!ServerObject::load(stream) || !core::read_u8(stream, track_overlap_sector_) ||
        !core::read_s32(stream, update_countdown_) || !core::read_u8(stream, changed_) ||
        !core::read_u32(stream, mesh_) || !core::read_u32(stream, placement_) ||
        !core::read_u32(stream, placement_change_count_)) {
        return false;
    }
    for (float& word : words) {
        if (!core::read_f32(stream, word)) {
            return false;
        }
    }
    if (!core::read_u32(stream, dictionary_) || !core::read_u8(stream, visible_) ||
        !core::read_u8(stream, never_culled_) || !core::read_u32(stream, view_mask_) ||
        !core::read_f32(stream, distance_bias_) || !core::read_u32(stream, global_) ||
        !core::read_f32(stream, material_parameters_[0]) || !core::read_f32(stream, material_parameters_[1]) ||
        !core::read_f32(stream, material_parameters_[2]) || !core::read_u32(stream, light_mask_) ||
        !core::read_u32(stream, light_view_layer_mask_) || !core::read_u8(stream, has_fake_shadow)) {
        return false;
    }
    // Gives back a block the visual may already hold before a new one is allocated, or that block
    // would be lost to the pool.
    release_fake_shadow_settings();
    if (has_fake_shadow != 0) {
        uint8_t block[fake_shadow_settings_save_size];
        FakeShadowSettings settings;
        if (!core::read_bytes(stream, block, fake_shadow_settings_save_size) ||
            !decode_fake_shadow_settings(block, settings)) {
            return false;
        }
        // A saved world holds no more blocks than the pool had.
        fake_shadow_settings_ = light_server.fake_shadow_settings.allocate(get_handle());
        // A failed allocation shows as a null slot, and the load then fails as a whole.
        FakeShadowSettings* const slot = find_fake_shadow_settings(fake_shadow_settings_);
        if (slot == nullptr) {
            return false;
        }
        *slot = settings;
    }
    // Set with or without a block, so that the next sync also clears a shadow the record may still
    // hold.
    fake_shadow_changed_ = 1;
    // The global flag must be 0 or 1, the same rule set_property applies.
    if (!core::read_u32(stream, fixed_sector_) || !core::read_u32(stream, saved_sectors[0]) ||
        !core::read_u32(stream, saved_sectors[1]) || global_ > 1) {
        return false;
    }
    position_ = {words[0], words[1], words[2]};
    rotation_ = {words[3], words[4], words[5], words[6]};
    scale_vector_ = {words[7], words[8], words[9]};
    radius_override_ = words[10];
    uniform_scale_ = words[11];
    // A handle that no longer names a mesh draws nothing rather than
    // releasing somebody else's object later.
    if (mesh_ != 0 && find_mesh_object(mesh_) == nullptr) {
        mesh_ = 0;
    }
    for (uint32_t ring = 0; ring < sector_ring_count; ++ring) {
        // With sectors_ at 0 the first move_to_sector links the visual without trying to unlink it
        // from a ring it is not in. The saved handles wait in loaded_sectors_ instead.
        ring_next_[ring] = ring_previous_[ring] = sectors_[ring] = 0;
        loaded_sectors_[ring] = saved_sectors[ring];
    }
    // Makes the first copy into the record drop whatever light selection is there.
    transform_changed_ = 1;
    mesh_changed_ = 1;
    decals_changed_ = 0;
    // Decal rings are never saved: a loaded visual carries none.
    has_decals_ = 0;
    return true;
}

}  // namespace zolt::renderer

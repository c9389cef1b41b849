/*
 * Keeps a set of decals that share one description and lie on one target, a visual or a sector.
 * Spawn records and triangles sit in two ring buffers in the same order, oldest first, so a record
 * needs just a triangle count to own its part of the triangle ring. spawn() expires old decals,
 * opens a new record, fills it with a quad or with surface triangles clipped to a box, and
 * withdraws it if it stayed empty or overlaps a live decal. Times are ticks relative to time_base,
 * which moves forward as old decals expire.
 */
#include "zolt/renderer/decals/decal.h"
#include "zolt/core/object_server/property_ids.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "zolt/core/events/event.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/network/game_server.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/decals/decal_targets.h"
#include "zolt/renderer/materials/material_server.h"

namespace zolt::renderer {

namespace {

using core::Property;
using geometry::Vector3;
namespace type = core::property_type;

namespace description_property = core::property_id::decal_description;

// The comparison includes the borders: a box ending at x = 2 and one starting at x = 2 intersect
// if the other axes agree. A box that has not grown yet, with its minimum at FLT_MAX, intersects
// nothing of ordinary size.
bool boxes_intersect(const DecalSpawnRecord& a, const DecalSpawnRecord& b) {
    return a.box_minimum.x <= b.box_maximum.x && b.box_minimum.x <= a.box_maximum.x &&
           a.box_minimum.y <= b.box_maximum.y && b.box_minimum.y <= a.box_maximum.y &&
           a.box_minimum.z <= b.box_maximum.z && b.box_minimum.z <= a.box_maximum.z;
}

void grow_box(DecalSpawnRecord& record, const float* position) {
    const Vector3 p{position[0], position[1], position[2]};
    record.box_minimum = {std::min(record.box_minimum.x, p.x), std::min(record.box_minimum.y, p.y),
                          std::min(record.box_minimum.z, p.z)};
    record.box_maximum = {std::max(record.box_maximum.x, p.x), std::max(record.box_maximum.y, p.y),
                          std::max(record.box_maximum.z, p.z)};
}

}  // namespace

// Builds a description from the properties of a game object. On false the output must not be used,
// as it may already hold values from a refused description.
bool read_decal_description(core::ObjectHandle handle, DecalDescription& out) {
    if (!servers::game_server.is_registered()) {
        return false;
    }
    const servers::GameObject* const object = servers::game_server.get_typed_object(handle);
    if (object == nullptr) {
        return false;
    }
    // A property the object does not answer reads as zero, so an incomplete object still gives a
    // complete description.
    const auto word = [&](uint32_t id) {
        Property value;
        return object->get_property(id, value) ? value.get_u32() : 0u;
    };
    const auto real = [&](uint32_t id, int lane = 0) {
        Property value;
        return object->get_property(id, value) ? value.get_float(lane) : 0.0f;
    };
    namespace p = description_property;
    out.spawn_type = word(p::spawn_type);
    out.width = real(p::size, 0);
    out.height = real(p::size, 1);
    out.depth = real(p::depth);
    out.angle_limit = real(p::angle_limit);
    out.shader_index = word(p::shader_index);
    for (uint32_t index = 0; index < 3; ++index) {
        // The three texture properties have consecutive ids, so the index is simply added to the
        // first.
        out.textures[index] = word(p::first_texture + index);
    }
    out.lifetime = word(p::lifetime);
    out.fade_time = word(p::fade_time);
    // Reduced to 0 or 1 because the field is saved as one byte and matches() compares it directly;
    // two different non-zero words must count as equal.
    out.destroy_when_empty = word(p::destroy_when_empty) != 0 ? 1 : 0;
    out.overlap_flags = word(p::overlap_flags);
    // A description whose numbers are not finite is refused as a whole.
    return std::isfinite(out.width) && std::isfinite(out.height) && std::isfinite(out.depth) &&
           std::isfinite(out.angle_limit);
}

void Decal::initialize(uint32_t) {
    visual = 0;
    sector = 0;
    geometry_resource = 0;
    description = DecalDescription{};
    material = 0;
    dictionary_ = 0;
    time_base = decal_server.get_decal_clock();
    spawn_head = triangle_head = spawn_count = triangle_count = 0;
}

// Follows initialize(), which zeroed both target handles. The server type inside the handle
// decides which one is filled, and anything that is not a visual is taken as a sector.
void Decal::initialize_from(const DecalDescription& made, core::ObjectHandle target, core::ObjectHandle geometry) {
    description = made;
    if (core::get_handle_server_type(target) == core::server_type::visual) {
        visual = target;
    } else {
        sector = target;
    }
    geometry_resource = geometry;
}

void Decal::finalize() {
    // The target and the geometry handle are still needed by these two calls, so the fields are
    // cleared after them.
    note_target_decals(get_target(), this);
    release_decal_target_geometry(geometry_resource);
    visual = 0;
    sector = 0;
    geometry_resource = 0;
    spawn_head = triangle_head = spawn_count = triangle_count = 0;
    description.spawn_type = static_cast<uint32_t>(DecalSpawnType::finalized);
}

// Floats are compared exactly, without a tolerance, so sizes that differ in the last bit make two
// different descriptions. A field added to the description has to be added here too, or sets that
// differ in it would count as the same.
bool Decal::matches(const DecalDescription& other) const {
    const DecalDescription& d = description;
    return d.shader_index == other.shader_index && d.textures[0] == other.textures[0] &&
           d.textures[1] == other.textures[1] && d.textures[2] == other.textures[2] && d.width == other.width &&
           d.height == other.height && d.depth == other.depth && d.angle_limit == other.angle_limit &&
           d.lifetime == other.lifetime && d.fade_time == other.fade_time && d.spawn_type == other.spawn_type &&
           d.destroy_when_empty == other.destroy_when_empty && d.overlap_flags == other.overlap_flags;
}

// Age is the clock less the moment of spawning, which is time_base plus the record's time. With a
// clock of 1000, a base of 900 and a time of 30 the age is 70. Across a wrap, a clock of 5, a base
// of 0xFFFFFFF0 and a time of 10 still give 11.
uint32_t Decal::get_age(const DecalSpawnRecord& record) const {
    // Ticks wrap on purpose: the clock is a 32-bit counter.
    return decal_server.get_decal_clock() - time_base - record.time;
}

// Needs at least one spawn. The oldest record owns the first triangles of the ring, so moving the
// triangle head past its count frees exactly those, and no triangle is copied.
void Decal::remove_oldest() {
    const DecalSpawnRecord& oldest = spawns[spawn_head];
    triangle_head = (triangle_head + oldest.triangle_count) % decal_triangle_capacity;
    triangle_count -= oldest.triangle_count;
    spawn_head = (spawn_head + 1) % decal_spawn_capacity;
    --spawn_count;
    // An emptied ring starts again at slot 0, which keeps its contents in one piece for longer
    // before they wrap.
    if (spawn_count == 0) {
        spawn_head = 0;
    }
    if (triangle_count == 0) {
        triangle_head = 0;
    }
}

// Needs at least one spawn. The newest record owns the last triangles, so lowering the two counts
// is enough and the heads stay put unless a ring becomes empty.
void Decal::remove_newest() {
    const DecalSpawnRecord& newest = spawns[(spawn_head + spawn_count - 1) % decal_spawn_capacity];
    triangle_count -= newest.triangle_count;
    --spawn_count;
    if (spawn_count == 0) {
        spawn_head = 0;
    }
    if (triangle_count == 0) {
        triangle_head = 0;
    }
}

// Gives up whole old decals, oldest first, until the triangles fit. The last spawn is spared
// because it is the one being built. Removing from the front raises the head by one and lowers the
// count by one, so the newest record keeps its slot and the reference held by spawn() stays good.
// False means that the new decal alone leaves too little space.
bool Decal::make_room(uint32_t needed) {
    while (decal_triangle_capacity - triangle_count < needed && spawn_count > 1) {
        remove_oldest();
    }
    return decal_triangle_capacity - triangle_count >= needed;
}

// Adds to the newest record, which spawn() must have opened already. There is no check for space
// here: the caller asks make_room() first, or the write would land on the oldest triangle.
void Decal::append_triangle(const DecalTriangle& triangle) {
    DecalSpawnRecord& record = spawns[(spawn_head + spawn_count - 1) % decal_spawn_capacity];
    triangles[(triangle_head + triangle_count) % decal_triangle_capacity] = triangle;
    ++triangle_count;
    ++record.triangle_count;
    for (const DecalVertex& corner : triangle.corners) {
        grow_box(record, corner.position);
    }
}

void Decal::spawn_quad(const DecalFrame& frame, float spawn_time) {
    Vector3 corners[4];
    get_decal_quad_corners(frame, corners);
    if (!make_room(2)) {
        return;
    }
    const DecalVertex vertices[4] = {
        make_quad_vertex(frame, corners[0], 0, 1, spawn_time), make_quad_vertex(frame, corners[1], 0, 0, spawn_time),
        make_quad_vertex(frame, corners[2], 1, 0, spawn_time), make_quad_vertex(frame, corners[3], 1, 1, spawn_time)};
    // The quad is split along the diagonal from corner 1 to corner 3, and both triangles run round
    // it in the same direction, so they face the same way.
    append_triangle({{vertices[0], vertices[1], vertices[3]}});
    append_triangle({{vertices[1], vertices[2], vertices[3]}});
}

// False means that the triangle store is full and the caller should stop. A triangle that is
// missing, filtered out or outside the box returns true, since the next one may still fit.
bool Decal::project_onto(const DecalFrame& frame, const geometry::Plane (&box)[decal_box_plane_count],
                         uint32_t group_mask, const DecalSurface& surface, uint32_t number, float spawn_time) {
    DecalSourceTriangle source;
    if (!surface.get_triangle(number, source)) {
        return true;
    }
    const uint32_t group = source.flags & decal_triangle_group_mask;
    const bool flagged_only = description.shader_index == flagged_triangles_shader;
    // The group number is taken modulo 32 because a shift of a 32-bit word by 32 or more is
    // undefined; group 33 therefore tests bit 1.
    if ((group_mask >> (group % 32) & 1) == 0 || (flagged_only && (source.flags & decal_triangle_flag) == 0) ||
        !is_within_angle_limit(source, frame.normal, description.angle_limit)) {
        return true;
    }
    // Cutting a convex polygon with a plane adds at most one corner, so a triangle cut by the six
    // sides of a box has at most 3 + 6 = 9.
    geometry::ConvexPolygon<9> polygon;
    clip_triangle_to_box(source.positions, box, polygon);
    if (polygon.count < 3) {
        return true;
    }
    DecalVertex vertices[9];
    for (uint32_t index = 0; index < polygon.count; ++index) {
        vertices[index] = make_projected_vertex(frame, source, polygon.vertices[index], spawn_time);
    }
    // The clipped polygon is convex, so a fan from corner 0 covers it: five corners give 0-1-2,
    // 0-2-3 and 0-3-4. Room is asked for one triangle at a time, and those already added stay when
    // it runs out.
    for (uint32_t index = 2; index < polygon.count; ++index) {
        if (!make_room(1)) {
            return false;
        }
        append_triangle({{vertices[0], vertices[index - 1], vertices[index]}});
    }
    return true;
}

// Without a candidate finder every triangle of the surface is tried in turn. With one, just the
// triangles it offers are tried.
void Decal::spawn_projected(const DecalFrame& frame, uint32_t group_mask, const DecalSurface& surface,
                            const DecalCandidates* candidates, float spawn_time) {
    geometry::Plane box[decal_box_plane_count];
    build_decal_box(frame, description.depth, box);
    if (candidates == nullptr) {
        const uint32_t count = surface.get_triangle_count();
        for (uint32_t number = 0; number < count; ++number) {
            if (!project_onto(frame, box, group_mask, surface, number, spawn_time)) {
                return;
            }
        }
        return;
    }
    // Passes offered triangles to project_onto() and hands its answer back, so the finder learns
    // when the store is full. It holds references to this call's arguments and locals and must not
    // outlive the call.
    struct Projection final : DecalCandidateSink {
        Projection(Decal& set, const DecalFrame& frame, const geometry::Plane (&box)[decal_box_plane_count],
                   uint32_t group_mask, const DecalSurface& surface, float spawn_time)
            : set(set), frame(frame), box(box), group_mask(group_mask), surface(surface), spawn_time(spawn_time) {}
        bool take(uint32_t number) override {
            return set.project_onto(frame, box, group_mask, surface, number, spawn_time);
        }
        Decal& set;
        const DecalFrame& frame;
        const geometry::Plane (&box)[decal_box_plane_count];
        uint32_t group_mask;
        const DecalSurface& surface;
        float spawn_time;
    } projection(*this, frame, box, group_mask, surface, spawn_time);
    // The finder gets the corners of the same box that the planes describe. Its offers are still
    // clipped exactly, so offering too many triangles costs time, while leaving one out leaves a
    // hole in the decal.
    Vector3 corners[8];
    get_decal_box_corners(frame, description.depth, corners);
    candidates->find(corners, projection);
}

// The record is the spawn at index newest, so the search of its own set stops before it; otherwise
// it would overlap itself. Only bounding boxes are compared, which can report an overlap where the
// triangles do not touch.
bool Decal::overlaps_live_decal(const DecalSpawnRecord& record, uint32_t newest) const {
    const uint32_t span = description.lifetime + description.fade_time;
    if ((description.overlap_flags & decal_overlap_same_set) != 0) {
        for (uint32_t index = 0; index < newest; ++index) {
            const DecalSpawnRecord& earlier = get_spawn(index);
            if (get_age(earlier) <= span && boxes_intersect(earlier, record)) {
                return true;
            }
        }
    }
    if ((description.overlap_flags & decal_overlap_other_sets) != 0) {
        bool overlapped = false;
        decal_server.for_each_set_of(get_target(), [&](const Decal& other) {
            // Both sets must carry the flag for one to block the other.
            if (&other == this || (other.description.overlap_flags & decal_overlap_other_sets) == 0) {
                return;
            }
            // The other set's records are measured against its own lifetime and its own time base.
            // The age test matters because that set may still hold decals whose time is over but
            // which have not been expired yet.
            const uint32_t other_span = other.description.lifetime + other.description.fade_time;
            for (uint32_t index = 0; index < other.spawn_count; ++index) {
                const DecalSpawnRecord& earlier = other.get_spawn(index);
                // The visitor cannot end the walk over the sets, so a hit is kept and later
                // comparisons are skipped.
                overlapped = overlapped || (other.get_age(earlier) <= other_span && boxes_intersect(earlier, record));
            }
        });
        return overlapped;
    }
    return false;
}

// Position and axes are in the target's own space; spawn_in_world_space() converts to it. The
// surface is needed for projected decals alone.
void Decal::spawn(const Vector3& position, const Vector3& tangent, const Vector3& bitangent, const Vector3& normal,
                  uint32_t group_mask, const DecalSurface* surface, const DecalCandidates* candidates) {
    // Expiring first frees space and moves time_base up to the oldest decal left, or to the
    // present if none is left, so the new record's time stays small.
    expire();
    if (spawn_count == decal_spawn_capacity) {
        remove_oldest();
    }
    DecalSpawnRecord& record = spawns[(spawn_head + spawn_count) % decal_spawn_capacity];
    // The record is counted before it has triangles because append_triangle() and make_room() both
    // take the last counted record as the one being built.
    ++spawn_count;
    record.time = decal_server.get_decal_clock() - time_base;
    record.triangle_count = 0;
    // The box starts inside out, so the first corner added sets both of its ends.
    record.box_minimum = {FLT_MAX, FLT_MAX, FLT_MAX};
    record.box_maximum = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    DecalFrame frame;
    frame.position = position;
    frame.tangent = tangent;
    frame.bitangent = bitangent;
    frame.normal = normal;
    frame.width = description.width;
    frame.height = description.height;
    // Vertices carry seconds since time_base rather than the full clock: a float loses fine steps
    // as numbers grow, and small values keep the fade smooth.
    const float spawn_time = static_cast<float>(record.time) * core::seconds_per_tick;
    switch (static_cast<DecalSpawnType>(description.spawn_type)) {
    case DecalSpawnType::quad:
        spawn_quad(frame, spawn_time);
        break;
    case DecalSpawnType::projected:
        // Without a surface the record stays empty and is withdrawn at the end.
        if (surface != nullptr) {
            spawn_projected(frame, group_mask, *surface, candidates, spawn_time);
        }
        break;
    default:
        ZOLT_PANIC("Invalid spawn type of a decal.");
    }
    decal_server.link_changed(*this);
    note_target_decals(get_target(), nullptr);
    // The index is taken after the triangles are built, since make_room() may have removed older
    // spawns and lowered the count.
    const uint32_t newest = spawn_count - 1;
    // The overlap can be judged only now, because the record's box is known once its triangles
    // have been clipped and added.
    if (record.triangle_count == 0 || overlaps_live_decal(record, newest)) {
        remove_newest();
    }
}

// Undoes the target's placement: subtract its origin, rotate by the inverse rotation, divide by
// its scale. With an origin of (10, 0, 0), no rotation and a scale of 2, the world point (14, 0,
// 0) becomes (2, 0, 0). The conjugate serves as the inverse, which holds for unit quaternions.
void Decal::spawn_in_world_space(const Vector3& position, const geometry::Quaternion& rotation, uint32_t group_mask,
                                 const DecalSurface* surface, const DecalCandidates* candidates) {
    Vector3 origin;
    geometry::Quaternion frame_rotation;
    float scale = 1;
    get_decal_target_frame(get_target(), origin, frame_rotation, scale);
    const geometry::Quaternion to_local = geometry::conjugate(frame_rotation);
    const auto local_axis = [&](const Vector3& axis) {
        return geometry::normalize(geometry::rotate(to_local, geometry::rotate(rotation, axis)));
    };
    // The decal's x axis becomes the tangent, its z axis the bitangent and its negative y axis the
    // normal, which equals tangent cross bitangent. Directions are not scaled, just rotated and
    // normalised.
    spawn(geometry::rotate(to_local, position - origin) * (1.0f / scale), local_axis({1, 0, 0}), local_axis({0, 0, 1}),
          local_axis({0, -1, 0}), group_mask, surface, candidates);
}

// Vertices hold a copy of their record's time in seconds, which goes stale when the time base
// moves. The triangle index runs on across records because both rings share one order.
void Decal::rewrite_spawn_times() {
    uint32_t triangle = 0;
    for (uint32_t index = 0; index < spawn_count; ++index) {
        const DecalSpawnRecord& record = get_spawn(index);
        const float seconds = static_cast<float>(record.time) * core::seconds_per_tick;
        for (uint32_t count = 0; count < record.triangle_count; ++count, ++triangle) {
            for (DecalVertex& corner : triangles[(triangle_head + triangle) % decal_triangle_capacity].corners) {
                corner.spawn_time = seconds;
            }
        }
    }
}

// Checking the front is enough, as spawns are stored in order of time and share one lifespan. The
// result tells the caller that the set is empty and wants to be destroyed; nothing is destroyed
// here.
bool Decal::expire() {
    const uint32_t span = description.lifetime + description.fade_time;
    while (spawn_count > 0 && get_age(spawns[spawn_head]) >= span) {
        remove_oldest();
    }
    if (spawn_count == 0) {
        time_base = decal_server.get_decal_clock();
    } else {
        // Moves the base to the oldest decal left without changing an age. With a clock of 1300, a
        // base of 1000 and times 200 and 250, the base becomes 1200 and the times 0 and 50; the
        // ages remain 100 and 50.
        const uint32_t shift = spawns[spawn_head].time;
        if (shift != 0) {
            time_base += shift;
            for (uint32_t index = 0; index < spawn_count; ++index) {
                spawns[(spawn_head + index) % decal_spawn_capacity].time -= shift;
            }
            // This has to follow the loop, since it reads the shifted record times.
            rewrite_spawn_times();
        }
    }
    return spawn_count == 0 && description.destroy_when_empty != 0;
}

bool Decal::get_property(uint32_t id, Property& out) const {
    // A typed id carries its type above the low 24 bits, so these are cut off to find the
    // property; a bare key is used as it is.
    const uint32_t key = core::is_bare_property_key(id) ? id : id & 0xFFFFFFu;
    const DecalDescription& d = description;
    namespace p = decal_property;
    // A typed id must carry the type its property answers with.
    const auto answer_word = [&](uint32_t value_type, uint32_t word) {
        const uint32_t typed = core::make_property_id(value_type, key);
        if (!core::is_bare_property_key(id) && id != typed) {
            return false;
        }
        out.set_u32(typed, word);
        return true;
    };
    const auto answer_float = [&](float number) {
        const uint32_t typed = core::make_property_id(type::floating, key);
        if (!core::is_bare_property_key(id) && id != typed) {
            return false;
        }
        out.set_float(typed, number);
        return true;
    };
    switch (key) {
    case p::size: {
        const uint32_t typed = core::make_property_id(type::vector2, key);
        if (!core::is_bare_property_key(id) && id != typed) {
            break;
        }
        const float size[2] = {d.width, d.height};
        out.set_floats(typed, size, 2);
        return true;
    }
    case p::first_texture:
    case p::second_texture:
    case p::third_texture:
        // The three keys are consecutive, so the distance from the first one is the texture's
        // index.
        return answer_word(type::unsigned_integer, d.textures[key - p::first_texture]);
    case p::target:
        // The target's number is the parent link's: a set passes what it
        // does not answer on to what it lies on, so its material reads the
        // target's properties.
        if (id == core::property_id::inherited::parent_link) {
            out.set_u32(id, get_target());
            return true;
        }
        return answer_word(type::unsigned_integer, get_target());
    case p::sector:
        return answer_word(type::unsigned_integer, sector);
    case p::visual:
        return answer_word(type::unsigned_integer, visual);
    case p::spawn_type:
        return answer_word(type::unsigned_integer, d.spawn_type);
    case p::depth:
        return answer_float(d.depth);
    case p::angle_limit:
        return answer_float(d.angle_limit);
    case p::shader_index:
        return answer_word(type::unsigned_integer, d.shader_index);
    case p::lifetime:
        return answer_word(type::unsigned_integer, d.lifetime);
    case p::fade_time:
        return answer_word(type::unsigned_integer, d.fade_time);
    case p::overlap_flags:
        return answer_word(type::unsigned_integer, d.overlap_flags);
    case p::destroy_when_empty:
        return answer_word(type::unsigned_integer, d.destroy_when_empty);
    default:
        break;
    }
    return ServerObject::get_property(id, out);
}

bool Decal::set_property(uint32_t id, const Property& value) {
    // The set's material is queued for a refresh before the property is looked at, so this happens
    // even when the change is then refused.
    if (Material* const own =
            material != 0 && material_server.is_registered() ? material_server.find_material(material) : nullptr) {
        material_server.queue_texture_update(*own);
        material_server.queue_constant_update(*own);
    }
    const uint32_t key = core::is_bare_property_key(id) ? id : id & 0xFFFFFFu;
    namespace p = decal_property;
    switch (key) {
    case p::size:
    case p::first_texture:
    case p::second_texture:
    case p::third_texture:
    case p::target:
    case p::sector:
    case p::visual:
    case p::spawn_type:
    case p::depth:
    case p::angle_limit:
    case p::shader_index:
    case p::lifetime:
    case p::fade_time:
    case p::overlap_flags:
    case p::destroy_when_empty:
        // These values are fixed when the set is made, and a write is refused whatever its type or
        // value. Other ids go to the base class.
        return false;
    default:
        return ServerObject::set_property(id, value);
    }
}

// Writes the description and the handles but no spawns or triangles, so a loaded set starts
// without decals. The order and widths must match load() field for field.
void Decal::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    const DecalDescription& d = description;
    core::write_u32(stream, visual);
    core::write_u32(stream, sector);
    core::write_u32(stream, d.spawn_type);
    core::write_f32(stream, d.width);
    core::write_f32(stream, d.height);
    core::write_f32(stream, d.depth);
    core::write_f32(stream, d.angle_limit);
    core::write_u32(stream, d.shader_index);
    for (const uint32_t texture : d.textures) {
        core::write_u32(stream, texture);
    }
    core::write_u32(stream, d.lifetime);
    core::write_u32(stream, d.fade_time);
    core::write_u8(stream, d.destroy_when_empty);
    core::write_u32(stream, d.overlap_flags);
    core::write_u32(stream, dictionary_);
    core::write_u32(stream, geometry_resource);
    core::write_u32(stream, material);
}

bool Decal::load(storage::LoadStream& stream) {
    DecalDescription& d = description;
    // Reading stops at the first failure and leaves the fields before it overwritten, so a set
    // that failed to load is not fit for use.
    if (!ServerObject::load(stream) || !core::read_u32(stream, visual) || !core::read_u32(stream, sector) ||
        !core::read_u32(stream, d.spawn_type) || !core::read_f32(stream, d.width) ||
        !core::read_f32(stream, d.height) || !core::read_f32(stream, d.depth) ||
        !core::read_f32(stream, d.angle_limit) || !core::read_u32(stream, d.shader_index) ||
        !core::read_u32(stream, d.textures[0]) || !core::read_u32(stream, d.textures[1]) ||
        !core::read_u32(stream, d.textures[2]) || !core::read_u32(stream, d.lifetime) ||
        !core::read_u32(stream, d.fade_time) || !core::read_u8(stream, d.destroy_when_empty) ||
        !core::read_u32(stream, d.overlap_flags) || !core::read_u32(stream, dictionary_) ||
        !core::read_u32(stream, geometry_resource) || !core::read_u32(stream, material)) {
        return false;
    }
    // A broken record may name any spawn type; spawning would end the program.
    if (d.spawn_type > static_cast<uint32_t>(DecalSpawnType::projected)) {
        return false;
    }
    // No decals were saved, so both rings start empty and time counts from the present clock.
    spawn_head = triangle_head = spawn_count = triangle_count = 0;
    time_base = decal_server.get_decal_clock();
    return true;
}

}  // namespace zolt::renderer

/*
 * Reads and writes physics resources held in memory: an entry count, a table of offset and size
 * pairs, then the entries themselves. Entry 0 describes the actor and names shape entries by
 * number, and convex and triangle mesh shapes name a cooked mesh entry in turn.
 * check_physics_resource has to succeed before the other readers are used, because they follow the
 * table's offsets without testing them against the resource size. Each reader then checks the
 * contents of its own entry and reports the first fault through fail. The writers build the same
 * layouts but check nothing, so bad input shows up when the result is read.
 */
#include "zolt/physics/physics_resource_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zolt::physics {

namespace {

constexpr uint32_t group_count = 32;
// The magic and the version, which stand before the vertex count in each kind of mesh.
constexpr uint32_t cooked_mesh_header_words = 2;

uint32_t read_word(const uint8_t* bytes) {
    uint32_t value;
    // Copied rather than read through a cast pointer, since an entry may start at an offset that
    // is not a multiple of 4. The word is taken in the machine's own byte order.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

float read_float(const uint8_t* bytes) {
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// "physics resource 0x50090001 entry 3: " and the reason.
bool fail(std::string* error, uint32_t id, uint32_t entry, const char* format, ...) {
    // Callers may pass null when they need no text. The result is false either way, which lets a
    // check end in a single return statement.
    if (error != nullptr) {
        char reason[160];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(reason, sizeof reason, format, arguments);
        va_end(arguments);
        char text[224];
        // UINT32_MAX stands for a fault of the resource as a whole, so no entry number is printed.
        if (entry == UINT32_MAX) {
            std::snprintf(text, sizeof text, "physics resource 0x%08" PRIx32 ": %s", id, reason);
        } else {
            std::snprintf(text, sizeof text, "physics resource 0x%08" PRIx32 " entry %" PRIu32 ": %s", id, entry,
                          reason);
        }
        *error = text;
    }
    return false;
}

bool is_positive(float value) {
    // The finite test refuses infinity, which would pass the comparison; NaN, zero and negative
    // sizes fail as well.
    return std::isfinite(value) && value > 0.0f;
}

geometry::Vector3 read_vector(const uint8_t* bytes) {
    return {read_float(bytes), read_float(bytes + 4), read_float(bytes + 8)};
}

const char* get_kind_name(CookedMeshKind kind) {
    switch (kind) {
    case CookedMeshKind::convex:
        return "convex mesh";
    case CookedMeshKind::triangle:
        return "triangle mesh";
    default:
        return "cloth mesh";
    }
}

uint32_t get_magic(CookedMeshKind kind) {
    switch (kind) {
    case CookedMeshKind::convex:
        return convex_mesh_magic;
    case CookedMeshKind::triangle:
        return triangle_mesh_magic;
    default:
        return cloth_mesh_magic;
    }
}

void append_word(std::vector<uint8_t>& out, uint32_t value) {
    const size_t at = out.size();
    // The resize may move the buffer, so the write position is kept as an offset and data() is
    // asked for afterwards.
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

void append_float(std::vector<uint8_t>& out, float value) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

void append_vector(std::vector<uint8_t>& out, const geometry::Vector3& v) {
    append_float(out, v.x);
    append_float(out, v.y);
    append_float(out, v.z);
}

}  // namespace

bool check_physics_resource(const PhysicsResourceView& resource, std::string* error) {
    if (resource.data == nullptr || resource.size < physics_entry_table_offset) {
        return fail(error, resource.id, UINT32_MAX, "%" PRIu32 " bytes hold no entry count", resource.size);
    }
    const uint32_t count = read_word(resource.data);
    // Worked out in 64 bits, because the count comes from the data and a large one would wrap a
    // 32-bit product to a small table that seems to fit.
    const uint64_t table_end = physics_entry_table_offset + uint64_t{count} * physics_entry_record_size;
    // A count of 0 is refused so that entry 0 exists for get_physics_resource_type and
    // read_actor_entry.
    if (count == 0 || table_end > resource.size) {
        return fail(error, resource.id, UINT32_MAX,
                    "an entry table of %" PRIu32 " entries does not fit %" PRIu32 " bytes", count, resource.size);
    }
    for (uint32_t index = 0; index < count; ++index) {
        const PhysicsEntry entry = get_physics_entry(resource, index);
        // An entry may not reach into the table or past the end. The sum is 64 bits wide: offset
        // 0xFFFFFFF0 with size 0x20 would otherwise wrap to 0x10 and pass. Entries of size 0 are
        // let through, so readers must test the size before they read.
        if (entry.offset < table_end || uint64_t{entry.offset} + entry.size > resource.size) {
            return fail(error, resource.id, index,
                        "%" PRIu32 " bytes at offset %" PRIu32 " lie outside the %" PRIu32 " bytes of entries",
                        entry.size, entry.offset, resource.size);
        }
    }
    return true;
}

uint32_t get_physics_entry_count(const PhysicsResourceView& resource) {
    return read_word(resource.data);
}

PhysicsEntry get_physics_entry(const PhysicsResourceView& resource, uint32_t index) {
    // The index must be below the entry count; nothing here checks it.
    const uint8_t* const record = resource.data + physics_entry_table_offset + index * physics_entry_record_size;
    return {read_word(record), read_word(record + 4)};
}

uint32_t get_physics_resource_type(const PhysicsResourceView& resource) {
    const PhysicsEntry entry = get_physics_entry(resource, 0);
    // The type is the first word of entry 0; an entry too short to hold one answers 0.
    return entry.size >= 4 ? read_word(resource.data + entry.offset) : 0;
}

bool read_actor_entry(const PhysicsResourceView& resource, std::vector<uint32_t>* shapes, std::string* error) {
    const PhysicsEntry entry = get_physics_entry(resource, 0);
    if (entry.size < actor_entry_header_size) {
        return fail(error, resource.id, 0, "%" PRIu32 " bytes are not an actor entry", entry.size);
    }
    const uint8_t* const bytes = resource.data + entry.offset;
    const uint32_t kind = read_word(bytes);
    if (kind != actor_entry_kind) {
        return fail(error, resource.id, 0, "kind %" PRIu32 " is not an actor entry", kind);
    }
    const uint32_t count = read_word(bytes + 4);
    // The bytes are divided rather than the count multiplied, since 0x40000001 times 4 would wrap
    // to 4. With 12 bytes after the header the count must be 3; 13 bytes are refused by the
    // remainder test.
    if ((entry.size - actor_entry_header_size) / 4 != count || (entry.size - actor_entry_header_size) % 4 != 0) {
        return fail(error, resource.id, 0, "%" PRIu32 " shapes do not fill %" PRIu32 " bytes", count, entry.size);
    }
    const uint32_t entry_count = get_physics_entry_count(resource);
    // The caller's vector is filled in place, so after a failure it holds a partial list and must
    // not be used. A count of 0 is accepted and leaves it empty.
    shapes->resize(count);
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t shape = read_word(bytes + actor_entry_header_size + index * 4);
        // Entry 0 is the actor itself and cannot be one of its shapes.
        if (shape == 0 || shape >= entry_count) {
            return fail(error, resource.id, 0, "shape %" PRIu32 " names entry %" PRIu32 " of %" PRIu32, index, shape,
                        entry_count);
        }
        (*shapes)[index] = shape;
    }
    return true;
}

bool read_shape_entry(const PhysicsResourceView& resource, uint32_t index, ResourceShapeEntry* shape,
                      std::string* error) {
    const uint32_t entry_count = get_physics_entry_count(resource);
    if (index >= entry_count) {
        return fail(error, resource.id, index, "no such entry among %" PRIu32, entry_count);
    }
    const PhysicsEntry entry = get_physics_entry(resource, index);
    if (entry.size < shape_entry_header_size) {
        return fail(error, resource.id, index, "%" PRIu32 " bytes are not a shape entry", entry.size);
    }
    const uint8_t* const bytes = resource.data + entry.offset;
    // Filled locally and copied out at the end, so a failure leaves the caller's shape as it was.
    ResourceShapeEntry out;
    out.type = read_word(bytes);
    out.group = read_word(bytes + 4);
    out.position = read_vector(bytes + 8);
    out.orientation = {read_float(bytes + 20), read_float(bytes + 24), read_float(bytes + 28), read_float(bytes + 32)};
    // Grows by what the type needs and is compared with the entry's size after the switch. Each
    // case reads its tail only when the two already match, so a short entry is not read past its
    // end.
    uint32_t size = shape_entry_header_size;
    const uint8_t* const tail = bytes + shape_entry_header_size;
    // Starts true so that an entry of the wrong length is reported for its length and not for a
    // size that was never read.
    bool sizes_valid = true;
    switch (out.type) {
    case resource_shape::sphere:
        size += 4;
        if (entry.size == size) {
            out.radius = read_float(tail);
            sizes_valid = is_positive(out.radius);
        }
        break;
    case resource_shape::box:
        size += 12;
        if (entry.size == size) {
            out.half_extents = read_vector(tail);
            sizes_valid =
                is_positive(out.half_extents.x) && is_positive(out.half_extents.y) && is_positive(out.half_extents.z);
        }
        break;
    case resource_shape::capsule:
        size += 8;
        if (entry.size == size) {
            out.radius = read_float(tail);
            out.height = read_float(tail + 4);
            sizes_valid = is_positive(out.radius) && is_positive(out.height);
        }
        break;
    case resource_shape::convex:
    case resource_shape::triangle_mesh:
        size += 4;
        if (entry.size == size) {
            out.mesh_entry = read_word(tail);
            // Only the number is checked here; whether that entry holds a mesh of the right kind
            // is found out by read_cooked_mesh.
            if (out.mesh_entry == 0 || out.mesh_entry >= entry_count) {
                return fail(error, resource.id, index, "mesh entry %" PRIu32 " of %" PRIu32 " entries", out.mesh_entry,
                            entry_count);
            }
        }
        break;
    default:
        return fail(error, resource.id, index, "shape type %" PRIu32 " is not one of 1, 2, 3, 5 and 6", out.type);
    }
    if (entry.size != size) {
        return fail(error, resource.id, index, "a shape of type %" PRIu32 " takes %" PRIu32 " bytes, not %" PRIu32,
                    out.type, size, entry.size);
    }
    if (!sizes_valid) {
        return fail(error, resource.id, index, "a size is not above 0");
    }
    const geometry::Quaternion& q = out.orientation;
    const float length_squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The finite test is needed because a NaN length would compare false against the tolerance and
    // pass. The tolerance applies to the squared length: a w of 1.001 alone gives 1.002001, which
    // is 0.002 off and refused.
    if (!is_finite(out.position) || !std::isfinite(length_squared) || std::fabs(length_squared - 1.0f) > 1e-3f) {
        return fail(error, resource.id, index, "the local pose is not a position and a unit quaternion");
    }
    if (out.group >= group_count) {
        return fail(error, resource.id, index, "group %" PRIu32 " is not below 32", out.group);
    }
    *shape = out;
    return true;
}

bool read_cooked_mesh(const PhysicsResourceView& resource, uint32_t index, CookedMeshKind kind, CookedMesh* mesh,
                      std::string* error) {
    const uint32_t entry_count = get_physics_entry_count(resource);
    if (index >= entry_count) {
        return fail(error, resource.id, index, "no such entry among %" PRIu32, entry_count);
    }
    const PhysicsEntry entry = get_physics_entry(resource, index);
    const uint8_t* const bytes = resource.data + entry.offset;
    const char* const name = get_kind_name(kind);
    // A convex mesh has magic, version and vertex count, 12 bytes; the other kinds add a triangle
    // count and flags, 20 bytes.
    const uint32_t header_words = kind == CookedMeshKind::convex ? 3 : 5;
    // The size is tested first so that the magic and the rest of the header lie inside the entry
    // when they are read.
    if (entry.size < header_words * 4 || read_word(bytes) != get_magic(kind)) {
        return fail(error, resource.id, index, "not a cooked %s", name);
    }
    if (read_word(bytes + 4) != cooked_mesh_version) {
        return fail(error, resource.id, index, "%s version %" PRIu32 " is not 1", name, read_word(bytes + 4));
    }
    // Built locally and moved out on success, so the caller's mesh is unchanged after a failure.
    CookedMesh out;
    out.kind = kind;
    const uint32_t vertex_count = read_word(bytes + cooked_mesh_header_words * 4);
    uint32_t triangle_count = 0;
    if (kind == CookedMeshKind::convex) {
        if (vertex_count < convex_mesh_minimum_vertices || vertex_count > convex_mesh_maximum_vertices) {
            return fail(error, resource.id, index, "a convex mesh of %" PRIu32 " vertices, not 4 to 256", vertex_count);
        }
    } else {
        triangle_count = read_word(bytes + 12);
        out.flags = read_word(bytes + 16);
        if (vertex_count == 0 || vertex_count > mesh_maximum_vertices || triangle_count == 0 ||
            triangle_count > mesh_maximum_triangles) {
            return fail(error, resource.id, index, "a %s of %" PRIu32 " vertices and %" PRIu32 " triangles", name,
                        vertex_count, triangle_count);
        }
    }
    // The flags are read by kind, as the two kinds give the low bit different meanings. A convex
    // mesh keeps the default flags and a triangle count of 0, so neither extra block applies to
    // it.
    const bool has_materials = kind == CookedMeshKind::triangle && (out.flags & triangle_mesh_flag_materials) != 0;
    const bool has_vertex_flags = kind == CookedMeshKind::cloth && (out.flags & cloth_mesh_flag_vertex_flags) != 0;
    // Unknown bits are refused for cloth, while a triangle mesh keeps its flags as they are.
    if (kind == CookedMeshKind::cloth &&
        (out.flags & ~(cloth_mesh_flag_vertex_flags | cloth_mesh_flag_tearable)) != 0) {
        return fail(error, resource.id, index, "cloth mesh flags 0x%" PRIx32 " are not known", out.flags);
    }
    // A triangle mesh of 4 vertices and 2 triangles with materials takes 20 + 48 + 24 + 4 = 96
    // bytes. The exact match comes before the vectors are sized, so memory is asked for only when
    // the entry really holds that much data, and the loops below need no bounds checks of their
    // own.
    const uint64_t expected = uint64_t{header_words} * 4 + uint64_t{vertex_count} * 12 + uint64_t{triangle_count} * 12 +
                              (has_materials ? uint64_t{triangle_count} * 2 : 0) +
                              (has_vertex_flags ? uint64_t{vertex_count} * 4 : 0);
    if (expected != entry.size) {
        return fail(error, resource.id, index, "its counts take %" PRIu64 " bytes, not %" PRIu32, expected, entry.size);
    }
    const uint8_t* cursor = bytes + header_words * 4;
    out.vertices.resize(vertex_count);
    for (uint32_t vertex = 0; vertex < vertex_count; ++vertex, cursor += 12) {
        out.vertices[vertex] = read_vector(cursor);
        if (!is_finite(out.vertices[vertex])) {
            return fail(error, resource.id, index, "vertex %" PRIu32 " is not finite", vertex);
        }
    }
    out.indices.resize(uint64_t{triangle_count} * 3);
    // The product cannot wrap: the triangles, at 12 bytes each, were just shown to fit an entry
    // whose size is a 32-bit number. Corner 7 belongs to triangle 7 / 3 = 2 in the error text.
    for (uint32_t corner = 0; corner < triangle_count * 3; ++corner, cursor += 4) {
        out.indices[corner] = read_word(cursor);
        if (out.indices[corner] >= vertex_count) {
            return fail(error, resource.id, index, "triangle %" PRIu32 " names vertex %" PRIu32 " of %" PRIu32,
                        corner / 3, out.indices[corner], vertex_count);
        }
    }
    if (has_materials) {
        out.materials.resize(triangle_count);
        // Two bytes for each triangle. The cursor is not moved on, which is fine because materials
        // and vertex flags belong to different kinds and do not occur together.
        std::memcpy(out.materials.data(), cursor, triangle_count * 2);
    }
    if (has_vertex_flags) {
        out.vertex_flags.resize(vertex_count);
        for (uint32_t vertex = 0; vertex < vertex_count; ++vertex, cursor += 4) {
            out.vertex_flags[vertex] = read_word(cursor);
            // The attached flag is the one bit a vertex may carry.
            if ((out.vertex_flags[vertex] & ~cloth_vertex_flag_attached) != 0) {
                return fail(error, resource.id, index, "vertex %" PRIu32 " has unknown flags 0x%" PRIx32, vertex,
                            out.vertex_flags[vertex]);
            }
        }
    }
    *mesh = std::move(out);
    return true;
}

// A triangle mesh with materials needs one for each triangle, and a cloth with vertex flags one
// word for each vertex; with other counts the size check in read_cooked_mesh refuses the result.
std::vector<uint8_t> write_cooked_mesh(const CookedMesh& mesh) {
    std::vector<uint8_t> out;
    append_word(out, get_magic(mesh.kind));
    append_word(out, cooked_mesh_version);
    append_word(out, static_cast<uint32_t>(mesh.vertices.size()));
    if (mesh.kind != CookedMeshKind::convex) {
        const bool has_materials = mesh.kind == CookedMeshKind::triangle && !mesh.materials.empty();
        const bool has_vertex_flags = mesh.kind == CookedMeshKind::cloth && !mesh.vertex_flags.empty();
        append_word(out, static_cast<uint32_t>(mesh.indices.size() / 3));
        // Bit 0 says what follows the triangles: materials or vertex flags.
        const uint32_t follows =
            mesh.kind == CookedMeshKind::triangle ? triangle_mesh_flag_materials : cloth_mesh_flag_vertex_flags;
        // The bit follows the data and not the caller's flags: a cloth with no vertex flags has it
        // cleared even if it was set, while other bits, such as the tearable one, are kept.
        append_word(out, has_materials || has_vertex_flags ? (mesh.flags | follows) : (mesh.flags & ~follows));
    }
    for (const geometry::Vector3& vertex : mesh.vertices) {
        append_vector(out, vertex);
    }
    // A convex mesh ends with its vertices; indices it may carry are not written, and its header
    // has no count for them.
    if (mesh.kind == CookedMeshKind::convex) {
        return out;
    }
    for (const uint32_t index : mesh.indices) {
        append_word(out, index);
    }
    if (mesh.kind == CookedMeshKind::triangle && !mesh.materials.empty()) {
        const size_t at = out.size();
        out.resize(at + mesh.materials.size() * 2);
        std::memcpy(out.data() + at, mesh.materials.data(), mesh.materials.size() * 2);
    }
    if (mesh.kind == CookedMeshKind::cloth) {
        for (const uint32_t flags : mesh.vertex_flags) {
            append_word(out, flags);
        }
    }
    return out;
}

// The values are entry numbers in the finished resource, so they must match the order later given
// to write_physics_resource, with this entry at 0.
std::vector<uint8_t> write_actor_entry(const std::vector<uint32_t>& shapes) {
    std::vector<uint8_t> out;
    append_word(out, actor_entry_kind);
    append_word(out, static_cast<uint32_t>(shapes.size()));
    for (const uint32_t shape : shapes) {
        append_word(out, shape);
    }
    return out;
}

std::vector<uint8_t> write_shape_entry(const ResourceShapeEntry& shape) {
    std::vector<uint8_t> out;
    append_word(out, shape.type);
    append_word(out, shape.group);
    append_vector(out, shape.position);
    append_float(out, shape.orientation.x);
    append_float(out, shape.orientation.y);
    append_float(out, shape.orientation.z);
    append_float(out, shape.orientation.w);
    switch (shape.type) {
    case resource_shape::sphere:
        append_float(out, shape.radius);
        break;
    case resource_shape::box:
        append_vector(out, shape.half_extents);
        break;
    case resource_shape::capsule:
        append_float(out, shape.radius);
        append_float(out, shape.height);
        break;
    // Convex and triangle mesh shapes store the number of their mesh entry. Another type would
    // also end up here, and read_shape_entry refuses it.
    default:
        append_word(out, shape.mesh_entry);
        break;
    }
    return out;
}

std::vector<uint8_t> write_physics_resource(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> out;
    append_word(out, static_cast<uint32_t>(entries.size()));
    // The first entry starts right after the table, and each later one where the previous ends:
    // sizes 20 and 40 put the second 20 bytes and a third 60 bytes past the first.
    uint32_t offset = physics_entry_table_offset + static_cast<uint32_t>(entries.size()) * physics_entry_record_size;
    for (const auto& entry : entries) {
        append_word(out, offset);
        append_word(out, static_cast<uint32_t>(entry.size()));
        offset += static_cast<uint32_t>(entry.size());
    }
    // The bytes must go out in the same order as the table was written, with no padding between,
    // or the offsets above would point at the wrong entries.
    for (const auto& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

}  // namespace zolt::physics

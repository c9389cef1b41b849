/*
 * Turns an area description into two byte blocks, a layout and a partition, whose tables point at
 * their data by byte offsets from the block's start. build_area writes the layout, then the
 * partition, and passes them to the check functions. The put helpers append to a block and
 * set_word overwrites a word already in it, so a table that stands before its data is given room
 * first and filled in once the offsets are known. make_box_roots and make_occluder_box produce
 * pieces of a description from plain boxes.
 */
#include "zolt/navigation/area_builder.h"

#include <cstring>

namespace zolt::servers {

namespace {

using Bytes = std::vector<uint8_t>;

void put_word(Bytes& bytes, uint32_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

// The float's bits are copied unchanged into a word; a cast would convert the number instead.
void put_float(Bytes& bytes, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    put_word(bytes, word);
}

void put_vector3(Bytes& bytes, const geometry::Vector3& v) {
    put_float(bytes, v.x);
    put_float(bytes, v.y);
    put_float(bytes, v.z);
}

void put_vector4(Bytes& bytes, const geometry::Vector4& v) {
    put_float(bytes, v.x);
    put_float(bytes, v.y);
    put_float(bytes, v.z);
    put_float(bytes, v.w);
}

// The four bytes at this offset must already exist, since nothing here grows the block.
void set_word(Bytes& bytes, uint32_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The fourth value is added to the dot product, so points on the plane give 0. A normal of (0, 1,
// 0) through (0, 5, 0) gives -5, and a point at y = 7 then gives 2.
geometry::Vector4 make_plane_with_added_distance(const geometry::Vector3& normal, const geometry::Vector3& through) {
    return {normal.x, normal.y, normal.z, -geometry::dot(normal, through)};
}

void put_portal(Bytes& bytes, const AreaPortalDescription& portal) {
    const geometry::Vector3* const c = portal.corners;
    const geometry::Vector3 centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    // The corners must run around the portal in order. For (0,0,0), (1,0,0), (1,1,0), (0,1,0) the
    // normal is (0, 0, -1).
    const geometry::Vector3 normal = geometry::normalize(geometry::cross(c[2] - c[0], c[1] - c[0]));
    put_vector3(bytes, centre);
    for (int corner = 0; corner < 4; ++corner) {
        put_vector3(bytes, c[corner]);
    }
    put_vector4(bytes, make_plane_with_added_distance(normal, centre));
    // Each edge plane stands at right angles to the portal and faces outward. In the same square,
    // edge 0 gets the normal (0, -1, 0), so the centre at y = 0.5 gives -0.5. The remainder joins
    // corner 3 back to corner 0.
    for (int edge = 0; edge < 4; ++edge) {
        const geometry::Vector3 along = c[(edge + 1) % 4] - c[edge];
        put_vector4(bytes,
                    make_plane_with_added_distance(geometry::normalize(geometry::cross(normal, along)), c[edge]));
    }
}

void put_occluder(Bytes& bytes, const geometry::OccluderBox& box) {
    put_vector3(bytes, box.reference);
    for (const geometry::Vector3& corner : box.corners) {
        put_vector3(bytes, corner);
    }
    for (const geometry::Vector4& face : box.faces) {
        put_vector4(bytes, face);
    }
}

}  // namespace

// Sectors count from 1: a count of 3 gives roots for sectors 1, 2 and 3, each with one node
// carrying the same number, and a count of 0 gives none.
std::vector<AreaRootDescription> make_box_roots(uint32_t sector_count) {
    std::vector<AreaRootDescription> roots;
    for (uint32_t sector = 1; sector <= sector_count; ++sector) {
        roots.push_back({sector, {{0, sector}}});
    }
    return roots;
}

// Each face plane goes through whichever of the two extreme corners lies on it and faces outward,
// so points inside are negative on all six. For a box from 0 to 2 on each axis, the +x face has
// distance -2 and the centre gives -1. The minimum must not exceed the maximum, or the faces turn
// inside out.
geometry::OccluderBox make_occluder_box(const geometry::Box& box) {
    const geometry::Vector3& a = box.minimum;
    const geometry::Vector3& b = box.maximum;
    geometry::OccluderBox occluder;
    occluder.reference = (a + b) * 0.5f;
    // Corners 0 to 3 around the bottom face (4), 4 to 7 above them (face 5),
    // turning so that every outline walks clockwise on the screen.
    const geometry::Vector3 corners[8] = {{a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z},
                                          {a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}};
    for (int corner = 0; corner < 8; ++corner) {
        occluder.corners[corner] = corners[corner];
    }
    // Faces 0 {0,1,5,4} left (-x), 1 {1,2,6,5} back (+y), 2 {2,3,7,6} right
    // (+x), 3 {3,0,4,7} front (-y), 4 bottom (-z), 5 top (+z).
    occluder.faces[0] = make_plane_with_added_distance({-1, 0, 0}, a);
    occluder.faces[1] = make_plane_with_added_distance({0, 1, 0}, b);
    occluder.faces[2] = make_plane_with_added_distance({1, 0, 0}, b);
    occluder.faces[3] = make_plane_with_added_distance({0, -1, 0}, a);
    occluder.faces[4] = make_plane_with_added_distance({0, 0, -1}, a);
    occluder.faces[5] = make_plane_with_added_distance({0, 0, 1}, b);
    return occluder;
}

// The two output vectors must be different ones, because the partition is cleared after the layout
// has been written.
bool build_area(uint32_t area_number, const AreaDescription& description, std::vector<uint8_t>* layout,
                std::vector<uint8_t>* partition, std::string* error) {
    Bytes& out = *layout;
    out.clear();
    const auto sector_count = static_cast<uint32_t>(description.sectors.size());
    const auto portal_count = static_cast<uint32_t>(description.portals.size());
    const auto light_list_count = static_cast<uint32_t>(description.light_sector_lists.size());
    const uint32_t sector_table = light_list_count != 0 ? area_layout::extended_header_size : area_layout::header_size;
    const uint32_t portal_table = sector_table + sector_count * area_layout::sector_record_size;
    put_word(out, sector_table);
    put_word(out, sector_count);
    put_word(out, portal_table);
    put_word(out, portal_count);
    // Makes room for the sector table, zeroed for now, so the portals land at portal_table. The
    // sector records can be filled only later, as they hold offsets of data that follows the
    // portals.
    out.resize(portal_table);
    for (const AreaPortalDescription& portal : description.portals) {
        put_portal(out, portal);
    }
    for (uint32_t index = 0; index < sector_count; ++index) {
        const AreaSectorDescription& sector = description.sectors[index];
        const uint32_t at = sector_table + index * area_layout::sector_record_size;
        // The record is built apart because the sector's occluders and lists are appended to the
        // block meanwhile. It comes to 68 bytes, which sector_record_size must hold, or the copy
        // below would run into what follows.
        Bytes record;
        put_vector3(record, sector.box.minimum);
        put_vector3(record, sector.box.maximum);
        put_word(record, sector.flags);
        // This order is the order of the offset and count pairs in the record, so changing it
        // changes the format.
        const std::vector<uint32_t>* const location_lists[4] = {&sector.view_companions, &sector.light_companions,
                                                                &sector.neighbours, &sector.lightmap_prefetch};
        // The offset is the block's size before the data is appended. An empty list gets 0, which
        // no real list can have because the header lies there.
        put_word(record, sector.occluders.empty() ? 0 : static_cast<uint32_t>(out.size()));
        put_word(record, static_cast<uint32_t>(sector.occluders.size()));
        for (const geometry::OccluderBox& occluder : sector.occluders) {
            put_occluder(out, occluder);
        }
        for (const std::vector<uint32_t>* list : location_lists) {
            put_word(record, list->empty() ? 0 : static_cast<uint32_t>(out.size()));
            put_word(record, static_cast<uint32_t>(list->size()));
            for (const uint32_t location : *list) {
                put_word(out, location);
            }
        }
        // The place is kept as an offset, since appending may have moved the block's memory.
        std::memcpy(out.data() + at, record.data(), record.size());
    }
    if (light_list_count != 0) {
        const auto table = static_cast<uint32_t>(out.size());
        set_word(out, area_layout::light_list_table_offset, table);
        // The name in area_layout is the place of the count in the header; the plain one is the
        // count itself.
        set_word(out, area_layout::light_list_count, light_list_count);
        // All entries get room before the first list is appended, so the table stays in one piece
        // with the lists behind it.
        out.resize(table + light_list_count * area_layout::light_list_entry_size);
        for (uint32_t entry = 0; entry < light_list_count; ++entry) {
            const std::vector<uint32_t>& list = description.light_sector_lists[entry];
            const uint32_t at = table + entry * area_layout::light_list_entry_size;
            // Read afresh for each entry: after a first list of two locations, the next list
            // starts 8 bytes further on.
            set_word(out, at, list.empty() ? 0 : static_cast<uint32_t>(out.size()));
            set_word(out, at + 4, static_cast<uint32_t>(list.size()));
            for (const uint32_t location : list) {
                put_word(out, location);
            }
        }
    }

    Bytes& parts = *partition;
    parts.clear();
    const auto plane_count = static_cast<uint32_t>(description.planes.size());
    const auto root_count = static_cast<uint32_t>(description.roots.size());
    const uint32_t plane_table = area_partition::header_size;
    // Planes are written as 16 bytes each, which plane_size must match for the roots to start
    // here.
    const uint32_t root_table = plane_table + plane_count * area_partition::plane_size;
    put_word(parts, plane_table);
    put_word(parts, plane_count);
    put_word(parts, root_table);
    put_word(parts, root_count);
    for (const geometry::Vector4& plane : description.planes) {
        put_vector4(parts, plane);
    }
    parts.resize(root_table + root_count * area_partition::root_size);
    for (uint32_t root = 0; root < root_count; ++root) {
        const uint32_t at = root_table + root * area_partition::root_size;
        set_word(parts, at, description.roots[root].sector);
        // Unlike the lists above, a root without nodes still gets an offset, the one where the
        // next root's nodes begin. Nodes take 8 bytes, so three nodes move the next root's offset
        // on by 24.
        set_word(parts, at + 4, static_cast<uint32_t>(parts.size()));
        set_word(parts, at + 8, 0);
        for (const PartitionNode& node : description.roots[root].nodes) {
            put_word(parts, node.skip);
            put_word(parts, node.value);
        }
    }
    // The partition is checked only when the layout passes. A false answer does not empty the two
    // vectors, so the caller must go by the result.
    return check_area_layout(area_number, out.data(), static_cast<uint32_t>(out.size()), error) &&
           check_area_partition(area_number, parts.data(), static_cast<uint32_t>(parts.size()), sector_count, error);
}

}  // namespace zolt::servers

/*
 * Decodes the layout and partition resources of an area into plain records, and checks both before
 * anyone relies on them. The readers add offsets and copy bytes without testing bounds, so the two
 * checks have to succeed first; each check tests a table's extent before reading its entries. The
 * layout goes first, because its sector count limits the slots that roots and leaves of the
 * partition may name. A point is then located by walking from a root's first node to a leaf. No
 * state is shared, and records are returned by value.
 */
#include "zolt/navigation/area_data.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zolt::servers {

namespace {

// Below this doubled area a portal's opening is a line or a point.
constexpr float smallest_portal_area = 1.0f / 65536;

// Nothing swaps the bytes, so the little-endian fields come out right on a little-endian machine.
float read_float(const uint8_t* data, uint32_t offset) {
    float value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

geometry::Vector3 read_vector3(const uint8_t* data, uint32_t offset) {
    return {read_float(data, offset), read_float(data, offset + 4), read_float(data, offset + 8)};
}

geometry::Vector4 read_vector4(const uint8_t* data, uint32_t offset) {
    return {read_float(data, offset), read_float(data, offset + 4), read_float(data, offset + 8),
            read_float(data, offset + 12)};
}

// Computed in 64 bits so that a huge count cannot wrap: 1073741824 locations of 4 bytes make
// 4294967296, which 32 bits would turn into 0. A range ending exactly at size fits, and with a
// count of 0 the offset itself must still be at most size.
bool fits(uint64_t offset, uint64_t count, uint64_t record_size, uint32_t size) {
    return offset + count * record_size <= size;
}

// Always returns false, so a check can report and fail in one statement; with a null error it
// skips the formatting. A reason longer than 159 characters is cut, and the prefix of area and
// resource still fits in front of it.
[[gnu::format(printf, 4, 5)]] bool refuse(std::string* error, uint32_t area_number, uint32_t resource_id,
                                          const char* format, ...) {
    if (error != nullptr) {
        char reason[160];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(reason, sizeof reason, format, arguments);
        va_end(arguments);
        char text[256];
        std::snprintf(text, sizeof text, "area %" PRIu32 ": resource 0x%08" PRIx32 ": %s", area_number, resource_id,
                      reason);
        *error = text;
    }
    return false;
}

// The opening's doubled area: the length of the sum of the corner fans.
float get_portal_area(const PortalRecord& portal) {
    // The two cross products are added as vectors before the length is taken, so opposite turns
    // cancel. A unit square gives 1 + 1 = 2, while corners that cross over like a bow tie, (0,0),
    // (1,1), (1,0), (0,1), give -1 + 1 = 0 and count as degenerate.
    const geometry::Vector3 twice =
        geometry::cross(portal.corners[1] - portal.corners[0], portal.corners[2] - portal.corners[0]) +
        geometry::cross(portal.corners[2] - portal.corners[0], portal.corners[3] - portal.corners[0]);
    return geometry::length(twice);
}

bool check_portal(uint32_t area_number, const uint8_t* layout, uint32_t index, std::string* error) {
    const PortalRecord portal = read_portal_record(layout, index);
    bool finite = is_finite(portal.centre) && is_finite(portal.plane);
    for (int corner = 0; corner < 4; ++corner) {
        finite = finite && is_finite(portal.corners[corner]) && is_finite(portal.edges[corner]);
    }
    if (!finite) {
        return refuse(error, area_number, get_area_layout_id(area_number),
                      "portal %" PRIu32 " holds a value that is not a number", index);
    }
    const geometry::Vector3 normal{portal.plane.x, portal.plane.y, portal.plane.z};
    // Written as negated comparisons so that a NaN is refused too: finite but enormous corners can
    // overflow to infinity minus infinity in the cross product. The normal only has to be
    // non-zero; its length is not required to be 1.
    if (!(geometry::length_squared(normal) > 0) || !(get_portal_area(portal) > smallest_portal_area)) {
        return refuse(error, area_number, get_area_layout_id(area_number),
                      "portal %" PRIu32 " has a degenerate polygon", index);
    }
    return true;
}

bool check_sector(uint32_t area_number, const uint8_t* layout, uint32_t size, uint32_t index, std::string* error) {
    const SectorRecord sector = read_sector_record(layout, index);
    // The finite tests are needed besides the comparisons, since a NaN makes each comparison false
    // and would slip through. Equal minimum and maximum pass, so a flat box is valid.
    if (!is_finite(sector.box.minimum) || !is_finite(sector.box.maximum) ||
        sector.box.minimum.x > sector.box.maximum.x || sector.box.minimum.y > sector.box.maximum.y ||
        sector.box.minimum.z > sector.box.maximum.z) {
        return refuse(error, area_number, get_area_layout_id(area_number), "sector %" PRIu32 " has no valid box",
                      index);
    }
    for (uint32_t list = 0; list < sector_list_count; ++list) {
        const SectorListReference& reference = sector.lists[list];
        // Occluder lists hold whole 204-byte boxes in place, the other four lists 4-byte sector
        // locations.
        const uint32_t entry_size = list == static_cast<uint32_t>(SectorList::occluders) ? area_layout::occluder_size
                                                                                         : area_layout::location_size;
        // An empty list may carry any offset, as nothing is read through it. The test covers where
        // the entries lie, not what they hold.
        if (reference.count != 0 && !fits(reference.offset, reference.count, entry_size, size)) {
            return refuse(error, area_number, get_area_layout_id(area_number),
                          "sector %" PRIu32 " list %" PRIu32 " of %" PRIu32 " entries at %" PRIu32 " does not fit",
                          index, list, reference.count, reference.offset);
        }
    }
    return true;
}

bool check_light_lists(uint32_t area_number, const uint8_t* layout, uint32_t size, std::string* error) {
    // The sector table's offset, checked to fit, says the header reaches 24.
    const SectorListReference table = read_light_list_table(layout);
    // The table has to fit before its entries are read below; that also holds its count to at most
    // size / 8, which bounds the loop.
    if (table.count != 0 && !fits(table.offset, table.count, area_layout::light_list_entry_size, size)) {
        return refuse(error, area_number, get_area_layout_id(area_number),
                      "the table of %" PRIu32 " light sector lists at %" PRIu32 " does not fit", table.count,
                      table.offset);
    }
    for (uint32_t entry = 0; entry < table.count; ++entry) {
        const SectorListReference list = read_light_list(layout, entry);
        if (list.count != 0 && !fits(list.offset, list.count, area_layout::location_size, size)) {
            return refuse(error, area_number, get_area_layout_id(area_number),
                          "light sector list %" PRIu32 " of %" PRIu32 " entries at %" PRIu32 " does not fit", entry,
                          list.count, list.offset);
        }
    }
    return true;
}

}  // namespace

uint32_t read_area_word(const uint8_t* data, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// The index must be below the sector count of a checked layout. With the table at 24, record 2
// starts at 24 + 68 * 2 = 160.
SectorRecord read_sector_record(const uint8_t* layout, uint32_t index) {
    const uint32_t at =
        read_area_word(layout, area_layout::sector_table_offset) + area_layout::sector_record_size * index;
    SectorRecord record;
    record.box.minimum = read_vector3(layout, at);
    record.box.maximum = read_vector3(layout, at + 12);
    record.flags = read_area_word(layout, at + 24);
    for (uint32_t list = 0; list < sector_list_count; ++list) {
        // Each list is an offset and a count, 8 bytes together, after the 24-byte box and the
        // flags. List 3 has its offset at 52 and its count at 56; list 4 ends at 68, the record
        // size.
        record.lists[list] = {read_area_word(layout, at + 28 + 8 * list), read_area_word(layout, at + 32 + 8 * list)};
    }
    return record;
}

SectorListReference read_light_list_table(const uint8_t* layout) {
    // With the sector table at 16, the words at 16 and 20 already belong to the first sector's
    // box, and its coordinates would be taken for an offset and a count.
    if (read_area_word(layout, area_layout::sector_table_offset) < area_layout::extended_header_size) {
        return {};
    }
    return {read_area_word(layout, area_layout::light_list_table_offset),
            read_area_word(layout, area_layout::light_list_count)};
}

// In a layout without the table the offset is 0, so entry 0 would be read out of the header
// itself; hence the count must be consulted first.
SectorListReference read_light_list(const uint8_t* layout, uint32_t entry) {
    const uint32_t at = read_light_list_table(layout).offset + area_layout::light_list_entry_size * entry;
    return {read_area_word(layout, at), read_area_word(layout, at + 4)};
}

// The fields lie without gaps: centre at 0, corners from 12, plane at 60, edges from 76 up to the
// record size of 140.
PortalRecord read_portal_record(const uint8_t* layout, uint32_t index) {
    const uint32_t at =
        read_area_word(layout, area_layout::portal_table_offset) + area_layout::portal_record_size * index;
    PortalRecord record;
    record.centre = read_vector3(layout, at);
    for (uint32_t corner = 0; corner < 4; ++corner) {
        record.corners[corner] = read_vector3(layout, at + 12 + 12 * corner);
    }
    record.plane = read_vector4(layout, at + 60);
    for (uint32_t edge = 0; edge < 4; ++edge) {
        record.edges[edge] = read_vector4(layout, at + 76 + 16 * edge);
    }
    return record;
}

// The list offset comes from the sector's occluder list, not from the header, and the index must
// be below that list's count. The reference point takes 12 bytes, the corners run from 12, and the
// faces from 108 to 204.
geometry::OccluderBox read_occluder(const uint8_t* layout, uint32_t list_offset, uint32_t index) {
    const uint32_t at = list_offset + area_layout::occluder_size * index;
    geometry::OccluderBox box;
    box.reference = read_vector3(layout, at);
    for (uint32_t corner = 0; corner < 8; ++corner) {
        box.corners[corner] = read_vector3(layout, at + 12 + 12 * corner);
    }
    for (uint32_t face = 0; face < 6; ++face) {
        box.faces[face] = read_vector4(layout, at + 108 + 16 * face);
    }
    return box;
}

geometry::Vector4 read_partition_plane(const uint8_t* partition, uint32_t index) {
    return read_vector4(
        partition, read_area_word(partition, area_partition::plane_table_offset) + area_partition::plane_size * index);
}

// Roots are 12 bytes apart, but only the first two words are read.
PartitionRoot read_partition_root(const uint8_t* partition, uint32_t index) {
    const uint32_t at =
        read_area_word(partition, area_partition::root_table_offset) + area_partition::root_size * index;
    return {read_area_word(partition, at), read_area_word(partition, at + 4)};
}

// Takes a byte offset rather than an index: roots give the offset of their first node, and splits
// lead on from there.
PartitionNode read_partition_node(const uint8_t* partition, uint32_t offset) {
    return {read_area_word(partition, offset), read_area_word(partition, offset + 4)};
}

// The partition must have passed its check, as the walk tests no bounds. Each split moves the
// offset forward by at least one node, so the walk ends at a leaf.
uint32_t find_partition_leaf(const uint8_t* partition, uint32_t first_node, const geometry::Vector3& point) {
    uint32_t offset = first_node;
    PartitionNode node = read_partition_node(partition, offset);
    while (node.skip != 0) {
        const geometry::Vector4 plane = read_partition_plane(partition, node.value);
        // A point exactly on the plane counts as in front: for plane (1, 0, 0, 5), x = 5 gives 0
        // and goes to the front, x = 4 gives -1 and goes to the back. A NaN coordinate fails the
        // comparison and takes the back side.
        const bool in_front = plane.x * point.x + plane.y * point.y + plane.z * point.z - plane.w >= 0;
        // The front side is the very next node, the back side lies skip nodes on: from a split at
        // 100 with skip 3 they are at 108 and 124.
        offset += in_front ? area_partition::node_size : node.skip * area_partition::node_size;
        node = read_partition_node(partition, offset);
    }
    return node.value;
}

bool check_area_layout(uint32_t area_number, const uint8_t* layout, uint32_t size, std::string* error) {
    if (layout == nullptr || size < area_layout::header_size) {
        return refuse(error, area_number, get_area_layout_id(area_number), "%" PRIu32 " bytes hold no header", size);
    }
    const uint32_t sector_table = read_area_word(layout, area_layout::sector_table_offset);
    const uint32_t sector_count = read_area_word(layout, area_layout::sector_count);
    const uint32_t portal_table = read_area_word(layout, area_layout::portal_table_offset);
    const uint32_t portal_count = read_area_word(layout, area_layout::portal_count);
    // Exactly 50 sectors are still accepted.
    if (sector_count > area_sector_slot_count) {
        return refuse(error, area_number, get_area_layout_id(area_number),
                      "%" PRIu32 " sectors, more than the %" PRIu32 " an area holds", sector_count,
                      area_sector_slot_count);
    }
    // Tested for zero sectors too, unlike the lists of a sector: the light list table is
    // recognised by this offset, so it must lie within the resource even when no record follows.
    if (!fits(sector_table, sector_count, area_layout::sector_record_size, size)) {
        return refuse(error, area_number, get_area_layout_id(area_number),
                      "%" PRIu32 " sectors at %" PRIu32 " do not fit in %" PRIu32 " bytes", sector_count, sector_table,
                      size);
    }
    if (!fits(portal_table, portal_count, area_layout::portal_record_size, size)) {
        return refuse(error, area_number, get_area_layout_id(area_number),
                      "%" PRIu32 " portals at %" PRIu32 " do not fit in %" PRIu32 " bytes", portal_count, portal_table,
                      size);
    }
    // Records are read only now that both tables are known to fit.
    for (uint32_t index = 0; index < sector_count; ++index) {
        if (!check_sector(area_number, layout, size, index, error)) {
            return false;
        }
    }
    for (uint32_t index = 0; index < portal_count; ++index) {
        if (!check_portal(area_number, layout, index, error)) {
            return false;
        }
    }
    return check_light_lists(area_number, layout, size, error);
}

// Goes through planes, then roots, then the nodes they reach. Bytes that no root leads to are not
// looked at, and a partition without roots passes.
bool check_area_partition(uint32_t area_number, const uint8_t* partition, uint32_t size, uint32_t sector_count,
                          std::string* error) {
    if (partition == nullptr || size < area_partition::header_size) {
        return refuse(error, area_number, get_area_partition_id(area_number), "%" PRIu32 " bytes hold no header", size);
    }
    const uint32_t plane_table = read_area_word(partition, area_partition::plane_table_offset);
    const uint32_t plane_count = read_area_word(partition, area_partition::plane_count);
    const uint32_t root_table = read_area_word(partition, area_partition::root_table_offset);
    const uint32_t root_count = read_area_word(partition, area_partition::root_count);
    if (!fits(plane_table, plane_count, area_partition::plane_size, size)) {
        return refuse(error, area_number, get_area_partition_id(area_number),
                      "%" PRIu32 " planes at %" PRIu32 " do not fit", plane_count, plane_table);
    }
    if (!fits(root_table, root_count, area_partition::root_size, size)) {
        return refuse(error, area_number, get_area_partition_id(area_number),
                      "%" PRIu32 " roots at %" PRIu32 " do not fit", root_count, root_table);
    }
    for (uint32_t plane = 0; plane < plane_count; ++plane) {
        if (!is_finite(read_partition_plane(partition, plane))) {
            return refuse(error, area_number, get_area_partition_id(area_number), "plane %" PRIu32 " is not a number",
                          plane);
        }
    }
    // Every node that a walk from some root can reach, each looked at once;
    // walks only move forward, so they end.
    std::vector<uint8_t> seen(size, 0);
    // An explicit stack in place of recursion, so a long chain of splits cannot exhaust the call
    // stack.
    std::vector<uint32_t> pending;
    for (uint32_t root = 0; root < root_count; ++root) {
        const PartitionRoot entry = read_partition_root(partition, root);
        // Slots are 1-based with 0 for none, so the count itself is valid: with 3 sectors, 0 to 3
        // pass and 4 is refused.
        if (entry.sector > sector_count) {
            return refuse(error, area_number, get_area_partition_id(area_number),
                          "root %" PRIu32 " names sector %" PRIu32 " of %" PRIu32, root, entry.sector, sector_count);
        }
        pending.push_back(entry.first_node);
        while (!pending.empty()) {
            const uint32_t offset = pending.back();
            pending.pop_back();
            // Must come before the lookup in seen, which has one entry per byte of the resource
            // and is indexed by this offset.
            if (!fits(offset, 1, area_partition::node_size, size)) {
                return refuse(error, area_number, get_area_partition_id(area_number),
                              "root %" PRIu32 " reaches a node at %" PRIu32 " past the end", root, offset);
            }
            // The marks are kept from one root to the next, so chains may share nodes. A split
            // with skip 1 also lands here, since both its sides are the same node.
            if (seen[offset] != 0) {
                continue;
            }
            seen[offset] = 1;
            const PartitionNode node = read_partition_node(partition, offset);
            if (node.skip == 0) {
                if (node.value > sector_count) {
                    return refuse(error, area_number, get_area_partition_id(area_number),
                                  "a leaf at %" PRIu32 " names sector %" PRIu32 " of %" PRIu32, offset, node.value,
                                  sector_count);
                }
                continue;
            }
            // Plane indexes start at 0, so the count itself is already out of range, unlike the
            // slot numbers above.
            if (node.value >= plane_count) {
                return refuse(error, area_number, get_area_partition_id(area_number),
                              "a split at %" PRIu32 " names plane %" PRIu32 " of %" PRIu32, offset, node.value,
                              plane_count);
            }
            // In 32 bits a skip of 536870912 would give 4294967296, wrap to 0 and lead the back
            // side to the split itself, and find_partition_leaf would never end.
            const uint64_t back = offset + uint64_t{node.skip} * area_partition::node_size;
            // The back side is at least one node ahead, so once it fits, the front side directly
            // after this split fits as well. Only a root's first node can therefore fail the test
            // at the top of the loop.
            if (back + area_partition::node_size > size) {
                return refuse(error, area_number, get_area_partition_id(area_number),
                              "a split at %" PRIu32 " skips past the end", offset);
            }
            pending.push_back(offset + area_partition::node_size);
            // The cast loses nothing, as back is below size here.
            pending.push_back(static_cast<uint32_t>(back));
        }
    }
    return true;
}

}  // namespace zolt::servers

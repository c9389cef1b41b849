/*
 * Reads graph records out of the raw resource bytes and checks a whole resource before it is used.
 * The view's getters compute an address from a table offset and an index without any bounds test,
 * so they depend on check_navigation_graph having passed and on the caller keeping indices below
 * the counts. The check itself uses the same getters, which is why it goes from the header to the
 * tables, then to the records and lists.
 */
#include "zolt/navigation/navigation_graph_data.h"

#include <cmath>
#include <cstdio>

namespace zolt::navigation {

namespace {

// The field holds an offset from the start of the resource, not from the header's end. An absent
// table has offset 0 and would yield the header itself, so test the count or has_mesh_entries
// before reading records.
const uint8_t* get_table(const uint8_t* data, uint32_t field) {
    return data + read_field<uint32_t>(data, field);
}

geometry::Vector3 read_position(const uint8_t* at) {
    return {read_field<float>(at, 0), read_field<float>(at, 4), read_field<float>(at, 8)};
}

}  // namespace

GraphLinkRecord NavigationGraphView::get_link(uint32_t index) const {
    const uint8_t* const at = get_table(data_, graph_layout::link_offset) + index * graph_layout::link_size;
    GraphLinkRecord link;
    for (uint32_t i = 0; i < 2; ++i) {
        link.endpoints[i] = read_position(at + 12 * i);
        link.meshes[i] = read_field<uint32_t>(at, 24 + 4 * i);
        link.triangles[i] = read_field<uint32_t>(at, 32 + 4 * i);
        link.points[i] = read_field<uint32_t>(at, 40 + 4 * i);
    }
    link.cost = read_field<float>(at, 48);
    link.data = read_field<uint32_t>(at, 52);
    link.bidirectional = at[56];
    link.obstacle_test = at[57];
    return link;
}

GraphConnectionRecord NavigationGraphView::get_connection(uint32_t index) const {
    const uint8_t* const at = get_table(data_, graph_layout::connection_offset) + index * graph_layout::connection_size;
    GraphConnectionRecord connection;
    connection.links[0] = read_field<uint32_t>(at, 0);
    connection.links[1] = read_field<uint32_t>(at, 4);
    connection.cost = read_field<float>(at, 8);
    connection.bidirectional = at[12];
    connection.endpoints[0] = at[13];
    connection.endpoints[1] = at[14];
    return connection;
}

// The count is at byte 8 of the entry, not at byte 4 after the start. Bytes 4 to 7 and 12 to 15
// are not read.
GraphListRecord NavigationGraphView::get_mesh_entry(uint32_t mesh_number) const {
    const uint8_t* const at =
        get_table(data_, graph_layout::mesh_entry_offset) + mesh_number * graph_layout::mesh_entry_size;
    return {0, read_field<uint32_t>(at, 0), read_field<uint32_t>(at, 8)};
}

GraphListRecord NavigationGraphView::get_group(uint32_t index) const {
    const uint8_t* const at = get_table(data_, graph_layout::group_offset) + index * graph_layout::group_size;
    return {read_field<uint32_t>(at, 0), read_field<uint32_t>(at, 4), read_field<uint32_t>(at, 8)};
}

// Takes a position in the shared index array and gives a link number. Callers add their position
// within a list to that list's first.
uint32_t NavigationGraphView::get_index(uint32_t entry) const {
    return read_field<uint32_t>(get_table(data_, graph_layout::index_offset), entry * graph_layout::index_size);
}

bool check_navigation_graph(uint32_t resource_id, const uint8_t* data, uint32_t size, std::string* error) {
    // Fills the message only when the caller gave a string, and returns false so that a check can
    // fail in one statement. Resource 26 is named as 0x0000001a, which with its terminator takes
    // 11 of the 16 characters.
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            char id[16];
            std::snprintf(id, sizeof id, "0x%08x", resource_id);
            *error = std::string("navigation graph ") + id + ": " + reason;
        }
        return false;
    };
    using namespace graph_layout;
    // Must come first, since the counts and offsets read below are all in these 36 bytes.
    if (data == nullptr || size < header_size) {
        return fail("no header");
    }
    // An empty table passes whatever its offset is. Any other must start at byte 36 or later, so
    // that it cannot overlap the header, and end within the resource.
    const auto fits = [&](uint32_t offset_field, uint64_t count, uint32_t record_size) {
        const uint32_t offset = read_field<uint32_t>(data, offset_field);
        return count == 0 || (offset >= header_size && fits_within(offset, count, record_size, size));
    };
    const NavigationGraphView view(data);
    const uint32_t links = view.get_link_count();
    const uint32_t indices = read_field<uint32_t>(data, index_count);
    if (links > graph_link_capacity) {
        return fail(std::to_string(links) + " links are more than the graph holds");
    }
    const bool has_entries = view.has_mesh_entries();
    // Until this passes no record may be read, as the loops below go through the view without
    // bounds tests. The mesh table counts as 200 entries or none.
    if (!fits(link_offset, links, link_size) ||
        !fits(connection_offset, view.get_connection_count(), connection_size) ||
        !fits(mesh_entry_offset, has_entries ? mesh_entry_count : 0, mesh_entry_size) ||
        !fits(group_offset, view.get_group_count(), group_size) || !fits(index_offset, indices, index_size)) {
        return fail("a table does not fit in " + std::to_string(size) + " bytes");
    }
    for (uint32_t l = 0; l < links; ++l) {
        const GraphLinkRecord link = view.get_link(l);
        // NaN and infinity are refused here because later distance and cost sums would carry them
        // on.
        for (const geometry::Vector3& p : link.endpoints) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                return fail("link " + std::to_string(l) + " has an endpoint that is not finite");
            }
        }
        // A triangle of 0xFFFF is accepted and 0x10000 is the first value refused.
        if (!std::isfinite(link.cost) || (link.triangles[0] != 0xFFFF && link.triangles[0] > 0xFFFF) ||
            (link.triangles[1] != 0xFFFF && link.triangles[1] > 0xFFFF)) {
            return fail("link " + std::to_string(l) + " has a cost that is not finite or a triangle past 0xffff");
        }
    }
    for (uint32_t c = 0; c < view.get_connection_count(); ++c) {
        const GraphConnectionRecord connection = view.get_connection(c);
        // Both links must exist, and each endpoint must be 0 or 1 because it picks one of a link's
        // two ends. A cost that is not finite is reported with the same message.
        if (connection.links[0] >= links || connection.links[1] >= links || connection.endpoints[0] > 1 ||
            connection.endpoints[1] > 1 || !std::isfinite(connection.cost)) {
            return fail("connection " + std::to_string(c) + " names a missing link or endpoint");
        }
    }
    const auto check_list = [&](const char* what, uint32_t number, const GraphListRecord& list) {
        // The sum is made in 64 bits so that it cannot wrap: a first of 0xFFFFFFFF with count 2
        // would come to 1 in 32 bits and pass. With 5 indices, first 3 and count 2 fits, while
        // count 3 does not.
        if (uint64_t{list.first} + list.count > indices) {
            return fail(std::string(what) + " " + std::to_string(number) + " lists entries past the index array");
        }
        for (uint32_t i = 0; i < list.count; ++i) {
            // Reading the entry relies on the range test above. Once this holds, an entry can be
            // used as a link number without another test.
            if (view.get_index(list.first + i) >= links) {
                return fail(std::string(what) + " " + std::to_string(number) + " names a missing link");
            }
        }
        return true;
    };
    // The flag is tested before each entry, so a graph without the mesh table skips the loop.
    for (uint32_t m = 0; has_entries && m < mesh_entry_count; ++m) {
        if (!check_list("mesh entry", m, view.get_mesh_entry(m))) {
            return false;
        }
    }
    for (uint32_t g = 0; g < view.get_group_count(); ++g) {
        if (!check_list("group", g, view.get_group(g))) {
            return false;
        }
    }
    return true;
}

}  // namespace zolt::navigation

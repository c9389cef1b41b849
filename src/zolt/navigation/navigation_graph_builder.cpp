/*
 * Lays a graph description out as one block of bytes: a header of offsets and counts, then the
 * link, connection, mesh, group and index tables in that order. The index array is gathered first,
 * because its length and the start of each list must be known before the block is sized and
 * filled. Fields are written at the byte offsets NavigationGraphView reads, so the two must change
 * together. The finished block goes through check_navigation_graph, whose answer is the result.
 */
#include "zolt/navigation/navigation_graph_builder.h"

namespace zolt::navigation {

bool build_navigation_graph(uint32_t resource_id, const NavigationGraphDescription& d, std::vector<uint8_t>* out,
                            std::string* error) {
    using namespace graph_layout;
    std::vector<uint32_t> indices;
    std::vector<std::vector<uint32_t>> per_mesh(mesh_entry_count);
    for (uint32_t l = 0; l < d.links.size(); ++l) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t mesh = d.links[l].meshes[side];
            // Links are visited in ascending order, so comparing with the last entry is enough to
            // list a link once when both its ends are on the same mesh. A mesh number of 200 or
            // more gets no list, though the link itself is still written.
            if (mesh < mesh_entry_count && (per_mesh[mesh].empty() || per_mesh[mesh].back() != l)) {
                per_mesh[mesh].push_back(l);
            }
        }
    }
    std::vector<uint32_t> mesh_firsts, group_firsts;
    for (const std::vector<uint32_t>& links : per_mesh) {
        mesh_firsts.push_back(static_cast<uint32_t>(indices.size()));
        indices.insert(indices.end(), links.begin(), links.end());
    }
    // Group lists follow the mesh lists in the same index array, with order and duplicates kept as
    // given. A link number that does not exist is caught by the final check.
    for (const NavigationGraphGroupDescription& group : d.groups) {
        group_firsts.push_back(static_cast<uint32_t>(indices.size()));
        indices.insert(indices.end(), group.links.begin(), group.links.end());
    }
    const auto links = static_cast<uint32_t>(d.links.size());
    const auto connections = static_cast<uint32_t>(d.connections.size());
    const auto groups = static_cast<uint32_t>(d.groups.size());
    // Each table starts where the previous one ends. With 2 links, 1 connection and 1 group the
    // starts are 36, 156, 172, 3372 and 3384.
    const uint32_t link_table = header_size;
    const uint32_t connection_table = link_table + link_size * links;
    const uint32_t mesh_table = connection_table + connection_size * connections;
    const uint32_t group_table = mesh_table + mesh_entry_size * mesh_entry_count;
    const uint32_t index_table = group_table + group_size * groups;
    std::vector<uint8_t>& bytes = *out;
    // Zero filling drops what the vector held before and gives the bytes no later write touches,
    // such as 58 and 59 of a link, a fixed value.
    bytes.assign(index_table + index_size * indices.size(), 0);
    // An empty table gets offset 0. The mesh table is written even without links, as a zero offset
    // there means that the graph has no mesh entries.
    write_field(bytes, link_offset, links > 0 ? link_table : 0u);
    write_field(bytes, connection_offset, connections > 0 ? connection_table : 0u);
    write_field(bytes, mesh_entry_offset, mesh_table);
    write_field(bytes, group_offset, groups > 0 ? group_table : 0u);
    write_field(bytes, index_offset, indices.empty() ? 0u : index_table);
    write_field(bytes, link_count, links);
    write_field(bytes, connection_count, connections);
    write_field(bytes, index_count, static_cast<uint32_t>(indices.size()));
    write_field(bytes, group_count, groups);
    for (uint32_t l = 0; l < links; ++l) {
        const GraphLinkRecord& link = d.links[l];
        const uint32_t at = link_table + link_size * l;
        for (uint32_t side = 0; side < 2; ++side) {
            write_field(bytes, at + 12 * side, link.endpoints[side].x);
            write_field(bytes, at + 12 * side + 4, link.endpoints[side].y);
            write_field(bytes, at + 12 * side + 8, link.endpoints[side].z);
            write_field(bytes, at + 24 + 4 * side, link.meshes[side]);
            write_field(bytes, at + 32 + 4 * side, link.triangles[side]);
            write_field(bytes, at + 40 + 4 * side, link.points[side]);
        }
        write_field(bytes, at + 48, link.cost);
        write_field(bytes, at + 52, link.data);
        bytes[at + 56] = link.bidirectional;
        bytes[at + 57] = link.obstacle_test;
    }
    for (uint32_t c = 0; c < connections; ++c) {
        const GraphConnectionRecord& connection = d.connections[c];
        const uint32_t at = connection_table + connection_size * c;
        write_field(bytes, at, connection.links[0]);
        write_field(bytes, at + 4, connection.links[1]);
        write_field(bytes, at + 8, connection.cost);
        bytes[at + 12] = connection.bidirectional;
        bytes[at + 13] = connection.endpoints[0];
        bytes[at + 14] = connection.endpoints[1];
    }
    for (uint32_t m = 0; m < mesh_entry_count; ++m) {
        // A mesh without links still has a start, with count 0: lists of 2, 0 and 1 links give
        // starts 0, 2 and 2.
        write_field(bytes, mesh_table + mesh_entry_size * m, mesh_firsts[m]);
        write_field(bytes, mesh_table + mesh_entry_size * m + 8, static_cast<uint32_t>(per_mesh[m].size()));
    }
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t at = group_table + group_size * g;
        write_field(bytes, at, d.groups[g].id);
        write_field(bytes, at + 4, group_firsts[g]);
        write_field(bytes, at + 8, static_cast<uint32_t>(d.groups[g].links.size()));
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        write_field(bytes, index_table + index_size * static_cast<uint32_t>(i), indices[i]);
    }
    // On failure the rejected bytes stay in the output vector.
    return check_navigation_graph(resource_id, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
}

}  // namespace zolt::navigation

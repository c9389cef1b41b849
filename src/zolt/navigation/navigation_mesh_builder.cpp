/*
 * Turns a mesh description into one flat byte buffer of header, tables and a shared index array.
 * The polygons come first: their sides are paired into shared edges, then the waypoints are put
 * into the polygons under them. The lists gathered this way are appended to one index array and
 * referred to by start and count, so that array has to be complete before the table offsets can be
 * computed. Only then are the bytes allocated and filled in at fixed field offsets. The finished
 * buffer is read back by the engine's own checker, which has the last word on success.
 */
#include "zolt/navigation/navigation_mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace zolt::navigation {

namespace {

using Bytes = std::vector<uint8_t>;

// An edge while it is being paired. a to b is the direction in which side0 runs it, and side1 runs
// it from b to a. position0 and position1 are the edge's places in the edge lists of the two
// polygons; position1 means nothing while side1 is no_triangle.
struct EdgeBuild {
    uint32_t a = 0, b = 0;
    uint32_t side0 = 0, side1 = no_triangle;
    uint32_t position0 = 0, position1 = 0;
};

// Returns the unit normal in x, y, z and the offset in w, so that a point on the plane gives 0 for
// x*px + y*py + z*pz + w. The sums have twice the polygon's projected areas as their values: the
// unit square (0,0), (1,0), (1,1), (0,1) at z 0 gives nz = 2, positive because it runs
// counter-clockwise. Doubles keep small polygons far from the origin from losing their normal to
// rounding.
geometry::Vector4 get_polygon_plane(const NavigationMeshDescription& d, const NavigationPolygonDescription& p) {
    // Newell's normal, then d through the centroid.
    double nx = 0, ny = 0, nz = 0, cx = 0, cy = 0, cz = 0;
    const size_t n = p.vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const geometry::Vector3& u = d.vertices[p.vertices[i]];
        const geometry::Vector3& v = d.vertices[p.vertices[(i + 1) % n]];
        nx += (double(u.y) - v.y) * (double(u.z) + v.z);
        ny += (double(u.z) - v.z) * (double(u.x) + v.x);
        nz += (double(u.x) - v.x) * (double(u.y) + v.y);
        cx += u.x;
        cy += u.y;
        cz += u.z;
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A polygon without area, or with NaN in it, yields the zero plane. Its z of 0 then fails the
    // plane.z > 0 tests in find_description_polygon and in the checker.
    if (!(length > 0)) {
        return {0, 0, 0, 0};
    }
    nx /= length;
    ny /= length;
    nz /= length;
    // cx, cy and cz are still plain sums, so the division by n here makes them the mean of the
    // vertices. For vertices that are not quite in one plane this balances the error among them.
    const double dd = -(nx * cx + ny * cy + nz * cz) / double(n);
    return {float(nx), float(ny), float(nz), float(dd)};
}

// Tests that the point is not to the right of any side, which works only for convex,
// counter-clockwise polygons. A point exactly on a side gives 0 and counts as inside, so a point
// on a shared edge is held by both neighbours.
bool polygon_contains_2d(const NavigationMeshDescription& d, const NavigationPolygonDescription& p, float x, float y) {
    const size_t n = p.vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const geometry::Vector3& a = d.vertices[p.vertices[i]];
        const geometry::Vector3& b = d.vertices[p.vertices[(i + 1) % n]];
        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) {
            return false;
        }
    }
    return true;
}

// Returns where the list starts in the index array. An empty list still gets a start, the current
// end of the array, which may equal the array's final size; its count of 0 is stored separately.
uint32_t append_members(std::vector<uint32_t>& indices, const std::vector<uint32_t>& members) {
    const auto first = static_cast<uint32_t>(indices.size());
    indices.insert(indices.end(), members.begin(), members.end());
    return first;
}

void put_u32(Bytes& bytes, uint32_t at, uint32_t value) {
    write_field(bytes, at, value);
}
void put_f32(Bytes& bytes, uint32_t at, float value) {
    write_field(bytes, at, value);
}
// Keeps just the low 16 bits of the value, so the limits on vertices, polygons, list starts and
// cell entries have to be tested before anything is written.
void put_u16(Bytes& bytes, uint32_t at, uint32_t value) {
    write_field(bytes, at, static_cast<uint16_t>(value));
}
void put_position(Bytes& bytes, uint32_t at, const geometry::Vector3& v) {
    put_f32(bytes, at, v.x);
    put_f32(bytes, at + 4, v.y);
    put_f32(bytes, at + 8, v.z);
}

}  // namespace

// Where floors lie above each other, the one nearest in height wins: a point at z 2 between floors
// at z 0 and z 3 has heights 2 and 1 and gets the upper one. On a tie the lower polygon number
// stays, since the comparison is strict.
uint32_t find_description_polygon(const NavigationMeshDescription& description, const geometry::Vector3& point) {
    uint32_t best = no_triangle;
    float best_height = 0;
    for (uint32_t t = 0; t < description.polygons.size(); ++t) {
        const NavigationPolygonDescription& polygon = description.polygons[t];
        if (!polygon_contains_2d(description, polygon, point.x, point.y)) {
            continue;
        }
        const geometry::Vector4 plane = get_polygon_plane(description, polygon);
        // The height below is found by dividing by plane.z, so polygons that are vertical, face
        // down or have no area cannot be candidates.
        if (!(plane.z > 0)) {
            continue;
        }
        const float z = -(plane.x * point.x + plane.y * point.y + plane.w) / plane.z;
        const float height = std::fabs(point.z - z);
        if (best == no_triangle || height < best_height) {
            best = t;
            best_height = height;
        }
    }
    return best;
}

// out must not be null, while error may be. Failures found before the tables are laid out leave
// out untouched; after that its old contents are gone even when the result is false.
bool build_navigation_mesh(uint32_t mesh_number, const NavigationMeshDescription& d, Bytes* out, std::string* error) {
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = "navigation mesh " + std::to_string(mesh_number) + ": " + reason;
        }
        return false;
    };
    const auto triangle_count = static_cast<uint32_t>(d.polygons.size());
    // 0x10000 vertices are allowed because their highest index, 65535, still fits in 16 bits. The
    // polygon count stays below no_triangle so that no polygon's number can be mistaken for that
    // marker.
    if (d.vertices.size() > 0x10000 || triangle_count >= no_triangle) {
        return fail("too many vertices or polygons for 16-bit indices");
    }
    // Written as a negation so that NaN is refused along with 0 and negative sizes.
    if (!(d.cell_size > 0)) {
        return fail("the cell size must be above 0");
    }
    // Shared edges by vertex pair; the first polygon to name one is side 0.
    std::vector<EdgeBuild> edges;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edge_by_pair;
    std::vector<std::vector<uint32_t>> polygon_edges(triangle_count);
    std::vector<uint32_t> side_bits(triangle_count, 0);
    for (uint32_t t = 0; t < triangle_count; ++t) {
        // The upper limit matters beyond this function: side_bits holds one bit per side, and the
        // checker copies outlines into arrays of max_triangle_edges.
        const std::vector<uint32_t>& v = d.polygons[t].vertices;
        if (v.size() < 3 || v.size() > max_triangle_edges) {
            return fail("polygon " + std::to_string(t) + " has " + std::to_string(v.size()) + " vertices");
        }
        for (uint32_t i = 0; i < v.size(); ++i) {
            // The last vertex pairs with the first to close the outline. Each turn of this loop
            // adds exactly one edge to polygon_edges[t], so entry i is the side that leaves vertex
            // i; positions and side bits rely on that.
            const uint32_t a = v[i], b = v[(i + 1) % v.size()];
            if (a >= d.vertices.size() || b >= d.vertices.size() || a == b) {
                return fail("polygon " + std::to_string(t) + " names a missing or repeated vertex");
            }
            // Ordering the pair makes both directions of a side find the same edge.
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto found = edge_by_pair.find(key);
            if (found == edge_by_pair.end()) {
                edge_by_pair.emplace(key, static_cast<uint32_t>(edges.size()));
                polygon_edges[t].push_back(static_cast<uint32_t>(edges.size()));
                edges.push_back({a, b, t, no_triangle, i, 0});
                continue;
            }
            EdgeBuild& edge = edges[found->second];
            // Two counter-clockwise neighbours run their common side in opposite directions. With
            // polygons {0,1,2} and {2,1,3}, the first stores the edge 1 to 2 and the second
            // arrives with a = 2, b = 1, so edge.a equals b and it becomes side 1. The same
            // direction twice means the polygons overlap or one is wound the wrong way.
            if (edge.side1 != no_triangle || edge.a != b) {
                return fail("the edge between vertices " + std::to_string(a) + " and " + std::to_string(b) +
                            " is shared badly (more than two polygons or the same direction)");
            }
            edge.side1 = t;
            edge.position1 = i;
            // A set bit tells whoever walks this polygon to take side i from the edge's b to its
            // a.
            side_bits[t] |= 1u << i;
            polygon_edges[t].push_back(found->second);
        }
    }
    if (edges.size() > 0xFFFF) {
        return fail("too many edges");
    }
    // Waypoints and the triangles that hold them.
    const auto corner_count = static_cast<uint32_t>(d.corners.size());
    // Waypoints share one numbering, corners before points: with 4 corners, waypoint 5 is point 1.
    // Links, node groups and the grid use these numbers.
    const auto waypoint_count = static_cast<uint32_t>(d.corners.size() + d.points.size());
    std::vector<uint32_t> waypoint_triangles(waypoint_count);
    std::vector<geometry::Vector3> waypoint_positions(waypoint_count);
    std::vector<std::vector<uint32_t>> triangle_waypoints(triangle_count);
    for (uint32_t w = 0; w < waypoint_count; ++w) {
        waypoint_positions[w] = w < corner_count ? d.corners[w].standing : d.points[w - corner_count].position;
        // A waypoint over no polygon keeps no_triangle and goes into no polygon's list. That is
        // not an error here, and the checker accepts it too.
        waypoint_triangles[w] = find_description_polygon(d, waypoint_positions[w]);
        if (waypoint_triangles[w] != no_triangle) {
            triangle_waypoints[waypoint_triangles[w]].push_back(w);
        }
    }
    // The index array: edge lists first (their starts are 16-bit).
    std::vector<uint32_t> indices;
    std::vector<uint32_t> first_edge(triangle_count), first_waypoint(triangle_count);
    for (uint32_t t = 0; t < triangle_count; ++t) {
        first_edge[t] = append_members(indices, polygon_edges[t]);
    }
    if (indices.size() > 0xFFFF) {
        return fail("the triangles' edge lists are longer than 16-bit starts reach");
    }
    // These lists have 32-bit starts, so they may lie beyond the reach that was just tested for
    // the edge lists.
    for (uint32_t t = 0; t < triangle_count; ++t) {
        first_waypoint[t] = append_members(indices, triangle_waypoints[t]);
    }
    // Works on a copy, leaving the description in its own order. Groups with equal ids end up side
    // by side, and the checker then refuses them because ids must rise strictly.
    const auto sorted_groups = [](std::vector<NavigationGroupDescription> groups) {
        std::stable_sort(
            groups.begin(), groups.end(),
            [](const NavigationGroupDescription& a, const NavigationGroupDescription& b) { return a.id < b.id; });
        return groups;
    };
    const std::vector<NavigationGroupDescription> group_lists[3] = {
        sorted_groups(d.triangle_groups), sorted_groups(d.node_groups), sorted_groups(d.link_groups)};
    // Runs parallel to the sorted group_lists, not to the order in the description. The members
    // are copied as given; the checker tests their range at the end.
    std::vector<uint32_t> group_firsts[3];
    for (uint32_t kind = 0; kind < 3; ++kind) {
        for (const NavigationGroupDescription& group : group_lists[kind]) {
            group_firsts[kind].push_back(append_members(indices, group.members));
        }
    }
    // The grid over the vertices' extent; a triangle is listed in every
    // cell its box overlaps.
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (size_t v = 0; v < d.vertices.size(); ++v) {
        const geometry::Vector3& p = d.vertices[v];
        // The first vertex sets all four bounds, otherwise a mesh lying wholly away from 0 would
        // have its box stretched to the origin. Without vertices the bounds stay 0 and the grid is
        // a single cell.
        min_x = v == 0 ? p.x : std::min(min_x, p.x);
        min_y = v == 0 ? p.y : std::min(min_y, p.y);
        max_x = v == 0 ? p.x : std::max(max_x, p.x);
        max_y = v == 0 ? p.y : std::max(max_y, p.y);
    }
    const float inverse = 1.0f / d.cell_size;
    // The added 1 gives the far border a cell of its own: a width of 10 with cells of 2 makes
    // floor(5) + 1 = 6 columns, and a vertex at the far side falls in column 5.
    const auto columns = static_cast<uint32_t>(std::floor((max_x - min_x) * inverse)) + 1;
    const auto rows = static_cast<uint32_t>(std::floor((max_y - min_y) * inverse)) + 1;
    // The product is taken in 64 bits so that it cannot wrap around to a small number and slip
    // under the limit.
    if (uint64_t{columns} * rows > 4000000) {
        return fail("the grid would have more than 4000000 cells");
    }
    std::vector<std::vector<uint32_t>> cell_triangles(size_t{columns} * rows), cell_waypoints(cell_triangles.size()),
        cell_links(cell_triangles.size());
    // Maps a position to its column and row, clamped into the grid, so a waypoint outside the
    // vertices' extent goes to a border cell. Raising negatives to 0 has to come before the cast,
    // because converting a negative float to unsigned is undefined. With min_x -4 and cells of 2,
    // x = 1 gives 2.5 and thus column 2.
    const auto cell_of = [&](float x, float y, uint32_t& c, uint32_t& r) {
        c = std::min(columns - 1, static_cast<uint32_t>(std::max(0.0f, (x - min_x) * inverse)));
        r = std::min(rows - 1, static_cast<uint32_t>(std::max(0.0f, (y - min_y) * inverse)));
    };
    for (uint32_t t = 0; t < triangle_count; ++t) {
        // Starts as an inside-out box so that the first vertex replaces all four bounds.
        float lo_x = max_x, lo_y = max_y, hi_x = min_x, hi_y = min_y;
        for (uint32_t v : d.polygons[t].vertices) {
            lo_x = std::min(lo_x, d.vertices[v].x);
            lo_y = std::min(lo_y, d.vertices[v].y);
            hi_x = std::max(hi_x, d.vertices[v].x);
            hi_y = std::max(hi_y, d.vertices[v].y);
        }
        uint32_t c0, r0, c1, r1;
        cell_of(lo_x, lo_y, c0, r0);
        cell_of(hi_x, hi_y, c1, r1);
        // Cells are stored row by row. Since the box is tested and not the outline, a cell may
        // list a slanted polygon that does not touch it.
        for (uint32_t r = r0; r <= r1; ++r) {
            for (uint32_t c = c0; c <= c1; ++c) {
                cell_triangles[size_t{r} * columns + c].push_back(t);
            }
        }
    }
    for (uint32_t w = 0; w < waypoint_count; ++w) {
        uint32_t c, r;
        cell_of(waypoint_positions[w].x, waypoint_positions[w].y, c, r);
        cell_waypoints[size_t{r} * columns + c].push_back(w);
    }
    // A link is listed in every cell its segment passes through, so that an
    // obstacle standing anywhere along it marks it, not only one at its
    // first end.
    const auto list_link = [&](uint32_t l, const geometry::Vector3& a, const geometry::Vector3& b) {
        uint32_t ca, ra, cb, rb;
        cell_of(a.x, a.y, ca, ra);
        cell_of(b.x, b.y, cb, rb);
        constexpr float slack = 1e-3f;
        // Goes row by row and lists the columns the segment covers within each. From (1,1) to
        // (5,3) with cells of 2 and the grid at 0, row 0 keeps x from 1 to about 3 and lists
        // columns 0 and 1; row 1 keeps about 3 to 5 and lists columns 1 and 2.
        for (uint32_t r = std::min(ra, rb); r <= std::max(ra, rb); ++r) {
            float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
            // Different rows imply different y, so the divisions by b.y - a.y below cannot be by
            // 0. Within a single row the whole x range applies and no clipping is needed.
            if (ra != rb) {
                // The part of the segment within the row's band of y.
                const float y0 = min_y + static_cast<float>(r) * d.cell_size - slack;
                const float y1 = y0 + d.cell_size + 2 * slack;
                const float ta = (y0 - a.y) / (b.y - a.y), tb = (y1 - a.y) / (b.y - a.y);
                const float t0 = std::max(0.0f, std::min(ta, tb)), t1 = std::min(1.0f, std::max(ta, tb));
                // If rounding leaves no common part, the row keeps the segment's full x range,
                // which lists too many cells instead of none.
                if (t0 <= t1) {
                    x0 = std::min(a.x + (b.x - a.x) * t0, a.x + (b.x - a.x) * t1);
                    x1 = std::max(a.x + (b.x - a.x) * t0, a.x + (b.x - a.x) * t1);
                }
            }
            uint32_t c0, c1, unused;
            // The slack widens the range on both sides, so a segment that runs along a cell border
            // is listed on both sides of it. Only the column is wanted; the row comes from the
            // loop.
            cell_of(x0 - slack, a.y, c0, unused);
            cell_of(x1 + slack, a.y, c1, unused);
            for (uint32_t c = c0; c <= c1; ++c) {
                cell_links[size_t{r} * columns + c].push_back(l);
            }
        }
    };
    for (uint32_t l = 0; l < d.links.size(); ++l) {
        const uint32_t wa = d.links[l].waypoint_a, wb = d.links[l].waypoint_b;
        // These tests only keep the lookups within waypoint_positions. A link with an unknown end
        // is still written below, and the checker then fails the build over it.
        if (wa < waypoint_count) {
            list_link(l, waypoint_positions[wa], wb < waypoint_count ? waypoint_positions[wb] : waypoint_positions[wa]);
        }
    }
    struct CellFirsts {
        uint32_t waypoints, links, triangles;
    };
    std::vector<CellFirsts> cell_firsts(cell_triangles.size());
    for (size_t c = 0; c < cell_triangles.size(); ++c) {
        // The cell record stores its three counts in 16 bits.
        if (cell_triangles[c].size() > 0xFFFF || cell_waypoints[c].size() > 0xFFFF || cell_links[c].size() > 0xFFFF) {
            return fail("a grid cell lists more than 65535 entries");
        }
        // A braced list is evaluated from left to right, so each cell's waypoints, links and
        // triangles follow one another in that order. After this loop the index array is complete,
        // which the offsets below depend on.
        cell_firsts[c] = {append_members(indices, cell_waypoints[c]), append_members(indices, cell_links[c]),
                          append_members(indices, cell_triangles[c])};
    }

    using namespace mesh_layout;
    // The tables lie back to back, each offset being the end of the table before it. A new table
    // has to be added to this chain and to the total size that is allocated below.
    const uint32_t vertex_table = header_size;
    const uint32_t edge_table = vertex_table + vertex_size * static_cast<uint32_t>(d.vertices.size());
    const uint32_t triangle_table = edge_table + edge_size * static_cast<uint32_t>(edges.size());
    const uint32_t corner_table = triangle_table + triangle_size * triangle_count;
    const uint32_t point_table = corner_table + corner_size * corner_count;
    const uint32_t link_table = point_table + point_size * static_cast<uint32_t>(d.points.size());
    const uint32_t index_table = link_table + mesh_layout::link_size * static_cast<uint32_t>(d.links.size());
    const uint32_t group_tables[3] = {
        index_table + index_size * static_cast<uint32_t>(indices.size()),
        index_table + index_size * static_cast<uint32_t>(indices.size()) +
            group_size * static_cast<uint32_t>(group_lists[0].size()),
        index_table + index_size * static_cast<uint32_t>(indices.size()) +
            group_size * static_cast<uint32_t>(group_lists[0].size() + group_lists[1].size())};
    const uint32_t cell_table = group_tables[2] + group_size * static_cast<uint32_t>(group_lists[2].size());
    Bytes& bytes = *out;
    // Filling with zeros also sets the fields that nothing below writes, such as a triangle's
    // second and third counters.
    bytes.assign(cell_table + cell_size_bytes * cell_triangles.size(), 0);
    // An empty table gets offset 0, which NavigationMeshView turns into a null pointer, rather
    // than an offset that points at the next table.
    const auto table_or_absent = [](uint32_t offset, size_t count) { return count > 0 ? offset : 0u; };

    put_position(bytes, mesh_layout::origin, d.origin);
    write_field(bytes, layer, d.layer);
    put_u32(bytes, vertex_offset, table_or_absent(vertex_table, d.vertices.size()));
    put_u32(bytes, edge_offset, table_or_absent(edge_table, edges.size()));
    put_u32(bytes, triangle_offset, table_or_absent(triangle_table, triangle_count));
    put_u32(bytes, corner_offset, table_or_absent(corner_table, corner_count));
    put_u32(bytes, point_offset, table_or_absent(point_table, d.points.size()));
    put_u32(bytes, link_offset, table_or_absent(link_table, d.links.size()));
    put_u32(bytes, index_offset, table_or_absent(index_table, indices.size()));
    put_u32(bytes, triangle_group_offset, table_or_absent(group_tables[0], group_lists[0].size()));
    put_u32(bytes, node_group_offset, table_or_absent(group_tables[1], group_lists[1].size()));
    put_u32(bytes, link_group_offset, table_or_absent(group_tables[2], group_lists[2].size()));
    // Needs no test for emptiness, since columns and rows are each at least 1.
    put_u32(bytes, cell_offset, cell_table);
    put_u32(bytes, vertex_count, static_cast<uint32_t>(d.vertices.size()));
    put_u32(bytes, edge_count, static_cast<uint32_t>(edges.size()));
    // The local counts hide the header fields of the same name, so the field has to be qualified
    // here and on the next line.
    put_u32(bytes, mesh_layout::triangle_count, triangle_count);
    put_u32(bytes, mesh_layout::corner_count, corner_count);
    put_u32(bytes, point_count, static_cast<uint32_t>(d.points.size()));
    put_u32(bytes, link_count, static_cast<uint32_t>(d.links.size()));
    put_u32(bytes, index_count, static_cast<uint32_t>(indices.size()));
    put_u32(bytes, triangle_group_count, static_cast<uint32_t>(group_lists[0].size()));
    put_u32(bytes, node_group_count, static_cast<uint32_t>(group_lists[1].size()));
    put_u32(bytes, link_group_count, static_cast<uint32_t>(group_lists[2].size()));
    put_u32(bytes, grid_columns, columns);
    put_u32(bytes, grid_rows, rows);
    put_f32(bytes, mesh_layout::cell_size, d.cell_size);
    // The same inverse that placed the entries is stored, so a reader multiplying by it arrives at
    // the same cells.
    put_f32(bytes, inverse_cell_size, inverse);
    put_f32(bytes, grid_origin, min_x);
    put_f32(bytes, grid_origin + 4, min_y);

    for (size_t v = 0; v < d.vertices.size(); ++v) {
        put_position(bytes, vertex_table + vertex_size * static_cast<uint32_t>(v), d.vertices[v]);
    }
    for (size_t e = 0; e < edges.size(); ++e) {
        const EdgeBuild& edge = edges[e];
        const uint32_t at = edge_table + edge_size * static_cast<uint32_t>(e);
        const geometry::Vector3& a = d.vertices[edge.a];
        const geometry::Vector3& b = d.vertices[edge.b];
        // Turns a to b clockwise by a quarter, which points out of side 0 because that polygon
        // lies to the left. From (0,0) to (2,0) this gives (0,-2), stored as (0,-1), with the
        // polygon above the edge.
        const float nx = b.y - a.y, ny = a.x - b.x;
        const float length = std::hypot(nx, ny);
        if (!(length > 0)) {
            return fail("edge " + std::to_string(e) + " has no length in x and y");
        }
        put_f32(bytes, at, nx / length);
        put_f32(bytes, at + 4, ny / length);
        put_u16(bytes, at + 8, edge.a);
        put_u16(bytes, at + 10, edge.b);
        put_u16(bytes, at + 12, edge.side0);
        put_u16(bytes, at + 14, edge.side1);
        bytes[at + 16] = static_cast<uint8_t>(edge.position0);
        bytes[at + 17] = static_cast<uint8_t>(edge.position1);
    }
    for (uint32_t t = 0; t < triangle_count; ++t) {
        const uint32_t at = triangle_table + triangle_size * t;
        const geometry::Vector4 plane = get_polygon_plane(d, d.polygons[t]);
        put_f32(bytes, at, plane.x);
        put_f32(bytes, at + 4, plane.y);
        put_f32(bytes, at + 8, plane.z);
        put_f32(bytes, at + 12, plane.w);
        put_u32(bytes, at + 16, side_bits[t]);
        put_u32(bytes, at + 20, first_waypoint[t]);
        put_u16(bytes, at + 24, static_cast<uint32_t>(triangle_waypoints[t].size()));
        put_u16(bytes, at + 26, first_edge[t]);
        // One edge was listed for each vertex, so the vertex count is also the length of the edge
        // list.
        bytes[at + 28] = static_cast<uint8_t>(d.polygons[t].vertices.size());
        bytes[at + 29] = d.polygons[t].state;
        // The state goes into two bytes: the state itself and the first of the three counters that
        // get_triangle reads.
        bytes[at + 30] = d.polygons[t].state;
    }
    for (uint32_t c = 0; c < corner_count; ++c) {
        const NavigationCornerDescription& corner = d.corners[c];
        const uint32_t at = corner_table + corner_size * c;
        put_position(bytes, at, corner.standing);
        put_position(bytes, at + 12, corner.wall);
        // The unit direction from the wall to the standing position: wall (0,0) and standing (3,4)
        // give (0.6, 0.8). Where both coincide in x and y it stays (0,0) instead of dividing by 0.
        const float dx = corner.standing.x - corner.wall.x, dy = corner.standing.y - corner.wall.y;
        const float length = std::hypot(dx, dy);
        put_f32(bytes, at + 24, length > 0 ? dx / length : 0);
        put_f32(bytes, at + 28, length > 0 ? dy / length : 0);
        put_f32(bytes, at + 32, corner.normal1[0]);
        put_f32(bytes, at + 36, corner.normal1[1]);
        put_f32(bytes, at + 40, corner.normal2[0]);
        put_f32(bytes, at + 44, corner.normal2[1]);
        put_u16(bytes, at + 48, waypoint_triangles[c]);
        put_u32(bytes, at + 52, 0xFFFFFFFF);
    }
    for (uint32_t p = 0; p < d.points.size(); ++p) {
        const uint32_t at = point_table + point_size * p;
        put_position(bytes, at, d.points[p].position);
        // Points hold their triangle in 32 bits and corners in 16, so the two records cannot share
        // one writer.
        put_u32(bytes, at + 12, waypoint_triangles[corner_count + p]);
        put_u32(bytes, at + 16, d.points[p].id);
        put_u32(bytes, at + 20, 0xFFFFFFFF);
    }
    for (uint32_t l = 0; l < d.links.size(); ++l) {
        const MeshLink& link = d.links[l];
        const uint32_t at = link_table + mesh_layout::link_size * l;
        put_u32(bytes, at, link.waypoint_a);
        put_u32(bytes, at + 4, link.waypoint_b);
        put_f32(bytes, at + 8, link.cost);
        put_u32(bytes, at + 12, 0xFFFFFFFF);
        put_u32(bytes, at + 16, link.kind);
        put_u32(bytes, at + 20, link.data);
        bytes[at + 24] = link.bidirectional;
        bytes[at + 25] = link.obstacle_exempt;
        bytes[at + 26] = link.check_states;
        bytes[at + 27] = link.walk_test;
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        put_u32(bytes, index_table + index_size * static_cast<uint32_t>(i), indices[i]);
    }
    for (uint32_t kind = 0; kind < 3; ++kind) {
        for (size_t g = 0; g < group_lists[kind].size(); ++g) {
            const uint32_t at = group_tables[kind] + group_size * static_cast<uint32_t>(g);
            put_u32(bytes, at, group_lists[kind][g].id);
            put_u32(bytes, at + 4, group_firsts[kind][g]);
            put_u32(bytes, at + 8, static_cast<uint32_t>(group_lists[kind][g].members.size()));
        }
    }
    for (size_t c = 0; c < cell_triangles.size(); ++c) {
        const uint32_t at = cell_table + cell_size_bytes * static_cast<uint32_t>(c);
        put_u32(bytes, at, cell_firsts[c].waypoints);
        put_u32(bytes, at + 4, cell_firsts[c].links);
        put_u32(bytes, at + 8, cell_firsts[c].triangles);
        put_u16(bytes, at + 12, static_cast<uint32_t>(cell_waypoints[c].size()));
        put_u16(bytes, at + 14, static_cast<uint32_t>(cell_links[c].size()));
        put_u16(bytes, at + 16, static_cast<uint32_t>(cell_triangles[c].size()));
    }
    std::string reason;
    // This catches what the steps above let through: polygons that are not convex or face down,
    // links and group members out of range, repeated group ids and more waypoints or links than
    // the graph holds. The reason already names the mesh, so it is passed on without going through
    // fail, which would name it twice.
    if (!check_navigation_mesh(mesh_number, bytes.data(), static_cast<uint32_t>(bytes.size()), &reason)) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    }
    return true;
}

}  // namespace zolt::navigation

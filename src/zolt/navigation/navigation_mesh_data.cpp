/*
 * Decodes the binary navigation mesh and decides whether its bytes can be used. NavigationMeshView
 * reads the header once, keeps pointers into the caller's buffer and decodes records on demand at
 * fixed offsets; its getters here test no bounds. Those bounds are instead established up front by
 * MeshChecker, which first tests that the tables fit, then builds a view and goes through the
 * records in an order where each step relies on the ones before. The field offsets here and in the
 * mesh builder have to change together.
 */
#include "zolt/navigation/navigation_mesh_data.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace zolt::navigation {

namespace {

// Offsets count from the start of the resource. 0 marks an absent table, which works because a
// real table cannot begin inside the header.
const uint8_t* get_mesh_table(const uint8_t* data, uint32_t offset_field) {
    const uint32_t offset = read_field<uint32_t>(data, offset_field);
    return offset != 0 ? data + offset : nullptr;
}

geometry::Vector3 read_mesh_position(const uint8_t* at) {
    return {read_field<float>(at, 0), read_field<float>(at, 4), read_field<float>(at, 8)};
}

bool is_finite(float value) {
    return std::isfinite(value);
}

// Collects the first failure; later checks are skipped once one failed.
class MeshChecker {
public:
    // Only stores its arguments. The bytes are first touched in run, so a null pointer may be
    // passed in and is reported there like other bad input.
    MeshChecker(uint32_t number, const uint8_t* data, uint32_t size, std::string* error)
        : number_(number), data_(data), size_(size), error_(error) {}

    bool run();

private:
    // The format is argument 2 and the values start at 3 because the hidden this pointer counts as
    // argument 1.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool check_table(const char* name, uint32_t offset_field, uint32_t count_field, uint32_t record_size);
    bool check_index_range(const char* what, uint32_t index, uint64_t first, uint64_t count);
    bool check_vertices();
    bool check_edges();
    bool check_edge_sides();
    bool check_triangles();
    bool check_triangle_outline(uint32_t triangle, const MeshTriangle& record);
    bool check_waypoints();
    // The getter is passed as a member pointer so that one check serves the triangle, node and
    // link groups.
    bool check_groups(const char* name, uint32_t group_count, MeshGroup (NavigationMeshView::*get)(uint32_t) const,
                      uint32_t member_limit);
    bool check_grid();

    uint32_t number_;
    const uint8_t* data_;
    uint32_t size_;
    std::string* error_;
    // Holds nothing usable until run has passed the table checks and assigned it, so the check
    // methods that use it must not be called earlier.
    NavigationMeshView view_;
    // The length of the shared index array, against which check_index_range measures each list. It
    // is 0 until run sets it, so that before then only empty lists at 0 would pass.
    uint32_t index_count_ = 0;
};

// Returns false in all cases, so that a check can end with return fail(...). A reason longer than
// 255 characters is cut off. The prefix takes at most about 50 characters, so the 320 bytes of
// message hold it together with a full reason. Without an error string the formatting is skipped.
bool MeshChecker::fail(const char* format, ...) {
    if (error_ != nullptr) {
        char reason[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(reason, sizeof reason, format, arguments);
        va_end(arguments);
        char message[320];
        std::snprintf(message, sizeof message, "navigation mesh %u (resource 0x%08x): %s", number_,
                      get_navigation_mesh_id(number_), reason);
        *error_ = message;
    }
    return false;
}

// A count of 0 passes whatever the offset is, since no record will be read. Otherwise the table
// must start after the header and end within the resource, because the view's getters will not
// test this again.
bool MeshChecker::check_table(const char* name, uint32_t offset_field, uint32_t count_field, uint32_t record_size) {
    const uint32_t offset = read_field<uint32_t>(data_, offset_field);
    const uint32_t count = read_field<uint32_t>(data_, count_field);
    if (count == 0) {
        return true;
    }
    if (offset == 0) {
        return fail("%u %s without a table", count, name);
    }
    if (offset < mesh_layout::header_size || !fits_within(offset, count, record_size, size_)) {
        return fail("%u %s at offset %u do not fit in %u bytes", count, name, offset, size_);
    }
    return true;
}

bool MeshChecker::check_index_range(const char* what, uint32_t index, uint64_t first, uint64_t count) {
    // Both values are widened to 64 bits by the parameters, so the sum cannot wrap: 4294967290 +
    // 10 would be 4 in 32 bits and pass. An empty list may start right at the end of the array,
    // which is where the builder can put one.
    if (first + count > index_count_) {
        return fail("%s %u lists entries %llu to %llu past the index array of %u", what, index,
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count),
                    index_count_);
    }
    return true;
}

// Comes before the other geometry checks, which compute lengths and cross products from these
// positions.
bool MeshChecker::check_vertices() {
    for (uint32_t v = 0; v < view_.get_vertex_count(); ++v) {
        if (!is_finite(view_.get_vertex(v))) {
            return fail("vertex %u is not a finite position", v);
        }
    }
    return true;
}

bool MeshChecker::check_edges() {
    const uint32_t triangles = view_.get_triangle_count();
    for (uint32_t e = 0; e < view_.get_edge_count(); ++e) {
        const MeshEdge edge = view_.get_edge(e);
        // The vertex numbers are tested before get_vertex reads them below.
        if (edge.a >= view_.get_vertex_count() || edge.b >= view_.get_vertex_count() || edge.a == edge.b) {
            return fail("edge %u joins vertices %u and %u", e, edge.a, edge.b);
        }
        // side0 has to be a real triangle, and only side1 may be no_triangle, for an edge on the
        // border. An edge may not have the same triangle on both sides.
        if (edge.side0 >= triangles || (edge.side1 != no_triangle && edge.side1 >= triangles) ||
            edge.side0 == edge.side1) {
            return fail("edge %u lies between triangles %u and %u of %u", e, edge.side0, edge.side1, triangles);
        }
        const geometry::Vector3 a = view_.get_vertex(edge.a);
        const geometry::Vector3 b = view_.get_vertex(edge.b);
        const float length = std::hypot(edge.nx, edge.ny);
        // The dot product of the stored normal with the edge direction turned clockwise; above 0
        // means it points to the right of a to b, away from side0. For a (0,0), b (2,0) and normal
        // (0,-1) it is -1 * (0 - 2) = 2. An edge without length in x and y gives 0 and fails.
        const float outward = edge.nx * (b.y - a.y) + edge.ny * (a.x - b.x);
        // The length may be off by one percent to allow for float rounding. Both tests are negated
        // so that NaN fails them.
        if (!(length > 0.99f && length < 1.01f) || !(outward > 0)) {
            return fail("edge %u has no unit normal pointing out of triangle %u", e, edge.side0);
        }
    }
    return true;
}

// After the triangles passed: every edge sits in the lists it names.
bool MeshChecker::check_edge_sides() {
    // The outline check follows the lists from triangles to edges; this one goes the other way. It
    // finds an edge that names a triangle which does not list it, something no triangle's own list
    // would reveal.
    for (uint32_t e = 0; e < view_.get_edge_count(); ++e) {
        const MeshEdge edge = view_.get_edge(e);
        const auto names_edge = [&](uint32_t triangle, uint32_t position, bool side1) {
            const MeshTriangle t = view_.get_triangle(triangle);
            // The position is compared with the list length first, since only entries within the
            // list were proven to lie inside the index array.
            return position < t.edge_count && view_.get_index(t.first_edge + position) == e &&
                   ((t.side_bits >> position) & 1u) == (side1 ? 1u : 0u);
        };
        if (!names_edge(edge.side0, edge.position0, false) ||
            (edge.side1 != no_triangle && !names_edge(edge.side1, edge.position1, true))) {
            return fail("edge %u is not at the list positions it names", e);
        }
    }
    return true;
}

// Walks the edge list and proves that it forms a closed, convex, counter-clockwise outline in x
// and y. check_triangles must already have limited edge_count, which bounds the two arrays below,
// and tested that the list lies within the index array.
bool MeshChecker::check_triangle_outline(uint32_t triangle, const MeshTriangle& record) {
    const uint32_t n = record.edge_count;
    float corner_x[max_triangle_edges];
    float corner_y[max_triangle_edges];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = view_.get_index(record.first_edge + i);
        if (e >= view_.get_edge_count()) {
            return fail("triangle %u names edge %u of %u", triangle, e, view_.get_edge_count());
        }
        const MeshEdge edge = view_.get_edge(e);
        const bool side1 = ((record.side_bits >> i) & 1u) != 0;
        // The side bit selects which half of the edge record belongs to this triangle. That half
        // must name this triangle and this very place in its list, so the links between the two
        // tables hold in both directions.
        if ((side1 ? edge.side1 : edge.side0) != triangle || (side1 ? edge.position1 : edge.position0) != i) {
            return fail("triangle %u and its edge %u do not name each other", triangle, e);
        }
        // As side 1 the triangle runs the edge from b to a, so the corner that starts the side is
        // b.
        const uint32_t first = side1 ? edge.b : edge.a;
        const uint32_t next_e = view_.get_index(record.first_edge + (i + 1) % n);
        // The next edge is read ahead of its own turn in the loop, so its number needs its own
        // test here. The last side wraps round to the first.
        if (next_e >= view_.get_edge_count()) {
            return fail("triangle %u names edge %u of %u", triangle, next_e, view_.get_edge_count());
        }
        const MeshEdge next = view_.get_edge(next_e);
        const uint32_t end = side1 ? edge.a : edge.b;
        const uint32_t next_start = ((record.side_bits >> ((i + 1) % n)) & 1u) != 0 ? next.b : next.a;
        // Compares vertex numbers, not positions. The edges 0 to 1, 1 to 2 and 2 to 0 close; with
        // 0 to 3 as the last one, the end of the second would not match its start.
        if (end != next_start) {
            return fail("the edges of triangle %u do not close around it", triangle);
        }
        corner_x[i] = view_.get_vertex_x(first);
        corner_y[i] = view_.get_vertex_y(first);
    }
    // Sums up twice the signed area, positive for counter-clockwise outlines: a square with sides
    // of 2 and a corner at (0,0) gives 0 + 4 + 4 + 0 = 8. Products are taken in double because
    // they nearly cancel for small triangles far from the origin.
    double area = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        const uint32_t k = (i + 2) % n;
        area += double(corner_x[i]) * corner_y[j] - double(corner_x[j]) * corner_y[i];
        const double ux = double(corner_x[j]) - corner_x[i], uy = double(corner_y[j]) - corner_y[i];
        const double vx = double(corner_x[k]) - corner_x[j], vy = double(corner_y[k]) - corner_y[j];
        const double turn = ux * vy - uy * vx;
        // Divided by both lengths, turn is the sine of the angle at corner j, so a bend to the
        // right of up to about 0.06 degrees is tolerated. This lets vertices in the middle of a
        // straight side pass despite rounding.
        if (turn < -1e-3 * std::hypot(ux, uy) * std::hypot(vx, vy)) {
            return fail("triangle %u is not convex", triangle);
        }
    }
    // Still needed after the convexity test, because an outline whose corners all lie on one line
    // has turns of 0 and passes that test.
    if (!(area > 0)) {
        return fail("the edges of triangle %u do not run counter-clockwise", triangle);
    }
    return true;
}

bool MeshChecker::check_triangles() {
    for (uint32_t t = 0; t < view_.get_triangle_count(); ++t) {
        const MeshTriangle record = view_.get_triangle(t);
        const geometry::Vector4& plane = record.plane;
        // With nz above 0 the triangle faces up, and its plane can be solved for z by dividing by
        // nz, as the builder does when it looks for the polygon under a point.
        if (!is_finite(plane.x) || !is_finite(plane.y) || !is_finite(plane.w) || !(plane.z > 0) ||
            !is_finite(plane.z)) {
            return fail("triangle %u has a plane with nz %g, not above 0", t, double(plane.z));
        }
        if (record.edge_count < 3 || record.edge_count > max_triangle_edges) {
            return fail("triangle %u has %u edges", t, record.edge_count);
        }
        // The order matters: the outline check reads the index array without testing the range
        // again. Each of these has already set the message when it fails, so false is returned as
        // it is.
        if (!check_index_range("triangle", t, record.first_edge, record.edge_count) ||
            !check_index_range("triangle", t, record.first_waypoint, record.waypoint_count) ||
            !check_triangle_outline(t, record)) {
            return false;
        }
        // The entries use the combined numbering, so the limit is corners and points together.
        for (uint32_t w = 0; w < record.waypoint_count; ++w) {
            if (view_.get_index(record.first_waypoint + w) >= view_.get_waypoint_count()) {
                return fail("triangle %u lists a waypoint past the %u waypoints", t, view_.get_waypoint_count());
            }
        }
    }
    return true;
}

bool MeshChecker::check_waypoints() {
    const uint32_t triangles = view_.get_triangle_count();
    for (uint32_t c = 0; c < view_.get_corner_count(); ++c) {
        const MeshCorner corner = view_.get_corner(c);
        // A waypoint may lie in no triangle, so no_triangle is accepted; any other number must
        // exist. The same holds for points below.
        if (!is_finite(corner.standing) || !is_finite(corner.wall) ||
            (corner.triangle != no_triangle && corner.triangle >= triangles)) {
            return fail("corner %u has no finite position or names triangle %u of %u", c, corner.triangle, triangles);
        }
        // Only finiteness is asked for, not unit length: the builder writes a direction of (0,0)
        // for a corner whose standing and wall positions coincide in x and y.
        for (float value : {corner.direction[0], corner.direction[1], corner.normal1[0], corner.normal1[1],
                            corner.normal2[0], corner.normal2[1]}) {
            if (!is_finite(value)) {
                return fail("corner %u has a direction that is not finite", c);
            }
        }
    }
    for (uint32_t p = 0; p < view_.get_point_count(); ++p) {
        const MeshPoint point = view_.get_point(p);
        if (!is_finite(point.position) || (point.triangle != no_triangle && point.triangle >= triangles)) {
            return fail("point %u has no finite position or names triangle %u of %u", p, point.triangle, triangles);
        }
    }
    for (uint32_t l = 0; l < view_.get_link_count(); ++l) {
        const MeshLink link = view_.get_link(l);
        // Both ends are waypoint numbers and may name corners or points alike.
        if (link.waypoint_a >= view_.get_waypoint_count() || link.waypoint_b >= view_.get_waypoint_count() ||
            !is_finite(link.cost)) {
            return fail("link %u joins waypoints %u and %u of %u", l, link.waypoint_a, link.waypoint_b,
                        view_.get_waypoint_count());
        }
    }
    return true;
}

// member_limit is the number of things the members refer to, so valid members are 0 to
// member_limit - 1. An empty table or an empty group passes.
bool MeshChecker::check_groups(const char* name, uint32_t group_count,
                               MeshGroup (NavigationMeshView::*get)(uint32_t) const, uint32_t member_limit) {
    for (uint32_t g = 0; g < group_count; ++g) {
        const MeshGroup group = (view_.*get)(g);
        // Ids have to rise strictly, which rules out duplicates too: the ids 3, 5, 5 fail at group
        // 2.
        if (g > 0 && (view_.*get)(g - 1).id >= group.id) {
            return fail("%s group %u (id %u) is not sorted after the one before", name, g, group.id);
        }
        if (!check_index_range(name, g, group.first, group.count)) {
            return false;
        }
        for (uint32_t m = 0; m < group.count; ++m) {
            if (view_.get_index(group.first + m) >= member_limit) {
                return fail("%s group %u names member %u of %u", name, g, view_.get_index(group.first + m),
                            member_limit);
            }
        }
    }
    return true;
}

bool MeshChecker::check_grid() {
    const float size = view_.get_cell_size();
    const float inverse = view_.get_inverse_cell_size();
    // Positive and finite are tested separately since infinity is also above 0, while the negated
    // comparison takes care of NaN.
    if (!(size > 0) || !is_finite(size) || !(inverse > 0) || !is_finite(inverse) ||
        !is_finite(view_.get_grid_origin_x()) || !is_finite(view_.get_grid_origin_y())) {
        return fail("the grid has cell size %g and inverse %g", double(size), double(inverse));
    }
    // Multiplied in 64 bits, because 65536 columns by 65536 rows would come out as 0 in 32 bits
    // and skip the size test.
    const uint64_t cells = uint64_t{view_.get_grid_columns()} * view_.get_grid_rows();
    const uint32_t offset = read_field<uint32_t>(data_, mesh_layout::cell_offset);
    // The grid has no count field of its own, only columns and rows, so check_table cannot be used
    // for it. An offset of 0 fails here as well, being less than the header size.
    if (cells > 0 &&
        (offset < mesh_layout::header_size || !fits_within(offset, cells, mesh_layout::cell_size_bytes, size_))) {
        return fail("%llu grid cells do not fit in %u bytes", static_cast<unsigned long long>(cells), size_);
    }
    // Cells that fit in a resource with a 32-bit size are few enough for the 32-bit counter to
    // reach the end.
    for (uint32_t c = 0; c < cells; ++c) {
        const MeshCell cell = view_.get_cell(c);
        if (!check_index_range("grid cell", c, cell.first_waypoint, cell.waypoint_count) ||
            !check_index_range("grid cell", c, cell.first_link, cell.link_count) ||
            !check_index_range("grid cell", c, cell.first_triangle, cell.triangle_count)) {
            return false;
        }
        // All three kinds of list lie in the same index array, where an entry does not show its
        // kind, so each list is held against the limit of the table it refers to.
        for (uint32_t i = 0; i < cell.triangle_count; ++i) {
            if (view_.get_index(cell.first_triangle + i) >= view_.get_triangle_count()) {
                return fail("grid cell %u names triangle %u of %u", c, view_.get_index(cell.first_triangle + i),
                            view_.get_triangle_count());
            }
        }
        for (uint32_t i = 0; i < cell.waypoint_count; ++i) {
            if (view_.get_index(cell.first_waypoint + i) >= view_.get_waypoint_count()) {
                return fail("grid cell %u names a waypoint past the %u waypoints", c, view_.get_waypoint_count());
            }
        }
        for (uint32_t i = 0; i < cell.link_count; ++i) {
            if (view_.get_index(cell.first_link + i) >= view_.get_link_count()) {
                return fail("grid cell %u names a link past the %u links", c, view_.get_link_count());
            }
        }
    }
    return true;
}

// Goes from the header to the tables and then to the records. Nothing is read before the size
// covers the header, and no record before its table is known to fit.
bool MeshChecker::run() {
    if (data_ == nullptr || size_ < mesh_layout::header_size) {
        return fail("%u bytes hold no header", data_ == nullptr ? 0 : size_);
    }
    using namespace mesh_layout;
    // Read straight from the header, as no view exists yet. The sum of corners and points is taken
    // in 64 bits so that huge counts cannot wrap below the capacity.
    const uint32_t corners = read_field<uint32_t>(data_, corner_count);
    const uint32_t points = read_field<uint32_t>(data_, point_count);
    const uint32_t links = read_field<uint32_t>(data_, link_count);
    if (uint64_t{corners} + points > graph_node_capacity || links > graph_edge_capacity) {
        return fail("%u corners, %u points and %u links are more than the graph holds (%u nodes, %u edges)", corners,
                    points, links, graph_node_capacity, graph_edge_capacity);
    }
    if (!check_table("vertices", vertex_offset, vertex_count, vertex_size) ||
        !check_table("edges", edge_offset, edge_count, edge_size) ||
        !check_table("triangles", triangle_offset, triangle_count, triangle_size) ||
        !check_table("corners", corner_offset, corner_count, corner_size) ||
        !check_table("points", point_offset, point_count, point_size) ||
        !check_table("links", link_offset, link_count, link_size) ||
        !check_table("index entries", index_offset, mesh_layout::index_count, index_size) ||
        !check_table("triangle groups", triangle_group_offset, triangle_group_count, group_size) ||
        !check_table("node groups", node_group_offset, node_group_count, group_size) ||
        !check_table("link groups", link_group_offset, link_group_count, group_size)) {
        return false;
    }
    // From here on the getters may be used, as the tables behind them lie within the resource. The
    // cell table is the exception: check_grid tests it just before reading cells.
    view_ = NavigationMeshView(data_);
    index_count_ = read_field<uint32_t>(data_, mesh_layout::index_count);
    if (!is_finite(view_.get_origin())) {
        return fail("the origin is not a finite position");
    }
    // Edges store their vertices and triangles in 16 bits, so anything beyond these limits could
    // not be named. The triangle count also stays below no_triangle to keep that marker apart from
    // real numbers.
    if (view_.get_vertex_count() > 0x10000 || view_.get_triangle_count() >= no_triangle) {
        return fail("%u vertices and %u triangles are more than 16-bit indices name", view_.get_vertex_count(),
                    view_.get_triangle_count());
    }
    // The order is part of the checks, and the first failure ends them. check_triangles looks up
    // vertices through edges whose numbers check_edges has tested, and check_edge_sides reads
    // lists whose ranges check_triangles has tested. The groups and the grid test their own
    // ranges.
    return check_vertices() && check_edges() && check_triangles() && check_edge_sides() && check_waypoints() &&
           check_groups("triangle", view_.get_triangle_group_count(), &NavigationMeshView::get_triangle_group,
                        view_.get_triangle_count()) &&
           check_groups("node", view_.get_node_group_count(), &NavigationMeshView::get_node_group,
                        view_.get_waypoint_count()) &&
           check_groups("link", view_.get_link_group_count(), &NavigationMeshView::get_link_group,
                        view_.get_link_count()) &&
           check_grid();
}

}  // namespace

// Reads the header without knowing the size, so data must be non-null and hold a full header. The
// view copies the counts but only points at the tables; the buffer has to stay in place for as
// long as the view is used.
NavigationMeshView::NavigationMeshView(const uint8_t* data) : data_(data) {
    using namespace mesh_layout;
    vertices_ = get_mesh_table(data, vertex_offset);
    edges_ = get_mesh_table(data, edge_offset);
    triangles_ = get_mesh_table(data, triangle_offset);
    corners_ = get_mesh_table(data, corner_offset);
    points_ = get_mesh_table(data, point_offset);
    links_ = get_mesh_table(data, link_offset);
    indices_ = get_mesh_table(data, index_offset);
    triangle_groups_ = get_mesh_table(data, triangle_group_offset);
    node_groups_ = get_mesh_table(data, node_group_offset);
    link_groups_ = get_mesh_table(data, link_group_offset);
    cells_ = get_mesh_table(data, cell_offset);
    origin_ = read_mesh_position(data + mesh_layout::origin);
    layer_ = read_field<int32_t>(data, layer);
    vertex_count_ = read_field<uint32_t>(data, vertex_count);
    edge_count_ = read_field<uint32_t>(data, edge_count);
    triangle_count_ = read_field<uint32_t>(data, triangle_count);
    corner_count_ = read_field<uint32_t>(data, corner_count);
    point_count_ = read_field<uint32_t>(data, point_count);
    link_count_ = read_field<uint32_t>(data, link_count);
    triangle_group_count_ = read_field<uint32_t>(data, triangle_group_count);
    node_group_count_ = read_field<uint32_t>(data, node_group_count);
    link_group_count_ = read_field<uint32_t>(data, link_group_count);
    columns_ = read_field<uint32_t>(data, grid_columns);
    rows_ = read_field<uint32_t>(data, grid_rows);
    cell_size_ = read_field<float>(data, cell_size);
    inverse_cell_size_ = read_field<float>(data, inverse_cell_size);
    grid_x_ = read_field<float>(data, grid_origin);
    grid_y_ = read_field<float>(data, grid_origin + 4);
}

// index must be below the triangle count; it is not tested. first_edge is only 16 bits wide, which
// is why the builder puts the edge lists at the front of the index array, while first_waypoint has
// 32 bits.
MeshTriangle NavigationMeshView::get_triangle(uint32_t index) const {
    const uint8_t* const at = triangles_ + index * mesh_layout::triangle_size;
    MeshTriangle triangle;
    triangle.plane = get_plane(index);
    triangle.side_bits = read_field<uint32_t>(at, 16);
    triangle.first_waypoint = read_field<uint32_t>(at, 20);
    triangle.waypoint_count = read_field<uint16_t>(at, 24);
    triangle.first_edge = read_field<uint16_t>(at, 26);
    triangle.edge_count = at[28];
    triangle.state = at[29];
    // The builder starts this first counter at the triangle's state and leaves the other two at 0.
    triangle.counters[0] = at[30];
    triangle.counters[1] = at[31];
    triangle.counters[2] = at[32];
    return triangle;
}

MeshCorner NavigationMeshView::get_corner(uint32_t index) const {
    const uint8_t* const at = corners_ + index * mesh_layout::corner_size;
    MeshCorner corner;
    corner.standing = read_mesh_position(at);
    corner.wall = read_mesh_position(at + 12);
    for (uint32_t i = 0; i < 2; ++i) {
        // Each pair of floats takes 8 bytes, so the second turn reads direction at 28, normal1 at
        // 36 and normal2 at 44.
        corner.direction[i] = read_field<float>(at, 24 + 4 * i);
        corner.normal1[i] = read_field<float>(at, 32 + 4 * i);
        corner.normal2[i] = read_field<float>(at, 40 + 4 * i);
    }
    // Stored in 16 bits here, unlike in the point record, where the triangle takes 32.
    corner.triangle = read_field<uint16_t>(at, 48);
    return corner;
}

MeshPoint NavigationMeshView::get_point(uint32_t index) const {
    const uint8_t* const at = points_ + index * mesh_layout::point_size;
    MeshPoint point;
    point.position = read_mesh_position(at);
    point.triangle = read_field<uint32_t>(at, 12);
    point.id = read_field<uint32_t>(at, 16);
    return point;
}

// Bytes 12 to 15 lie between cost and kind and are not decoded, so kind starts at 16 and not right
// after cost.
MeshLink NavigationMeshView::get_link(uint32_t index) const {
    const uint8_t* const at = links_ + index * mesh_layout::link_size;
    MeshLink link;
    link.waypoint_a = read_field<uint32_t>(at, 0);
    link.waypoint_b = read_field<uint32_t>(at, 4);
    link.cost = read_field<float>(at, 8);
    link.kind = read_field<uint32_t>(at, 16);
    link.data = read_field<uint32_t>(at, 20);
    link.bidirectional = at[24];
    link.obstacle_exempt = at[25];
    link.check_states = at[26];
    link.walk_test = at[27];
    return link;
}

// Takes the table as an argument because the group tables share one record form: the id, the start
// of the members in the index array and their count.
MeshGroup NavigationMeshView::read_group(const uint8_t* table, uint32_t index) {
    const uint8_t* const at = table + index * mesh_layout::group_size;
    return {read_field<uint32_t>(at, 0), read_field<uint32_t>(at, 4), read_field<uint32_t>(at, 8)};
}

// Makes a new checker for each call, so nothing carries over between meshes. error may be null,
// and it is left as it was when the mesh passes.
bool check_navigation_mesh(uint32_t mesh_number, const uint8_t* data, uint32_t size, std::string* error) {
    return MeshChecker(mesh_number, data, size, error).run();
}

}  // namespace zolt::navigation

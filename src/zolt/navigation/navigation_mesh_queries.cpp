/*
 * Answers geometric questions about one navigation mesh: which cell a point lies over, the nearest
 * allowed point, and whether a straight walk stays on the mesh. Most queries subtract the mesh
 * origin first, work in 2D in the mesh's own frame, take height from a cell's plane, and add the
 * origin back to the result. Box and point searches start from the uniform grid, while the flood
 * fill and the walk step across shared edges. Run-time states decide which triangles may be used,
 * and the flood fill borrows the surface's marks as scratch, which must be zero on entry.
 */
#include "zolt/navigation/navigation_mesh_queries.h"

#include <algorithm>
#include <cmath>

namespace zolt::navigation {

namespace {

// Serves walk_straight twice: as the shortest length that still gives a direction, and as the
// smallest ray-to-normal dot product it will divide by.
constexpr float tiny = 1.0f / 65536.0f;

// The edge's 2D line as seen from a triangle: a point on it and the normal
// pointing out of the triangle.
struct EdgeLine {
    float ax, ay, bx, by, nx, ny;
    uint32_t edge;
    bool ignored;
};

// Edges are shared, stored once with a normal from side 0 to side 1. A set side bit means this
// triangle is on side 1, so the ends are swapped and the normal negated; the edge then runs
// counter-clockwise with its normal outwards for either owner.
EdgeLine get_edge_line(const NavigationMeshView& view, uint32_t triangle, uint32_t i) {
    const uint32_t e = view.get_index(view.get_first_edge(triangle) + i);
    const MeshEdge edge = view.get_edge(e);
    const bool flipped = ((view.get_side_bits(triangle) >> i) & 1u) != 0;
    const uint32_t first = flipped ? edge.b : edge.a;
    const uint32_t second = flipped ? edge.a : edge.b;
    return {view.get_vertex_x(first),
            view.get_vertex_y(first),
            view.get_vertex_x(second),
            view.get_vertex_y(second),
            flipped ? -edge.nx : edge.nx,
            flipped ? -edge.ny : edge.ny,
            e,
            edge.ignore_for_containment != 0};
}

// Solves the plane equation for z, so plane.z must not be zero. Plane (0, 0, 1, -3) gives 3
// everywhere.
float get_plane_z(const geometry::Vector4& plane, float x, float y) {
    return -(plane.x * x + plane.y * y + plane.w) / plane.z;
}

bool find_cell(const NavigationMeshView& view, float x, float y, uint32_t& column, uint32_t& row) {
    const float dx = (x - view.get_grid_origin_x()) * view.get_inverse_cell_size();
    const float dy = (y - view.get_grid_origin_y()) * view.get_inverse_cell_size();
    // Written as negated comparisons so that NaN fails too. The upper limit is exclusive: with 10
    // columns of size 2, an offset of 20 gives 10 and is outside.
    if (!(dx >= 0) || !(dy >= 0) || !(dx < float(view.get_grid_columns())) || !(dy < float(view.get_grid_rows()))) {
        return false;
    }
    column = std::min(static_cast<uint32_t>(dx), view.get_grid_columns() - 1);
    row = std::min(static_cast<uint32_t>(dy), view.get_grid_rows() - 1);
    return true;
}

// The first and last cell along one axis that a range touches; a range
// starting before the grid is clipped to it, not refused.
bool find_cell_span(float low, float high, float origin, float inverse, uint32_t cells, uint32_t& first,
                    uint32_t& last) {
    // Also refuses NaN and reversed ranges; the test for zero cells keeps cells - 1 below from
    // wrapping round.
    if (!(high >= low) || !(high >= origin) || cells == 0) {
        return false;
    }
    const float start = std::max(low - origin, 0.0f) * inverse;
    if (!(start < float(cells))) {
        return false;
    }
    first = static_cast<uint32_t>(start);
    const float end = (high - origin) * inverse;
    // Compared before the cast, because converting a float too large for uint32_t is undefined.
    // With origin 0, inverse 0.5 and 10 cells, the range -3 to 5 gives cells 0 to 2, and a high of
    // 50 is clipped to cell 9.
    last = end >= float(cells - 1) ? cells - 1 : static_cast<uint32_t>(end);
    return first <= last;
}

// Nearest point on a triangle to a local 2D point within a bound.
bool find_nearest_on_triangle(const NavigationMeshView& view, uint32_t triangle, float x, float y, float bound,
                              float& out_x, float& out_y, float& out_distance) {
    const uint32_t n = view.get_edge_count_of(triangle);
    EdgeLine lines[max_triangle_edges];
    bool inside = true;
    for (uint32_t i = 0; i < n; ++i) {
        lines[i] = get_edge_line(view, triangle, i);
        const float outside = (x - lines[i].ax) * lines[i].nx + (y - lines[i].ay) * lines[i].ny;
        // The polygon is convex: no point of it is nearer than the furthest
        // edge line the point lies beyond. A little slack keeps ties with a
        // neighbour's shared corner, which the exact test below decides.
        if (outside > bound * 1.0001f + 1e-6f) {
            return false;
        }
        // An ignored edge cannot put the point outside, though its line still counts in the
        // distance rejection above.
        if (!lines[i].ignored && outside > 0) {
            inside = false;
        }
    }
    if (inside) {
        out_x = x;
        out_y = y;
        out_distance = 0;
        return true;
    }
    // For a convex polygon, a point beyond an edge whose foot falls between that edge's ends has
    // its nearest point there, so the first match settles the answer, even when it is a refusal
    // for being out of bound.
    for (uint32_t i = 0; i < n; ++i) {
        const EdgeLine& line = lines[i];
        const float distance = (x - line.ax) * line.nx + (y - line.ay) * line.ny;
        if (!(distance > 0)) {
            continue;
        }
        const float ex = line.bx - line.ax, ey = line.by - line.ay;
        const float length_squared = ex * ex + ey * ey;
        // Scaled by the edge length, which avoids a square root. For an edge from (0, 0) to (4, 0)
        // with normal (0, -1), the point (3, -2) gives along 12 out of 16 and distance 2, so the
        // foot is (3, 0).
        const float along = (x - line.ax) * ex + (y - line.ay) * ey;
        if (along < 0 || along > length_squared) {
            continue;
        }
        if (distance > bound) {
            return false;
        }
        out_x = x - distance * line.nx;
        out_y = y - distance * line.ny;
        out_distance = distance;
        return true;
    }
    // No edge has the point's foot on it, so the nearest point is a corner. Valid indices stay
    // below max_triangle_edges, which therefore stands for none.
    uint32_t nearest = max_triangle_edges;
    float nearest_distance = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float dx = x - lines[i].ax, dy = y - lines[i].ay;
        // The same formula for every triangle, so a shared corner ties.
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance <= bound && (nearest == max_triangle_edges || distance < nearest_distance)) {
            nearest = i;
            nearest_distance = distance;
        }
    }
    if (nearest == max_triangle_edges) {
        return false;
    }
    const float distance = nearest_distance;
    out_x = lines[nearest].ax;
    out_y = lines[nearest].ay;
    out_distance = distance;
    return true;
}

// Takes x and y in the mesh's own frame; the origin is added only after the plane, which is in
// that frame too, has given z.
MeshHit to_world(const NavigationMeshView& view, uint32_t triangle, float x, float y, float distance) {
    const geometry::Vector3 origin = view.get_origin();
    const float z = get_plane_z(view.get_plane(triangle), x, y);
    return {{x + origin.x, y + origin.y, z + origin.z}, triangle, distance};
}

bool are_neighbours(const NavigationMeshView& view, uint32_t a, uint32_t b) {
    const uint32_t n = view.get_edge_count_of(a);
    for (uint32_t i = 0; i < n; ++i) {
        const MeshEdge edge = view.get_edge(view.get_index(view.get_first_edge(a) + i));
        // The other side of the edge is whichever one is not a; on a border edge that is
        // no_triangle, which matches no real triangle number.
        if ((edge.side0 == a ? edge.side1 : edge.side0) == b) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Purely 2D, and a point exactly on an edge counts as inside, so neighbours both contain a point
// on their shared edge. NaN would pass every comparison and be reported as contained, so callers
// must check for finite input first.
bool contains_local(const NavigationMeshView& view, uint32_t triangle, float x, float y) {
    const uint32_t n = view.get_edge_count_of(triangle);
    const uint32_t first = view.get_first_edge(triangle);
    const uint32_t side_bits = view.get_side_bits(triangle);
    for (uint32_t i = 0; i < n; ++i) {
        const MeshEdge edge = view.get_edge(view.get_index(first + i));
        if (edge.ignore_for_containment != 0) {
            continue;
        }
        const float sign = ((side_bits >> i) & 1u) != 0 ? -1.0f : 1.0f;
        // One end of the edge is enough, as any point on the line gives the same signed distance.
        if (((x - view.get_vertex_x(edge.a)) * edge.nx + (y - view.get_vertex_y(edge.a)) * edge.ny) * sign > 0) {
            return false;
        }
    }
    return true;
}

bool contains(const MeshSurface& surface, uint32_t triangle, const geometry::Vector3& point) {
    if (triangle >= surface.view.get_triangle_count() || !is_finite(point)) {
        return false;
    }
    const geometry::Vector3 origin = surface.view.get_origin();
    return contains_local(surface.view, triangle, point.x - origin.x, point.y - origin.y);
}

// Picks, among the triangles listed in the point's cell, the one with the smallest vertical gap to
// the point, and returns the point dropped onto it.
MeshHit locate(const MeshSurface& surface, const geometry::Vector3& point) {
    const NavigationMeshView& view = surface.view;
    if (!is_finite(point)) {
        return {};
    }
    const geometry::Vector3 p = point - view.get_origin();
    uint32_t column = 0, row = 0;
    if (!find_cell(view, p.x, p.y, column, row)) {
        return {};
    }
    const MeshCell cell = view.get_cell(row * view.get_grid_columns() + column);
    // Accepts surfaces any distance below the point but at most 0.1 above it, so a point sunk
    // slightly into the floor is still found.
    float low = -0.1f, high = FLT_MAX;
    uint32_t found = no_triangle;
    float found_height = 0;
    for (uint32_t i = 0; i < cell.triangle_count; ++i) {
        const uint32_t t = view.get_index(cell.first_triangle + i);
        const geometry::Vector4 plane = view.get_plane(t);
        const float s = plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
        // For a unit normal with plane.z between 0 and 1, the height is at least as far from zero
        // as s, so this drops only what the height test would drop, before the division and the
        // edge tests.
        if (s < low || s > high) {
            continue;
        }
        const float h = s / plane.z;
        if (h < low || h > high || !contains_local(view, t, p.x, p.y)) {
            continue;
        }
        found = t;
        found_height = h;
        // Narrows the window to the best gap so far: after a height of 3 it is -0.1 to 3, and
        // after -0.05 it is -0.05 to 0.05. An equal gap still passes, so the later triangle wins a
        // tie.
        low = std::max(low, -std::fabs(h));
        high = std::min(high, std::fabs(h));
    }
    if (found == no_triangle) {
        return {};
    }
    return {{point.x, point.y, point.z - found_height}, found, 0};
}

// Visits the grid cells the square touches and keeps the nearest triangle that passes the state
// and height limits. A triangle listed in several cells is simply tested again.
MeshHit find_nearest_in_box(const MeshSurface& surface, const geometry::Vector3& point, float half_size,
                            float height_limit, uint32_t state_limit) {
    const NavigationMeshView& view = surface.view;
    if (!is_finite(point) || !(half_size >= 0) || std::isnan(height_limit)) {
        return {};
    }
    const geometry::Vector3 p = point - view.get_origin();
    const float inverse = view.get_inverse_cell_size();
    uint32_t first_column, last_column, first_row, last_row;
    if (!find_cell_span(p.x - half_size, p.x + half_size, view.get_grid_origin_x(), inverse, view.get_grid_columns(),
                        first_column, last_column) ||
        !find_cell_span(p.y - half_size, p.y + half_size, view.get_grid_origin_y(), inverse, view.get_grid_rows(),
                        first_row, last_row)) {
        return {};
    }
    // Starts unlimited rather than at half_size: the square chooses the cells, and a triangle
    // listed in them may be returned with a distance above half_size.
    float bound = FLT_MAX;
    uint32_t found = no_triangle;
    float found_x = 0, found_y = 0;
    const float size = view.get_cell_size();
    for (uint32_t row = first_row; row <= last_row; ++row) {
        for (uint32_t column = first_column; column <= last_column; ++column) {
            // Once something within the box was found, a cell further away
            // than it holds nothing nearer that another cell of the range
            // does not also list.
            if (bound <= half_size) {
                const float cell_x = view.get_grid_origin_x() + float(column) * size;
                const float cell_y = view.get_grid_origin_y() + float(row) * size;
                // Gap from the point to the cell along x, zero when the point is within its span:
                // for a cell from 4 to 6, a point at 1 gives 3 and a point at 5 gives 0.
                const float dx = std::max({cell_x - p.x, p.x - (cell_x + size), 0.0f});
                const float dy = std::max({cell_y - p.y, p.y - (cell_y + size), 0.0f});
                if (dx * dx + dy * dy > bound * bound * 1.0001f + 1e-6f) {
                    continue;
                }
            }
            const MeshCell cell = view.get_cell(row * view.get_grid_columns() + column);
            for (uint32_t i = 0; i < cell.triangle_count; ++i) {
                const uint32_t t = view.get_index(cell.first_triangle + i);
                if (surface.states[t] > state_limit) {
                    continue;
                }
                float x, y, distance;
                if (!find_nearest_on_triangle(view, t, p.x, p.y, bound, x, y, distance)) {
                    continue;
                }
                // Must come before the bound shrinks; otherwise a triangle on another floor would
                // hide a valid one slightly further away. Among overlapping floors that all pass
                // at distance 0, the last one tested wins.
                if (std::fabs(get_plane_z(view.get_plane(t), x, y) - p.z) > height_limit) {
                    continue;
                }
                found = t;
                found_x = x;
                found_y = y;
                bound = distance;
            }
        }
    }
    return found == no_triangle ? MeshHit{} : to_world(view, found, found_x, found_y, bound);
}

// Breadth-first search from the start triangle over shared edges, looking for the point nearest to
// the target in 2D. The shrinking bound prunes it: a triangle further away than the best so far is
// neither taken nor expanded.
MeshHit find_nearest_reachable(const MeshSurface& surface, uint32_t start_triangle, const geometry::Vector3& target,
                               float distance_bound, uint32_t state_limit) {
    const NavigationMeshView& view = surface.view;
    if (start_triangle >= view.get_triangle_count() || !is_finite(target) || std::isnan(distance_bound)) {
        return {};
    }
    const geometry::Vector3 p = target - view.get_origin();
    uint32_t queue[flood_fill_queue_size];
    uint32_t queued = 0;
    queue[queued++] = start_triangle;
    // Marked when queued, not when visited, so a triangle reached through two neighbours enters
    // the queue once. Calls sharing the same marks must not overlap.
    surface.marks[start_triangle] = 1;
    float bound = distance_bound;
    uint32_t found = no_triangle;
    float found_x = 0, found_y = 0;
    for (uint32_t next = 0; next < queued; ++next) {
        const uint32_t t = queue[next];
        float x, y, distance;
        if (!find_nearest_on_triangle(view, t, p.x, p.y, bound, x, y, distance)) {
            continue;
        }
        // A triangle above the state limit cannot be the result, but its neighbours are still
        // queued, so the search passes through it.
        if (surface.states[t] <= state_limit) {
            found = t;
            found_x = x;
            found_y = y;
            bound = distance;
        }
        const uint32_t n = view.get_edge_count_of(t);
        // A full queue stops the growth quietly; what was queued is still examined, and the best
        // of it is returned.
        for (uint32_t i = 0; i < n && queued < flood_fill_queue_size; ++i) {
            const MeshEdge edge = view.get_edge(view.get_index(view.get_first_edge(t) + i));
            const uint32_t neighbour = edge.side0 == t ? edge.side1 : edge.side0;
            if (neighbour != no_triangle && surface.marks[neighbour] == 0) {
                surface.marks[neighbour] = 1;
                queue[queued++] = neighbour;
            }
        }
    }
    // Exactly the queued triangles were marked, so clearing these leaves the marks zero for the
    // next query without touching the whole array.
    for (uint32_t i = 0; i < queued; ++i) {
        surface.marks[queue[i]] = 0;
    }
    return found == no_triangle ? MeshHit{} : to_world(view, found, found_x, found_y, bound);
}

// Follows the 2D ray from triangle to triangle through the edges it leaves by, and succeeds on
// entering to_triangle. A border, a higher state, a lack of progress or too many steps ends it
// with false.
bool walk_straight(const MeshSurface& surface, uint32_t from_triangle, const geometry::Vector3& from,
                   uint32_t to_triangle, const geometry::Vector3& to, bool keep_start_state) {
    const NavigationMeshView& view = surface.view;
    const uint32_t triangles = view.get_triangle_count();
    if (from_triangle >= triangles || to_triangle >= triangles || !is_finite(from) || !is_finite(to)) {
        return false;
    }
    uint32_t state = surface.states[from_triangle];
    if (state < surface.states[to_triangle]) {
        return false;
    }
    if (from_triangle == to_triangle) {
        return true;
    }
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float distance = std::hypot(dx, dy);
    // Too short to give a direction, so only triangles that share an edge count as connected.
    if (distance < tiny) {
        return are_neighbours(view, from_triangle, to_triangle);
    }
    const geometry::Vector3 origin = view.get_origin();
    const float sx = from.x - origin.x, sy = from.y - origin.y;
    const float ux = dx / distance, uy = dy / distance;
    // Ten per cent of slack lets the ray enter the target's triangle slightly late when the target
    // lies on or near its edge; for a distance of 10 the walk gives up past 11.
    const float limit = 1.1f * distance;
    float t = 0;
    uint32_t entry = max_triangle_edges;
    uint32_t current = from_triangle;
    for (uint32_t step = 0; step < walk_step_limit; ++step) {
        const uint32_t n = view.get_edge_count_of(current);
        const uint32_t first_edge = view.get_first_edge(current);
        const uint32_t side_bits = view.get_side_bits(current);
        // The corners first; an edge's line is read only when the ray may
        // leave through it.
        float corner_x[max_triangle_edges], corner_y[max_triangle_edges];
        bool left[max_triangle_edges];
        for (uint32_t i = 0; i < n; ++i) {
            const MeshEdge edge = view.get_edge(view.get_index(first_edge + i));
            const uint32_t corner = ((side_bits >> i) & 1u) != 0 ? edge.b : edge.a;
            corner_x[i] = view.get_vertex_x(corner);
            corner_y[i] = view.get_vertex_y(corner);
            // The sign of the cross product with the ray direction. A corner exactly on the ray
            // counts as left, so a ray through a corner selects one edge there instead of both or
            // none.
            left[i] = (corner_x[i] - sx) * -uy + (corner_y[i] - sy) * ux >= 0;
        }
        uint32_t exit = max_triangle_edges;
        uint32_t exit_edge = 0;
        float exit_t = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t next = i + 1 == n ? 0 : i + 1;
            // Corners run counter-clockwise, so the ray leaves through an edge going from its
            // right to its left; entering edges go the other way and are skipped.
            if (left[i] || !left[next]) {
                continue;
            }
            const uint32_t e = view.get_index(first_edge + i);
            const MeshEdge edge = view.get_edge(e);
            const float sign = ((side_bits >> i) & 1u) != 0 ? -1.0f : 1.0f;
            const float nx = sign * edge.nx, ny = sign * edge.ny;
            const float facing = ux * nx + uy * ny;
            if (std::fabs(facing) < tiny) {
                continue;
            }
            const float along_a = (corner_x[i] - sx) * ux + (corner_y[i] - sy) * uy;
            const float along_b = (corner_x[next] - sx) * ux + (corner_y[next] - sy) * uy;
            float crossing;
            if (edge.ignore_for_containment != 0) {
                // The line of an ignored edge is not used for the crossing; the further of its two
                // corners along the ray stands in.
                crossing = std::max(along_a, along_b);
            } else {
                crossing = ((corner_x[i] - sx) * nx + (corner_y[i] - sy) * ny) / facing;
                // When the ray is nearly parallel to the edge the division can land far off, so
                // the result is held between the edge's own ends.
                crossing = std::clamp(crossing, std::min(along_a, along_b), std::max(along_a, along_b));
            }
            // Distance along the ray may not decrease, which keeps the walk from turning back.
            if (crossing >= t) {
                exit = i;
                exit_edge = e;
                exit_t = crossing;
                break;
            }
        }
        // No way out, or only the edge just entered by: stepping back through it would bounce
        // between two triangles.
        if (exit == max_triangle_edges || exit == entry) {
            return false;
        }
        t = exit_t;
        if (t > limit) {
            return false;
        }
        const MeshEdge edge = view.get_edge(exit_edge);
        const bool from_side1 = edge.side1 == current;
        const uint32_t neighbour = from_side1 ? edge.side0 : edge.side1;
        // The border test must come first, as no_triangle is not a valid index into the states.
        if (neighbour == no_triangle || surface.states[neighbour] > state) {
            return false;
        }
        // The edge's place in the neighbour's own edge list, comparable with exit on the next
        // step.
        entry = from_side1 ? edge.position0 : edge.position1;
        current = neighbour;
        // Without keep_start_state the allowed state follows the walk, so it can only stay level
        // or fall: states 2, 0, 1 are refused at the last step, but pass when the start state is
        // kept.
        if (!keep_start_state) {
            state = surface.states[neighbour];
        }
        if (current == to_triangle) {
            return true;
        }
    }
    return false;
}

// Lengthens the distance when an end has a nonzero state, so such places compare as further away:
// a length of 10 becomes 12 with one such end and 20 with two.
float get_location_distance(const geometry::Vector3& a, uint32_t state_a, const geometry::Vector3& b,
                            uint32_t state_b) {
    const float distance = geometry::length(b - a);
    if (state_a != 0 && state_b != 0) {
        return distance * 2.0f;
    }
    return state_a != 0 || state_b != 0 ? distance * 1.2f : distance;
}

// Corner i is where edge i starts, going counter-clockwise, returned in world coordinates. The
// caller keeps i below the triangle's edge count.
geometry::Vector3 get_triangle_corner(const NavigationMeshView& view, uint32_t triangle, uint32_t i) {
    const uint32_t e = view.get_index(view.get_first_edge(triangle) + i);
    const MeshEdge edge = view.get_edge(e);
    const bool flipped = ((view.get_side_bits(triangle) >> i) & 1u) != 0;
    return view.get_vertex(flipped ? edge.b : edge.a) + view.get_origin();
}

// Unlike the point queries, this expects limits already in the mesh's own frame, as no origin is
// subtracted. On false the range may be partly written, so it must not be used.
bool find_cell_range(const NavigationMeshView& view, float min_x, float min_y, float max_x, float max_y,
                     CellRange* range) {
    return find_cell_span(min_x, max_x, view.get_grid_origin_x(), view.get_inverse_cell_size(), view.get_grid_columns(),
                          range->first_column, range->last_column) &&
           find_cell_span(min_y, max_y, view.get_grid_origin_y(), view.get_inverse_cell_size(), view.get_grid_rows(),
                          range->first_row, range->last_row);
}

}  // namespace zolt::navigation

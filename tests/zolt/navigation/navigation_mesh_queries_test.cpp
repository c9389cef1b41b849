/*
 * Checks the mesh queries against slow reference answers and against small meshes whose answers
 * can be worked out by hand. QueryMesh turns a description into mesh bytes and a surface, and the
 * helpers after it compute distances, heights and crossings in double precision straight from the
 * mesh's corners, planes and vertices. The random tests draw points from fixed seeds, get the
 * expected answer by looping over the triangles or boundary edges, and then ask the query under
 * test. Samples that rounding could decide either way are skipped or given a tolerance, and the
 * locate and walk tests count what was compared so that too few samples fail.
 */
#include "zolt/navigation/navigation_mesh_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/navigation_mesh_fixtures.h"

namespace zolt::navigation {
namespace {

// A mesh built from a description with its states and marks beside it.
struct QueryMesh {
    // The description is copied so that the origin can be moved without touching the caller's. The
    // surface ends up pointing into this object's vectors, so they must not be resized afterwards,
    // and a copied QueryMesh would still point at the first one's.
    explicit QueryMesh(const NavigationMeshDescription& description, const geometry::Vector3& origin = {}) {
        NavigationMeshDescription moved = description;
        moved.origin = origin;
        bytes = test::build_mesh_bytes(0, moved);
        EXPECT_FALSE(bytes.empty());
        surface.view = NavigationMeshView(bytes.data());
        states.resize(surface.view.get_triangle_count());
        for (uint32_t t = 0; t < states.size(); ++t) {
            // States start from those stored in the mesh but live in their own array, so a test
            // can change one later without rebuilding the bytes.
            states[t] = surface.view.get_triangle(t).state;
        }
        marks.assign(states.size(), 0);
        surface.states = states.data();
        surface.marks = marks.data();
    }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> states;
    std::vector<uint8_t> marks;
    MeshSurface surface;
};

struct Corner2 {
    float x, y;
};

// Takes the corner count from the triangle itself, so polygons with more than three corners work
// too. The corners come back in world coordinates, which lets the callers compare them with points
// of a moved mesh directly.
std::vector<Corner2> get_outline(const NavigationMeshView& view, uint32_t t) {
    std::vector<Corner2> corners;
    for (uint32_t i = 0; i < view.get_edge_count_of(t); ++i) {
        const geometry::Vector3 c = get_triangle_corner(view, t, i);
        corners.push_back({c.x, c.y});
    }
    return corners;
}

// Exact distance from a 2D point to a convex polygon (0 inside).
double get_polygon_distance(const std::vector<Corner2>& corners, double x, double y) {
    // Corners must run counterclockwise and no two neighbours may coincide, as the inside test
    // relies on the winding and the projection divides by the squared edge length.
    bool inside = true;
    double best = 1e30;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Corner2 a = corners[i], b = corners[(i + 1) % corners.size()];
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        // A negative cross product puts the point to the right of this edge and so outside. A
        // point exactly on the edge gives zero and still counts as inside, which makes its
        // distance exactly 0.
        if (ex * (y - a.y) - ey * (x - a.x) < 0) {
            inside = false;
        }
        // The point is projected on the edge and clamped to its ends. For the unit square and (2,
        // 0.5), the edge from (1, 0) to (1, 1) gives u = 0.5, the place (1, 0.5) and a distance of
        // 1.
        double u = ((x - a.x) * ex + (y - a.y) * ey) / (ex * ex + ey * ey);
        u = std::clamp(u, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (a.x + u * ex), y - (a.y + u * ey)));
    }
    return inside ? 0.0 : best;
}

// Solves the plane equation for z. The plane is relative to the mesh origin, so x and y are
// shifted before and z after: with plane (0, 0, 1, -3) and an origin at height 7 the result is 7 +
// 3 = 10. A vertical plane has z = 0 and cannot be used here.
double get_surface_z(const NavigationMeshView& view, uint32_t t, double x, double y) {
    const geometry::Vector4 plane = view.get_plane(t);
    const geometry::Vector3 o = view.get_origin();
    return o.z - (plane.x * (x - o.x) + plane.y * (y - o.y) + plane.w) / plane.z;
}

// Segments cross properly (not at an end point).
bool segments_cross(Corner2 p, Corner2 q, Corner2 a, Corner2 b) {
    // Gives twice the signed area of the triangle o, u, v, positive when v lies to the left of the
    // line from o to u.
    const auto side = [](Corner2 o, Corner2 u, Corner2 v) {
        return (double(u.x) - o.x) * (double(v.y) - o.y) - (double(u.y) - o.y) * (double(v.x) - o.x);
    };
    const double d1 = side(a, b, p), d2 = side(a, b, q), d3 = side(p, q, a), d4 = side(p, q, b);
    // Each segment must have its ends on different sides of the other's line. For (0, 0)-(2, 2)
    // and (0, 2)-(2, 0) the four values are -4, 4, 4 and -4, so they cross.
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

TEST(NavigationMeshQueries, LocateAgreesWithEveryTriangleTested) {
    // An origin away from zero exposes a mix-up of local and world coordinates, which would go
    // unnoticed with a mesh at the origin.
    const geometry::Vector3 origin{100, -50, 7};
    QueryMesh mesh(test::make_grid_navigation_mesh({24, 20, 1.0f, 0.15f, 3}), origin);
    const NavigationMeshView& view = mesh.surface.view;
    std::mt19937 random(11);
    // The ranges go 2 units past the floor, and the lift reaches 0.3 below the surface, so points
    // beside the mesh and points too far under it are drawn as well.
    std::uniform_real_distribution<float> x_range(-2, 26), y_range(-2, 22), lift(-0.3f, 1.0f);
    int located = 0;
    for (int i = 0; i < 1500; ++i) {
        const float lx = x_range(random), ly = y_range(random);
        const geometry::Vector3 p{lx + origin.x, ly + origin.y,
                                  float(origin.z + test::get_rolling_height(lx, ly)) + lift(random)};
        uint32_t expected = no_triangle;
        for (uint32_t t = 0; t < view.get_triangle_count(); ++t) {
            const double h = p.z - get_surface_z(view, t, p.x, p.y);
            // The slow search applies the same rule as locate: the outline holds the point, and
            // the point is at most 0.1 below the surface.
            if (get_polygon_distance(get_outline(view, t), p.x, p.y) == 0 && h >= -0.1) {
                expected = t;
            }
        }
        const MeshHit hit = locate(mesh.surface, p);
        if (expected == no_triangle) {
            EXPECT_EQ(hit.triangle, no_triangle) << lx << " " << ly;
            continue;
        }
        ++located;
        ASSERT_NE(hit.triangle, no_triangle) << lx << " " << ly;
        // On a shared edge either neighbour is right; the answer must hold
        // the point and lie on its surface.
        EXPECT_LT(get_polygon_distance(get_outline(view, hit.triangle), p.x, p.y), 1e-4);
        // Only the height is compared with the plane, since the outline check above has already
        // tied x and y to the triangle.
        EXPECT_NEAR(hit.position.z, get_surface_z(view, hit.triangle, p.x, p.y), 1e-3);
    }
    EXPECT_GT(located, 700);
}

TEST(NavigationMeshQueries, LocateOnFloorsAndStackedFloors) {
    QueryMesh mesh(test::make_stacked_floors());
    // The floors lie at heights 0 and 3. A point at 2.85 is 0.15 below the upper one, too far, and
    // falls to the lower; at 2.95 it is 0.05 below and belongs to the upper. In the same way -0.05
    // still finds the lower floor and -0.2 finds nothing.
    struct Row {
        float z;
        uint32_t triangle;
    } const rows[] = {
        {0.0f, 0},
        {-0.05f, 0},
        {-0.2f, no_triangle},
        {1.6f, 0},
        {2.85f, 0},
        // At most 0.1 below a floor, and then the nearer one wins.
        {2.95f, 1},
        {10.0f, 1},  // any height above the top floor
    };
    for (const Row& row : rows) {
        EXPECT_EQ(locate(mesh.surface, {2, 2, row.z}).triangle, row.triangle) << row.z;
    }
    EXPECT_EQ(locate(mesh.surface, {-1, 2, 0}).triangle, no_triangle);
    // NaN compares false with everything, so it can slip through range checks. The queries must
    // answer it with no triangle, or with no walk, instead of using it to pick a cell or an edge.
    EXPECT_EQ(locate(mesh.surface, {NAN, 2, 0}).triangle, no_triangle);
    EXPECT_EQ(locate(mesh.surface, {2, 2, INFINITY}).triangle, no_triangle);
    EXPECT_EQ(find_nearest_in_box(mesh.surface, {2, NAN, 0}, 5, 10, 255).triangle, no_triangle);
    EXPECT_EQ(find_nearest_reachable(mesh.surface, 0, {NAN, 0, 0}, 100, 255).triangle, no_triangle);
    EXPECT_FALSE(walk_straight(mesh.surface, 0, {1, 1, 0}, 0, {NAN, 1, 0}, false));
}

TEST(NavigationMeshQueries, NearestInBoxIsTheExactNearestWithinTheBox) {
    QueryMesh mesh(test::make_grid_navigation_mesh({20, 16, 1.0f, 0.3f, 5}));
    const NavigationMeshView& view = mesh.surface.view;
    std::mt19937 random(21);
    std::uniform_real_distribution<float> x_range(-3, 23), y_range(-3, 19), z_range(-1, 1);
    for (int i = 0; i < 1500; ++i) {
        const geometry::Vector3 p{x_range(random), y_range(random), z_range(random)};
        // The two remainders overlap on every fifteenth sample, so the small box and the tight
        // height limit are tried alone, together and not at all.
        const float half = (i % 3 == 0) ? 0.5f : 2.0f;
        const float height_limit = (i % 5 == 0) ? 0.25f : 100.0f;
        double best = 1e30;
        for (uint32_t t = 0; t < view.get_triangle_count(); ++t) {
            const std::vector<Corner2> outline = get_outline(view, t);
            const double distance = get_polygon_distance(outline, p.x, p.y);
            // The box half size serves as a radius here. With a half of 2, a place 1.9 away in
            // both x and y lies in the box but about 2.69 from the point, and does not count.
            if (distance > half) {
                continue;
            }
            // The nearest point's height is what the limit tests.
            double nx = p.x, ny = p.y;
            // Over the polygon the nearest place is the point itself. Outside it, the projection
            // is repeated edge by edge, because get_polygon_distance returns the distance without
            // the place.
            if (distance > 0) {
                double nearest = 1e30;
                for (size_t k = 0; k < outline.size(); ++k) {
                    const Corner2 a = outline[k], b = outline[(k + 1) % outline.size()];
                    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
                    const double u = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
                    const double d = std::hypot(p.x - (a.x + u * ex), p.y - (a.y + u * ey));
                    if (d < nearest) {
                        nearest = d;
                        nx = a.x + u * ex;
                        ny = a.y + u * ey;
                    }
                }
            }
            // A triangle whose nearest place fails the height limit is dropped as a whole; a
            // farther place on it that would pass is not looked for.
            if (std::fabs(get_surface_z(view, t, nx, ny) - p.z) <= height_limit) {
                best = std::min(best, distance);
            }
        }
        const MeshHit hit = find_nearest_in_box(mesh.surface, p, half, height_limit, 255);
        if (best > half) {
            // Nothing in the box; the search may still find something in the
            // cells the box touches, but never nearer than the box.
            EXPECT_TRUE(hit.triangle == no_triangle || hit.distance > half - 1e-4f) << p.x << " " << p.y;
            continue;
        }
        ASSERT_NE(hit.triangle, no_triangle) << p.x << " " << p.y;
        EXPECT_NEAR(hit.distance, best, 2e-4) << p.x << " " << p.y;
        // The reported position has to lie at the reported distance, and the next check puts it on
        // the triangle that was named.
        EXPECT_NEAR(std::hypot(hit.position.x - p.x, hit.position.y - p.y), best, 2e-4);
        EXPECT_LT(get_polygon_distance(get_outline(view, hit.triangle), hit.position.x, hit.position.y), 1e-4);
    }
}

TEST(NavigationMeshQueries, BoxesReachingPastTheGridsLowEdgesStillSearch) {
    QueryMesh mesh(test::make_grid_navigation_mesh({6, 6, 1.0f, 0.0f, 1, false}));
    // The box runs from -1.5 to 0.5 in x, so its low side lies before the grid's first cell. The
    // floor begins at x = 0, half a unit from the point.
    const MeshHit hit = find_nearest_in_box(mesh.surface, {-0.5f, 0.5f, 0}, 1.0f, 10, 255);
    ASSERT_NE(hit.triangle, no_triangle);
    EXPECT_NEAR(hit.distance, 0.5f, 1e-5);
    EXPECT_NEAR(hit.position.x, 0.0f, 1e-5);
}

TEST(NavigationMeshQueries, WalkStraightAgreesWithBoundaryCrossings) {
    QueryMesh mesh(test::make_grid_navigation_mesh({16, 16, 1.0f, 0.2f, 9}));
    const NavigationMeshView& view = mesh.surface.view;
    std::vector<std::pair<Corner2, Corner2>> boundary;
    for (uint32_t e = 0; e < view.get_edge_count(); ++e) {
        const MeshEdge edge = view.get_edge(e);
        // An edge without a second triangle is the rim of the floor or of a hole. A straight walk
        // should fail exactly when its line crosses one of these.
        if (edge.side1 == no_triangle) {
            // Vertices are used without adding the origin because this mesh was built with its
            // origin at zero.
            const geometry::Vector3 a = view.get_vertex(edge.a), b = view.get_vertex(edge.b);
            boundary.push_back({{a.x, a.y}, {b.x, b.y}});
        }
    }
    std::mt19937 random(31);
    std::uniform_real_distribution<float> range(0, 16);
    int hits = 0, misses = 0;
    for (int i = 0; i < 4000; ++i) {
        const Corner2 p{range(random), range(random)}, q{range(random), range(random)};
        const MeshHit from = locate(mesh.surface, {p.x, p.y, 5});
        const MeshHit to = locate(mesh.surface, {q.x, q.y, 5});
        if (from.triangle == no_triangle || to.triangle == no_triangle) {
            continue;
        }
        // Away from vertices: every grid vertex at least 0.01 off the line.
        bool near_vertex = false;
        const double length = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
        // The length test keeps two equal points from dividing by zero below.
        for (uint32_t v = 0; v < view.get_vertex_count() && length > 0; ++v) {
            const geometry::Vector3 c = view.get_vertex(v);
            const double u = ((c.x - p.x) * (q.x - p.x) + (c.y - p.y) * (q.y - p.y)) / (length * length);
            if (u >= -0.01 && u <= 1.01 &&
                std::fabs((c.x - p.x) * (q.y - p.y) - (c.y - p.y) * (q.x - p.x)) / length < 0.01) {
                near_vertex = true;
                break;
            }
        }
        if (near_vertex) {
            continue;
        }
        bool blocked = false;
        for (const auto& [a, b] : boundary) {
            blocked = blocked || segments_cross(p, q, a, b);
        }
        const bool walked = walk_straight(mesh.surface, from.triangle, from.position, to.triangle, to.position, false);
        EXPECT_EQ(walked, !blocked) << p.x << "," << p.y << " -> " << q.x << "," << q.y;
        (walked ? hits : misses)++;
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
}

TEST(NavigationMeshQueries, WalkStraightHonoursStatesAndShortSteps) {
    NavigationMeshDescription strip;
    // Each x adds two vertices, the even index at y = 0 and the odd one at y = 1. The first square
    // is therefore 0, 2, 3, 1, which runs counterclockwise.
    for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) {
        strip.vertices.push_back({x, 0, 0});
        strip.vertices.push_back({x, 1, 0});
    }
    // Three squares in a row; the middle one closed to state 1.
    strip.polygons = {{{0, 2, 3, 1}, 0}, {{2, 4, 5, 3}, 1}, {{4, 6, 7, 5}, 0}};
    QueryMesh mesh(strip);
    const MeshSurface& s = mesh.surface;
    // The states decide by direction: from an open square the closed one can be neither crossed
    // nor entered, while a walk that starts inside it may leave for an open square.
    EXPECT_FALSE(walk_straight(s, 0, {0.5f, 0.5f, 0}, 2, {2.5f, 0.5f, 0}, false));
    EXPECT_TRUE(walk_straight(s, 1, {1.5f, 0.5f, 0}, 2, {2.5f, 0.5f, 0}, false));
    EXPECT_FALSE(walk_straight(s, 0, {0.5f, 0.5f, 0}, 1, {1.5f, 0.5f, 0}, false));
    // Into the closed square keeping its state, then on.
    EXPECT_TRUE(walk_straight(s, 1, {1.5f, 0.5f, 0}, 0, {0.5f, 0.5f, 0}, true));
    EXPECT_TRUE(walk_straight(s, 0, {0.5f, 0.5f, 0}, 0, {0.9f, 0.5f, 0}, false));
    // Almost no distance: only a neighbour across an edge counts.
    EXPECT_TRUE(walk_straight(s, 1, {2, 0.5f, 0}, 2, {2, 0.5f, 0}, false));
    EXPECT_FALSE(walk_straight(s, 2, {2, 0.5f, 0}, 0, {2, 0.5f, 0}, false));
    // The offset of 3 and 4 gives a plain length of 5. The second and fourth arguments raise it: 1
    // and 0 give 6, and 2 and 1 give 10.
    EXPECT_FLOAT_EQ(get_location_distance({0, 0, 0}, 0, {3, 4, 0}, 0), 5.0f);
    EXPECT_FLOAT_EQ(get_location_distance({0, 0, 0}, 1, {3, 4, 0}, 0), 6.0f);
    EXPECT_FLOAT_EQ(get_location_distance({0, 0, 0}, 2, {3, 4, 0}, 1), 10.0f);
}

TEST(NavigationMeshQueries, FloodFillFindsTheNearestReachableAndLeavesNoMarks) {
    QueryMesh mesh(test::make_grid_navigation_mesh({30, 30, 1.0f, 0.0f, 1, false}));
    // Within reach: the target's own triangle.
    const MeshHit near = find_nearest_reachable(mesh.surface, 0, {3.2f, 2.7f, 0}, 100, 255);
    ASSERT_NE(near.triangle, no_triangle);
    EXPECT_FLOAT_EQ(near.distance, 0);
    // Far away over open ground the fill narrows towards the target.
    const MeshHit far = find_nearest_reachable(mesh.surface, 0, {29.5f, 29.5f, 0}, 1000, 255);
    EXPECT_FLOAT_EQ(far.distance, 0);
    // The marks belong to the surface and are shared by later searches, so a mark left behind
    // would be seen by the next fill.
    for (uint8_t mark : mesh.marks) {
        ASSERT_EQ(mark, 0);
    }
    // A bound nothing is within answers none with the largest distance.
    const MeshHit none = find_nearest_reachable(mesh.surface, 0, {-10, -10, 0}, 1.0f, 255);
    EXPECT_EQ(none.triangle, no_triangle);
    EXPECT_EQ(none.distance, FLT_MAX);
    // Stacked floors share no edge: each start reaches only its own.
    QueryMesh floors(test::make_stacked_floors());
    EXPECT_EQ(find_nearest_reachable(floors.surface, 0, {2, 2, 3}, 100, 255).triangle, 0u);
    EXPECT_EQ(find_nearest_reachable(floors.surface, 1, {2, 2, 0}, 100, 255).triangle, 1u);
    // A state above the limit is passed through but not answered.
    floors.states[0] = 2;
    EXPECT_EQ(find_nearest_reachable(floors.surface, 0, {2, 2, 0}, 100, 1).triangle, no_triangle);
}

}  // namespace
}  // namespace zolt::navigation

// Our mesh queries beside Detour's on the same geometry: the nearest place
// in a box against findNearestPoly, and straight walks against raycast, on
// a generated 10k-triangle floor with holes and on the sample level's mesh.
#include <gtest/gtest.h>

#include <random>

#include "support/detour_mesh.h"
#include "support/navigation_mesh_fixtures.h"
#include "zcontent/lib/navigation_description.h"

namespace zolt::navigation {
namespace {

// Holds one mesh in the form each search reads it. The surface points into the vectors beside it,
// so a copy of a started pair would still read the original's states and marks.
struct DetourPair {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> states, marks;
    MeshSurface surface;
    test::DetourMesh detour;

    void start(std::vector<uint8_t> mesh_bytes) {
        bytes = std::move(mesh_bytes);
        ASSERT_FALSE(bytes.empty());
        surface.view = NavigationMeshView(bytes.data());
        // Zero states leave the whole mesh open to our queries, as Detour is handed the view alone
        // and learns nothing of the states.
        states.assign(surface.view.get_triangle_count(), 0);
        marks.assign(states.size(), 0);
        surface.states = states.data();
        surface.marks = marks.data();
        ASSERT_TRUE(detour.build(surface.view));
    }
};

// Points over the floor's extent, near its height; both searches use the
// same box, and whatever either finds well inside it the other finds too,
// at the same distance.
void compare_nearest(const DetourPair& pair, float low, float high, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> range(low, high), lift(-0.2f, 0.2f);
    const float half = 1.0f;
    int found = 0;
    for (int i = 0; i < 3000; ++i) {
        const geometry::Vector3 p{range(random), range(random), lift(random)};
        const MeshHit ours = find_nearest_in_box(pair.surface, p, half, 10, 255);
        geometry::Vector3 theirs;
        const bool detour_found = pair.detour.find_nearest(p, half, 10, &theirs);
        // Distance is measured in x and y alone, to match ours. A miss becomes FLT_MAX, which
        // fails the nearness test below instead of needing a branch of its own.
        const float detour_distance = detour_found ? std::hypot(theirs.x - p.x, theirs.y - p.y) : FLT_MAX;
        // A place near the rim of the box may be found by one search and missed by the other
        // through rounding, so a hit at 0.995 from one side alone is not compared. At 0.98 from
        // either side, both must have found something.
        if (ours.distance < 0.99f * half || detour_distance < 0.99f * half) {
            ++found;
            ASSERT_TRUE(detour_found) << p.x << " " << p.y;
            ASSERT_NE(ours.triangle, no_triangle) << p.x << " " << p.y;
            // Distances are compared, not positions or triangles, since two different places can
            // be equally near.
            EXPECT_NEAR(ours.distance, detour_distance, 2e-3f) << p.x << " " << p.y;
        }
    }
    EXPECT_GT(found, 1000);
}

// Random segments between located places, away from vertices.
void compare_walks(const DetourPair& pair, float low, float high, uint32_t seed) {
    const NavigationMeshView& view = pair.surface.view;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> range(low, high), length(0.5f, 6.0f), angle(0, 6.2831853f);
    int reached = 0, blocked = 0, compared = 0;
    // The first limit counts tries and the second counts walks that passed the filters, which
    // bounds the work, as each try may scan the whole vertex list.
    for (int i = 0; i < 3000 && compared < 800; ++i) {
        const float x0 = range(random), y0 = range(random), a = angle(random), d = length(random);
        const float x1 = x0 + d * std::cos(a), y1 = y0 + d * std::sin(a);
        const MeshHit from = locate(pair.surface, {x0, y0, 0.25f});
        const MeshHit to = locate(pair.surface, {x1, y1, 0.25f});
        if (from.triangle == no_triangle || to.triangle == no_triangle) {
            continue;
        }
        bool near_vertex = false;
        for (uint32_t v = 0; v < view.get_vertex_count() && !near_vertex; ++v) {
            // Vertices are stored relative to the mesh origin, while the segment is in world
            // coordinates.
            const geometry::Vector3 c = view.get_vertex(v) + view.get_origin();
            // Here u is how far along the segment the vertex projects, as a fraction of its
            // length. For a segment from (0, 0) to (4, 0) and a vertex at (2, 0.005), u is 8 / 16
            // = 0.5 and the offset 0.02 / 4 = 0.005, so the walk is skipped.
            const double u = ((c.x - x0) * (x1 - x0) + (c.y - y0) * (y1 - y0)) / (double(d) * d);
            near_vertex =
                u >= -0.01 && u <= 1.01 && std::fabs((c.x - x0) * (y1 - y0) - (c.y - y0) * (x1 - x0)) / d < 0.01;
        }
        if (near_vertex) {
            continue;
        }
        ++compared;
        const bool ours = walk_straight(pair.surface, from.triangle, from.position, to.triangle, to.position, false);
        const bool theirs = pair.detour.raycast_reaches(from.position, to.position);
        EXPECT_EQ(ours, theirs) << x0 << "," << y0 << " -> " << x1 << "," << y1;
        (ours ? reached : blocked)++;
    }
    // Both outcomes must turn up often enough, or the two searches could agree by giving one
    // constant answer.
    EXPECT_GT(reached, 100);
    EXPECT_GT(blocked, 20);
}

TEST(NavigationMeshDetour, GeneratedTenThousandTriangleFloorAgrees) {
    DetourPair pair;
    pair.start(test::build_mesh_bytes(0, test::make_grid_navigation_mesh({71, 71, 1.0f, 0.1f, 17, false})));
    ASSERT_GE(pair.surface.view.get_triangle_count(), 9000u);
    // The range goes 2 units past the 71-unit floor on each side, so some points lie off the mesh
    // and are answered from its rim.
    compare_nearest(pair, -2, 73, 41);
    compare_walks(pair, 0, 71, 43);
}

TEST(NavigationMeshDetour, SampleLevelAgrees) {
    std::vector<tools::NavigationResource> resources;
    std::string error;
    ASSERT_TRUE(tools::compile_navigation_description_file(
        std::string(ZOLT_CONTENT_SOURCE_PATH) + "/level/navigation.json", &resources, &error))
        << error;
    DetourPair pair;
    pair.start(resources[0].data);
    compare_nearest(pair, -1, 17, 51);
    compare_walks(pair, 0, 16, 53);
}

}  // namespace
}  // namespace zolt::navigation

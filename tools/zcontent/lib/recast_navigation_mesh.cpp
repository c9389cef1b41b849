/*
 * Builds a triangle navigation mesh of the ground an agent can walk on, using Recast.
 * build_walkable_mesh converts the level to Recast's axes, voxelises it, removes what the agent
 * cannot stand on, and turns the remaining regions into polygons and then detail triangles. These
 * are converted back, welded and wound counter-clockwise, and add_wall_corners finds the bends
 * around walls from their outline. Each Recast stage reads the result of the one before, so their
 * order is fixed.
 */
#include "recast_navigation_mesh.h"

#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace zolt::tools {

namespace {

using geometry::Vector3;

// Recast is y up: (x, y, z) of the world is (x, z, y) there. The mirror
// turns windings over, which the outline check below undoes.
void to_recast(const Vector3& v, float* out) {
    out[0] = v.x;
    out[1] = v.z;
    out[2] = v.y;
}

// The same swap of y and z as in to_recast, which is its own inverse.
Vector3 from_recast(const float* v) {
    return {v[0], v[2], v[1]};
}

// The deleters let unique_ptr release Recast's objects through Recast's own free functions on
// every return path.
struct HeightfieldDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// Twice the signed area of the triangle seen from above: positive when a, b, c run
// counter-clockwise, negative when clockwise. Height is ignored.
float cross_2d(const Vector3& a, const Vector3& b, const Vector3& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Corners where the outline of the walkable area turns around a wall (the
// ground's interior angle above 180 degrees): a standing point set back
// from the bend into the walkable side, and the walls' outward normals.
void add_wall_corners(navigation::NavigationMeshDescription& mesh) {
    struct Boundary {
        uint32_t from, to;
    };
    // Counts the polygons on each edge. The smaller index goes first in the key, so neighbours
    // that run along the edge in opposite directions count as one.
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (const auto& polygon : mesh.polygons) {
        for (size_t i = 0; i < polygon.vertices.size(); ++i) {
            const uint32_t a = polygon.vertices[i], b = polygon.vertices[(i + 1) % polygon.vertices.size()];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    // Outline edges by start and by end vertex. They keep their polygon's direction, so the
    // walkable side is on their left. The ordered map also makes the order of the corners
    // repeatable.
    std::map<uint32_t, std::vector<Boundary>> leaving, arriving;
    for (const auto& polygon : mesh.polygons) {
        for (size_t i = 0; i < polygon.vertices.size(); ++i) {
            const uint32_t a = polygon.vertices[i], b = polygon.vertices[(i + 1) % polygon.vertices.size()];
            // An edge used once has no neighbour across it and so belongs to the outline.
            if (uses[{std::min(a, b), std::max(a, b)}] == 1) {
                leaving[a].push_back({a, b});
                arriving[b].push_back({a, b});
            }
        }
    }
    for (const auto& [vertex, out_edges] : leaving) {
        const auto in = arriving.find(vertex);
        // Where outlines touch in one vertex, several edges arrive and leave and the right pairing
        // is unclear, so the vertex is skipped.
        if (out_edges.size() != 1 || in == arriving.end() || in->second.size() != 1) {
            continue;
        }
        // p, b and n are consecutive outline points. For (0,0), (1,0), (1,-1) cross_2d gives -1, a
        // right turn; the threshold below leaves out left turns and almost straight runs.
        const Vector3& p = mesh.vertices[in->second[0].from];
        const Vector3& b = mesh.vertices[vertex];
        const Vector3& n = mesh.vertices[out_edges[0].to];
        // Counter-clockwise outline: a right turn is a bend around a wall.
        if (cross_2d(p, b, n) >= -1e-4f) {
            continue;
        }
        // Unit vector to the right of the edge, away from the walkable side: the edge from (0,0)
        // to (1,0) gives (0,-1).
        const auto outward = [](const Vector3& from, const Vector3& to) {
            const float dx = to.x - from.x, dy = to.y - from.y;
            const float length = std::hypot(dx, dy);
            return std::pair<float, float>{dy / length, -dx / length};
        };
        const auto [n1x, n1y] = outward(p, b);
        const auto [n2x, n2y] = outward(b, n);
        // The reversed sum of the normals points into the walkable side. In the example, (0,-1)
        // and (-1,0) give (1,1), and the standing point lands near (1.035, 0.035).
        float ax = -(n1x + n2x), ay = -(n1y + n2y);
        const float length = std::hypot(ax, ay);
        // The normals cancel when the outline doubles back on itself; there is then no direction,
        // and dividing would give no usable number.
        if (!(length > 1e-6f)) {
            continue;
        }
        ax /= length;
        ay /= length;
        navigation::NavigationCornerDescription corner;
        corner.wall = b;
        corner.standing = {b.x + 0.05f * ax, b.y + 0.05f * ay, b.z};
        corner.normal1[0] = n1x;
        corner.normal1[1] = n1y;
        corner.normal2[0] = n2x;
        corner.normal2[1] = n2y;
        mesh.corners.push_back(corner);
    }
}

}  // namespace

bool build_walkable_mesh(const LevelGeometry& level, const NavigationAgent& agent, const NavigationVoxels& voxels,
                         navigation::NavigationMeshDescription* out, std::string* error) {
    const auto fail = [&](const std::string& reason) {
        *error = "navigation mesh: " + reason;
        return false;
    };
    // The comparisons are negated so that NaN fails them too. A radius or climb of zero is
    // allowed.
    if (level.vertices.empty() || level.indices.size() < 3 || !(voxels.size > 0) || !(voxels.height > 0) ||
        !(agent.radius >= 0) || !(agent.height > 0) || !(agent.climb >= 0) || !(agent.slope > 0 && agent.slope < 90)) {
        return fail("no geometry, or agent and voxel sizes out of range");
    }
    std::vector<float> vertices(level.vertices.size() * 3);
    for (size_t v = 0; v < level.vertices.size(); ++v) {
        to_recast(level.vertices[v], &vertices[3 * v]);
    }
    // Recast's triangles take int indices; its winding is clockwise seen
    // from above after the mirror, which is what it expects.
    std::vector<int> triangles(level.indices.begin(), level.indices.end());
    // One or two indices left over at the end do not form a triangle and are ignored.
    const int triangle_count = static_cast<int>(triangles.size() / 3);
    // Exchanging two axes reverses the normals. Exchanging two corners turns them back, so that
    // floors still face up when rcMarkWalkableTriangles tests the slope.
    for (int t = 0; t < triangle_count; ++t) {
        std::swap(triangles[3 * t + 1], triangles[3 * t + 2]);
    }
    rcConfig config{};
    config.cs = voxels.size;
    config.ch = voxels.height;
    config.walkableSlopeAngle = agent.slope;
    // Height and radius round up and climb rounds down, so the voxel agent is never more able than
    // the real one. With voxels of 0.25, height 1.8 gives 8, climb 0.6 gives 2 and radius 0.4
    // gives 2.
    config.walkableHeight = static_cast<int>(std::ceil(agent.height / config.ch));
    config.walkableClimb = static_cast<int>(std::floor(agent.climb / config.ch));
    config.walkableRadius = static_cast<int>(std::ceil(agent.radius / config.cs));
    // Counted in cells, so 12 world units whatever the voxel size: 48 cells at 0.25.
    config.maxEdgeLen = static_cast<int>(12.0f / config.cs);
    config.maxSimplificationError = 1.3f;
    // Region areas are in cells, so the ground they cover changes with the voxel size: 64 cells
    // are 4 square units at 0.25.
    config.minRegionArea = 8 * 8;
    config.mergeRegionArea = 20 * 20;
    config.maxVertsPerPoly = 6;
    // Unlike the values above, the two detail settings are in world units.
    config.detailSampleDist = 6 * config.cs;
    config.detailSampleMaxError = config.ch;
    rcCalcBounds(vertices.data(), static_cast<int>(level.vertices.size()), config.bmin, config.bmax);
    rcCalcGridSize(config.bmin, config.bmax, config.cs, &config.width, &config.height);
    // Checked before the height field is allocated; the product is taken in 64 bits because two
    // int sizes can overflow 32.
    if (uint64_t(config.width) * uint64_t(config.height) > 64'000'000) {
        return fail("the level is too large for voxels of " + std::to_string(voxels.size));
    }
    // false turns off Recast's logging and timers.
    rcContext context(false);
    std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&context, *solid, config.width, config.height, config.bmin, config.bmax,
                                       config.cs, config.ch)) {
        return fail("the height field could not be made");
    }
    // Zero means not walkable. rcMarkWalkableTriangles changes only the triangles within the slope
    // limit; the others are still voxelised and act as obstacles.
    std::vector<unsigned char> areas(triangle_count, 0);
    rcMarkWalkableTriangles(&context, config.walkableSlopeAngle, vertices.data(),
                            static_cast<int>(level.vertices.size()), triangles.data(), triangle_count, areas.data());
    if (!rcRasterizeTriangles(&context, vertices.data(), static_cast<int>(level.vertices.size()), triangles.data(),
                              areas.data(), triangle_count, *solid, config.walkableClimb)) {
        return fail("the geometry could not be voxelised");
    }
    // The low obstacle filter must run before the ledge filter, because it can mark spans walkable
    // again that the ledge filter has ruled out.
    rcFilterLowHangingWalkableObstacles(&context, config.walkableClimb, *solid);
    rcFilterLedgeSpans(&context, config.walkableHeight, config.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&context, config.walkableHeight, *solid);
    // Erosion comes before the regions so that the mesh keeps the agent's radius away from walls,
    // and rcBuildRegions needs the distance field.
    std::unique_ptr<rcCompactHeightfield, CompactDeleter> compact(rcAllocCompactHeightfield());
    if (!compact ||
        !rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb, *solid, *compact) ||
        !rcErodeWalkableArea(&context, config.walkableRadius, *compact) || !rcBuildDistanceField(&context, *compact) ||
        !rcBuildRegions(&context, *compact, 0, config.minRegionArea, config.mergeRegionArea)) {
        return fail("the walkable regions could not be found");
    }
    std::unique_ptr<rcContourSet, ContourDeleter> contours(rcAllocContourSet());
    std::unique_ptr<rcPolyMesh, PolyMeshDeleter> polygons(rcAllocPolyMesh());
    std::unique_ptr<rcPolyMeshDetail, DetailDeleter> detail(rcAllocPolyMeshDetail());
    if (!contours || !polygons || !detail ||
        !rcBuildContours(&context, *compact, config.maxSimplificationError, config.maxEdgeLen, *contours) ||
        !rcBuildPolyMesh(&context, *contours, config.maxVertsPerPoly, *polygons) ||
        !rcBuildPolyMeshDetail(&context, *polygons, *compact, config.detailSampleDist, config.detailSampleMaxError,
                               *detail)) {
        return fail("the polygon meshes could not be built");
    }
    if (detail->nmeshes == 0) {
        return fail("no walkable ground for the agent");
    }
    // The detail triangles, with vertices welded by position so neighbours
    // share their edges.
    navigation::NavigationMeshDescription& mesh = *out;
    // Failures before this point leave the caller's mesh untouched.
    mesh.vertices.clear();
    mesh.polygons.clear();
    mesh.corners.clear();
    std::map<std::tuple<float, float, float>, uint32_t> welded;
    // Returns the index of the vertex at this position, adding it if it is new. Only exactly equal
    // coordinates are joined.
    const auto weld = [&](const float* v) {
        const Vector3 p = from_recast(v);
        const auto [it, added] = welded.emplace(std::make_tuple(p.x, p.y, p.z), uint32_t(mesh.vertices.size()));
        if (added) {
            mesh.vertices.push_back(p);
        }
        return it->second;
    };
    for (int m = 0; m < detail->nmeshes; ++m) {
        // Four numbers describe each part: first vertex, vertex count, first triangle, triangle
        // count. Triangle indices count from the part's first vertex.
        const unsigned int* const sub = &detail->meshes[4 * m];
        const float* const sub_vertices = &detail->verts[3 * sub[0]];
        for (unsigned int t = 0; t < sub[3]; ++t) {
            // Three corner indices and a byte of edge flags, hence the step of four.
            const unsigned char* const tri = &detail->tris[4 * (sub[2] + t)];
            uint32_t corners[3] = {weld(&sub_vertices[3 * tri[0]]), weld(&sub_vertices[3 * tri[1]]),
                                   weld(&sub_vertices[3 * tri[2]])};
            if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) {
                continue;
            }
            // These references are taken after all three weld calls, since adding a vertex can
            // move the vector's storage.
            const Vector3 &a = mesh.vertices[corners[0]], &b = mesh.vertices[corners[1]],
                          &c = mesh.vertices[corners[2]];
            const float area = cross_2d(a, b, c);
            if (std::fabs(area) < 1e-6f) {
                continue;
            }
            // The mirror back reverses the winding. add_wall_corners needs every polygon
            // counter-clockwise, or its left and right would be exchanged.
            if (area < 0) {
                std::swap(corners[1], corners[2]);
            }
            mesh.polygons.push_back({{corners[0], corners[1], corners[2]}, 0});
        }
    }
    // Detail triangles can exist and still all be dropped above as too thin.
    if (mesh.polygons.empty()) {
        return fail("no walkable ground for the agent");
    }
    // Must come last, because it takes the outline from the finished polygons.
    add_wall_corners(mesh);
    return true;
}

}  // namespace zolt::tools

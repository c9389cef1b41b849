/*
 * Turns a navigation mesh view into a single Detour tile and runs nearest-point, ray and path
 * queries on it. build must succeed before any query, since the queries go straight through the
 * query object it makes. Inputs are given in our axis order and swapped on the way in;
 * find_nearest swaps its answer back, while find_straight_path leaves its points in Detour's
 * order.
 */
#pragma once
// A Detour navigation mesh of the same geometry as one of ours, for the
// comparisons and benchmarks: every triangle of our mesh becomes a Detour
// polygon with the same vertices (quantised on a grid fine enough to keep
// them) and the same neighbours. Detour is y up: our (x, y, z) is its
// (x, z, y). Tests and benchmarks only.
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "zolt/navigation/navigation_mesh_queries.h"

namespace zolt::test {

class DetourMesh {
public:
    // False when Detour refuses the data.
    bool build(const navigation::NavigationMeshView& view, float cell = 0.05f, float cell_height = 0.01f) {
        const uint32_t triangles = view.get_triangle_count();
        // Starts inside out, so the first corner replaces both bounds on each axis.
        float minimum[3] = {1e30f, 1e30f, 1e30f}, maximum[3] = {-1e30f, -1e30f, -1e30f};
        std::vector<geometry::Vector3> corners;
        for (uint32_t t = 0; t < triangles; ++t) {
            for (uint32_t i = 0; i < 3; ++i) {
                const geometry::Vector3 c = navigation::get_triangle_corner(view, t, i);
                const float d[3] = {c.x, c.z, c.y};
                for (int k = 0; k < 3; ++k) {
                    minimum[k] = std::min(minimum[k], d[k]);
                    maximum[k] = std::max(maximum[k], d[k]);
                }
                corners.push_back(c);
            }
        }
        std::map<std::tuple<int, int, int>, unsigned short> vertex_ids;
        std::vector<unsigned short> vertices;
        // Corners that round to the same grid point share one id, which is how triangles are later
        // recognised as neighbours. With the default cells, a corner 1.0 along x and 0.5 up from
        // the minimum becomes 20 and 50.
        const auto vertex_of = [&](const geometry::Vector3& c) {
            const int q[3] = {int(std::lround((c.x - minimum[0]) / cell)),
                              int(std::lround((c.z - minimum[1]) / cell_height)),
                              int(std::lround((c.y - minimum[2]) / cell))};
            // The id offered is the number of vertices so far; emplace ignores it when the grid
            // point is already known.
            const auto [it, added] =
                vertex_ids.emplace(std::make_tuple(q[0], q[1], q[2]), static_cast<unsigned short>(vertices.size() / 3));
            if (added) {
                vertices.insert(vertices.end(), {static_cast<unsigned short>(q[0]), static_cast<unsigned short>(q[1]),
                                                 static_cast<unsigned short>(q[2])});
            }
            return it->second;
        };
        constexpr int nvp = 3;
        // Six slots a triangle: three vertex ids, then the neighbour across each edge. A neighbour
        // slot left at 0xffff marks an outer edge.
        std::vector<unsigned short> polys(size_t{triangles} * 2 * nvp, 0xffff);
        std::map<std::pair<unsigned short, unsigned short>, std::pair<uint32_t, uint32_t>> edges;
        for (uint32_t t = 0; t < triangles; ++t) {
            // Reversed: seen from Detour's +y our counter-clockwise outline
            // turns the other way.
            for (uint32_t i = 0; i < 3; ++i) {
                // Takes the corners in the order 0, 2, 1.
                polys[size_t{t} * 2 * nvp + i] = vertex_of(corners[3 * t + (3 - i) % 3]);
            }
        }
        for (uint32_t t = 0; t < triangles; ++t) {
            for (uint32_t i = 0; i < 3; ++i) {
                const unsigned short a = polys[size_t{t} * 2 * nvp + i], b = polys[size_t{t} * 2 * nvp + (i + 1) % 3];
                // Neighbours walk their shared edge in opposite directions, so the ids are sorted:
                // 4 to 7 and 7 to 4 both give (4, 7).
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                const auto found = edges.find(key);
                if (found == edges.end()) {
                    edges.emplace(key, std::make_pair(t, i));
                } else {
                    // The second triangle on an edge links both ways. If triangle 5 meets triangle
                    // 0's edge 1 with its own edge 2, slot 35 gets 0 and slot 4 gets 5.
                    polys[size_t{t} * 2 * nvp + nvp + i] = static_cast<unsigned short>(found->second.first);
                    polys[size_t{found->second.first} * 2 * nvp + nvp + found->second.second] =
                        static_cast<unsigned short>(t);
                }
            }
        }
        // Must not be zero: the filter passes a polygon only when it shares a flag bit with the
        // include mask.
        std::vector<unsigned short> flags(triangles, 1);
        std::vector<unsigned char> areas(triangles, 0);
        dtNavMeshCreateParams params{};
        params.verts = vertices.data();
        params.vertCount = static_cast<int>(vertices.size() / 3);
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = static_cast<int>(triangles);
        params.nvp = nvp;
        // Agent sizes are only recorded in the tile; they do not shrink the mesh.
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.3f;
        params.walkableClimb = 0.3f;
        // Detour restores a vertex as the minimum plus grid steps times cell size, so these must
        // be the bounds and cells used for rounding.
        std::copy(minimum, minimum + 3, params.bmin);
        std::copy(maximum, maximum + 3, params.bmax);
        params.cs = cell;
        params.ch = cell_height;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        // Also refuses an empty mesh, and 65535 vertices or more, beyond which the 16-bit ids
        // would not hold.
        if (!dtCreateNavMeshData(&params, &data, &size)) {
            return false;
        }
        mesh_.reset(dtAllocNavMesh());
        // With this flag the mesh frees the data itself, but only once init has succeeded; until
        // then it is ours to free.
        if (dtStatusFailed(mesh_->init(data, size, DT_TILE_FREE_DATA))) {
            dtFree(data);
            return false;
        }
        query_.reset(dtAllocNavMeshQuery());
        filter_.setIncludeFlags(0xffff);
        return dtStatusSucceed(query_->init(mesh_.get(), 16384));
    }

    // The nearest polygon to a point within a box (half sizes in x and y,
    // and in height), and the nearest point on it.
    bool find_nearest(const geometry::Vector3& p, float half, float height, geometry::Vector3* nearest,
                      dtPolyRef* ref = nullptr) const {
        const float centre[3] = {p.x, p.z, p.y};
        const float extents[3] = {half, height, half};
        dtPolyRef found = 0;
        float point[3];
        // Finding nothing in the box still counts as success, with a zero reference, so both are
        // tested.
        if (dtStatusFailed(query_->findNearestPoly(centre, extents, &filter_, &found, point)) || found == 0) {
            return false;
        }
        *nearest = {point[0], point[2], point[1]};
        if (ref != nullptr) {
            *ref = found;
        }
        return true;
    }

    // Whether a straight walk from one place to another stays on the mesh.
    bool raycast_reaches(const geometry::Vector3& from, const geometry::Vector3& to) const {
        const float start[3] = {from.x, from.z, from.y};
        const float end[3] = {to.x, to.z, to.y};
        // Narrow sideways, so the start must lie practically on the mesh, but tolerant in height.
        const float extents[3] = {0.01f, 1.0f, 0.01f};
        dtPolyRef start_ref = 0;
        float on[3];
        if (dtStatusFailed(query_->findNearestPoly(start, extents, &filter_, &start_ref, on)) || start_ref == 0) {
            return false;
        }
        float t = 0, normal[3];
        dtPolyRef path[512];
        int path_count = 0;
        query_->raycast(start_ref, start, end, &filter_, &t, normal, path, &path_count, 512);
        // Detour sets t to FLT_MAX when the ray meets no wall; otherwise it is the fraction
        // walked, such as 0.4.
        return t == FLT_MAX;
    }

    // The corridor of polygons from one place to another and the straight
    // path along it; the number of straight-path points, 0 when none.
    int find_straight_path(const geometry::Vector3& from, const geometry::Vector3& to, float* points,
                           int capacity) const {
        const float start[3] = {from.x, from.z, from.y};
        const float end[3] = {to.x, to.z, to.y};
        const float extents[3] = {0.5f, 1.0f, 0.5f};
        dtPolyRef start_ref = 0, end_ref = 0;
        float start_on[3], end_on[3];
        if (dtStatusFailed(query_->findNearestPoly(start, extents, &filter_, &start_ref, start_on)) ||
            dtStatusFailed(query_->findNearestPoly(end, extents, &filter_, &end_ref, end_on)) || start_ref == 0 ||
            end_ref == 0) {
            return 0;
        }
        dtPolyRef corridor[4096];
        int corridor_count = 0;
        // An end that cannot be reached is not a failure: the corridor then leads to the closest
        // polygon found, and the path stops there.
        if (dtStatusFailed(
                query_->findPath(start_ref, end_ref, start_on, end_on, &filter_, corridor, &corridor_count, 4096)) ||
            corridor_count == 0) {
            return 0;
        }
        int count = 0;
        // points needs room for three floats per point of capacity.
        query_->findStraightPath(start_on, end_on, corridor, corridor_count, points, nullptr, nullptr, &count,
                                 capacity);
        return count;
    }

    // Still owned here, and null until build has made it.
    const dtNavMeshQuery* get_query() const { return query_.get(); }
    const dtQueryFilter& get_filter() const { return filter_; }

private:
    // Detour's allocator made these objects, so its own functions must free them rather than
    // delete.
    struct MeshDeleter {
        void operator()(dtNavMesh* mesh) const { dtFreeNavMesh(mesh); }
    };
    struct QueryDeleter {
        void operator()(dtNavMeshQuery* query) const { dtFreeNavMeshQuery(query); }
    };
    // Declared before the query, which points into it, so that it is destroyed after it.
    std::unique_ptr<dtNavMesh, MeshDeleter> mesh_;
    std::unique_ptr<dtNavMeshQuery, QueryDeleter> query_;
    dtQueryFilter filter_;
};

}  // namespace zolt::test

// A navigation mesh and a navigation graph resource, as the engine checks
// them when a mesh is created and when a graph is loaded: an accepted mesh
// must allow every query the engine makes (locating, nearest in a box, the
// flood fill and straight walks between located places, group lookups)
// without leaving the resource, and an accepted graph every read of its
// links, connections, per-mesh lists and groups; a refusal must name the
// mesh or the graph.
// Input: the mesh size as four little-endian bytes, the mesh, then the graph.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_entry.h"
#include "zolt/navigation/navigation_graph_data.h"
#include "zolt/navigation/navigation_mesh_queries.h"

namespace {

namespace fuzz = zolt::fuzz;
using namespace zolt::navigation;
using zolt::geometry::Vector3;

constexpr uint32_t fuzz_mesh_number = 9;
constexpr uint32_t fuzz_graph_id = 0x000D0009;

void query_accepted_mesh(const uint8_t* data) {
    MeshSurface surface;
    surface.view = NavigationMeshView(data);
    const NavigationMeshView& view = surface.view;
    const uint32_t triangles = view.get_triangle_count();
    std::vector<uint8_t> states(triangles), marks(triangles, 0);
    for (uint32_t t = 0; t < triangles; ++t) {
        states[t] = view.get_triangle(t).state;
    }
    surface.states = states.data();
    surface.marks = marks.data();
    // Points over the grid and beside it, in the world.
    const Vector3 origin = view.get_origin();
    const float gx = view.get_grid_origin_x() + origin.x, gy = view.get_grid_origin_y() + origin.y;
    const float size = view.get_cell_size();
    const Vector3 points[] = {
        {gx + 0.5f * size, gy + 0.5f * size, origin.z},
        {gx + 1.5f * size, gy + 2.5f * size, origin.z + 1},
        {gx - size, gy + size, origin.z},
        {gx + 1e4f, gy - 3, origin.z},
    };
    MeshHit located[4];
    for (uint32_t i = 0; i < 4; ++i) {
        located[i] = locate(surface, points[i]);
        fuzz::expect(located[i].triangle == no_triangle || located[i].triangle < triangles,
                     "locate answers a triangle past the count");
        const MeshHit near = find_nearest_in_box(surface, points[i], 2 * size, 100, 255);
        fuzz::expect(near.triangle == no_triangle || near.triangle < triangles,
                     "the box search answers a triangle past the count");
    }
    if (triangles > 0) {
        find_nearest_reachable(surface, 0, points[1], 1e6f, 255);
        for (uint8_t mark : marks) {
            fuzz::expect(mark == 0, "the flood fill leaves a mark behind");
        }
        for (uint32_t t = 0; t < triangles && t < 64; ++t) {
            for (uint32_t i = 0; i < view.get_edge_count_of(t); ++i) {
                get_triangle_corner(view, t, i);
            }
        }
    }
    for (uint32_t a = 0; a < 4; ++a) {
        for (uint32_t b = 0; b < 4; ++b) {
            if (located[a].triangle != no_triangle && located[b].triangle != no_triangle) {
                walk_straight(surface, located[a].triangle, located[a].position, located[b].triangle,
                              located[b].position, a == 0);
            }
        }
    }
    for (uint32_t c = 0; c < view.get_corner_count(); ++c) {
        view.get_corner(c);
    }
    for (uint32_t p = 0; p < view.get_point_count(); ++p) {
        view.get_point(p);
    }
    for (uint32_t l = 0; l < view.get_link_count(); ++l) {
        view.get_link(l);
    }
}

void read_accepted_graph(const uint8_t* data) {
    const NavigationGraphView view(data);
    for (uint32_t l = 0; l < view.get_link_count(); ++l) {
        view.get_link(l);
    }
    for (uint32_t c = 0; c < view.get_connection_count(); ++c) {
        const GraphConnectionRecord connection = view.get_connection(c);
        fuzz::expect(connection.links[0] < view.get_link_count() && connection.links[1] < view.get_link_count(),
                     "an accepted connection names a missing link");
    }
    const auto read_list = [&](const GraphListRecord& list) {
        for (uint32_t i = 0; i < list.count; ++i) {
            fuzz::expect(view.get_index(list.first + i) < view.get_link_count(),
                         "an accepted list names a missing link");
        }
    };
    for (uint32_t m = 0; view.has_mesh_entries() && m < graph_layout::mesh_entry_count; ++m) {
        read_list(view.get_mesh_entry(m));
    }
    for (uint32_t g = 0; g < view.get_group_count(); ++g) {
        read_list(view.get_group(g));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 65536) {
        return 0;
    }
    uint32_t mesh_size;
    std::memcpy(&mesh_size, data, sizeof mesh_size);
    const auto rest = static_cast<uint32_t>(size - 4);
    mesh_size = mesh_size % (rest + 1);
    // Exactly sized copies, so the sanitizer sees any read past either one.
    const std::vector<uint8_t> mesh(data + 4, data + 4 + mesh_size);
    const std::vector<uint8_t> graph(data + 4 + mesh_size, data + size);
    std::string error;
    if (check_navigation_mesh(fuzz_mesh_number, mesh.data(), mesh_size, &error)) {
        query_accepted_mesh(mesh.data());
    } else {
        fuzz::expect(error.rfind("navigation mesh 9 (resource 0x000c0009): ", 0) == 0,
                     "a refused mesh does not name the mesh");
    }
    if (check_navigation_graph(fuzz_graph_id, graph.data(), static_cast<uint32_t>(graph.size()), &error)) {
        read_accepted_graph(graph.data());
    } else {
        fuzz::expect(error.rfind("navigation graph 0x000d0009: ", 0) == 0, "a refused graph does not name the graph");
    }
    return 0;
}

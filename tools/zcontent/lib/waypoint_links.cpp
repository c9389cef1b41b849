#include "waypoint_links.h"

#include <vector>

#include "zolt/navigation/navigation_mesh_queries.h"

namespace zolt::tools {

namespace {

// A search leaves its start only through the waypoints in the start's
// triangle that see it, and a corner sees only what lies past its wedge: so
// every triangle gets a point (id 0) at its centre, which sees all of it.
void add_centre_points(navigation::NavigationMeshDescription* mesh) {
    for (const navigation::NavigationPolygonDescription& polygon : mesh->polygons) {
        geometry::Vector3 centre;
        for (const uint32_t v : polygon.vertices) {
            centre = centre + mesh->vertices[v];
        }
        mesh->points.push_back({centre * (1.0f / float(polygon.vertices.size())), 0});
    }
}

struct BuiltSurface {
    std::vector<uint8_t> bytes, states, marks;
    navigation::MeshSurface surface;

    bool build(uint32_t mesh_number, const navigation::NavigationMeshDescription& mesh, std::string* error) {
        if (!navigation::build_navigation_mesh(mesh_number, mesh, &bytes, error)) {
            return false;
        }
        surface.view = navigation::NavigationMeshView(bytes.data());
        states.assign(surface.view.get_triangle_count(), 0);
        marks.assign(states.size(), 0);
        surface.states = states.data();
        surface.marks = marks.data();
        return true;
    }

    // Both ways, as a link is walked either way.
    bool walks(const navigation::MeshHit& from, const navigation::MeshHit& to) const {
        return from.triangle != navigation::no_triangle && to.triangle != navigation::no_triangle &&
               navigation::walk_straight(surface, from.triangle, from.position, to.triangle, to.position, true) &&
               navigation::walk_straight(surface, to.triangle, to.position, from.triangle, from.position, true);
    }
};

}  // namespace

bool walks_straight_between(uint32_t mesh_number, const navigation::NavigationMeshDescription& mesh,
                            const geometry::Vector3& a, const geometry::Vector3& b, bool* walks, std::string* error) {
    BuiltSurface built;
    if (!built.build(mesh_number, mesh, error)) {
        return false;
    }
    // Found from half a metre above, as the ends may be given on the floor
    // under a step's top.
    const geometry::Vector3 above{0, 0, 0.5f};
    *walks = built.walks(navigation::locate(built.surface, a + above), navigation::locate(built.surface, b + above));
    return true;
}

bool link_visible_waypoints(uint32_t mesh_number, navigation::NavigationMeshDescription* mesh, std::string* error) {
    mesh->links.clear();
    add_centre_points(mesh);
    BuiltSurface built;
    if (!built.build(mesh_number, *mesh, error)) {
        return false;
    }
    const navigation::MeshSurface& surface = built.surface;

    std::vector<navigation::MeshHit> places;
    for (const navigation::NavigationCornerDescription& corner : mesh->corners) {
        places.push_back(navigation::locate(surface, corner.standing));
    }
    for (const navigation::NavigationPointDescription& point : mesh->points) {
        places.push_back(navigation::locate(surface, point.position));
    }
    for (uint32_t a = 0; a < places.size(); ++a) {
        if (places[a].triangle == navigation::no_triangle) {
            continue;
        }
        for (uint32_t b = a + 1; b < places.size(); ++b) {
            if (!built.walks(places[a], places[b])) {
                continue;
            }
            navigation::MeshLink link;
            link.waypoint_a = a;
            link.waypoint_b = b;
            link.cost = geometry::length(places[b].position - places[a].position);
            link.bidirectional = 1;
            link.walk_test = 1;
            mesh->links.push_back(link);
        }
    }
    return true;
}

}  // namespace zolt::tools

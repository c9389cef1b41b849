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

}  // namespace

bool link_visible_waypoints(uint32_t mesh_number, navigation::NavigationMeshDescription* mesh, std::string* error) {
    mesh->links.clear();
    add_centre_points(mesh);
    std::vector<uint8_t> bytes;
    if (!navigation::build_navigation_mesh(mesh_number, *mesh, &bytes, error)) {
        return false;
    }
    navigation::MeshSurface surface;
    surface.view = navigation::NavigationMeshView(bytes.data());
    std::vector<uint8_t> states(surface.view.get_triangle_count(), 0), marks(states.size(), 0);
    surface.states = states.data();
    surface.marks = marks.data();

    std::vector<navigation::MeshHit> places;
    for (const navigation::NavigationCornerDescription& corner : mesh->corners) {
        places.push_back(navigation::locate(surface, corner.standing));
    }
    for (const navigation::NavigationPointDescription& point : mesh->points) {
        places.push_back(navigation::locate(surface, point.position));
    }
    const auto walks = [&](const navigation::MeshHit& from, const navigation::MeshHit& to) {
        return navigation::walk_straight(surface, from.triangle, from.position, to.triangle, to.position, true);
    };
    for (uint32_t a = 0; a < places.size(); ++a) {
        if (places[a].triangle == navigation::no_triangle) {
            continue;
        }
        for (uint32_t b = a + 1; b < places.size(); ++b) {
            if (places[b].triangle == navigation::no_triangle || !walks(places[a], places[b]) ||
                !walks(places[b], places[a])) {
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

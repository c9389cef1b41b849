/*
 * Builds a closed triangle mesh around a spot or point light and derives from it what a masked
 * light pass needs. One helper yields the corners and a constant index table for the light's type.
 * The mask path copies the corners out and adds the screen rectangle and the test for an eye
 * inside the volume, while the debug path draws the same triangles as lines.
 */
#include "zolt/renderer/lights/light_mask.h"

#include "libs/geometry/plane.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/utility/fatal_error.h"
#include "zolt/renderer/debug_draw/debug_draw_primitives.h"
#include "zolt/renderer/debug_draw/debug_draw_world_outlines.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/lights/light_volume.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

namespace {

// Apex 0, base corners 1 to 4.
constexpr uint16_t spot_triangles[] = {0, 4, 3, 0, 3, 2, 0, 2, 1, 0, 1, 4, 1, 2, 3, 1, 3, 4};
// Three rows of icosahedron per face: the first, 0 8 4, joins (b, a, 0), (0, b, a) and (a, 0, b).
constexpr uint16_t point_triangles[] = {0, 8, 4, 0,  5, 10, 2, 4, 9, 2,  11, 5, 1,  6, 8,  1, 10, 7,  3, 9,
                                        6, 3, 7, 11, 0, 10, 8, 1, 8, 10, 2,  9, 11, 3, 11, 9, 4,  2,  0, 5,
                                        0, 2, 6, 1,  3, 7,  3, 1, 8, 6,  4,  9, 4,  6, 10, 5, 7,  11, 7, 5};
static_assert(sizeof(point_triangles) / sizeof(point_triangles[0]) == 60);

// a * a + b * b is 1, so every corner below lies at distance 1 from the centre.
constexpr float a = 0.5257311f;
constexpr float b = 0.8506508f;
constexpr geometry::Vector3 icosahedron[light_mask_vertex_capacity] = {
    {b, a, 0},  {-b, a, 0},  {b, -a, 0}, {-b, -a, 0}, {a, 0, b},  {a, 0, -b},
    {-a, 0, b}, {-a, 0, -b}, {0, b, a},  {0, -b, a},  {0, b, -a}, {0, -b, -a},
};

// Vertices are packed as three floats each: vertex 2 fills elements 6 to 8.
void store_vertex(LightMaskGeometry* geometry, uint32_t index, const geometry::Vector3& point) {
    geometry->vertices[3 * index] = point.x;
    geometry->vertices[3 * index + 1] = point.y;
    geometry->vertices[3 * index + 2] = point.z;
}

// The volume's corners in the world and its triangles; false for a light
// without a volume.
bool get_volume_mesh(LightRender& light, geometry::Vector3* points, uint32_t* point_count, const uint16_t** indices,
                     uint32_t* triangle_count) {
    switch (static_cast<LightType>(light.type)) {
    case LightType::directional:
        return false;
    case LightType::spot: {
        const geometry::Frustum& pyramid = get_light_clip_volume(light);
        for (uint32_t index = 0; index < 5; ++index) {
            points[index] = pyramid.points[index];
        }
        *point_count = 5;
        *indices = spot_triangles;
        *triangle_count = 6;
        return true;
    }
    case LightType::point: {
        // With a range of 10 the corners lie about 12.58 from the light and the middles of the
        // faces 10, so the mesh encloses the whole sphere instead of cutting into it.
        const float scale = light.range * icosahedron_face_scale;
        for (uint32_t index = 0; index < light_mask_vertex_capacity; ++index) {
            points[index] = light.position + icosahedron[index] * scale;
        }
        *point_count = light_mask_vertex_capacity;
        *indices = point_triangles;
        *triangle_count = 20;
        return true;
    }
    default:
        ZOLT_PANIC("Incorrect light type %u", static_cast<uint32_t>(light.type));
    }
}

void store_rectangle(LightMaskGeometry* geometry, const geometry::Rectangle& rectangle) {
    geometry->rectangle[0] = rectangle.x0;
    geometry->rectangle[1] = rectangle.y0;
    geometry->rectangle[2] = rectangle.x1;
    geometry->rectangle[3] = rectangle.y1;
}

}  // namespace

// On false the geometry is left unwritten. The vertices are copied into it, but indices points at
// a constant table that nobody has to free.
bool get_light_mask_geometry(LightRender& light, const VisibilityContext& view, LightMaskGeometry* geometry) {
    geometry::Vector3 points[light_mask_vertex_capacity];
    uint32_t point_count = 0;
    if (!get_volume_mesh(light, points, &point_count, &geometry->indices, &geometry->triangle_count)) {
        return false;
    }
    for (uint32_t index = 0; index < point_count; ++index) {
        store_vertex(geometry, index, points[index]);
    }
    geometry->vertex_count = point_count;
    if (static_cast<LightType>(light.type) == LightType::spot) {
        // Inside unless the eye stands clear of one of the faces: near
        // enough, the near plane may cut the faces in front of it.
        geometry->camera_inside = true;
        // The volume is convex, so standing in front of a single face is enough to be outside.
        // With near at 0.1, an eye 0.15 in front of a face still counts as inside, and one 0.25 in
        // front does not.
        for (const geometry::Plane& plane : get_light_clip_volume(light).planes) {
            if (geometry::get_plane_distance(plane, view.eye) > 2 * view.near) {
                geometry->camera_inside = false;
                break;
            }
        }
        // The screen rectangle takes exactly the five pyramid corners, while points has room for
        // the icosahedron's twelve.
        const geometry::Vector3 pyramid[5] = {points[0], points[1], points[2], points[3], points[4]};
        store_rectangle(geometry, view.get_pyramid_screen_rectangle(pyramid).rectangle);
        return true;
    }
    const float scale = light.range * icosahedron_face_scale;
    // Measured to the corners, the farthest parts of the mesh, so the test errs towards inside:
    // with range 10 and near 0.1 the limit is about 12.78, although the faces come as close as 10.
    geometry->camera_inside = geometry::length(view.eye - light.position) < scale + 2 * view.near;
    // Uses the sphere of the light's range, not the larger mesh, which keeps the rectangle
    // tighter.
    store_rectangle(geometry, view.get_sphere_screen_rectangle(light.position, light.range).rectangle);
    return true;
}

void draw_light_volume_outlines(DebugDrawState& state) {
    state.set_colour(light_volume_colour);
    core::for_each_live_object(&light_server, [](core::ServerObject* object) {
        LightRender& light = light_server.get_render(*static_cast<Light*>(object));
        geometry::Vector3 points[light_mask_vertex_capacity];
        uint32_t point_count = 0;
        const uint16_t* indices = nullptr;
        uint32_t triangle_count = 0;
        // Tested before glBegin, so that a light that is off or has no volume leaves no glBegin
        // without its glEnd.
        if (light.on == 0 || !get_volume_mesh(light, points, &point_count, &indices, &triangle_count)) {
            return;
        }
        opengl::gl.glBegin(GL_LINES);
        for (uint32_t triangle = 0; triangle < triangle_count; ++triangle) {
            const uint16_t* const corners = indices + 3 * triangle;
            // Edges shared by two triangles are drawn twice, and a spot light's base also shows
            // its diagonal from corner 1 to 3.
            for (uint32_t side = 0; side < 3; ++side) {
                const geometry::Vector3& from = points[corners[side]];
                const geometry::Vector3& to = points[corners[(side + 1) % 3]];
                opengl::gl.glVertex3f(from.x, from.y, from.z);
                opengl::gl.glVertex3f(to.x, to.y, to.z);
            }
        }
        opengl::gl.glEnd();
    });
}

}  // namespace zolt::renderer

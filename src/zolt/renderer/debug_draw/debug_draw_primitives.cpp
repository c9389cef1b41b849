/*
 * Draws debug primitives with immediate-mode OpenGL. begin sets a known fixed-function state and
 * forgets the cached modes; after it, draw_object applies one object's settings, loads its
 * transform and sends its shape, while draw_physics_geometry sends ready-made world-space
 * vertices; end puts back a fixed baseline for the view's own drawing. The mode and colour setters
 * share cached values and skip calls that would change nothing, so code that alters the same GL
 * state directly must also reset the cache. Modes may change only outside a glBegin and glEnd
 * pair.
 */
#include "zolt/renderer/debug_draw/debug_draw_primitives.h"

#include <utility>

#include "libs/geometry/script_trigonometry.h"
#include "libs/opengl/core_or_extension.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/simple_drawing.h"
#include "libs/utility/fatal_error.h"
#include "zolt/core/placement/placement.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/shaders/shader_target_setup.h"
#include "zolt/renderer/view/object_transform.h"

namespace zolt::renderer {

namespace {

using geometry::Vector3;
using opengl::gl;

constexpr uint32_t opaque_white = 0xFFFFFFFFu;

// Reorders ARGB into GL's red, green, blue, alpha; each cast keeps the low byte. 0x80FF4000 is
// sent as 255, 64, 0, 128.
void send_colour(uint32_t argb) {
    gl.glColor4ub(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                  static_cast<uint8_t>(argb >> 24));
}

void send_vertex(const Vector3& v) {
    gl.glVertex3f(v.x, v.y, v.z);
}

// Sends three segments, one along each axis, as six vertices. The caller must have a GL_LINES
// block open.
void send_cross(const Vector3& at) {
    const float h = debug_cross_half_size;
    send_vertex({at.x - h, at.y, at.z});
    send_vertex({at.x + h, at.y, at.z});
    send_vertex({at.x, at.y - h, at.z});
    send_vertex({at.x, at.y + h, at.z});
    send_vertex({at.x, at.y, at.z - h});
    send_vertex({at.x, at.y, at.z + h});
}

// With a count of 0 the points are not read and an empty block is sent, which draws nothing.
void draw_crosses(const Vector3* points, uint32_t count) {
    gl.glBegin(GL_LINES);
    for (uint32_t index = 0; index < count; ++index) {
        send_cross(points[index]);
    }
    gl.glEnd();
}

// The object's geometry from whichever navigation server owns it; none (at
// the default placement) when no server does.
NavigationDebugGeometry find_navigation_geometry(core::ObjectHandle object) {
    NavigationDebugGeometry geometry;
    // Path, obstacle and mesh are asked in that order and the first to return true wins. A hook
    // that was not installed is null and is passed over.
    for (const NavigationDebugSource source :
         {debug_draw_hooks.get_path_geometry, debug_draw_hooks.get_obstacle_geometry,
          debug_draw_hooks.get_navigation_mesh_geometry}) {
        if (source != nullptr && source(object, &geometry)) {
            return geometry;
        }
    }
    // A fresh value, because a source that returned false may already have written into the local
    // one.
    return NavigationDebugGeometry{};
}

// The corners must run round the outline; swapping two neighbours would make the quad cross
// itself.
void send_quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    send_vertex(a);
    send_vertex(b);
    send_vertex(c);
    send_vertex(d);
}

}  // namespace

Vector3 get_debug_circle_point(uint32_t index, float radius, float z) {
    // The modulo wraps the index after the last segment to 0, so a ring closes on exactly its
    // first point. A quarter of the way round is 0.25 turns, which gives (0, radius, z).
    const float turns = static_cast<float>(index % debug_circle_segments) / debug_circle_segments;
    return {geometry::script_trig::cosine(turns) * radius, geometry::script_trig::sine(turns) * radius, z};
}

void DebugDrawState::begin() {
    // With nothing marked as applied, the first call of each setter reaches GL, whatever state the
    // earlier drawing left.
    blending_mode_ = depth_mode_ = wireframe_ = none_applied;
    colour_applied_ = false;
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(GL_FALSE);
    gl.glDisable(GL_CULL_FACE);
    // Left over from the layers, these would drop primitives or parts of
    // them.
    gl.glDisable(GL_ALPHA_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_TEXTURE_2D);
    opengl::set_blend_equation(GL_FUNC_ADD);
    set_colour(opaque_white);
    gl.glMatrixMode(GL_MODELVIEW);
    // Each object overwrites the top of this stack; the matching pop in end brings the view's own
    // matrix back.
    gl.glPushMatrix();
}

// Pairs with begin, whose pushed matrix it pops. The other state is not restored to what it was
// before begin but set to fixed values.
void DebugDrawState::end() {
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPopMatrix();
    gl.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.glLineWidth(1.0f);
    gl.glDisable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
    send_colour(opaque_white);
    gl.glEnable(GL_CULL_FACE);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthMask(GL_TRUE);
    using shader_library::TargetSetupField;
    // The shader library remembers which setup it applied last and knows nothing of the direct GL
    // calls made here. Without forgetting these fields it could skip a setup that GL no longer
    // has.
    shader_library::forget_applied_target_setup(TargetSetupField::cull);
    shader_library::forget_applied_target_setup(TargetSetupField::depth);
    shader_library::forget_applied_target_setup(TargetSetupField::blend);
    shader_library::forget_applied_target_setup(TargetSetupField::alpha_test);
    shader_library::forget_applied_target_setup(TargetSetupField::stencil);
    // The next transform of the view's own drawing is loaded again.
    object_transform.changed = true;
    object_transform.cached_placement = 0;
}

void DebugDrawState::set_blending_mode(uint32_t mode) {
    if (mode == blending_mode_) {
        return;
    }
    switch (static_cast<BlendingMode>(mode)) {
    case BlendingMode::none:
        gl.glDisable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
        break;
    // The result is source * alpha + destination, so overlapping primitives brighten and alpha 0
    // adds nothing.
    case BlendingMode::additive:
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    // The result is source * destination: white leaves the picture as it is, black blackens it,
    // and the colour's alpha does not affect it.
    case BlendingMode::multiplicative:
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    case BlendingMode::alpha:
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    default:
        ZOLT_PANIC("Unexpected blending mode %d.", static_cast<int32_t>(mode));
    }
    // Recorded after the GL calls, so the cache names a mode that has been applied.
    blending_mode_ = mode;
}

// Each mode sets both the test and the write mask, so going from any mode to any other leaves
// nothing of the old one behind.
void DebugDrawState::set_depth_mode(uint32_t mode) {
    if (mode == depth_mode_) {
        return;
    }
    switch (static_cast<DepthMode>(mode)) {
    case DepthMode::test:
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthMask(GL_FALSE);
        break;
    case DepthMode::test_and_write:
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthMask(GL_TRUE);
        break;
    // The primitive shows through everything drawn before it and leaves the depth buffer as it
    // was.
    case DepthMode::off:
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDepthMask(GL_FALSE);
        break;
    default:
        ZOLT_PANIC("Unexpected depth mode %d.", static_cast<int32_t>(mode));
    }
    depth_mode_ = mode;
}

void DebugDrawState::set_wireframe(uint32_t wireframe) {
    if (wireframe != wireframe_) {
        gl.glPolygonMode(GL_FRONT_AND_BACK, wireframe != 0 ? GL_LINE : GL_FILL);
        wireframe_ = wireframe;
    }
}

void DebugDrawState::set_colour(uint32_t colour) {
    // A separate flag is needed because every 32-bit word is a possible colour, so none is free to
    // mean that nothing was sent yet.
    if (!colour_applied_ || colour != colour_) {
        send_colour(colour);
        colour_ = colour;
        colour_applied_ = true;
    }
}

// Applies the settings, then the transform, then the shape. The order matters: GL accepts no mode
// changes once a shape has opened its vertex block.
void DebugDrawState::draw_object(const DebugDrawObject& object) {
    const DebugDrawSettings& settings = object.get_settings();
    if (settings.type >= debug_draw_type_count) {
        ZOLT_PANIC("Unexpected debug draw object type %u.", settings.type);
    }
    set_wireframe(settings.wireframe);
    // Not cached, so it is sent for each object.
    gl.glLineWidth(settings.line_width);
    set_blending_mode(settings.blending_mode);
    set_colour(settings.colour);
    set_depth_mode(settings.depth_mode);
    // Must come before apply_transform, which takes the position and rotation from it; draw_shape
    // later reads the same result. Other kinds reset it to empty, so no geometry of an earlier
    // object lingers.
    navigation_ = settings.type == static_cast<uint32_t>(DebugDrawType::navigation_object)
                      ? find_navigation_geometry(settings.navigation_object)
                      : NavigationDebugGeometry{};
    apply_transform(object);
    draw_shape(object);
}

void DebugDrawState::apply_transform(const DebugDrawObject& object) {
    const DebugDrawSettings& settings = object.get_settings();
    geometry::Quaternion rotation = geometry::identity_quaternion();
    Vector3 position;
    if (settings.type == static_cast<uint32_t>(DebugDrawType::navigation_object)) {
        rotation = navigation_.rotation;
        position = navigation_.position;
    } else {
        core::Placement* placement = core::get_placement_object(settings.placement);
        // A placement that is unset or gone falls back to the root placement, and without a root
        // to the initial position and the identity rotation.
        if (placement == nullptr) {
            placement = core::get_root_placement();
        }
        if (placement != nullptr) {
            position = placement->get_world_position();
            if ((settings.transform_flags & debug_draw_position_only) == 0) {
                rotation = placement->get_world_rotation();
            }
        }
    }
    set_object_matrix(rotation, position);
    gl.glMatrixMode(GL_MODELVIEW);
    // Loads rather than multiplies, so transforms of successive objects do not pile up.
    opengl::load_matrix(object_transform.object);
}

void DebugDrawState::draw_shape(const DebugDrawObject& object) {
    const DebugDrawSettings& settings = object.get_settings();
    const bool wireframe = settings.wireframe != 0;
    Vector3 points[debug_draw_point_count];
    // All four points are resolved whatever the kind; kinds that need fewer use the first ones, as
    // a line does with points 0 and 1.
    for (uint32_t index = 0; index < debug_draw_point_count; ++index) {
        points[index] = object.get_point(index);
    }
    // There is no default case: draw_object has already stopped on a type out of range.
    switch (static_cast<DebugDrawType>(settings.type)) {
    case DebugDrawType::point:
        draw_crosses(points, 1);
        break;
    case DebugDrawType::line:
        gl.glBegin(GL_LINES);
        send_vertex(points[0]);
        send_vertex(points[1]);
        gl.glEnd();
        draw_crosses(points, 2);
        break;
    case DebugDrawType::triangle:
        draw_polygon(points, 3, wireframe);
        break;
    case DebugDrawType::quad:
        draw_polygon(points, 4, wireframe);
        break;
    case DebugDrawType::box:
        draw_box(settings.size, wireframe);
        break;
    case DebugDrawType::cylinder:
        // Radius comes from size.x and height from size.z; size.y is not used. A box reads size as
        // full extents, while a sphere takes size.x as its radius.
        draw_cylinder(settings.size.x, settings.size.z, wireframe);
        break;
    case DebugDrawType::sphere:
        draw_sphere(settings.size.x);
        break;
    case DebugDrawType::axes:
        draw_axes(settings.colour);
        break;
    case DebugDrawType::navigation_object:
        draw_navigation_geometry(wireframe);
        break;
    case DebugDrawType::screen_element:
        draw_screen_element(points[0], settings.size);
        break;
    }
}

void DebugDrawState::draw_navigation_geometry(bool wireframe) {
    const NavigationDebugGeometry& geometry = navigation_;
    // Counts are in triangles, with three vertices each, so 2 triangles read 6 entries. When there
    // are none, both fill and outline are skipped.
    if (geometry.triangle_count != 0) {
        gl.glBegin(GL_TRIANGLES);
        for (uint32_t index = 0; index < geometry.triangle_count * 3; ++index) {
            send_vertex(geometry.triangles[index]);
        }
        gl.glEnd();
        if (!wireframe) {
            // The cells' outlines over their fill.
            set_wireframe(1);
            gl.glBegin(GL_TRIANGLES);
            for (uint32_t index = 0; index < geometry.triangle_count * 3; ++index) {
                send_vertex(geometry.triangles[index]);
            }
            gl.glEnd();
            // Back to filled, as the object asked, so the GL mode and the cached value agree
            // again.
            set_wireframe(0);
        }
    }
    gl.glBegin(GL_LINES);
    // Each edge is a pair of vertices: 5 edges read 10 entries.
    for (uint32_t index = 0; index < geometry.edge_count * 2; ++index) {
        send_vertex(geometry.edges[index]);
    }
    gl.glEnd();
    draw_crosses(geometry.nodes, geometry.node_count);
}

// Takes 3 or 4 corners, already in order round the outline. The count picks the primitive: 3 gives
// a triangle and anything else is sent as quads.
void DebugDrawState::draw_polygon(const Vector3* corners, uint32_t count, bool wireframe) {
    gl.glBegin(count == 3 ? GL_TRIANGLES : GL_QUADS);
    for (uint32_t index = 0; index < count; ++index) {
        send_vertex(corners[index]);
    }
    gl.glEnd();
    if (!wireframe) {
        // The outline over the fill, so the corners stay visible through
        // blending.
        set_wireframe(1);
        gl.glBegin(count == 3 ? GL_TRIANGLES : GL_QUADS);
        for (uint32_t index = 0; index < count; ++index) {
            send_vertex(corners[index]);
        }
        gl.glEnd();
        set_wireframe(0);
    }
    draw_crosses(corners, count);
}

void DebugDrawState::draw_box(const Vector3& size, bool wireframe) {
    const Vector3 h = size * 0.5f;
    // Corners 0 to 3 circle the bottom and 4 to 7 the top, each directly above the one four lower.
    // A size of (2, 2, 2) puts corner 0 at (-1, -1, -1) and corner 6 at (1, 1, 1).
    const Vector3 c[8] = {
        {-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
        {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z},
    };
    gl.glBegin(GL_QUADS);
    send_quad(c[0], c[1], c[5], c[4]);
    send_quad(c[1], c[2], c[6], c[5]);
    send_quad(c[2], c[3], c[7], c[6]);
    send_quad(c[3], c[0], c[4], c[7]);
    // As a wireframe the four sides already hold every edge.
    if (!wireframe) {
        send_quad(c[3], c[2], c[1], c[0]);
        send_quad(c[4], c[5], c[6], c[7]);
    }
    gl.glEnd();
}

// Stands on z = 0 and rises to height, unlike the box, which is centred on its origin.
void DebugDrawState::draw_cylinder(float radius, float height, bool wireframe) {
    gl.glBegin(GL_QUADS);
    for (uint32_t index = 0; index < debug_circle_segments; ++index) {
        // On the last segment index + 1 wraps to 0 in get_debug_circle_point, which closes the
        // wall.
        send_quad(get_debug_circle_point(index, radius, 0), get_debug_circle_point(index + 1, radius, 0),
                  get_debug_circle_point(index + 1, radius, height), get_debug_circle_point(index, radius, height));
    }
    gl.glEnd();
    // The wall quads already hold both rims as edges, so a wireframe needs no caps.
    if (wireframe) {
        return;
    }
    for (const float z : {0.0f, height}) {
        gl.glBegin(GL_POLYGON);
        for (uint32_t index = 0; index < debug_circle_segments; ++index) {
            send_vertex(get_debug_circle_point(index, radius, z));
        }
        gl.glEnd();
    }
}

void DebugDrawState::draw_sphere(float radius) {
    namespace trig = geometry::script_trig;
    const auto ring = [radius](uint32_t band) {
        // Latitude runs from -0.25 to 0.25 turns. Band 0 gives ring radius 0 at z = -radius, the
        // middle gives the full radius at z = 0, and the last ring is the top pole.
        const float latitude = -0.25f + 0.5f * static_cast<float>(band) / debug_circle_segments;
        return std::pair{trig::cosine(latitude) * radius, trig::sine(latitude) * radius};
    };
    gl.glBegin(GL_QUADS);
    for (uint32_t band = 0; band < debug_circle_segments; ++band) {
        const auto [low_radius, low_z] = ring(band);
        // The next band computes this ring again from the same number, so the two meet without a
        // gap. At the poles one side of each quad shrinks to a point.
        const auto [high_radius, high_z] = ring(band + 1);
        for (uint32_t index = 0; index < debug_circle_segments; ++index) {
            send_quad(get_debug_circle_point(index, low_radius, low_z),
                      get_debug_circle_point(index + 1, low_radius, low_z),
                      get_debug_circle_point(index + 1, high_radius, high_z),
                      get_debug_circle_point(index, high_radius, high_z));
        }
    }
    gl.glEnd();
}

// Unit-length axes in the object's own space, so they show its placement's rotation: x red, y
// green, z blue. The colour passed in is not drawn, only made current again at the end.
void DebugDrawState::draw_axes(uint32_t colour) {
    constexpr uint32_t axis_colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const Vector3 ends[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        set_colour(axis_colours[axis]);
        gl.glBegin(GL_LINES);
        send_vertex({});
        send_vertex(ends[axis]);
        gl.glEnd();
    }
    set_colour(colour);
}

void DebugDrawState::draw_screen_element(const Vector3& corner, const Vector3& size) {
    const FrameBufferState& frame = get_frame_buffer_state();
    // Replaces both matrices for this one quad, so the object's transform has no effect on it.
    // Both are pushed first because the projection belongs to the view.
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    // One unit is one pixel, with the origin at the bottom left. A corner of (10, 20) with size
    // (100, 50) covers x from 10 to 110 and y from 20 to 70.
    gl.glOrtho(0, frame.viewport_width, 0, frame.viewport_height, -1, 1);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glBegin(GL_QUADS);
    send_quad({corner.x, corner.y, 0}, {corner.x + size.x, corner.y, 0}, {corner.x + size.x, corner.y + size.y, 0},
              {corner.x, corner.y + size.y, 0});
    gl.glEnd();
    // A pop acts on the stack of the current matrix mode, so the modelview is popped before
    // switching to the projection. The mode then returns to modelview, which the other drawing
    // methods expect.
    gl.glPopMatrix();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
}

// For vertices already in world space: the object part of the transform becomes the identity and
// only the view remains.
void DebugDrawState::load_world_transform() {
    set_object_matrix(geometry::identity_quaternion(), {});
    gl.glMatrixMode(GL_MODELVIEW);
    opengl::load_matrix(object_transform.object);
}

void DebugDrawState::draw_physics_geometry(const PhysicsDebugGeometry& geometry) {
    load_world_transform();
    set_blending_mode(static_cast<uint32_t>(BlendingMode::alpha));
    const auto send_all = [](GLenum mode, const DebugVertex* vertices, uint32_t count) {
        // Empty or absent lists are skipped before the block opens, so a caller may fill in only
        // the kinds it has.
        if (vertices == nullptr || count == 0) {
            return;
        }
        gl.glBegin(mode);
        for (uint32_t index = 0; index < count; ++index) {
            send_colour(vertices[index].colour);
            gl.glVertex3f(vertices[index].x, vertices[index].y, vertices[index].z);
        }
        gl.glEnd();
    };
    send_all(GL_POINTS, geometry.points, geometry.point_count);
    // The line and triangle counts are in primitives and send_all wants vertices: 3 lines send 6,
    // 3 triangles send 9.
    send_all(GL_LINES, geometry.lines, geometry.line_count * 2);
    send_all(GL_TRIANGLES, geometry.triangles, geometry.triangle_count * 3);
    // The vertices sent their colours past set_colour, so the cached one no longer tells what GL
    // holds. Without this, an object whose colour equals the cached one would be drawn in the last
    // vertex's colour.
    colour_applied_ = false;
}

}  // namespace zolt::renderer

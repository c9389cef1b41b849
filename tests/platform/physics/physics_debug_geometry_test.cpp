/*
 * Switches the SDK's visualization parameters on and off and checks the lines that the scene
 * collects for them. The tests place actors, set a scale and a kind of drawing, collect into a
 * DebugGeometry and then tell the lines apart by colour. Line vertices come in pairs, one pair to
 * a segment, so the expected counts are twice the number of edges. The same geometry object is
 * collected into repeatedly, which also shows that old content is replaced and not added to.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics_test_support.h"
#include "platform/physics/physics_debug_geometry.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
using geometry::Vector3;

using PhysicsDebugGeometry = PhysicsWorld;

// Compares each component on its own with an absolute tolerance, which suits the small coordinates
// used here; a NaN makes it false.
bool debug_vertex_is_at(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// Every line vertex of the colour lies within the box about the centre, and
// some reach its faces: the shape is drawn where it stands.
void expect_lines_outline_box(const ps::DebugGeometry& geometry, uint32_t colour, const Vector3& centre,
                              float half_extent, const char* what) {
    uint32_t vertices = 0;
    float largest = 0.0f;
    for (const ps::DebugGeometryVertex& vertex : geometry.lines) {
        // One collection holds the lines of several actors, and the colour is what separates the
        // shape in question from the rest.
        if (vertex.colour != colour) {
            continue;
        }
        ++vertices;
        for (const float offset :
             {vertex.position.x - centre.x, vertex.position.y - centre.y, vertex.position.z - centre.z}) {
            EXPECT_LE(std::fabs(offset), half_extent + 0.1f) << what;
            // The largest offset over all vertices and all three axes. It shows that the lines
            // reach a face somewhere, not that they reach every face.
            largest = std::max(largest, std::fabs(offset));
        }
    }
    // Twelve edges of two vertices each. The count also catches a shape that was not drawn at all,
    // for which the limit in the loop would have nothing to test.
    EXPECT_GE(vertices, 24u) << what << ": twelve edges at least";
    EXPECT_GE(largest, half_extent - 0.1f) << what;
}

TEST_F(PhysicsDebugGeometry, NothingIsCollectedWhileTheScaleIsZeroOrAStepIsInFlight) {
    add_box({0, 0, 1}, 0.5f);
    sdk_->set_parameter(ps::parameter::visualize_world_axes, 1.0f);
    sdk_->set_parameter(ps::parameter::visualize_collision_shapes, 1.0f);
    ps::DebugGeometry geometry;
    // A leftover point, to show that a refused collection still empties the geometry.
    geometry.points.push_back({});
    EXPECT_FALSE(scene_->collect_debug_geometry(geometry));
    EXPECT_TRUE(geometry.points.empty());
    EXPECT_TRUE(geometry.lines.empty());

    // The scale alone switches nothing on.
    sdk_->set_parameter(ps::parameter::visualize_world_axes, 0.0f);
    sdk_->set_parameter(ps::parameter::visualize_collision_shapes, 0.0f);
    sdk_->set_parameter(ps::parameter::visualization_scale, 1.0f);
    // The answer tells whether a collection took place, not whether it found something: with the
    // scale set and each kind of drawing off it is true and the lines are empty.
    EXPECT_TRUE(scene_->collect_debug_geometry(geometry));
    EXPECT_TRUE(geometry.lines.empty());

    // Nor while a step is in flight.
    sdk_->set_parameter(ps::parameter::visualize_world_axes, 1.0f);
    // The step is in flight from here until fetch_results, which is told to wait for its end. The
    // same request then succeeds with no parameter changed.
    scene_->simulate(step);
    EXPECT_FALSE(scene_->collect_debug_geometry(geometry));
    EXPECT_TRUE(geometry.lines.empty());
    ASSERT_TRUE(scene_->fetch_results(true));
    EXPECT_TRUE(scene_->collect_debug_geometry(geometry));
    // Three axes of two vertices each. The box adds none, since the drawing of shapes is still
    // off.
    EXPECT_EQ(geometry.lines.size(), 6u);
}

TEST_F(PhysicsDebugGeometry, WorldAxesAreScaledLinesFromTheOriginInTheirColours) {
    sdk_->set_parameter(ps::parameter::visualization_scale, 2.0f);
    sdk_->set_parameter(ps::parameter::visualize_world_axes, 1.5f);
    ps::DebugGeometry geometry;
    ASSERT_TRUE(scene_->collect_debug_geometry(geometry));
    ASSERT_EQ(geometry.lines.size(), 6u);
    // The length is the product of the scale and the axes' own parameter: 2 * 1.5 = 3.
    const Vector3 ends[] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}};
    const uint32_t colours[] = {ps::debug_colour::axis_x, ps::debug_colour::axis_y, ps::debug_colour::axis_z};
    for (int axis = 0; axis < 3; ++axis) {
        // Axis n owns the vertices 2n and 2n + 1, origin first: the z axis is at 4 and 5.
        EXPECT_TRUE(debug_vertex_is_at(geometry.lines[2 * axis].position, {0, 0, 0})) << axis;
        EXPECT_TRUE(debug_vertex_is_at(geometry.lines[2 * axis + 1].position, ends[axis])) << axis;
        EXPECT_EQ(geometry.lines[2 * axis].colour, colours[axis]);
        EXPECT_EQ(geometry.lines[2 * axis + 1].colour, colours[axis]);
    }
}

TEST_F(PhysicsDebugGeometry, ShapesAndBoundsFollowTheActorsAndTheirVisualizationFlags) {
    add_ground();
    ps::Actor* const box = add_box({4, 5, 6}, 0.5f);
    // The drawn shape is expected to include the skin on top of the 0.5 asked for. No step is run
    // in this test, so the box stays at its starting place in the air.
    const float half = 0.5f + skin;
    sdk_->set_parameter(ps::parameter::visualization_scale, 1.0f);
    sdk_->set_parameter(ps::parameter::visualize_collision_shapes, 1.0f);
    ps::DebugGeometry geometry;
    ASSERT_TRUE(scene_->collect_debug_geometry(geometry));
    expect_lines_outline_box(geometry, ps::debug_colour::awake_shape, {4, 5, 6}, half, "awake box");
    bool ground_drawn = false;
    for (const ps::DebugGeometryVertex& vertex : geometry.lines) {
        ground_drawn |= vertex.colour == ps::debug_colour::static_shape;
    }
    EXPECT_TRUE(ground_drawn);

    // Sleep changes the colour and nothing else: the outline must be found again at the same place
    // and size.
    box->put_to_sleep();
    ASSERT_TRUE(scene_->collect_debug_geometry(geometry));
    expect_lines_outline_box(geometry, ps::debug_colour::sleeping_shape, {4, 5, 6}, half, "sleeping box");

    // Bounds alone: the box's twelve edges, none for the endless plane.
    sdk_->set_parameter(ps::parameter::visualize_collision_shapes, 0.0f);
    sdk_->set_parameter(ps::parameter::visualize_collision_aabbs, 1.0f);
    ASSERT_TRUE(scene_->collect_debug_geometry(geometry));
    // An exact count, so it fails if shape lines from the collection before are kept or if the
    // plane adds bounds of its own.
    EXPECT_EQ(geometry.lines.size(), 24u);
    expect_lines_outline_box(geometry, ps::debug_colour::bounds, {4, 5, 6}, half, "bounds");

    // A shape not visualized is left out.
    box->get_shape(0)->set_flag(ps::shape_flag::visualization, false);
    ASSERT_TRUE(scene_->collect_debug_geometry(geometry));
    EXPECT_TRUE(geometry.lines.empty());
}

}  // namespace
}  // namespace zolt::test

// Debug primitives drawn in the GL harness: each type through a viewport's
// debug-draw layer at the pixels its camera projects it to, and the blending,
// depth, wireframe and mask settings with the server drawing straight into
// a frame whose colours and depths the test sets itself.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/renderer/batcher/batcher_test_support.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {
namespace {

using geometry::Vector3;
using opengl::gl;
using test_support::Pixel;
namespace p = debug_draw_property;

core::Property make_word(uint32_t value) {
    core::Property property;
    property.set_u32(0x03000000, value);
    return property;
}

core::Property make_vector(const Vector3& v) {
    core::Property property;
    const float values[3] = {v.x, v.y, v.z};
    property.set_floats(0x30000000, values, 3);
    return property;
}

// A channel counts as dark below 8 of 255, which leaves room for small deviations. Alpha is not
// looked at, and a single channel at 8 or more makes the pixel lit.
bool is_dark(const Pixel& pixel) {
    return pixel[0] < 8 && pixel[1] < 8 && pixel[2] < 8;
}

// One debug-draw object serves a whole test, and its settings stay until they are set again.
// Drawing goes either through a camera and viewport with draw_view, or straight into a prepared
// frame with prepare_direct_frame followed by render_direct.
class DebugDrawView : public test_support::BatcherWorld {
protected:
    void SetUp() override {
        BatcherWorld::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the servers are touched.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        core::placement_server.register_server();
        camera_server.register_server();
        viewport_server.register_server();
        debug_draw_server.register_server();
        object_ = static_cast<DebugDrawObject*>(debug_draw_server.create_object_internal(0));
        ASSERT_NE(object_, nullptr);
        set(p::mask, 1);
        // Both the object's mask and the server's are 1. They must share a bit for the object to
        // be drawn at all.
        debug_draw_server.set_mask(1);
        set(p::blending_mode, 0);
        set(p::depth_mode, 2);
        set(p::colour, 0xFF30C050);
    }
    // This runs even when SetUp stopped early, hence the checks for registration. The servers go
    // in the reverse of the order in which they were registered.
    void TearDown() override {
        if (navigation::dynamic_obstacle_server.is_registered()) {
            navigation::dynamic_obstacle_server.unregister_server();
        }
        // The hooks are global and may still point at a function set by the test that just ran, so
        // they are emptied before the next one.
        debug_draw_hooks = DebugDrawHooks{};
        // The debug-draw server is registered last in SetUp, so finding it registered means the
        // other three are too.
        if (debug_draw_server.is_registered()) {
            debug_draw_server.unregister_server();
            viewport_server.unregister_server();
            camera_server.unregister_server();
            core::placement_server.unregister_server();
        }
        BatcherWorld::TearDown();
    }

public:
    // The setters are public because the table's lambdas call them through a DebugDrawView
    // reference, which a derived test class may not do with protected members. A failed ASSERT
    // here leaves only the helper, and the test body carries on.
    void set(uint32_t id, uint32_t value) { ASSERT_TRUE(object_->set_property(id, make_word(value))) << id; }
    void set(uint32_t id, const Vector3& value) { ASSERT_TRUE(object_->set_property(id, make_vector(value))) << id; }
    void link(uint32_t id, core::ObjectHandle object) {
        core::Property link;
        link.set_u32(0x01000000, object);
        ASSERT_TRUE(object_->set_property(id, link)) << id;
    }
    // Each call makes a new placement and points the object at it. The placement from an earlier
    // call is not destroyed, only no longer linked.
    void place_at(const Vector3& position) {
        core::Placement* const placement = core::placement_server.create_placement();
        placement->set_world_position(position);
        core::Property link;
        link.set_u32(0x01000000, placement->get_handle());
        ASSERT_TRUE(object_->set_property(p::placement, link));
    }

protected:
    // A camera at the origin looking along +Y with Z up and 90 degrees
    // across, drawing the whole 64 x 64 window.
    void draw_view() {
        // The view is made on the first draw and then kept, so the rows of a table share one
        // camera and viewport.
        if (viewport_ == nullptr) {
            make_view();
        }
        viewport_server.update();
        ASSERT_TRUE(viewport_server.render_viewports());
    }
    // The horizontal field is given as a fraction of a full turn: 0.25 is 90 degrees. project()
    // relies on this lens and on the camera staying at the origin, so a change here must be
    // matched there.
    void make_view() {
        Camera* const camera = camera_server.create_camera();
        core::Property lens;
        lens.set_float(0x5000000, 0.25f);
        ASSERT_TRUE(camera->set_property(camera_property::horizontal_field_of_view, lens));
        lens.set_float(0x5000000, 0);
        ASSERT_TRUE(camera->set_property(camera_property::vertical_field_of_view, lens));
        auto* const viewport = static_cast<Viewport*>(viewport_server.create_object_internal(0));
        core::Property camera_handle;
        camera_handle.set_u32(0x10000FB, camera->get_handle());
        ASSERT_TRUE(viewport->set_property(0x10000FB, camera_handle));
        viewport_ = viewport;
    }

    // The window pixel the camera above puts a world point at.
    static std::pair<float, float> project(const Vector3& world) {
        // Half of the 64-pixel window is 32, and at 90 degrees a point with x equal to y lands on
        // the right edge. World point (1, 5, 1) gives 32 + 32 / 5 = 38.4 both ways. The point must
        // have y above zero, in front of the camera.
        return {32 + 32 * world.x / world.y, 32 + 32 * world.z / world.y};
    }
    // Lit somewhere within a pixel of where the point lands.
    bool is_lit_around(float x, float y) const {
        // Thin lines and points may be rasterised one pixel to either side, so a 3 x 3 block is
        // searched. For 38.4 that is pixels 37 to 39.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (!is_dark(read_pixel(static_cast<int32_t>(std::floor(x)) + dx,
                                        static_cast<int32_t>(std::floor(y)) + dy))) {
                    return true;
                }
            }
        }
        return false;
    }

    // Straight into the frame: clip coordinates (the transforms identity),
    // the colour and depth buffers cleared to the given values.
    void prepare_direct_frame(uint32_t background) {
        // With identity matrices, -1 to 1 in x and y spans the window, so x 0 falls on pixel 32.
        // The scissor test goes off because it would confine clearing as well as drawing.
        gl.glViewport(0, 0, width, height);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        clear_to(background);
    }
    void render_direct() {
        shader_library::reset_state();
        debug_draw_server.render();
    }
    // A quad drawn without the debug draw, writing depth.
    static void draw_plain_quad(float x0, float x1, float z, const std::array<uint8_t, 3>& colour) {
        // The state is set in full because debug drawing may have come just before with other
        // depth and blend settings. Smaller z is nearer: with the usual depth range, -0.5 is
        // stored as 0.25, 0 as 0.5 and 0.5 as 0.75, and GL_LESS keeps the smallest.
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LESS);
        gl.glDepthMask(GL_TRUE);
        gl.glDisable(GL_BLEND);
        gl.glColor4ub(colour[0], colour[1], colour[2], 255);
        gl.glBegin(GL_QUADS);
        gl.glVertex3f(x0, -1, z);
        gl.glVertex3f(x1, -1, z);
        gl.glVertex3f(x1, 1, z);
        gl.glVertex3f(x0, 1, z);
        gl.glEnd();
    }
    // The corners go round the edge of clip space, so in a direct frame the quad covers the pixels
    // the tests sample, at the one depth given by z.
    void set_full_quad(float z) {
        set(p::type, static_cast<uint32_t>(DebugDrawType::quad));
        set(p::first_point_vector, Vector3{-1, -1, z});
        set(p::first_point_vector + 1, Vector3{1, -1, z});
        set(p::first_point_vector + 2, Vector3{1, 1, z});
        set(p::first_point_vector + 3, Vector3{-1, 1, z});
    }

    // The pointer is obtained from the server in SetUp. A test that destroys the object must not
    // call set, link or place_at afterwards.
    DebugDrawObject* object_ = nullptr;
    Viewport* viewport_ = nullptr;
};

// Two steps of 255 are allowed for rounding in the blend and in the frame buffer. Only the three
// colour lanes are compared.
void expect_near(const Pixel& pixel, const std::array<int, 3>& expected, const char* what) {
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_NEAR(pixel[lane], expected[lane], 2) << what << " lane " << lane;
    }
}

// The rows run in turn on the same object, so points, size and placement from earlier rows remain.
// Each row therefore has to set whatever its own type depends on.
TEST_F(DebugDrawView, EachTypeAppearsWhereTheCameraProjectsIt) {
    struct Row {
        const char* name;
        DebugDrawType type;
        std::function<void(DebugDrawView&)> arrange;
        // World points that must be lit, and one that must stay dark.
        std::vector<Vector3> lit;
        // Without a dark point, a primitive that flooded the window would pass every lit check.
        Vector3 dark;
    };
    const std::vector<Row> rows = {
        {"point",
         DebugDrawType::point,
         [](DebugDrawView& t) {
             t.set(p::first_point_vector, Vector3{1, 5, 1});
         },
         {{1, 5, 1}},
         {-2, 5, -2}},
        {"line",
         DebugDrawType::line,
         [](DebugDrawView& t) {
             // The ends land at x 19.2 and 44.8 on row 19.2. Testing the middle as well shows that
             // the two points are joined.
             t.set(p::first_point_vector, Vector3{-2, 5, -2});
             t.set(p::first_point_vector + 1, Vector3{2, 5, -2});
         },
         {{-2, 5, -2}, {0, 5, -2}, {2, 5, -2}},
         {0, 5, 1}},
        {"triangle",
         DebugDrawType::triangle,
         [](DebugDrawView& t) {
             // The dark point lies within the triangle's bounding box but outside its left edge,
             // which at z 1.5 has come in to x -0.25. A filled rectangle would be caught here.
             t.set(p::first_point_vector, Vector3{-2, 5, -2});
             t.set(p::first_point_vector + 1, Vector3{2, 5, -2});
             t.set(p::first_point_vector + 2, Vector3{0, 5, 2});
         },
         {{0, 5, -0.6f}, {0, 5, 1.8f}},
         {-2, 5, 1.5f}},
        {"quad",
         DebugDrawType::quad,
         [](DebugDrawView& t) {
             t.set(p::first_point_vector, Vector3{-1, 5, -1});
             t.set(p::first_point_vector + 1, Vector3{1, 5, -1});
             t.set(p::first_point_vector + 2, Vector3{1, 5, 1});
             t.set(p::first_point_vector + 3, Vector3{-1, 5, 1});
         },
         {{0, 5, 0}, {0.9f, 5, 0.9f}},
         {2, 5, 2}},
        // The box's near face lies at y 4, one unit in front of its centre.
        {"box",
         DebugDrawType::box,
         [](DebugDrawView& t) {
             // The size gives full sides about the placement, so the near face reaches x 1 at y 4,
             // which is pixel 40. The lit point at 0.9 lands on 39.2 and the dark one at 1.6 on
             // 44.8.
             t.place_at({0, 5, 0});
             t.set(p::size, Vector3{2, 2, 2});
         },
         {{0, 4, 0}, {0.9f, 4, 0.9f}},
         {1.6f, 4, 1.6f}},
        {"cylinder",
         DebugDrawType::cylinder,
         [](DebugDrawView& t) {
             // The body rises from its placement instead of being centred on it: starting at z -1
             // with height 2 it reaches z 1. Centred, it would stop at z 0 and leave the lit point
             // at 0.5 dark.
             t.place_at({0, 5, -1});
             t.set(p::size, Vector3{1, 0, 2});
         },
         {{0, 4, -0.5f}, {0, 4, 0.5f}},
         {2, 5, 0}},
        {"sphere",
         DebugDrawType::sphere,
         [](DebugDrawView& t) {
             // Only the x size matters here, as the radius: the nearest surface point is 6 - 1 = 5
             // along y. The other two sizes are zero on purpose to show they are not needed.
             t.place_at({0, 6, 0});
             t.set(p::size, Vector3{1, 0, 0});
         },
         {{0, 5, 0}, {0, 5, 0.5f}},
         {1.5f, 5, 1.5f}},
        {"axes",
         DebugDrawType::axes,
         [](DebugDrawView& t) {
             // The camera looks along Y, so that axis is seen almost end on. Only points on the X
             // and Z axes, 0.55 from the placement, are tested.
             t.place_at({0.05f, 5, 0.05f});
         },
         {{0.6f, 5, 0.05f}, {0.05f, 5, 0.6f}},
         {-1, 5, -1}},
        {"navigation object",
         DebugDrawType::navigation_object,
         [](DebugDrawView& t) {
             // A dynamic obstacle's box, 1 m on each side, as its server
             // shows it: the edges in the box's own frame at its position.
             navigation::dynamic_obstacle_server.register_server();
             // The box is centred on its position, so a side of 1 at y 6 puts the near face at
             // 5.5. The lit points are on that face's bottom edge, left edge and upper right
             // corner. The dark centre shows that only edges are drawn.
             navigation::DynamicObstacle* const obstacle = navigation::dynamic_obstacle_server.create_obstacle();
             obstacle->set_extents({1, 1, 1});
             obstacle->set_position({1, 6, 1});
             t.link(p::navigation_object, obstacle->get_handle());
         },
         {{1, 5.5f, 0.5f}, {0.5f, 5.5f, 1}, {1.5f, 5.5f, 1.5f}},
         {1, 6, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Hooks are emptied before arrange runs, so anything arrange puts in place is still there
        // for the drawing.
        debug_draw_hooks = DebugDrawHooks{};
        set(p::type, static_cast<uint32_t>(row.type));
        row.arrange(*this);
        draw_view();
        for (const Vector3& point : row.lit) {
            const auto [x, y] = project(point);
            EXPECT_TRUE(is_lit_around(x, y)) << x << ", " << y;
        }
        const auto [x, y] = project(row.dark);
        // The dark check reads the one exact pixel. Searching the neighbours too could fail on an
        // edge that passes close by.
        EXPECT_TRUE(is_dark(read_pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)))) << x << ", " << y;
    }
}

TEST_F(DebugDrawView, AScreenElementIsPlacedInWindowPixels) {
    set(p::type, static_cast<uint32_t>(DebugDrawType::screen_element));
    set(p::first_point_vector, Vector3{10, 40, 0});
    set(p::size, Vector3{6, 4, 0});
    draw_view();
    // The point is the lower corner and the size counts pixels, so the element covers x 10 to 15
    // and y 40 to 43. The first and last covered pixels must have the colour.
    expect_near(read_pixel(10, 40), {0x30, 0xC0, 0x50}, "first pixel");
    expect_near(read_pixel(15, 43), {0x30, 0xC0, 0x50}, "last pixel");
    // These three are the first pixels past the right, upper and left sides. 10 + 6 = 16 is
    // already outside, which catches an element that is one pixel too large or shifted.
    EXPECT_TRUE(is_dark(read_pixel(16, 43)));
    EXPECT_TRUE(is_dark(read_pixel(15, 44)));
    EXPECT_TRUE(is_dark(read_pixel(9, 40)));
}

TEST_F(DebugDrawView, BlendingModesCombineWithTheFrame) {
    struct Row {
        const char* name;
        BlendingMode mode;
        uint32_t background;
        uint32_t colour;
        // In the multiplicative row, 200 x 128 / 255 is about 100. In the alpha row the source
        // weighs 128 / 255 and the frame 127 / 255, so red falls from 200 to about 100 while green
        // rises to 128.
        std::array<int, 3> expected;
    } const rows[] = {
        {"none", BlendingMode::none, 0xFFC86432, 0xFF204060, {0x20, 0x40, 0x60}},
        // Source times its alpha (128 / 255) plus what was there.
        {"additive", BlendingMode::additive, 0xFF400000, 0x80008000, {64, 64, 0}},
        {"multiplicative", BlendingMode::multiplicative, 0xFFC86432, 0xFF808080, {100, 50, 25}},
        {"alpha", BlendingMode::alpha, 0xFFC80000, 0x8000FF00, {100, 128, 0}},
    };
    set_full_quad(0);
    for (const Row& row : rows) {
        set(p::blending_mode, static_cast<uint32_t>(row.mode));
        set(p::colour, row.colour);
        // The result depends on what is already in the frame, so each row clears to its own
        // background, which also removes the previous row's quad.
        prepare_direct_frame(row.background);
        render_direct();
        expect_near(read_pixel(32, 32), row.expected, row.name);
    }
}

// The debug quad sits at z 0 over the whole window. Pixel 16 samples the left half, where nothing
// else is drawn beforehand, and pixel 48 the right half, where a nearer quad already is.
TEST_F(DebugDrawView, DepthModesTestAndWriteAsTheyName) {
    set_full_quad(0);
    const std::array<int, 3> debug_colour = {0x30, 0xC0, 0x50};
    const std::array<int, 3> blue = {0, 0, 255};
    // A nearer quad over the right half.
    const auto prepare = [this] {
        // The nearer quad must be drawn before the debug quad, so that its depth is there to test
        // against. It runs from x 0 to 1, which is pixels 32 to 63.
        prepare_direct_frame(0xFF000000);
        draw_plain_quad(0, 1, -0.5f, {0, 0, 255});
    };

    set(p::depth_mode, static_cast<uint32_t>(DepthMode::test));
    prepare();
    render_direct();
    expect_near(read_pixel(16, 32), debug_colour, "test: in front of nothing");
    expect_near(read_pixel(48, 32), blue, "test: behind the nearer quad");

    set(p::depth_mode, static_cast<uint32_t>(DepthMode::off));
    prepare();
    render_direct();
    expect_near(read_pixel(48, 32), debug_colour, "off: drawn over the nearer quad");
    // Without writing, a quad behind the primitive still shows.
    draw_plain_quad(-1, 0, 0.5f, {255, 0, 0});
    expect_near(read_pixel(16, 32), {255, 0, 0}, "off: writes no depth");

    set(p::depth_mode, static_cast<uint32_t>(DepthMode::test_and_write));
    prepare();
    render_direct();
    // This is the same red quad that showed up with depth off. Now the debug quad has stored its
    // depth of 0.5, so the red one at 0.75 fails GL_LESS and the debug colour stays.
    draw_plain_quad(-1, 0, 0.5f, {255, 0, 0});
    expect_near(read_pixel(16, 32), debug_colour, "write: hides what lies behind");
}

TEST_F(DebugDrawView, AWireframeLeavesTheFaceEmpty) {
    set(p::type, static_cast<uint32_t>(DebugDrawType::quad));
    set(p::first_point_vector, Vector3{-0.5f, -0.5f, 0});
    set(p::first_point_vector + 1, Vector3{0.5f, -0.5f, 0});
    set(p::first_point_vector + 2, Vector3{0.5f, 0.5f, 0});
    set(p::first_point_vector + 3, Vector3{-0.5f, 0.5f, 0});
    set(p::wireframe, 1);
    // The corners at -0.5 and 0.5 fall on pixels 16 and 48. The centre pixel is thus well inside
    // the face, and the two lit checks sit on the left and upper edges.
    prepare_direct_frame(0xFF000000);
    render_direct();
    EXPECT_TRUE(is_dark(read_pixel(32, 32)));
    EXPECT_TRUE(is_lit_around(16, 32));
    EXPECT_TRUE(is_lit_around(32, 47.5f));

    set(p::wireframe, 0);
    // Filling the same quad lights the centre, which proves that the wireframe setting kept it
    // dark and not a quad that missed the pixel.
    prepare_direct_frame(0xFF000000);
    render_direct();
    expect_near(read_pixel(32, 32), {0x30, 0xC0, 0x50}, "filled");
}

TEST_F(DebugDrawView, OnlyObjectsSharingABitWithTheServerMaskAreDrawn) {
    set_full_quad(0);
    set(p::mask, 0x4);
    // 0x4 and 0x3 have no bit in common, so nothing is drawn. With 0x6 below, bit 0x4 is shared
    // and the quad appears.
    debug_draw_server.set_mask(0x3);
    prepare_direct_frame(0xFF000000);
    render_direct();
    EXPECT_TRUE(is_dark(read_pixel(32, 32)));
    debug_draw_server.set_mask(0x6);
    // The frame needs no second clear, since the check above has just shown that the first render
    // left this pixel dark.
    render_direct();
    EXPECT_FALSE(is_dark(read_pixel(32, 32)));
}

TEST_F(DebugDrawView, ThePhysicsDebugGeometryIsDrawnInItsOwnColoursWithoutAnyObject) {
    // Destroying the only object shows that the geometry reaches the frame through the hook alone.
    // From here on object_ must not be used.
    core::destroy_object(object_);
    debug_draw_hooks.get_physics_debug_geometry = [](PhysicsDebugGeometry* out) {
        // The arrays are static because the caller receives pointers to them and reads them after
        // the hook has returned. The y of 0.02 keeps the line off the boundary between pixel rows
        // 31 and 32.
        static const DebugVertex lines[] = {{-1, 0.02f, 0, 0xFFFF0000}, {1, 0.02f, 0, 0xFFFF0000}};
        static const DebugVertex triangles[] = {
            {-0.9f, -0.9f, 0, 0xFF0000FF}, {-0.5f, -0.9f, 0, 0xFF0000FF}, {-0.9f, -0.5f, 0, 0xFF0000FF}};
        out->lines = lines;
        // The counts are of primitives, not vertices: two vertices make one line, and three make
        // one triangle.
        out->line_count = 1;
        out->triangles = triangles;
        out->triangle_count = 1;
        return true;
    };
    prepare_direct_frame(0xFF000000);
    render_direct();
    EXPECT_TRUE(is_lit_around(10, 32.5f));
    EXPECT_TRUE(is_lit_around(54, 32.5f));
    // The triangle's corners fall at pixels 3.2 and 16, so pixel (6, 6) is inside it, below the
    // slanting edge. Its blue differs from the line's red and from the colour the object was
    // given, so the vertex colours must have been used.
    expect_near(read_pixel(6, 6), {0, 0, 255}, "triangle");
    EXPECT_TRUE(is_dark(read_pixel(32, 48)));
}

}  // namespace
}  // namespace zolt::renderer

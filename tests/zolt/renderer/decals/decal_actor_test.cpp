// Decals a script spawns on a visual together with the physics actor it
// stands for: a projected decal takes only the triangles of the actor's
// mesh inside its box, and an actor without a triangle mesh gets none, with
// a warning. The visual and the actor share one turned pose; the visual's
// geometry holds a 4 x 4 floor whose left half alone is the actor's mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/message_collector.h"
#include "zolt/core/script/task_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/physics/physx_resource_test_support.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/decals/decal_test_support.h"
#include "zolt/renderer/visuals/visual_world.h"

namespace zolt::renderer {
namespace {

using geometry::Quaternion;
using geometry::Vector3;

constexpr uint32_t floor_actor_resource = 0x50090031;
constexpr uint32_t spawn_entry = 0x4001;
// The floor's cells are 1 wide, from (0, 0) to (4, 4) at local z = 0, two
// triangles a cell; the actor's mesh holds the cells left of x = 2, which
// come first in the geometry, so triangle n of the mesh is triangle n of
// the geometry.
constexpr uint32_t floor_cells = 4;
constexpr float mesh_right_edge = 2.0f;
// The decal, in the visual's frame: 1.6 square about (1.5, 2), 0.5 deep.
constexpr Vector3 decal_centre{1.5f, 2.0f, 0.0f};
constexpr float decal_size = 1.6f;

const Vector3 pose_position{3, 5, 1};
const Quaternion pose_rotation{0, 0, 0.70710678f, 0.70710678f};

struct Point2 {
    double x, y;
};

// The part of a polygon of the floor's plane inside the axis-aligned
// rectangle, clipped edge by edge.
std::vector<Point2> clip_to_rectangle(std::vector<Point2> polygon, double x0, double y0, double x1, double y1) {
    const auto clip = [&](auto inside, auto crossing) {
        std::vector<Point2> out;
        for (size_t index = 0; index < polygon.size(); ++index) {
            const Point2 a = polygon[index], b = polygon[(index + 1) % polygon.size()];
            if (inside(a)) {
                out.push_back(a);
            }
            if (inside(a) != inside(b)) {
                out.push_back(crossing(a, b));
            }
        }
        polygon = out;
    };
    const auto at_x = [](double x) {
        return [x](Point2 a, Point2 b) { return Point2{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    const auto at_y = [](double y) {
        return [y](Point2 a, Point2 b) { return Point2{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    clip([&](Point2 p) { return p.x >= x0; }, at_x(x0));
    clip([&](Point2 p) { return p.x <= x1; }, at_x(x1));
    clip([&](Point2 p) { return p.y >= y0; }, at_y(y0));
    clip([&](Point2 p) { return p.y <= y1; }, at_y(y1));
    return polygon;
}

double polygon_area(const std::vector<Point2>& polygon) {
    double twice = 0;
    for (size_t index = 0; index < polygon.size(); ++index) {
        const Point2 a = polygon[index], b = polygon[(index + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) * 0.5;
}

// The floor's triangles, left half first; each cell's two triangles share
// its rising diagonal.
std::vector<std::vector<Point2>> make_floor() {
    std::vector<std::vector<Point2>> triangles;
    for (const uint32_t first_column : {0u, 2u}) {
        for (uint32_t row = 0; row < floor_cells; ++row) {
            for (uint32_t column = first_column; column < first_column + 2; ++column) {
                const double x = column, y = row;
                triangles.push_back({{x, y}, {x + 1, y}, {x + 1, y + 1}});
                triangles.push_back({{x, y}, {x + 1, y + 1}, {x, y + 1}});
            }
        }
    }
    return triangles;
}

struct ExpectedDecal {
    uint32_t triangles = 0;
    double area = 0;
};

// What the decal lays on the first `count` floor triangles: each clipped
// polygon of n corners gives n - 2 triangles.
ExpectedDecal expect_decal(size_t count) {
    ExpectedDecal expected;
    const double half = decal_size * 0.5;
    const std::vector<std::vector<Point2>> floor = make_floor();
    for (size_t index = 0; index < count; ++index) {
        const std::vector<Point2> part = clip_to_rectangle(floor[index], decal_centre.x - half, decal_centre.y - half,
                                                           decal_centre.x + half, decal_centre.y + half);
        if (part.size() >= 3) {
            expected.triangles += static_cast<uint32_t>(part.size() - 2);
            expected.area += polygon_area(part);
        }
    }
    return expected;
}

// A float literal for zasm, which reads "1" as the integer.
std::string format_word(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string literal = text;
    return literal.find_first_of(".e") == std::string::npos ? literal + ".0" : literal;
}

// Entry 1: a projected decal description, then builtin 600 on target r4
// with actor r5 at the decal's world place; the answer goes into array r1.
std::string make_spawn_source() {
    const Vector3 at = pose_position + geometry::rotate(pose_rotation, decal_centre);
    // The decal faces +z of the visual: its -y turned a quarter about x,
    // then the visual's turn.
    const Quaternion facing = pose_rotation * Quaternion{-0.70710678f, 0, 0, 0.70710678f};
    return R"(
.code 0 1
.entry idle
.entry spawn
idle:
    end_task
spawn:
    reserve 1
    set_r0 16
    set_r2 0
    create_object
    push_r0
    pop_local1 0
    push_one
    push_local1 0
    pop_r0
    set_r2 0x030000F0       ; projected
    set_property
    push_words2 )" +
           format_word(decal_size) + ", " + format_word(decal_size) + R"(
    push_local1 0
    pop_r0
    set_r2 0x200000F1       ; size
    set_property
    push_word 0.5
    push_local1 0
    pop_r0
    set_r2 0x050000F2       ; depth
    set_property
    push_word 0.125
    push_local1 0
    pop_r0
    set_r2 0x050000F3       ; angle limit
    set_property
    push_byte 31
    push_local1 0
    pop_r0
    set_r2 0x030000F4       ; shader
    set_property
    push_word 1000000
    push_local1 0
    pop_r0
    set_r2 0x030000F8       ; lifetime
    set_property
    push_r5                 ; actor
    push_zero
    push_local1 0           ; description
    push_word 0xFFFFFFFF
    push_word )" +
           format_word(facing.w) + "\n    push_word " + format_word(facing.z) + "\n    push_word " +
           format_word(facing.y) + "\n    push_word " + format_word(facing.x) + "\n    push_word " + format_word(at.z) +
           "\n    push_word " + format_word(at.y) + "\n    push_word " + format_word(at.x) +
           R"(
    push_r4                 ; target
    call builtin(spawn_decal_on_target)
    release 12
    push_r0
    push_r1
    pop_r0
    append_element
    end_task
)";
}

class DecalActors : public test_support::VisualWorld {
protected:
    void SetUp() override {
        testing::TriangleList floor;
        for (const std::vector<Point2>& triangle : make_floor()) {
            floor.add({float(triangle[0].x), float(triangle[0].y), 0}, {float(triangle[1].x), float(triangle[1].y), 0},
                      {float(triangle[2].x), float(triangle[2].y), 0});
        }
        extra_resources_.push_back(test::make_resource(decal_geometry_resource_base + test_support::cube_mesh,
                                                       testing::write_geometry_resource(floor, 5)));
        // The actor's mesh: the left half only.
        std::vector<Vector3> vertices;
        std::vector<uint32_t> indices;
        for (uint32_t index = 0; index < floor.get_triangle_count() / 2; ++index) {
            for (const Vector3& corner : floor.triangles[index].positions) {
                indices.push_back(static_cast<uint32_t>(vertices.size()));
                vertices.push_back(corner);
            }
        }
        zolt::test::PhysicsResourceBuilder builder;
        const uint32_t mesh = builder.add_mesh(physics::CookedMeshKind::triangle, vertices, indices);
        extra_resources_.push_back(test::make_resource(
            floor_actor_resource, builder.build({builder.add_shape(zolt::test::make_resource_mesh_shape(
                                      physics::resource_shape::triangle_mesh, mesh))})));
        extra_resources_.push_back(tools::make_code_pack_resource(zolt::test::assemble_one(make_spawn_source())));
        VisualWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        decal_server.register_server();
        core::dictionary_server.register_server();
        servers::game_server.register_server();
        core::string_server.register_server();
        core::array_server.register_server();
        core::code_server.register_server();
        core::task_server.register_server();
        platform::physics::Scene::set_worker_threads_allowed(false);
        physics::physx_server.register_server();
        physics::physx_actor_server.register_server();
        core::bind_all_builtins();
        run_server_passes();
        visual_ = make_visual(pose_position);
        core::placement_server.get_typed_object(get_word(visual_, visual_property::placement))
            ->set_local_rotation(pose_rotation);
        run_server_passes();
    }
    void TearDown() override {
        if (decal_server.is_registered()) {
            physics::physx_server.destroy_all_instances();
            physics::physx_actor_server.unregister_server();
            physics::physx_server.unregister_server();
            platform::physics::Scene::set_worker_threads_allowed(true);
            core::task_server.unregister_server();
            core::code_server.unregister_server();
            core::array_server.unregister_server();
            core::string_server.unregister_server();
            servers::game_server.unregister_server();
            core::dictionary_server.unregister_server();
            decal_server.release_index_stream();
            decal_server.unregister_server();
            core::clear_stand_in_wake_events();
        }
        VisualWorld::TearDown();
    }

    // An actor at the visual's pose: the floor's mesh, a box, or a dynamic
    // box whose shapes a script took away.
    enum class ActorKind { floor_mesh, box, bare };
    static physics::PhysXActor* add_actor(ActorKind kind) {
        using zolt::test::call_builtin_words;
        using zolt::test::word;
        namespace builtin = zolt::test::builtin;
        const uint32_t owner = call_builtin_words(builtin::acquire).word();
        if (kind == ActorKind::bare) {
            call_builtin_words(builtin::set_dynamic, {owner, 1});
        }
        call_builtin_words(builtin::set_position,
                           {owner, word(pose_position.x), word(pose_position.y), word(pose_position.z)});
        call_builtin_words(builtin::set_orientation, {owner, word(pose_rotation.x), word(pose_rotation.y),
                                                      word(pose_rotation.z), word(pose_rotation.w)});
        if (kind == ActorKind::floor_mesh) {
            call_builtin_words(
                zolt::test::resource_builtin::add_resource_shapes,
                {owner, floor_actor_resource, word(1.0f), 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
        } else {
            const uint32_t half = word(2.0f);
            call_builtin_words(builtin::add_box,
                               {owner, half, half, half, word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
        }
        auto* const actor = static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
        EXPECT_EQ(call_builtin_words(builtin::create_actor, {actor->get_handle(), 0, owner}).word(), 1u);
        call_builtin_words(builtin::release, {owner});
        if (kind == ActorKind::bare) {
            call_builtin_words(builtin::remove_shapes, {actor->get_handle()});
        }
        return actor;
    }

    // Runs the script's spawn with the actor; the set it answered.
    Decal* spawn_by_script(core::ObjectHandle actor) {
        core::ArrayObject* const report = core::array_server.create_array(0);
        core::Task* const task = core::task_server.start_task(spawn_entry, zolt::test::clock_0_selector, 0);
        EXPECT_NE(task, nullptr);
        if (task == nullptr) {
            return nullptr;
        }
        task->set_argument(1, report->get_handle());
        task->set_argument(4, visual_->get_handle());
        task->set_argument(5, actor);
        const core::ObjectHandle handle = task->get_handle();
        for (int run = 0; run < 10 && zolt::test::is_alive(handle); ++run) {
            zolt::test::ScriptWorld::execute(core::find_task(handle));
        }
        EXPECT_EQ(report->get_length(), 1u);
        return report->get_length() == 1 ? decal_server.get_typed_object(report->get_element(0)) : nullptr;
    }

    // The triangles of the set's newest decal, checked to lie on the floor
    // inside the decal's box and left of x_limit; their count and area.
    static ExpectedDecal measure_newest(const Decal& set, float x_limit) {
        ExpectedDecal measured;
        const uint32_t newest = set.spawn_count - 1;
        uint32_t first = 0;
        for (uint32_t index = 0; index < newest; ++index) {
            first += set.get_spawn(index).triangle_count;
        }
        const double half = decal_size * 0.5;
        for (uint32_t index = first; index < first + set.get_spawn(newest).triangle_count; ++index) {
            const DecalTriangle& triangle = set.get_triangle(index);
            std::vector<Point2> corners;
            for (const DecalVertex& corner : triangle.corners) {
                EXPECT_NEAR(corner.position[2], decal_surface_offset, 1e-5f);
                EXPECT_GE(corner.position[0], decal_centre.x - half - 1e-4);
                EXPECT_LE(corner.position[0], std::min<double>(x_limit, decal_centre.x + half) + 1e-4);
                EXPECT_GE(corner.position[1], decal_centre.y - half - 1e-4);
                EXPECT_LE(corner.position[1], decal_centre.y + half + 1e-4);
                corners.push_back({corner.position[0], corner.position[1]});
            }
            ++measured.triangles;
            measured.area += polygon_area(corners);
        }
        return measured;
    }

    Visual* visual_ = nullptr;
};

TEST_F(DecalActors, AProjectedDecalOnAMeshActorTakesOnlyTheActorsTriangles) {
    physics::PhysXActor* const floor_actor = add_actor(ActorKind::floor_mesh);
    zolt::test::MessageCollector warnings(zolt::test::MessageCollector::Kinds::warnings,
                                          zolt::test::MessageCollector::Start::now);
    Decal* const set = spawn_by_script(floor_actor->get_handle());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->spawn_count, 1u);
    const ExpectedDecal on_actor = expect_decal(make_floor().size() / 2);
    const ExpectedDecal laid = measure_newest(*set, mesh_right_edge);
    EXPECT_EQ(laid.triangles, on_actor.triangles);
    EXPECT_NEAR(laid.area, on_actor.area, 1e-4);
    EXPECT_TRUE(warnings.messages.empty());

    // Without the actor the whole geometry is the candidate: the decal
    // also covers the right half.
    EXPECT_EQ(spawn_by_script(0), set);
    ASSERT_EQ(set->spawn_count, 2u);
    const ExpectedDecal on_geometry = expect_decal(make_floor().size());
    const ExpectedDecal whole = measure_newest(*set, 4.0f);
    EXPECT_EQ(whole.triangles, on_geometry.triangles);
    EXPECT_NEAR(whole.area, on_geometry.area, 1e-4);
    EXPECT_GT(on_geometry.area, on_actor.area + 0.4);
}

TEST_F(DecalActors, AnActorWithoutATriangleMeshGetsNoProjectedDecal) {
    struct Case {
        ActorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {ActorKind::box, "is not a triangle mesh"},
        {ActorKind::bare, "Failed to obtain shapes of PhysX actor."},
    };
    for (const Case& row : cases) {
        physics::PhysXActor* const actor = add_actor(row.kind);
        zolt::test::MessageCollector warnings(zolt::test::MessageCollector::Kinds::warnings,
                                              zolt::test::MessageCollector::Start::now);
        Decal* const set = spawn_by_script(actor->get_handle());
        ASSERT_NE(set, nullptr) << row.message;
        EXPECT_EQ(set->spawn_count, 0u) << row.message;
        EXPECT_EQ(set->triangle_count, 0u) << row.message;
        ASSERT_EQ(warnings.messages.size(), 1u) << row.message;
        EXPECT_NE(warnings.messages[0].find(row.message), std::string::npos) << warnings.messages[0];
        char handle[16];
        std::snprintf(handle, sizeof handle, "%08X", actor->get_handle());
        EXPECT_NE(warnings.messages[0].find(handle), std::string::npos) << warnings.messages[0];
    }
}

}  // namespace
}  // namespace zolt::renderer

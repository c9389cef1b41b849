// The triangle query of a triangle-mesh shape: exactly the triangles that
// meet a box of the shape's frame, each once, in batches that the report
// may stop; and the remap table the mesh keeps of its triangles.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "physics_test_support.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_queries.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;

constexpr uint32_t grid_cells = 10;

// Batches as they come; stops after the first when asked.
class BatchRecorder final : public ps::TriangleReport {
public:
    explicit BatchRecorder(bool stop_after_first = false) : stop_after_first_(stop_after_first) {}
    bool on_triangles(const uint32_t* triangles, uint32_t count) override {
        batches.emplace_back(triangles, triangles + count);
        return !stop_after_first_;
    }
    std::vector<std::vector<uint32_t>> batches;

private:
    bool stop_after_first_;
};

class MeshShapeQueries : public PhysicsWorld {
protected:
    // A static floor of grid_cells squared unit cells from the origin, two
    // triangles a cell (the cell's lower right one first), turned a quarter
    // about z and moved: the query's box is in the shape's own frame.
    const ps::Shape& add_floor() {
        ps::TriangleMeshDescription floor;
        for (uint32_t y = 0; y <= grid_cells; ++y) {
            for (uint32_t x = 0; x <= grid_cells; ++x) {
                floor.points.push_back({float(x), float(y), 0});
            }
        }
        const auto at = [](uint32_t x, uint32_t y) { return y * (grid_cells + 1) + x; };
        for (uint32_t y = 0; y < grid_cells; ++y) {
            for (uint32_t x = 0; x < grid_cells; ++x) {
                floor.triangles.insert(floor.triangles.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
                floor.triangles.insert(floor.triangles.end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
            }
        }
        ps::ActorDescriptor actor;
        actor.global_pose.position = {5, -3, 2};
        actor.global_pose.orientation = {0, 0, 0.70710678f, 0.70710678f};
        ps::ShapeDescriptor shape;
        shape.type = ps::ShapeType::triangle_mesh;
        shape.triangle_mesh = scene_->get_sdk().create_triangle_mesh(floor);
        actor.shapes.push_back(shape);
        ps::Actor* const made = scene_->create_actor(actor);
        EXPECT_NE(made, nullptr);
        return *made->get_shape(0);
    }
    static uint32_t lower_right(uint32_t x, uint32_t y) { return 2 * (y * grid_cells + x); }
};

TEST_F(MeshShapeQueries, ABoxFindsExactlyTheTrianglesItMeets) {
    const ps::Shape& floor = add_floor();
    struct Case {
        const char* name;
        geometry::Vector3 minimum, maximum;
        std::set<uint32_t> expected;
    };
    const Case cases[] = {
        // Above the cell's diagonal: its lower right triangle's bounds hold
        // the box, the triangle does not.
        {"inside one triangle", {2.2f, 3.6f, -1}, {2.4f, 3.8f, 1}, {lower_right(2, 3) + 1}},
        {"across a cell edge",
         {2.6f, 3.1f, -0.1f},
         {3.2f, 3.3f, 0.1f},
         {lower_right(2, 3), lower_right(3, 3), lower_right(3, 3) + 1}},
        {"above the floor", {2.2f, 3.2f, 0.1f}, {2.8f, 3.8f, 1}, {}},
        {"beyond the floor", {10.5f, 2, -1}, {12, 3, 1}, {}},
    };
    for (const Case& row : cases) {
        BatchRecorder recorder;
        EXPECT_EQ(ps::overlap_mesh_shape_triangles(floor, row.minimum, row.maximum, recorder), !row.expected.empty())
            << row.name;
        std::set<uint32_t> found;
        for (const std::vector<uint32_t>& batch : recorder.batches) {
            found.insert(batch.begin(), batch.end());
        }
        EXPECT_EQ(found, row.expected) << row.name;
    }
}

TEST_F(MeshShapeQueries, EveryTriangleComesOnceInBatchesTheReportMayStop) {
    const ps::Shape& floor = add_floor();
    const uint32_t triangle_count = 2 * grid_cells * grid_cells;
    BatchRecorder recorder;
    ASSERT_TRUE(ps::overlap_mesh_shape_triangles(floor, {-1, -1, -1}, {11, 11, 1}, recorder));
    std::multiset<uint32_t> found;
    for (const std::vector<uint32_t>& batch : recorder.batches) {
        EXPECT_LE(batch.size(), ps::triangle_report_batch);
        found.insert(batch.begin(), batch.end());
    }
    EXPECT_EQ(recorder.batches.size(), (triangle_count + ps::triangle_report_batch - 1) / ps::triangle_report_batch);
    ASSERT_EQ(found.size(), triangle_count);
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()).size(), triangle_count);

    BatchRecorder stopping(true);
    ps::overlap_mesh_shape_triangles(floor, {-1, -1, -1}, {11, 11, 1}, stopping);
    EXPECT_EQ(stopping.batches.size(), 1u);

    // The mesh is one part, and keeps its description's order.
    ps::TriangleRemapTable remap;
    ASSERT_EQ(ps::get_mesh_shape_parts(floor, remap), 1u);
    ASSERT_EQ(remap.count, triangle_count);
    EXPECT_EQ(remap.stride, 4u);
    EXPECT_EQ(remap.entry_size, 4u);
    const auto* const entries = static_cast<const uint32_t*>(remap.entries);
    for (uint32_t index = 0; index < triangle_count; ++index) {
        EXPECT_EQ(entries[index], index);
    }

    // A box is no mesh: no parts, no triangles.
    const ps::Shape& box = *add_box({20, 0, 1}, 0.5f)->get_shape(0);
    EXPECT_EQ(ps::get_mesh_shape_parts(box, remap), 0u);
    EXPECT_EQ(remap.entries, nullptr);
    BatchRecorder nothing;
    EXPECT_FALSE(ps::overlap_mesh_shape_triangles(box, {19, -1, 0}, {21, 1, 2}, nothing));
    EXPECT_TRUE(nothing.batches.empty());
}

}  // namespace
}  // namespace zolt::test

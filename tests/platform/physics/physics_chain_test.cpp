// A chain of four links of 1 kg hanging on breakable ball joints from the
// ceiling of a room of triangles, the top link flush with it, shot at its
// bottom link as the sample's chain is: wherever the shot lands on the link,
// only the joint above it breaks. The joints are stronger the higher they
// hang, and a joint that breaks passes on no more than its break force, so
// the shot link's swing does not tear the chain from the ceiling. A link
// flying at the shot's speed, several times its thickness a step, stops at
// the room's wall of bare triangles instead of passing through it.
#include <gtest/gtest.h>

#include <vector>

#include "physics_test_support.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_queries.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;

constexpr int link_count = 4;
constexpr float link_half_length = 0.15f;
constexpr float link_half_width = 0.05f;
// 1 kg a link, its box's skin included.
constexpr float link_density = 81.2f;
// The joint above the bottom link breaks at 100, each one higher at 50 more.
constexpr float bottom_break_force = 100.0f;
constexpr float break_force_step = 50.0f;
constexpr float shot_impulse = 8.0f;
constexpr float ceiling_height = 3.0f;
constexpr geometry::Vector3 chain_top = {5.5f, 12.0f, ceiling_height};

class BreakRecorder final : public ps::JointNotify {
public:
    void on_joint_break(float, ps::D6Joint& joint) override { broken.push_back(&joint); }
    std::vector<ps::D6Joint*> broken;
};

class ChainInRoom : public PhysicsWorld {
protected:
    void SetUp() override {
        PhysicsWorld::SetUp();
        ps::MaterialDescriptor material = scene_->get_material_from_index(0)->get_descriptor();
        material.static_friction = material.dynamic_friction = 1.0f;
        scene_->get_material_from_index(0)->set_descriptor(material);
        scene_->set_joint_notify(&breaks_);
    }

    // The room the chain hangs in: 8 m square, 3 m high, its ceiling open
    // over a window west of the chain; every face turned inward.
    void add_room() {
        ps::TriangleMeshDescription room;
        const auto quad = [&room](geometry::Vector3 a, geometry::Vector3 b, geometry::Vector3 c, geometry::Vector3 d) {
            const uint32_t first = static_cast<uint32_t>(room.points.size());
            room.points.insert(room.points.end(), {a, b, c, d});
            room.triangles.insert(room.triangles.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        };
        quad({0, 8, 0}, {8, 8, 0}, {8, 16, 0}, {0, 16, 0});
        quad({0, 8, 0}, {0, 16, 0}, {0, 16, 3}, {0, 8, 3});
        quad({8, 8, 0}, {8, 8, 3}, {8, 16, 3}, {8, 16, 0});
        quad({0, 8, 0}, {0, 8, 3}, {8, 8, 3}, {8, 8, 0});
        quad({0, 16, 0}, {8, 16, 0}, {8, 16, 3}, {0, 16, 3});
        quad({0, 8, 3}, {0, 9, 3}, {8, 9, 3}, {8, 8, 3});
        quad({0, 12, 3}, {0, 16, 3}, {8, 16, 3}, {8, 12, 3});
        quad({0, 9, 3}, {0, 12, 3}, {1, 12, 3}, {1, 9, 3});
        quad({4, 9, 3}, {4, 12, 3}, {8, 12, 3}, {8, 9, 3});
        ps::ActorDescriptor actor;
        ps::ShapeDescriptor shape;
        shape.type = ps::ShapeType::triangle_mesh;
        shape.triangle_mesh = scene_->get_sdk().create_triangle_mesh(room);
        actor.shapes.push_back(shape);
        ASSERT_NE(scene_->create_actor(actor), nullptr);
    }

    void add_chain() {
        ps::Actor* above = nullptr;
        for (int index = 0; index < link_count; ++index) {
            ps::ActorDescriptor actor;
            actor.global_pose.position = {chain_top.x, chain_top.y,
                                          chain_top.z - link_half_length * static_cast<float>(2 * index + 1)};
            actor.body = &body_;
            actor.density = 1.0f;
            ps::ShapeDescriptor box;
            box.type = ps::ShapeType::box;
            box.density = link_density;
            box.half_extents = {link_half_width + skin, link_half_width + skin, link_half_length + skin};
            actor.shapes.push_back(box);
            ps::Actor* const link = scene_->create_actor(actor);
            ASSERT_NE(link, nullptr);
            ps::D6JointDescriptor joint;
            joint.actors[0] = above;
            joint.actors[1] = link;
            joint.local_anchor[0] = above != nullptr ? geometry::Vector3{0, 0, -link_half_length} : chain_top;
            joint.local_anchor[1] = {0, 0, link_half_length};
            joint.x_motion = joint.y_motion = joint.z_motion = ps::joint_motion::locked;
            joint.max_force = bottom_break_force + break_force_step * static_cast<float>(link_count - 1 - index);
            ps::D6Joint* const made = scene_->create_joint(joint);
            ASSERT_NE(made, nullptr);
            links_.push_back(link);
            joints_.push_back(made);
            above = link;
        }
    }

    // The sample's shot: the closest shape on a ray along +y takes the
    // impulse along the ray at the point hit.
    void shoot(const geometry::Vector3& origin, const geometry::Vector3& direction) {
        ps::RaycastHit hit;
        ASSERT_TRUE(ps::raycast_closest(*scene_, {origin, direction}, ps::ShapesType::all_shapes, 0xFFFFFFFF, 20.0f,
                                        ps::raycast_bit::shape | ps::raycast_bit::impact, hit));
        ps::Actor& actor = hit.shape->get_actor();
        ASSERT_TRUE(actor.is_dynamic());
        actor.add_force_at_position(direction * shot_impulse, hit.impact, ps::ForceMode::impulse, true);
    }

    BreakRecorder breaks_;
    std::vector<ps::Actor*> links_;
    std::vector<ps::D6Joint*> joints_;
};

TEST_F(ChainInRoom, AShotAtTheBottomLinkBreaksOnlyTheJointAboveIt) {
    struct Shot {
        const char* name;
        geometry::Vector3 origin;
        geometry::Vector3 direction;
    };
    const float bottom = chain_top.z - 7 * link_half_length;
    const Shot shots[] = {
        {"from the south at its middle", {chain_top.x, 10.0f, bottom}, {0, 1, 0}},
        {"from the west at its middle", {3.0f, chain_top.y, bottom}, {1, 0, 0}},
        {"from the west near its top", {3.0f, chain_top.y, bottom + 0.12f}, {1, 0, 0}},
        {"from the west near its foot", {3.0f, chain_top.y, bottom - 0.12f}, {1, 0, 0}},
        {"from a player's eye west of it", {2.5f, chain_top.y, 1.6f}, {0.9932f, 0, 0.1159f}},
        {"from the west a third down", {3.0f, chain_top.y, bottom + 0.05f}, {1, 0, 0}},
        {"from the west two thirds down, where a blow moves its top least",
         {3.0f, chain_top.y, bottom - 0.05f},
         {1, 0, 0}},
        {"from the south-west near its foot", {4.0f, 10.5f, bottom - 0.1f}, {0.70710678f, 0.70710678f, 0}},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        TearDown();
        SetUp();
        breaks_.broken.clear();
        links_.clear();
        joints_.clear();
        add_room();
        add_chain();
        run_steps(60);
        ASSERT_TRUE(breaks_.broken.empty());
        shoot(shot.origin, shot.direction);
        run_steps(120);
        EXPECT_EQ(breaks_.broken, std::vector<ps::D6Joint*>{joints_.back()});
        const geometry::Vector3 fallen = links_.back()->get_global_position();
        EXPECT_LT(fallen.z, 1.0f);
        EXPECT_TRUE(fallen.x > 0 && fallen.x < 8 && fallen.y > 8 && fallen.y < 16)
            << "the shot link left the room at " << fallen.x << ", " << fallen.y;
        for (int index = 0; index + 1 < link_count; ++index) {
            EXPECT_EQ(joints_[index]->get_state(), ps::JointState::simulating) << index;
            // Still within reach of the ceiling through the links above.
            const geometry::Vector3 at = links_[index]->get_global_position();
            EXPECT_LT(geometry::length(at - chain_top), link_half_length * static_cast<float>(2 * index + 1) + 0.05f)
                << index;
        }
    }
}

TEST_F(ChainInRoom, ALinkFlyingAtTheShotsSpeedStopsAtTheWall) {
    struct Flight {
        const char* name;
        geometry::Vector3 half_extents;
        geometry::Vector3 velocity;
    };
    const float speed = shot_impulse;
    const Flight flights[] = {
        {"upright, east", {link_half_width, link_half_width, link_half_length}, {speed, 0, 0}},
        {"end first, east", {link_half_length, link_half_width, link_half_width}, {speed, 0, 0}},
        {"broadside, east", {link_half_width, link_half_length, link_half_width}, {speed, 0, 0}},
        {"upright, north-east and spinning",
         {link_half_width, link_half_width, link_half_length},
         {0.8f * speed, 0.6f * speed, 0}},
    };
    add_room();
    for (const Flight& flight : flights) {
        SCOPED_TRACE(flight.name);
        ps::BodyDescriptor body;
        body.linear_velocity = flight.velocity;
        body.angular_velocity = {0, 0, flight.velocity.y != 0 ? 20.0f : 0.0f};
        ps::ActorDescriptor actor;
        actor.global_pose.position = {6.5f, 13.0f, 1.5f};
        actor.body = &body;
        actor.density = 1.0f;
        ps::ShapeDescriptor box;
        box.type = ps::ShapeType::box;
        box.density = link_density;
        box.half_extents = flight.half_extents + geometry::Vector3{skin, skin, skin};
        actor.shapes.push_back(box);
        ps::Actor* const link = scene_->create_actor(actor);
        ASSERT_NE(link, nullptr);
        run_steps(60);
        const geometry::Vector3 at = link->get_global_position();
        EXPECT_TRUE(at.x > 7.0f && at.x < 8.0f && at.y > 8.0f && at.y < 16.0f) << at.x << ", " << at.y;
        scene_->release_actor(link);
    }
}

}  // namespace
}  // namespace zolt::test

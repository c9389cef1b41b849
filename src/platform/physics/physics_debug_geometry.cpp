/*
 * Fills a DebugGeometry with world axes, shape wireframes and bounding boxes, all as pairs of
 * coloured line ends. Scene::collect_debug_geometry reads the switches from the SDK parameters,
 * then walks the actors and their shapes. Wireframes come from Bullet, which draws through a
 * LineCollector installed for the length of the walk; axes and boxes are appended directly through
 * add_line. Colours go to Bullet as float vectors and are packed again in drawLine, so the two
 * conversions must stay inverses of each other.
 */
#include "platform/physics/physics_debug_geometry.h"

#include <LinearMath/btIDebugDraw.h>
#include <btBulletDynamicsCommon.h>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {
namespace {

// Adding 0.5 before the cut to an integer rounds to the nearest step: 0.5 becomes 127.5 + 0.5 =
// 128. The clamp keeps a channel within 8 bits, so it cannot spill into its neighbour when
// drawLine shifts it.
uint32_t to_channel(btScalar value) {
    const btScalar clamped = value < 0 ? 0 : (value > 1 ? 1 : value);
    return static_cast<uint32_t>(clamped * 255.0f + 0.5f);
}

// Alpha is dropped here and drawLine puts back 0xFF, so only opaque colours survive the round
// trip.
btVector3 to_colour_vector(uint32_t colour) {
    return {static_cast<btScalar>((colour >> 16) & 0xFF) / 255.0f, static_cast<btScalar>((colour >> 8) & 0xFF) / 255.0f,
            static_cast<btScalar>(colour & 0xFF) / 255.0f};
}

// Bullet draws every shape as lines through this; the colour it hands back
// is the one the shape was drawn with.
class LineCollector final : public btIDebugDraw {
public:
    explicit LineCollector(DebugGeometry& out) : out_(out) {}

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override {
        const uint32_t packed =
            0xFF000000u | to_channel(colour.x()) << 16 | to_channel(colour.y()) << 8 | to_channel(colour.z());
        out_.lines.push_back({from_bullet(from), packed});
        out_.lines.push_back({from_bullet(to), packed});
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

private:
    DebugGeometry& out_;
    int mode_ = DBG_DrawWireframe;
};

void add_line(DebugGeometry& out, const Vector3& from, const Vector3& to, uint32_t colour) {
    out.lines.push_back({from, colour});
    out.lines.push_back({to, colour});
}

void add_world_axes(DebugGeometry& out, float length) {
    add_line(out, {}, {length, 0, 0}, debug_colour::axis_x);
    add_line(out, {}, {0, length, 0}, debug_colour::axis_y);
    add_line(out, {}, {0, 0, length}, debug_colour::axis_z);
}

void add_bounds(DebugGeometry& out, const btCollisionShape& shape, const btTransform& transform) {
    btVector3 low;
    btVector3 high;
    shape.getAabb(transform, low, high);
    // Bits 1, 2 and 4 pick the high side on x, y and z: corner 5 is high x, low y, high z.
    const auto corner = [&](int bits) {
        return Vector3{(bits & 1) != 0 ? high.x() : low.x(), (bits & 2) != 0 ? high.y() : low.y(),
                       (bits & 4) != 0 ? high.z() : low.z()};
    };
    // The twelve edges join corners that differ in one coordinate.
    for (int bits = 0; bits < 8; ++bits) {
        for (int axis = 1; axis < 8; axis <<= 1) {
            // Starting only from the end whose bit is clear draws an edge once: 8 corners times 3
            // axes gives 24 pairs, half of them skipped.
            if ((bits & axis) == 0) {
                add_line(out, corner(bits), corner(bits | axis), debug_colour::bounds);
            }
        }
    }
}

}  // namespace

// Answers false only when visualization is off or a step is in flight; true may still come with no
// lines. The output is emptied in either case, so old geometry does not linger.
bool Scene::collect_debug_geometry(DebugGeometry& out) {
    out.clear();
    const float scale = sdk_.get_parameter(parameter::visualization_scale);
    // A step in flight owns the bodies' poses.
    if (!(scale > 0.0f) || step_in_flight_) {
        return false;
    }
    const float axes = sdk_.get_parameter(parameter::visualize_world_axes);
    if (axes > 0.0f) {
        add_world_axes(out, axes * scale);
    }
    const bool shapes = sdk_.get_parameter(parameter::visualize_collision_shapes) > 0.0f;
    const bool bounds = sdk_.get_parameter(parameter::visualize_collision_aabbs) > 0.0f;
    if (!shapes && !bounds) {
        return true;
    }
    btDiscreteDynamicsWorld& world = world_->world;
    LineCollector collector(out);
    world.setDebugDrawer(&collector);
    for (Actor* actor : actors_) {
        const uint32_t colour = !actor->is_dynamic()   ? debug_colour::static_shape
                                : actor->is_sleeping() ? debug_colour::sleeping_shape
                                                       : debug_colour::awake_shape;
        for (uint32_t index = 0; index < actor->get_shape_count(); ++index) {
            const Shape& shape = *actor->get_shape(index);
            if (!shape.get_flag(shape_flag::visualization)) {
                continue;
            }
            // A static shape has a Bullet body of its own. A dynamic actor's shapes are children
            // of one compound, indexed like its shape list, so the child's pose is taken through
            // the body's.
            const btTransform transform = shape.static_body_ != nullptr
                                              ? shape.static_body_->getWorldTransform()
                                              : actor->get_body()->getWorldTransform() *
                                                    actor->compound_->getChildTransform(static_cast<int>(index));
            if (shapes) {
                world.debugDrawObject(transform, shape.collision_shape_.get(), to_colour_vector(colour));
            }
            // A plane has no bounds to draw.
            if (bounds && shape.get_type() != ShapeType::plane) {
                add_bounds(out, *shape.collision_shape_, transform);
            }
        }
    }
    // The collector lives on this stack frame, so the world must let go of it before the return.
    world.setDebugDrawer(nullptr);
    return true;
}

}  // namespace zolt::platform::physics

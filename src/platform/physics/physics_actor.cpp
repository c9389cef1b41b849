/*
 * Builds Bullet bodies from actor and shape descriptors and keeps their poses, mass, flags and
 * filter words up to date. A static actor has one zero-mass body per shape; a dynamic one has a
 * single body whose origin is the mass frame, so poses pass through mass_local_pose_ on the way in
 * and body_to_actor_ on the way out. Changes to a dynamic actor's shapes or mass frame go through
 * rebuild_compound, which takes the body out of the world and puts it back. Kinematic moves are
 * stored as a target that begin_step hands to the body.
 */
#include "platform/physics/physics_actor.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_mass.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {

namespace {

// The simulation's smallest size once the skin is taken off.
constexpr float min_simulated_size = 0.001f;
// A body has to stay below both speeds for the whole sleep_delay of the Bullet hooks before it may
// sleep.
constexpr float sleep_linear_velocity = 0.15f;
constexpr float sleep_angular_velocity = 0.14f;

// A negative width asks for the SDK's parameter 1; zero is a width of its own and takes nothing
// off.
float get_skin(const Scene& scene, const ShapeDescriptor& shape) {
    return shape.skin_width >= 0.0f ? shape.skin_width : const_cast<Scene&>(scene).get_sdk().get_parameter(1);
}

// A size of 0.5 with a skin of 0.025 gives 0.475; a size of 0.02 would turn negative and gives
// 0.001 instead.
float without_skin(float size, float skin) {
    return std::max(size - skin, min_simulated_size);
}

// The mesh's corners moved in by its margin, which Bullet adds back, and
// then placed by the pose.
std::unique_ptr<btCollisionShape> make_hull(const ConvexMesh& mesh, const Pose& pose) {
    // A copy, so that placing the points leaves the shared mesh as it is.
    std::vector<Vector3> points = mesh.get_inner_points();
    for (Vector3& point : points) {
        point = pose.position + geometry::rotate(pose.orientation, point);
    }
    // Bullet copies the points, so the vector may end with this function. The mesh must have at
    // least one point.
    auto hull = std::make_unique<btConvexHullShape>(&points[0].x, static_cast<int>(points.size()),
                                                    static_cast<int>(sizeof(Vector3)));
    hull->setMargin(mesh.get_margin());
    return hull;
}

// Bodies thinner than this, halved, sweep their steps.
constexpr float swept_below_half_thickness = 0.1f;

// Half the shape's thinnest size along its own axes.
float get_half_thickness(const btCollisionShape& shape) {
    // Taken from the bounding box in the shape's own frame: a box with half extents 0.5, 0.04 and
    // 0.3 gives 0.04. A thin hull lying at an angle in that frame reads thicker than it is.
    btVector3 low, high;
    shape.getAabb(btTransform::getIdentity(), low, high);
    const btVector3 half = (high - low) * 0.5f;
    return half[half.minAxis()];
}

// Shapes are made around their own origin; the local pose comes in later, through the compound's
// child transform or the static body's transform. The skin is used for planes, spheres, boxes and
// capsules, not for the two mesh types.
ArenaPtr<btCollisionShape> make_collision_shape(BlockArena& arena, const ShapeDescriptor& shape, float skin) {
    switch (shape.type) {
    case ShapeType::plane:
        // A smaller distance moves the surface back along its normal by the skin.
        return make_in_arena<btStaticPlaneShape>(arena, to_bullet(shape.plane_normal), shape.plane_distance - skin);
    case ShapeType::sphere:
        return make_in_arena<btSphereShape>(arena, without_skin(shape.radius, skin));
    case ShapeType::box:
        return make_in_arena<btBoxShape>(
            arena, btVector3(without_skin(shape.half_extents.x, skin), without_skin(shape.half_extents.y, skin),
                             without_skin(shape.half_extents.z, skin)));
    case ShapeType::capsule:
        // Bullet's height runs between the centres of the caps, so shrinking the radius is enough:
        // radius 0.4, height 1 and skin 0.02 take the full length from 1.8 to 1.76.
        return make_in_arena<btCapsuleShape>(arena, without_skin(shape.radius, skin), shape.height);
    case ShapeType::convex:
        // A hull's points are an array of the heap's anyway.
        return ArenaPtr<btCollisionShape>(make_hull(*shape.convex_mesh, Pose{}).release());
    case ShapeType::triangle_mesh:
        // A view of the mesh's shared tree: each shape needs its own object
        // for its user pointer, not a tree of its own.
        return make_in_arena<btScaledBvhTriangleMeshShape>(arena, shape.triangle_mesh->get_tree(), btVector3(1, 1, 1));
    default:
        return nullptr;
    }
}

// Applies inner first, then outer: an inner position of (1, 0, 0) under an outer pose at (1, 0, 0)
// turned 90 degrees about z ends at (1, 1, 0).
Pose multiply(const Pose& outer, const Pose& inner) {
    return {outer.position + geometry::rotate(outer.orientation, inner.position),
            outer.orientation * inner.orientation};
}

// The conjugate undoes a rotation only for a unit quaternion, so the pose's orientation must be
// normalized.
Pose inverse(const Pose& pose) {
    const Quaternion inverse_rotation = geometry::conjugate(pose.orientation);
    return {geometry::rotate(inverse_rotation, -pose.position), inverse_rotation};
}

// A quaternion and its negative are the same rotation, hence the absolute value of w. The
// tolerance on w lets through turns of up to about 0.003 radians.
bool is_identity(const Pose& pose) {
    constexpr float tolerance = 1e-6f;
    return geometry::length_squared(pose.position) < tolerance * tolerance &&
           std::fabs(std::fabs(pose.orientation.w) - 1.0f) < tolerance;
}

// A plane is placed by its normal and distance alone, as the SDK does.
Pose get_simulated_local_pose(const ShapeDescriptor& shape) {
    return shape.type == ShapeType::plane ? Pose{} : shape.local_pose;
}

// Bullet keeps only the inverse tensor, so it is inverted back to turn an angular acceleration
// into a torque. A body with no inverse inertia, such as one of zero mass, cannot be turned and
// gets a zero torque.
btVector3 world_inertia_times(const btRigidBody& body, const btVector3& value) {
    const btMatrix3x3& inverse_inertia = body.getInvInertiaTensorWorld();
    if (inverse_inertia.determinant() == 0.0f) {
        return btVector3(0, 0, 0);
    }
    return inverse_inertia.inverse() * value;
}

}  // namespace

// Takes a reference on the mesh for as long as the shape lives; the destructor gives it back under
// the same conditions. The collision shape and any static body are added afterwards by the actor.
Shape::Shape(Actor& actor, const ShapeDescriptor& descriptor) : actor_(actor), descriptor_(descriptor) {
    if (descriptor_.type == ShapeType::convex && descriptor_.convex_mesh != nullptr) {
        descriptor_.convex_mesh->add_reference();
    } else if (descriptor_.type == ShapeType::triangle_mesh && descriptor_.triangle_mesh != nullptr) {
        descriptor_.triangle_mesh->add_reference();
    }
}

// The order matters: the scene forgets the pairs while the shape is still whole, the body goes
// before the collision shape it points to, and the mesh is released last because a triangle shape
// only views the mesh's tree. A static body must have left the world by now.
Shape::~Shape() {
    actor_.get_scene().forget_shape_pairs(*this);
    static_body_.reset();
    collision_shape_.reset();
    if (descriptor_.type == ShapeType::convex && descriptor_.convex_mesh != nullptr) {
        descriptor_.convex_mesh->release_reference();
    } else if (descriptor_.type == ShapeType::triangle_mesh && descriptor_.triangle_mesh != nullptr) {
        descriptor_.triangle_mesh->release_reference();
    }
}

// The group also lives in the body's filter words, which have to be written again to match.
void Shape::set_group(uint16_t group) {
    descriptor_.group = group;
    actor_.refresh_filter_words();
}

// Touches the descriptor alone; no body or filter word changes. The flag may hold several bits,
// which are set or cleared together.
void Shape::set_flag(uint32_t flag, bool value) {
    descriptor_.flags = value ? descriptor_.flags | flag : descriptor_.flags & ~flag;
}

// The index must name a material of the scene. In a dynamic actor a shape after the first records
// the index but leaves the body's friction and restitution alone.
void Shape::set_material(uint16_t index) {
    descriptor_.material_index = index;
    const float friction = actor_.get_scene().get_material_from_index(index)->get_effective_friction();
    const float restitution = actor_.get_scene().get_material_from_index(index)->get_descriptor().restitution;
    btCollisionObject* const object = static_body_ != nullptr ? static_body_.get() : actor_.get_body();
    // A compound body has one friction: the first shape's.
    if (object != nullptr && (static_body_ != nullptr || actor_.get_shape_index(this) == 0)) {
        object->setFriction(friction);
        object->setRestitution(restitution);
    }
}

// All shapes of a dynamic actor answer with the same body.
btCollisionObject* Shape::get_collision_object() const {
    return static_body_ != nullptr ? static_body_.get() : actor_.get_body();
}

Pose Shape::get_simulated_world_pose() const {
    if (static_body_ != nullptr) {
        return from_bullet(static_body_->getWorldTransform());
    }
    const btRigidBody* const body = actor_.get_body();
    // The shape is the body's own, centred on it, so there is no child offset to add.
    if (body->getCollisionShape() == collision_shape_.get()) {
        return from_bullet(body->getWorldTransform());
    }
    // Also right for a lone hull that was replaced by a moved copy: rebuild_compound fills the
    // compound even when the body does not use it, and this child transform is the reason to keep
    // it.
    const btTransform child = actor_.compound_->getChildTransform(static_cast<int>(actor_.get_shape_index(this)));
    return from_bullet(body->getWorldTransform() * child);
}

// The presence of a body descriptor decides between dynamic and static. The Bullet bodies
// themselves are made in build.
Actor::Actor(Scene& scene, const ActorDescriptor& descriptor, uint32_t serial)
    : scene_(scene), serial_(serial), dynamic_(descriptor.body != nullptr) {
    user_data = descriptor.user_data;
}

// The world holds plain pointers to the bodies, so they must leave it before the members are
// destroyed. If build failed, nothing was added and this does nothing.
Actor::~Actor() {
    remove_from_world();
}

// With no motion state, Bullet takes the starting pose from the construction info. Its damping
// stays zero; a dynamic actor keeps the descriptor's damping in its own fields. The inertia is
// left at zero until apply_mass sets it.
ArenaPtr<btRigidBody> Actor::make_body(float mass, btCollisionShape* shape, const Pose& body_pose) {
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape);
    info.m_startWorldTransform = to_bullet(body_pose);
    info.m_linearDamping = 0.0f;
    info.m_angularDamping = 0.0f;
    info.m_linearSleepingThreshold = sleep_linear_velocity;
    info.m_angularSleepingThreshold = sleep_angular_velocity;
    ArenaPtr<btRigidBody> body = make_in_arena<btRigidBody>(scene_.arena_, info);
    // A body's user pointer is the Actor, while a collision shape's is the Shape; code that reads
    // one back has to cast to the matching type.
    body->setUserPointer(this);
    return body;
}

ArenaPtr<Shape> Actor::make_shape(const ShapeDescriptor& descriptor) {
    BlockArena& arena = scene_.arena_;
    ArenaPtr<Shape> shape(::new (arena.allocate(sizeof(Shape))) Shape(*this, descriptor),
                          ArenaDelete{&arena, sizeof(Shape)});
    shape->collision_shape_ = make_collision_shape(arena, descriptor, get_skin(scene_, descriptor));
    // The filter words and the compound child filter find the Shape through this pointer.
    shape->collision_shape_->setUserPointer(shape.get());
    return shape;
}

// Returns false if no positive mass can be found for a dynamic actor. That happens before any body
// is made or added to the world, so the actor can simply be destroyed.
bool Actor::build(const ActorDescriptor& descriptor) {
    group_ = descriptor.group;
    actor_flags_ = descriptor.flags;
    for (const ShapeDescriptor& shape_descriptor : descriptor.shapes) {
        shapes_.push_back(make_shape(shape_descriptor));
    }
    if (!dynamic_) {
        static_pose_ = descriptor.global_pose;
        for (auto& shape : shapes_) {
            shape->static_body_ = make_body(0.0f, shape->collision_shape_.get(),
                                            multiply(static_pose_, get_simulated_local_pose(shape->descriptor_)));
        }
        // After the bodies, since set_material writes friction and restitution into them.
        for (auto& shape : shapes_) {
            shape->set_material(shape->descriptor_.material_index);
        }
        set_actor_flags(actor_flags_);
        add_to_world();
        return true;
    }
    const BodyDescriptor& body = *descriptor.body;
    kept_body_ = body;
    // Flags start clear so that set_body_flags below sees a kinematic body
    // as a change and makes it one.
    body_flags_ = 0;
    linear_damping_ = body.linear_damping;
    angular_damping_ = body.angular_damping;
    solver_iteration_count_ = body.solver_iteration_count;
    // The descriptor's mass is taken as it stands only together with some inertia. A mass of 10
    // with zero inertia goes to compute_mass_properties instead, which is handed the 10 and the
    // density.
    const bool has_inertia =
        body.mass_space_inertia.x > 0.0f || body.mass_space_inertia.y > 0.0f || body.mass_space_inertia.z > 0.0f;
    if (body.mass > 0.0f && has_inertia) {
        mass_ = body.mass;
        inertia_ = body.mass_space_inertia;
        mass_local_pose_ = body.mass_local_pose;
    } else {
        const MassProperties properties = compute_mass_properties(shapes_, descriptor.density, body.mass);
        // Written as a negation so that a NaN mass fails too.
        if (!(properties.mass > 0.0f)) {
            return false;
        }
        mass_ = properties.mass;
        inertia_ = properties.inertia;
        mass_local_pose_ = properties.frame;
    }
    // An empty compound to start with, because the body needs a shape at construction and
    // rebuild_compound needs a body to work on. The rebuild then replaces it with a filled one.
    compound_ = make_in_arena<btCompoundShape>(scene_.arena_, true, static_cast<int>(shapes_.size()));
    body_ = make_body(mass_, compound_.get(), multiply(descriptor.global_pose, mass_local_pose_));
    rebuild_compound();
    if (!shapes_.empty()) {
        shapes_[0]->set_material(shapes_[0]->descriptor_.material_index);
    }
    // After the body has its transform, since the frame read from it becomes the key to the exact
    // pose.
    remember_exact_pose(descriptor.global_pose);
    // Velocities go in before the flags: set_body_flags clears them again for a kinematic body.
    body_->setLinearVelocity(to_bullet(body.linear_velocity));
    body_->setAngularVelocity(to_bullet(body.angular_velocity));
    set_actor_flags(actor_flags_);
    set_body_flags(body.flags);
    // Needed even though set_body_flags may call it: that happens only if the kinematic bit
    // changed, and the body was made with zero inertia.
    apply_mass();
    add_to_world();
    // Zero or less starts the body asleep, which also clears the velocities set above. A kinematic
    // body is not affected.
    if (!(body.wake_up_counter > 0.0f)) {
        put_to_sleep();
    }
    return true;
}

void Actor::add_to_world() {
    if (in_world_) {
        return;
    }
    btDiscreteDynamicsWorld& world = scene_.get_world().world;
    if (dynamic_) {
        // Bullet pairs two bodies only if each one's mask admits the other's group. Static bodies
        // admit moving and cloth groups alone, so they form no pairs with each other.
        world.addRigidBody(body_.get(), moving_filter_group, btBroadphaseProxy::AllFilter);
        // Bullet hands an added body the world's gravity unless its own flag forbids it; either
        // way a body without gravity ends at zero here.
        if (read_body_flag(body_flag::disable_gravity)) {
            body_->setGravity(btVector3(0, 0, 0));
        }
    } else {
        for (auto& shape : shapes_) {
            world.addRigidBody(shape->static_body_.get(), static_filter_group,
                               moving_filter_group | cloth_filter_group);
        }
    }
    in_world_ = true;
}

// Does nothing when the actor is already out, so callers need not check. The bodies keep their
// state for a later add_to_world.
void Actor::remove_from_world() {
    if (!in_world_) {
        return;
    }
    btDiscreteDynamicsWorld& world = scene_.get_world().world;
    if (dynamic_) {
        world.removeRigidBody(body_.get());
    } else {
        for (auto& shape : shapes_) {
            world.removeRigidBody(shape->static_body_.get());
        }
    }
    in_world_ = false;
}

// Children in shape order, so a contact's child index is the shape index. A
// lone shape centred on the body is the body's shape itself, and a lone hull
// off the centre gets a copy moved onto it: Bullet's compound pairs cost far
// more than plain ones. The copy stands for the shape in contacts and hits.
void Actor::rebuild_compound() {
    // Bullet's cached pairs and contacts belong to the old shape, so the body leaves the world
    // during the change. It goes back only if it was there, which lets build call this before the
    // first add.
    const bool was_in_world = in_world_;
    remove_from_world();
    ArenaPtr<btCompoundShape> compound =
        make_in_arena<btCompoundShape>(scene_.arena_, true, static_cast<int>(shapes_.size()));
    // Children are placed relative to the mass frame: with both the frame and a shape at (0, 1,
    // 0), and neither turned, the child sits at the origin.
    const Pose to_body = inverse(mass_local_pose_);
    body_to_actor_ = to_body;
    // The cached pose was worked out with the old body_to_actor_ and could still match the body's
    // frame. The exact pose stays, so callers that move the mass frame must set the pose again
    // afterwards.
    has_derived_pose_ = false;
    float half_thickness = 0.0f;
    for (auto& shape : shapes_) {
        compound->addChildShape(to_bullet(multiply(to_body, shape->descriptor_.local_pose)),
                                shape->collision_shape_.get());
        const float own = get_half_thickness(*shape->collision_shape_);
        // Zero stands for no shape seen yet: thicknesses 0.3 and then 0.05 give 0.3 and then 0.05.
        half_thickness = half_thickness > 0.0f ? std::min(half_thickness, own) : own;
    }
    // A thin body that moves further in one step than half its thinnest
    // shape's thickness could pass a thin wall between two steps (a shot
    // chain link does). Past that speed Bullet sweeps a sphere of that radius
    // about the body's centre along the step and stops the body where it
    // meets something; slower bodies cost one comparison a step. Thicker
    // bodies keep to plain steps: they pass no wall below 6 m/s, and a sweep
    // held shoved crates still against a kinematic body walking into them.
    const bool swept = half_thickness < swept_below_half_thickness;
    // A zero threshold turns the sweep off in Bullet, which also covers an actor without shapes.
    body_->setCcdMotionThreshold(swept ? half_thickness : 0.0f);
    body_->setCcdSweptSphereRadius(swept ? half_thickness : 0.0f);
    std::unique_ptr<btCollisionShape> moved_hull;
    if (shapes_.size() == 1 && is_identity(multiply(to_body, shapes_[0]->descriptor_.local_pose))) {
        body_->setCollisionShape(shapes_[0]->collision_shape_.get());
    } else if (shapes_.size() == 1 && shapes_[0]->get_type() == ShapeType::convex) {
        moved_hull = shapes_[0]->descriptor_.convex_mesh->make_placed_shape(
            multiply(to_body, shapes_[0]->descriptor_.local_pose));
        // Without the pointer the filter words would treat the copy as a compound, with no shape
        // or group of its own.
        moved_hull->setUserPointer(shapes_[0].get());
        body_->setCollisionShape(moved_hull.get());
    } else {
        body_->setCollisionShape(compound.get());
    }
    // The old compound and hull are freed here, after the body has been given its new shape.
    compound_ = std::move(compound);
    moved_hull_ = std::move(moved_hull);
    // The body may have changed between a shape of its own and a compound, which changes what its
    // filter words hold.
    refresh_filter_words();
    if (was_in_world) {
        add_to_world();
    }
}

// A kinematic body gets zero mass, so no contact or force moves it. The real values stay in mass_
// and inertia_ and come back when it turns dynamic. The tensor update carries the new inertia over
// to the world-space one that the solver uses.
void Actor::apply_mass() {
    if (read_body_flag(body_flag::kinematic)) {
        body_->setMassProps(0.0f, btVector3(0, 0, 0));
    } else {
        body_->setMassProps(mass_, to_bullet(inertia_));
    }
    body_->updateInertiaTensor();
}

// Changes the response bit alone, so a kinematic mark on the body survives. Call it again after
// making a new static body, as create_shape does, because the flags are stored per body.
void Actor::set_actor_flags(uint32_t flags) {
    actor_flags_ = flags;
    const auto apply = [flags](btCollisionObject* object) {
        const int response = btCollisionObject::CF_NO_CONTACT_RESPONSE;
        const int collision_flags = object->getCollisionFlags();
        object->setCollisionFlags((flags & actor_flag::disable_response) != 0 ? collision_flags | response
                                                                              : collision_flags & ~response);
    };
    if (dynamic_) {
        apply(body_.get());
    } else {
        for (auto& shape : shapes_) {
            apply(shape->static_body_.get());
        }
    }
    refresh_filter_words();
}

// Packs what pair filtering needs into the body's two user indices: bits in the second, the group
// in the third. A compound has no user pointer, so its own_shape bit stays clear and its group is
// 0; its children are judged pair by pair in child_shapes_collide.
void Actor::refresh_filter_words() {
    const auto write = [this](btCollisionObject* object) {
        if (object == nullptr) {
            return;
        }
        const auto* const own = static_cast<const Shape*>(object->getCollisionShape()->getUserPointer());
        object->setUserIndex2(
            ((actor_flags_ & actor_flag::disable_collision) != 0 ? filter_bit::collision_disabled : 0) |
            (own != nullptr ? filter_bit::own_shape : 0));
        object->setUserIndex3(own != nullptr ? own->get_group() : 0);
    };
    if (dynamic_) {
        write(body_.get());
    } else {
        for (auto& shape : shapes_) {
            write(shape->static_body_.get());
        }
    }
    // The scene is told on every refresh, even if the words came out the same.
    scene_.mark_pair_filter_changed();
}

// For a static actor one refusing shape is enough. The group counts only when the body carries a
// shape of its own, and a group equal to collision_group_count is the first one refused.
bool Actor::has_refusing_filter_words() const {
    // A group past the table collides with nothing.
    const auto refuses = [](const btCollisionObject* object) {
        if (object == nullptr) {
            return false;
        }
        const int words = object->getUserIndex2();
        return (words & filter_bit::collision_disabled) != 0 ||
               ((words & filter_bit::own_shape) != 0 &&
                static_cast<uint32_t>(object->getUserIndex3()) >= collision_group_count);
    };
    if (dynamic_) {
        return refuses(body_.get());
    }
    return std::any_of(shapes_.begin(), shapes_.end(),
                       [&refuses](const auto& shape) { return refuses(shape->static_body_.get()); });
}

// Replaces the whole set of flags. Gravity and rotation locks are written every time, but the
// costlier switch between kinematic and dynamic runs only when that bit differs.
void Actor::set_body_flags(uint32_t flags) {
    if (!dynamic_) {
        return;
    }
    const bool kinematic_changed = ((body_flags_ ^ flags) & body_flag::kinematic) != 0;
    body_flags_ = flags;
    if ((flags & body_flag::disable_gravity) != 0) {
        body_->setFlags(body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body_->setGravity(btVector3(0, 0, 0));
    } else {
        body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        // Turning gravity off overwrote the body's value with zero, so clearing the flag alone
        // would not bring it back.
        body_->setGravity(to_bullet(scene_.get_gravity()));
    }
    // Frozen turns about the world's axes.
    body_->setAngularFactor(btVector3((flags & body_flag::frozen_rotation_x) != 0 ? 0.0f : 1.0f,
                                      (flags & body_flag::frozen_rotation_y) != 0 ? 0.0f : 1.0f,
                                      (flags & body_flag::frozen_rotation_z) != 0 ? 0.0f : 1.0f));
    if (!kinematic_changed) {
        return;
    }
    // Bullet sorts a body as static or not when it is added, and zero mass marks it static. So it
    // leaves the world first and returns once its flags and mass are both in place.
    const bool was_in_world = in_world_;
    remove_from_world();
    if ((flags & body_flag::kinematic) != 0) {
        body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body_->setLinearVelocity(btVector3(0, 0, 0));
        body_->setAngularVelocity(btVector3(0, 0, 0));
        // Keeps a kinematic body from falling asleep.
        body_->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // Forced, because Bullet's plain setActivationState does not leave DISABLE_DEACTIVATION.
        body_->forceActivationState(ACTIVE_TAG);
        body_->setDeactivationTime(0.0f);
        has_move_target_ = false;
    }
    apply_mass();
    if (was_in_world) {
        add_to_world();
    }
}

// Returns the pose last set, bit for bit, as long as the body has not moved since. Otherwise the
// pose is worked out from the body once and kept until its frame changes, so repeated reads cost a
// comparison and do not drift.
Pose Actor::get_actor_pose() const {
    if (!dynamic_) {
        return static_pose_;
    }
    const BodyFrame frame = read_body_frame(body_->getWorldTransform());
    if (has_exact_pose_ && is_same_frame(frame, exact_body_frame_)) {
        return exact_pose_;
    }
    if (!has_derived_pose_ || !is_same_frame(frame, derived_body_frame_)) {
        derived_pose_ = multiply(from_bullet(body_->getWorldTransform()), body_to_actor_);
        derived_body_frame_ = frame;
        has_derived_pose_ = true;
    }
    return derived_pose_;
}

// Copies the twelve numbers that matter and leaves out the unused fourth component of Bullet's
// vectors, which the byte comparison would otherwise see.
Actor::BodyFrame Actor::read_body_frame(const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    return {{basis[0].x(), basis[0].y(), basis[0].z(), basis[1].x(), basis[1].y(), basis[1].z(), basis[2].x(),
             basis[2].y(), basis[2].z(), origin.x(), origin.y(), origin.z()}};
}

// Bit for bit: any change of the frame, however small, works the pose out
// again.
bool Actor::is_same_frame(const BodyFrame& a, const BodyFrame& b) {
    // Bytes also tell 0 from -0, which merely costs one more calculation, and a NaN frame still
    // matches itself.
    return std::memcmp(a.values, b.values, sizeof a.values) == 0;
}

// Call it after the body's transform is written; otherwise the pose would be tied to the old
// frame.
void Actor::remember_exact_pose(const Pose& pose) {
    exact_pose_ = pose;
    exact_body_frame_ = read_body_frame(body_->getWorldTransform());
    has_exact_pose_ = true;
}

void Actor::set_actor_pose(const Pose& pose) {
    btDiscreteDynamicsWorld& world = scene_.get_world().world;
    if (!dynamic_) {
        static_pose_ = pose;
        for (auto& shape : shapes_) {
            const btTransform transform = to_bullet(multiply(pose, get_simulated_local_pose(shape->descriptor_)));
            shape->static_body_->setWorldTransform(transform);
            // Both transforms move together, so that Bullet does not take the jump for motion.
            shape->static_body_->setInterpolationWorldTransform(transform);
            if (in_world_) {
                // Updates the broad phase at once, so queries before the next step find the body
                // in its new place.
                world.updateSingleAabb(shape->static_body_.get());
            }
        }
        return;
    }
    const btTransform transform = to_bullet(multiply(pose, mass_local_pose_));
    body_->setWorldTransform(transform);
    body_->setInterpolationWorldTransform(transform);
    remember_exact_pose(pose);
    // Setting the pose outright cancels a move still waiting for the next step.
    has_move_target_ = false;
    if (in_world_) {
        world.updateSingleAabb(body_.get());
    }
    if (!read_body_flag(body_flag::kinematic)) {
        body_->activate(true);
    }
}

Vector3 Actor::get_global_position() const {
    return get_actor_pose().position;
}

Quaternion Actor::get_global_orientation() const {
    return get_actor_pose().orientation;
}

// Starts from the full current pose, so the orientation is kept; right after a set_actor_pose it
// is kept to the last bit.
void Actor::set_global_position(const Vector3& position) {
    Pose pose = get_actor_pose();
    pose.position = position;
    set_actor_pose(pose);
}

void Actor::set_global_orientation(const Quaternion& orientation) {
    Pose pose = get_actor_pose();
    pose.orientation = orientation;
    set_actor_pose(pose);
}

// Ignored unless the body is kinematic. The first move since the last step starts from the current
// pose, so a position and an orientation given separately join into one target; a second position
// replaces the first.
void Actor::move_global_position(const Vector3& position) {
    if (!dynamic_ || !read_body_flag(body_flag::kinematic)) {
        return;
    }
    if (!has_move_target_) {
        move_target_ = get_actor_pose();
    }
    move_target_.position = position;
    has_move_target_ = true;
}

void Actor::move_global_orientation(const Quaternion& orientation) {
    if (!dynamic_ || !read_body_flag(body_flag::kinematic)) {
        return;
    }
    if (!has_move_target_) {
        move_target_ = get_actor_pose();
    }
    move_target_.orientation = orientation;
    has_move_target_ = true;
}

// Kinematic bodies: Bullet takes their velocity for the step from the
// interpolation transform to the world transform.
void Actor::begin_step(float) {
    if (!read_body_flag(body_flag::kinematic)) {
        return;
    }
    // Done even without a target: equal transforms give zero velocity, so the body stops once its
    // moves end. A target 0.1 away in a step of 0.02 gives a speed of 5.
    body_->setInterpolationWorldTransform(body_->getWorldTransform());
    if (has_move_target_) {
        body_->setWorldTransform(to_bullet(multiply(move_target_, mass_local_pose_)));
        has_move_target_ = false;
    }
}

Vector3 Actor::get_linear_velocity() const {
    return dynamic_ ? from_bullet(body_->getLinearVelocity()) : Vector3{};
}

void Actor::set_linear_velocity(const Vector3& velocity) {
    if (dynamic_) {
        body_->setLinearVelocity(to_bullet(velocity));
        // Setting zero on a sleeping body does not wake it. On an awake one it still restarts the
        // sleep timer, which set_angular_velocity does only for a nonzero value.
        if (!is_sleeping() || geometry::length_squared(velocity) > 0.0f) {
            body_->activate();
        }
    }
}

Vector3 Actor::get_angular_velocity() const {
    return dynamic_ ? from_bullet(body_->getAngularVelocity()) : Vector3{};
}

void Actor::set_angular_velocity(const Vector3& velocity) {
    if (dynamic_) {
        body_->setAngularVelocity(to_bullet(velocity));
        if (geometry::length_squared(velocity) > 0.0f) {
            body_->activate();
        }
    }
}

// A body that Bullet has merely marked as ready to sleep still counts as awake.
bool Actor::is_sleeping() const {
    return dynamic_ && body_->getActivationState() == ISLAND_SLEEPING;
}

// The counter is kept for get_wake_up_counter and the saved descriptor. Bullet's own timer
// restarts from zero whatever its value, so it does not set how long the body stays awake.
void Actor::wake_up(float counter) {
    if (dynamic_ && !read_body_flag(body_flag::kinematic)) {
        kept_body_.wake_up_counter = counter;
        body_->forceActivationState(ACTIVE_TAG);
        body_->setDeactivationTime(0.0f);
    }
}

void Actor::put_to_sleep() {
    if (!dynamic_ || read_body_flag(body_flag::kinematic)) {
        return;
    }
    // Cleared so that the body does not carry on with its old motion when something wakes it.
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
    body_->forceActivationState(ISLAND_SLEEPING);
}

float Actor::get_wake_up_counter() const {
    if (!dynamic_ || is_sleeping()) {
        return 0.0f;
    }
    // Woken by the simulation after it was put to sleep: a fresh counter.
    return kept_body_.wake_up_counter > 0.0f ? kept_body_.wake_up_counter : BodyDescriptor{}.wake_up_counter;
}

// Starts from the descriptor given to build, so fields the actor does not track keep their values,
// then writes the current ones over it. A static actor leaves the output untouched.
void Actor::save_body_to_desc(BodyDescriptor& out) const {
    if (!dynamic_) {
        return;
    }
    out = kept_body_;
    out.mass_local_pose = mass_local_pose_;
    out.mass_space_inertia = inertia_;
    out.mass = mass_;
    out.linear_velocity = get_linear_velocity();
    out.angular_velocity = get_angular_velocity();
    out.wake_up_counter = get_wake_up_counter();
    out.linear_damping = linear_damping_;
    out.angular_damping = angular_damping_;
    out.flags = body_flags_;
    out.solver_iteration_count = solver_iteration_count_;
}

// On a kinematic body the value is only stored, and takes effect when the body turns dynamic.
void Actor::set_mass_space_inertia(const Vector3& inertia) {
    if (dynamic_) {
        inertia_ = inertia;
        apply_mass();
    }
}

void Actor::set_mass_offset_local_position(const Vector3& position) {
    if (!dynamic_) {
        return;
    }
    // Read before the mass frame changes, since the pose is derived through it. Setting it again
    // afterwards moves the body instead of the actor: with an unturned actor at x = 5, an offset
    // going from 0 to 1 takes the body from 5 to 6. This also wakes a body that is not kinematic.
    const Pose pose = get_actor_pose();
    mass_local_pose_.position = position;
    rebuild_compound();
    set_actor_pose(pose);
}

void Actor::set_mass_offset_local_orientation(const Quaternion& orientation) {
    if (!dynamic_) {
        return;
    }
    // The same order as for the offset's position: read, rebuild, set again.
    const Pose pose = get_actor_pose();
    mass_local_pose_.orientation = orientation;
    rebuild_compound();
    set_actor_pose(pose);
}

bool Actor::update_mass_from_shapes(float density, float total_mass) {
    if (!dynamic_) {
        return false;
    }
    // Worked out before anything is changed, so a failure leaves the actor as it was.
    const MassProperties properties = compute_mass_properties(shapes_, density, total_mass);
    if (!(properties.mass > 0.0f)) {
        return false;
    }
    const Pose pose = get_actor_pose();
    mass_ = properties.mass;
    inertia_ = properties.inertia;
    mass_local_pose_ = properties.frame;
    rebuild_compound();
    set_actor_pose(pose);
    apply_mass();
    return true;
}

// Pushes at the centre of mass, so no spin results. For a static actor the position does not
// matter, as the call below returns at once.
void Actor::add_force(const Vector3& force, ForceMode mode, bool wake) {
    add_force_at_position(force, from_bullet(body_ != nullptr ? body_->getCenterOfMassPosition() : btVector3()), mode,
                          wake);
}

void Actor::add_force_at_position(const Vector3& force, const Vector3& position, ForceMode mode, bool wake) {
    if (!dynamic_ || read_body_flag(body_flag::kinematic)) {
        return;
    }
    // The smooth modes spread an impulse over one step of this length: an impulse of 6 with a step
    // of 0.02 becomes a force of 300, and 300 * 0.02 is 6 again. A shorter step would deliver
    // less.
    const float step = scene_.get_timing().max_timestep;
    const btVector3 value = to_bullet(force);
    // The position is in world space, while Bullet wants the lever arm from the centre of mass.
    const btVector3 offset = to_bullet(position) - body_->getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::force:
        body_->applyForce(value, offset);
        break;
    case ForceMode::impulse:
        body_->applyImpulse(value, offset);
        break;
    case ForceMode::velocity_change:
        // Scaling by mass cancels Bullet's division by it: with mass 2, a change of 3 is an
        // impulse of 6 and adds 3 to the speed.
        body_->applyImpulse(value * mass_, offset);
        break;
    case ForceMode::smooth_impulse:
        body_->applyForce(value / step, offset);
        break;
    case ForceMode::smooth_velocity_change:
        body_->applyForce(value * (mass_ / step), offset);
        break;
    case ForceMode::acceleration:
        body_->applyForce(value * mass_, offset);
        break;
    }
    if (wake) {
        body_->activate(true);
    }
}

void Actor::add_torque(const Vector3& torque, ForceMode mode, bool wake) {
    if (!dynamic_ || read_body_flag(body_flag::kinematic)) {
        return;
    }
    const float step = scene_.get_timing().max_timestep;
    const btVector3 value = to_bullet(torque);
    switch (mode) {
    case ForceMode::force:
        body_->applyTorque(value);
        break;
    case ForceMode::impulse:
        body_->applyTorqueImpulse(value);
        break;
    case ForceMode::velocity_change:
        // Added straight to the velocity, so the inertia is not needed.
        body_->setAngularVelocity(body_->getAngularVelocity() + value);
        break;
    case ForceMode::smooth_impulse:
        body_->applyTorque(value / step);
        break;
    case ForceMode::smooth_velocity_change:
        // The inertia turns the wanted change into a torque that, held for one step, adds that
        // much spin.
        body_->applyTorque(world_inertia_times(*body_, value / step));
        break;
    case ForceMode::acceleration:
        body_->applyTorque(world_inertia_times(*body_, value));
        break;
    }
    if (wake) {
        body_->activate(true);
    }
}

// Gives 0xFFFFFFFF for a shape that is not in this actor.
uint32_t Actor::get_shape_index(const Shape* shape) const {
    for (uint32_t index = 0; index < shapes_.size(); ++index) {
        if (shapes_[index].get() == shape) {
            return index;
        }
    }
    return 0xFFFFFFFF;
}

// Returns null for an invalid descriptor and for a plane on a dynamic actor. The mass stays as it
// was; update_mass_from_shapes brings it in line with the new shape.
Shape* Actor::create_shape(const ShapeDescriptor& descriptor) {
    if (!is_valid(descriptor) || (dynamic_ && descriptor.type == ShapeType::plane)) {
        return nullptr;
    }
    shapes_.push_back(make_shape(descriptor));
    Shape* const created = shapes_.back().get();
    if (dynamic_) {
        rebuild_compound();
    } else {
        created->static_body_ = make_body(0.0f, created->collision_shape_.get(),
                                          multiply(static_pose_, get_simulated_local_pose(descriptor)));
        // Gives the new body the actor's response flag and filter words, before it can meet
        // anything in the world.
        set_actor_flags(actor_flags_);
        if (in_world_) {
            // Added by itself, since add_to_world returns at once for an actor already in the
            // world.
            scene_.get_world().world.addRigidBody(created->static_body_.get(), static_filter_group,
                                                  moving_filter_group | cloth_filter_group);
        }
    }
    created->set_material(descriptor.material_index);
    return created;
}

// A shape of another actor is ignored. On return the shape is destroyed and later shapes have
// moved down one index.
void Actor::release_shape(Shape* shape) {
    const uint32_t index = get_shape_index(shape);
    if (index == 0xFFFFFFFF) {
        return;
    }
    if (!dynamic_ && in_world_) {
        scene_.get_world().world.removeRigidBody(shape->static_body_.get());
    }
    // Kept alive until the function ends, because the body may still point to this shape's
    // collision shape until rebuild_compound gives it another.
    ArenaPtr<Shape> released = std::move(shapes_[index]);
    shapes_.erase(shapes_.begin() + index);
    if (dynamic_) {
        rebuild_compound();
    }
}

}  // namespace zolt::platform::physics

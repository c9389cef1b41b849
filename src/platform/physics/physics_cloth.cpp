/*
 * Simulates a cloth as a Bullet soft body whose nodes are the mesh vertices placed in world space.
 * The constructor only stores settings; build creates the body and adds it to the scene's world,
 * and the other methods need that body. Each step, begin_step sets gravity and forces before
 * Bullet moves the nodes, and end_step then tears, applies the valid bounds and decides on sleep.
 * node_masses_ holds the mass each vertex should have, with 0 for a fixed one, and apply_flags
 * writes the body's masses from it. Tearing appends vertices, so node_masses_ and torn_parents_
 * must grow in step with the body's nodes.
 */
#include "platform/physics/physics_cloth.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {

namespace {

// Below this speed, everywhere, a cloth counts as resting when its
// descriptor leaves the sleep velocity to the SDK (-1).
constexpr float default_sleep_velocity = 0.15f;
// Bullet's nodes collide within their margin: never thinner than this.
constexpr float minimum_margin = 0.005f;
// Contacts hold the cloth firmly; the response coefficients weigh what the
// rigid side feels.
constexpr float contact_hardness = 1.0f;
// How firmly an anchored vertex is pulled to its point on the body; 1 corrects the whole gap.
constexpr float anchor_hardness = 1.0f;
constexpr float air_density = 1.2f;
// Bending links join vertices this many edges apart, so folding the cloth between them shortens
// the link.
constexpr uint32_t bending_distance = 2;

// Both ends are included; NaN and infinities fail.
bool in_range(float value, float low, float high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// Link constants as Bullet derives them, without resetting every rest
// length to the current (stretched) one as its own update would.
void set_link_constants(btSoftBody::Link& link, btScalar rest) {
    link.m_rl = rest;
    link.m_c1 = rest * rest;
    link.m_c0 = (link.m_n[0]->m_im + link.m_n[1]->m_im) / link.m_material->m_kLST;
}

// Keeps each link's rest length and renews only the constants derived from it. build, apply_flags
// and tear_links finish with this, since they change masses, stiffness or links.
void refresh_link_constants(btSoftBody& body) {
    for (int index = 0; index < body.m_links.size(); ++index) {
        set_link_constants(body.m_links[index], body.m_links[index].m_rl);
    }
    // Bullet raises this flag when masses or links change and runs its own update at the next step
    // if it is still set. That update would replace the rest lengths.
    body.m_bUpdateRtCst = false;
}

}  // namespace

// Checks each number the cloth later divides by, compares with or hands to Bullet, and that there
// is a mesh, which build dereferences unchecked.
bool is_valid(const ClothDescriptor& d) {
    const Quaternion& q = d.global_pose.orientation;
    const float length_squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The tolerance is on the squared length: a quaternion of length 1.0004 gives about 1.0008 and
    // passes, one of length 1.001 gives about 1.002 and fails.
    const bool pose =
        is_finite(d.global_pose.position) && std::isfinite(length_squared) && std::fabs(length_squared - 1.0f) < 1e-3f;
    const bool sizes = std::isfinite(d.thickness) && d.thickness >= 0.0f && std::isfinite(d.density) &&
                       d.density > 0.0f && std::isfinite(d.pressure) && d.pressure >= 0.0f;
    // Stretching stiffness must be above 0 because the link constants divide by it. Bending
    // stiffness may be 0, as build raises it to a small floor.
    const bool coefficients =
        in_range(d.bending_stiffness, 0.0f, 1.0f) && std::isfinite(d.stretching_stiffness) &&
        d.stretching_stiffness > 0.0f && d.stretching_stiffness <= 1.0f &&
        in_range(d.damping_coefficient, 0.0f, 1.0f) && in_range(d.friction, 0.0f, 1.0f) &&
        std::isfinite(d.collision_response_coefficient) && d.collision_response_coefficient >= 0.0f &&
        std::isfinite(d.attachment_response_coefficient) && d.attachment_response_coefficient >= 0.0f;
    // Both factors must exceed 1: at 1 a link would tear with hardly any stretch, and the slack
    // allowed to an anchor, which is the factor less 1, would be nothing.
    const bool tearing = std::isfinite(d.tear_factor) && d.tear_factor > 1.0f &&
                         std::isfinite(d.attachment_tear_factor) && d.attachment_tear_factor > 1.0f;
    // The sleep velocity may be negative, which selects the default.
    const bool motion = is_finite(d.external_acceleration) && is_finite(d.wind_acceleration) &&
                        std::isfinite(d.wake_up_counter) && d.wake_up_counter >= 0.0f &&
                        std::isfinite(d.sleep_linear_velocity);
    return d.cloth_mesh != nullptr && pose && sizes && coefficients && tearing && motion && d.solver_iterations >= 1 &&
           std::isfinite(d.relative_grid_spacing) && d.relative_grid_spacing >= 0.01f && d.collision_group < 32;
}

// Copies the settings that can change later into members of their own. The setters leave
// descriptor_ as it was given, and its wake_up_counter remains the value the counter is reloaded
// with.
Cloth::Cloth(Scene& scene, const ClothDescriptor& descriptor)
    : scene_(scene),
      descriptor_(descriptor),
      flags_(descriptor.flags),
      solver_iterations_(descriptor.solver_iterations),
      external_acceleration_(descriptor.external_acceleration),
      damping_coefficient_(descriptor.damping_coefficient),
      wake_counter_(descriptor.wake_up_counter) {}

// The world keeps a plain pointer to the body, so the body must leave it before being freed. body_
// is null when build never ran.
Cloth::~Cloth() {
    if (body_ != nullptr) {
        scene_.get_world().world.removeSoftBody(body_.get());
    }
}

bool Cloth::build() {
    const ClothMeshDescription& mesh = descriptor_.cloth_mesh->get_description();
    SceneWorld& world = scene_.get_world();
    // Each cloth has its own world info, because gravity is read from it and the gravity flag is
    // set per cloth.
    world_info_ = std::make_unique<btSoftBodyWorldInfo>();
    world_info_->air_density = air_density;
    world_info_->water_density = 0;
    world_info_->m_broadphase = &world.broadphase;
    world_info_->m_dispatcher = &world.dispatcher;
    world_info_->m_gravity.setZero();
    world_info_->m_sparsesdf.Initialize();

    const btTransform pose = to_bullet(descriptor_.global_pose);
    const int count = static_cast<int>(mesh.points.size());
    btAlignedObjectArray<btVector3> points;
    points.resize(count);
    btAlignedObjectArray<btScalar> masses;
    masses.resize(count);
    for (int index = 0; index < count; ++index) {
        points[index] = pose * to_bullet(mesh.points[static_cast<size_t>(index)]);
        // A placeholder until setTotalMass spreads the real mass.
        masses[index] = 1;
    }
    body_ = std::make_unique<btSoftBody>(world_info_.get(), count, &points[0], &masses[0]);
    btSoftBody& body = *body_;
    btSoftBody::Material* const material = body.m_materials[0];
    material->m_kLST = descriptor_.stretching_stiffness;
    material->m_kAST = 1;
    material->m_kVST = 1;
    // One link per edge, shared by the triangles on both sides of it.
    std::unordered_set<uint64_t> edges;
    float area = 0.0f;
    double length_sum = 0.0;
    // Triples only: one or two leftover indices at the end are ignored, and an empty list runs no
    // pass.
    for (size_t corner = 0; corner + 2 < mesh.triangles.size(); corner += 3) {
        const int a = static_cast<int>(mesh.triangles[corner]);
        const int b = static_cast<int>(mesh.triangles[corner + 1]);
        const int c = static_cast<int>(mesh.triangles[corner + 2]);
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
            // The smaller index goes in the high half, so 3 to 7 and 7 to 3 give the same key.
            // Triangles (0, 1, 2) and (2, 1, 3) thus make five links, not six. A second link on an
            // edge would double its stiffness.
            const uint64_t key =
                static_cast<uint64_t>(std::min(from, to)) << 32 | static_cast<uint32_t>(std::max(from, to));
            if (from != to && edges.insert(key).second) {
                body.appendLink(from, to, material);
                length_sum += (points[from] - points[to]).length();
            }
        }
        // A triangle that repeats a vertex has no area and gives no face, though its distinct
        // edges have still been linked above.
        if (a != b && b != c && c != a) {
            body.appendFace(a, b, c, material);
            area += 0.5f * (points[b] - points[a]).cross(points[c] - points[a]).length();
        }
    }
    average_link_length_ = edges.empty() ? 0.0f : static_cast<float>(length_sum / static_cast<double>(edges.size()));
    if ((flags_ & (cloth_flag::bending | cloth_flag::bending_ortho)) != 0) {
        // A material of its own keeps bending stiffness apart from stretching. The floor of 1e-4
        // avoids a division by zero in the link constants. The constraints are found by walking
        // the existing links, so this must follow the triangle loop.
        btSoftBody::Material* const bending = body.appendMaterial();
        bending->m_kLST = std::max(descriptor_.bending_stiffness, 1e-4f);
        bending->m_kAST = 1;
        bending->m_kVST = 1;
        body.generateBendingConstraints(static_cast<int>(bending_distance), bending);
    }
    // Density is mass per area here: 0.2 over an area of 6 gives 1.2. The second argument shares
    // the mass out by the area of the faces around each vertex, so the faces must be in place. The
    // small floor keeps the total above zero.
    body.setTotalMass(std::max(descriptor_.density * area, 1e-6f), true);
    node_masses_.resize(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        // Recorded before any vertex is fixed, so apply_flags can bring these masses back after
        // the cloth has been static.
        node_masses_[static_cast<size_t>(index)] = body.getMass(index);
    }
    body.m_cfg.kDF = descriptor_.friction;
    body.m_cfg.kCHR = contact_hardness;
    body.m_cfg.kKHR = contact_hardness;
    body.m_cfg.kSHR = contact_hardness;
    body.m_cfg.kAHR = anchor_hardness;
    body.getCollisionShape()->setMargin(std::max(descriptor_.thickness, minimum_margin));
    body.setUserIndex(descriptor_.collision_group);
    torn_vertex_limit_ = static_cast<uint32_t>(count) * cloth_tear_vertex_factor;
    // Vertices from this index on were added by tearing.
    mesh_vertex_count_ = static_cast<uint32_t>(count);
    world.world.addSoftBody(&body, cloth_filter_group, moving_filter_group | static_filter_group);
    // Needs node_masses_ filled, because it puts zeros there for the vertices it fixes.
    // apply_flags then writes the masses from that list, so the zeros last.
    attach_vertices();
    apply_flags();
    refresh_link_constants(body);
    return true;
}

// An attached vertex holds on to the first body of the scene it lies in.
void Cloth::attach_vertices() {
    const ClothMeshDescription& mesh = descriptor_.cloth_mesh->get_description();
    if (mesh.vertex_flags.empty()) {
        return;
    }
    btSoftBody& body = *body_;
    // A small sphere placed at each attached vertex in turn. It is a local object that is never
    // added to the world and is only passed to contactTest.
    btSphereShape probe(std::max(descriptor_.thickness, minimum_margin));
    btCollisionObject probe_object;
    probe_object.setCollisionShape(&probe);
    struct Found final : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* hit = nullptr;
        // Takes the place of Bullet's group and mask test: objects without a user pointer are left
        // out, and after the first hit the rest are refused.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const auto* const object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            return hit == nullptr && object->getUserPointer() != nullptr;
        }
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            // Bullet may also report points that are merely close; only a distance of 0 or less is
            // a touch.
            if (hit == nullptr && point.getDistance() <= 0) {
                // The probe can be on either side of the pair. It has no user pointer, so the side
                // that has one is the body found.
                hit = a->getCollisionObject()->getUserPointer() != nullptr ? a->getCollisionObject()
                                                                           : b->getCollisionObject();
            }
            return 0;
        }
    };
    for (int index = 0; index < body.m_nodes.size(); ++index) {
        // The mesh must give a flag word for each vertex. No tearing has happened yet, so node and
        // mesh indices agree.
        if ((mesh.vertex_flags[static_cast<size_t>(index)] & cloth_vertex_flag::attached) == 0) {
            continue;
        }
        probe_object.setWorldTransform(btTransform(btQuaternion::getIdentity(), body.m_nodes[index].m_x));
        Found found;
        scene_.get_world().world.contactTest(&probe_object, found);
        const btRigidBody* const rigid = found.hit != nullptr ? btRigidBody::upcast(found.hit) : nullptr;
        // An inverse mass above 0 means a dynamic body. Its anchor strength is capped, so a
        // response coefficient of 2.5 acts as 1. The true argument turns off collision between the
        // cloth and the body that holds it.
        if (rigid != nullptr && rigid->getInvMass() > 0) {
            body.appendAnchor(index, const_cast<btRigidBody*>(rigid), true,
                              std::min(descriptor_.attachment_response_coefficient, 1.0f));
        } else if (rigid != nullptr && rigid->isKinematicObject()) {
            body.appendAnchor(index, const_cast<btRigidBody*>(rigid), true, 0);
        } else {
            // Held by a static shape or by the world: where it is.
            node_masses_[static_cast<size_t>(index)] = 0;
            // Bullet treats mass 0 as immovable, so the vertex stays where it is without an
            // anchor.
            body.setMass(index, 0);
        }
    }
}

// Brings the body in line with flags_ and the current settings. It rewrites each value in full
// rather than the difference, so it can be called again after any change.
void Cloth::apply_flags() {
    btSoftBody& body = *body_;
    const bool is_static = (flags_ & cloth_flag::is_static) != 0;
    for (int index = 0; index < body.m_nodes.size(); ++index) {
        const size_t at = static_cast<size_t>(index);
        // A static cloth is one whose vertices all have mass 0. node_masses_ is left alone, so
        // clearing the flag restores the masses.
        body.setMass(index, !is_static && at < node_masses_.size() ? node_masses_[at] : 0.0f);
    }
    body.m_cfg.collisions = (flags_ & cloth_flag::disable_collision) != 0 ? 0 : btSoftBody::fCollision::SDF_RS;
    if ((flags_ & cloth_flag::self_collision) != 0) {
        body.m_cfg.collisions |= btSoftBody::fCollision::VF_SS;
    }
    body.m_cfg.kDP = (flags_ & cloth_flag::damping) != 0 ? damping_coefficient_ : 0.0f;
    body.m_cfg.kPR = (flags_ & cloth_flag::pressure) != 0 ? descriptor_.pressure : 0.0f;
    // Capped before the cast, so a huge unsigned count cannot turn into a negative int.
    body.m_cfg.piterations = static_cast<int>(std::min<uint32_t>(solver_iterations_, 1000));
    refresh_link_constants(body);
}

// A cloth told to move otherwise wakes to do so.
void Cloth::set_flags(uint32_t flags) {
    flags_ = flags;
    apply_flags();
    if (sleeping_) {
        wake_up(descriptor_.wake_up_counter);
    }
}

// Sets our own flag, which begin_step and end_step test, together with Bullet's state, which its
// solver tests; the two must change together. The counter is the time the cloth may stay slow
// before it sleeps again.
void Cloth::wake_up(float counter) {
    sleeping_ = false;
    wake_counter_ = counter;
    body_->setActivationState(ACTIVE_TAG);
}

void Cloth::put_to_sleep() {
    sleeping_ = true;
    wake_counter_ = 0;
    // Clears what speed is left, so the cloth does not resume an old motion when it wakes.
    body_->setVelocity(btVector3(0, 0, 0));
    body_->setActivationState(ISLAND_SLEEPING);
}

// A count of 0 is ignored and the old one kept. Unlike set_flags, this does not wake a sleeping
// cloth.
void Cloth::set_solver_iterations(uint32_t count) {
    if (count == 0) {
        return;
    }
    solver_iterations_ = count;
    apply_flags();
}

// Values outside 0 to 1 are ignored. The value is kept even while the damping flag is off, and
// reaches the body once that flag is set.
void Cloth::set_damping_coefficient(float value) {
    if (!in_range(value, 0.0f, 1.0f)) {
        return;
    }
    damping_coefficient_ = value;
    apply_flags();
}

// Pushes vertices away from the position; a negative magnitude pulls them towards it. With a
// radius, the push fades linearly to nothing at the edge: magnitude 10 and radius 2 give 7.5 to a
// vertex 0.5 away. With radius 0, the nearest vertex alone takes the full magnitude.
void Cloth::add_force_at_position(const Vector3& position, float magnitude, float radius, ForceMode mode) {
    btSoftBody& body = *body_;
    if (!is_finite(position) || !std::isfinite(magnitude) || !std::isfinite(radius) || radius < 0 ||
        body.m_nodes.size() == 0) {
        return;
    }
    const btVector3 centre = to_bullet(position);
    const auto push = [&](int index, float amount) {
        btSoftBody::Node& node = body.m_nodes[index];
        // A fixed vertex cannot be pushed, and its mass could not be computed from an inverse of
        // 0.
        if (node.m_im <= 0) {
            return;
        }
        btVector3 direction = node.m_x - centre;
        const btScalar length = direction.length();
        // A vertex at the centre itself has no direction away from it, so it goes along +z.
        direction = length > 1e-6f ? direction / length : btVector3(0, 0, 1);
        const btScalar mass = 1 / node.m_im;
        // Forces are gathered for the next step, while impulses and velocity changes alter the
        // velocity at once. For an amount of 7.5 on a mass of 0.1, an impulse adds a speed of 75
        // and a velocity change adds 7.5.
        switch (mode) {
        case ForceMode::force:
        case ForceMode::smooth_impulse:
            body.addForce(direction * amount, index);
            break;
        case ForceMode::impulse:
            node.m_v += direction * (amount * node.m_im);
            break;
        case ForceMode::velocity_change:
        case ForceMode::smooth_velocity_change:
            node.m_v += direction * amount;
            break;
        case ForceMode::acceleration:
            body.addForce(direction * (amount * mass), index);
            break;
        }
    };
    if (radius > 0) {
        for (int index = 0; index < body.m_nodes.size(); ++index) {
            const btScalar distance = (body.m_nodes[index].m_x - centre).length();
            if (distance < radius) {
                push(index, magnitude * (1 - distance / radius));
            }
        }
    } else {
        // Squared distances are enough to compare. On a tie the lower index wins.
        int nearest = 0;
        for (int index = 1; index < body.m_nodes.size(); ++index) {
            if ((body.m_nodes[index].m_x - centre).length2() < (body.m_nodes[nearest].m_x - centre).length2()) {
                nearest = index;
            }
        }
        push(nearest, magnitude);
    }
    // Without this the push would have no effect, since Bullet skips a sleeping body. It wakes
    // even when no vertex was within the radius.
    if (sleeping_) {
        wake_up(descriptor_.wake_up_counter);
    }
}

// Grows by two with each torn link, so a caller must not hold on to an old count.
uint32_t Cloth::get_vertex_count() const {
    return static_cast<uint32_t>(body_->m_nodes.size());
}

Vector3 Cloth::get_vertex_position(uint32_t index) const {
    return index < get_vertex_count() ? from_bullet(body_->m_nodes[static_cast<int>(index)].m_x) : Vector3{};
}

Vector3 Cloth::get_vertex_normal(uint32_t index) const {
    return index < get_vertex_count() ? from_bullet(body_->m_nodes[static_cast<int>(index)].m_n) : Vector3{};
}

uint32_t Cloth::get_triangle_count() const {
    return static_cast<uint32_t>(body_->m_faces.size());
}

// The index is not checked and must be below get_triangle_count.
void Cloth::get_triangle(uint32_t index, uint32_t corners[3]) const {
    const btSoftBody::Face& face = body_->m_faces[static_cast<int>(index)];
    for (int corner = 0; corner < 3; ++corner) {
        // Faces hold pointers to nodes. The nodes lie in one array, so the distance from the first
        // one is the vertex index.
        corners[corner] = static_cast<uint32_t>(face.m_n[corner] - &body_->m_nodes[0]);
    }
}

// The two ends of the link whose cut made this vertex. In a mesh of 100 vertices the first tear
// adds 100 and 101, both with the same parents. A parent may itself be a torn vertex. Returns
// false, with parents untouched, for a mesh vertex or an index past the end.
bool Cloth::get_torn_vertex_parents(uint32_t index, uint32_t parents[2]) const {
    if (index < mesh_vertex_count_ || index - mesh_vertex_count_ >= torn_parents_.size()) {
        return false;
    }
    parents[0] = torn_parents_[index - mesh_vertex_count_][0];
    parents[1] = torn_parents_[index - mesh_vertex_count_][1];
    return true;
}

// Anchors plus fixed vertices. The fixed ones are counted from node_masses_ rather than the body,
// so making the cloth static does not turn each vertex into an attachment.
uint32_t Cloth::get_attachment_count() const {
    uint32_t fixed = 0;
    for (const float mass : node_masses_) {
        fixed += mass == 0 ? 1 : 0;
    }
    return static_cast<uint32_t>(body_->m_anchors.size()) + fixed;
}

Bounds3 Cloth::get_world_bounds() const {
    btVector3 minimum, maximum;
    body_->getAabb(minimum, maximum);
    return {from_bullet(minimum), from_bullet(maximum)};
}

namespace {

// The step's kinematic targets are set before the cloths' turn: a kinematic
// body moves when its target differs from where the last step left it.
bool moved_this_step(const btCollisionObject& object) {
    const btTransform& now = object.getWorldTransform();
    const btTransform& before = object.getInterpolationWorldTransform();
    return now.getOrigin() != before.getOrigin() || now.getRotation() != before.getRotation();
}

}  // namespace

// Looks through the pairs of the whole scene, so its cost grows with the scene; begin_step calls
// it only for a sleeping cloth. A pair means that the bounding boxes overlap, not that there is
// contact, so a body passing close by can wake the cloth too.
bool Cloth::touches_moving_body() const {
    const btBroadphaseProxy* const own = body_->getBroadphaseHandle();
    btOverlappingPairCache* const pairs = scene_.get_world().broadphase.getOverlappingPairCache();
    for (int index = 0; index < pairs->getNumOverlappingPairs(); ++index) {
        const btBroadphasePair& pair = pairs->getOverlappingPairArrayPtr()[index];
        // The cache does not fix which side of a pair the cloth is on; pairs without it give null.
        const btBroadphaseProxy* const other = pair.m_pProxy0 == own   ? pair.m_pProxy1
                                               : pair.m_pProxy1 == own ? pair.m_pProxy0
                                                                       : nullptr;
        if (other == nullptr) {
            continue;
        }
        const auto* const object = static_cast<const btCollisionObject*>(other->m_clientObject);
        // A kinematic body never sleeps (and Bullet marks it static too): it
        // counts while it moves this step.
        if (object->isKinematicObject() ? moved_this_step(*object) : !object->isStaticObject() && object->isActive()) {
            return true;
        }
    }
    return false;
}

// Must run before Bullet steps the world. A sleeping cloth is left alone unless an active body has
// come near it.
void Cloth::begin_step(float step) {
    if (sleeping_) {
        if (!touches_moving_body()) {
            return;
        }
        wake_up(descriptor_.wake_up_counter);
    }
    btSoftBody& body = *body_;
    // Set again each step, so a change of the scene's gravity or of the flag takes effect at the
    // next one.
    world_info_->m_gravity = (flags_ & cloth_flag::gravity) != 0 ? to_bullet(scene_.get_gravity()) : btVector3(0, 0, 0);
    const btVector3 acceleration = to_bullet(external_acceleration_);
    if (!acceleration.isZero()) {
        for (int index = 0; index < body.m_nodes.size(); ++index) {
            if (body.m_nodes[index].m_im > 0) {
                // Bullet expects a force, so the acceleration is multiplied by the mass, here by
                // dividing by its inverse: 3 on a mass of 0.1 gives 0.3. Bullet clears forces
                // after using them, so this is repeated each step.
                body.addForce(acceleration / body.m_nodes[index].m_im, index);
            }
        }
    }
    (void)step;
}

// Runs after Bullet has moved the nodes, as tearing and sleep are judged on the new positions and
// velocities.
void Cloth::end_step(float step) {
    if (sleeping_) {
        return;
    }
    btSoftBody& body = *body_;
    if ((flags_ & cloth_flag::tearable) != 0) {
        // Cutting links needs the tearable flag on the mesh as well as on the cloth; letting go of
        // bodies needs only the cloth's.
        if ((descriptor_.cloth_mesh->get_description().flags & cloth_mesh_flag::tearable) != 0) {
            tear_links();
        }
        tear_attachments();
    }
    if ((flags_ & cloth_flag::valid_bounds) != 0) {
        // Vertices that leave the bounds leave the simulation.
        const Bounds3& bounds = descriptor_.valid_bounds;
        for (int index = 0; index < body.m_nodes.size(); ++index) {
            const btVector3& x = body.m_nodes[index].m_x;
            if (x.x() < bounds.minimum.x || x.y() < bounds.minimum.y || x.z() < bounds.minimum.z ||
                x.x() > bounds.maximum.x || x.y() > bounds.maximum.y || x.z() > bounds.maximum.z) {
                body.setMass(index, 0);
                body.m_nodes[index].m_v.setZero();
            }
        }
    }
    const float threshold =
        descriptor_.sleep_linear_velocity >= 0 ? descriptor_.sleep_linear_velocity : default_sleep_velocity;
    btScalar fastest = 0;
    for (int index = 0; index < body.m_nodes.size(); ++index) {
        fastest = std::max(fastest, body.m_nodes[index].m_v.length2());
    }
    // Both sides are squared: the default of 0.15 compares as 0.0225. One fast vertex keeps the
    // whole cloth awake. A sleep velocity of 0 is always reached, so such a cloth does not fall
    // asleep here.
    if (fastest >= threshold * threshold) {
        // Reloads the counter but never shortens a longer one given to wake_up. When all is slow
        // it runs down by the step, so 0.4 at steps of 0.02 lasts about 20 quiet steps.
        wake_counter_ = std::max(wake_counter_, descriptor_.wake_up_counter);
    } else {
        wake_counter_ -= step;
        if (wake_counter_ <= 0) {
            put_to_sleep();
        }
    }
    // Drops cached distance cells that have not been used for a while, so the cache does not keep
    // growing as the cloth moves about.
    world_info_->m_sparsesdf.GarbageCollect();
}

// The most stretched link past the tear factor is cut in its middle, one a
// step, until the vertices reach their limit.
void Cloth::tear_links() {
    btSoftBody& body = *body_;
    // A cut adds two vertices, so there must be room for both: with a limit of 200, a cloth of 198
    // may still tear and one of 199 may not.
    if (static_cast<uint32_t>(body.m_nodes.size()) + 2 > torn_vertex_limit_) {
        return;
    }
    int worst = -1;
    btScalar worst_ratio = descriptor_.tear_factor;
    for (int index = 0; index < body.m_links.size(); ++index) {
        const btSoftBody::Link& link = body.m_links[index];
        // Bending links are not part of the fabric, and a rest length of 0 would divide by zero.
        if (link.m_bbending || link.m_rl <= 0) {
            continue;
        }
        const btScalar ratio = (link.m_n[0]->m_x - link.m_n[1]->m_x).length() / link.m_rl;
        // worst_ratio starts at the tear factor, so only a link beyond it can be chosen. With a
        // factor of 1.5, a link of rest length 0.2 stretched to 0.32 has a ratio of 1.6 and tears.
        if (ratio > worst_ratio) {
            worst_ratio = ratio;
            worst = index;
        }
    }
    if (worst < 0) {
        return;
    }
    // Taken as indices before the cut, because cutLink appends nodes and links, which may move the
    // arrays and leave references dangling.
    const int first = static_cast<int>(body.m_links[worst].m_n[0] - &body.m_nodes[0]);
    const int second = static_cast<int>(body.m_links[worst].m_n[1] - &body.m_nodes[0]);
    const btScalar half_rest = body.m_links[worst].m_rl * 0.5f;
    // Half the average of the two ends for each new vertex: ends of 0.02 and 0.04 give 0.015 each.
    const btScalar mass = (body.getMass(first) + body.getMass(second)) * 0.25f;
    const int links_before = body.m_links.size();
    if (!body.cutLink(first, second, 0.5f)) {
        return;
    }
    const int nodes = body.m_nodes.size();
    // cutLink puts its two new nodes last. The masses and parents are pushed in the same order,
    // which keeps both lists matched to the node indices.
    for (int index = nodes - 2; index < nodes; ++index) {
        body.setMass(index, mass);
        node_masses_.push_back(static_cast<float>(mass));
        torn_parents_.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(second)});
    }
    // The two halves of the cut link rest at half its length; the links the
    // cut added across the split triangles rest where they are.
    body.m_links[worst].m_rl = half_rest;
    for (int index = links_before; index < body.m_links.size(); ++index) {
        btSoftBody::Link& link = body.m_links[index];
        // Of the added links, one that touches an old end is the other half of the cut link. The
        // others run from a new vertex to the far corner of a split triangle.
        const bool half = (link.m_n[0] - &body.m_nodes[0] == first || link.m_n[0] - &body.m_nodes[0] == second ||
                           link.m_n[1] - &body.m_nodes[0] == first || link.m_n[1] - &body.m_nodes[0] == second);
        link.m_rl = half ? half_rest : (link.m_n[0]->m_x - link.m_n[1]->m_x).length();
    }
    // Also clears the flag the cut raised, so the rest lengths set above are kept.
    refresh_link_constants(body);
}

// An anchor pulled further from its body than the attachment tear factor
// allows (in link lengths) lets go.
void Cloth::tear_attachments() {
    btSoftBody& body = *body_;
    // With a factor of 1.5 and an average link of 0.2, an anchor lets go beyond 0.1. The floor
    // keeps the limit above zero for a cloth without links.
    const btScalar limit = (descriptor_.attachment_tear_factor - 1) * std::max(average_link_length_, 1e-3f);
    // Goes backwards because removal swaps in the last anchor, which has then already been
    // checked. The freed vertex still has its mass and moves with the cloth again.
    for (int index = body.m_anchors.size() - 1; index >= 0; --index) {
        const btSoftBody::Anchor& anchor = body.m_anchors[index];
        const btVector3 held = anchor.m_body->getWorldTransform() * anchor.m_local;
        if ((anchor.m_node->m_x - held).length() > limit) {
            body.m_anchors.swap(index, body.m_anchors.size() - 1);
            body.m_anchors.pop_back();
        }
    }
}

// Must be called before the rigid body is destroyed: anchors keep a plain pointer to it, which the
// solver and tear_attachments follow. It does not wake a sleeping cloth.
void Cloth::forget_body(const btRigidBody* rigid) {
    btSoftBody& body = *body_;
    for (int index = body.m_anchors.size() - 1; index >= 0; --index) {
        if (body.m_anchors[index].m_body == rigid) {
            body.m_anchors.swap(index, body.m_anchors.size() - 1);
            body.m_anchors.pop_back();
        }
    }
    // Cached distance fields may name the body's shapes.
    world_info_->m_sparsesdf.Reset();
}

}  // namespace zolt::platform::physics

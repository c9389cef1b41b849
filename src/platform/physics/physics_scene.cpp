/*
 * Owns a simulated world and everything in it, steps it, and hands out what the step found. The
 * caller alternates simulate() and fetch_results(): the first splits the elapsed time into steps
 * and runs them inline or on a worker thread, the second waits and delivers the queued contact and
 * joint break reports on the calling thread. Each step picks a pair filter, prepares actors,
 * joints and cloths, lets Bullet solve, then reads breaks and contacts. Setters that can change
 * which pairs collide set pair_filter_changed_, which the next step reads.
 */
#include "platform/physics/physics_scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/scene_world.h"
#include "platform/physics/subnormal_flush.h"

namespace zolt::platform::physics {

namespace {

// Shared by all scenes and read at each simulate(), so a change applies from the next call on.
std::atomic<bool> worker_threads_allowed{true};
// Bullet's own default. Past its pools Bullet takes each collision pair and
// contact from the heap, and a hull on a mesh takes a pair per triangle it
// nears every step: a scene of a thousand hulls would allocate all the time.
constexpr uint32_t default_pool_size = 4096;
// Read once per scene, while its collision configuration is taken or built.
std::atomic<uint32_t> initial_pool_size{default_pool_size};

// A point counts as touching from this distance on; Bullet keeps points a
// little apart in its manifolds.
constexpr float touching_distance = 0.005f;

// Null when the collision shape belongs to no single Shape, as with a compound, whose children
// carry the pointers instead.
Shape* get_child_shape(const btCollisionShape* shape) {
    return static_cast<Shape*>(shape->getUserPointer());
}

// Actor flags and the group table are read every step, so a change takes
// effect at once; a refused pair loses what it had found before.
void filter_near_callback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const auto* const object_a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* const object_b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const auto* actor_a = static_cast<const Actor*>(object_a->getUserPointer());
    const auto* actor_b = static_cast<const Actor*>(object_b->getUserPointer());
    // Also refuses two objects that both lack an actor, since null equals null.
    bool collides = actor_a != actor_b;
    // A cloth carries its collision group in the user index.
    const Actor* const solid = actor_a != nullptr ? actor_a : actor_b;
    // With two rigid actors this is simply object_b, so the type test below is what tells a cloth
    // from a second rigid body.
    const btCollisionObject* const soft = actor_a != nullptr ? object_b : object_a;
    if (collides && solid != nullptr && soft->getInternalType() == btCollisionObject::CO_SOFT_BODY) {
        // A null shape means the object has no single group to compare, and then the group table
        // is not asked.
        const Shape* const shape = get_child_shape((solid == actor_a ? object_a : object_b)->getCollisionShape());
        collides = !solid->read_actor_flag(actor_flag::disable_collision) &&
                   (shape == nullptr || solid->get_scene().get_group_collision_flag(
                                            static_cast<uint32_t>(soft->getUserIndex()), shape->get_group()));
        // The cloth pair is decided; clearing both actors keeps the rigid rules below from running
        // on it.
        actor_a = actor_b = nullptr;
    }
    if (collides && actor_a != nullptr && actor_b != nullptr) {
        const Scene& scene = static_cast<const SceneDispatcher&>(dispatcher).scene;
        const int words_a = object_a->getUserIndex2();
        const int words_b = object_b->getUserIndex2();
        // The filter bits sit in the objects' own user indices, so a bit on either side refuses
        // the pair without reading the actors.
        collides =
            ((words_a | words_b) & filter_bit::collision_disabled) == 0 && !scene.is_pair_ignored(*actor_a, *actor_b);
        // User index 3 is read as a collision group only when both objects carry own_shape;
        // otherwise this callback leaves the groups uncompared.
        if (collides && (words_a & words_b & filter_bit::own_shape) != 0) {
            collides = scene.get_group_collision_flag(static_cast<uint32_t>(object_a->getUserIndex3()),
                                                      static_cast<uint32_t>(object_b->getUserIndex3()));
        }
    }
    if (collides) {
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    } else if (pair.m_algorithm != nullptr) {
        // The algorithm lives in the dispatcher's memory, so it is destroyed by hand and then
        // given back. The null matters: the pair stays in the cache, and Bullet makes a new
        // algorithm only for a pair that has none, should it be accepted again.
        pair.m_algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
        pair.m_algorithm = nullptr;
    }
}

// Scenes that never collide still keep their broad phase for queries.
struct NoPairs final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override { return false; }
};

// Orders pairs for the contact pass, the same key whichever actor comes first. Serials 3 and 7
// give 7 in the upper half and 3 in the lower. get_pair_key() puts the halves the other way round,
// so keys of the two must not be mixed.
uint64_t make_pair_key(const Actor* a, const Actor* b) {
    const uint64_t low = std::min(a->get_serial(), b->get_serial());
    const uint64_t high = std::max(a->get_serial(), b->get_serial());
    return high << 32 | low;
}

// Finds which Shape a contact point lies on. A single shape answers for itself; otherwise the
// point's index picks the actor's shape, and a negative or unknown index falls back to the first.
// The object must belong to an actor.
Shape* find_point_shape(const btCollisionObject* object, int child_index) {
    auto* const actor = static_cast<Actor*>(object->getUserPointer());
    if (Shape* const own = get_child_shape(object->getCollisionShape())) {
        return own;
    }
    Shape* const child = actor->get_shape(child_index >= 0 ? static_cast<uint32_t>(child_index) : 0);
    return child != nullptr ? child : actor->get_shape(0);
}

// Summed normals can cancel out, and dividing by a length near zero would give a meaningless
// direction, so such a sum becomes the z axis.
Vector3 normalized_or_up(const btVector3& v) {
    const btScalar length = v.length();
    return length > 1.0f / 65536.0f ? from_bullet(v / length) : Vector3{0, 0, 1};
}

}  // namespace

// The flag overrides the coefficient without altering it, so the stored descriptor still holds the
// original value.
float Material::get_effective_friction() const {
    return (descriptor_.flags & material_flag::disable_friction) != 0 ? 0.0f : descriptor_.dynamic_friction;
}

// The thread enters loop() from the initializer list, so the mutex, the condition and the flags
// have to be declared before thread_.
SceneWorker::SceneWorker() : thread_([this] { loop(); }) {}

// A job still waiting when stopping_ is set is run before the thread ends, because loop() returns
// only once it finds no job.
SceneWorker::~SceneWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Holds one job at a time: a second call before the first is picked up would replace it.
// simulate() prevents that by refusing to start while a step is in flight.
void SceneWorker::run(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        // Set here and not by the thread, so a wait() straight after run() cannot slip through
        // before the job has begun.
        busy_ = true;
    }
    changed_.notify_all();
}

void SceneWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

// Sleeps until there is a job or a stop, and holds the lock except while the job runs.
void SceneWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
        // Woken without a job, so the reason can only be the stop.
        if (job_ == nullptr) {
            return;
        }
        std::function<void()> job = std::move(job_);
        // A moved-from function is left in an unspecified state, so it is emptied explicitly;
        // otherwise the next pass might take the same job again.
        job_ = nullptr;
        // The job runs unlocked so that the owner can enter wait() meanwhile.
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        // Owner and worker wait on the same condition, so all are woken and each checks its own
        // predicate.
        changed_.notify_all();
    }
}

// Takes a configuration of the wanted pool size from the SDK if it has one, and builds one
// otherwise. The size is remembered so that the configuration is handed back under the size it was
// built with, even if the initial size has changed since.
KeptConfiguration::KeptConfiguration(PhysicsSdk& sdk)
    : owner(sdk), pool_size(initial_pool_size.load()), configuration(sdk.take_collision_configuration(pool_size)) {
    if (configuration == nullptr) {
        configuration =
            std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>(SceneWorld::get_pool_sizes(pool_size));
    }
}

// Gives the configuration back for another scene, so whatever points at it, the dispatcher and the
// world, must be gone by now.
KeptConfiguration::~KeptConfiguration() {
    owner.keep_collision_configuration(std::move(configuration), pool_size);
}

// Sizes the manifold and the algorithm pools alike and leaves the other settings at Bullet's
// defaults.
btDefaultCollisionConstructionInfo SceneWorld::get_pool_sizes(uint32_t entries) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = static_cast<int>(entries);
    info.m_defaultMaxCollisionAlgorithmPoolSize = static_cast<int>(entries);
    return info;
}

// Reads gravity and flags from the scene, whose descriptor must therefore be set before its world
// is built.
SceneWorld::SceneWorld(Scene& scene)
    : kept(scene.get_sdk()),
      dispatcher(&configuration, scene),
      world(&dispatcher, &broadphase, &solver, &configuration) {
    world.setGravity(to_bullet(scene.get_gravity()));
    dispatcher.setNearCallback(filter_near_callback);
    if ((scene.get_descriptor().flags & scene_flag::disable_collisions) != 0) {
        // The pair cache keeps only a raw pointer, so the world object owns the filter.
        no_pairs = std::make_unique<NoPairs>();
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(no_pairs.get());
    }
}

SceneWorld::~SceneWorld() = default;

// Starts with a default material at index 0, which get_material_from_index() falls back on, and
// with every group colliding with every other.
Scene::Scene(PhysicsSdk& sdk, const SceneDescriptor& descriptor) : sdk_(sdk), descriptor_(descriptor) {
    world_ = std::make_unique<SceneWorld>(*this);
    auto default_material = std::make_unique<Material>();
    materials_.push_back(std::move(default_material));
    for (uint32_t& mask : group_collision_) {
        mask = 0xFFFFFFFF;
    }
}

// A running step reads the actors, joints and cloths, so it has to finish first. Cloths and joints
// go before the actors they may refer to. Each release takes its object out of the list, which is
// what ends these loops.
Scene::~Scene() {
    if (step_in_flight_ && world_->worker != nullptr) {
        world_->worker->wait();
    }
    while (!cloths_.empty()) {
        release_cloth(cloths_.back());
    }
    while (!joints_.empty()) {
        release_joint(joints_.back());
    }
    while (!actors_.empty()) {
        release_actor(actors_.back());
    }
}

void Scene::set_worker_threads_allowed(bool allowed) {
    worker_threads_allowed = allowed;
}

// Affects scenes created from now on; existing ones keep the pools they were built with.
void Scene::set_initial_pool_size(uint32_t entries) {
    // Bullet's pools need room for one entry.
    initial_pool_size = std::max<uint32_t>(entries, 1);
}

uint32_t Scene::get_initial_pool_size() {
    return initial_pool_size.load();
}

// Bullet's world setter passes gravity on only to bodies that are awake, so the loop also reaches
// sleeping ones, leaving out those with gravity disabled. It does not wake them.
void Scene::set_gravity(const Vector3& gravity) {
    descriptor_.gravity = gravity;
    world_->world.setGravity(to_bullet(gravity));
    for (Actor* actor : actors_) {
        if (actor->is_dynamic() && !actor->read_body_flag(body_flag::disable_gravity)) {
            actor->get_body()->setGravity(to_bullet(gravity));
        }
    }
}

// An index out of range gives the default material, so the result is never null.
Material* Scene::get_material_from_index(uint32_t index) {
    return index < materials_.size() ? materials_[index].get() : materials_[0].get();
}

Material* Scene::create_material(const MaterialDescriptor& descriptor) {
    // Indices are 16 bits wide: the last material gets 65535, and with 65536 in the list, the
    // default included, the next is refused.
    if (materials_.size() > 0xFFFF) {
        return nullptr;
    }
    auto material = std::make_unique<Material>();
    material->index_ = static_cast<uint16_t>(materials_.size());
    material->descriptor_ = descriptor;
    // The list owns materials through pointers, so addresses already handed out survive its
    // growth.
    materials_.push_back(std::move(material));
    return materials_.back().get();
}

// Each group has a row of bits, one per other group: for groups 3 and 5, bit 5 of row 3 is read. A
// group out of range collides with nothing.
bool Scene::get_group_collision_flag(uint32_t group_a, uint32_t group_b) const {
    if (group_a >= collision_group_count || group_b >= collision_group_count) {
        return false;
    }
    return (group_collision_[group_a] >> group_b & 1) != 0;
}

// Writes both rows, so that a lookup gives the same answer in either order. Groups out of range
// are ignored.
void Scene::set_group_collision_flag(uint32_t group_a, uint32_t group_b, bool enabled) {
    if (group_a >= collision_group_count || group_b >= collision_group_count) {
        return;
    }
    pair_filter_changed_ = true;
    if (enabled) {
        group_collision_[group_a] |= 1u << group_b;
        group_collision_[group_b] |= 1u << group_a;
    } else {
        group_collision_[group_a] &= ~(1u << group_b);
        group_collision_[group_b] &= ~(1u << group_a);
    }
}

bool Scene::collides(const Shape& a, const Shape& b) const {
    return get_group_collision_flag(a.get_group(), b.get_group());
}

// The order of the groups does not matter, and 0 means the pair was never set or was set to 0.
// Contacts between groups with 0 are not reported.
uint32_t Scene::get_actor_group_pair_flags(uint16_t group_a, uint16_t group_b) const {
    for (const GroupPairFlags& entry : actor_group_pair_flags_) {
        if ((entry.group_a == group_a && entry.group_b == group_b) ||
            (entry.group_a == group_b && entry.group_b == group_a)) {
            return entry.flags;
        }
    }
    return 0;
}

// Setting 0 keeps the entry, so get_actor_group_pair() still lists it and the indices of the
// others stay put.
void Scene::set_actor_group_pair_flags(uint16_t group_a, uint16_t group_b, uint32_t flags) {
    for (GroupPairFlags& entry : actor_group_pair_flags_) {
        if ((entry.group_a == group_a && entry.group_b == group_b) ||
            (entry.group_a == group_b && entry.group_b == group_a)) {
            entry.flags = flags;
            return;
        }
    }
    actor_group_pair_flags_.push_back({group_a, group_b, flags});
}

// Walks the table in the order the pairs were first set. The outputs are left untouched when the
// index is past the end.
bool Scene::get_actor_group_pair(uint32_t index, uint16_t& group_a, uint16_t& group_b, uint32_t& flags) const {
    if (index >= actor_group_pair_flags_.size()) {
        return false;
    }
    const GroupPairFlags& entry = actor_group_pair_flags_[index];
    group_a = entry.group_a;
    group_b = entry.group_b;
    flags = entry.flags;
    return true;
}

uint32_t Scene::get_shape_pair_flags(const Shape& a, const Shape& b) const {
    for (const ShapePair& pair : shape_pair_flags_) {
        if ((pair.shapes[0] == &a && pair.shapes[1] == &b) || (pair.shapes[0] == &b && pair.shapes[1] == &a)) {
            return pair.flags;
        }
    }
    return 0;
}

// Only pairs with flags are stored: 0 erases the entry, or adds none, and a missing entry reads as
// 0.
void Scene::set_shape_pair_flags(Shape& a, Shape& b, uint32_t flags) {
    const auto found = std::find_if(shape_pair_flags_.begin(), shape_pair_flags_.end(), [&](const ShapePair& pair) {
        return (pair.shapes[0] == &a && pair.shapes[1] == &b) || (pair.shapes[0] == &b && pair.shapes[1] == &a);
    });
    if (found != shape_pair_flags_.end()) {
        if (flags == 0) {
            shape_pair_flags_.erase(found);
        } else {
            found->flags = flags;
        }
    } else if (flags != 0) {
        shape_pair_flags_.push_back({{&a, &b}, flags});
    }
}

// The table holds raw pointers, so a shape's entries must go before the shape does; otherwise a
// new shape at the same address would inherit them.
void Scene::forget_shape_pairs(const Shape& shape) {
    std::erase_if(shape_pair_flags_,
                  [&shape](const ShapePair& pair) { return pair.shapes[0] == &shape || pair.shapes[1] == &shape; });
}

// Writes actor pairs first, then shape pairs, up to the capacity, and answers how many were
// written. Actor pairs are sorted by key, that is by the lower serial and then the higher, which
// gives a repeatable order.
uint32_t Scene::get_pair_flag_array(PairFlag* out, uint32_t capacity) const {
    std::vector<std::pair<uint64_t, uint32_t>> actor_pairs(actor_pair_flags_.begin(), actor_pair_flags_.end());
    std::sort(actor_pairs.begin(), actor_pairs.end());
    std::unordered_map<uint32_t, Actor*> by_serial;
    if (!actor_pairs.empty()) {
        for (Actor* actor : actors_) {
            by_serial.emplace(actor->get_serial(), actor);
        }
    }
    uint32_t written = 0;
    for (const auto& [key, flags] : actor_pairs) {
        if (written == capacity) {
            return written;
        }
        // Keys hold serials, not pointers, so the actors are found again through the map, the
        // lower serial in the upper half.
        const auto first = by_serial.find(static_cast<uint32_t>(key >> 32));
        const auto second = by_serial.find(static_cast<uint32_t>(key & 0xFFFFFFFFu));
        out[written++] = {
            {first != by_serial.end() ? first->second : nullptr, second != by_serial.end() ? second->second : nullptr},
            flags | actor_pair_bit};
    }
    for (const ShapePair& pair : shape_pair_flags_) {
        if (written == capacity) {
            return written;
        }
        // Clearing the bit marks the entry as a shape pair, just as setting it above marks an
        // actor pair.
        out[written++] = {{pair.shapes[0], pair.shapes[1]}, pair.flags & ~actor_pair_bit};
    }
    return written;
}

// Builds the actor in arena memory, so it must end in destroy_actor(), never in a plain delete.
// The actor joins the list, and the serial advances, only after build() succeeds; a failed one
// leaves the scene as it was and its serial goes to the next actor.
Actor* Scene::create_actor(const ActorDescriptor& descriptor) {
    if (!is_valid(descriptor)) {
        sdk_.get_output().report_error(invalid_parameter_error, "invalid actor descriptor", __FILE__, __LINE__);
        return nullptr;
    }
    auto* const actor = ::new (arena_.allocate(sizeof(Actor))) Actor(*this, descriptor, next_actor_serial_);
    if (!actor->build(descriptor)) {
        destroy_actor(actor);
        sdk_.get_output().report_error(invalid_parameter_error, "actor shapes give no mass", __FILE__, __LINE__);
        return nullptr;
    }
    ++next_actor_serial_;
    actors_.push_back(actor);
    pair_filter_changed_ = true;
    return actor;
}

namespace {

// The key of the actor pair table: serials 3 and 7 give 3 in the upper half and 7 in the lower, in
// either argument order. release_actor() and get_pair_flag_array() take it apart again by these
// halves.
uint64_t get_pair_key(const Actor& a, const Actor& b) {
    const uint64_t low = std::min(a.get_serial(), b.get_serial());
    const uint64_t high = std::max(a.get_serial(), b.get_serial());
    return low << 32 | high;
}

}  // namespace

uint32_t Scene::get_actor_pair_flags(const Actor& a, const Actor& b) const {
    const auto found = actor_pair_flags_.find(get_pair_key(a, b));
    return found != actor_pair_flags_.end() ? found->second : 0;
}

// As with shape pairs, 0 removes the entry, so an empty table means that no pair has flags.
void Scene::set_actor_pair_flags(const Actor& a, const Actor& b, uint32_t flags) {
    pair_filter_changed_ = true;
    if (flags == 0) {
        actor_pair_flags_.erase(get_pair_key(a, b));
    } else {
        actor_pair_flags_[get_pair_key(a, b)] = flags;
    }
}

// The near callback asks this for pair after pair, and the empty check spares the lookup in scenes
// that set no pair flags.
bool Scene::is_pair_ignored(const Actor& a, const Actor& b) const {
    return !actor_pair_flags_.empty() && (get_actor_pair_flags(a, b) & pair_flag::ignore_pair) != 0;
}

void Scene::release_actor(Actor* actor) {
    // From the back: a world is torn down newest first.
    const auto found = std::find(actors_.rbegin(), actors_.rend(), actor);
    if (found == actors_.rend()) {
        return;
    }
    // A reverse iterator's base is one element further on: for the actor at index 3, found.base()
    // is index 4, and stepping on once first gives index 3.
    const auto it = std::next(found).base();
    // The actor may be either half of a key, so both are compared.
    std::erase_if(actor_pair_flags_, [actor](const auto& entry) {
        return (entry.first >> 32) == actor->get_serial() || (entry.first & 0xFFFFFFFFu) == actor->get_serial();
    });
    actors_.erase(it);
    if (actor->is_dynamic()) {
        // Cloths are told while the body still exists, before destroy_actor() below.
        for (Cloth* cloth : cloths_) {
            cloth->forget_body(actor->get_body());
        }
    }
    // Joints go before their actors; one left behind stops simulating rather
    // than keep a body Bullet no longer has.
    for (D6Joint* joint : joints_) {
        if (joint->get_actor(0) == actor || joint->get_actor(1) == actor) {
            joint->detach();
        }
    }
    destroy_actor(actor);
}

// The counterpart of the allocation in create_actor(); the size must match the one asked for
// there.
void Scene::destroy_actor(Actor* actor) {
    ArenaDelete{&arena_, sizeof(Actor)}(actor);
}

D6Joint* Scene::create_joint(const D6JointDescriptor& descriptor) {
    return make_joint(descriptor, JointState::simulating);
}

D6Joint* Scene::create_broken_joint(const D6JointDescriptor& descriptor) {
    return make_joint(descriptor, JointState::broken);
}

// Refuses actors of another scene, whose bodies live in a different Bullet world. A null actor
// passes this check.
D6Joint* Scene::make_joint(const D6JointDescriptor& descriptor, JointState state) {
    if (!is_valid(descriptor)) {
        sdk_.get_output().report_error(invalid_parameter_error, "invalid joint descriptor", __FILE__, __LINE__);
        return nullptr;
    }
    for (const Actor* actor : descriptor.actors) {
        if (actor != nullptr && &actor->get_scene() != this) {
            return nullptr;
        }
    }
    auto* const joint = new D6Joint(*this, descriptor, state);
    joints_.push_back(joint);
    return joint;
}

void Scene::release_joint(D6Joint* joint) {
    const auto it = std::find(joints_.begin(), joints_.end(), joint);
    if (it == joints_.end()) {
        return;
    }
    joints_.erase(it);
    // A queued break holds the joint's pointer, which fetch_results() would otherwise follow after
    // the delete.
    std::erase_if(queued_breaks_, [joint](const JointBreak& entry) { return entry.joint == joint; });
    delete joint;
}

// Turns elapsed time into a number of steps and a step size, then runs them here or on the worker.
// Negative, infinite and NaN times are ignored, as is a call before the last step was fetched; the
// negated comparison is what catches NaN.
void Scene::simulate(float elapsed) {
    if (step_in_flight_ || !(elapsed >= 0.0f) || !std::isfinite(elapsed)) {
        return;
    }
    const SceneTiming& timing = descriptor_.timing;
    uint32_t steps = 0;
    float step = timing.max_timestep;
    if (timing.method == TimeStepMethod::fixed) {
        // With a 0.02 timestep and 0.05 elapsed, two steps run and about 0.01 waits for the next
        // call. If only two iterations are allowed and 0.1 has passed, about 0.06 would remain,
        // and all of it is dropped below.
        accumulated_time_ += elapsed;
        while (steps < timing.max_iterations && accumulated_time_ >= timing.max_timestep) {
            accumulated_time_ -= timing.max_timestep;
            ++steps;
        }
        // A long frame is cut to the sub-step limit rather than carried over,
        // so the simulation never falls further and further behind.
        if (accumulated_time_ >= timing.max_timestep) {
            accumulated_time_ = 0.0;
        }
    } else if (elapsed > 0.0f) {
        steps = 1;
        // Variable timing takes a single step, no longer than the fixed method could cover in one
        // call.
        step = std::min(elapsed, timing.max_timestep * static_cast<float>(timing.max_iterations));
    }
    pending_steps_ = steps;
    pending_step_size_ = step;
    // Set even when no step is due, so every accepted simulate() has a fetch_results() that
    // answers true.
    step_in_flight_ = true;
    if ((descriptor_.flags & scene_flag::simulate_separate_thread) != 0 && worker_threads_allowed && steps > 0) {
        if (world_->worker == nullptr) {
            // Created on first need and kept for later frames, so a scene that never steps on a
            // thread has none.
            world_->worker = std::make_unique<SceneWorker>();
        }
        // From here until fetch_results() has waited, the worker uses the scene's state, and the
        // caller must leave it alone.
        world_->worker->run([this] { run_pending_steps(); });
    } else {
        run_pending_steps();
    }
}

void Scene::run_pending_steps() {
    // Made here so that it covers all the steps on whichever thread runs them.
    const SubnormalFlush flush;
    for (uint32_t index = 0; index < pending_steps_; ++index) {
        run_one_step(pending_step_size_);
    }
    pending_steps_ = 0;
}

// Tells whether the filter could refuse anything, recomputed only after a change. Releasing an
// actor does not mark a change: that can only remove reasons to refuse, so an outdated answer
// costs time but lets no wrong pair through.
bool Scene::may_refuse_pairs() {
    if (!pair_filter_changed_) {
        return may_refuse_pairs_;
    }
    pair_filter_changed_ = false;
    // Two rigid objects of one actor never meet (a static actor's bodies are
    // all static, and static bodies meet none), so past these checks the
    // filter accepts every pair it is given.
    may_refuse_pairs_ = !cloths_.empty() ||
                        std::any_of(std::begin(group_collision_), std::end(group_collision_),
                                    [](uint32_t mask) { return mask != 0xFFFFFFFFu; }) ||
                        std::any_of(actor_pair_flags_.begin(), actor_pair_flags_.end(),
                                    [](const auto& entry) { return (entry.second & pair_flag::ignore_pair) != 0; }) ||
                        std::any_of(actors_.begin(), actors_.end(),
                                    [](const Actor* actor) { return actor->has_refusing_filter_words(); });
    return may_refuse_pairs_;
}

void Scene::run_one_step(float step) {
    // Bullet's default callback skips the filter's work for each pair, which is right only while
    // no pair could be refused.
    world_->dispatcher.setNearCallback(may_refuse_pairs() ? filter_near_callback
                                                          : btCollisionDispatcher::defaultNearCallback);
    begin_actor_steps(step);
    for (D6Joint* joint : joints_) {
        joint->begin_step(step);
    }
    for (Cloth* cloth : cloths_) {
        cloth->begin_step(step);
    }
    // Zero sub-steps makes Bullet advance by exactly this step, without its own time accumulator,
    // as simulate() has already divided the time.
    world_->world.stepSimulation(step, 0, step);
    ++step_count_;
    for (Cloth* cloth : cloths_) {
        cloth->end_step(step);
    }
    // Breaks and contact forces are read from what the solver just applied, so both come after the
    // step.
    check_joint_breaks(step);
    gather_contacts();
}

// Broken joints are queued for fetch_results(), since this may run on the worker; only joints that
// hold are projected.
void Scene::check_joint_breaks(float step) {
    for (D6Joint* joint : joints_) {
        float impulse = 0.0f;
        if (joint->check_break(step, impulse)) {
            queued_breaks_.push_back({joint, impulse});
        } else {
            joint->project();
        }
    }
}

// One pass over the actors: kinematic ones take their move targets, the
// others that are awake their damping.
void Scene::begin_actor_steps(float step) {
    for (Actor* actor : actors_) {
        if (!actor->is_dynamic()) {
            continue;
        }
        // Tested before sleep, so a kinematic actor gets its begin_step() whether or not it
        // sleeps.
        if (actor->read_body_flag(body_flag::kinematic)) {
            actor->begin_step(step);
            continue;
        }
        if (actor->is_sleeping()) {
            continue;
        }
        btRigidBody* const body = actor->get_body();
        // Damping 0.5 over a step of 0.02 keeps 0.99 of the velocity. The clamp matters for large
        // values: damping 100 would give -1 and reverse the motion, and gives 0 instead.
        const float linear = std::max(0.0f, 1.0f - actor->get_linear_damping() * step);
        const float angular = std::max(0.0f, 1.0f - actor->get_angular_damping() * step);
        // A factor of 1 changes nothing, so undamped bodies are not written to.
        if (linear != 1.0f) {
            body->setLinearVelocity(body->getLinearVelocity() * linear);
        }
        if (angular != 1.0f) {
            body->setAngularVelocity(body->getAngularVelocity() * angular);
        }
    }
}

// Turns Bullet's manifolds into one queued report per touching actor pair: collect the manifolds
// that touch, sort them so each pair's stand together, then walk each run to sum forces and gather
// patches.
void Scene::gather_contacts() {
    struct Found {
        uint64_t key;
        // Manifold order within a pair, as a stable sort would keep it
        // without the buffer it takes each step.
        int order;
        uint32_t flags;
        btPersistentManifold* manifold;
    };
    // Kept between steps for its memory, and one per thread, so scenes stepping on different
    // workers do not share it.
    static thread_local std::vector<Found> found;
    found.clear();
    btCollisionDispatcher& dispatcher = world_->dispatcher;
    const int manifold_count = dispatcher.getNumManifolds();
    for (int index = 0; index < manifold_count; ++index) {
        btPersistentManifold* const manifold = dispatcher.getManifoldByIndexInternal(index);
        // Most pairs the broad phase keeps touch nowhere: those are told
        // apart by the manifold alone, before their actors are read.
        bool touching = false;
        for (int point = 0; point < manifold->getNumContacts() && !touching; ++point) {
            touching = manifold->getContactPoint(point).getDistance() <= touching_distance;
        }
        if (!touching) {
            continue;
        }
        const auto* const a = static_cast<const Actor*>(manifold->getBody0()->getUserPointer());
        const auto* const b = static_cast<const Actor*>(manifold->getBody1()->getUserPointer());
        // Skips objects that are no actor's.
        if (a == nullptr || b == nullptr || a == b) {
            continue;
        }
        const uint32_t flags = get_actor_group_pair_flags(a->get_group(), b->get_group());
        // Pairs without flags are left out of the touching list too, so flags given to actors
        // already in contact make the next step count as their first touch.
        if (flags != 0) {
            found.push_back({make_pair_key(a, b), index, flags, manifold});
        }
    }
    // Sorting also makes touching_pairs_ ascending, which the binary search of the following step
    // relies on.
    std::sort(found.begin(), found.end(),
              [](const Found& x, const Found& y) { return x.key != y.key ? x.key < y.key : x.order < y.order; });
    // The swap makes last step's list the one to compare with and reuses the older buffer for the
    // new one.
    previous_touching_pairs_.swap(touching_pairs_);
    touching_pairs_.clear();
    // Forces are impulses divided by this, so it must not be zero.
    const float step = pending_step_size_ > 0.0f ? pending_step_size_ : descriptor_.timing.max_timestep;
    for (size_t first = 0; first < found.size();) {
        size_t end = first;
        while (end < found.size() && found[end].key == found[first].key) {
            ++end;
        }
        const uint64_t key = found[first].key;
        // Recorded before any test for a listener, so a report attached later gets no start event
        // for a pair that already touches.
        touching_pairs_.push_back(key);
        const btPersistentManifold* const lead = found[first].manifold;
        auto* const actor_a = static_cast<Actor*>(lead->getBody0()->getUserPointer());
        auto* const actor_b = static_cast<Actor*>(lead->getBody1()->getUserPointer());
        const uint32_t flags = found[first].flags;
        const bool is_new = !std::binary_search(previous_touching_pairs_.begin(), previous_touching_pairs_.end(), key);
        // A touch is notified every step it lasts, a start only in the step where the pair was not
        // in the previous list.
        const uint32_t events =
            (flags & pair_flag::notify_on_touch) | (is_new ? flags & pair_flag::notify_on_start_touch : 0u);
        if (events == 0 || contact_report_ == nullptr) {
            first = end;
            continue;
        }
        // Asked during the step, possibly on the worker thread, unlike on_contact_notify(), which
        // fetch_results() calls.
        const bool details = contact_report_->wants_pair_details(*actor_a, *actor_b);
        // Built where it is queued, over last step's pairs: a pair is a few
        // hundred bytes, and a heap of crates touches in a thousand places
        // every step.
        if (queued_contact_count_ == queued_contacts_.size()) {
            queued_contacts_.emplace_back();
        }
        ContactPair& pair = queued_contacts_[queued_contact_count_++];
        pair.actors[0] = actor_a;
        pair.actors[1] = actor_b;
        // The entry may hold an older pair, so every field has to be written again, here or
        // further down.
        pair.shapes[0] = pair.shapes[1] = nullptr;
        pair.patch_count = 0;
        if (details) {
            // Point 0 exists, because only manifolds with a touching point were collected.
            const btManifoldPoint& lead_point = lead->getContactPoint(0);
            pair.shapes[0] = find_point_shape(lead->getBody0(), lead_point.m_index0);
            pair.shapes[1] = find_point_shape(lead->getBody1(), lead_point.m_index1);
        }
        btVector3 normal_force(0, 0, 0);
        btVector3 friction_force(0, 0, 0);
        for (size_t index = first; index < end; ++index) {
            const btPersistentManifold* const manifold = found[index].manifold;
            // The same actor may stand second in another manifold of the pair.
            const bool swapped = manifold->getBody0()->getUserPointer() != actor_a;
            // Bullet's normal points from the second body to the first. Flipping it when actor_a
            // stands second keeps all the sums directed towards actor_a.
            const btScalar direction = swapped ? -1.0f : 1.0f;
            // A patch for the manifold of the lead's two shapes only; every
            // manifold adds to the forces.
            ContactPatch* patch = nullptr;
            if (details && pair.patch_count < max_contact_patches) {
                const btManifoldPoint& point = manifold->getContactPoint(0);
                Shape* shapes[2] = {find_point_shape(manifold->getBody0(), point.m_index0),
                                    find_point_shape(manifold->getBody1(), point.m_index1)};
                if (swapped) {
                    std::swap(shapes[0], shapes[1]);
                }
                if (shapes[0] == pair.shapes[0] && shapes[1] == pair.shapes[1]) {
                    patch = &pair.patches[pair.patch_count];
                    patch->point_count = 0;
                }
            }
            btVector3 patch_normal(0, 0, 0);
            for (int point_index = 0; point_index < manifold->getNumContacts(); ++point_index) {
                const btManifoldPoint& point = manifold->getContactPoint(point_index);
                // An impulse of 2 over a step of 0.02 is a force of 100. All the manifold's points
                // count here, also those beyond the touching distance.
                normal_force += point.m_normalWorldOnB * (point.m_appliedImpulse / step * direction);
                // Without details the friction force stays zero and no shapes or patches are
                // filled in.
                if (!details) {
                    continue;
                }
                friction_force += (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                   point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) *
                                  (direction / step);
                if (patch != nullptr) {
                    patch_normal += point.m_normalWorldOnB * direction;
                    // Points past the limit are not listed, but they still count in the normal and
                    // the forces.
                    if (patch->point_count < max_patch_points) {
                        // The two surfaces may be slightly apart or overlap, so the point reported
                        // is midway between them.
                        patch->points[patch->point_count++] =
                            from_bullet((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
                    }
                }
            }
            if (patch != nullptr) {
                patch->normal = normalized_or_up(patch_normal);
                ++pair.patch_count;
            }
        }
        pair.sum_normal_force = from_bullet(normal_force);
        pair.sum_friction_force = from_bullet(friction_force);
        if (details && pair.patch_count == 0) {
            --queued_contact_count_;
        }
        first = end;
    }
}

// Ends the step begun by simulate() and delivers its reports; answers false when there is none to
// fetch.
bool Scene::fetch_results(bool block) {
    if (!step_in_flight_) {
        return false;
    }
    if (world_->worker != nullptr) {
        if (!block) {
            return false;
        }
        // After this the worker is idle, so the queues below are read without a lock.
        world_->worker->wait();
    }
    step_in_flight_ = false;
    // The report may detach itself or be detached while reports run.
    for (size_t index = 0; index < queued_contact_count_ && contact_report_ != nullptr; ++index) {
        const ContactPair& pair = queued_contacts_[index];
        // The group flags are looked up again now, so a change made since the step shows in the
        // report.
        contact_report_->on_contact_notify(
            pair, get_actor_group_pair_flags(pair.actors[0]->get_group(), pair.actors[1]->get_group()));
    }
    // Only the count is reset; the entries keep their memory for the next frame. Without a
    // listener the queued reports are dropped.
    queued_contact_count_ = 0;
    for (size_t index = 0; index < queued_breaks_.size() && joint_notify_ != nullptr; ++index) {
        joint_notify_->on_joint_break(queued_breaks_[index].impulse, *queued_breaks_[index].joint);
    }
    queued_breaks_.clear();
    return true;
}

// Brings the boxes and the overlapping pairs up to date without a step, so that queries find
// actors where they were moved to.
void Scene::flush_caches() {
    world_->world.updateAabbs();
    world_->world.computeOverlappingPairs();
}

// Refuses a mesh without points. The cloth is built before it joins the list that steps go
// through.
Cloth* Scene::create_cloth(const ClothDescriptor& descriptor) {
    if (!is_valid(descriptor) || descriptor.cloth_mesh->get_description().points.empty()) {
        sdk_.get_output().report_error(invalid_parameter_error, "invalid cloth descriptor", __FILE__, __LINE__);
        return nullptr;
    }
    Cloth* const cloth = new Cloth(*this, descriptor);
    cloth->user_data = descriptor.user_data;
    cloth->build();
    cloths_.push_back(cloth);
    // A cloth relies on the near callback for its group and actor flag tests, so the next step has
    // to switch the filter on.
    pair_filter_changed_ = true;
    return cloth;
}

void Scene::release_cloth(Cloth* cloth) {
    const auto it = std::find(cloths_.begin(), cloths_.end(), cloth);
    if (it == cloths_.end()) {
        return;
    }
    cloths_.erase(it);
    delete cloth;
    pair_filter_changed_ = true;
}

}  // namespace zolt::platform::physics

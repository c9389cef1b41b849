#pragma once
// One simulated world over a Bullet dynamics world. The scene keeps its own
// descriptor, timing, materials, collision-group table and actors in creation
// order; Bullet only integrates. Stepping is split as the engine expects:
// simulate starts a step (on the scene's own worker when its descriptor asks
// for a separate thread), fetch_results waits for it and then dispatches the
// contact reports queued during it on the calling thread. The fixed method
// runs whole steps of the maximum time step only, at most max_iterations per
// simulate, and keeps the remainder for the next one. Main thread only, but
// for the worker between simulate and fetch_results.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/physics/block_arena.h"
#include "platform/physics/bullet_hooks.h"
#include "platform/physics/physics_types.h"

namespace zolt::platform::physics {

class Actor;
class Cloth;
struct ClothDescriptor;
class D6Joint;
enum class JointState : uint32_t;
class JointNotify;
class Shape;
struct D6JointDescriptor;
class PhysicsSdk;
struct SceneWorld;
struct DebugGeometry;

class Material {
public:
    uint16_t get_index() const { return index_; }
    const MaterialDescriptor& get_descriptor() const { return descriptor_; }
    void set_descriptor(const MaterialDescriptor& descriptor) { descriptor_ = descriptor; }
    void set_restitution(float value) { descriptor_.restitution = value; }
    void set_static_friction(float value) { descriptor_.static_friction = value; }
    void set_dynamic_friction(float value) { descriptor_.dynamic_friction = value; }
    // The friction the simulation uses: Bullet has one coefficient.
    float get_effective_friction() const;

private:
    friend class Scene;
    uint16_t index_ = 0;
    MaterialDescriptor descriptor_;
};

constexpr uint32_t max_contact_patches = 4;
constexpr uint32_t max_patch_points = 4;

struct ContactPatch {
    Vector3 normal;
    uint32_t point_count = 0;
    Vector3 points[max_patch_points];
};

// One touching pair as a step left it: the actors, the first pair of their
// shapes that touch with its patches, and the forces summed over all points.
// The normal points from the second actor towards the first. A pair whose
// details nobody wanted has its actors and normal force alone: no shapes,
// no patches, no friction.
struct ContactPair {
    Actor* actors[2] = {nullptr, nullptr};
    Shape* shapes[2] = {nullptr, nullptr};
    uint32_t patch_count = 0;
    ContactPatch patches[max_contact_patches];
    Vector3 sum_normal_force;
    Vector3 sum_friction_force;
};

class ContactReport {
public:
    virtual ~ContactReport() = default;
    // events: the pair_flag bits that made the report.
    virtual void on_contact_notify(const ContactPair& pair, uint32_t events) = 0;
    // Asked by the step that finds a reported pair touching: whether anyone
    // will read its shapes, patches or friction, which take most of the
    // gathering.
    virtual bool wants_pair_details(const Actor&, const Actor&) { return true; }
};

constexpr uint32_t collision_group_count = 32;

// The filter the SDK would apply to groups masks: kept and read back only,
// since shapes here are filtered by group.
struct FilterSettings {
    uint32_t operations[3] = {0, 0, 0};
    bool value = false;
    GroupsMask constants[2];
};

// One entry of a scene's pair flags: two actors, or two shapes when the
// actor-pair bit is clear.
struct PairFlag {
    void* objects[2] = {nullptr, nullptr};
    uint32_t flags = 0;
};
constexpr uint32_t actor_pair_bit = 0x80000000u;

class Scene {
public:
    Scene(PhysicsSdk& sdk, const SceneDescriptor& descriptor);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    PhysicsSdk& get_sdk() { return sdk_; }
    const SceneDescriptor& get_descriptor() const { return descriptor_; }
    uint32_t get_sim_type() const { return descriptor_.sim_type; }

    Vector3 get_gravity() const { return descriptor_.gravity; }
    // Every dynamic actor that feels gravity, asleep or not.
    void set_gravity(const Vector3& gravity);
    SceneTiming get_timing() const { return descriptor_.timing; }
    void set_timing(const SceneTiming& timing) { descriptor_.timing = timing; }

    // Index 0 is the default material; an index the scene does not know
    // answers the default too.
    Material* get_material_from_index(uint32_t index);
    // The next index, 1, 2, 3 ... in call order.
    Material* create_material(const MaterialDescriptor& descriptor);
    uint32_t get_material_count() const { return static_cast<uint32_t>(materials_.size()); }

    bool get_group_collision_flag(uint32_t group_a, uint32_t group_b) const;
    void set_group_collision_flag(uint32_t group_a, uint32_t group_b, bool enabled);
    uint32_t get_actor_group_pair_flags(uint16_t group_a, uint16_t group_b) const;
    void set_actor_group_pair_flags(uint16_t group_a, uint16_t group_b, uint32_t flags);
    // The pairs of groups given flags, in the order they were first given.
    uint32_t get_actor_group_pair_count() const { return static_cast<uint32_t>(actor_group_pair_flags_.size()); }
    // False past the last pair.
    bool get_actor_group_pair(uint32_t index, uint16_t& group_a, uint16_t& group_b, uint32_t& flags) const;

    const FilterSettings& get_filter_settings() const { return filter_settings_; }
    void set_filter_settings(const FilterSettings& settings) { filter_settings_ = settings; }

    // Kept and read back; the simulation filters by actor pairs and groups.
    uint32_t get_shape_pair_flags(const Shape& a, const Shape& b) const;
    void set_shape_pair_flags(Shape& a, Shape& b, uint32_t flags);
    // A shape is going: its pairs go with it.
    void forget_shape_pairs(const Shape& shape);
    // Actor pairs first, lower creation first, then shape pairs in the order
    // they were given; the answer is the number written, at most capacity.
    uint32_t get_pair_count() const {
        return static_cast<uint32_t>(actor_pair_flags_.size() + shape_pair_flags_.size());
    }
    uint32_t get_pair_flag_array(PairFlag* out, uint32_t capacity) const;

    // Flags of one pair of actors; ignore_pair keeps them from touching.
    uint32_t get_actor_pair_flags(const Actor& a, const Actor& b) const;
    void set_actor_pair_flags(const Actor& a, const Actor& b, uint32_t flags);
    bool is_pair_ignored(const Actor& a, const Actor& b) const;

    // Null, with the output stream told, when the descriptor is not valid.
    // The descriptor is copied.
    Actor* create_actor(const ActorDescriptor& descriptor);
    void release_actor(Actor* actor);
    uint32_t get_actor_count() const { return static_cast<uint32_t>(actors_.size()); }
    // Creation order, kept on release.
    Actor* const* get_actors() const { return actors_.data(); }

    // Null, with the output stream told, when the descriptor is not valid.
    D6Joint* create_joint(const D6JointDescriptor& descriptor);
    // A joint that broke before, as a saved world brings it back: it keeps
    // its settings, holds nothing and wakes no one.
    D6Joint* create_broken_joint(const D6JointDescriptor& descriptor);
    void release_joint(D6Joint* joint);
    uint32_t get_joint_count() const { return static_cast<uint32_t>(joints_.size()); }
    // Creation order, kept on release.
    D6Joint* const* get_joints() const { return joints_.data(); }
    // Told of the breaks of a step in fetch_results; none while null.
    void set_joint_notify(JointNotify* notify) { joint_notify_ = notify; }
    JointNotify* get_joint_notify() const { return joint_notify_; }

    // Null, with the output stream told, when the descriptor is not valid.
    Cloth* create_cloth(const ClothDescriptor& descriptor);
    void release_cloth(Cloth* cloth);
    uint32_t get_cloth_count() const { return static_cast<uint32_t>(cloths_.size()); }
    Cloth* const* get_cloths() const { return cloths_.data(); }

    void simulate(float elapsed);
    void flush_stream() {}
    // Waits for the running step; then the queued contact reports reach the
    // contact report on this thread. False when no step was started.
    bool fetch_results(bool block);
    bool is_writable() const { return !step_in_flight_; }
    // Refreshes the broad phase and the contact pairs without integrating.
    void flush_caches();

    // The report in place when a step runs decides what the step gathers:
    // with none, the step queues no reports.
    void set_contact_report(ContactReport* report) { contact_report_ = report; }
    ContactReport* get_contact_report() const { return contact_report_; }

    // Integration steps taken since creation.
    uint64_t get_step_count() const { return step_count_; }
    // Runs the scene's steps on the calling thread even when its descriptor
    // asks for a worker (tests and single-core machines).
    static void set_worker_threads_allowed(bool allowed);
    // The contact and collision-pair pools each scene starts with (they grow
    // on demand): small for a process that creates scenes by the thousand and
    // steps none of them, such as a fuzzer loading worlds.
    static void set_initial_pool_size(uint32_t entries);
    static uint32_t get_initial_pool_size();

    // The scene's debug geometry as the SDK's visualization parameters ask
    // for it; false, with nothing collected, while their scale is 0 or a
    // step is in flight.
    bool collect_debug_geometry(DebugGeometry& out);

    SceneWorld& get_world() { return *world_; }
    bool collides(const Shape& a, const Shape& b) const;

private:
    friend class Actor;
    void run_pending_steps();
    void run_one_step(float step);
    void begin_actor_steps(float step);
    void gather_contacts();
    void check_joint_breaks(float step);
    // Whether some pair could be refused: while none can, Bullet's own near
    // callback serves and the per-pair checks are not made at all.
    bool may_refuse_pairs();
    void mark_pair_filter_changed() { pair_filter_changed_ = true; }
    D6Joint* make_joint(const D6JointDescriptor& descriptor, JointState state);
    void destroy_actor(Actor* actor);

    PhysicsSdk& sdk_;
    SceneDescriptor descriptor_;
    // Its actors' blocks: it outlives them all.
    BlockArena arena_;
    // Before the world: installed before it is built, put back after it is gone.
    BulletHooks hooks_;
    std::unique_ptr<SceneWorld> world_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<Actor*> actors_;
    uint32_t group_collision_[collision_group_count] = {};
    struct GroupPairFlags {
        uint16_t group_a;
        uint16_t group_b;
        uint32_t flags;
    };
    std::vector<GroupPairFlags> actor_group_pair_flags_;
    // By the pair's serials, lower first.
    std::unordered_map<uint64_t, uint32_t> actor_pair_flags_;
    struct ShapePair {
        Shape* shapes[2];
        uint32_t flags;
    };
    std::vector<ShapePair> shape_pair_flags_;
    FilterSettings filter_settings_;
    ContactReport* contact_report_ = nullptr;
    // Reused from step to step: only the first queued_contact_count_ hold
    // this step's pairs.
    std::vector<ContactPair> queued_contacts_;
    size_t queued_contact_count_ = 0;
    std::vector<D6Joint*> joints_;
    std::vector<Cloth*> cloths_;
    JointNotify* joint_notify_ = nullptr;
    struct JointBreak {
        D6Joint* joint;
        float impulse;
    };
    std::vector<JointBreak> queued_breaks_;
    std::vector<uint64_t> touching_pairs_;
    std::vector<uint64_t> previous_touching_pairs_;
    double accumulated_time_ = 0.0;
    uint32_t pending_steps_ = 0;
    float pending_step_size_ = 0.0f;
    bool step_in_flight_ = false;
    uint64_t step_count_ = 0;
    uint32_t next_actor_serial_ = 1;
    bool pair_filter_changed_ = true;
    bool may_refuse_pairs_ = true;
};

}  // namespace zolt::platform::physics

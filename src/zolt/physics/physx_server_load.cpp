// The physics world read back from a saved game: the scenes are made again
// from their descriptions, then filled with materials at their indices,
// actors (with their meshes from the mesh cache) and controllers, flags,
// filter settings and joints, each tied to its object by handle. Saved data
// is checked as it is read: counts, indices, handles, flag words and values
// that do not describe a world refuse the load instead of reaching the
// simulation.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "zolt/core/main_thread/thread_affinity.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/physics/physics_resource_format.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_resource_container.h"
#include "zolt/physics/physx_server.h"
#include "zolt/physics/physx_world_record.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Vector3;
using storage::LoadStream;

namespace {

// The largest index that fits the 16-bit material_index a shape is saved with.
constexpr uint32_t max_material_index = 0xFFFF;
// Places and sizes beyond this are no world's: the broad phase's bounds
// would overflow.
constexpr float world_extent = 1.0e6f;

// A NaN fails this too, since every comparison with it is false, and so do both infinities;
// callers need no separate finite test.
bool is_within_world(float value) {
    return std::fabs(value) <= world_extent;
}

// The fields made of smaller ones, for both readers: each takes its words
// through the reader's take and marks it failed by the reader's own rule.
template <typename Self>
class CompoundFields {
public:
    // The three reads are initialisers of one declaration, which run from left to right. As
    // arguments of a function call their order would not be fixed, and x, y and z could be
    // swapped.
    Vector3 take_vector() {
        const float x = self().template take<float>(), y = self().template take<float>(),
                    z = self().template take<float>();
        return {x, y, z};
    }
    ps::GroupsMask take_groups_mask() {
        ps::GroupsMask mask;
        for (uint32_t& bits : mask.bits) {
            bits = self().template take<uint32_t>();
        }
        return mask;
    }
    // Only 0 and 1 are valid. A byte of 2 marks the reader failed but still returns true, so the
    // result counts only after the reader has been checked.
    bool take_flag() {
        const uint8_t value = self().template take<uint8_t>();
        if (value > 1) {
            self().fail();
        }
        return value != 0;
    }

private:
    // Reaches the deriving reader without virtual calls. Self must be the class that derives from
    // CompoundFields<Self>, or the cast is invalid.
    Self& self() { return static_cast<Self&>(*this); }
};

// The fields of a record whose size the format fixes, from a block read
// whole: one check of the stream for the record instead of one a field.
// A value that is no world's marks the record invalid.
class RecordFields : public CompoundFields<RecordFields> {
public:
    // Checks no bounds of its own: the pointer must lead to a whole record, which
    // Reader::take_record makes sure of before it builds this object.
    explicit RecordFields(const uint8_t* at) : at_(at) {}

    template <typename T>
    T take() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        // Copied byte by byte because a field may lie at any offset in the stream's buffer, where
        // reading through a typed pointer could be misaligned.
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // Twelve floats, 48 bytes, make up a pose. A pose that is refused still moves the position on,
    // so the remaining fields are read from their right places and the record ends where it
    // should.
    ps::Pose take_pose() {
        float words[12];
        std::memcpy(words, at_, sizeof words);
        at_ += sizeof words;
        ps::Pose pose;
        if (!world_record::words_to_pose(words, pose) || !is_within_world(pose.position.x) ||
            !is_within_world(pose.position.y) || !is_within_world(pose.position.z)) {
            is_valid_ = false;
        }
        return pose;
    }
    void fail() { is_valid_ = false; }
    bool is_valid() const { return is_valid_; }
    const uint8_t* get_end() const { return at_; }

private:
    const uint8_t* at_;
    bool is_valid_ = true;
};

// Reads that fail softly: after the first short read every value is 0 and
// the reader stays failed.
class Reader : public CompoundFields<Reader> {
public:
    // Holds a reference, so the stream must outlive the reader. The position belongs to the
    // stream: a second reader made on it goes on where the first one stopped.
    explicit Reader(LoadStream& stream) : stream_(stream) {}

    template <typename T>
    T take() {
        // The value starts at zero so that a failed reader hands out defined values. Loops that
        // wait for an end mark must still check ok, as those values never come from the data.
        T value{};
        if (ok_ && !core::read_bytes(stream_, &value, sizeof value)) {
            ok_ = false;
        }
        return value;
    }
    // A record of size bytes, its fields taken by fill; fill is not called
    // once the reader has failed or when the stream holds less.
    // The fields are read where the stream's buffer holds them: a copy
    // first would have every field wait for the copy's stores.
    template <uint32_t size, typename Fill>
    void take_record(Fill&& fill) {
        // The one check for the whole record; RecordFields relies on it and reads without any.
        if (!ok_ || !stream_.can_read(size)) {
            ok_ = false;
            return;
        }
        RecordFields fields(stream_.get_position());
        fill(fields);
        // The fill function must take exactly size bytes. The stream skips by size whatever was
        // taken, so a field added on one side alone would shift every later read.
        assert(fields.get_end() == stream_.get_position() + size);
        stream_.skip(size);
        // Plain assignment is enough, because a reader that had already failed returned above.
        ok_ = fields.is_valid();
    }
    // A count of records of at least this size each must fit what is left.
    uint32_t take_count(uint32_t record_size) {
        // The product is formed in 64 bits and capped. A count of 0x40000000 with records of 8
        // bytes would wrap to 0 in 32 bits and pass; here it asks for 0xFFFFFFFF bytes. The check
        // also keeps callers from sizing containers by a count the data cannot back.
        const uint32_t count = take<uint32_t>();
        if (ok_ && count != 0 &&
            !stream_.can_read(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{count} * record_size, 0xFFFFFFFFu)))) {
            ok_ = false;
        }
        return ok_ ? count : 0;
    }
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }

private:
    LoadStream& stream_;
    bool ok_ = true;
};

// The order of the reads is the saved layout. A bad value marks the reader failed and the rest is
// still read, so the caller must check ok before it uses the description.
ps::MaterialDescriptor read_material_description(Reader& in) {
    ps::MaterialDescriptor material;
    material.dynamic_friction = in.take<float>();
    material.static_friction = in.take<float>();
    material.restitution = in.take<float>();
    material.dynamic_friction_v = in.take<float>();
    material.static_friction_v = in.take<float>();
    material.anisotropy_direction = in.take_vector();
    material.flags = in.take<uint32_t>();
    material.friction_combine_mode = in.take<uint32_t>();
    material.restitution_combine_mode = in.take<uint32_t>();
    for (const float value : {material.dynamic_friction, material.static_friction, material.restitution,
                              material.dynamic_friction_v, material.static_friction_v}) {
        if (!std::isfinite(value)) {
            in.fail();
        }
    }
    if (!is_finite(material.anisotropy_direction)) {
        in.fail();
    }
    return material;
}

// A filler keeps the indices after it where they were.
ps::MaterialDescriptor make_filler_material() {
    ps::MaterialDescriptor filler;
    filler.dynamic_friction = filler.static_friction = filler.restitution = 0.0f;
    filler.anisotropy_direction = {1, 0, 0};
    return filler;
}

bool load_materials(Reader& in, ps::Scene& scene) {
    // Expects a scene that has just been made, with its default material 0 and no other; anything
    // more would shift the indices that the saved shapes refer to.
    if (scene.get_material_count() != 1) {
        return false;
    }
    const uint32_t count = in.take<uint32_t>();
    // The count includes material 0, so it is at least 1 and at most 65536.
    if (count == 0 || count > max_material_index + 1) {
        return false;
    }
    const ps::MaterialDescriptor fallback = read_material_description(in);
    if (!in.ok()) {
        return false;
    }
    // Material 0 exists already and is overwritten instead of created. That is why its description
    // comes first in the stream, without an index.
    scene.get_material_from_index(0)->set_descriptor(fallback);
    uint32_t previous = 0;
    for (uint32_t loaded = 1; loaded < count; ++loaded) {
        const uint32_t index = in.take<uint32_t>();
        // Indices must rise strictly. With previous starting at 0, this refuses a second
        // description of material 0, a duplicate and any step back.
        if (!in.ok() || index <= previous || index > max_material_index) {
            return false;
        }
        const ps::MaterialDescriptor material = read_material_description(in);
        if (!in.ok()) {
            return false;
        }
        // Fills the gap below the index. With saved indices 1 and 4, the scene holds two materials
        // after the first one, so fillers go in at 2 and 3 and the next material lands on 4.
        while (scene.get_material_count() < index) {
            const uint32_t before = scene.get_material_count();
            // The count must grow by one each time; the loop ends only through that growth.
            if (scene.create_material(make_filler_material()) == nullptr || scene.get_material_count() != before + 1) {
                return false;
            }
        }
        const uint32_t before = scene.get_material_count();
        const ps::Material* const made = scene.create_material(material);
        // Shapes find their material by index, so a material placed anywhere but at its saved
        // index refuses the load.
        if (made == nullptr || made->get_index() != index || scene.get_material_count() != before + 1) {
            return false;
        }
        previous = index;
    }
    return true;
}

// The reads follow the saved layout, and together they must take body_size bytes, which
// take_record asserts. Only the pose is judged here; the other values are left to the scene when
// it creates the actor.
ps::BodyDescriptor read_body_description(RecordFields& in) {
    ps::BodyDescriptor body;
    body.mass_local_pose = in.take_pose();
    body.mass_space_inertia = in.take_vector();
    body.mass = in.take<float>();
    body.linear_velocity = in.take_vector();
    body.angular_velocity = in.take_vector();
    body.wake_up_counter = in.take<float>();
    body.linear_damping = in.take<float>();
    body.angular_damping = in.take<float>();
    body.max_angular_velocity = in.take<float>();
    body.ccd_motion_threshold = in.take<float>();
    body.flags = in.take<uint32_t>();
    body.sleep_linear_velocity = in.take<float>();
    body.sleep_angular_velocity = in.take<float>();
    body.solver_iteration_count = in.take<uint32_t>();
    body.sleep_energy_threshold = in.take<float>();
    body.sleep_damping = in.take<float>();
    return body;
}

// Releases the resource object it opened.
class OpenedResource {
public:
    explicit OpenedResource(uint32_t id) : resource_(core::resource_server.open_resource(id)) {}
    ~OpenedResource() { core::resource_server.destroy_object_internal(resource_); }
    // Copying is forbidden because each copy would destroy the same resource object again.
    OpenedResource(const OpenedResource&) = delete;
    OpenedResource& operator=(const OpenedResource&) = delete;
    // The view points into the opened resource and is usable only while this object lives. Without
    // resource information the size is 0.
    PhysicsResourceView get_view(uint32_t id) const {
        return {id, static_cast<const uint8_t*>(resource_->get_data()),
                resource_->get_info() != nullptr ? resource_->get_info()->unpacked_size : 0};
    }

private:
    core::ResourceObject* resource_;
};

// The cached mesh of a saved key, made from its resource when it is not
// cached yet; null when the key names no such mesh.
void* find_or_make_mesh(const PhysXResourceInstanceId& key, uint32_t type) {
    PhysXResourceInstanceCache& cache = physx_server.get_instance_cache();
    if (const PhysXResourceInstanceCache::Record* const record = cache.lookup(key)) {
        // Callers cast the result to the mesh class they asked for, so a cached mesh of the other
        // type counts as missing.
        return record->type == type ? record->mesh : nullptr;
    }
    // The key comes from saved data, so it is checked before anything is opened: the id must lie
    // in the physics range, its resource must be loaded and the scale must be finite and above
    // zero.
    if (key.resource_id < physics_resource_first_id || key.resource_id > physics_resource_last_id ||
        !std::isfinite(key.scale) || !(key.scale > 0.0f) || !is_physics_resource_loaded(key.resource_id)) {
        return nullptr;
    }
    const OpenedResource resource(key.resource_id);
    const PhysicsResourceView view = resource.get_view(key.resource_id);
    CookedMesh cooked;
    // The resource as a whole is checked before an entry is read from it, and the type asked for
    // decides which kind of entry is accepted. Entry 0 never names a mesh.
    if (!check_physics_resource(view, nullptr) || key.entry_index == 0 ||
        !read_cooked_mesh(view, key.entry_index,
                          type == instance_type::convex_mesh ? CookedMeshKind::convex : CookedMeshKind::triangle,
                          &cooked, nullptr)) {
        return nullptr;
    }
    // The scale is worked into the points themselves: at scale 2 the point (1, 0, 3) becomes (2,
    // 0, 6). It is part of the key, so each scale of an entry has its own cached mesh.
    for (Vector3& point : cooked.vertices) {
        point = point * key.scale;
    }
    ps::PhysicsSdk& sdk = *physx_server.get_sdk();
    void* mesh = nullptr;
    if (type == instance_type::convex_mesh) {
        mesh = sdk.create_convex_mesh({std::move(cooked.vertices)});
    } else {
        mesh = sdk.create_triangle_mesh({std::move(cooked.vertices), std::move(cooked.indices), cooked.materials});
    }
    if (mesh == nullptr) {
        return nullptr;
    }
    // Without a cache record nobody would keep track of the new mesh, so it is given back to the
    // SDK here, through the release call of its own kind.
    if (cache.insert(key, type, mesh) == nullptr) {
        if (type == instance_type::convex_mesh) {
            sdk.release_convex_mesh(static_cast<ps::ConvexMesh*>(mesh));
        } else {
            sdk.release_triangle_mesh(static_cast<ps::TriangleMesh*>(mesh));
        }
        return nullptr;
    }
    return mesh;
}

PhysXResourceInstanceId read_instance_key(Reader& in) {
    PhysXResourceInstanceId key;
    key.resource_id = in.take<uint32_t>();
    key.entry_index = in.take<uint32_t>();
    key.scale = in.take<float>();
    return key;
}

// Reads the record shared by all shapes, then the part that depends on the type. On false the
// shape may be half filled and the stream may stand in the middle of it, so the caller gives up
// the load.
bool read_shape(Reader& in, const ps::Scene& scene, ps::ShapeDescriptor& shape) {
    uint32_t type = 0;
    in.take_record<4 + world_record::shape_common_size>([&](RecordFields& fields) {
        type = fields.take<uint32_t>();
        shape.local_pose = fields.take_pose();
        shape.flags = fields.take<uint32_t>();
        shape.group = fields.take<uint16_t>();
        shape.material_index = fields.take<uint16_t>();
        shape.density = fields.take<float>();
        shape.mass = fields.take<float>();
        shape.skin_width = fields.take<float>();
        shape.groups_mask = fields.take_groups_mask();
    });
    // The material test needs the scene's materials in place, which is one reason why
    // load_materials runs before the actors.
    if (!in.ok() || shape.group >= ps::collision_group_count || shape.material_index >= scene.get_material_count()) {
        return false;
    }
    // The switch works on the raw number, and the enum is set only inside a matching case, so an
    // unknown saved value never becomes a ShapeType.
    switch (type) {
    case static_cast<uint32_t>(ps::ShapeType::plane):
        shape.type = ps::ShapeType::plane;
        shape.plane_normal = in.take_vector();
        shape.plane_distance = in.take<float>();
        break;
    case static_cast<uint32_t>(ps::ShapeType::sphere):
        shape.type = ps::ShapeType::sphere;
        shape.radius = in.take<float>();
        break;
    case static_cast<uint32_t>(ps::ShapeType::box):
        shape.type = ps::ShapeType::box;
        shape.half_extents = in.take_vector();
        break;
    case static_cast<uint32_t>(ps::ShapeType::capsule):
        shape.type = ps::ShapeType::capsule;
        shape.radius = in.take<float>();
        shape.height = in.take<float>();
        shape.capsule_flags = in.take<uint32_t>();
        break;
    case static_cast<uint32_t>(ps::ShapeType::convex): {
        shape.type = ps::ShapeType::convex;
        shape.mesh_flags = in.take<uint32_t>();
        const PhysXResourceInstanceId key = read_instance_key(in);
        // The lookup runs only if the key was read completely. A mesh that is not null therefore
        // also shows that the reader is still good, and the return below needs no further check.
        shape.convex_mesh =
            in.ok() ? static_cast<ps::ConvexMesh*>(find_or_make_mesh(key, instance_type::convex_mesh)) : nullptr;
        return shape.convex_mesh != nullptr;
    }
    case static_cast<uint32_t>(ps::ShapeType::triangle_mesh): {
        shape.type = ps::ShapeType::triangle_mesh;
        shape.mesh_flags = in.take<uint32_t>();
        shape.mesh_paging_mode = in.take<uint32_t>();
        const PhysXResourceInstanceId key = read_instance_key(in);
        shape.triangle_mesh =
            in.ok() ? static_cast<ps::TriangleMesh*>(find_or_make_mesh(key, instance_type::triangle_mesh)) : nullptr;
        return shape.triangle_mesh != nullptr;
    }
    default:
        // Wheels, height fields and unknown types are never saved.
        return false;
    }
    // One loop serves the four simple types: fields that the type did not read still hold the
    // descriptor's defaults. Only magnitudes are limited here.
    for (const float size : {shape.plane_distance, shape.radius, shape.height, shape.half_extents.x,
                             shape.half_extents.y, shape.half_extents.z}) {
        if (!is_within_world(size)) {
            return false;
        }
    }
    return in.ok();
}

// The shapes go into kept_shapes, whose room the next actor reuses.
bool load_actor(Reader& in, uint32_t scene_index, ps::Scene& scene, PhysXActor& object,
                std::vector<ps::ShapeDescriptor>& kept_shapes) {
    ps::ActorDescriptor descriptor;
    // The descriptor points at this local body, so the body has to live until create_actor has
    // returned.
    ps::BodyDescriptor body;
    bool is_dynamic = false;
    in.take_record<world_record::actor_head_size>([&](RecordFields& fields) {
        descriptor.global_pose = fields.take_pose();
        descriptor.flags = fields.take<uint32_t>();
        descriptor.group = fields.take<uint16_t>();
        is_dynamic = fields.take_flag();
    });
    // Only dynamic actors were saved with a body record. For a static one the next word is already
    // the shape count, and the descriptor's body pointer stays as it was made.
    if (is_dynamic) {
        in.take_record<world_record::body_size>([&](RecordFields& fields) { body = read_body_description(fields); });
        descriptor.body = &body;
    }
    // The count is bounded by the bytes left, which also bounds the resize below. After a failed
    // read it is 0, and an actor without shapes is refused as well.
    const uint32_t shape_count = in.take_count(world_record::smallest_shape_size);
    if (!in.ok() || shape_count == 0) {
        return false;
    }
    // Borrows the room of the previous actor's list. Clearing before the resize makes every shape
    // start from its defaults; a plain resize would leave the old actor's values in fields that
    // the new type does not read.
    descriptor.shapes.swap(kept_shapes);
    descriptor.shapes.clear();
    descriptor.shapes.resize(shape_count);
    bool shapes_read = true;
    for (ps::ShapeDescriptor& shape : descriptor.shapes) {
        if (!read_shape(in, scene, shape)) {
            shapes_read = false;
            break;
        }
    }
    // The scene checks every value of the descriptor before it builds.
    ps::Actor* const actor = shapes_read ? scene.create_actor(descriptor) : nullptr;
    // Hands the room back before the result is looked at, so it returns to the caller on failure
    // too.
    descriptor.shapes.swap(kept_shapes);
    if (actor == nullptr) {
        return false;
    }
    physx_server.map_actor_shapes(scene_index, *actor);
    // From here on the object leads to its SDK actor, which is how the pair flags and joints read
    // later find it by handle.
    object.attach_loaded_sdk_actor(actor);
    return true;
}

// The controller named by the actor object, which must name that actor as
// its own and have no controller yet.
PhysXController* find_actor_controller(const PhysXActor& object) {
    const core::ObjectHandle handle = object.get_associated_object();
    // A handle carries the type of its server, and it is tested before the controller server is
    // asked to resolve it.
    if (core::get_handle_server_type(handle) != core::server_type::physx_controller ||
        !physx_controller_server.is_registered()) {
        return nullptr;
    }
    PhysXController* const controller = physx_controller_server.get_controller(handle);
    // Both directions of the link must agree: the actor names this controller, and the controller
    // names this actor. An SDK controller already in place means that the object has been restored
    // before.
    if (controller == nullptr || controller->get_sdk_controller() != nullptr ||
        controller->get_controller_actor() != object.get_handle()) {
        return nullptr;
    }
    return controller;
}

bool load_controller(Reader& in, ps::Scene& scene, PhysXActor& object) {
    // A missing owner is not reported at once; it is judged below together with the values that
    // were read.
    PhysXController* const owner = find_actor_controller(object);
    ps::CapsuleControllerDescriptor descriptor;
    descriptor.position.x = in.take<double>();
    descriptor.position.y = in.take<double>();
    descriptor.position.z = in.take<double>();
    descriptor.up_direction = in.take<uint32_t>();
    descriptor.slope_limit = in.take<float>();
    descriptor.skin_width = in.take<float>();
    descriptor.step_offset = in.take<float>();
    descriptor.interaction = in.take<uint32_t>();
    descriptor.radius = in.take<float>();
    descriptor.height = in.take<float>();
    const uint32_t material = in.take<uint32_t>();
    const uint32_t group = in.take<uint32_t>();
    ps::ControllerManager* const manager = physx_server.get_controller_manager();
    // All values are judged in one place after the last read. The finite tests cover the double
    // positions, and the material and group must exist in this scene, whose materials are loaded
    // by now.
    if (!in.ok() || owner == nullptr || manager == nullptr || !descriptor.is_valid() ||
        !std::isfinite(descriptor.position.x) || !std::isfinite(descriptor.position.y) ||
        !std::isfinite(descriptor.position.z) || material >= scene.get_material_count() ||
        group >= ps::collision_group_count) {
        return false;
    }
    ps::Controller* const controller = manager->create_controller(scene, descriptor);
    if (controller == nullptr) {
        return false;
    }
    // The object has not taken the controller over yet, so a controller without an actor must be
    // released here or it would stay in the manager.
    if (controller->get_actor() == nullptr) {
        manager->release_controller(controller);
        return false;
    }
    owner->restore_sdk_controller(controller, object, material, group);
    return true;
}

bool load_actors(Reader& in, uint32_t scene_index, ps::Scene& scene) {
    // Declared outside the loop so that its room grows to the largest shape list met and is then
    // reused by every later actor.
    std::vector<ps::ShapeDescriptor> kept_shapes;
    for (;;) {
        const core::ObjectHandle handle = in.take<uint32_t>();
        // Checked before the handle is looked at, because a short read returns 0, which must not
        // be taken for saved data.
        if (!in.ok()) {
            return false;
        }
        if (handle == world_record::end_of_list) {
            return true;
        }
        PhysXActor* const object = core::get_handle_server_type(handle) == core::server_type::physx_actor
                                       ? physx_actor_server.get_actor(handle)
                                       : nullptr;
        // The object must already exist. One that has an SDK actor was named earlier in the list
        // or is still in use, and a second actor would displace the first.
        if (object == nullptr || object->get_sdk_actor() != nullptr) {
            return false;
        }
        // The stream has no mark for the kind of entry that follows; the object itself tells which
        // of the two layouts to read. The objects must therefore be in their saved state before
        // this runs.
        const bool loaded = object->is_controller_actor() ? load_controller(in, scene, *object)
                                                          : load_actor(in, scene_index, scene, *object, kept_shapes);
        if (!loaded) {
            return false;
        }
    }
}

// The SDK actor of a saved actor handle in this scene.
ps::Actor* find_scene_actor(core::ObjectHandle handle, const ps::Scene& scene) {
    if (core::get_handle_server_type(handle) != core::server_type::physx_actor) {
        return nullptr;
    }
    const PhysXActor* const object = physx_actor_server.get_actor(handle);
    ps::Actor* const actor = object != nullptr ? object->get_sdk_actor() : nullptr;
    // An actor in another scene counts as missing, because pair flags and joints connect actors of
    // one scene only.
    return actor != nullptr && &actor->get_scene() == &scene ? actor : nullptr;
}

// Each entry is two actor handles and a flag word, followed by two shape indices unless the word
// has actor_pair_bit set. The list ends with a mark in place of the first handle.
bool load_pair_flags(Reader& in, ps::Scene& scene) {
    for (;;) {
        const core::ObjectHandle first = in.take<uint32_t>();
        if (!in.ok()) {
            return false;
        }
        if (first == world_record::end_of_list) {
            return true;
        }
        const core::ObjectHandle second = in.take<uint32_t>();
        const uint32_t flags = in.take<uint32_t>();
        ps::Actor* const actors[2] = {find_scene_actor(first, scene), find_scene_actor(second, scene)};
        if (!in.ok() || actors[0] == nullptr || actors[1] == nullptr) {
            return false;
        }
        if ((flags & ps::actor_pair_bit) != 0) {
            // The marker bit belongs to the saved format and is taken off before the scene sees
            // the flags.
            scene.set_actor_pair_flags(*actors[0], *actors[1], flags & ~ps::actor_pair_bit);
            continue;
        }
        const uint32_t first_index = in.take<uint32_t>();
        const uint32_t second_index = in.take<uint32_t>();
        // The indices count within each actor's own shapes, so the shapes must have been created
        // in the order they were saved in. An index past the end is expected to give null, which
        // refuses the load below.
        ps::Shape* const first_shape = actors[0]->get_shape(first_index);
        ps::Shape* const second_shape = actors[1]->get_shape(second_index);
        if (!in.ok() || first_shape == nullptr || second_shape == nullptr) {
            return false;
        }
        scene.set_shape_pair_flags(*first_shape, *second_shape, flags);
    }
}

bool load_group_collision_flags(Reader& in, ps::Scene& scene) {
    for (;;) {
        const uint32_t i = in.take<uint32_t>();
        if (!in.ok()) {
            return false;
        }
        // These entries begin with a group number, not a handle, so the list has an end mark of
        // its own. It is tested before the range check, which applies to real groups only.
        if (i == world_record::end_of_group_pairs) {
            return true;
        }
        const uint32_t j = in.take<uint32_t>();
        if (!in.ok() || i >= ps::collision_group_count || j >= ps::collision_group_count) {
            return false;
        }
        // The list names just the pairs that do not collide; all other pairs keep the setting of
        // the newly made scene.
        scene.set_group_collision_flag(i, j, false);
    }
}

bool load_actor_group_pair_flags(Reader& in, ps::Scene& scene) {
    // An entry is 8 bytes: two 16-bit groups and a 32-bit flag word.
    const uint32_t count = in.take_count(8);
    for (uint32_t index = 0; index < count && in.ok(); ++index) {
        const uint16_t group_a = in.take<uint16_t>();
        const uint16_t group_b = in.take<uint16_t>();
        const uint32_t flags = in.take<uint32_t>();
        scene.set_actor_group_pair_flags(group_a, group_b, flags);
    }
    return in.ok();
}

bool load_filter_settings(Reader& in, ps::Scene& scene) {
    ps::FilterSettings filter;
    for (uint32_t& operation : filter.operations) {
        operation = in.take<uint32_t>();
    }
    filter.value = in.take_flag();
    filter.constants[0] = in.take_groups_mask();
    filter.constants[1] = in.take_groups_mask();
    // Applied only when everything was read, so a short stream does not leave the scene with
    // settings that are partly zeros.
    if (in.ok()) {
        scene.set_filter_settings(filter);
    }
    return in.ok();
}

ps::JointLimit read_limit(Reader& in) {
    ps::JointLimit limit;
    limit.value = in.take<float>();
    limit.restitution = in.take<float>();
    limit.spring = in.take<float>();
    limit.damping = in.take<float>();
    return limit;
}

// Fills the descriptor in the order of the saved layout. Failures along the way only mark the
// reader, and the single result at the end covers them all. The broken state goes back to the
// caller separately, since the descriptor has no place for it.
bool read_joint_description(Reader& in, const ps::Scene& scene, ps::D6JointDescriptor& joint, bool& broken) {
    for (ps::Actor*& actor : joint.actors) {
        const core::ObjectHandle handle = in.take<uint32_t>();
        actor = handle != 0 ? find_scene_actor(handle, scene) : nullptr;
        // Handle 0 is a valid empty side, while a handle that leads to no actor in this scene is
        // an error. The two must be told apart, as both give a null actor.
        if (handle != 0 && actor == nullptr) {
            in.fail();
        }
    }
    // Both normals come first, then both axes, then both anchors; the array holds that order, not
    // the two sides in turn.
    for (Vector3* v : {&joint.local_normal[0], &joint.local_normal[1], &joint.local_axis[0], &joint.local_axis[1],
                       &joint.local_anchor[0], &joint.local_anchor[1]}) {
        *v = in.take_vector();
    }
    joint.max_force = in.take<float>();
    joint.max_torque = in.take<float>();
    const uint32_t joint_flags = in.take<uint32_t>();
    // The broken mark shares the word with the SDK's joint flags, so it is split off here and
    // never reaches the SDK.
    broken = (joint_flags & world_record::joint_flag_broken) != 0;
    joint.joint_flags = joint_flags & ~world_record::joint_flag_broken;
    // The order of the pointers in this list and in the two below is the order in the stream, so
    // rearranging them would read values into the wrong fields.
    for (uint32_t* motion : {&joint.x_motion, &joint.y_motion, &joint.z_motion, &joint.swing1_motion,
                             &joint.swing2_motion, &joint.twist_motion}) {
        *motion = in.take<uint32_t>();
    }
    for (ps::JointLimit* limit : {&joint.linear_limit, &joint.swing1_limit, &joint.swing2_limit, &joint.twist_limit.low,
                                  &joint.twist_limit.high}) {
        *limit = read_limit(in);
    }
    for (ps::JointDrive* drive :
         {&joint.x_drive, &joint.y_drive, &joint.z_drive, &joint.swing_drive, &joint.twist_drive, &joint.slerp_drive}) {
        drive->type = in.take<uint32_t>();
        drive->spring = in.take<float>();
        drive->damping = in.take<float>();
        drive->force_limit = in.take<float>();
    }
    joint.drive_position = in.take_vector();
    joint.drive_orientation.x = in.take<float>();
    joint.drive_orientation.y = in.take<float>();
    joint.drive_orientation.z = in.take<float>();
    joint.drive_orientation.w = in.take<float>();
    joint.drive_linear_velocity = in.take_vector();
    joint.drive_angular_velocity = in.take_vector();
    joint.projection_mode = in.take<uint32_t>();
    joint.projection_distance = in.take<float>();
    joint.projection_angle = in.take<float>();
    joint.gear_ratio = in.take<float>();
    joint.flags = in.take<uint32_t>();
    return in.ok();
}

bool load_joints(Reader& in, ps::Scene& scene) {
    for (;;) {
        const core::ObjectHandle handle = in.take<uint32_t>();
        if (!in.ok()) {
            return false;
        }
        if (handle == world_record::end_of_list) {
            return true;
        }
        PhysXJoint* const object = core::get_handle_server_type(handle) == core::server_type::physx_joint
                                       ? physx_joint_server.get_joint(handle)
                                       : nullptr;
        ps::D6JointDescriptor descriptor;
        bool broken = false;
        // The object is tested first, so a joint that is unknown or already made stops the load
        // before its description is read.
        if (object == nullptr || object->get_sdk_joint() != nullptr ||
            !read_joint_description(in, scene, descriptor, broken)) {
            return false;
        }
        // The scene checks every field, as it does for a script's joint.
        ps::D6Joint* const joint = broken ? scene.create_broken_joint(descriptor) : scene.create_joint(descriptor);
        // A joint saved as broken is made through its own call and is attached like the others, so
        // its object does not come back without an SDK joint.
        if (joint == nullptr) {
            return false;
        }
        object->attach_sdk_joint(joint);
    }
}

}  // namespace

// Reads the scene's description, replaces the empty scene with one made from it and leaves the
// contents to load_scene_part_2. All saved values are checked before the old scene is touched, so
// bad data leaves that scene in place.
bool PhysXServer::load_scene_part_1(LoadStream& stream, uint32_t scene) {
    Reader in(stream);
    const Vector3 gravity = in.take_vector();
    ps::SceneDescriptor saved;
    saved.has_max_bounds = in.take_flag();
    // Bounds and limits are in the stream only when their flag is set. Otherwise the descriptor's
    // defaults stay, and the order check below looks at those defaults as well.
    if (saved.has_max_bounds) {
        saved.max_bounds_minimum = in.take_vector();
        saved.max_bounds_maximum = in.take_vector();
    }
    saved.has_limits = in.take_flag();
    if (saved.has_limits) {
        for (uint32_t* limit : {&saved.limits.max_actors, &saved.limits.max_bodies, &saved.limits.max_static_shapes,
                                &saved.limits.max_dynamic_shapes, &saved.limits.max_joints}) {
            *limit = in.take<uint32_t>();
        }
    }
    const Vector3& low = saved.max_bounds_minimum;
    const Vector3& high = saved.max_bounds_maximum;
    if (!in.ok() || !is_finite(gravity) || !is_finite(low) || !is_finite(high) || low.x > high.x || low.y > high.y ||
        low.z > high.z) {
        return false;
    }
    // The scene a restart made for the load is empty; one that is not
    // belongs to a running world and stays.
    if (ps::Scene* const old = scenes_[scene]) {
        // The controller count covers the manager as a whole, not this scene alone, so a
        // controller in either place stops the load.
        if (old->get_actor_count() != 0 || old->get_joint_count() != 0 ||
            (controller_manager_ != nullptr && controller_manager_->get_controller_count() != 0)) {
            return false;
        }
        // The callbacks are taken off while the main scene still exists; load_scenes attaches them
        // again after the last scene is filled.
        if (scene == main_scene) {
            detach_event_callbacks();
        }
        sdk_->release_scene(old);
        scenes_[scene] = nullptr;
    }
    // The scene's own adjustments are this machine's: its processors, not
    // the saving one's.
    const uint32_t mask = core::compute_thread_affinity_mask();
    // Each set bit stands for one processor: a mask of binary 1011 gives 3. An empty mask counts
    // as one, so the scene is never told that it has none.
    const uint32_t processors = mask == 0 ? 1u : static_cast<uint32_t>(std::popcount(mask));
    ps::SceneDescriptor descriptor =
        make_scene_descriptor(scene, processors, use_physx_hardware && sdk_->get_hardware_version() != 0);
    // The saved values go over the locally made descriptor; everything not assigned here keeps
    // what make_scene_descriptor chose.
    descriptor.gravity = gravity;
    descriptor.has_max_bounds = saved.has_max_bounds;
    descriptor.max_bounds_minimum = low;
    descriptor.max_bounds_maximum = high;
    descriptor.has_limits = saved.has_limits;
    descriptor.limits = saved.limits;
    scenes_[scene] = sdk_->create_scene(descriptor);
    return scenes_[scene] != nullptr;
}

bool PhysXServer::load_scene_part_2(LoadStream& stream, uint32_t scene) {
    Reader in(stream);
    // Follows the pointer without a test, so load_scene_part_1 must have succeeded for this scene.
    ps::Scene& target = *scenes_[scene];
    // The order is that of the stream and also of the dependencies: shapes need the materials, and
    // pair flags and joints find actors by handle. The first failure ends the chain, because the
    // stream no longer stands at the start of the next section.
    return load_materials(in, target) && load_actors(in, scene, target) && load_pair_flags(in, target) &&
           load_group_collision_flags(in, target) && load_actor_group_pair_flags(in, target) &&
           load_filter_settings(in, target) && load_joints(in, target);
}

bool PhysXServer::load_scenes(LoadStream& stream) {
    if (sdk_ == nullptr) {
        return false;
    }
    world_record::forget_loaded_rotations();
    // The stream holds the descriptions of all scenes first and the contents after them, so the
    // two loops cannot be merged.
    for (uint32_t scene = 0; scene < scene_count; ++scene) {
        if (!load_scene_part_1(stream, scene)) {
            return false;
        }
    }
    // Runs once every scene exists. A failure returns at once and undoes nothing, so scenes
    // already filled stay as they are.
    for (uint32_t scene = 0; scene < scene_count; ++scene) {
        if (!load_scene_part_2(stream, scene)) {
            return false;
        }
    }
    attach_event_callbacks();
    return true;
}

}  // namespace zolt::physics

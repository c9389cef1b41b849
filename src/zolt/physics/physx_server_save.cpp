// The physics world in saved games: both scene descriptions, then per scene
// its materials, actors (bodies, shapes, controllers), pair flags, group
// flags, filter settings and joints, field by field and naming objects by
// handle. Meshes are named by their key in the mesh cache.
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_server.h"
#include "zolt/physics/physx_world_record.h"

namespace zolt::physics {

namespace ps = platform::physics;
using storage::SaveStream;

namespace {

// Fields gather in a block on the stack and reach the stream a block at a
// time: a world has thousands of small fields, and a stream call each cost
// more than the fields themselves.
class RecordWriter {
public:
    explicit RecordWriter(SaveStream& stream) : stream_(stream) {}
    ~RecordWriter() { flush(); }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= capacity);
        if (used_ + sizeof(T) > capacity) {
            flush();
        }
        std::memcpy(bytes_ + used_, &value, sizeof(T));
        used_ += static_cast<uint32_t>(sizeof(T));
    }
    // Room for a field written in place, so that a record made elsewhere
    // is not copied through the stack once more.
    uint8_t* claim(uint32_t size) {
        if (used_ + size > capacity) {
            flush();
        }
        uint8_t* const at = bytes_ + used_;
        used_ += size;
        return at;
    }
    void flush() {
        if (used_ != 0) {
            core::write_bytes(stream_, bytes_, used_);
            used_ = 0;
        }
    }

private:
    static constexpr uint32_t capacity = 4096;
    SaveStream& stream_;
    uint32_t used_ = 0;
    uint8_t bytes_[capacity];
};

template <typename T>
void put(RecordWriter& out, T value) {
    out.put(value);
}

inline void put_vector(RecordWriter& out, const geometry::Vector3& v) {
    const float words[3] = {v.x, v.y, v.z};
    out.put(words);
}

void put_pose(RecordWriter& out, const ps::Pose& pose) {
    world_record::pose_to_words(pose, out.claim(world_record::pose_size));
}

void put_groups_mask(RecordWriter& out, const ps::GroupsMask& mask) {
    out.put(mask.bits);
}

// Mesh to its cache record, made once per save.
using MeshRecords = std::unordered_map<const void*, const PhysXResourceInstanceCache::Record*>;

void save_scene_description(RecordWriter& stream, const ps::SceneDescriptor& scene) {
    put_vector(stream, scene.gravity);
    put<uint8_t>(stream, scene.has_max_bounds ? 1 : 0);
    if (scene.has_max_bounds) {
        put_vector(stream, scene.max_bounds_minimum);
        put_vector(stream, scene.max_bounds_maximum);
    }
    put<uint8_t>(stream, scene.has_limits ? 1 : 0);
    if (scene.has_limits) {
        for (const uint32_t limit : {scene.limits.max_actors, scene.limits.max_bodies, scene.limits.max_static_shapes,
                                     scene.limits.max_dynamic_shapes, scene.limits.max_joints}) {
            put(stream, limit);
        }
    }
}

void save_material_description(RecordWriter& stream, const ps::MaterialDescriptor& material) {
    if (material.has_spring) {
        ZOLT_PANIC("Serialization of PhysX material spring is not supported.");
    }
    for (const float value : {material.dynamic_friction, material.static_friction, material.restitution,
                              material.dynamic_friction_v, material.static_friction_v}) {
        put(stream, value);
    }
    put_vector(stream, material.anisotropy_direction);
    put(stream, material.flags);
    put(stream, material.friction_combine_mode);
    put(stream, material.restitution_combine_mode);
}

// Indices that fall back to the default material are skipped.
void save_materials(RecordWriter& stream, ps::Scene& scene) {
    const uint32_t count = scene.get_material_count();
    put(stream, count);
    const ps::Material* const fallback = scene.get_material_from_index(0);
    if (fallback == nullptr) {
        ZOLT_PANIC("Failed to get PhysX material.");
    }
    save_material_description(stream, fallback->get_descriptor());
    uint32_t written = 1;
    for (uint32_t index = 1; index < count; ++index) {
        const ps::Material* const material = scene.get_material_from_index(index);
        if (material == nullptr) {
            ZOLT_PANIC("Failed to get PhysX material.");
        }
        if (material == fallback) {
            continue;
        }
        put(stream, index);
        save_material_description(stream, material->get_descriptor());
        ++written;
    }
    if (written != count) {
        ZOLT_PANIC("Numbers of reported and real PhysX materials do not match.");
    }
}

void save_body_description(RecordWriter& stream, const ps::Actor& actor) {
    ps::BodyDescriptor body;
    actor.save_body_to_desc(body);
    put_pose(stream, body.mass_local_pose);
    put_vector(stream, body.mass_space_inertia);
    put(stream, body.mass);
    put_vector(stream, body.linear_velocity);
    put_vector(stream, body.angular_velocity);
    // One field at a time: the descriptor was just written field by field,
    // and a wider read of several of them waits for those writes to land.
    put(stream, body.wake_up_counter);
    put(stream, body.linear_damping);
    put(stream, body.angular_damping);
    put(stream, body.max_angular_velocity);
    put(stream, body.ccd_motion_threshold);
    put(stream, body.flags);
    put(stream, body.sleep_linear_velocity);
    put(stream, body.sleep_angular_velocity);
    put(stream, body.solver_iteration_count);
    put(stream, body.sleep_energy_threshold);
    put(stream, body.sleep_damping);
}

void save_shape_description(RecordWriter& stream, const ps::ShapeDescriptor& shape) {
    put_pose(stream, shape.local_pose);
    put(stream, shape.flags);
    put(stream, shape.group);
    put(stream, shape.material_index);
    put(stream, shape.density);
    put(stream, shape.mass);
    put(stream, shape.skin_width);
    put_groups_mask(stream, shape.groups_mask);
}

void save_instance_key(RecordWriter& stream, const void* mesh, const MeshRecords& records) {
    const auto found = records.find(mesh);
    if (found == records.end()) {
        ZOLT_PANIC("Failed to obtain PhysX instance of shape mesh.");
    }
    const PhysXResourceInstanceId& key = found->second->key;
    put(stream, key.resource_id);
    put(stream, key.entry_index);
    put(stream, key.scale);
}

void save_shapes_description(RecordWriter& stream, const ps::Actor& actor, const MeshRecords& records) {
    const uint32_t count = actor.get_shape_count();
    put(stream, count);
    for (uint32_t index = 0; index < count; ++index) {
        const ps::Shape* const shape = actor.get_shape(index);
        if (shape == nullptr) {
            ZOLT_PANIC("Failed to obtain shape of PhysX actor.");
        }
        const ps::ShapeDescriptor& descriptor = shape->get_descriptor();
        switch (descriptor.type) {
        case ps::ShapeType::wheel:
            ZOLT_PANIC("Serialization of PhysX wheel shape is not supported.");
        case ps::ShapeType::height_field:
            ZOLT_PANIC("Serialization of PhysX height field shape is not supported.");
        case ps::ShapeType::plane:
        case ps::ShapeType::sphere:
        case ps::ShapeType::box:
        case ps::ShapeType::capsule:
        case ps::ShapeType::convex:
        case ps::ShapeType::triangle_mesh:
            break;
        default:
            ZOLT_PANIC("Unexpected PhysX shape type %u.", static_cast<uint32_t>(descriptor.type));
        }
        put(stream, static_cast<uint32_t>(descriptor.type));
        save_shape_description(stream, descriptor);
        switch (descriptor.type) {
        case ps::ShapeType::plane:
            put_vector(stream, descriptor.plane_normal);
            put(stream, descriptor.plane_distance);
            break;
        case ps::ShapeType::sphere:
            put(stream, descriptor.radius);
            break;
        case ps::ShapeType::box:
            put_vector(stream, descriptor.half_extents);
            break;
        case ps::ShapeType::capsule:
            put(stream, descriptor.radius);
            put(stream, descriptor.height);
            put(stream, descriptor.capsule_flags);
            break;
        case ps::ShapeType::convex:
            put(stream, descriptor.mesh_flags);
            save_instance_key(stream, descriptor.convex_mesh, records);
            break;
        default:
            put(stream, descriptor.mesh_flags);
            put(stream, descriptor.mesh_paging_mode);
            save_instance_key(stream, descriptor.triangle_mesh, records);
            break;
        }
    }
}

void save_actor_description(RecordWriter& stream, const ps::Actor& actor, const MeshRecords& records) {
    put_pose(stream, actor.get_global_pose());
    put(stream, actor.get_actor_flags());
    put(stream, actor.get_group());
    put<uint8_t>(stream, actor.is_dynamic() ? 1 : 0);
    if (actor.is_dynamic()) {
        save_body_description(stream, actor);
    }
    save_shapes_description(stream, actor, records);
}

void save_controller_description(RecordWriter& stream, const PhysXActor& object) {
    if (core::get_handle_server_type(object.get_associated_object()) != core::server_type::physx_controller) {
        ZOLT_PANIC("Unexpected server type.");
    }
    const PhysXController* const owner = physx_controller_server.get_controller(object.get_associated_object());
    const ps::Controller* const controller = owner != nullptr ? owner->get_sdk_controller() : nullptr;
    if (controller == nullptr || controller->get_actor() == nullptr) {
        ZOLT_PANIC("Failed to obtain actor of PhysX controller.");
    }
    const ps::Actor& actor = *controller->get_actor();
    if (actor.get_shape_count() == 0) {
        ZOLT_PANIC("Failed to obtain shapes of PhysX actor.");
    }
    const ps::Shape* const shape = actor.get_shape(0);
    if (shape == nullptr) {
        ZOLT_PANIC("Failed to obtain shape of PhysX actor.");
    }
    const ps::ExtendedVector3& position = controller->get_position();
    put(stream, position.x);
    put(stream, position.y);
    put(stream, position.z);
    put(stream, controller->get_up_direction());
    put(stream, controller->get_slope_limit());
    put(stream, controller->get_skin_width());
    put(stream, controller->get_step_offset());
    put(stream, controller->get_interaction());
    put(stream, controller->get_radius());
    put(stream, controller->get_height());
    put<uint32_t>(stream, shape->get_material());
    put<uint32_t>(stream, shape->get_group());
}

void save_actors(RecordWriter& stream, const ps::Scene& scene, const MeshRecords& records) {
    const uint32_t count = scene.get_actor_count();
    ps::Actor* const* const actors = scene.get_actors();
    if (count != 0 && actors == nullptr) {
        ZOLT_PANIC("Failed to obtain PhysX scene actors.");
    }
    for (uint32_t index = 0; index < count; ++index) {
        const ps::Actor* const actor = actors[index];
        if (actor == nullptr) {
            ZOLT_PANIC("Failed to obtain PhysX actor.");
        }
        const PhysXActor* const object = PhysXServer::get_encapsulating_actor(actor);
        put(stream, object->get_handle());
        if (object->is_controller_actor()) {
            save_controller_description(stream, *object);
        } else {
            save_actor_description(stream, *actor, records);
        }
    }
    put(stream, world_record::end_of_list);
}

core::ObjectHandle get_pair_actor_handle(void* object, bool actor_pair, const char* actor_failure) {
    if (object == nullptr) {
        ZOLT_PANIC("%s", actor_failure);
    }
    const ps::Actor& actor =
        actor_pair ? *static_cast<ps::Actor*>(object) : static_cast<ps::Shape*>(object)->get_actor();
    return PhysXServer::get_encapsulating_actor(&actor)->get_handle();
}

void save_pair_flags(RecordWriter& stream, const ps::Scene& scene) {
    const uint32_t count = scene.get_pair_count();
    std::vector<ps::PairFlag> pairs(count);
    if (scene.get_pair_flag_array(pairs.data(), count) != count) {
        ZOLT_PANIC("Numbers of reported and real PhysX actor/shape pair flags do not match.");
    }
    for (const ps::PairFlag& pair : pairs) {
        const bool actor_pair = (pair.flags & ps::actor_pair_bit) != 0;
        if (!actor_pair && (pair.objects[0] == nullptr || pair.objects[1] == nullptr)) {
            ZOLT_PANIC(pair.objects[0] == nullptr ? "Failed to obtain first PhysX shape from pair flags."
                                                  : "Failed to obtain second PhysX shape from pair flags.");
        }
        put(stream,
            get_pair_actor_handle(pair.objects[0], actor_pair, "Failed to obtain first PhysX actor from pair flags."));
        put(stream,
            get_pair_actor_handle(pair.objects[1], actor_pair, "Failed to obtain second PhysX actor from pair flags."));
        put(stream, pair.flags);
        if (actor_pair) {
            continue;
        }
        const char* const failures[2] = {"Failed to obtain index of first PhysX shape from pair flags.",
                                         "Failed to obtain index of second PhysX shape from pair flags."};
        for (uint32_t side = 0; side < 2; ++side) {
            const auto* const shape = static_cast<const ps::Shape*>(pair.objects[side]);
            const uint32_t index = PhysXServer::get_actor_shape_index(shape->get_actor(), shape);
            if (index == 0xFFFFFFFF) {
                ZOLT_PANIC("%s", failures[side]);
            }
            put(stream, index);
        }
    }
    put(stream, world_record::end_of_list);
}

void save_group_collision_flags(RecordWriter& stream, const ps::Scene& scene) {
    for (uint32_t i = 0; i < ps::collision_group_count; ++i) {
        for (uint32_t j = 0; j < ps::collision_group_count; ++j) {
            if (!scene.get_group_collision_flag(i, j)) {
                put(stream, i);
                put(stream, j);
            }
        }
    }
    put(stream, world_record::end_of_group_pairs);
}

void save_actor_group_pair_flags(RecordWriter& stream, const ps::Scene& scene) {
    const uint32_t count = scene.get_actor_group_pair_count();
    put(stream, count);
    uint32_t fetched = 0;
    uint16_t group_a = 0, group_b = 0;
    uint32_t flags = 0;
    while (scene.get_actor_group_pair(fetched, group_a, group_b, flags)) {
        put(stream, group_a);
        put(stream, group_b);
        put(stream, flags);
        ++fetched;
    }
    if (fetched != count) {
        ZOLT_PANIC("Numbers of reported and real PhysX actor group pair flags do not match.");
    }
}

void save_filter_settings(RecordWriter& stream, const ps::Scene& scene) {
    const ps::FilterSettings& filter = scene.get_filter_settings();
    for (const uint32_t operation : filter.operations) {
        put(stream, operation);
    }
    put<uint8_t>(stream, filter.value ? 1 : 0);
    put_groups_mask(stream, filter.constants[0]);
    put_groups_mask(stream, filter.constants[1]);
}

void put_limit(RecordWriter& stream, const ps::JointLimit& limit) {
    for (const float value : {limit.value, limit.restitution, limit.spring, limit.damping}) {
        put(stream, value);
    }
}

void save_joint_description(RecordWriter& stream, const ps::D6JointDescriptor& joint, bool broken) {
    for (const ps::Actor* actor : joint.actors) {
        put(stream, actor != nullptr ? PhysXServer::get_encapsulating_actor(actor)->get_handle() : 0u);
    }
    for (const geometry::Vector3& v : {joint.local_normal[0], joint.local_normal[1], joint.local_axis[0],
                                       joint.local_axis[1], joint.local_anchor[0], joint.local_anchor[1]}) {
        put_vector(stream, v);
    }
    put(stream, joint.max_force);
    put(stream, joint.max_torque);
    put(stream, joint.joint_flags | (broken ? world_record::joint_flag_broken : 0u));
    for (const uint32_t motion : {joint.x_motion, joint.y_motion, joint.z_motion, joint.swing1_motion,
                                  joint.swing2_motion, joint.twist_motion}) {
        put(stream, motion);
    }
    for (const ps::JointLimit& limit :
         {joint.linear_limit, joint.swing1_limit, joint.swing2_limit, joint.twist_limit.low, joint.twist_limit.high}) {
        put_limit(stream, limit);
    }
    for (const ps::JointDrive& drive :
         {joint.x_drive, joint.y_drive, joint.z_drive, joint.swing_drive, joint.twist_drive, joint.slerp_drive}) {
        put(stream, drive.type);
        put(stream, drive.spring);
        put(stream, drive.damping);
        put(stream, drive.force_limit);
    }
    put_vector(stream, joint.drive_position);
    for (const float value :
         {joint.drive_orientation.x, joint.drive_orientation.y, joint.drive_orientation.z, joint.drive_orientation.w}) {
        put(stream, value);
    }
    put_vector(stream, joint.drive_linear_velocity);
    put_vector(stream, joint.drive_angular_velocity);
    put(stream, joint.projection_mode);
    put(stream, joint.projection_distance);
    put(stream, joint.projection_angle);
    put(stream, joint.gear_ratio);
    put(stream, joint.flags);
}

// A broken joint is saved as broken: a load must not join its actors
// again, however far apart they have moved.
void save_joints(RecordWriter& stream, const ps::Scene& scene) {
    const uint32_t count = scene.get_joint_count();
    ps::D6Joint* const* const joints = scene.get_joints();
    for (uint32_t index = 0; index < count; ++index) {
        const ps::D6Joint* const joint = joints[index];
        const PhysXJoint* const object = PhysXServer::get_encapsulating_joint(joint);
        ps::D6JointDescriptor descriptor;
        joint->save_to_desc(descriptor);
        put(stream, object->get_handle());
        save_joint_description(stream, descriptor, joint->get_state() == ps::JointState::broken);
    }
    put(stream, world_record::end_of_list);
}

}  // namespace

void PhysXServer::save_scenes(SaveStream& save_stream) {
    RecordWriter stream(save_stream);
    for (const ps::Scene* scene : scenes_) {
        if (scene == nullptr) {
            ZOLT_PANIC("Failed to obtain PhysX scene.");
        }
    }
    world_record::forget_saved_rotations();
    MeshRecords records;
    instances_.for_each(
        [&records](const PhysXResourceInstanceCache::Record& record) { records.emplace(record.mesh, &record); });
    for (const ps::Scene* scene : scenes_) {
        save_scene_description(stream, scene->get_descriptor());
    }
    for (ps::Scene* scene : scenes_) {
        save_materials(stream, *scene);
        save_actors(stream, *scene, records);
        save_pair_flags(stream, *scene);
        save_group_collision_flags(stream, *scene);
        save_actor_group_pair_flags(stream, *scene);
        save_filter_settings(stream, *scene);
        save_joints(stream, *scene);
    }
}

}  // namespace zolt::physics

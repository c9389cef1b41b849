// The physics world in saved games: both scene descriptions, then per scene
// its materials, actors (bodies, shapes, controllers), pair flags, group
// flags, filter settings and joints, field by field and naming objects by
// handle. Meshes are named by their key in the mesh cache.
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/streams/save_stream.h"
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

// A record's fields are written in place, each a store and a moved pointer:
// into the stream's buffer when it has room for the record's largest size,
// else into a block on the stack that then takes the stream's general copy.
// A world has thousands of small fields, and a check against the buffer's
// end for each cost more than the fields themselves.
class FieldSpan {
public:
    // The span holds no end pointer and checks nothing: the caller must give it room for the
    // largest record it will write. write_record does so and compares the end with the limit
    // afterwards.
    explicit FieldSpan(uint8_t* at) : at_(at) {}

    // The size of T is the number of bytes in the save, so an argument's type is part of the
    // format. Callers with a bool or an enum name the width, as in put<uint8_t> for a flag, and
    // changing a descriptor field's type would move everything after it.
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Fields are packed without padding, so the address may be unaligned and a plain typed
        // store would not do. In a scene description the flag byte sits at offset 12, which puts
        // the first float of the bounds at offset 13.
        std::memcpy(at_, &value, sizeof(T));
        at_ += sizeof(T);
    }
    void put_vector(const geometry::Vector3& v) {
        put(v.x);
        put(v.y);
        put(v.z);
    }
    // The pose goes out as nine rotation floats and three of translation, 36 + 12 = 48 bytes.
    // pose_to_words also records which quaternion gave those rows, so writing a pose changes state
    // shared with later loads.
    void put_pose(const ps::Pose& pose) {
        world_record::pose_to_words(pose, at_);
        at_ += world_record::pose_size;
    }
    void put_groups_mask(const ps::GroupsMask& mask) { put(mask.bits); }
    uint8_t* get_end() const { return at_; }

private:
    uint8_t* at_;
};

// Runs fill once over either the stream's own buffer or the scratch block; the bytes are the same
// both ways. max_size must be an upper bound for every path through fill, since the stores are
// made before the assert looks at them. Fill should write through its span alone: claimed space
// joins the stream only at the commit.
template <uint32_t max_size, typename Fill>
void write_record(SaveStream& stream, Fill&& fill) {
    uint8_t scratch[max_size];
    uint8_t* const in_place = stream.claim(max_size);
    uint8_t* const start = in_place != nullptr ? in_place : scratch;
    FieldSpan span(start);
    fill(span);
    assert(span.get_end() - start <= static_cast<std::ptrdiff_t>(max_size));
    if (in_place != nullptr) {
        // The commit takes the real end, not the claimed size, so a record shorter than its
        // maximum leaves no gap. A scene description without bounds or limits claims 58 bytes and
        // keeps 14.
        stream.commit(span.get_end());
    } else {
        stream.write(scratch, static_cast<uint32_t>(span.get_end() - scratch));
    }
}

// Records whose largest size is known from the format.
constexpr uint32_t handle_size = 4;
// The type, the common part and the largest type part (a triangle mesh's).
constexpr uint32_t largest_shape_size = 4 + world_record::shape_common_size + 8 + 12;
// Gravity 12, the bounds flag 1, two bounds vectors 24, the limits flag 1 and five limits of 4
// bytes each: 58 at most. A field added to the function below must be added here too.
constexpr uint32_t scene_description_size = 12 + 1 + 24 + 1 + 20;

// Mesh to its cache record, made once per save.
using MeshRecords = std::unordered_map<const void*, const PhysXResourceInstanceCache::Record*>;

// Each optional part is preceded by a byte of 1 or 0, which tells a reader whether the part
// follows; an absent part takes no further space.
void save_scene_description(SaveStream& stream, const ps::SceneDescriptor& scene) {
    write_record<scene_description_size>(stream, [&](FieldSpan& out) {
        out.put_vector(scene.gravity);
        out.put<uint8_t>(scene.has_max_bounds ? 1 : 0);
        if (scene.has_max_bounds) {
            out.put_vector(scene.max_bounds_minimum);
            out.put_vector(scene.max_bounds_maximum);
        }
        out.put<uint8_t>(scene.has_limits ? 1 : 0);
        if (scene.has_limits) {
            // The order in this list is the order in the save. Each limit is a uint32_t, which
            // makes the 20 bytes counted in scene_description_size.
            for (const uint32_t limit : {scene.limits.max_actors, scene.limits.max_bodies,
                                         scene.limits.max_static_shapes, scene.limits.max_dynamic_shapes,
                                         scene.limits.max_joints}) {
                out.put(limit);
            }
        }
    });
}

// Preceded by its index unless it is the default material.
void save_material_description(SaveStream& stream, const ps::MaterialDescriptor& material, const uint32_t* index) {
    // The record has no fields for a spring, so a material with one stops the save instead of
    // losing the spring silently.
    if (material.has_spring) {
        ZOLT_PANIC("Serialization of PhysX material spring is not supported.");
    }
    // The 4 is for the optional index: 48 bytes with it, 44 for the default material. Five floats,
    // the anisotropy direction, the flags and the two combine modes make the 44.
    write_record<4 + world_record::material_size>(stream, [&](FieldSpan& out) {
        if (index != nullptr) {
            out.put(*index);
        }
        for (const float value : {material.dynamic_friction, material.static_friction, material.restitution,
                                  material.dynamic_friction_v, material.static_friction_v}) {
            out.put(value);
        }
        out.put_vector(material.anisotropy_direction);
        out.put(material.flags);
        out.put(material.friction_combine_mode);
        out.put(material.restitution_combine_mode);
    });
}

// Indices that fall back to the default material are skipped.
void save_materials(SaveStream& stream, ps::Scene& scene) {
    const uint32_t count = scene.get_material_count();
    stream.write_u32(count);
    // Index 0 is the default material. Its pointer is kept to recognise other indices that resolve
    // to the same object.
    const ps::Material* const fallback = scene.get_material_from_index(0);
    if (fallback == nullptr) {
        ZOLT_PANIC("Failed to get PhysX material.");
    }
    // The default material comes first and without an index, so its place right after the count is
    // what identifies it.
    save_material_description(stream, fallback->get_descriptor(), nullptr);
    uint32_t written = 1;
    for (uint32_t index = 1; index < count; ++index) {
        const ps::Material* const material = scene.get_material_from_index(index);
        if (material == nullptr) {
            ZOLT_PANIC("Failed to get PhysX material.");
        }
        if (material == fallback) {
            continue;
        }
        save_material_description(stream, material->get_descriptor(), &index);
        ++written;
    }
    if (written != count) {
        ZOLT_PANIC("Numbers of reported and real PhysX materials do not match.");
    }
}

// Writes the 132 bytes of body_size, and is called for dynamic actors alone. The pose here is the
// mass frame relative to the actor, not the actor's place in the world, which the actor's head
// already holds.
void save_body_description(FieldSpan& out, const ps::Actor& actor) {
    ps::BodyDescriptor body;
    actor.save_body_to_desc(body);
    out.put_pose(body.mass_local_pose);
    out.put_vector(body.mass_space_inertia);
    out.put(body.mass);
    out.put_vector(body.linear_velocity);
    out.put_vector(body.angular_velocity);
    // One field at a time: the descriptor was just written field by field,
    // and a wider read of several of them waits for those writes to land.
    out.put(body.wake_up_counter);
    out.put(body.linear_damping);
    out.put(body.angular_damping);
    out.put(body.max_angular_velocity);
    out.put(body.ccd_motion_threshold);
    out.put(body.flags);
    out.put(body.sleep_linear_velocity);
    out.put(body.sleep_angular_velocity);
    out.put(body.solver_iteration_count);
    out.put(body.sleep_energy_threshold);
    out.put(body.sleep_damping);
}

// The part common to all shape types, 84 bytes with the 48 of the local pose. The material is
// saved as its index in the scene, which is why the indices are written along with the materials.
void save_shape_description(FieldSpan& out, const ps::ShapeDescriptor& shape) {
    out.put_pose(shape.local_pose);
    out.put(shape.flags);
    out.put(shape.group);
    out.put(shape.material_index);
    out.put(shape.density);
    out.put(shape.mass);
    out.put(shape.skin_width);
    out.put_groups_mask(shape.groups_mask);
}

// A mesh pointer means nothing in another run, so the lookup turns it into the cache key. A mesh
// that the cache does not hold cannot be named in the save and stops it.
void save_instance_key(FieldSpan& out, const void* mesh, const MeshRecords& records) {
    const auto found = records.find(mesh);
    if (found == records.end()) {
        ZOLT_PANIC("Failed to obtain PhysX instance of shape mesh.");
    }
    const PhysXResourceInstanceId& key = found->second->key;
    out.put(key.resource_id);
    out.put(key.entry_index);
    out.put(key.scale);
}

void save_shape(FieldSpan& out, const ps::ShapeDescriptor& descriptor, const MeshRecords& records) {
    // The type goes first because it decides how long the rest is: a sphere's entry is 4 + 84 + 4
    // = 92 bytes, a triangle mesh's 4 + 84 + 8 + 12 = 108.
    out.put(static_cast<uint32_t>(descriptor.type));
    save_shape_description(out, descriptor);
    switch (descriptor.type) {
    case ps::ShapeType::plane:
        out.put_vector(descriptor.plane_normal);
        out.put(descriptor.plane_distance);
        break;
    case ps::ShapeType::sphere:
        out.put(descriptor.radius);
        break;
    case ps::ShapeType::box:
        out.put_vector(descriptor.half_extents);
        break;
    case ps::ShapeType::capsule:
        out.put(descriptor.radius);
        out.put(descriptor.height);
        out.put(descriptor.capsule_flags);
        break;
    case ps::ShapeType::convex:
        out.put(descriptor.mesh_flags);
        save_instance_key(out, descriptor.convex_mesh, records);
        break;
    // This is the triangle mesh: save_shapes_description has already turned away the other types.
    // A new shape type needs a case of its own here, or its mesh fields would be written as a
    // triangle mesh's.
    default:
        out.put(descriptor.mesh_flags);
        out.put(descriptor.mesh_paging_mode);
        save_instance_key(out, descriptor.triangle_mesh, records);
        break;
    }
}

void save_shapes_description(SaveStream& stream, const ps::Actor& actor, const MeshRecords& records) {
    const uint32_t count = actor.get_shape_count();
    // The count leads the list, so the shapes need no end marker and an actor without shapes is
    // saved as a single zero.
    stream.write_u32(count);
    for (uint32_t index = 0; index < count; ++index) {
        const ps::Shape* const shape = actor.get_shape(index);
        if (shape == nullptr) {
            ZOLT_PANIC("Failed to obtain shape of PhysX actor.");
        }
        const ps::ShapeDescriptor& descriptor = shape->get_descriptor();
        // The type is checked before the record is begun, so save_shape meets only types it can
        // write. The panicking cases have no break and rely on ZOLT_PANIC not returning.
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
        write_record<largest_shape_size>(stream,
                                         [&](FieldSpan& out) { save_shape(out, descriptor, records); });
    }
}

// The handle, the actor's own fields and its body; the shapes follow.
void save_actor_description(SaveStream& stream, core::ObjectHandle handle, const ps::Actor& actor,
                            const MeshRecords& records) {
    // The size allows for a body: 4 + 55 + 132 = 191 bytes. A static actor's record ends after its
    // zero flag byte, at 59.
    write_record<handle_size + world_record::actor_head_size + world_record::body_size>(stream, [&](FieldSpan& out) {
        out.put(handle);
        out.put_pose(actor.get_global_pose());
        out.put(actor.get_actor_flags());
        out.put(actor.get_group());
        out.put<uint8_t>(actor.is_dynamic() ? 1 : 0);
        if (actor.is_dynamic()) {
            save_body_description(out, actor);
        }
    });
    save_shapes_description(stream, actor, records);
}

// A controller's actor is saved by the controller's settings instead of a body and a shape list.
// The handle written is the one passed in, the PhysXActor's own, while the associated object's
// handle serves just to find the controller.
void save_controller_description(SaveStream& stream, core::ObjectHandle handle, const PhysXActor& object) {
    // The handle's server type is checked first, because the lookup below asks the controller
    // server and a handle from another server would have no meaning there.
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
    // The material and group are read from the first shape, which stands for the whole controller.
    // Hence a controller actor with no shapes is an error, although an ordinary actor may have
    // none.
    const ps::Shape* const shape = actor.get_shape(0);
    if (shape == nullptr) {
        ZOLT_PANIC("Failed to obtain shape of PhysX actor.");
    }
    write_record<handle_size + world_record::controller_size>(stream, [&](FieldSpan& out) {
        out.put(handle);
        const ps::ExtendedVector3& position = controller->get_position();
        out.put(position.x);
        out.put(position.y);
        out.put(position.z);
        out.put(controller->get_up_direction());
        out.put(controller->get_slope_limit());
        out.put(controller->get_skin_width());
        out.put(controller->get_step_offset());
        out.put(controller->get_interaction());
        out.put(controller->get_radius());
        out.put(controller->get_height());
        // Material and group are written as 32 bits here whatever their own width; the explicit
        // type keeps the record at controller_size.
        out.put<uint32_t>(shape->get_material());
        out.put<uint32_t>(shape->get_group());
    });
}

void save_actors(SaveStream& stream, const ps::Scene& scene, const MeshRecords& records) {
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
        // The scene lists SDK actors, but the save names the engine's objects. The wrapper
        // supplies the handle and tells which of the two record forms applies.
        const PhysXActor* const object = PhysXServer::get_encapsulating_actor(actor);
        if (object->is_controller_actor()) {
            save_controller_description(stream, object->get_handle(), *object);
        } else {
            save_actor_description(stream, object->get_handle(), *actor, records);
        }
    }
    // There is no count in front: a zero where the next handle would stand ends the list. That
    // works because zero is not an actor's handle, and an empty scene writes just this word.
    stream.write_u32(world_record::end_of_list);
}

// The object is an actor or a shape depending on the pair's flags, and the cast trusts actor_pair
// to say which. A shape is named through the actor that owns it, so both kinds of pair give actor
// handles.
core::ObjectHandle get_pair_actor_handle(void* object, bool actor_pair, const char* actor_failure) {
    if (object == nullptr) {
        ZOLT_PANIC("%s", actor_failure);
    }
    const ps::Actor& actor =
        actor_pair ? *static_cast<ps::Actor*>(object) : static_cast<ps::Shape*>(object)->get_actor();
    return PhysXServer::get_encapsulating_actor(&actor)->get_handle();
}

void save_pair_flags(SaveStream& stream, const ps::Scene& scene) {
    const uint32_t count = scene.get_pair_count();
    std::vector<ps::PairFlag> pairs(count);
    // The array is sized from the reported count, so a different number fetched would mean entries
    // left empty or pairs missed.
    if (scene.get_pair_flag_array(pairs.data(), count) != count) {
        ZOLT_PANIC("Numbers of reported and real PhysX actor/shape pair flags do not match.");
    }
    for (const ps::PairFlag& pair : pairs) {
        const bool actor_pair = (pair.flags & ps::actor_pair_bit) != 0;
        // Shape pairs are checked here so that a null object is reported as a missing shape; for
        // an actor pair the helper below reports a missing actor.
        if (!actor_pair && (pair.objects[0] == nullptr || pair.objects[1] == nullptr)) {
            ZOLT_PANIC(pair.objects[0] == nullptr ? "Failed to obtain first PhysX shape from pair flags."
                                                  : "Failed to obtain second PhysX shape from pair flags.");
        }
        stream.write_u32(
            get_pair_actor_handle(pair.objects[0], actor_pair, "Failed to obtain first PhysX actor from pair flags."));
        stream.write_u32(
            get_pair_actor_handle(pair.objects[1], actor_pair, "Failed to obtain second PhysX actor from pair flags."));
        // The flags follow the two handles and carry actor_pair_bit, which tells a reader whether
        // shape indices come next. An actor pair takes 12 bytes and a shape pair 20.
        stream.write_u32(pair.flags);
        if (actor_pair) {
            continue;
        }
        const char* const failures[2] = {"Failed to obtain index of first PhysX shape from pair flags.",
                                         "Failed to obtain index of second PhysX shape from pair flags."};
        for (uint32_t side = 0; side < 2; ++side) {
            const auto* const shape = static_cast<const ps::Shape*>(pair.objects[side]);
            // A shape has no handle of its own, so it is saved as its position in its actor's
            // shape list. The saved order of shapes must therefore match the order this index
            // counts in; 0xFFFFFFFF means the shape was not found.
            const uint32_t index = PhysXServer::get_actor_shape_index(shape->get_actor(), shape);
            if (index == 0xFFFFFFFF) {
                ZOLT_PANIC("%s", failures[side]);
            }
            stream.write_u32(index);
        }
    }
    stream.write_u32(world_record::end_of_list);
}

void save_group_collision_flags(SaveStream& stream, const ps::Scene& scene) {
    for (uint32_t i = 0; i < ps::collision_group_count; ++i) {
        for (uint32_t j = 0; j < ps::collision_group_count; ++j) {
            // Only pairs with collision switched off are written, so a scene where all groups
            // collide saves just the end marker. Both orders are visited: if (2, 5) and (5, 2) are
            // both off, both are written.
            if (!scene.get_group_collision_flag(i, j)) {
                stream.write_u32_pair(i, j);
            }
        }
    }
    // Zero is a real group index and cannot end this list as it ends the others, so the marker is
    // 0xFFFFFFFF, far above any group.
    stream.write_u32(world_record::end_of_group_pairs);
}

void save_actor_group_pair_flags(SaveStream& stream, const ps::Scene& scene) {
    const uint32_t count = scene.get_actor_group_pair_count();
    stream.write_u32(count);
    uint32_t fetched = 0;
    uint16_t group_a = 0, group_b = 0;
    uint32_t flags = 0;
    // The scene is asked for pair after pair until it has no more, not until the count is reached.
    // The count is already in the stream by then, so a mismatch must stop the save: a reader would
    // take too few or too many entries.
    while (scene.get_actor_group_pair(fetched, group_a, group_b, flags)) {
        stream.write_u16(group_a);
        stream.write_u16(group_b);
        stream.write_u32(flags);
        ++fetched;
    }
    if (fetched != count) {
        ZOLT_PANIC("Numbers of reported and real PhysX actor group pair flags do not match.");
    }
}

void save_filter_settings(SaveStream& stream, const ps::Scene& scene) {
    const ps::FilterSettings& filter = scene.get_filter_settings();
    // The operations, one byte for the boolean and the two constant masks fill the 45 bytes of
    // filter_settings_size.
    write_record<world_record::filter_settings_size>(stream, [&](FieldSpan& out) {
        for (const uint32_t operation : filter.operations) {
            out.put(operation);
        }
        out.put<uint8_t>(filter.value ? 1 : 0);
        out.put_groups_mask(filter.constants[0]);
        out.put_groups_mask(filter.constants[1]);
    });
}

void put_limit(FieldSpan& out, const ps::JointLimit& limit) {
    for (const float value : {limit.value, limit.restitution, limit.spring, limit.damping}) {
        out.put(value);
    }
}

// Every joint writes the same 364 bytes, joint_size, whichever limits and drives it uses. There
// are no presence flags, so the order of the lists below is all that tells one value from another.
void save_joint_description(FieldSpan& out, const ps::D6JointDescriptor& joint, bool broken) {
    for (const ps::Actor* actor : joint.actors) {
        // A joint may have a missing actor on one side; zero, which is no object's handle, marks
        // it.
        out.put(actor != nullptr ? PhysXServer::get_encapsulating_actor(actor)->get_handle() : 0u);
    }
    for (const geometry::Vector3& v : {joint.local_normal[0], joint.local_normal[1], joint.local_axis[0],
                                       joint.local_axis[1], joint.local_anchor[0], joint.local_anchor[1]}) {
        out.put_vector(v);
    }
    out.put(joint.max_force);
    out.put(joint.max_torque);
    // The broken state shares the word with the joint's own flags by taking its top bit: flags of
    // 3 on a broken joint are saved as 0x80000003. A reader must take that bit off before using
    // the flags.
    out.put(joint.joint_flags | (broken ? world_record::joint_flag_broken : 0u));
    for (const uint32_t motion : {joint.x_motion, joint.y_motion, joint.z_motion, joint.swing1_motion,
                                  joint.swing2_motion, joint.twist_motion}) {
        out.put(motion);
    }
    // Five limits of four floats, 80 bytes; the twist limit counts as two, low before high.
    for (const ps::JointLimit& limit :
         {joint.linear_limit, joint.swing1_limit, joint.swing2_limit, joint.twist_limit.low, joint.twist_limit.high}) {
        put_limit(out, limit);
    }
    for (const ps::JointDrive& drive :
         {joint.x_drive, joint.y_drive, joint.z_drive, joint.swing_drive, joint.twist_drive, joint.slerp_drive}) {
        out.put(drive.type);
        out.put(drive.spring);
        out.put(drive.damping);
        out.put(drive.force_limit);
    }
    out.put_vector(joint.drive_position);
    // Unlike a pose's rotation, the drive orientation is saved as its four quaternion components,
    // so it needs no conversion to rows and no entry in the rotation tables.
    for (const float value :
         {joint.drive_orientation.x, joint.drive_orientation.y, joint.drive_orientation.z, joint.drive_orientation.w}) {
        out.put(value);
    }
    out.put_vector(joint.drive_linear_velocity);
    out.put_vector(joint.drive_angular_velocity);
    out.put(joint.projection_mode);
    out.put(joint.projection_distance);
    out.put(joint.projection_angle);
    out.put(joint.gear_ratio);
    out.put(joint.flags);
}

// A broken joint is saved as broken: a load must not join its actors
// again, however far apart they have moved.
void save_joints(SaveStream& stream, const ps::Scene& scene) {
    const uint32_t count = scene.get_joint_count();
    ps::D6Joint* const* const joints = scene.get_joints();
    for (uint32_t index = 0; index < count; ++index) {
        const ps::D6Joint* const joint = joints[index];
        const PhysXJoint* const object = PhysXServer::get_encapsulating_joint(joint);
        ps::D6JointDescriptor descriptor;
        joint->save_to_desc(descriptor);
        write_record<handle_size + world_record::joint_size>(stream, [&](FieldSpan& out) {
            out.put(object->get_handle());
            // Whether the joint has broken is asked of the live joint and passed beside the
            // descriptor, to be merged into the saved flags.
            save_joint_description(out, descriptor, joint->get_state() == ps::JointState::broken);
        });
    }
    stream.write_u32(world_record::end_of_list);
}

}  // namespace

void PhysXServer::save_scenes(SaveStream& stream) {
    // All scenes are checked before the first byte is written, so a missing one is found before
    // the stream holds part of a world.
    for (const ps::Scene* scene : scenes_) {
        if (scene == nullptr) {
            ZOLT_PANIC("Failed to obtain PhysX scene.");
        }
    }
    // This must come before the first pose is written: the rotation table should hold the rows of
    // this save alone, since a later load in the same run looks its rotations up there.
    world_record::forget_saved_rotations();
    MeshRecords records;
    // The map holds pointers to the cache's own records, so the cache must not change until the
    // save is done. If two records shared a mesh, emplace would keep the first.
    instances_.for_each(
        [&records](const PhysXResourceInstanceCache::Record& record) { records.emplace(record.mesh, &record); });
    for (const ps::Scene* scene : scenes_) {
        save_scene_description(stream, scene->get_descriptor());
    }
    // The order within a scene is part of the format. Materials come before the shapes that use
    // their indices, and actors before the pair flags and joints that name them by handle, so a
    // front-to-back reader has met each object before it is referred to.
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

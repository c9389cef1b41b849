/*
 * Exposes skeletons, track mixers and animators as free functions that take handles and are
 * entered in a table of builtins at the end. Each call looks its object up anew and, if it is not
 * found, does nothing or returns a neutral value such as 0, no_parent or identity, so callers need
 * no check of their own. Some functions read fixed data from the resource, others the current
 * channel values, placements and bounds. Advancing time and applying the pose are separate calls:
 * a new time shows in the bones only after a pose update.
 */
#include "zolt/renderer/animation/skeleton_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/renderer/animation/animator_server.h"
#include "zolt/renderer/animation/skeleton_server.h"
#include "zolt/renderer/animation/track_mixer_server.h"

namespace zolt::animation {
namespace {

// Null when the handle finds no skeleton; the functions below all check for it.
Skeleton* find(SkeletonHandle handle) {
    return skeleton_server.find_skeleton(handle.value);
}

// The channel record, or none for a channel the skeleton does not have.
bool read_record(const Skeleton* skeleton, uint32_t channel, ChannelRecord* record) {
    // Accepts bones and factors alike. On false the record is left unset, so callers may read it
    // only after true.
    if (skeleton == nullptr || channel >= skeleton->get_channel_count()) {
        return false;
    }
    const SkeletonView view = skeleton->get_view();
    *record = read_channel_record(view.data, view.header, channel);
    return true;
}

// Stops at the bone count rather than the channel count: factors have a default value instead of a
// rest transform.
bool read_bone_rest(const Skeleton* skeleton, uint32_t bone, RestRecord* rest) {
    if (skeleton == nullptr || bone >= skeleton->get_bone_count()) {
        return false;
    }
    const SkeletonView view = skeleton->get_view();
    *rest = read_rest_record(view.data, view.header, bone);
    return true;
}

// Calls visit for each live skeleton whose group bit is set in the mask.
template <typename Visit>
void for_each_skeleton_in_groups(uint32_t mask, Visit visit) {
    if (!skeleton_server.is_registered()) {
        return;
    }
    core::for_each_live_object(&skeleton_server, [&](core::ServerObject* object) {
        auto* const skeleton = static_cast<Skeleton*>(object);
        // The shift binds tighter than the and. Mask 5 picks groups 0 and 2: for group 2, 5 >> 2
        // is 1, while for group 1, 5 >> 1 is 2, whose lowest bit is 0.
        if ((mask >> skeleton->get_group() & 1u) != 0) {
            visit(*skeleton);
        }
    });
}

}  // namespace

// The key of a factor gives no_parent, as an unknown key does.
uint32_t find_skeleton_bone(SkeletonHandle handle, uint32_t key) {
    const Skeleton* const skeleton = find(handle);
    return skeleton != nullptr ? skeleton->find_channel(key, true) : no_parent;
}

// Returns an index counted from the first factor, as get_skeleton_factor_value expects. With 40
// bones, channel 42 is factor 2. The key of a bone gives no_parent.
uint32_t find_skeleton_factor(SkeletonHandle handle, uint32_t key) {
    const Skeleton* const skeleton = find(handle);
    if (skeleton == nullptr) {
        return no_parent;
    }
    const uint32_t channel = skeleton->find_channel(key, false);
    const uint32_t bones = skeleton->get_bone_count();
    return channel != no_parent && channel >= bones ? channel - bones : no_parent;
}

// no_parent can mean a channel at the top, a channel out of range or no skeleton; the result does
// not tell which.
uint32_t get_skeleton_channel_parent(SkeletonHandle handle, uint32_t channel) {
    ChannelRecord record;
    return read_record(find(handle), channel, &record) ? record.parent : no_parent;
}

// 0 also stands for a missing skeleton or channel.
uint32_t get_skeleton_channel_kind(SkeletonHandle handle, uint32_t channel) {
    ChannelRecord record;
    return read_record(find(handle), channel, &record) ? record.kind : 0;
}

uint32_t get_skeleton_channel_attribute(SkeletonHandle handle, uint32_t channel) {
    ChannelRecord record;
    return read_record(find(handle), channel, &record) ? record.attribute : 0;
}

// The offset as stored in the resource, without the skeleton's scale.
geometry::Vector3 get_skeleton_bone_rest_position(SkeletonHandle handle, uint32_t bone) {
    RestRecord rest;
    return read_bone_rest(find(handle), bone, &rest) ? rest.position : geometry::Vector3{};
}

// Applies the same factors as update_pose, the skeleton's scale times the value of the parent
// bone: scale 2 and parent value 1.5 turn an offset of 1 into 3.
geometry::Vector3 get_skeleton_bone_scaled_rest_position(SkeletonHandle handle, uint32_t bone) {
    Skeleton* const skeleton = find(handle);
    RestRecord rest;
    if (!read_bone_rest(skeleton, bone, &rest)) {
        return {};
    }
    float factor = skeleton->get_scale();
    ChannelRecord record;
    if (read_record(skeleton, bone, &record) && record.parent != no_parent) {
        factor *= skeleton->get_channel(record.parent)->value;
    }
    return rest.position * factor;
}

// Falls back to identity, not to zeros, so that the result is still a rotation.
geometry::Quaternion get_skeleton_bone_rest_rotation(SkeletonHandle handle, uint32_t bone) {
    RestRecord rest;
    return read_bone_rest(find(handle), bone, &rest) ? rest.rotation : geometry::identity_quaternion();
}

// Takes a channel number, so factors are reached here by bone count plus factor index.
float get_skeleton_channel_value(SkeletonHandle handle, uint32_t channel) {
    Skeleton* const skeleton = find(handle);
    const SkeletonChannel* const entry = skeleton != nullptr ? skeleton->get_channel(channel) : nullptr;
    return entry != nullptr ? entry->value : 0.0f;
}

// The new value of a bone shows in its children at the next pose update, which leaves the value
// itself alone. The value of a factor lasts only until that update, which overwrites it from the
// pose.
void set_skeleton_channel_value(SkeletonHandle handle, uint32_t channel, float value) {
    Skeleton* const skeleton = find(handle);
    if (SkeletonChannel* const entry = skeleton != nullptr ? skeleton->get_channel(channel) : nullptr) {
        entry->value = value;
    }
}

// Handle 0 stands for no placement, whether the skeleton is missing or the index is not a bone.
core::PlacementHandle get_skeleton_bone_placement(SkeletonHandle handle, uint32_t bone) {
    Skeleton* const skeleton = find(handle);
    if (skeleton == nullptr || bone >= skeleton->get_bone_count()) {
        return {0};
    }
    return {skeleton->get_channel(bone)->placement};
}

float get_skeleton_factor_value(SkeletonHandle handle, uint32_t factor) {
    Skeleton* const skeleton = find(handle);
    // Channels less bones is the number of factors: 44 channels with 40 bones allow factors 0 to
    // 3.
    if (skeleton == nullptr || factor >= skeleton->get_channel_count() - skeleton->get_bone_count()) {
        return 0.0f;
    }
    return skeleton->get_channel(skeleton->get_bone_count() + factor)->value;
}

// Searches all mixers bound to the skeleton, not just its root mixer.
TrackMixerHandle find_skeleton_track_mixer(SkeletonHandle handle, uint32_t key) {
    const Skeleton* const skeleton = find(handle);
    if (skeleton == nullptr || !track_mixer_server.is_registered()) {
        return {0};
    }
    core::ObjectHandle found = 0;
    core::for_each_live_object(&track_mixer_server, [&](core::ServerObject* object) {
        const auto* const mixer = static_cast<const TrackMixer*>(object);
        // The walk goes on after a match, so this test keeps the first one when several mixers
        // share a key.
        if (found == 0 && mixer->get_skeleton() == skeleton->get_handle() && mixer->get_key() == key) {
            found = mixer->get_handle();
        }
    });
    return {found};
}

// Applies the mixer's current state without advancing time.
void update_skeleton_pose(SkeletonHandle handle) {
    if (Skeleton* const skeleton = find(handle)) {
        skeleton->update_pose();
    }
}

void update_skeleton_to_time(SkeletonHandle handle, uint32_t time) {
    if (Skeleton* const skeleton = find(handle)) {
        skeleton->update_to_time(time);
    }
}

// The sum may wrap: 0xFFFFFFF0 plus 0x20 is 0x10, which update_to_time still takes as 32 forward.
// A delta of 0x80000000 or more reads as time going back, so it moves the clock without a step of
// that length.
void advance_skeleton(SkeletonHandle handle, uint32_t delta) {
    if (Skeleton* const skeleton = find(handle)) {
        skeleton->update_to_time(skeleton->get_last_update_time() + delta);
    }
}

// -1 means no event. It cannot clash with a real delay, which is capped at INT32_MAX.
int32_t get_skeleton_delay_to_next_event(SkeletonHandle handle) {
    const Skeleton* const skeleton = find(handle);
    const std::optional<uint32_t> delay = skeleton != nullptr ? skeleton->get_delay_to_next_event() : std::nullopt;
    return delay ? static_cast<int32_t>(*delay) : -1;
}

// The centre is in x, y and z, the radius in w. The call measures the bones again if the bounds
// are stale.
geometry::Vector4 get_skeleton_bounding_sphere(SkeletonHandle handle) {
    Skeleton* const skeleton = find(handle);
    if (skeleton == nullptr) {
        return {};
    }
    const SkeletonBounds& bounds = skeleton->get_bounds();
    return {bounds.centre.x, bounds.centre.y, bounds.centre.z, bounds.radius};
}

// Extents reach from the centre to each side: centre 1 and extent 0.5 give a minimum of 0.5 here
// and a maximum of 1.5 in get_skeleton_bounds_maximum.
geometry::Vector3 get_skeleton_bounds_minimum(SkeletonHandle handle) {
    Skeleton* const skeleton = find(handle);
    if (skeleton == nullptr) {
        return {};
    }
    const SkeletonBounds& bounds = skeleton->get_bounds();
    return bounds.centre - bounds.extents;
}

geometry::Vector3 get_skeleton_bounds_maximum(SkeletonHandle handle) {
    Skeleton* const skeleton = find(handle);
    if (skeleton == nullptr) {
        return {};
    }
    const SkeletonBounds& bounds = skeleton->get_bounds();
    return bounds.centre + bounds.extents;
}

// Needed after bone placements were moved by other means than a pose update, which marks the
// bounds stale itself.
void invalidate_skeleton_bounds(SkeletonHandle handle) {
    if (Skeleton* const skeleton = find(handle)) {
        skeleton->invalidate_bounds();
    }
}

// The scale is read when a skeleton updates, so a new one also covers the time since its last
// update. To keep the old scale for that time, update the group first.
void set_skeleton_group_time_scale(uint32_t mask, float scale) {
    if (skeleton_server.is_registered()) {
        skeleton_server.set_time_scales(mask, scale);
    }
}

// Brings all chosen skeletons to the same time, however far apart their clocks were.
void update_skeleton_group_to_time(uint32_t mask, uint32_t time) {
    for_each_skeleton_in_groups(mask, [time](Skeleton& skeleton) { skeleton.update_to_time(time); });
}

// Moves each skeleton on from its own last update, so differences between their clocks remain.
void advance_skeleton_group(uint32_t mask, uint32_t delta) {
    for_each_skeleton_in_groups(
        mask, [delta](Skeleton& skeleton) { skeleton.update_to_time(skeleton.get_last_update_time() + delta); });
}

// Goes after the group's time update; the other way round the bones show the state before the
// step.
void update_skeleton_group_pose(uint32_t mask) {
    for_each_skeleton_in_groups(mask, [](Skeleton& skeleton) { skeleton.update_pose(); });
}

void set_track_mixer_animation(TrackMixerHandle handle, uint32_t resource_id, bool loop) {
    if (TrackMixer* const mixer = track_mixer_server.find_track_mixer(handle.value)) {
        mixer->replace_animator(resource_id, loop, false);
    }
}

// Differs from set_track_mixer_animation in the last flag, and never loops.
void set_track_mixer_fixed_animation(TrackMixerHandle handle, uint32_t resource_id) {
    if (TrackMixer* const mixer = track_mixer_server.find_track_mixer(handle.value)) {
        mixer->replace_animator(resource_id, false, true);
    }
}

// Copies from source to target, and only when both exist; the source stays unchanged.
void sync_animator_position(AnimatorHandle target, AnimatorHandle source) {
    Animator* const to = animator_server.find_animator(target.value);
    const Animator* const from = animator_server.find_animator(source.value);
    if (to != nullptr && from != nullptr) {
        to->copy_phase(*from);
    }
}

// Pairs each id with its function as template arguments, so a new builtin needs its id, its
// function and a line here.
void bind_skeleton_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    bind_builtin<BuiltinId::find_skeleton_bone, &find_skeleton_bone>(table);
    bind_builtin<BuiltinId::find_skeleton_factor, &find_skeleton_factor>(table);
    bind_builtin<BuiltinId::get_skeleton_channel_parent, &get_skeleton_channel_parent>(table);
    bind_builtin<BuiltinId::get_skeleton_channel_kind, &get_skeleton_channel_kind>(table);
    bind_builtin<BuiltinId::get_skeleton_channel_attribute, &get_skeleton_channel_attribute>(table);
    bind_builtin<BuiltinId::get_skeleton_bone_rest_position, &get_skeleton_bone_rest_position>(table);
    bind_builtin<BuiltinId::get_skeleton_bone_scaled_rest_position, &get_skeleton_bone_scaled_rest_position>(table);
    bind_builtin<BuiltinId::get_skeleton_bone_rest_rotation, &get_skeleton_bone_rest_rotation>(table);
    bind_builtin<BuiltinId::get_skeleton_channel_value, &get_skeleton_channel_value>(table);
    bind_builtin<BuiltinId::set_skeleton_channel_value, &set_skeleton_channel_value>(table);
    bind_builtin<BuiltinId::get_skeleton_bone_placement, &get_skeleton_bone_placement>(table);
    bind_builtin<BuiltinId::get_skeleton_factor_value, &get_skeleton_factor_value>(table);
    bind_builtin<BuiltinId::find_skeleton_track_mixer, &find_skeleton_track_mixer>(table);
    bind_builtin<BuiltinId::update_skeleton_pose, &update_skeleton_pose>(table);
    bind_builtin<BuiltinId::update_skeleton_to_time, &update_skeleton_to_time>(table);
    bind_builtin<BuiltinId::advance_skeleton, &advance_skeleton>(table);
    bind_builtin<BuiltinId::get_skeleton_delay_to_next_event, &get_skeleton_delay_to_next_event>(table);
    bind_builtin<BuiltinId::get_skeleton_bounding_sphere, &get_skeleton_bounding_sphere>(table);
    bind_builtin<BuiltinId::get_skeleton_bounds_minimum, &get_skeleton_bounds_minimum>(table);
    bind_builtin<BuiltinId::get_skeleton_bounds_maximum, &get_skeleton_bounds_maximum>(table);
    bind_builtin<BuiltinId::invalidate_skeleton_bounds, &invalidate_skeleton_bounds>(table);
    bind_builtin<BuiltinId::set_skeleton_group_time_scale, &set_skeleton_group_time_scale>(table);
    bind_builtin<BuiltinId::update_skeleton_group_to_time, &update_skeleton_group_to_time>(table);
    bind_builtin<BuiltinId::advance_skeleton_group, &advance_skeleton_group>(table);
    bind_builtin<BuiltinId::update_skeleton_group_pose, &update_skeleton_group_pose>(table);
}

// Kept apart from the skeleton list, so the caller has to run this one and bind_animator_builtins
// as well to get the whole set.
void bind_track_mixer_builtins(core::BuiltinTable& table) {
    core::bind_builtin<core::BuiltinId::set_track_mixer_animation, &set_track_mixer_animation>(table);
    core::bind_builtin<core::BuiltinId::set_track_mixer_fixed_animation, &set_track_mixer_fixed_animation>(table);
}

void bind_animator_builtins(core::BuiltinTable& table) {
    core::bind_builtin<core::BuiltinId::sync_animator_position, &sync_animator_position>(table);
}

}  // namespace zolt::animation

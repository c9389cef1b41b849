/*
 * Drives a character's bones from its root track mixer: update_to_time steps the mixer and gathers
 * root motion, update_pose evaluates it into local bone transforms and factor values, and
 * write_pose_buffer turns the resulting world transforms into what drawing reads. They belong in
 * that order, since each reads what the one before left in the mixer, the placements or channels_.
 * channels_ holds the bones first and the factors after them, and its length comes from the
 * resource, which therefore has to be open whenever the channels are walked. Saving and loading
 * share one fixed field order.
 */
#include "zolt/renderer/animation/skeleton.h"

#include <cmath>

#include "libs/utility/fatal_error.h"
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/animation/format_fault.h"
#include "zolt/renderer/animation/skeleton_server.h"
#include "zolt/renderer/animation/temporary_pose_pool.h"
#include "zolt/renderer/animation/track_mixer_server.h"

namespace zolt::animation {
namespace {

using core::find_placement;

// The id goes in where get_property passes a type word, and again as the key under which the
// message holds the value.
void post_u32(core::Message* message, uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    message->set_property(id, property);
}

}  // namespace

// The message id is the base with the event id or-ed in, so event 5 goes out as 0x7C1D0005. Bits
// of an event id above the low 16 would mix with the base; the event_id property carries the id
// whole.
void post_animation_event(const Skeleton& skeleton, uint32_t event_id, uint32_t first_data, uint32_t second_data,
                          core::ObjectHandle track_mixer, core::ObjectHandle animator) {
    core::Message* const message =
        core::post_message(animation_event_message | event_id, animator, skeleton.get_context_handle(), 0);
    // Without a message there is nowhere to put the properties, and the event is dropped.
    if (message == nullptr) {
        return;
    }
    namespace p = animation_event_property;
    // The mixer may be gone by now. Its handle is still sent, with 0 for its key and parent.
    const TrackMixer* const mixer = track_mixer_server.find_track_mixer(track_mixer);
    post_u32(message, p::event_id, event_id);
    post_u32(message, p::first_data, first_data);
    post_u32(message, p::second_data, second_data);
    post_u32(message, p::skeleton, skeleton.get_handle());
    post_u32(message, p::track_mixer, track_mixer);
    post_u32(message, p::track_mixer_key, mixer != nullptr ? mixer->get_key() : 0);
    post_u32(message, p::animator, animator);
    post_u32(message, p::parent_mixer, mixer != nullptr ? mixer->get_parent() : 0);
}

// Looks the resource up and reads its header again on each call, so methods that loop take the
// view once into a local. A handle that finds nothing and a resource without data give the same
// empty view.
SkeletonView Skeleton::get_view() const {
    const core::ResourceObject* const resource = core::find_resource_object(resource_);
    if (resource == nullptr || resource->get_data() == nullptr) {
        return {};
    }
    const auto* const data = static_cast<const uint8_t*>(resource->get_data());
    return {data, read_skeleton_header(data)};
}

// Sets every piece of state a former use of this object could have left, except bounds_, which
// bounds_valid_ marks as stale.
void Skeleton::initialize(uint32_t resource_id) {
    core::ResourceObject* const resource = core::resource_server.open_resource(resource_id);
    std::string error;
    if (!check_open_resource(resource, check_skeleton_resource, &error)) {
        ZOLT_PANIC("skeleton resource 0x%08x is broken: %s", resource_id, error.c_str());
    }
    // Has to be set before create_bones, which reaches the rest records and counts through
    // get_view.
    resource_ = resource->get_handle();
    create_bones();
    track_mixer_ = 0;
    last_update_time_ = 0;
    speed_ = 1;
    group_ = 0;
    placement_ = 0;
    root_ = {};
    advance_always_ = 1;
    bounds_valid_ = false;
    scale_ = 1;
    pose_frozen_ = 0;
    pose_dirty_ = 1;
    // Comes last because it reads the bones, the factors and scale_. It also clears pose_dirty_,
    // so a new skeleton starts with a buffer that matches its rest pose.
    write_pose_buffer(skeleton_server.get_pose_buffer(*this), true);
}

// Works in two passes: the first gives every bone a placement, the second links them. A parent's
// placement thus exists before a child asks for it, whatever the order of the channels.
void Skeleton::create_bones() {
    const SkeletonView view = get_view();
    const uint32_t bones = view.header.bone_count;
    for (uint32_t channel = 0; channel < view.header.channel_count(); ++channel) {
        SkeletonChannel& entry = channels_[channel];
        if (channel < bones) {
            const RestRecord rest = read_rest_record(view.data, view.header, channel);
            core::Placement* const placement = core::placement_server.create_placement();
            placement->set_local_position(rest.position);
            placement->set_local_rotation(rest.rotation);
            // A bone's value of 1 leaves the offsets of its children at their rest length.
            entry = {placement->get_handle(), 1.0f};
        } else {
            entry = {0, read_factor_default(view.data, view.header, channel)};
        }
    }
    for (uint32_t bone = 0; bone < bones; ++bone) {
        const uint32_t parent = read_channel_record(view.data, view.header, bone).parent;
        if (parent != no_parent) {
            find_placement(channels_[bone].placement)->set_parent(find_placement(channels_[parent].placement));
        }
    }
}

// Takes the channel count from the resource, so finalize has to call this while the resource is
// still open.
void Skeleton::destroy_bones() {
    const uint32_t count = get_channel_count();
    // Children first, so no placement outlives the one it hangs under.
    for (uint32_t channel = count; channel-- > 0;) {
        if (core::Placement* const placement = find_placement(channels_[channel].placement)) {
            core::destroy_object(placement);
        }
        channels_[channel] = {};
    }
}

// Lets go in order of dependence: first the mixers that point here, then the bones, then the
// resource that tells how many bones there are.
void Skeleton::finalize() {
    if (track_mixer_server.is_registered()) {
        core::for_each_live_object(&track_mixer_server, [this](core::ServerObject* object) {
            auto* const mixer = static_cast<TrackMixer*>(object);
            if (mixer->get_skeleton() == get_handle()) {
                // Mixers outlive the skeleton; binding them to 0 keeps them from naming a skeleton
                // that is gone.
                mixer->bind_to_skeleton(0);
            }
        });
    }
    track_mixer_ = 0;
    destroy_bones();
    if (const core::ResourceObject* const resource = core::find_resource_object(resource_)) {
        core::resource_server.destroy_object_internal(const_cast<core::ResourceObject*>(resource));
    }
    resource_ = 0;
    placement_ = 0;
}

// Walks the key table, which is in rising order of key and names the channel for each key. The
// first match decides: with bones_only, a key that belongs to a factor gives no_parent and the
// search does not go on.
uint32_t Skeleton::find_channel(uint32_t key, bool bones_only) const {
    const SkeletonView view = get_view();
    const uint32_t count = view.header.channel_count();
    for (uint32_t index = 0; index < count; ++index) {
        const KeyEntry entry = read_skeleton_key(view.data, view.header, index);
        if (entry.key == key) {
            return bones_only && entry.channel >= view.header.bone_count ? no_parent : entry.channel;
        }
        // Later keys are larger still. With keys 10, 20 and 40, a search for 30 ends at 40.
        if (entry.key > key) {
            break;
        }
    }
    return no_parent;
}

// Speed 2 in a group with time scale 0.5 gives a rate of 1.
float Skeleton::get_rate() const {
    return speed_ * skeleton_server.get_time_scale(group_);
}

// Turns the clock difference into a step for the mixer, then moves the clock. The signed
// difference survives the wrap of the counter: from 0xFFFFFFF0 to 0x10 it is 32, a step forward,
// while from 150 to 100 it is -50.
void Skeleton::update_to_time(uint32_t time) {
    // A time before the last one (as a wrap-safe difference) is a new start,
    // not a step of hours that would replay every event of the gap.
    const bool goes_back = static_cast<int32_t>(time - last_update_time_) < 0;
    // When time goes back, both ends are the last update time, so the step spans no time.
    const std::optional<float> step = compute_skeleton_step(last_update_time_, goes_back ? last_update_time_ : time,
                                                            speed_, skeleton_server.get_time_scale(group_));
    // A skeleton that always advances hands even a zero step to its mixer; the others need a
    // positive one.
    if (step && (advances_always() || *step > 0)) {
        if (TrackMixer* const mixer = track_mixer_server.find_track_mixer(track_mixer_)) {
            // A false answer means that the mixer is done. It is destroyed here, and the handle is
            // cleared so that later updates and poses find no mixer.
            if (!mixer->advance(*step)) {
                core::destroy_object(mixer);
                track_mixer_ = 0;
            } else if (*step > 0) {
                MixedBone motion;
                // Root motion belongs to the step just made, so it is taken right after advance. A
                // step of zero adds none.
                mixer->mix_root_motion(motion);
                accumulate_root_motion(root_, motion.position, motion.rotation);
            }
        }
    }
    // Set even when there was no step or no mixer. Otherwise the skipped time would be added to
    // the next update.
    last_update_time_ = time;
}

// Changes placements and factor values only; the pose buffer keeps its old contents until
// write_pose_buffer runs.
void Skeleton::update_pose() {
    const SkeletonView view = get_view();
    const uint32_t count = view.header.channel_count();
    TemporaryPose pose(count);
    if (const TrackMixer* const mixer = track_mixer_server.find_track_mixer(track_mixer_)) {
        mixer->evaluate(pose.get());
    }
    const uint32_t bones = view.header.bone_count;
    for (uint32_t bone = 0; bone < bones; ++bone) {
        core::Placement* const placement = find_placement(channels_[bone].placement);
        // A bone that another placement drives keeps what it is given.
        if (placement == nullptr || placement->get_copy_source() != nullptr) {
            continue;
        }
        float scale = scale_;
        const uint32_t parent = read_channel_record(view.data, view.header, bone).parent;
        // The bone's offset is stretched by its parent's value, not by its own. With scale_ 2 and
        // a parent value of 1.5, an offset of 1 becomes 3; a bone without a parent takes scale_
        // alone.
        if (parent != no_parent) {
            scale *= channels_[parent].value;
        }
        placement->set_local_position(pose[bone].position * scale);
        // A weighted mix of rotations need not have unit length, which a rotation has to have.
        placement->set_local_rotation(geometry::normalize(pose[bone].rotation));
    }
    for (uint32_t channel = bones; channel < count; ++channel) {
        // A factor has no transform; the pose carries its value in position.x.
        channels_[channel].value = pose[channel].position.x;
    }
    // The bones have moved, so the next get_bounds has to measure them again.
    bounds_valid_ = false;
}

// Converts the mixer's delay into ticks by dividing by the rate: a delay of 30 at rate 2 is 15
// ticks.
std::optional<uint32_t> Skeleton::get_delay_to_next_event() const {
    const float rate = get_rate();
    // Keeps the division below away from zero. Written as a negated comparison, it also turns away
    // a rate that is not a number.
    if (!advances_always() || !(rate > negligible_weight)) {
        return std::nullopt;
    }
    const TrackMixer* const mixer = track_mixer_server.find_track_mixer(track_mixer_);
    const std::optional<float> delay = mixer != nullptr ? mixer->get_delay_to_nearest_event() : std::nullopt;
    if (!delay) {
        return std::nullopt;
    }
    // Rounded down so that the answer is not later than the event: 25 at rate 2 gives 12, not 13.
    const double ticks = std::floor(double(*delay) / rate);
    // Capped because get_skeleton_delay_to_next_event returns the value as a signed number and
    // keeps -1 for none.
    return ticks >= double(INT32_MAX) ? uint32_t{INT32_MAX} : static_cast<uint32_t>(ticks);
}

// Measures the world positions of the bones and keeps the result until update_pose or
// invalidate_bounds marks it stale. Code that moves bone placements itself has to call
// invalidate_bounds.
const SkeletonBounds& Skeleton::get_bounds() {
    if (!bounds_valid_) {
        geometry::Vector3 positions[maximum_skeleton_bones];
        const uint32_t bones = get_bone_count();
        for (uint32_t bone = 0; bone < bones; ++bone) {
            core::Placement* const placement = find_placement(channels_[bone].placement);
            // A bone whose placement is gone still counts, as a point at the origin.
            positions[bone] = placement != nullptr ? placement->get_world_position() : geometry::Vector3{};
        }
        bounds_ = compute_skeleton_bounds(positions, bones);
        bounds_valid_ = true;
    }
    return bounds_;
}

// Reads world transforms from the placements, so it picks up bones driven from elsewhere as well
// as those set by update_pose.
void Skeleton::write_pose_buffer(PoseBuffer& buffer, bool always_factors) {
    // Cleared first, even if there turns out to be no data to write. A frozen skeleton then no
    // longer asks for its buffer.
    pose_dirty_ = 0;
    const SkeletonView view = get_view();
    if (view.data == nullptr) {
        return;
    }
    BoneWorldTransform world[maximum_skeleton_bones];
    const uint32_t bones = view.header.bone_count;
    for (uint32_t bone = 0; bone < bones; ++bone) {
        core::Placement* const placement = find_placement(channels_[bone].placement);
        world[bone] = placement != nullptr
                          ? BoneWorldTransform{placement->get_world_position(), placement->get_world_rotation()}
                          : BoneWorldTransform{{}, geometry::identity_quaternion()};
    }
    write_skinning_matrices(view, world, scale_, &buffer);
    // Factors are written on demand or when the buffer already has some; initialize and load
    // demand them.
    if (always_factors || buffer.factor_count != 0) {
        float values[maximum_skeleton_channels];
        for (uint32_t factor = 0; factor < view.header.factor_count; ++factor) {
            // The values are numbered from the first factor, the channels from the first bone:
            // with 40 bones, factor 2 is channel 42.
            values[factor] = channels_[bones + factor].value;
        }
        write_animated_factors(view, values, &buffer);
    }
}

// Answers for the skeleton's own properties and leaves all other ids to ServerObject.
bool Skeleton::get_property(uint32_t id, core::Property& out) const {
    namespace p = skeleton_property;
    if (core::names_property(id, p::placement)) {
        out.set_u32(core::type_word::object_link, placement_);
    } else if (core::names_property(id, p::scale)) {
        out.set_float(core::type_word::floating, scale_);
    } else if (core::names_property(id, p::last_update_time)) {
        out.set_u32(core::type_word::unsigned_integer, last_update_time_);
    } else if (core::names_property(id, p::group_mask)) {
        // The group as a mask with one bit: group 3 reads as 8. set_property turns it back.
        out.set_u32(core::type_word::unsigned_integer, 1u << group_);
    } else if (core::names_property(id, p::pose_frozen)) {
        out.set_u32(core::type_word::unsigned_integer, pose_frozen_);
    } else if (core::names_property(id, p::bone_count)) {
        out.set_u32(core::type_word::unsigned_integer, get_bone_count());
    } else if (core::names_property(id, p::factor_count)) {
        out.set_u32(core::type_word::unsigned_integer, get_view().header.factor_count);
    } else if (core::names_property(id, p::track_mixer)) {
        out.set_u32(core::type_word::object_link, track_mixer_);
    } else if (core::names_property(id, p::speed)) {
        out.set_float(core::type_word::floating, speed_);
    } else if (core::names_property(id, p::root_position)) {
        const float values[3] = {root_.position.x, root_.position.y, root_.position.z};
        // The type stands in the top byte of the word.
        out.set_floats(core::property_type::vector3 << 24, values, 3);
    } else if (core::names_property(id, p::root_rotation)) {
        const float values[4] = {root_.rotation.x, root_.rotation.y, root_.rotation.z, root_.rotation.w};
        out.set_floats(core::property_type::quaternion << 24, values, 4);
    } else if (core::names_property(id, p::group)) {
        out.set_u32(core::type_word::unsigned_integer, group_);
    } else if (core::names_property(id, p::advance_always)) {
        out.set_u32(core::type_word::unsigned_integer, advance_always_);
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

// A refused value returns false and leaves the state as it was. The raw word is read up front for
// all ids; the floating-point cases read the value again as a float.
bool Skeleton::set_property(uint32_t id, const core::Property& value) {
    namespace p = skeleton_property;
    const uint32_t word = value.get_u32();
    switch (id) {
    case p::placement:
        // 0 clears the link; any other handle has to be of the placement server and name a live
        // placement.
        if (word != 0 &&
            (core::get_handle_server_type(word) != core::server_type::placement || find_placement(word) == nullptr)) {
            return false;
        }
        placement_ = word;
        return true;
    case p::scale:
        scale_ = value.get_float();
        return true;
    case p::last_update_time:
        // Sets the clock without advancing the mixer, so the next update steps from this time.
        last_update_time_ = word;
        return true;
    case p::group_mask:
        // Exactly one bit may be set: 8 gives group 3, while 6 is refused since 6 & 5 is 4. Zero
        // has to be refused here too, because __builtin_ctz is undefined for it.
        if (word == 0 || (word & (word - 1)) != 0) {
            return false;
        }
        group_ = static_cast<uint8_t>(__builtin_ctz(word));
        return true;
    case p::pose_frozen:
        pose_frozen_ = word != 0 ? 1 : 0;
        // Makes needs_pose_buffer true once more even when freezing, so the buffer is written one
        // last time with the pose that is to stay.
        pose_dirty_ = 1;
        return true;
    case p::track_mixer: {
        if (word == 0) {
            track_mixer_ = 0;
            return true;
        }
        const TrackMixer* const mixer = track_mixer_server.find_track_mixer(word);
        // A mixer has to be bound to this skeleton before it can become the root.
        if (mixer == nullptr || mixer->get_skeleton() != get_handle()) {
            return false;
        }
        track_mixer_ = word;
        return true;
    }
    case p::speed:
        // Negative or not a number.
        if (!(value.get_float() >= 0)) {
            return false;
        }
        speed_ = value.get_float();
        return true;
    case p::group:
        if (word >= skeleton_group_count) {
            return false;
        }
        group_ = static_cast<uint8_t>(word);
        return true;
    case p::reset_root_motion:
        // The value passed does not matter; setting the property is the request.
        root_ = {};
        return true;
    case p::advance_always:
        advance_always_ = word != 0 ? 1 : 0;
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

// The order of the writes is the format: load reads the same fields in the same order, and a
// change here needs the same change there.
void Skeleton::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, resource_);
    core::write_u32(stream, track_mixer_);
    core::write_u32(stream, last_update_time_);
    core::write_f32(stream, speed_);
    core::write_u8(stream, group_);
    core::write_u32(stream, placement_);
    core::write_f32(stream, root_.position.x);
    core::write_f32(stream, root_.position.y);
    core::write_f32(stream, root_.position.z);
    core::write_f32(stream, root_.rotation.x);
    core::write_f32(stream, root_.rotation.y);
    core::write_f32(stream, root_.rotation.z);
    core::write_f32(stream, root_.rotation.w);
    core::write_u8(stream, advance_always_);
    // The sign stands for bounds_valid_: load treats a radius below zero as stale bounds.
    core::write_f32(stream, bounds_valid_ ? bounds_.radius : -1.0f);
    core::write_f32(stream, bounds_.centre.x);
    core::write_f32(stream, bounds_.centre.y);
    core::write_f32(stream, bounds_.centre.z);
    core::write_f32(stream, bounds_.extents.x);
    core::write_f32(stream, bounds_.extents.y);
    core::write_f32(stream, bounds_.extents.z);
    core::write_f32(stream, scale_);
    core::write_u8(stream, pose_frozen_);
    // The number of channels is not written. load takes it from the resource, whose handle comes
    // first for that reason.
    for (uint32_t channel = 0; channel < get_channel_count(); ++channel) {
        core::write_u32(stream, channels_[channel].placement);
        core::write_f32(stream, channels_[channel].value);
    }
    core::for_each_live_object(&track_mixer_server, [&](core::ServerObject* object) {
        if (static_cast<TrackMixer*>(object)->get_skeleton() == get_handle()) {
            core::write_u32(stream, object->get_handle());
        }
    });
    // Ends the list of mixers, as no live object has handle 0.
    core::write_u32(stream, 0);
}

// Fills the object from the fields of save and checks each handle as it goes. The resource,
// placements and mixers have to exist already, because they are looked up by handle here.
bool Skeleton::load(storage::LoadStream& stream) {
    float radius = -1;
    if (!ServerObject::load(stream) || !core::read_u32(stream, resource_)) {
        return false;
    }
    std::string error;
    if (!check_open_resource(core::find_resource_object(resource_), check_skeleton_resource, &error)) {
        // Cleared so that finalize does not destroy whatever object the handle names.
        resource_ = 0;
        return false;
    }
    // The chain stops at the first failed read, so its order has to be that of save.
    const bool read = core::read_u32(stream, track_mixer_) && core::read_u32(stream, last_update_time_) &&
                      core::read_f32(stream, speed_) && core::read_u8(stream, group_) &&
                      core::read_u32(stream, placement_) && core::read_f32(stream, root_.position.x) &&
                      core::read_f32(stream, root_.position.y) && core::read_f32(stream, root_.position.z) &&
                      core::read_f32(stream, root_.rotation.x) && core::read_f32(stream, root_.rotation.y) &&
                      core::read_f32(stream, root_.rotation.z) && core::read_f32(stream, root_.rotation.w) &&
                      core::read_u8(stream, advance_always_) && core::read_f32(stream, radius) &&
                      core::read_f32(stream, bounds_.centre.x) && core::read_f32(stream, bounds_.centre.y) &&
                      core::read_f32(stream, bounds_.centre.z) && core::read_f32(stream, bounds_.extents.x) &&
                      core::read_f32(stream, bounds_.extents.y) && core::read_f32(stream, bounds_.extents.z) &&
                      core::read_f32(stream, scale_) && core::read_u8(stream, pose_frozen_);
    // group_ is used as a shift count and to look up the time scale, so it has to stay below 32.
    if (!read || group_ >= skeleton_group_count) {
        return false;
    }
    bounds_.radius = radius;
    bounds_valid_ = radius >= 0;
    pose_dirty_ = 1;
    const SkeletonView view = get_view();
    for (uint32_t channel = 0; channel < view.header.channel_count(); ++channel) {
        if (!core::read_u32(stream, channels_[channel].placement) ||
            !core::read_f32(stream, channels_[channel].value)) {
            return false;
        }
        const bool is_bone = channel < view.header.bone_count;
        // A bone needs a live placement and a factor must not have one; a mismatch means that the
        // stream does not fit the resource.
        if (is_bone != (find_placement(channels_[channel].placement) != nullptr)) {
            return false;
        }
    }
    uint32_t mixer_handle = 0;
    while (core::read_u32(stream, mixer_handle) && mixer_handle != 0) {
        TrackMixer* const mixer = track_mixer_server.find_track_mixer(mixer_handle);
        if (mixer == nullptr) {
            return false;
        }
        mixer->bind_to_skeleton(get_handle());
    }
    // A handle left over means that a read failed before the closing 0.
    if (mixer_handle != 0) {
        return false;
    }
    const TrackMixer* const root = track_mixer_server.find_track_mixer(track_mixer_);
    // The same rule as in set_property, checked once the listed mixers have been bound. 0 is
    // accepted as no root mixer.
    if (track_mixer_ != 0 && (root == nullptr || root->get_skeleton() != get_handle())) {
        return false;
    }
    // The buffer is not part of the stream, so it is built again from the loaded bones and
    // factors.
    write_pose_buffer(skeleton_server.get_pose_buffer(*this), true);
    return true;
}

}  // namespace zolt::animation

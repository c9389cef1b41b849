/*
 * Runs one node of a skeleton's mixing tree: advancing moves its fade, its animator and its
 * children in time, and evaluating adds its pose, scaled by its weight, to a pose the caller
 * supplies. Groups recurse through their children into a temporary pose, which is then mixed into
 * the destination as if it came from one animator. Children form a closed ring of handles, so the
 * tree edits first check the move, then detach the node, then link it, keeping both rings whole. A
 * nonzero fade duration is what marks a fade as running. Properties and saved state write the same
 * fields that advance and evaluate read, so their values are checked on entry where a bad one
 * would break mixing.
 */
#include "zolt/renderer/animation/track_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/animation/animator_server.h"
#include "zolt/renderer/animation/channel_binding.h"
#include "zolt/renderer/animation/skeleton_server.h"
#include "zolt/renderer/animation/temporary_pose_pool.h"
#include "zolt/renderer/animation/track_mixer_server.h"

namespace zolt::animation {
namespace {

// A channel-weight record starts with three 32-bit words: the skeleton's channel count, the first
// weighted channel and the number of weights. The float weights follow directly.
constexpr uint32_t channel_weight_header_size = 12;
// Upper bound for raw type words arriving from properties or a saved stream, which are cast to the
// enum without any other test.
constexpr uint32_t last_mixer_type = static_cast<uint32_t>(TrackMixerType::RestPoseTrack);
// Builtin 562 binds a weight animation's keys to nine channels.
constexpr KeyEntry fixed_key_table[] = {{1, 0}, {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {16, 6}, {17, 7}, {18, 8}};
// Must equal the number of entries in the key table, since it is passed both as the channel count
// and as the key count. Channel 0 is followed by one channel for each of the eight slots.
constexpr uint32_t fixed_channel_count = 9;

// Zero is the "no object" handle throughout the links, so it gives null without a lookup.
TrackMixer* find_mixer(core::ObjectHandle handle) {
    return handle != 0 ? track_mixer_server.find_track_mixer(handle) : nullptr;
}

Animator* find_animator(core::ObjectHandle handle) {
    return handle != 0 ? animator_server.find_animator(handle) : nullptr;
}

// A handle that no longer resolves is ignored. The lookup yields a const object, while destroying
// it needs a mutable one, hence the cast.
void destroy_resource(core::ObjectHandle handle) {
    if (const core::ResourceObject* const resource = core::find_resource_object(handle)) {
        core::resource_server.destroy_object_internal(const_cast<core::ResourceObject*>(resource));
    }
}

// Copying the bytes avoids an unaligned or wrongly typed read, as record data is plain bytes.
uint32_t read_word(const uint8_t* data, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, data + offset, sizeof word);
    return word;
}

float read_float(const uint8_t* data, uint32_t offset) {
    float value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// Every combined weight full (only where something contributed), or the
// weights scaled so the largest is 1.
void combine_weights(MixedBone* pose, uint32_t count, uint32_t flags) {
    // Full weights take precedence when both flags are set. Channels at zero stay at zero, so a
    // channel that no child touched is not mixed in as if it were real data.
    if ((flags & track_mixer_flag::full_weights) != 0) {
        for (uint32_t channel = 0; channel < count; ++channel) {
            if (pose[channel].weight > 0) {
                pose[channel].weight = 1;
            }
        }
    } else if ((flags & track_mixer_flag::normalised_weights) != 0) {
        float largest = 0;
        for (uint32_t channel = 0; channel < count; ++channel) {
            largest = std::max(largest, pose[channel].weight);
        }
        // Guards the division when nothing noticeable contributed. With weights 0.25 and 0.5 the
        // largest is 0.5, and they become 0.5 and 1.
        if (largest > negligible_weight) {
            for (uint32_t channel = 0; channel < count; ++channel) {
                pose[channel].weight /= largest;
            }
        }
    }
}

}  // namespace

// Walks the ring twice: once to count, once to visit. The end cannot be found during the visits by
// comparing with the first child, because a visit may destroy that child and change where the ring
// starts. The count is therefore fixed beforehand, and capped so that a broken ring cannot loop
// forever.
template <typename Visit>
void TrackMixer::for_each_child(Visit visit) const {
    uint32_t count = 0;
    const core::ObjectHandle first = first_child_;
    for (TrackMixer* child = find_mixer(first); child != nullptr && count < track_mixer_capacity;) {
        ++count;
        child = child->next_sibling_ != first ? find_mixer(child->next_sibling_) : nullptr;
    }
    TrackMixer* child = find_mixer(first);
    for (uint32_t index = 0; index < count && child != nullptr; ++index) {
        // Read before the visit, as the child and its links may be gone afterwards. In a ring of
        // one this is the child itself, and the count stops the loop before it is used again.
        TrackMixer* const next = find_mixer(child->next_sibling_);
        visit(*child, index);
        child = next;
    }
}

// A new mixer is a group of weight 0, so it adds nothing to a pose until its weight is raised.
void TrackMixer::initialize(uint32_t skeleton_handle) {
    if (core::get_handle_server_type(skeleton_handle) != core::server_type::skeleton ||
        skeleton_server.find_skeleton(skeleton_handle) == nullptr) {
        ZOLT_PANIC("Invalid skeleton handle 0x%08x passed to TrackMixer.", skeleton_handle);
    }
    mixer_type_ = static_cast<uint32_t>(TrackMixerType::GroupTrack);
    mixing_type_ = key_ = flags_ = 0;
    weight_ = fade_from_ = fade_to_ = 0;
    fade_duration_ = fade_elapsed_ = 0;
    channel_weights_ = animator_ = 0;
    has_slots_ = false;
    std::fill(std::begin(slots_), std::end(slots_), 0);
    reset_links();
    // Cleared before binding, so that the bind neither returns early on a leftover equal handle
    // nor clears the root of a skeleton this mixer no longer belongs to.
    skeleton_ = 0;
    bind_to_skeleton(skeleton_handle);
}

// Children are released, not destroyed: each becomes a parentless mixer still bound to its
// skeleton. Every detach moves or clears the first-child handle, which is what ends the loop.
void TrackMixer::finalize() {
    while (TrackMixer* const child = find_mixer(first_child_)) {
        child->detach_from_parent();
    }
    detach_from_parent();
    bind_to_skeleton(0);
    destroy_resource(channel_weights_);
    channel_weights_ = 0;
    destroy_animators();
    has_slots_ = false;
}

// Handles are zeroed after their animators are destroyed, so a second call finds nothing to
// destroy.
void TrackMixer::destroy_animators() {
    if (Animator* const animator = find_animator(animator_)) {
        core::destroy_object(animator);
    }
    animator_ = 0;
    for (core::ObjectHandle& slot : slots_) {
        if (Animator* const animator = find_animator(slot)) {
            core::destroy_object(animator);
        }
        slot = 0;
    }
}

// Clears only this node's own handles and leaves the neighbours' links as they are. For a node
// still in a ring, detach_from_parent is the one to use.
void TrackMixer::reset_links() {
    parent_ = next_sibling_ = previous_sibling_ = first_child_ = 0;
}

Skeleton* TrackMixer::find_skeleton() const {
    return skeleton_ != 0 ? skeleton_server.find_skeleton(skeleton_) : nullptr;
}

// Changes this node alone: children keep their own skeleton handle. The old skeleton is told to
// drop this mixer if it is its root, but the new one is not told anything here.
void TrackMixer::bind_to_skeleton(core::ObjectHandle skeleton) {
    if (skeleton == skeleton_) {
        return;
    }
    if (Skeleton* const old = find_skeleton()) {
        old->clear_track_mixer_if(get_handle());
    }
    skeleton_ = skeleton;
}

// The upward walk starts at this node and refuses the move if it meets the candidate, since
// linking an ancestor below its own descendant would close a cycle and make the recursive walks
// endless.
bool TrackMixer::can_adopt(const TrackMixer* child) const {
    if (child == nullptr || child == this || child->skeleton_ != skeleton_) {
        return false;
    }
    // Not onto one of its own descendants.
    for (const TrackMixer* up = this; up != nullptr; up = find_mixer(up->parent_)) {
        if (up == child) {
            return false;
        }
    }
    return true;
}

void TrackMixer::detach_from_parent() {
    TrackMixer* const parent = find_mixer(parent_);
    if (parent != nullptr) {
        // An only child is its own neighbour, so the parent's ring becomes empty. Otherwise the
        // two neighbours are joined: taking A out of A, B, C links C with B and makes B the first
        // child.
        if (next_sibling_ == get_handle()) {
            parent->first_child_ = 0;
        } else {
            find_mixer(previous_sibling_)->next_sibling_ = next_sibling_;
            find_mixer(next_sibling_)->previous_sibling_ = previous_sibling_;
            if (parent->first_child_ == get_handle()) {
                parent->first_child_ = next_sibling_;
            }
        }
    }
    // Also done without a parent, so detaching twice is harmless.
    parent_ = next_sibling_ = previous_sibling_ = 0;
}

// Expects a child that can_adopt has accepted and that is already detached; neither is checked
// here. A null position means the end of the ring.
void TrackMixer::link_child(TrackMixer* child, TrackMixer* before, bool as_first) {
    child->parent_ = get_handle();
    TrackMixer* const first = find_mixer(first_child_);
    if (first == nullptr) {
        first_child_ = child->get_handle();
        // The ring invariant holds from the first child on: it is its own next and previous
        // sibling.
        child->next_sibling_ = child->previous_sibling_ = child->get_handle();
        return;
    }
    // Before the first child of a ring is after its last.
    TrackMixer* const next = before != nullptr ? before : first;
    // Adding C to A, B at the end takes A as next and B as previous, giving the ring A, B, C.
    // Inserting C in front of A makes exactly the same links; only the first-child handle decides
    // whether the order reads A, B, C or C, A, B.
    TrackMixer* const previous = find_mixer(next->previous_sibling_);
    child->next_sibling_ = next->get_handle();
    child->previous_sibling_ = previous->get_handle();
    previous->next_sibling_ = child->get_handle();
    next->previous_sibling_ = child->get_handle();
    if (as_first) {
        first_child_ = child->get_handle();
    }
}

// A child already under this parent is accepted and moves to the end.
bool TrackMixer::append_child(TrackMixer* child) {
    if (!can_adopt(child)) {
        return false;
    }
    child->detach_from_parent();
    link_child(child, nullptr, false);
    return true;
}

bool TrackMixer::prepend_child(TrackMixer* child) {
    if (!can_adopt(child)) {
        return false;
    }
    child->detach_from_parent();
    // The first child is looked up after the detach, because the child being moved may have been
    // first itself.
    link_child(child, find_mixer(first_child_), true);
    return true;
}

// Puts the other mixer behind this one, under this one's parent. The test against itself is needed
// because the parent would accept this node as a child.
bool TrackMixer::insert_after(TrackMixer* other) {
    TrackMixer* const parent = find_mixer(parent_);
    if (parent == nullptr || other == this || !parent->can_adopt(other)) {
        return false;
    }
    other->detach_from_parent();
    // Looked up only after the detach, since the other mixer may have been the next sibling. With
    // A, B and B placed after A, A is alone by now and its next is itself, which counts as the
    // end.
    TrackMixer* const next = find_mixer(next_sibling_);
    // After the last child is at the end.
    const bool at_end = next == nullptr || next->get_handle() == parent->first_child_;
    parent->link_child(other, at_end ? nullptr : next, false);
    return true;
}

bool TrackMixer::insert_before(TrackMixer* other) {
    TrackMixer* const parent = find_mixer(parent_);
    if (parent == nullptr || other == this || !parent->can_adopt(other)) {
        return false;
    }
    other->detach_from_parent();
    // Whether this node is first is asked after the detach: if the other mixer was first, this one
    // may have just taken its place.
    parent->link_child(other, this, parent->first_child_ == get_handle());
    return true;
}

uint32_t TrackMixer::list_children(TrackMixer** out, uint32_t capacity) const {
    uint32_t count = 0;
    const core::ObjectHandle first = first_child_;
    for (TrackMixer* child = find_mixer(first); child != nullptr && count < capacity;) {
        out[count++] = child;
        child = child->next_sibling_ != first ? find_mixer(child->next_sibling_) : nullptr;
    }
    return count;
}

// Leaves the current weight alone; it first changes at the next advance. A duration of zero starts
// no fade.
void TrackMixer::start_fade(float from, float to, uint32_t duration) {
    fade_from_ = from;
    fade_to_ = to;
    fade_duration_ = duration;
    fade_elapsed_ = 0;
}

// With zero ticks the fades and the flag rules that change weights are skipped, but the end test,
// the animator and the children still run.
bool TrackMixer::advance(float ticks) {
    const bool moves = ticks != 0;
    if (moves && fade_duration_ != 0) {
        // The sum is made in double, which holds a 32-bit count exactly, and is clamped at both
        // ends so that the conversion back is defined. Fractions of a tick are dropped: 900
        // elapsed plus 150.7 gives 1050. Negative ticks can take the fade back to 0 but not below.
        const double elapsed = std::min(double(fade_elapsed_) + std::trunc(double(ticks)), double(UINT32_MAX));
        fade_elapsed_ = static_cast<uint32_t>(std::max(elapsed, 0.0));
        if (fade_elapsed_ < fade_duration_) {
            // Linear between the two ends: from 1 to 0 over 10000 ticks, 2500 elapsed gives 0.75.
            weight_ = fade_from_ +
                      (fade_to_ - fade_from_) * static_cast<float>(fade_elapsed_) / static_cast<float>(fade_duration_);
        } else {
            // Takes the target itself rather than a computed value, so a fade to zero ends at
            // exactly 0, which the end test below compares for.
            weight_ = fade_to_;
            fade_duration_ = 0;
        }
    }
    // Tested after the fade step, so a mixer whose fade just reached zero ends in the same call.
    // It does not destroy itself; the false result leaves that to the caller, and its animator and
    // children are not advanced.
    if ((flags_ & track_mixer_flag::end_when_silent) != 0 && fade_duration_ == 0 && weight_ == 0) {
        return false;
    }
    const TrackMixerType type = get_type();
    if (type == TrackMixerType::AnimatorTrack || type == TrackMixerType::SlotTrack) {
        if (Animator* const animator = find_animator(animator_)) {
            animator->advance(ticks, find_skeleton(), get_handle());
            // A fade to zero already under way is left to run. Without this test a finished
            // animator would restart the fade at elapsed 0 on each advance.
            const bool fading_out = fade_duration_ != 0 && fade_to_ == 0;
            if (moves && (flags_ & track_mixer_flag::fade_out_when_finished) != 0 && animator->is_finished() &&
                !fading_out) {
                start_fade(weight_, 0, automatic_fade_ticks);
            }
        }
    }
    const TrackMixer* const first = find_mixer(first_child_);
    if (moves && (flags_ & track_mixer_flag::fade_out_others) != 0 && first != nullptr) {
        // The others fade out over the same time the first child takes for its own fade, so the
        // two form a crossfade; if it has none, the automatic length is used.
        const uint32_t duration = first->fade_duration_ != 0 ? first->fade_duration_ : automatic_fade_ticks;
        for_each_child([duration](TrackMixer& child, uint32_t index) {
            // Children already heading to zero are skipped so their fades are not restarted.
            // Starting the fades before the children are advanced lets them take their first step
            // in this call.
            if (index > 0 && (child.fade_duration_ == 0 || child.fade_to_ != 0)) {
                child.start_fade(child.weight_, 0, duration);
            }
        });
    }
    for_each_child([ticks](TrackMixer& child, uint32_t) {
        if (!child.advance(ticks)) {
            core::destroy_object(&child);
        }
    });
    // Looked up after the children have advanced, as some may have been destroyed and the first
    // child may be a different one. An only child is its own next sibling, which the test below
    // rules out.
    const TrackMixer* const second = first_child_ != 0 ? find_mixer(find_mixer(first_child_)->next_sibling_) : nullptr;
    if (moves && (flags_ & track_mixer_flag::complementary_second) != 0 && second != nullptr &&
        second->get_handle() != first_child_) {
        const float first_weight = find_mixer(first_child_)->weight_;
        bool any_ends = false;
        for_each_child([&](TrackMixer& child, uint32_t index) {
            if (index > 0) {
                // The second child fills up what the first leaves and later ones are silenced: a
                // first weight of 0.25 gives 0.75, then 0. A first weight above 1 gives 0, not a
                // negative weight. Their own fades are cancelled so that they do not overwrite
                // these weights.
                child.weight_ = index == 1 ? std::max(0.0f, 1 - first_weight) : 0.0f;
                child.fade_duration_ = 0;
            }
            any_ends = any_ends || (child.flags_ & track_mixer_flag::end_when_silent) != 0;
        });
        if (any_ends) {
            // The children made their own end test before these weights were set, so one silenced
            // just now is removed here instead of lasting until the next advance.
            for_each_child([](TrackMixer& child, uint32_t) {
                if ((child.flags_ & track_mixer_flag::end_when_silent) != 0 && child.weight_ == 0 &&
                    child.fade_duration_ == 0) {
                    core::destroy_object(&child);
                }
            });
        }
    }
    // Comes last so that the sum uses the children's final weights: 0.5 and 0.75 add up to 1.25
    // and are limited to 1, and no children gives 0. The end test above has already run, so a
    // mixer reaching 0 this way ends at the next advance at the earliest.
    if (moves && (flags_ & track_mixer_flag::weight_from_children) != 0) {
        float sum = 0;
        for_each_child([&sum](TrackMixer& child, uint32_t) { sum += child.weight_; });
        weight_ = std::clamp(sum, 0.0f, 1.0f);
        fade_duration_ = 0;
    }
    return true;
}

std::optional<float> TrackMixer::get_delay_to_nearest_event() const {
    if (mixer_type_ > last_mixer_type) {
        ZOLT_PANIC("Invalid track mixer type %u.", mixer_type_);
    }
    switch (get_type()) {
    case TrackMixerType::GroupTrack: {
        std::optional<float> nearest;
        for_each_child([&nearest](TrackMixer& child, uint32_t) {
            const std::optional<float> delay = child.get_delay_to_nearest_event();
            // Children without an event give no value and must not count as a delay of zero.
            if (delay && (!nearest || *delay < *nearest)) {
                nearest = delay;
            }
        });
        return nearest;
    }
    case TrackMixerType::AnimatorTrack:
    case TrackMixerType::SlotTrack: {
        const Animator* const animator = find_animator(animator_);
        // For a slot track this is the weight animation; the slot animators are not asked.
        return animator != nullptr ? animator->get_delay_to_next_event() : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Without a record the range is the whole skeleton, the weights array is left unwritten and the
// result is false, so callers must then pass null weights on. With a record only the entries
// inside the range are written, and the array must have room for every channel of the skeleton.
bool TrackMixer::read_channel_weights(uint32_t channel_count, uint32_t* first, uint32_t* count, float* weights) const {
    const core::ResourceObject* const resource = core::find_resource_object(channel_weights_);
    if (resource == nullptr || resource->get_data() == nullptr) {
        *first = 0;
        *count = channel_count;
        return false;
    }
    const auto* const data = static_cast<const uint8_t*>(resource->get_data());
    // Checked when the record was taken; the skeleton's count cannot change.
    *first = std::min(read_word(data, 4), channel_count);
    *count = std::min(read_word(data, 8), channel_count - *first);
    for (uint32_t index = 0; index < *count; ++index) {
        // Stored weights count from the start of the range, the output from channel 0: with a
        // first channel of 10 and a count of 5, the floats at bytes 12 to 31 go to entries 10 to
        // 14.
        weights[*first + index] = read_float(data, channel_weight_header_size + 4 * index);
    }
    return true;
}

bool TrackMixer::check_channel_weights(core::ObjectHandle record) const {
    const core::ResourceObject* const resource = core::find_resource_object(record);
    const Skeleton* const skeleton = find_skeleton();
    if (resource == nullptr || resource->get_data() == nullptr || skeleton == nullptr) {
        return false;
    }
    const auto* const data = static_cast<const uint8_t*>(resource->get_data());
    const uint64_t size = resource->get_info()->unpacked_size;
    // The header must fit before its words are read.
    if (size < channel_weight_header_size) {
        return false;
    }
    // Widened to 64 bits so the sums below cannot wrap: in 32 bits a first channel of 4294967295
    // plus a count of 2 would come out as 1 and pass. Five weights need 12 + 20 = 32 bytes.
    const uint64_t channels = read_word(data, 0);
    const uint64_t first = read_word(data, 4);
    const uint64_t count = read_word(data, 8);
    return channels == skeleton->get_channel_count() && first + count <= channels &&
           channel_weight_header_size + 4 * count <= size;
}

// Final step shared by the group, slot and rest-pose tracks: this node's weight, mixing type and
// channel record are applied once, to the finished combined pose.
void TrackMixer::mix_combined(const MixedBone* combined, MixedBone* destination, uint32_t channel_count,
                              uint32_t bone_count) const {
    float weights[maximum_skeleton_channels];
    uint32_t first = 0;
    uint32_t count = 0;
    const bool has_record = read_channel_weights(channel_count, &first, &count, weights);
    mix_pose(combined, first, count, destination, bone_count, static_cast<TrackMixingType>(mixing_type_), weight_,
             has_record ? weights : nullptr);
}

void TrackMixer::evaluate_group(MixedBone* destination, uint32_t channel_count, uint32_t bone_count) const {
    // Children mix into a pose of their own, not the destination, so that their weights are
    // settled among themselves before this node's weight scales the result.
    TemporaryPose combined(channel_count);
    for_each_child([&combined](TrackMixer& child, uint32_t) {
        if (child.weight_ > negligible_weight) {
            child.evaluate(combined.get());
        }
    });
    combine_weights(combined.get(), channel_count, flags_);
    mix_combined(combined.get(), destination, channel_count, bone_count);
}

// The weight animation drives the slots: its channel n + 1 holds the weight of slot n in the x
// position, so slot 0 reads channel 1. Channel 0 is not used here.
void TrackMixer::evaluate_slots(MixedBone* destination, uint32_t channel_count, uint32_t bone_count) const {
    const Animator* const weights_animator = find_animator(animator_);
    if (weights_animator == nullptr) {
        return;
    }
    MixedBone slot_weights[fixed_channel_count];
    weights_animator->sample_scalars(slot_weights, fixed_channel_count);
    float weights[track_mixer_slot_count];
    bool any = false;
    for (uint32_t slot = 0; slot < track_mixer_slot_count; ++slot) {
        weights[slot] = std::clamp(slot_weights[slot + 1].position.x, 0.0f, 1.0f);
        any = any || weights[slot] > negligible_weight;
    }
    // With all slots silent the destination stays as it is, and no temporary pose is taken.
    if (!any) {
        return;
    }
    const Skeleton* const skeleton = find_skeleton();
    TemporaryPose combined(channel_count);
    for (uint32_t slot = 0; slot < track_mixer_slot_count; ++slot) {
        const Animator* const animator = find_animator(slots_[slot]);
        if (weights[slot] > negligible_weight && animator != nullptr) {
            // Slots blend over the whole skeleton without a record; this node's own record applies
            // later, in mix_combined.
            animator->evaluate({0, channel_count, nullptr}, combined.get(), TrackMixingType::Blend, weights[slot],
                               skeleton->get_view());
        }
    }
    combine_weights(combined.get(), channel_count, flags_);
    mix_combined(combined.get(), destination, channel_count, bone_count);
}

void TrackMixer::evaluate_rest_pose(MixedBone* destination, uint32_t channel_count, uint32_t bone_count) const {
    const SkeletonView view = find_skeleton()->get_view();
    TemporaryPose rest(channel_count);
    for (uint32_t channel = 0; channel < channel_count; ++channel) {
        rest[channel].weight = 1;
        // Channels below the bone count are bones with a position and rotation. The rest are
        // single values, carried in the x position.
        if (channel < bone_count) {
            const RestRecord record = read_rest_record(view.data, view.header, channel);
            rest[channel].position = record.position;
            rest[channel].rotation = record.rotation;
        } else {
            rest[channel].position = {read_factor_default(view.data, view.header, channel), 0, 0};
        }
    }
    mix_combined(rest.get(), destination, channel_count, bone_count);
}

void TrackMixer::evaluate(MixedBone* destination) const {
    const Skeleton* const skeleton = find_skeleton();
    // Written as a negated comparison so that a weight that is not a number is also turned away.
    // The helpers called below rely on the skeleton having been found here.
    if (!(weight_ > negligible_weight) || skeleton == nullptr) {
        return;
    }
    const uint32_t channel_count = skeleton->get_channel_count();
    const uint32_t bone_count = skeleton->get_bone_count();
    switch (get_type()) {
    case TrackMixerType::AnimatorTrack:
        // A single animator needs no temporary pose: its weight, mixing type and channel range go
        // straight into mixing with the destination.
        if (const Animator* const animator = find_animator(animator_)) {
            float weights[maximum_skeleton_channels];
            ChannelRange range;
            const bool has_record = read_channel_weights(channel_count, &range.first, &range.count, weights);
            range.weights = has_record ? weights : nullptr;
            animator->evaluate(range, destination, static_cast<TrackMixingType>(mixing_type_), weight_,
                               skeleton->get_view());
        }
        break;
    case TrackMixerType::GroupTrack:
        evaluate_group(destination, channel_count, bone_count);
        break;
    case TrackMixerType::SlotTrack:
        evaluate_slots(destination, channel_count, bone_count);
        break;
    case TrackMixerType::RestPoseTrack:
        evaluate_rest_pose(destination, channel_count, bone_count);
        break;
    case TrackMixerType::EmptyTrack:
        break;
    }
}

// Follows the same tree as evaluate but for the root entry only. Slot, rest-pose and empty tracks
// add no root motion.
void TrackMixer::mix_root_motion(MixedBone& destination) const {
    const Skeleton* const skeleton = find_skeleton();
    if (!(weight_ > negligible_weight) || skeleton == nullptr) {
        return;
    }
    const uint32_t channel_count = skeleton->get_channel_count();
    float weights[maximum_skeleton_channels];
    uint32_t first = 0;
    uint32_t count = 0;
    const bool has_record = read_channel_weights(channel_count, &first, &count, weights);
    // The first weight is read only when the record's range starts at channel 0 and is not empty,
    // since otherwise that array entry was never written.
    const bool root_in_record = !has_record || (first == 0 && count > 0 && weights[0] != 0);
    const TrackMixingType type = static_cast<TrackMixingType>(mixing_type_);
    if (get_type() == TrackMixerType::AnimatorTrack) {
        const Animator* const animator = find_animator(animator_);
        if (animator != nullptr && root_in_record) {
            animator->mix_root_motion(destination, type, weight_);
        }
    } else if (get_type() == TrackMixerType::GroupTrack) {
        MixedBone combined;
        for_each_child([&combined](TrackMixer& child, uint32_t) { child.mix_root_motion(combined); });
        // With a single entry the largest weight is its own, so both flags come to the same
        // result.
        if ((flags_ & (track_mixer_flag::full_weights | track_mixer_flag::normalised_weights)) != 0 &&
            combined.weight > 0) {
            combined.weight = 1;
        }
        const bool root_weighted = has_record && first == 0 && count > 0;
        mix_pose(&combined, 0, 1, &destination, 1, type, weight_, root_weighted ? weights : nullptr);
    }
}

void TrackMixer::replace_animator(uint32_t animation_id, bool loop, bool fixed_channels) {
    const Skeleton* const skeleton = find_skeleton();
    if (skeleton == nullptr) {
        return;
    }
    if (Animator* const old = find_animator(animator_)) {
        core::destroy_object(old);
    }
    // A weight animation on the fixed channels does not loop, whatever the caller asks for.
    Animator* const animator = animator_server.create_animator(loop && !fixed_channels);
    if (fixed_channels) {
        animator->bind(animation_id, fixed_channel_count, fixed_key_table, fixed_channel_count);
    } else {
        // An ordinary animation is matched to the skeleton's channels by the skeleton's own keys.
        KeyEntry keys[maximum_skeleton_channels];
        const uint32_t count = read_skeleton_keys(skeleton->get_view(), keys);
        animator->bind(animation_id, skeleton->get_channel_count(), keys, count);
    }
    animator_ = animator->get_handle();
}

bool TrackMixer::get_property(uint32_t id, core::Property& out) const {
    namespace p = track_mixer_property;
    const TrackMixer* const parent = find_mixer(parent_);
    if (core::names_property(id, p::flags)) {
        out.set_u32(core::type_word::unsigned_integer, flags_);
    } else if (core::names_property(id, p::mixer_type)) {
        out.set_u32(core::type_word::unsigned_integer, mixer_type_);
    } else if (core::names_property(id, p::fade_duration)) {
        out.set_u32(core::type_word::unsigned_integer, fade_duration_);
    } else if (core::names_property(id, p::skeleton)) {
        out.set_u32(core::type_word::object_link, skeleton_);
    } else if (core::names_property(id, p::parent)) {
        out.set_u32(core::type_word::object_link, parent_);
    } else if (core::names_property(id, p::next_sibling)) {
        // The ring is shown to callers as an open list: in A, B, C the link of C names A, but its
        // next sibling reads as 0. The previous sibling of the first child is treated likewise.
        const bool last = parent == nullptr || next_sibling_ == parent->first_child_;
        out.set_u32(core::type_word::object_link, last ? 0 : next_sibling_);
    } else if (core::names_property(id, p::previous_sibling)) {
        const bool first = parent == nullptr || get_handle() == parent->first_child_;
        out.set_u32(core::type_word::object_link, first ? 0 : previous_sibling_);
    } else if (core::names_property(id, p::first_child)) {
        out.set_u32(core::type_word::object_link, first_child_);
    } else if (core::names_property(id, p::last_child)) {
        const TrackMixer* const first = find_mixer(first_child_);
        // In a ring the last child is the one before the first.
        out.set_u32(core::type_word::object_link, first != nullptr ? first->previous_sibling_ : 0);
    } else if (core::names_property(id, p::mixing_type)) {
        out.set_u32(core::type_word::unsigned_integer, mixing_type_);
    } else if (core::names_property(id, p::key)) {
        out.set_u32(core::type_word::unsigned_integer, key_);
    } else if (core::names_property(id, p::weight)) {
        out.set_float(core::type_word::floating, weight_);
    } else if (core::names_property(id, p::fade_from)) {
        out.set_float(core::type_word::floating, fade_from_);
    } else if (core::names_property(id, p::fade_to)) {
        out.set_float(core::type_word::floating, fade_to_);
    } else if (core::names_property(id, p::fade_elapsed)) {
        out.set_u32(core::type_word::unsigned_integer, fade_elapsed_);
    } else if (core::names_property(id, p::animator)) {
        out.set_u32(core::type_word::object_link, animator_);
    } else if (core::names_property(id, p::channel_weights)) {
        // This is the handle of the opened record, not the value that was given to set_property to
        // open it.
        out.set_u32(core::type_word::unsigned_integer, channel_weights_);
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

bool TrackMixer::set_property(uint32_t id, const core::Property& value) {
    namespace p = track_mixer_property;
    const uint32_t word = value.get_u32();
    TrackMixer* const named = find_mixer(word);
    // Slot ids are consecutive, so the distance from the first one is the slot index. The value
    // names an animation, and any animator already in the slot is replaced.
    if (id >= p::first_slot && id <= p::last_slot) {
        const Skeleton* const skeleton = find_skeleton();
        if (get_type() != TrackMixerType::SlotTrack || skeleton == nullptr) {
            return false;
        }
        core::ObjectHandle& slot = slots_[id - p::first_slot];
        if (Animator* const old = find_animator(slot)) {
            core::destroy_object(old);
        }
        Animator* const animator = animator_server.create_animator(false);
        KeyEntry keys[maximum_skeleton_channels];
        const uint32_t count = read_skeleton_keys(skeleton->get_view(), keys);
        animator->bind(word, skeleton->get_channel_count(), keys, count);
        animator->set_context_handle(get_handle());
        core::ServerObject::attach_to_owner(animator, this);
        slot = animator->get_handle();
        return true;
    }
    switch (id) {
    case p::flags:
        flags_ = word;
        return true;
    case p::mixer_type:
        // Setting the current type again succeeds. Otherwise the type can only be changed away
        // from the initial group type, so a mixer takes on another type once and keeps it.
        if (word == mixer_type_) {
            return true;
        }
        // Types beyond the rest-pose track have no meaning.
        if (get_type() != TrackMixerType::GroupTrack || word > last_mixer_type) {
            return false;
        }
        mixer_type_ = word;
        // Decides whether save writes the slot handles.
        has_slots_ = get_type() == TrackMixerType::SlotTrack;
        return true;
    case p::fade_duration:
        // Makes the fade run from the next advance on. The elapsed time is not reset, so a new
        // fade set up through properties also needs its elapsed time set.
        fade_duration_ = word;
        return true;
    case p::parent: {
        if (word == 0) {
            detach_from_parent();
            return true;
        }
        return named != nullptr && named->append_child(this);
    }
    case p::next_sibling:
        // Moves the named mixer next to this one; this mixer stays where it is.
        return named != nullptr && insert_after(named);
    case p::previous_sibling:
        return named != nullptr && insert_before(named);
    case p::first_child:
        return named != nullptr && prepend_child(named);
    case p::last_child:
        return named != nullptr && append_child(named);
    case p::mixing_type:
        // A type the mixing rule does not know would end the program when mixed.
        if (word > static_cast<uint32_t>(TrackMixingType::Additive)) {
            return false;
        }
        mixing_type_ = word;
        return true;
    case p::key:
        key_ = word;
        return true;
    case p::weight:
        weight_ = value.get_float();
        // A weight set directly cancels a running fade, which would otherwise overwrite it. When
        // both are set, the weight has to come before the fade duration.
        fade_duration_ = 0;
        return true;
    case p::fade_from:
        fade_from_ = std::clamp(value.get_float(), 0.0f, 1.0f);
        return true;
    case p::fade_to:
        fade_to_ = std::clamp(value.get_float(), 0.0f, 1.0f);
        return true;
    case p::fade_elapsed:
        fade_elapsed_ = word;
        return true;
    case p::channel_weights: {
        // The old record goes first, so a refused new one leaves the mixer with no record at all.
        destroy_resource(channel_weights_);
        channel_weights_ = 0;
        if (word == 0) {
            return true;
        }
        const core::ObjectHandle record = core::resource_server.open_resource(word)->get_handle();
        if (!check_channel_weights(record)) {
            // The record was opened just above and no field names it yet, so it has to be released
            // here.
            destroy_resource(record);
            return false;
        }
        channel_weights_ = record;
        return true;
    }
    default:
        return ServerObject::set_property(id, value);
    }
}

// The order of the fields is the stream format and must match load. The skeleton and the tree
// links are not written, so they have to be set again after loading.
void TrackMixer::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, mixer_type_);
    core::write_u32(stream, mixing_type_);
    core::write_u32(stream, key_);
    core::write_u32(stream, flags_);
    core::write_f32(stream, weight_);
    core::write_f32(stream, fade_from_);
    core::write_f32(stream, fade_to_);
    core::write_u32(stream, fade_duration_);
    core::write_u32(stream, fade_elapsed_);
    core::write_u32(stream, channel_weights_);
    core::write_u32(stream, animator_);
    // Tells load whether the eight slot handles follow.
    core::write_u8(stream, has_slots_ ? 1 : 0);
    if (has_slots_) {
        for (const core::ObjectHandle slot : slots_) {
            core::write_u32(stream, slot);
        }
    }
}

bool TrackMixer::load(storage::LoadStream& stream) {
    uint8_t has_slots = 0;
    // Links, skeleton and slots are cleared before anything is read, so they hold no old handles
    // even if the load fails early.
    reset_links();
    skeleton_ = 0;
    std::fill(std::begin(slots_), std::end(slots_), 0);
    if (!ServerObject::load(stream) || !core::read_u32(stream, mixer_type_) || !core::read_u32(stream, mixing_type_) ||
        !core::read_u32(stream, key_) || !core::read_u32(stream, flags_) || !core::read_f32(stream, weight_) ||
        !core::read_f32(stream, fade_from_) || !core::read_f32(stream, fade_to_) ||
        !core::read_u32(stream, fade_duration_) || !core::read_u32(stream, fade_elapsed_) ||
        !core::read_u32(stream, channel_weights_) || !core::read_u32(stream, animator_) ||
        !core::read_u8(stream, has_slots)) {
        return false;
    }
    // Type words are range-checked because later code casts them to enums. Nonzero handles must
    // already resolve, so the channel-weight resources and animators have to be loaded before the
    // mixers that use them.
    if (mixer_type_ > last_mixer_type || mixing_type_ > static_cast<uint32_t>(TrackMixingType::Additive) ||
        (channel_weights_ != 0 && core::find_resource_object(channel_weights_) == nullptr) ||
        (animator_ != 0 && find_animator(animator_) == nullptr)) {
        return false;
    }
    has_slots_ = has_slots != 0;
    if (has_slots_) {
        for (core::ObjectHandle& slot : slots_) {
            if (!core::read_u32(stream, slot) || (slot != 0 && find_animator(slot) == nullptr)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace zolt::animation

/*
 * Keeps each placement's world and local transform consistent while doing as little work as
 * possible. Setters store one side as given, clear the validity bit of the other side and pass the
 * change down to children and copies; getters in the header land in update_values, which first
 * brings the copy source, track sample or parent up to date and then derives what is missing.
 * Links are made only after depends_on has ruled out a cycle, and both walks rely on that to end.
 * The walks share file-level stacks, so the code must run on one thread.
 */
#include "zolt/core/placement/placement.h"

#include <algorithm>
#include <initializer_list>

#include "libs/utility/fatal_error.h"
#include "libs/utility/ring_list.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/placement/placement_track.h"

namespace zolt::core {

using geometry::Quaternion;
using geometry::Vector3;
namespace validity = placement_validity;
namespace authority = placement_authority;

namespace {

// Resolving walks the placements a value depends on with this stack instead
// of recursing, so a long chain costs no machine stack. Without cycles a
// placement is on it at most once.
struct ResolveStep {
    // Stays on the stack until everything it depends on is current, and is then looked at again.
    Placement* placement;
    // Validity bits the placement above on the stack, or the caller, is waiting for.
    uint8_t needed;
};
// update_values counts its depth from zero at each call, so a second walk begun inside a running
// one would overwrite these steps.
ResolveStep resolve_stack[placement_capacity];
// depends_on marks a placement when it pushes it, so one walk enters each at most once and the
// capacity is enough.
const Placement* dependency_stack[placement_capacity];

// A change goes down parent and copy links by direct calls for this many
// levels, and below them on a stack of its own, in the same order, so that a
// long chain costs no machine stack. A placement has one parent and one copy
// source, so at most two steps wait for it at a time.
constexpr uint32_t change_call_levels = 32;
// The kind of change is not stored: a step is told with the bits of the run that pops it.
struct ChangeStep {
    Placement* placement;
    // Tells take_change that the copied values went stale, not just those derived through the
    // parent.
    bool from_copy_source;
};
// Two steps per placement, 2 * 15000 = 30000: one as a child and one as a copy.
constexpr uint32_t change_capacity = 2 * placement_capacity;
ChangeStep change_stack[change_capacity];
// Shared by nested runs; a run pops down to the height it found, leaving the steps below to the
// run that pushed them.
uint32_t change_top = 0;
// Direct calls in progress. It stays at 32 during a run of the stack, so steps taken there push
// their dependents instead of calling them.
uint32_t change_depth = 0;
// Whether a run of the stack is under way, which takes the steps pushed.
bool changes_on_stack = false;

// Modes 0 and 2 read the source's world values, 1 and 3 its local ones.
bool copies_from_world(uint8_t mode) {
    return mode == copy_mode::world_to_world || mode == copy_mode::world_to_local;
}

// Modes 0 and 3 make the world values of the copy the given ones, 1 and 2 the local ones.
bool copies_into_world(uint8_t mode) {
    return mode == copy_mode::world_to_world || mode == copy_mode::local_to_world;
}

// The validity bits of the values a change of `what` touches.
uint8_t values_of_change(uint32_t what, uint8_t position_bit, uint8_t rotation_bit) {
    // A caller passes 0 for a value it wants left out: a change of both with bits 0 and 2 gives 2.
    return static_cast<uint8_t>(((what & placement_change::position) ? position_bit : 0) |
                                ((what & placement_change::rotation) ? rotation_bit : 0));
}

// The links form a circle, so the walk ends on coming back to first; a null first is an empty
// ring.
template <typename Next, typename Visit>
void for_each_in_ring(Placement* first, Next get_next, Visit visit) {
    if (first == nullptr) {
        return;
    }
    Placement* placement = first;
    do {
        Placement* const next = get_next(placement);
        visit(placement);
        placement = next;
    } while (placement != first);
}

}  // namespace

// A placement whose ring links point to itself is alone in that ring. Authority 0 means that both
// world values are the given ones.
void Placement::reset_fields() {
    parent_ = nullptr;
    next_child_ = previous_child_ = this;
    first_child_placement_ = nullptr;
    copy_source_ = nullptr;
    next_copy_ = previous_copy_ = this;
    first_copy_ = nullptr;
    authority_ = 0;
    validity_ = 0;
    copy_mode_ = copy_mode::world_to_local;
    notifying_attached_object_ = false;
    world_position_ = local_position_ = {};
    world_rotation_ = local_rotation_ = geometry::identity_quaternion();
    change_count_ = 0;
    track_ = nullptr;
    attached_object_ = 0;
}

// With no parent, local equals world, so all four values at the origin can be marked valid at
// once.
void Placement::initialize(uint32_t) {
    reset_fields();
    validity_ = validity::values;
}

// The track goes first, while its sample can still be read. Both loops end because each pass takes
// the head out of its ring.
void Placement::finalize() {
    remove_track();
    attached_object_ = 0;
    // Children stay where they are in the world. One that a track or a copy
    // source drives keeps following it: given world values would shut it out.
    while (Placement* const child = first_child_placement_) {
        // The world pose has to be read while the child is still linked, since a child with given
        // local values computes it through this placement. Making it the given pose lets it
        // outlive the link.
        if (child->track_ == nullptr && child->copy_source_ == nullptr) {
            const Vector3 position = child->get_world_position();
            const Quaternion rotation = child->get_world_rotation();
            child->set_world_position(position);
            child->set_world_rotation(rotation);
        }
        // The change is told after unlinking, so that derived values are worked out again without
        // the old parent.
        child->unlink_parent();
        child->notify_changed(placement_change::both);
    }
    unlink_parent();
    unlink_copy_source();
    while (Placement* const copy = first_copy_) {
        // Losing its source also resets a copy to the origin of the space it was copied into.
        copy->set_copy_source(nullptr);
    }
}

// Brings at least the needed values up to date. In the slow path the top step either pushes the
// one dependency that is not current or finishes and comes off. With A under B under C, all stale,
// the stack grows A, B, C and resolves C, then B, then A.
void Placement::update_values(uint8_t needed) {
    // The common case: only derived values are missing and the parent is
    // current.
    if ((copy_source_ == nullptr || (validity_ & validity::copy_applied)) &&
        (track_ == nullptr || (validity_ & validity::keyframes_sampled)) &&
        (parent_ == nullptr || parent_->is_current(validity::world))) {
        resolve_missing(needed);
        return;
    }
    uint32_t depth = 0;
    auto push = [&](Placement* placement, uint8_t values) {
        // Without cycles the stack cannot outgrow the number of placements, so a full stack means
        // a loop of links.
        if (depth == placement_capacity) {
            ZOLT_PANIC("placement 0x%08x depends on itself", placement->get_handle());
        }
        resolve_stack[depth++] = {placement, values};
    };
    push(this, needed);
    while (depth > 0) {
        // Taken as a copy, because push writes to the same array.
        const ResolveStep step = resolve_stack[depth - 1];
        Placement* const placement = step.placement;
        if (placement->copy_source_ != nullptr && !(placement->validity_ & validity::copy_applied)) {
            Placement* const source = placement->copy_source_;
            const uint8_t source_values = copies_from_world(placement->copy_mode_) ? validity::world : validity::local;
            if (!source->is_current(source_values)) {
                push(source, source_values);
                // The step stays below its source and is examined from the start once the source
                // has come off.
                continue;
            }
            placement->apply_copy_source();
        }
        if (placement->track_ != nullptr && !(placement->validity_ & validity::keyframes_sampled)) {
            placement->sample_track();
        }
        // Worked out only now, because applying a copy or sampling clears the bits of the other
        // space. With world position (1) needed and validity 44 after sampling, bit 1 is still
        // missing.
        const uint8_t missing = step.needed & ~placement->validity_;
        if (missing != 0) {
            Placement* const parent = placement->parent_;
            if (parent != nullptr && !parent->is_current(validity::world)) {
                push(parent, validity::world);
                continue;
            }
            placement->resolve_missing(missing);
        }
        --depth;
    }
}

// The source's values must already be current; they are read straight from its fields. Mode
// world_to_local turns validity 15 into 28: local values valid, world values to be derived, copy
// applied.
void Placement::apply_copy_source() {
    const Placement* const source = copy_source_;
    const bool from_world = copies_from_world(copy_mode_);
    const Vector3 position = from_world ? source->world_position_ : source->local_position_;
    const Quaternion rotation = from_world ? source->world_rotation_ : source->local_rotation_;
    if (copies_into_world(copy_mode_)) {
        world_position_ = position;
        world_rotation_ = rotation;
        validity_ = static_cast<uint8_t>((validity_ | validity::world) & ~validity::local);
    } else {
        local_position_ = position;
        local_rotation_ = rotation;
        validity_ = static_cast<uint8_t>((validity_ | validity::local) & ~validity::world);
    }
    validity_ |= validity::copy_applied;
}

// Samples at the playback time, while the local setters write keyframes at the record time. The
// world values are dropped because they were derived from the previous sample.
void Placement::sample_track() {
    const uint32_t time = placement_server.get_playback_time();
    local_position_ = track_->sample_position(placement_server.get_position_keyframes(), time);
    local_rotation_ = track_->sample_rotation(placement_server.get_rotation_keyframes(), time);
    validity_ = static_cast<uint8_t>((validity_ | validity::local | validity::keyframes_sampled) & ~validity::world);
}

// Position and rotation are resolved separately, so reading one does not pay for the other. Either
// call makes both the world and the local value of its kind valid.
void Placement::resolve_missing(uint8_t needed) {
    const uint8_t missing = needed & ~validity_;
    if (missing & (validity::world_position | validity::local_position)) {
        resolve_position();
    }
    if (missing & (validity::world_rotation | validity::local_rotation)) {
        resolve_rotation();
    }
}

// Under an unrotated parent at (10, 0, 0), a given local (1, 2, 3) yields world (11, 2, 3), and
// the same world value given yields the local one back. The parent's rotation is needed too, which
// is why callers require both of its world values.
void Placement::resolve_position() {
    const Placement* const parent = parent_;
    if (authority_ & authority::position) {
        world_position_ = parent != nullptr
                              ? geometry::rotate(parent->world_rotation_, local_position_) + parent->world_position_
                              : local_position_;
    } else {
        local_position_ = parent != nullptr ? geometry::rotate(geometry::conjugate(parent->world_rotation_),
                                                               world_position_ - parent->world_position_)
                                            : world_position_;
    }
    validity_ |= validity::world_position | validity::local_position;
}

// The conjugate undoes a rotation only at unit length, so products are normalized to keep rounding
// from building up along a chain.
void Placement::resolve_rotation() {
    const Placement* const parent = parent_;
    if (authority_ & authority::rotation) {
        world_rotation_ =
            parent != nullptr ? geometry::normalize(parent->world_rotation_ * local_rotation_) : local_rotation_;
    } else {
        local_rotation_ = parent != nullptr
                              ? geometry::normalize(geometry::conjugate(parent->world_rotation_) * world_rotation_)
                              : world_rotation_;
    }
    validity_ |= validity::world_rotation | validity::local_rotation;
}

// Moves the origin to this placement, then undoes its rotation: with the placement unrotated at
// (10, 0, 0), the point (12, 0, 0) becomes (2, 0, 0).
Vector3 Placement::world_to_local(const Vector3& point) {
    const Vector3 position = get_world_position();
    return geometry::rotate(geometry::conjugate(get_world_rotation()), point - position);
}

// The handle is looked up at every call, and one that gives no object is passed over in silence.
void Placement::tell_attached_object() {
    if (notifying_attached_object_) {
        return;
    }
    if (ServerObject* const attached = get_object(attached_object_)) {
        notifying_attached_object_ = true;
        attached->placement_changed();
        notifying_attached_object_ = false;
    }
}

// Used by setters, which have already fixed their own validity bits and count, so the change
// starts at the dependents and always includes the children.
void Placement::notify_dependents(uint32_t what) {
    // A change told while another travels (an attached object that moves a
    // placement) is told whole before the call returns.
    const bool outer_run = changes_on_stack;
    // With the flag cleared, a nested change that reaches the stack runs its own loop instead of
    // leaving its steps to the outer one.
    changes_on_stack = false;
    tell_dependents(what, true);
    changes_on_stack = outer_run;
}

// Unlike notify_dependents, this sends the change through the placement itself first, clearing its
// derived values and possibly ending there.
void Placement::propagate_change(uint32_t what, bool given_values_changed) {
    const bool outer_run = changes_on_stack;
    changes_on_stack = false;
    take_change(what, given_values_changed, false);
    changes_on_stack = outer_run;
}

// Children are told before copies, each with everything below it before the next.
void Placement::tell_dependents(uint32_t what, bool children) {
    const bool direct = change_depth < change_call_levels;
    // Steps below this height belong to runs already under way and must not be turned round or
    // popped here.
    const uint32_t base = change_top;
    if (direct) {
        ++change_depth;
    }
    if (children) {
        for_each_in_ring(
            first_child_placement_, [](Placement* p) { return p->next_child_; },
            [what, direct](Placement* child) {
                direct ? child->take_change(what, false, false) : push_change(child, false);
            });
    }
    for_each_in_ring(
        first_copy_, [](Placement* p) { return p->next_copy_; },
        [what, direct](Placement* copy) { direct ? copy->take_change(what, false, true) : push_change(copy, true); });
    if (direct) {
        --change_depth;
        return;
    }
    // Last pushed, first told: turned round, the steps come off in the order
    // the direct calls take, each with all below it before the next.
    std::reverse(change_stack + base, change_stack + change_top);
    // Inside a run the pushed steps are left to the loop already going, which pops them before its
    // older ones.
    if (!changes_on_stack) {
        changes_on_stack = true;
        while (change_top > base) {
            const ChangeStep step = change_stack[--change_top];
            step.placement->take_change(what, false, step.from_copy_source);
        }
        changes_on_stack = false;
    }
}

void Placement::push_change(Placement* placement, bool from_copy_source) {
    if (change_top == change_capacity) {
        ZOLT_PANIC("placement changes pending beyond %u", change_capacity);
    }
    change_stack[change_top++] = {placement, from_copy_source};
}

// Clears the derived values the change makes stale and passes it on only if a valid one was lost
// or the given ones changed. With local values given and validity 15, a parent's move clears bit
// 1, leaving 14, and goes on to the children; a second move before any read finds nothing to clear
// and stops here, though it is still counted.
void Placement::take_change(uint32_t what, bool given_values_changed, bool from_copy_source) {
    if (from_copy_source) {
        // The copied values themselves go stale; if they were applied,
        // someone may have read them.
        given_values_changed = (validity_ & validity::copy_applied) != 0;
        validity_ &= static_cast<uint8_t>(~validity::copy_applied);
    }
    count_change();
    uint8_t invalidated = 0;
    if (what & placement_change::position) {
        const uint8_t derived =
            (authority_ & authority::position) ? validity::world_position : validity::local_position;
        invalidated |= validity_ & derived;
        validity_ &= static_cast<uint8_t>(~derived);
    }
    if (what & placement_change::rotation) {
        const uint8_t derived =
            (authority_ & authority::rotation) ? validity::world_rotation : validity::local_rotation;
        invalidated |= validity_ & derived;
        validity_ &= static_cast<uint8_t>(~derived);
    }
    // A value nobody read since it last became invalid cannot be held stale
    // anywhere below.
    if (invalidated == 0 && !given_values_changed) {
        return;
    }
    // World values that are themselves given do not show up in invalidated. A world_to_world copy
    // has authority 0, so a change of both gives 3 here, and its children are told even when its
    // local values were not valid.
    const uint8_t given_world =
        values_of_change(what, (authority_ & authority::position) ? 0 : validity::world_position,
                         (authority_ & authority::rotation) ? 0 : validity::world_rotation);
    // Children read only the world values; copies may read the local ones.
    tell_dependents(what, (invalidated & validity::world) != 0 || (given_values_changed && given_world != 0));
}

void Placement::notify_changed(uint32_t what) {
    propagate_change(what, false);
}

// The given values count as changed only if the old sample had been taken; otherwise nothing can
// have been computed from it.
void Placement::resample_track() {
    const bool was_sampled = (validity_ & validity::keyframes_sampled) != 0;
    validity_ &= static_cast<uint8_t>(~validity::keyframes_sampled);
    propagate_change(placement_change::both, was_sampled);
}

// The early return needs world authority as well as equal values: when local is given, even an
// equal position must still switch authority.
void Placement::set_world_position(const Vector3& position) {
    if (!(authority_ & authority::position) && geometry::equal_xyz(position, world_position_)) {
        return;
    }
    world_position_ = {position.x, position.y, position.z};
    authority_ &= static_cast<uint8_t>(~authority::position);
    validity_ = static_cast<uint8_t>((validity_ | validity::world_position) & ~validity::local_position);
    count_change();
    notify_dependents(placement_change::position);
}

// On a tracked placement a later read gives the sample at the playback time, which need not be the
// position passed here.
void Placement::set_local_position(const Vector3& position) {
    if (track_ != nullptr) {
        const float value[4] = {position.x, position.y, position.z, 0};
        track_->positions.write(placement_server.get_position_keyframes(), placement_server.get_record_time(), value);
        // An unsampled track needs nothing more, as the next read samples it with the new keyframe
        // in place.
        if (validity_ & validity::keyframes_sampled) {
            resample_track();
        }
        return;
    }
    if ((authority_ & authority::position) && geometry::equal_xyz(position, local_position_)) {
        return;
    }
    local_position_ = {position.x, position.y, position.z};
    authority_ |= authority::position;
    // Validity 15 becomes 14: the world position has to be derived again, the rotations stay
    // valid.
    validity_ = static_cast<uint8_t>((validity_ | validity::local_position) & ~validity::world_position);
    count_change();
    notify_dependents(placement_change::position);
}

void Placement::set_world_rotation(const Quaternion& rotation) {
    if (!(authority_ & authority::rotation) && geometry::equal_xyzw(rotation, world_rotation_)) {
        return;
    }
    world_rotation_ = rotation;
    authority_ &= static_cast<uint8_t>(~authority::rotation);
    validity_ = static_cast<uint8_t>((validity_ | validity::world_rotation) & ~validity::local_rotation);
    // Counted and told like the other setters: an attached visual, light or
    // camera must not keep a stale rotation.
    count_change();
    // Positions are told as well, because turning a parent moves its children in the world.
    notify_dependents(placement_change::both);
}

void Placement::set_local_rotation(const Quaternion& rotation) {
    if (track_ != nullptr) {
        const float value[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
        track_->rotations.write(placement_server.get_rotation_keyframes(), placement_server.get_record_time(), value);
        if (validity_ & validity::keyframes_sampled) {
            resample_track();
        }
        return;
    }
    if ((authority_ & authority::rotation) && geometry::equal_xyzw(rotation, local_rotation_)) {
        return;
    }
    local_rotation_ = rotation;
    authority_ |= authority::rotation;
    validity_ = static_cast<uint8_t>((validity_ | validity::local_rotation) & ~validity::world_rotation);
    count_change();
    notify_dependents(placement_change::both);
}

// Follows parent and copy links upward from the start, which itself counts, so a placement depends
// on itself and cannot become its own parent or source.
bool Placement::depends_on(const Placement* from, const Placement* target) {
    if (from == nullptr) {
        return false;
    }
    // A fresh mark for each walk saves clearing the marks of the previous one.
    const uint32_t mark = placement_server.take_visit_mark();
    uint32_t depth = 0;
    dependency_stack[depth++] = from;
    from->visit_mark_ = mark;
    while (depth > 0) {
        const Placement* const placement = dependency_stack[--depth];
        if (placement == target) {
            return true;
        }
        for (const Placement* next : {placement->parent_, placement->copy_source_}) {
            if (next != nullptr && next->visit_mark_ != mark) {
                next->visit_mark_ = mark;
                dependency_stack[depth++] = next;
            }
        }
    }
    return false;
}

// The placement must be out of any child ring; appending overwrites its links, and an old ring
// would still point to it.
void Placement::link_parent(Placement* parent) {
    parent_ = parent;
    using ChildRing = RingList<Placement, &Placement::next_child_, &Placement::previous_child_>;
    ChildRing::append(parent->first_child_placement_, this);
}

void Placement::unlink_parent() {
    if (parent_ == nullptr) {
        return;
    }
    using ChildRing = RingList<Placement, &Placement::next_child_, &Placement::previous_child_>;
    ChildRing::remove(parent_->first_child_placement_, this);
    // Leaves the placement as a ring of one, ready to be appended elsewhere.
    next_child_ = previous_child_ = this;
    parent_ = nullptr;
}

void Placement::link_copy_source(Placement* source) {
    copy_source_ = source;
    RingList<Placement, &Placement::next_copy_, &Placement::previous_copy_>::append(source->first_copy_, this);
}

void Placement::unlink_copy_source() {
    if (copy_source_ == nullptr) {
        return;
    }
    using CopyRing = RingList<Placement, &Placement::next_copy_, &Placement::previous_copy_>;
    CopyRing::remove(copy_source_->first_copy_, this);
    next_copy_ = previous_copy_ = this;
    copy_source_ = nullptr;
}

// The given values are kept: with local ones given the placement moves into the new parent's
// space, with world ones given it stays in place. Null makes it parentless.
bool Placement::set_parent(Placement* parent) {
    if (parent == parent_) {
        return true;
    }
    if (depends_on(parent, this)) {
        return false;
    }
    unlink_parent();
    if (parent != nullptr) {
        link_parent(parent);
    }
    // Told after linking, so that anything reading in response resolves through the new parent.
    notify_changed(placement_change::both);
    return true;
}

// Null takes the same path as a new source, so removal resets the given values too. Naming the
// current source again unlinks and relinks it, which moves this copy to the end of the ring.
bool Placement::set_copy_source(Placement* source) {
    if (source == nullptr && copy_source_ == nullptr) {
        return true;
    }
    if (depends_on(source, this)) {
        return false;
    }
    unlink_copy_source();
    if (source != nullptr) {
        link_copy_source(source);
    }
    // The given values start from the origin until the copy is applied.
    if (copies_into_world(copy_mode_)) {
        // The copy mode decides authority, overriding what earlier setters chose. Assigning
        // validity outright also clears copy_applied, so the next read fetches from the source.
        authority_ = 0;
        world_position_ = {};
        world_rotation_ = geometry::identity_quaternion();
        validity_ = validity::world;
    } else {
        authority_ = authority::position | authority::rotation;
        local_position_ = {};
        local_rotation_ = geometry::identity_quaternion();
        validity_ = validity::local;
    }
    count_change();
    notify_dependents(placement_change::both);
    return true;
}

bool Placement::set_copy_mode(uint32_t mode) {
    if (mode > copy_mode::local_to_world || track_ != nullptr) {
        return false;
    }
    if (mode == copy_mode_) {
        return true;
    }
    copy_mode_ = static_cast<uint8_t>(mode);
    if (copy_source_ != nullptr) {
        // A new mode can change which space is given, so the link is set up again to reset
        // authority and values to match.
        set_copy_source(copy_source_);
    }
    return true;
}

// An existing track is kept and counts as success.
bool Placement::create_track() {
    if (copy_source_ != nullptr) {
        return false;
    }
    if (track_ != nullptr) {
        return true;
    }
    // Asked before the pose is set, so a refusal leaves authority and values untouched.
    if (!placement_server.has_free_track()) {
        return false;
    }
    // Setting the pose again makes the local values the given ones.
    const Vector3 position = get_local_position();
    const Quaternion rotation = get_local_rotation();
    // These calls must precede taking the track; once track_ is set, the setters write keyframes
    // instead.
    set_local_position(position);
    set_local_rotation(rotation);
    track_ = placement_server.take_track(this, position, rotation);
    validity_ &= static_cast<uint8_t>(~validity::keyframes_sampled);
    return true;
}

// Sampling has to happen while the track is still attached, since the pose left in the local
// fields comes from it.
void Placement::remove_track() {
    if (track_ == nullptr) {
        return;
    }
    // The placement keeps the pose it has now.
    bring_up_to_date(validity::local);
    placement_server.give_back_track(track_);
    track_ = nullptr;
    validity_ &= static_cast<uint8_t>(~validity::keyframes_sampled);
}

// The base pose is taken before anything is dropped, because dropping can change what the track
// yields at the current time.
void Placement::drop_keyframes_before(uint32_t time) {
    if (track_ == nullptr) {
        return;
    }
    // Before its first remaining keyframe the track holds the pose it has now.
    track_->base_position = get_local_position();
    track_->base_rotation = get_local_rotation();
    // Kept in two variables so that both channels are dropped; joined by || in one expression, the
    // second would be skipped whenever the first succeeded.
    const bool positions_dropped = track_->positions.drop_before(placement_server.get_position_keyframes(), time);
    const bool rotations_dropped = track_->rotations.drop_before(placement_server.get_rotation_keyframes(), time);
    if ((positions_dropped || rotations_dropped) && (validity_ & validity::keyframes_sampled)) {
        resample_track();
    }
}

void Placement::drop_keyframes_after(uint32_t time) {
    if (track_ == nullptr) {
        return;
    }
    const bool positions_dropped = track_->positions.drop_after(placement_server.get_position_keyframes(), time);
    const bool rotations_dropped = track_->rotations.drop_after(placement_server.get_rotation_keyframes(), time);
    if ((positions_dropped || rotations_dropped) && (validity_ & validity::keyframes_sampled)) {
        resample_track();
    }
}

// The base pose is not touched here, unlike in drop_keyframes_before.
void Placement::drop_all_keyframes() {
    if (track_ == nullptr) {
        return;
    }
    const bool positions_dropped = track_->positions.drop_all(placement_server.get_position_keyframes());
    const bool rotations_dropped = track_->rotations.drop_all(placement_server.get_rotation_keyframes());
    if ((positions_dropped || rotations_dropped) && (validity_ & validity::keyframes_sampled)) {
        resample_track();
    }
}

Placement* get_placement_object(ObjectHandle handle) {
    // Guards the cast below: the server registered for placements has to be this one.
    if (get_server(server_type::placement) != &placement_server) {
        return nullptr;
    }
    ServerObject* const object = resolve_handle(handle);
    // The type comes from the object's own handle, because the one passed in may be an alias.
    if (object == nullptr || get_handle_server_type(object->get_handle()) != server_type::placement) {
        return nullptr;
    }
    return static_cast<Placement*>(object);
}

// Null while the root alias does not lead to a placement, so callers must check.
Placement* get_root_placement() {
    return get_placement_object(root_placement_alias);
}

}  // namespace zolt::core

/*
 * Owns the keyframe tracks and the two clocks, and streams the whole placement world. Tracks come
 * from a fixed pool and hang in a ring whose head is the oldest; a new playback time is stored and
 * then each track's owner resamples. Saving writes the objects, the parent pairs, the copy-source
 * pairs and the tracks, with handle 0 closing each of the last three. Loading runs in that same
 * order, because links and tracks name placements by handle and these must already exist.
 */
#include "zolt/core/placement/placement_server.h"

#include <new>
#include <utility>
#include <vector>

#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/stream_words.h"

namespace zolt::core {

using geometry::Quaternion;
using geometry::Vector3;

PlacementServer placement_server;

namespace {

// Marks a missing link in the tables built by load_links; real slots are indexes below
// placement_capacity.
constexpr uint32_t no_slot = 0xFFFFFFFF;

template <typename Visit>
void for_each_live_placement(const ServerBase& server, Visit visit) {
    const ObjectList& live = server.get_live_list();
    // The live list is a ring, so the walk ends when the next object would be the head again. The
    // next object is fetched before the visit, so the visit may unlink the one it is given.
    for (ServerObject* object = live.get_head(); object != nullptr;) {
        ServerObject* const next =
            ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
        visit(static_cast<Placement*>(object));
        object = next;
    }
}

bool read_floats(storage::LoadStream& stream, float* values, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        if (!read_f32(stream, values[index])) {
            return false;
        }
    }
    return true;
}

void write_keyframes(storage::SaveStream& stream, const KeyframeList& list, const KeyframePool& pool, uint32_t lanes) {
    write_u32(stream, list.count(pool));
    // An empty list is just its count of 0. Leaving here also protects the loop below, which reads
    // a keyframe before it tests anything.
    if (list.is_empty()) {
        return;
    }
    uint32_t index = list.head;
    do {
        write_u32(stream, pool[index].time);
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            write_f32(stream, pool[index].value[lane]);
        }
        index = pool[index].next;
    } while (index != list.head);
}

// Keyframes must come in strictly increasing time order.
bool read_keyframes(storage::LoadStream& stream, KeyframeList& list, KeyframePool& pool, uint32_t lanes) {
    uint32_t count = 0;
    if (!read_u32(stream, count)) {
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t time = 0;
        // Positions fill three lanes and leave the fourth at 0, since the list copies four floats
        // whatever the kind.
        float value[4] = {0, 0, 0, 0};
        if (!read_u32(stream, time) || !read_floats(stream, value, lanes)) {
            return false;
        }
        // An equal time is refused as well: write would overwrite the earlier keyframe and the
        // list would end up shorter than its count. In rising order each write finds its place at
        // the tail in one step.
        if (!list.is_empty() && !is_time_before(pool[list.get_tail(pool)].time, time)) {
            return false;
        }
        // Fails when the keyframe pool has run out, which refuses the whole load.
        if (!list.write(pool, time, value)) {
            return false;
        }
    }
    return true;
}

// Whether following parent and copy-source links from some slot comes back
// to it. Each slot has at most these two links. A cycle runs through linked
// slots only, so the walks start at those: a world's few links cost their
// own number of steps, not the pool's.
bool has_dependency_cycle(const std::vector<uint32_t>& parent_of, const std::vector<uint32_t>& source_of,
                          const std::vector<uint32_t>& linked) {
    // A depth-first walk with its own stack, so a long chain of parents cannot exhaust the call
    // stack. Meeting an on_path slot closes a cycle; meeting a finished one does not, so a
    // placement whose parent and copy source are the same slot passes.
    enum : uint8_t { unvisited, on_path, finished };
    const uint32_t count = static_cast<uint32_t>(parent_of.size());
    std::vector<uint8_t> state(count, unvisited);
    // Each entry holds a slot and the link to try next: 0 the parent, 1 the copy source, 2 none
    // left. If A's parent is B and B's copy source is A, the walk goes A, B, finds no parent for
    // B, then meets A on the path and returns true.
    std::vector<std::pair<uint32_t, uint8_t>> path;
    for (const uint32_t start : linked) {
        // A slot with both links is listed twice, and others may have been reached from an earlier
        // start.
        if (state[start] != unvisited) {
            continue;
        }
        state[start] = on_path;
        path.emplace_back(start, 0);
        while (!path.empty()) {
            const uint32_t slot = path.back().first;
            const uint8_t link = path.back().second;
            if (link == 2) {
                state[slot] = finished;
                path.pop_back();
                continue;
            }
            // Advanced before anything is pushed, so that the walk resumes at the following link
            // when it returns to this slot.
            ++path.back().second;
            const uint32_t next = link == 0 ? parent_of[slot] : source_of[slot];
            if (next == no_slot) {
                continue;
            }
            if (state[next] == on_path) {
                return true;
            }
            if (state[next] == unvisited) {
                state[next] = on_path;
                path.emplace_back(next, 0);
            }
        }
    }
    return false;
}

}  // namespace

void PlacementServer::reset_track_clocks() {
    playback_time_ = 0;
    record_time_ = 0;
}

void PlacementServer::register_server() {
    ServerBase::register_server();
    reset_track_clocks();
    Placement* const root = create_placement();
    // A slot that still names a live object keeps it.
    alias_server.set_alias(root_placement_alias, root->get_handle());
}

void PlacementServer::start() {
    ServerBase::register_server();
    reset_track_clocks();
}

uint32_t PlacementServer::set_playback_time(uint32_t time) {
    const uint32_t previous = playback_time_;
    // The clock is stored before the walk, so a resample that reads it gets the new time.
    playback_time_ = time;
    for_each_track([](KeyframeTrack* track) { track->owner->resample_track(); });
    return previous;
}

uint32_t PlacementServer::set_record_time(uint32_t time) {
    const uint32_t previous = record_time_;
    // No track is resampled, as samples are taken at the playback time.
    record_time_ = time;
    return previous;
}

KeyframeTrack* PlacementServer::take_track(Placement* owner, const Vector3& position, const Quaternion& rotation) {
    // Checked before allocating, so a full pool gives null and changes nothing.
    if (!tracks_.has_free_block()) {
        return nullptr;
    }
    auto* const track = new (tracks_.allocate(sizeof(KeyframeTrack))) KeyframeTrack;
    track->initialize(owner, position, rotation);
    if (track_ring_ == nullptr) {
        track_ring_ = track;
    } else {
        // The new track goes between the last one and the head, which keeps the ring in the order
        // of taking. The caller must store the result in the owner's track_, as load_tracks does.
        KeyframeTrack* const last = track_ring_->previous;
        track->previous = last;
        track->next = track_ring_;
        last->next = track;
        track_ring_->previous = track;
    }
    return track;
}

void PlacementServer::give_back_track(KeyframeTrack* track) {
    // The keyframes live in pools of their own and must go back while the track still holds their
    // lists. The owner's track_ is not cleared here, so the caller must stop using it.
    track->positions.drop_all(position_keyframes_);
    track->rotations.drop_all(rotation_keyframes_);
    // A ring of one points to itself: the head becomes null and the unlinking below only rewrites
    // the track's own links.
    if (track_ring_ == track) {
        track_ring_ = track->next != track ? track->next : nullptr;
    }
    track->previous->next = track->next;
    track->next->previous = track->previous;
    tracks_.free(track);
}

uint32_t PlacementServer::take_visit_mark() {
    // Marks are compared with ones left in the slots, so when the counter wraps from 0xFFFFFFFF to
    // 0 the old marks are wiped and counting restarts at 1. The mark 0 is never handed out and can
    // mean not visited.
    if (++visit_mark_ == 0) {
        for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
            get_slot(slot).visit_mark_ = 0;
        }
        visit_mark_ = 1;
    }
    return visit_mark_;
}

void PlacementServer::save(storage::SaveStream& stream) {
    ServerBase::save(stream);
    // Pairs follow the objects, so a child may come before its parent in the live list and both
    // still resolve on load.
    for_each_live_placement(*this, [&](Placement* placement) {
        if (placement->parent_ != nullptr) {
            write_u32(stream, placement->get_handle());
            write_u32(stream, placement->parent_->get_handle());
        }
    });
    write_u32(stream, 0);
    for_each_live_placement(*this, [&](Placement* placement) {
        if (placement->copy_source_ != nullptr) {
            write_u32(stream, placement->get_handle());
            write_u32(stream, placement->copy_source_->get_handle());
        }
    });
    write_u32(stream, 0);
    save_tracks(stream);
}

void PlacementServer::save_tracks(storage::SaveStream& stream) {
    write_u32(stream, playback_time_);
    write_u32(stream, record_time_);
    // Walks the live placements, not the ring, so after a load the tracks stand in the ring in
    // this order. Cached samples are not written.
    for_each_live_placement(*this, [&](Placement* placement) {
        const KeyframeTrack* const track = placement->track_;
        if (track == nullptr) {
            return;
        }
        write_u32(stream, placement->get_handle());
        write_u32(stream, static_cast<uint32_t>(track->time_offset));
        write_u32(stream, track->maximum_extrapolation);
        for (const float lane :
             {track->base_position.x, track->base_position.y, track->base_position.z, track->base_rotation.x,
              track->base_rotation.y, track->base_rotation.z, track->base_rotation.w}) {
            write_f32(stream, lane);
        }
        write_keyframes(stream, track->positions, position_keyframes_, 3);
        write_keyframes(stream, track->rotations, rotation_keyframes_, 4);
    });
    write_u32(stream, 0);
}

bool PlacementServer::load(storage::LoadStream& stream) {
    return ServerBase::load(stream) && load_links(stream) && load_tracks(stream);
}

bool PlacementServer::load_links(storage::LoadStream& stream) {
    // Every pair is checked, and the links checked for cycles, before any
    // link is made: a refused load must leave nothing that resolving or
    // destroying could loop on.
    // Made at the first link: a world without any, as many are, needs no
    // tables and no search.
    std::vector<uint32_t> parent_of;
    std::vector<uint32_t> source_of;
    std::vector<std::pair<Placement*, Placement*>> pairs[2];
    std::vector<uint32_t> linked;
    // Kind 0 is the parent pairs and kind 1 the copy-source pairs, the order save writes them in.
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<uint32_t>& link_of = kind == 0 ? parent_of : source_of;
        for (;;) {
            uint32_t handle = 0;
            if (!read_u32(stream, handle)) {
                return false;
            }
            if (handle == 0) {
                break;
            }
            uint32_t other_handle = 0;
            if (!read_u32(stream, other_handle)) {
                return false;
            }
            if (parent_of.empty()) {
                parent_of.assign(placement_capacity, no_slot);
                source_of.assign(placement_capacity, no_slot);
            }
            Placement* const placement = get_typed_object(handle);
            Placement* const other = get_typed_object(other_handle);
            // A placement may have one link of each kind, so a second pair for the same slot is
            // refused. The null tests come first, so that the table is indexed only with a handle
            // that resolved.
            if (placement == nullptr || other == nullptr || link_of[get_handle_index(handle)] != no_slot) {
                return false;
            }
            link_of[get_handle_index(handle)] = get_handle_index(other_handle);
            linked.push_back(get_handle_index(handle));
            pairs[kind].emplace_back(placement, other);
        }
    }
    // Both kinds are searched together, since a cycle can mix them. A placement linked to itself
    // is caught too.
    if (!parent_of.empty() && has_dependency_cycle(parent_of, source_of, linked)) {
        return false;
    }
    for (const auto& [placement, parent] : pairs[0]) {
        placement->link_parent(parent);
    }
    for (const auto& [placement, source] : pairs[1]) {
        placement->link_copy_source(source);
    }
    return true;
}

bool PlacementServer::load_tracks(storage::LoadStream& stream) {
    if (!read_u32(stream, playback_time_) || !read_u32(stream, record_time_)) {
        return false;
    }
    for (;;) {
        uint32_t handle = 0;
        if (!read_u32(stream, handle)) {
            return false;
        }
        if (handle == 0) {
            return true;
        }
        Placement* const placement = get_typed_object(handle);
        uint32_t time_offset = 0;
        uint32_t maximum_extrapolation = 0;
        float base[7];
        // The tests run left to right and also consume the stream, so their order is the order of
        // the saved words. A second track for one placement is refused.
        if (placement == nullptr || placement->track_ != nullptr || !read_u32(stream, time_offset) ||
            !read_u32(stream, maximum_extrapolation) || maximum_extrapolation > maximum_extrapolation_limit ||
            !read_floats(stream, base, 7)) {
            return false;
        }
        KeyframeTrack* const track =
            take_track(placement, {base[0], base[1], base[2]}, {base[3], base[4], base[5], base[6]});
        if (track == nullptr) {
            return false;
        }
        // Attached before the keyframes are read, so that a refused load leaves the track with its
        // placement and not stray in the ring.
        placement->track_ = track;
        track->time_offset = static_cast<int32_t>(time_offset);
        track->maximum_extrapolation = maximum_extrapolation;
        if (!read_keyframes(stream, track->positions, position_keyframes_, 3) ||
            !read_keyframes(stream, track->rotations, rotation_keyframes_, 4)) {
            return false;
        }
    }
}

}  // namespace zolt::core

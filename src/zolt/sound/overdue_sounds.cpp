/*
 * Measures how late a script asks for a sound and decides whether the late sound is dropped.
 * note_sound_request stores the lateness on the entity and keeps one entry per cue and placement,
 * which a later request takes over. is_overdue_sound_dropped then compares handles with that
 * entry, so it has to run before clear_overdue_sounds empties the list.
 */
#include "zolt/sound/overdue_sounds.h"

#include <algorithm>
#include <vector>

#include "zolt/core/events/event_server.h"
#include "zolt/sound/sound_entity.h"
#include "zolt/sound/sound_manager.h"

namespace zolt::sound {
namespace {

struct LatestRequest {
    CueReference cue;
    core::ObjectHandle placement;
    core::ObjectHandle entity;
};

// The latest late request of each source since the last update.
std::vector<LatestRequest> latest_requests;

}  // namespace

uint32_t get_script_lateness() {
    const core::Clock* const clock = core::event_server.find_clock(core::clock_being_run_number);
    if (clock == nullptr) {
        return 0;
    }
    const uint32_t behind = clock->target - clock->queue.get_time();
    // Differences are modulo 2^32: a queue past its target is not late.
    return static_cast<int32_t>(behind) > 0 ? behind : 0;
}

void note_sound_request(SoundEntity& entity, uint32_t lateness) {
    // A stored 0 exempts the entity from dropping, and it leaves the source's entry alone.
    if (lateness <= overdue_lateness || entity.loops()) {
        entity.set_play_lateness(0);
        return;
    }
    entity.set_play_lateness(lateness);
    const CueReference cue = entity.get_cue_reference();
    const core::ObjectHandle placement = entity.get_placement();
    for (LatestRequest& request : latest_requests) {
        if (request.cue == cue && request.placement == placement) {
            request.entity = entity.get_handle();
            return;
        }
    }
    latest_requests.push_back({cue, placement, entity.get_handle()});
}

bool is_overdue_sound_dropped(const SoundEntity& entity) {
    const uint32_t lateness = entity.get_play_lateness();
    if (lateness == 0) {
        return false;
    }
    const float pitch = std::max(entity.get_pitch_ratio(), 0.01f);
    // Pitch shortens the playing time: a 2 s wave at ratio 2 lasts 1 s, so 1.5 s late it is
    // already over. The floor of 0.01 avoids dividing by zero.
    if (static_cast<float>(lateness) * ticks_to_seconds >= entity.get_wave().duration / pitch) {
        return true;
    }
    for (const LatestRequest& request : latest_requests) {
        if (request.cue == entity.get_cue_reference() && request.placement == entity.get_placement()) {
            return request.entity != entity.get_handle();
        }
    }
    return false;
}

void clear_overdue_sounds() {
    latest_requests.clear();
}

}  // namespace zolt::sound

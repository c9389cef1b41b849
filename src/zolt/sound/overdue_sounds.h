#pragma once
// Sounds asked for late. After a long frame stall the script clocks catch
// up in one frame, so every sound a script timed inside the stall is asked
// for at once, each as late as the stall left it: footsteps every half
// second would all start together. A player expects the sound to carry on
// from where the game now is, so a late one-shot is started only when it
// would still be sounding had it started on time, and only the latest late
// one of each source (a cue at a placement): the others end unheard, as if
// they had played, so scripts waiting for them go on. Loops start however
// late they are asked for. Main thread only.
#include <cstdint>

namespace zolt::sound {

class SoundEntity;

// A request later than this (10-microsecond ticks) comes from a stall:
// frames never take longer than 0.1 s while the game keeps pace.
constexpr uint32_t overdue_lateness = 15000;

// How far the script calling now runs behind its clock's time: the ticks
// since the event it runs in was due; 0 outside a clock's run.
uint32_t get_script_lateness();

// Called when the entity is asked to play with its lateness.
void note_sound_request(SoundEntity& entity, uint32_t lateness);
// True when the entity's late request is to end unheard. Asked once, at
// the first update after the request.
bool is_overdue_sound_dropped(const SoundEntity& entity);
// Forgets the late requests; at the end of each update.
void clear_overdue_sounds();

}  // namespace zolt::sound

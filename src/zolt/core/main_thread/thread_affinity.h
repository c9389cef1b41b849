#pragma once
// The main thread's identity and the processors the program's threads run
// on: the program sets them at start, worker threads of the physics and the
// particles ask for their mask.
#include <cstdint>
#include <optional>

namespace zolt::core {

// Configuration: 0 leaves the affinity alone, 1 narrows the process to one
// processor, 2 spreads it over every processor.
extern uint32_t multithreading_mode;

// Stores the calling thread as the main thread; a second call is fatal.
void register_as_main_thread();
uint32_t get_main_thread_id();

// The affinity program main sets at start for a mode and system mask, or none
// when it leaves the affinity alone.
std::optional<uint32_t> choose_start_affinity(uint32_t mode, uint32_t system_mask);
// The mask for worker threads, from the mode and the process mask.
uint32_t choose_thread_affinity_mask(uint32_t mode, uint32_t process_mask);
uint32_t compute_thread_affinity_mask();

}  // namespace zolt::core

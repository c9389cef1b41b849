#pragma once
// The world of the world-load target: the object servers whose saved state
// it reads, and byte streams over plain buffers for saving and loading them.
#include <cstdint>
#include <vector>

namespace zolt::fuzz {

// Registers the alias, proxy, placement, physics, physics actor, joint and
// controller (the physics world's scenes), string, array, dictionary and
// random-generator servers, once.
void start_fuzz_world();

void save_fuzz_world(std::vector<uint8_t>& bytes);
// The bytes are the whole stream; a read past them panics.
bool load_fuzz_world(std::vector<uint8_t>& bytes);

// Takes the running world (saved, loaded and saved again) as the one every
// input starts from.
void keep_fuzz_world_as_known();
const std::vector<uint8_t>& get_known_fuzz_world();
// Loads the known world over whatever an input left: the next input meets
// the same handles, free orders and objects as the first did, and the heap
// holds what it held before the input.
void reset_fuzz_world();

}  // namespace zolt::fuzz

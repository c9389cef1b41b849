#pragma once
// A small world with an object of most kinds the fuzz world's servers hold:
// placements owning a string, an array, a dictionary, a random generator, a
// physics actor and joint, an alias, a fading sprite, an aura in its cell map
// and a tree of widgets. The world-load seeds are saved from it, and the save
// file target runs its inputs over it.
namespace zolt::fuzz {

// Creates the objects in the running fuzz world (start_fuzz_world first).
void add_small_world();

}  // namespace zolt::fuzz

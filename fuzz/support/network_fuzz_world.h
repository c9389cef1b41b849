#pragma once
// The world of the network targets: the servers a link's messages reach, user
// messages read as the game reads them, and every system message taken by a
// handler that reads a byte of its fields when they have one.

namespace zolt::fuzz {

// Registers the string, dictionary, event, message and game servers and the
// handlers, once.
void start_network_fuzz_world();

}  // namespace zolt::fuzz

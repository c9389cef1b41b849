#pragma once
// The player's pin file: the fingerprint of each directory service the
// game has met, one "a.b.c.d:port sha256:..." line a service, kept beside
// the account key. A pin is added, never replaced: a service whose key
// changed is refused until the player removes its line.
#include <string>
#include <vector>

#include "online_service/protocol/service_identity.h"

namespace zolt::platform {

// The pins in the file (none when it does not exist); false with a message
// naming the file when it cannot be read or is no regular file.
bool read_service_pins(const std::string& path, std::vector<online_protocol::ServicePin>* pins, std::string* message);
// Adds the pin at the file's end, making the file (for its owner alone)
// when there is none; false with a message naming the file.
bool add_service_pin(const std::string& path, const online_protocol::ServicePin& pin, std::string* message);

}  // namespace zolt::platform

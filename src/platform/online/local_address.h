#pragma once
// Which of the machine's IPv4 interfaces this machine is reached at by
// players who reach the given service: the one its route to the service
// leaves from (loopback for a service on loopback).
#include <cstdint>

namespace zolt::platform {

// False when no interface routes there; addresses have the first octet in
// the top byte.
bool find_address_towards(uint32_t service_address, uint16_t service_port, uint32_t* own_address);

}  // namespace zolt::platform

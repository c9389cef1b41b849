#pragma once
// An IPv4 address, kept in host order, as players and logs read it:
// "a.b.c.d", or "a.b.c.d:port" for an end point.
#include <cstddef>
#include <cstdint>

namespace zolt {

// Room for the longest end point and its terminator.
constexpr size_t endpoint_text_capacity = sizeof "255.255.255.255:65535";

// Both write at most capacity bytes, always terminated.
void write_address_text(char* text, size_t capacity, uint32_t address);
void write_endpoint_text(char* text, size_t capacity, uint32_t address, uint16_t port);

// "a.b.c.d:port" and nothing after it; false leaves both outputs alone.
bool parse_endpoint_text(const char* text, uint32_t* address, uint16_t* port);

}  // namespace zolt

#pragma once
// A filter on a UDP socket that has the kernel throw away datagrams from the
// given sources (IPv4 address, first octet in the top byte, and port) before
// they take room in the socket's queue, where a flood would crowd out the
// players' datagrams. No sources takes the filter away.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolt::platform {

struct BlockedSource {
    uint32_t address;
    uint16_t port;
};

// Sources a filter holds at most; the rest are left to the reader.
constexpr std::size_t filtered_sources_limit = 128;

// False when the kernel refused the filter.
bool set_source_filter(int socket, const std::vector<BlockedSource>& blocked);

}  // namespace zolt::platform

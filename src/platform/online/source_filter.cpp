#include "platform/online/source_filter.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <algorithm>

namespace zolt::platform {

namespace {

// The filter sees a datagram from its UDP header on: the source port first,
// the IPv4 header's source address before it.
constexpr uint32_t source_port_offset = 0;
constexpr int32_t source_address_offset = SKF_NET_OFF + 12;
constexpr uint32_t keep_whole = 0xFFFFFFFFu;

sock_filter statement(uint16_t code, uint32_t k) {
    return BPF_STMT(code, k);
}

sock_filter jump(uint16_t code, uint32_t k, uint8_t when_true, uint8_t when_false) {
    return BPF_JUMP(code, k, when_true, when_false);
}

}  // namespace

bool set_source_filter(int socket, const std::vector<BlockedSource>& blocked) {
    if (blocked.empty()) {
        int unused = 0;
        setsockopt(socket, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
        return true;
    }
    std::vector<sock_filter> program;
    const size_t count = std::min(blocked.size(), filtered_sources_limit);
    program.reserve(count * 5 + 1);
    for (size_t i = 0; i < count; ++i) {
        // Address, then port; both matching throws the datagram away.
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(source_address_offset)));
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, blocked[i].address, 0, 3));
        program.push_back(statement(BPF_LD | BPF_H | BPF_ABS, source_port_offset));
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, blocked[i].port, 0, 1));
        program.push_back(statement(BPF_RET | BPF_K, 0));
    }
    program.push_back(statement(BPF_RET | BPF_K, keep_whole));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

}  // namespace zolt::platform

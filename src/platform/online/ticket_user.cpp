#include "platform/online/ticket_user.h"

namespace zolt::platform {

namespace {

// A tag byte, then the user's id, little-endian.
constexpr size_t user_offset = 1;
// After the directory's session tokens (1) and tickets (2), so that a
// directory ticket is never taken for a LAN one.
constexpr uint8_t lan_ticket_tag = 3;
// The tag, then user, server and address, little-endian.
constexpr size_t lan_server_offset = user_offset + 8;
constexpr size_t lan_address_offset = lan_server_offset + 8;
constexpr size_t lan_ticket_size = lan_address_offset + 4;

void put(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out->push_back(static_cast<char>(value >> (8 * i)));
    }
}

uint64_t get(const std::string& in, size_t offset, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(in[offset + i]);
    }
    return value;
}

}  // namespace

OnlineId read_ticket_user(const std::string& ticket) {
    if (ticket.size() < user_offset + 8) {
        return 0;
    }
    return get(ticket, user_offset, 8);
}

std::string make_lan_ticket(OnlineId user, OnlineId server, uint32_t client_address) {
    std::string ticket(1, static_cast<char>(lan_ticket_tag));
    put(&ticket, user, 8);
    put(&ticket, server, 8);
    put(&ticket, client_address, 4);
    return ticket;
}

OnlineId check_lan_ticket(const std::string& ticket, OnlineId server, uint32_t client_address) {
    if (ticket.size() != lan_ticket_size || static_cast<uint8_t>(ticket[0]) != lan_ticket_tag ||
        get(ticket, lan_server_offset, 8) != server || get(ticket, lan_address_offset, 4) != client_address) {
        return 0;
    }
    const OnlineId user = get(ticket, user_offset, 8);
    return is_valid_online_id(user) ? user : 0;
}

}  // namespace zolt::platform

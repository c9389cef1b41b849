#include "platform/online/ticket_user.h"

namespace zolt::platform {

namespace {

// A tag byte, then the user's id, little-endian.
constexpr size_t user_offset = 1;

}  // namespace

OnlineId read_ticket_user(const std::string& ticket) {
    if (ticket.size() < user_offset + 8) {
        return 0;
    }
    OnlineId user = 0;
    for (int i = 7; i >= 0; --i) {
        user = user << 8 | static_cast<uint8_t>(ticket[user_offset + i]);
    }
    return user;
}

}  // namespace zolt::platform

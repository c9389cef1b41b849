#pragma once
#include <string>

#include "platform/online/online_ids.h"

namespace zolt::platform {

// The user a directory ticket names, read without checking its signature
// (the directory checks it); 0 when it is too short to name one.
OnlineId read_ticket_user(const std::string& ticket);

}  // namespace zolt::platform

#pragma once
// The online service's content setting for low violence. Without a
// directory service there is no service interface, which answers false; a
// game that logs on to one is given its account's setting.
#include <optional>

namespace zolt::platform {

// Empty when no service interface is present.
std::optional<bool> query_low_violence_setting();
void set_low_violence_setting(std::optional<bool> setting);

}  // namespace zolt::platform

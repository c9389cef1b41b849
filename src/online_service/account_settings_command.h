#pragma once
// The operator's side of an account's content settings: zolt-online
// [config-file] low-violence <user> on|off sets the account's low-violence
// setting in the service's store (which its running processes share) and
// ends; the game reads it at its next log-on. <user> is the user's id in
// decimal, or a name exactly one user has.
#include <string>

#include "online_service/service_config.h"

namespace zolt::online_service {

constexpr char low_violence_command[] = "low-violence";

// The exit code: 0 when set, 1 with a message on standard error.
int run_low_violence_command(const ServiceConfig& config, const std::string& who, const std::string& setting);

}  // namespace zolt::online_service

#pragma once
// The servers engine start registers, in the order server_order.h names.
#include <span>

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/server_order.h"

namespace zolt::core {

std::span<ServerBase* const> get_server_registration_order();

}  // namespace zolt::core

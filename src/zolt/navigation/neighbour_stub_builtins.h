#pragma once
// The world-structure and navigation family: the area, graph, navigation
// and aura builtins with their bodies, and the neutral result for any row
// of the family still without one. Main thread only.
#include "zolt/core/builtins/builtin_table.h"

namespace zolt::core {

void bind_navigation_stub_builtins(BuiltinTable& table);

}  // namespace zolt::core

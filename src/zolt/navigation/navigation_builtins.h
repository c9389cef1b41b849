#pragma once
// The builtins scripts reach navigation by: locating points on meshes,
// filling navigational contexts, running the one path search, writing and
// testing paths, and the group operations on meshes.
namespace zolt::core {
class BuiltinTable;
}

namespace zolt::navigation {

void bind_navigation_builtins(core::BuiltinTable& table);

}  // namespace zolt::navigation

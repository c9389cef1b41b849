#pragma once
// The builtins of the navigation graph resource (238, 265-269): loading a
// graph by resource id (0 unloads), finding a group of its links by id, and
// closing or opening a group or every link attached to a mesh number. With
// no graph loaded they answer -1 or change nothing. Main thread only.
#include <cstdint>

#include "zolt/core/builtins/builtin_table.h"

namespace zolt::navigation {

void bind_navigation_graph_builtins(core::BuiltinTable& table);

// 238
void load_navigation_graph(uint32_t resource_id);
// 265
int32_t find_graph_group(uint32_t id);
// 266, 267
void close_graph_group(int32_t group);
void open_graph_group(int32_t group);
// 268, 269
void close_mesh_graph_links(int32_t mesh_number);
void open_mesh_graph_links(int32_t mesh_number);

}  // namespace zolt::navigation

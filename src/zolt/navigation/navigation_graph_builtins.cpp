/*
 * Exposes the navigation graph to the builtin table through thin functions that pass their
 * arguments on to the shared navigation_graph object. Only loading tests for the mesh server
 * first; the others rely on the graph to cope with having nothing loaded.
 */
#include "zolt/navigation/navigation_graph_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::navigation {

// The graph lives with the mesh server; without it there is nothing to load
// into or to change.
void load_navigation_graph(uint32_t resource_id) {
    if (navigational_mesh_server.is_registered()) {
        navigation_graph.load_graph(resource_id);
    }
}

// Turns a group's id into the signed group number, the type that closing and opening take; they do
// not take the id.
int32_t find_graph_group(uint32_t id) {
    return navigation_graph.find_graph_group(id);
}

void close_graph_group(int32_t group) {
    navigation_graph.close_graph_group(group);
}

void open_graph_group(int32_t group) {
    navigation_graph.open_graph_group(group);
}

void close_mesh_graph_links(int32_t mesh_number) {
    navigation_graph.close_mesh_graph_links(mesh_number);
}

void open_mesh_graph_links(int32_t mesh_number) {
    navigation_graph.open_mesh_graph_links(mesh_number);
}

// Each id is paired with its function at compile time, so a new builtin needs its own line here.
void bind_navigation_graph_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    bind_builtin<BuiltinId::load_navigation_graph, &load_navigation_graph>(table);
    bind_builtin<BuiltinId::find_graph_group, &find_graph_group>(table);
    bind_builtin<BuiltinId::close_graph_group, &close_graph_group>(table);
    bind_builtin<BuiltinId::open_graph_group, &open_graph_group>(table);
    bind_builtin<BuiltinId::close_mesh_graph_links, &close_mesh_graph_links>(table);
    bind_builtin<BuiltinId::open_mesh_graph_links, &open_mesh_graph_links>(table);
}

}  // namespace zolt::navigation

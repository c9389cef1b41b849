/*
 * Fills the builtin table for one script family: four binders run first, then a pass over the
 * whole family, which comes last because it is for the rows they leave unbound.
 */
#include "zolt/navigation/neighbour_stub_builtins.h"

#include "zolt/core/builtins/neutral_builtins.h"
#include "zolt/navigation/area_builtins.h"
#include "zolt/navigation/navigation_builtins.h"
#include "zolt/navigation/navigation_graph_builtins.h"
#include "zolt/servers/aura_builtins.h"

namespace zolt::core {

void bind_navigation_stub_builtins(BuiltinTable& table) {
    navigation::bind_navigation_builtins(table);
    servers::bind_area_builtins(table);
    navigation::bind_navigation_graph_builtins(table);
    servers::bind_aura_builtins(table);
    bind_unbuilt_family(table, BuiltinFamily::navigation);
}

}  // namespace zolt::core

#pragma once
// Writes a navigation graph resource from links, connections and groups, for
// the content tools and the tests, in the layout the engine reads (see
// navigation_graph_data.h). Each mesh number's list of attached links is
// derived from the links' endpoints. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "zolt/navigation/navigation_graph_data.h"

namespace zolt::navigation {

struct NavigationGraphGroupDescription {
    uint32_t id = 0;
    std::vector<uint32_t> links;
};

struct NavigationGraphDescription {
    std::vector<GraphLinkRecord> links;
    std::vector<GraphConnectionRecord> connections;
    std::vector<NavigationGraphGroupDescription> groups;
};

// False with a message naming the resource when the description makes no
// valid graph.
bool build_navigation_graph(uint32_t resource_id, const NavigationGraphDescription& description,
                            std::vector<uint8_t>* out, std::string* error);

}  // namespace zolt::navigation

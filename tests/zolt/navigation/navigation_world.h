#pragma once
// Navigation meshes and graphs for the mesh server tests: resources written
// by the engine's own builders into a pack of key 0, with the alias,
// resource and navigational mesh servers registered in engine order.
#include <gtest/gtest.h>

#include "support/navigation_mesh_fixtures.h"
#include "support/server_ring.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/resources/resource_loader_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/navigation/navigation_graph_builder.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::test {

class NavigationPacks {
public:
    void add_mesh(uint32_t number, const navigation::NavigationMeshDescription& mesh) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(navigation::build_navigation_mesh(number, mesh, &bytes, &error)) << error;
        add_resource(navigation::get_navigation_mesh_id(number), std::move(bytes));
    }
    void add_graph(uint32_t id, const navigation::NavigationGraphDescription& graph) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(navigation::build_navigation_graph(id, graph, &bytes, &error)) << error;
        add_resource(id, std::move(bytes));
    }
    void add_resource(uint32_t id, std::vector<uint8_t> bytes) {
        description_.resources.push_back(make_resource(id, std::move(bytes)));
    }
    // A pack built elsewhere (by the content builder), listed first.
    void add_pack_bytes(const std::string& name, const std::vector<uint8_t>& pack) {
        folder_.add_pack_bytes(name, pack);
    }
    void start() {
        folder_.add_pack("navigation.pack", description_);
        folder_.write_pack_list();
        core::alias_server.register_server();
        core::resource_server.register_server();
        core::dictionary_server.register_server();
        navigation::navigational_mesh_server.register_server();
    }
    ~NavigationPacks() { unregister_all_servers(); }

private:
    PackFolder folder_;
    tools::PackDescription description_{0, io::pack_engine_version, {}};
};

}  // namespace zolt::test

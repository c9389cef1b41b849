#include "zolt/program/server_registration.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/core/object_server/object_handle.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/physics/physx_common.h"
#include "zolt/program/engine.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/debug_draw/debug_draw_object.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/lights/light_instance.h"
#include "zolt/renderer/lights/light_render.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/particles/particle_generator_server.h"
#include "zolt/renderer/viewport/viewport_server.h"
#include "zolt/renderer/visuals/visual_server.h"
#include "zolt/sound/resources/sound_bank_server.h"
#include "zolt/sound/resources/wave_bank_server.h"
#include "zolt/sound/sound_entity_server.h"
#include "zolt/sound/sound_listener.h"

namespace zolt::core {
namespace {

// Saved games hold the servers' records in this order; a change here breaks
// every saved game, so it must be a deliberate one.
const std::vector<uint32_t> saved_game_server_order = {
    server_type::random_generator,
    server_type::string,
    server_type::alias,
    server_type::resource,
    server_type::event,
    server_type::dictionary,
    server_type::storage,
    server_type::array,
    server_type::listener,
    server_type::code,
    server_type::placement,
    core::server_type::physx,
    core::server_type::physx_actor,
    server_type::motion,
    server_type::function_table,
    core::server_type::viewport,
    server_type::texture,
    server_type::material,
    core::server_type::display,
    core::server_type::camera,
    core::server_type::mesh,
    core::server_type::loadable_area,
    core::server_type::sector,
    core::server_type::light,
    core::server_type::light_instance,
    core::server_type::portal,
    core::server_type::visual,
    core::server_type::particle_generator,
    core::server_type::decal,
    core::server_type::debug_draw,
    core::server_type::animator,
    core::server_type::track_mixer,
    core::server_type::skeleton,
    server_type::message,
    server_type::state_machine,
    server_type::proxy,
    server_type::game,
    server_type::task,
    server_type::semaphore,
    core::server_type::wave_bank,
    core::server_type::sound_bank,
    core::server_type::sound_listener,
    core::server_type::sound_entity,
};

std::vector<uint32_t> types_of(std::span<ServerBase* const> servers) {
    std::vector<uint32_t> types;
    for (const ServerBase* server : servers) {
        types.push_back(server->get_type());
    }
    return types;
}

TEST(ServerRegistration, OrderIsTheSavedGameOrderWithSoundStartingBeforeTheMessageServer) {
    const std::span<ServerBase* const> order = get_server_registration_order();
    EXPECT_EQ(types_of(order), saved_game_server_order);
    ASSERT_LT(first_server_after_sound_start, order.size());
    EXPECT_EQ(order[first_server_after_sound_start]->get_type(), server_type::message);
}

TEST(ServerRegistration, EngineStartPutsTheServersOnTheRingInThatOrder) {
    const test::ChildResult result = test::run_in_child([] {
        test::enter_game_folder();
        start_engine();
        std::vector<ServerBase*> ring;
        for (ServerBase* server = get_first_server(); server != nullptr;) {
            ring.push_back(server);
            server = server->get_next_server() != get_first_server() ? server->get_next_server() : nullptr;
        }
        std::string types;
        for (const uint32_t type : types_of(ring)) {
            types += " " + std::to_string(type);
        }
        std::fprintf(stderr, "ring%s\n", types.c_str());
        stop_engine();
    });
    std::string expected = "ring";
    for (const uint32_t type : saved_game_server_order) {
        expected += " " + std::to_string(type);
    }
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.standard_error.find(expected + "\n"), std::string::npos) << result.standard_error;
}

}  // namespace
}  // namespace zolt::core

#include "zolt/program/server_registration.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/program/engine.h"

namespace zolt::core {
namespace {

// Saved games hold each server's records under its type number, in this
// order. Written out as numbers, not through the type constants: a saved
// game breaks as much when a constant is renumbered as when the
// registration order changes, so either must fail here.
const std::vector<uint32_t> saved_game_server_order = {
    9,   // random generators
    8,   // strings
    1,   // aliases
    3,   // resources
    14,  // events
    5,   // dictionaries
    6,   // storages
    7,   // arrays
    11,  // listeners
    4,   // code
    17,  // placements
    18,  // physics scene
    19,  // physics actors
    20,  // physics joints
    21,  // character controllers
    22,  // cloths
    51,  // motions
    52,  // auras
    56,  // function tables
    33,  // viewports
    23,  // textures
    24,  // materials
    34,  // displays
    35,  // fonts
    36,  // texts
    53,  // widgets
    32,  // cameras
    25,  // meshes
    31,  // loadable areas
    30,  // sectors
    27,  // lights
    28,  // light instances
    29,  // portals
    26,  // visuals
    38,  // sprites
    37,  // particle generators
    39,  // decals
    55,  // debug draw
    40,  // animators
    42,  // track mixers
    41,  // skeletons
    50,  // navigation meshes
    48,  // dynamic obstacles
    49,  // navigational contexts
    47,  // paths
    43,  // wave banks
    44,  // sound banks
    45,  // sound listeners
    46,  // sound entities
    54,  // videos
    10,  // messages
    15,  // state machines
    2,   // proxies
    16,  // games
    13,  // tasks
    12,  // semaphores
};
// The order saves of format 7 hold, written by the builds before.
const std::vector<uint32_t> format_7_order = {
    9,  8,  1,  3,  14, 5,  6,  7,  11, 4,  17, 18, 19, 20, 21, 22, 51, 52, 56, 33, 23, 24, 34, 35, 36, 32, 25, 31,
    30, 27, 28, 29, 26, 37, 38, 53, 39, 55, 40, 42, 41, 50, 48, 49, 47, 10, 15, 2,  16, 13, 12, 43, 44, 45, 46, 54};
constexpr uint32_t wave_bank_server_number = 43;

std::vector<uint32_t> types_of(std::span<ServerBase* const> servers) {
    std::vector<uint32_t> types;
    for (const ServerBase* server : servers) {
        types.push_back(server->get_type());
    }
    return types;
}

TEST(ServerRegistration, OrderIsTheSavedGameOrderWithSoundStartingBeforeTheWaveBankServer) {
    const std::span<ServerBase* const> order = get_server_registration_order();
    EXPECT_EQ(types_of(order), saved_game_server_order);
    ASSERT_LT(first_server_after_sound_start, order.size());
    EXPECT_EQ(order[first_server_after_sound_start]->get_type(), wave_bank_server_number);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(format_7_server_order), std::end(format_7_server_order)),
              format_7_order);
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

// Two processes on loopback play a network game over ENet while the player's
// main thread stands still: first in a synchronous pack load whose read the
// file-fault injection stalls for longer than the host waits for a silent
// player, then in a stretch that only runs the warm-up's network turn. With
// the program's wiring the player stays joined through both, and the game
// stops cleanly afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/online/enet_online_client.h"
#include "platform/system/files.h"
#include "two_process_world.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/resources/resource_builtins.h"
#include "zolt/core/resources/resource_loader_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/game_server.h"
#include "zolt/network/network_clock.h"
#include "zolt/network/network_game.h"
#include "zolt/network/transport_formats.h"
#include "zolt/program/subsystem_wiring.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"

namespace zolt::network {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int load_port_taken_exit = 3;
constexpr uint32_t load_counter_property = 0x3000600;
constexpr uint32_t load_update_format = 5;
constexpr uint32_t load_update_type = 0x270000;
constexpr uint32_t level_pack_key = 1;
constexpr uint32_t level_resource_id = 0x30000001;
// Longer than the host waits for a silent player (ticks of 10 us).
constexpr uint32_t load_stall_milliseconds = peer_silence_limit / 100 + 2000;

uint32_t messages_taken = 0;

bool count_arrival(core::Message*) {
    ++messages_taken;
    return false;
}

void start_load_world() {
    start_two_process_world(count_arrival);
    transport_formats.begin_format(load_update_format, load_update_type);
    transport_formats.add_pair(load_counter_property, make_transport_format(TransportKind::unsigned_integer, 24));
    transport_formats.end_format();
}

int load_host_ready_pipe[2] = {-1, -1};

// Hosts, starts the game once the player joined and stops it once the
// player's first message after its load arrives. Fails when the player's
// slot is given up while the game runs.
int host_game(platform::EnetOnlineClient& client) {
    std::string message;
    if (!client.start_game_server(&message)) {
        return load_port_taken_exit;
    }
    platform::set_online_client(&client);
    servers::game_server.create_object_internal(0);
    auto* const game_settings = core::dictionary_server.create_dictionary(5);
    core::Property limit;
    limit.set_u32(0x03000000, 4);
    game_settings->set_property(network_game_property::player_limit, limit);
    if (!host_network_game(game_settings->get_handle())) {
        return 1;
    }
    const char ready = 1;
    if (write(load_host_ready_pipe[1], &ready, 1) != 1) {
        return 1;
    }
    const auto give_up = Clock::now() + std::chrono::milliseconds(load_stall_milliseconds) + std::chrono::seconds(60);
    bool started = false;
    bool stopping = false;
    while (Clock::now() < give_up) {
        run_two_process_frame();
        const NetworkGame& game = get_network_game();
        if (game.state == NetworkGameState::lobby && !started && game.slots[1].state == SlotState::joined) {
            start_loading_network_game();
        }
        if (game.state == NetworkGameState::loaded) {
            start_network_game();
        }
        started = started || game.state == NetworkGameState::running;
        if (started && !stopping && game.slots[1].state != SlotState::joined) {
            std::fprintf(stderr, "host: the player's slot was given up while the game ran\n");
            return 1;
        }
        if (game.state == NetworkGameState::running && !stopping && messages_taken > 0) {
            stopping = true;
            stop_network_game();
            acknowledge_network_game_stop();
        }
        if (stopping && game.state == NetworkGameState::lobby) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "host: gave up, started %d stopping %d\n", started, stopping);
    return 1;
}

// The stretches without a frame, once the game runs: the load, then the
// warm-up's network turn alone until a clock reply shows the host still
// answers this player. False with the reason printed.
bool stand_still(uint32_t pack_key) {
    platform::arm_file_fault({platform::FileCall::read, platform::FileFaultKind::stall, load_stall_milliseconds, 1});
    const auto load_start = Clock::now();
    core::mark_resource_packs(pack_key, 0xFFFFFFFF);
    core::apply_resource_marks(true);
    const auto load_time = Clock::now() - load_start;
    platform::disarm_file_faults();
    if (load_time < std::chrono::milliseconds(load_stall_milliseconds) || !core::find_resource(level_resource_id)) {
        std::fprintf(stderr, "player: the stalled load took %lld ms\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(load_time).count()));
        return false;
    }
    if (get_network_game().state != NetworkGameState::running) {
        std::fprintf(stderr, "player: left the running game during the load (state %u)\n",
                     static_cast<uint32_t>(get_network_game().state));
        return false;
    }
    void (*const warm_up_network)() = renderer::shader_library::get_warm_up_hooks().update_network;
    if (warm_up_network == nullptr) {
        std::fprintf(stderr, "player: warm-ups give the network no turn\n");
        return false;
    }
    const uint32_t replies_before = get_clock_sync().last_reply_time;
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (get_clock_sync().last_reply_time == replies_before) {
        if (Clock::now() > limit) {
            std::fprintf(stderr, "player: no clock reply through the warm-up's turn\n");
            return false;
        }
        warm_up_network();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Joins, stands still once the game runs, then tells the host and follows
// it back to the lobby.
int play_game(platform::EnetOnlineClient& client, const platform::EnetSettings& settings, uint16_t port) {
    platform::set_online_client(&client);
    program::wire_subsystems();
    test::get_loader().read_pack_list();
    auto* const avatar = static_cast<servers::GameObject*>(servers::game_server.create_object_internal(0));
    const OnlineId host_id = platform::make_game_server_id_for(settings.bind_address, port);
    if (!join_network_game(host_id)) {
        return 1;
    }
    uint32_t join_attempts = 1;
    bool stood_still = false;
    const auto give_up = Clock::now() + std::chrono::milliseconds(load_stall_milliseconds) + std::chrono::seconds(60);
    while (Clock::now() < give_up) {
        run_two_process_frame();
        const NetworkGame& game = get_network_game();
        if (game.state == NetworkGameState::idle) {
            std::fprintf(stderr, "player: left the game, join error %u\n", static_cast<uint32_t>(game.join_error));
            // A handshake a loaded machine starved is tried again, as a
            // player would; a drop after the load is the fault looked for.
            if (stood_still || game.join_error != NetworkGameError::link_failed || ++join_attempts > 3 ||
                !join_network_game(host_id)) {
                return 1;
            }
        }
        if (game.state == NetworkGameState::running && !stood_still) {
            if (!stand_still(level_pack_key)) {
                return 1;
            }
            stood_still = true;
            core::Property counter;
            counter.set_u32(0x03000000, 1);
            avatar->set_property(load_counter_property, counter);
            send_message_to_host(avatar->get_handle(), load_update_type, load_update_format, avatar->get_handle(),
                                 true);
        }
        if (game.state == NetworkGameState::stopping) {
            acknowledge_network_game_stop();
        }
        if (stood_still && game.state == NetworkGameState::lobby) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "player: gave up, stood still %d\n", stood_still);
    return 1;
}

int play_side(bool hosting, uint16_t port) {
    start_load_world();
    platform::EnetOnlineClient client;
    platform::EnetSettings settings;
    settings.account = hosting ? 1 : 2;
    settings.persona_name = hosting ? "host" : "player";
    settings.game_port = port;
    settings.query_port = static_cast<uint16_t>(port + 1);
    std::string message;
    if (!client.start(settings, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const int result = hosting ? host_game(client) : play_game(client, settings, port);
    // Let the last answers go out before leaving.
    for (int i = 0; i < 10; ++i) {
        run_two_process_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    leave_network_game(true);
    platform::set_online_client(nullptr);
    return result;
}

pid_t start_load_side(bool hosting, uint16_t port) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::_Exit(play_side(hosting, port));
    }
    return pid;
}

int wait_for_side(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(NetworkDuringLoad, APlayerStaysJoinedThroughALoadLongerThanTheSilenceLimitAndAWarmUp) {
    test::PackFolder packs;
    tools::PackDescription level;
    level.key = level_pack_key;
    level.resources.push_back(test::make_resource(level_resource_id, test::make_random_bytes(64 * 1024, 11)));
    packs.add_pack("level.pack", level);
    packs.write_pack_list();
    // Ports from a range this test alone uses; a taken one is tried again.
    for (uint32_t attempt = 0; attempt < 8; ++attempt) {
        const auto port = static_cast<uint16_t>(44000 + (getpid() * 7 + attempt * 131) % 2000);
        ASSERT_EQ(pipe(load_host_ready_pipe), 0);
        const pid_t host = start_load_side(true, port);
        close(load_host_ready_pipe[1]);
        // Nothing read: the host ended before hosting (a taken port, a failure).
        char ready = 0;
        const bool hosted = read(load_host_ready_pipe[0], &ready, 1) == 1;
        close(load_host_ready_pipe[0]);
        const pid_t player = hosted ? start_load_side(false, port) : -1;
        const int host_code = wait_for_side(host);
        const int player_code = player > 0 ? wait_for_side(player) : 1;
        if (host_code == load_port_taken_exit) {
            continue;
        }
        EXPECT_EQ(host_code, 0);
        EXPECT_EQ(player_code, 0);
        return;
    }
    FAIL() << "no free port";
}

}  // namespace
}  // namespace zolt::network

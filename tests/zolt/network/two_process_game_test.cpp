// Two processes on loopback play a network game over ENet: the host and a
// player go through the handshake, loading, start, play and stop while each
// sends the other a numbered message with properties every 20 ms, and both
// end cleanly: the player's builtins 350/351 name the host's server all
// along, and the host's leave lasts its server's three-second shutdown. The
// play lasts ZOLT_NET_PLAY_SECONDS (2 by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/online/enet_online_client.h"
#include "platform/system/clock.h"
#include "support/builtin_call.h"
#include "two_process_world.h"
#include "zolt/core/builtins/builtin_list.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/listener_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/game_server.h"
#include "zolt/network/network_game.h"
#include "zolt/network/transport_formats.h"
#include "zolt/renderer/backend/frame_pacing.h"

namespace zolt::network {
namespace {

// Kept apart from 0 and 1 so that the tests can tell a taken port, which is tried again elsewhere,
// from a real failure.
constexpr int port_taken_exit = 3;
// The top byte is the property type and the lower 24 bits are the key. Values are set with a bare
// type, as in 0x03000000, and get their key from the id passed to set_property.
constexpr uint32_t counter_property = 0x3000600;
constexpr uint32_t position_property = 0x5000601;
constexpr uint32_t update_format = 5;
constexpr uint32_t update_type = 0x270000;

// What this process has received so far. Each side is forked and so has its own copy;
// check_arrival fills it in and play judges it at the end.
struct Received {
    uint32_t count = 0;
    uint32_t last = 0;
    bool in_order = true;
    bool values_right = true;
};
Received received;

// Stands in for the game objects' scripts: checks each arrival.
bool check_arrival(core::Message* message) {
    core::Property counter;
    core::Property position;
    if (!message->get_property(counter_property, counter) || !message->get_property(position_property, position)) {
        received.values_right = false;
        return false;
    }
    // Counters start at 1 and last at 0, so the first arrival passes. Gaps are accepted, since a
    // message may be lost, but a repeated or overtaken one clears the flag for good.
    received.in_order = received.in_order && counter.get_u32() > received.last;
    // Quantised with 4 fraction bits.
    const float expected = std::floor(static_cast<float>(counter.get_u32()) * 0.5f * 16.0f) / 16.0f;
    // Exact comparison works because every position sent is a multiple of 0.5, which sixteenths
    // hold without rest: counter 3 gives 1.5, that is 24 / 16.
    received.values_right = received.values_right && position.get_float() == expected;
    received.last = counter.get_u32();
    ++received.count;
    return false;
}

// Both sides run this same function, because sender and receiver need the same definition of the
// update format: the same pairs, in the same order, with the same widths.
void start_world() {
    start_two_process_world(check_arrival);
    transport_formats.begin_format(update_format, update_type);
    transport_formats.add_pair(counter_property, make_transport_format(TransportKind::unsigned_integer, 24));
    transport_formats.add_pair(position_property, make_transport_format(TransportKind::quantised_float, 20, 4));
    transport_formats.end_format();
}

void set(core::ServerObject* object, uint32_t id, const core::Property& value) {
    object->set_property(id, value);
}

// One side's whole game; the exit code says how it went.
// Written by the host once its game is hosted, so that the player never
// knocks at a port nobody listens on yet (a slow start would outlast the
// player's connect attempts).
int host_ready_pipe[2] = {-1, -1};

// Uses the pipe end inherited through fork. If the host ends without getting here, its end closes
// and the parent's read returns 0 instead of 1, which is how the tests notice a failed start.
void tell_parent_host_ready() {
    const char ready = 1;
    if (write(host_ready_pipe[1], &ready, 1) != 1) {
        std::perror("host ready");
    }
}

// What builtins 350 and 351 answer.
platform::OnlineId read_game_server_id_builtins() {
    // Script values are 32 bits wide, so the id comes in two halves. The high one is widened
    // before the shift, since shifting a 32-bit value by 32 is undefined in C++.
    test::BuiltinCall call;
    const uint32_t low = call.call(static_cast<uint32_t>(core::BuiltinId::get_game_server_steam_id_low)).word();
    const uint32_t high = call.call(static_cast<uint32_t>(core::BuiltinId::get_game_server_steam_id_high)).word();
    return static_cast<platform::OnlineId>(high) << 32 | low;
}

// Leaves the hosted game: it stays leaving while its server shuts down, and
// ends after three seconds; false otherwise.
bool leave_hosted_game() {
    const auto left_at = std::chrono::steady_clock::now();
    leave_network_game(false);
    // Frames have to keep running, as the shutdown advances in them. The 20-second cap turns a
    // shutdown that never ends into a failed test instead of a hang.
    while (get_network_game().state == NetworkGameState::leaving &&
           std::chrono::steady_clock::now() < left_at + std::chrono::seconds(20)) {
        run_two_process_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left_at);
    std::fprintf(stderr, "host: left in %lld ms\n", static_cast<long long>(took.count()));
    // The state check rules out having merely run into the cap; the time check rules out a server
    // that closed at once.
    return get_network_game().state == NetworkGameState::idle && took >= std::chrono::seconds(3);
}

// Runs one side from start-up to exit code. After hosting or joining, a single loop looks at the
// game's state every frame and makes the next move: lobby to loading, loaded to running, sending
// while it runs, then stopping and back to the lobby. Host and player share the loop and differ
// only in the branches on hosting.
int play(bool hosting, uint16_t port, uint32_t seconds) {
    start_world();
    platform::EnetOnlineClient client;
    std::string message;
    platform::EnetSettings settings;
    settings.account = hosting ? 1 : 2;
    settings.persona_name = hosting ? "host" : "player";
    settings.game_port = port;
    // Each game takes two neighbouring ports, the second for queries.
    settings.query_port = static_cast<uint16_t>(port + 1);
    if (!client.start(settings, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    // Any failure to start the server counts as a taken port, so the test moves on to another
    // port.
    if (hosting && !client.start_game_server(&message)) {
        return port_taken_exit;
    }
    // Has to come before hosting or joining. The client is a local of this function, so the
    // pointer is cleared again before the normal return.
    platform::set_online_client(&client);
    // Both sides create this object at the same point after the same start-up. It serves twice:
    // its handle is the target of the messages sent, and its properties are what they carry.
    auto* const avatar = static_cast<servers::GameObject*>(servers::game_server.create_object_internal(0));
    const core::ObjectHandle target = avatar->get_handle();
    if (hosting) {
        core::Property mode;
        mode.set_u32(0x03000000, 0);
        auto* const game_settings = core::dictionary_server.create_dictionary(5);
        game_settings->set_property(network_game_property::mode, mode);
        core::Property limit;
        limit.set_u32(0x03000000, 4);
        game_settings->set_property(network_game_property::player_limit, limit);
        if (!host_network_game(game_settings->get_handle())) {
            return 1;
        }
        // Only now may the parent fork the player: the game is hosted and somebody listens on the
        // port.
        tell_parent_host_ready();
    } else if (!join_network_game(platform::make_game_server_id_for(settings.bind_address, port))) {
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto give_up = start + std::chrono::seconds(seconds + 20);
    // An hour ahead stands for not playing yet. The first running frame pulls it in to the real
    // end.
    auto play_until = start + std::chrono::hours(1);
    uint32_t sent = 0;
    uint32_t join_attempts = 1;
    bool stopping = false;
    bool stopped_once = false;
    const platform::OnlineId host_server = platform::make_game_server_id_for(settings.bind_address, port);
    uint32_t server_id_reads = 0;
    uint32_t server_id_misses = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        run_two_process_frame();
        const NetworkGame& game = get_network_game();
        // The id is checked in the lobby as well as in play. Reads and misses are counted
        // separately, so that a run in which the builtins were never asked cannot pass.
        if (!hosting && (game.state == NetworkGameState::lobby || game.state == NetworkGameState::running)) {
            const platform::OnlineId named = read_game_server_id_builtins();
            if (named != host_server) {
                std::fprintf(stderr, "player: builtins 350/351 name %llx, not the host's %llx\n",
                             static_cast<unsigned long long>(named), static_cast<unsigned long long>(host_server));
            }
            ++server_id_reads;
            server_id_misses += named != host_server ? 1 : 0;
        }
        if (game.state == NetworkGameState::idle && !hosting) {
            std::fprintf(stderr, "player left the game, join error %u\n", static_cast<uint32_t>(game.join_error));
            // A link that failed before play began (a loaded machine can
            // starve the handshake) is joined again, as a player would.
            if (game.join_error != NetworkGameError::link_failed || sent != 0 || ++join_attempts > 3 ||
                !join_network_game(platform::make_game_server_id_for(settings.bind_address, port))) {
                return 1;
            }
        }
        // Slot 1 is the player's. Without the check of stopping, the host would start loading
        // again once the stop has brought it back to the lobby.
        if (hosting && game.state == NetworkGameState::lobby && !stopping && game.slots[1].state == SlotState::joined) {
            start_loading_network_game();
        }
        if (hosting && game.state == NetworkGameState::loaded) {
            start_network_game();
        }
        if (game.state == NetworkGameState::running && !stopping) {
            // True on the first running frame, when the end still lies an hour ahead. From then on
            // the end stays fixed while the right side grows, so the play time counts from the
            // start of play and leaves out handshake and loading.
            if (play_until > std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {
                play_until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            }
            core::Property counter;
            counter.set_u32(0x03000000, ++sent);
            set(avatar, counter_property, counter);
            core::Property position;
            position.set_float(0x05000000, static_cast<float>(sent) * 0.5f);
            set(avatar, position_property, position);
            if (hosting) {
                // Mask 0x2 is bit 1, the player's slot. The last argument alternates, so both of
                // its settings are used within one numbered sequence.
                send_message_to_players(0x2, target, update_type, update_format, avatar->get_handle(), sent % 2 == 0);
            } else {
                send_message_to_host(target, update_type, update_format, avatar->get_handle(), sent % 2 == 0);
            }
            if (hosting && std::chrono::steady_clock::now() > play_until) {
                // The host asks for the stop and acknowledges its own part at once; the player
                // acknowledges when it sees the stopping state. The flag also ends the sending.
                stopping = true;
                stop_network_game();
                acknowledge_network_game_stop();
            }
        }
        if (!hosting && game.state == NetworkGameState::stopping) {
            acknowledge_network_game_stop();
        }
        // Both sides pass through the lobby before play too. The host tells the second visit by
        // stopping, the player by having sent something.
        if (game.state == NetworkGameState::lobby && (stopping || (!hosting && sent > 0))) {
            stopped_once = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Let the last answers go out before leaving.
    for (int i = 0; i < 10; ++i) {
        run_two_process_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The host does not read the builtins, so its half counts as right. The player needs at least
    // one read and no miss.
    const bool server_id_right = hosting || (server_id_reads > 0 && server_id_misses == 0);
    bool ok = stopped_once && received.count > 10 && received.in_order && received.values_right && server_id_right;
    std::fprintf(stderr, "%s: sent %u, received %u in order %d values %d, stopped %d, server id %d\n",
                 hosting ? "host" : "player", sent, received.count, received.in_order, received.values_right,
                 stopped_once, server_id_right);
    if (hosting) {
        // The call stands first so that the server is shut down in order even when the checks
        // above have already failed.
        ok = leave_hosted_game() && ok;
    }
    // Leaves while the client is still set and alive; only then is the pointer cleared, before the
    // client is destroyed on return.
    leave_network_game(true);
    platform::set_online_client(nullptr);
    return ok ? 0 : 1;
}

pid_t start_side(bool hosting, uint16_t port, uint32_t seconds) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child must not return into the test runner it was copied from. _Exit ends it without
        // running the exit handlers and static destructors that came along with the fork.
        std::_Exit(play(hosting, port, seconds));
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal gives 128 plus its number, for example 137 for SIGKILL, which
    // cannot be mistaken for 0, 1 or port_taken_exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The player's side of a game whose host is killed while it runs: says
// through running_fd that the game runs, waits on host_dead_fd until the
// host is gone, then plays on with its clock past the host's silence limit.
// It must hear the loss once and leave the game.
struct Loss {
    uint32_t heard = 0;
    std::vector<uint32_t> new_states;
};
Loss loss;

// The real clock plus the offset that context points to, so that the player's time can jump while
// the process runs on. The sum wraps at 32 bits; unsigned differences between two readings stay
// right across the wrap.
uint32_t real_milliseconds_ahead(void* context) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
           *static_cast<uint32_t*>(context);
}

void real_sleep(void*, uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int lose_host(uint16_t port, int running_fd, int host_dead_fd) {
    start_world();
    core::listener_server.register_server();
    test::recipients.register_server();
    test::Recipient* const recipient = test::recipients.create(false);
    // Without captures, hence the global loss. The id's top byte is masked off before comparing,
    // as the kind sits in the lower 24 bits; other messages count only if they carry a new state.
    recipient->action = [](core::Message* message) {
        core::Property state;
        if ((message->get_id() & 0xFFFFFFu) == static_cast<uint32_t>(NetworkGameEvent::connection_lost)) {
            ++loss.heard;
        } else if (message->get_property(network_game_property::new_state, state)) {
            loss.new_states.push_back(state.get_u32());
        }
    };
    for (NetworkGameEvent kind : {NetworkGameEvent::connection_lost, NetworkGameEvent::state_changed}) {
        auto* const listener = static_cast<core::Listener*>(
            core::listener_server.create_object_internal(core::message_broadcast_bit | static_cast<uint32_t>(kind)));
        listener->set_target(recipient->get_handle());
    }
    // Zero until the host is dead, so joining runs on real time. The override holds a pointer to
    // this local, and changing it later takes effect at the next reading.
    uint32_t ahead = 0;
    const platform::ClockOverride clock{real_milliseconds_ahead, real_sleep, &ahead};
    platform::set_clock_override(&clock);
    platform::EnetOnlineClient client;
    std::string message;
    platform::EnetSettings settings;
    settings.account = 2;
    settings.game_port = port;
    settings.query_port = static_cast<uint16_t>(port + 1);
    if (!client.start(settings, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    platform::set_online_client(&client);
    if (!join_network_game(platform::make_game_server_id_for(settings.bind_address, port))) {
        return 1;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (get_network_game().state != NetworkGameState::running) {
        // Idle here means that the join has failed; without this exit the loop would wait out the
        // full 30 seconds.
        if (get_network_game().state == NetworkGameState::idle || std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "player never ran, join error %u\n",
                         static_cast<uint32_t>(get_network_game().join_error));
            return 1;
        }
        run_two_process_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char running = 1;
    char dead = 0;
    // The read blocks until the parent has killed and reaped the host. No frame runs meanwhile, so
    // the player cannot notice the loss before the clock jumps.
    if (write(running_fd, &running, 1) != 1 || read(host_dead_fd, &dead, 1) != 1) {
        return 1;
    }
    // Forgets the states passed on the way into the game, so that what is recorded from here on
    // belongs to the loss.
    loss = {};
    // The offset is in milliseconds, and the limit divided by 100 is taken as such; the extra 1000
    // puts the clock a full second past it.
    ahead = host_silence_limit / 100 + 1000;
    // Long enough for a repeated loss to show.
    for (uint32_t frame = 0; frame < 200; ++frame) {
        run_two_process_frame();
    }
    std::fprintf(stderr, "player: heard the loss %u times, state %u\n", loss.heard,
                 static_cast<uint32_t>(get_network_game().state));
    // Both views must agree: the game itself is idle, and the last state change announced to
    // listeners was to idle.
    const bool left = get_network_game().state == NetworkGameState::idle && !loss.new_states.empty() &&
                      loss.new_states.back() == static_cast<uint32_t>(NetworkGameState::idle);
    platform::set_online_client(nullptr);
    platform::set_clock_override(nullptr);
    return loss.heard == 1 && left ? 0 : 1;
}

TEST(TwoProcessGame, APlayerWhoseHostIsKilledHearsTheLossOnceAndLeaves) {
    for (uint32_t attempt = 0; attempt < 8; ++attempt) {
        // Ports 43000 to 44999, apart from the 41000 to 42999 of the other test. With process id
        // 1000, the first attempt takes 43000 + 7000 % 2000 = 44000 and the second 44131.
        const auto port = static_cast<uint16_t>(43000 + (getpid() * 7 + attempt * 131) % 2000);
        ASSERT_EQ(pipe(host_ready_pipe), 0);
        // Sixty seconds of play are far more than needed, so the host is still in the game when it
        // is killed.
        const pid_t host = start_side(true, port, 60);
        // The parent must give up its write end, or the read below would wait forever for a host
        // that died early.
        close(host_ready_pipe[1]);
        char ready = 0;
        const bool hosted = read(host_ready_pipe[0], &ready, 1) == 1;
        close(host_ready_pipe[0]);
        if (!hosted) {
            if (wait_for(host) == port_taken_exit) {
                continue;
            }
            FAIL() << "the host did not start";
        }
        int running_pipe[2];
        int host_dead_pipe[2];
        ASSERT_EQ(pipe(running_pipe), 0);
        ASSERT_EQ(pipe(host_dead_pipe), 0);
        const pid_t player = fork();
        if (player == 0) {
            // The child drops the ends it does not use. If it kept the write end of
            // host_dead_pipe, its own read could not see the parent close that pipe.
            close(running_pipe[0]);
            close(host_dead_pipe[1]);
            std::_Exit(lose_host(port, running_pipe[1], host_dead_pipe[0]));
        }
        close(running_pipe[1]);
        close(host_dead_pipe[0]);
        char running = 0;
        const bool ran = read(running_pipe[0], &running, 1) == 1;
        // SIGKILL cannot be caught, so the host gets no chance to say goodbye and the player has
        // only the silence to go by. It is sent even if the player never ran, so that no host is
        // left behind.
        kill(host, SIGKILL);
        wait_for(host);
        const char dead = 1;
        EXPECT_EQ(write(host_dead_pipe[1], &dead, 1), 1);
        close(host_dead_pipe[1]);
        close(running_pipe[0]);
        EXPECT_TRUE(ran);
        EXPECT_EQ(wait_for(player), 0);
        return;
    }
    FAIL() << "no free port";
}

TEST(TwoProcessGame, HostAndPlayerPlayAndStopOverEnetOnLoopback) {
    const char* const configured = std::getenv("ZOLT_NET_PLAY_SECONDS");
    // atoi answers 0 for text that does not start with a number.
    const uint32_t seconds = configured != nullptr ? static_cast<uint32_t>(std::atoi(configured)) : 2;
    // Ports from a range this test alone uses; a taken one is tried again.
    for (uint32_t attempt = 0; attempt < 8; ++attempt) {
        const auto port = static_cast<uint16_t>(41000 + (getpid() * 7 + attempt * 131) % 2000);
        ASSERT_EQ(pipe(host_ready_pipe), 0);
        const pid_t host = start_side(true, port, seconds);
        close(host_ready_pipe[1]);
        // Nothing read: the host ended before hosting (a taken port, a failure).
        char ready = 0;
        const bool hosted = read(host_ready_pipe[0], &ready, 1) == 1;
        close(host_ready_pipe[0]);
        // Forked only after the host's byte has arrived. Without a host there is no player, and
        // its code is set to 1 below.
        const pid_t player = hosted ? start_side(false, port, seconds) : -1;
        const int host_code = wait_for(host);
        const int player_code = player > 0 ? wait_for(player) : 1;
        // Looked at before the checks, so that a taken port leads to another attempt and not to a
        // failed test.
        if (host_code == port_taken_exit) {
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

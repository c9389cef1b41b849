// A game hosted on the directory back end: its lobby carries the game's
// keys and its game server, players find it by search, and leaving the game
// ends both. The directory service runs as the program it is, on loopback.
#include "zolt/network/hosted_lobby.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "platform/online/account_key_file.h"
#include "platform/online/directory_online_client.h"
#include "platform/online/ticket_user.h"
#include "scripted_peer.h"
#include "support/builtin_call.h"
#include "support/fake_clock.h"
#include "support/online_service_fixture.h"
#include "zolt/core/builtins/builtin_list.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/script_objects/dictionary.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/connection.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_services.h"
#include "zolt/network/user_messages.h"

namespace zolt::network {
namespace {

// Its own address, so that its game port is free of other tests' hosts.
constexpr uint32_t host_address = 0x7F00009A;  // 127.0.0.154

uint32_t server_connection_changes = 0;

class HostedLobbyTest : public test::MessageWorld {
protected:
    void SetUp() override {
        MessageWorld::SetUp();
        enable({0});
        frame();
        server_connection_changes = 0;
        test::Recipient* const recipient = test::recipients.create(false);
        recipient->action = [](core::Message*) { ++server_connection_changes; };
        // Events reach the listeners of clock 0 as broadcasts.
        listen(0x80000000u | static_cast<uint32_t>(NetworkGameEvent::game_server_connection_changed),
               recipient->get_handle());
        folder_ = std::make_unique<test::ScratchFolder>("zolt-hosted-lobby");
        ASSERT_EQ(service_.start(folder_->path(), test::ServiceSettings{}), "");
        platform::DirectorySettings directory;
        directory.port = service_.port();
        platform::EnetSettings settings;
        settings.persona_name = "Ada";
        settings.bind_address = host_address;
        std::string message;
        ASSERT_TRUE(host_.start(directory, settings, &message)) << message;
        ASSERT_TRUE(host_.start_game_server(&message)) << message;
        settings.persona_name = "Bo";
        settings.bind_address = 0x7F000001;
        ASSERT_TRUE(player_.start(directory, settings, &message)) << message;
        player_.set_callback_handler(
            [](void* context, const platform::OnlineCallback& callback) {
                if (callback.id == platform::OnlineCallbackId::lobby_list_received ||
                    callback.id == platform::OnlineCallbackId::ticket_received) {
                    *static_cast<uint32_t*>(context) = callback.result + 1;
                }
            },
            &listed_);
        platform::set_online_client(&host_);
    }

    void TearDown() override {
        leave_network_game(true);
        reset_network_game();
        clear_system_message_handlers();
        set_user_message_reader(nullptr);
        platform::set_online_client(nullptr);
        MessageWorld::TearDown();
    }

    core::ObjectHandle settings(uint32_t limit, bool secure = false, bool lan = false) {
        // The settings' request for secure players.
        constexpr uint32_t secure_property = 0x03000256;
        auto* const dictionary = core::dictionary_server.create_dictionary(5);
        for (auto [id, value] :
             {std::pair{network_game_property::mode, lan ? 0u : 1u},
              std::pair{network_game_property::player_limit, limit},
              std::pair{network_game_property::private_places, 0u}, std::pair{secure_property, secure ? 1u : 0u}}) {
            core::Property property;
            property.set_u32(id & 0xFF000000u, value);
            dictionary->set_property(id, property);
        }
        return dictionary->get_handle();
    }

    // Runs the host's game and the player's callbacks until the test holds;
    // false after five seconds.
    bool run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            update_network_game();
            frame();
            player_.run_callbacks();
            if (done()) {
                return true;
            }
            ::poll(nullptr, 0, 5);
        }
        return false;
    }

    // The player's connect, hello and join request with that ticket; what
    // the host answers the request with: the refusal's reason, or 0 once the
    // player is welcomed.
    uint32_t join_with_ticket(const std::string& ticket) {
        test::ScriptedPeer peer(*player_.get_client_networking(), host_.get_game_server_id());
        peer.send_control(ControlCode::connect_request);
        if (!run_until([] { return get_network_game().slots[1].state == SlotState::waiting_for_hello; })) {
            return 0xFF;
        }
        peer.send_system(SystemMessageId::hello, {protocol_version});
        if (!run_until([] { return get_network_game().slots[1].state == SlotState::waiting_for_join_request; })) {
            return 0xFF;
        }
        peer.send_system(SystemMessageId::join_request, test::ScriptedPeer::join_request_bytes("Bo", ticket));
        uint32_t answer = 0xFF;
        run_until([&] {
            for (const test::PeerMessage& message : peer.receive()) {
                if (message.kind == static_cast<uint32_t>(SystemMessageId::refusal) && !message.payload.empty()) {
                    answer = message.payload[0];
                } else if (message.kind == static_cast<uint32_t>(SystemMessageId::welcome)) {
                    answer = 0;
                }
            }
            return answer != 0xFF;
        });
        return answer;
    }

    // How many lobbies the player's search for this game's version finds.
    uint32_t search() {
        listed_ = 0;
        player_.add_lobby_list_filter("version", std::to_string(listed_game_version));
        EXPECT_TRUE(player_.request_lobby_list(50));
        EXPECT_TRUE(run_until([this] { return listed_ != 0; }));
        return listed_ - 1;
    }

    std::unique_ptr<test::ScratchFolder> folder_;
    test::ServiceProcess service_;
    platform::DirectoryOnlineClient host_;
    platform::DirectoryOnlineClient player_;
    uint32_t listed_ = 0;
};

TEST_F(HostedLobbyTest, AHostedGameIsFoundByItsLobbyUntilItIsLeft) {
    ASSERT_TRUE(host_network_game(settings(4)));
    ASSERT_TRUE(run_until([this] {
        uint32_t address = 0;
        uint16_t port = 0;
        platform::OnlineId server = 0;
        return host_.get_lobby_game_server(get_hosted_lobby(), &address, &port, &server) &&
               host_.get_lobby_data(get_hosted_lobby(), "count") == "1";
    }));
    const platform::OnlineId lobby = get_hosted_lobby();
    ASSERT_EQ(search(), 1u);
    EXPECT_EQ(player_.get_lobby_by_index(0), lobby);
    const std::pair<const char*, const char*> keys[] = {
        {"name", "Ada's game"}, {"type", "0"}, {"private", "0"}, {"count", "1"}, {"count_limit", "4"},
    };
    for (const auto& [key, value] : keys) {
        EXPECT_EQ(player_.get_lobby_data(lobby, key), value) << key;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    platform::OnlineId server = 0;
    ASSERT_TRUE(player_.get_lobby_game_server(lobby, &address, &port, &server));
    EXPECT_EQ(address, host_address);
    EXPECT_EQ(port, 27015);
    EXPECT_EQ(server, host_.get_logon_id());

    leave_network_game(false);
    EXPECT_EQ(host_.get_logon_id(), 0u);
    EXPECT_EQ(get_hosted_lobby(), 0u);
    // The service may take the player's search before the host's leave.
    EXPECT_TRUE(run_until([this] { return search() == 0; }));
}

TEST_F(HostedLobbyTest, APlayerWithItsTicketJoinsAndIsCounted) {
    ASSERT_TRUE(host_network_game(settings(4)));
    uint32_t address = 0;
    uint16_t port = 0;
    platform::OnlineId server = 0;
    ASSERT_TRUE(run_until([] { return get_hosted_lobby() != 0; }));
    // The player learns where the game server is from the lobby it found.
    ASSERT_TRUE(run_until(
        [&] { return search() == 1 && player_.get_lobby_game_server(get_hosted_lobby(), &address, &port, &server); }));
    listed_ = 0;
    ASSERT_TRUE(player_.request_ticket(server, address, port));
    ASSERT_TRUE(run_until([this] { return listed_ != 0; }));
    ASSERT_EQ(listed_, 2u);
    const std::string ticket = player_.get_ticket();

    test::ScriptedPeer peer(*player_.get_client_networking(), host_.get_game_server_id());
    const auto slot_state = [] { return get_network_game().slots[1].state; };
    peer.send_control(ControlCode::connect_request);
    ASSERT_TRUE(run_until([&] { return slot_state() == SlotState::waiting_for_hello; }));
    peer.send_system(SystemMessageId::hello, {protocol_version});
    ASSERT_TRUE(run_until([&] { return slot_state() == SlotState::waiting_for_join_request; }));
    peer.send_system(SystemMessageId::join_request, test::ScriptedPeer::join_request_bytes("Bo", ticket));
    // The directory approves the ticket, the player takes its place, and the
    // lobby counts it.
    ASSERT_TRUE(run_until([this] { return host_.get_lobby_data(get_hosted_lobby(), "count") == "2"; }));
    ASSERT_TRUE(run_until([] { return get_network_game().free_public_places == 2; }));
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::joined);
    EXPECT_EQ(host_.get_lobby_data(get_hosted_lobby(), "count"), "2");
}

// The host waits in state 1 until its lobby is made and its server logged on;
// the logon is an event, builtins 350/351 and 355 follow it, and a joining
// player hears that the server takes secure players.
TEST_F(HostedLobbyTest, TheHostIsReadyOnceItsServerIsLoggedOnAndTellsItsSecurity) {
    using core::BuiltinId;
    test::BuiltinCall call;
    const auto builtin = [&](BuiltinId id) { return call.call(static_cast<uint32_t>(id)).word(); };
    ASSERT_TRUE(host_network_game(settings(4, true)));
    EXPECT_EQ(get_network_game().state, NetworkGameState::creating_host);
    EXPECT_FALSE(get_network_game().host);
    ASSERT_TRUE(run_until([] { return get_network_game().state == NetworkGameState::lobby; }));
    EXPECT_NE(get_hosted_lobby(), 0u);
    ASSERT_NE(host_.get_logon_id(), 0u);
    EXPECT_EQ(server_connection_changes, 1u);
    EXPECT_EQ(builtin(BuiltinId::is_game_server_connected), 1u);
    EXPECT_EQ(builtin(BuiltinId::get_game_server_steam_id_low), static_cast<uint32_t>(host_.get_logon_id()));
    EXPECT_EQ(builtin(BuiltinId::get_game_server_steam_id_high), static_cast<uint32_t>(host_.get_logon_id() >> 32));

    test::ScriptedPeer peer(*player_.get_client_networking(), host_.get_game_server_id());
    peer.send_control(ControlCode::connect_request);
    ASSERT_TRUE(run_until([] { return get_network_game().slots[1].state == SlotState::waiting_for_hello; }));
    peer.send_system(SystemMessageId::hello, {protocol_version});
    std::vector<test::PeerMessage> heard;
    ASSERT_TRUE(run_until([&] {
        for (test::PeerMessage& message : peer.receive()) {
            heard.push_back(std::move(message));
        }
        return !heard.empty() && heard.back().kind == static_cast<uint32_t>(SystemMessageId::accepted);
    }));
    const uint8_t secure_server = 1;
    EXPECT_EQ(heard.back().payload, std::vector<uint8_t>{secure_server});
}

TEST_F(HostedLobbyTest, HostingFailsWithError3WhenTheDirectoryMakesNoLobby) {
    // Asked, never answered: the service halts with the request unread and
    // then dies, so the lobby is never made and the game is left rather
    // than run unlisted.
    ASSERT_EQ(::kill(service_.pid(), SIGSTOP), 0);
    ASSERT_TRUE(host_network_game(settings(4)));
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::none);
    ASSERT_EQ(::kill(service_.pid(), SIGKILL), 0);
    EXPECT_TRUE(run_until([] {
        return get_network_game().host_error == NetworkGameError::link_failed &&
               get_network_game().state == NetworkGameState::idle;
    }));
    EXPECT_EQ(get_hosted_lobby(), 0u);

    // Not even asked: the directory is gone.
    EXPECT_FALSE(host_network_game(settings(4)));
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::link_failed);
    EXPECT_EQ(get_network_game().state, NetworkGameState::idle);
}

// A host that cannot log its game server on has no game to offer: it
// leaves with error 255 rather than wait unlisted, the scripts hear of the
// logon's end, and builtin 355 answers for no host once it is gone.
class HostingFailure {
public:
    explicit HostingFailure(uint32_t changes_before) : changes_before_(changes_before) {}
    void expect_left_with_error_255(const char* what) const {
        SCOPED_TRACE(what);
        EXPECT_EQ(get_network_game().state, NetworkGameState::idle);
        EXPECT_EQ(get_network_game().host_error, NetworkGameError::other_refusal);
        EXPECT_EQ(get_hosted_lobby(), 0u);
        EXPECT_EQ(server_connection_changes, changes_before_ + 1) << "event 0x2B0000";
        test::BuiltinCall call;
        EXPECT_EQ(call.call(static_cast<uint32_t>(core::BuiltinId::is_game_server_connected)).word(), 1u);
    }

private:
    uint32_t changes_before_;
};

TEST_F(HostedLobbyTest, HostingFailsWithError255WhenTheServiceIsLostWhileTheLogonIsAsked) {
    ASSERT_TRUE(host_network_game(settings(4)));
    // The lobby comes first; the logon is asked once it is made, and the
    // service halts before it can read that request.
    ASSERT_TRUE(run_until([this] {
        const bool made = get_hosted_lobby() != 0;
        if (made) {
            ::kill(service_.pid(), SIGSTOP);
        }
        return made;
    }));
    for (int update = 0; update < 10; ++update) {
        update_network_game();
        frame();
    }
    EXPECT_EQ(get_network_game().state, NetworkGameState::creating_host);
    EXPECT_EQ(host_.get_logon_id(), 0u);
    const HostingFailure failure(server_connection_changes);
    ASSERT_EQ(::kill(service_.pid(), SIGKILL), 0);
    EXPECT_TRUE(run_until([] { return get_network_game().state == NetworkGameState::idle; }));
    failure.expect_left_with_error_255("service lost");
}

TEST_F(HostedLobbyTest, AHostWhoseServerIsNeverReadyGivesUpAfterThirtySeconds) {
    test::FakeClock clock;
    ASSERT_TRUE(host_network_game(settings(4)));
    ASSERT_TRUE(run_until([this] {
        const bool made = get_hosted_lobby() != 0;
        if (made) {
            ::kill(service_.pid(), SIGSTOP);
        }
        return made;
    }));
    clock.advance(29000);
    update_network_game();
    frame();
    EXPECT_EQ(get_network_game().state, NetworkGameState::creating_host);
    clock.advance(2000);
    update_network_game();
    frame();
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::other_refusal);
    // Left: the lobby made for it goes as its server shuts down.
    clock.advance(game_server_shutdown_ticks / 100 + 1);
    update_network_game();
    frame();
    EXPECT_EQ(get_network_game().state, NetworkGameState::idle);
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::other_refusal);
    ::kill(service_.pid(), SIGKILL);
}

TEST_F(HostedLobbyTest, HostingFailsWithError255WhenTheDirectoryRefusesTheLogon) {
    // The player's account holds as many logons as the service allows
    // (made from another connection, which lasts past it), so the game's
    // own is refused.
    constexpr uint32_t logons_per_user = 4;
    test::DirectoryUser holder;
    holder.client().set_source_address(0x7F00009B);
    ASSERT_TRUE(holder.log_on(service_.port(), "", "Cy"));
    const std::string key = holder.session().new_account_key();
    ASSERT_FALSE(key.empty());
    for (uint32_t logon = 0; logon < logons_per_user; ++logon) {
        ASSERT_EQ(holder.wait_reply(holder.session().logon_game_server(0x7F00009B, 27015 + logon, 27016, 2)),
                  online_protocol::result_ok);
    }
    const std::string key_path = folder_->path() + "/Account.key";
    std::string message;
    ASSERT_TRUE(platform::write_account_key(key_path, key, &message)) << message;
    platform::DirectoryOnlineClient keyed;
    platform::DirectorySettings directory;
    directory.port = service_.port();
    directory.account_key_file = key_path;
    platform::EnetSettings settings_of_cy;
    settings_of_cy.persona_name = "Cy";
    settings_of_cy.bind_address = 0x7F00009B;  // 127.0.0.155
    ASSERT_TRUE(keyed.start(directory, settings_of_cy, &message)) << message;
    ASSERT_FALSE(keyed.made_new_account());
    ASSERT_TRUE(keyed.start_game_server(&message)) << message;
    platform::set_online_client(&keyed);

    const HostingFailure failure(server_connection_changes);
    ASSERT_TRUE(host_network_game(settings(4)));
    EXPECT_TRUE(run_until([] { return get_network_game().state == NetworkGameState::idle; }));
    failure.expect_left_with_error_255("logon refused");
    platform::set_online_client(&host_);
}

// A name the scripts give is cut to the 31 bytes a listing holds, never
// inside a character, so the lobby takes it and players find the game.
TEST_F(HostedLobbyTest, AGameNameCutInsideItsLastLetterIsListedWithoutIt) {
    const char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\xC3\xA9";  // 32 bytes, the last letter 2
    core::string_server.register_server();
    core::String* const string = core::string_server.create_string();
    ASSERT_NE(string, nullptr);
    ASSERT_TRUE(string->append_c_string(name));
    const core::ObjectHandle game = settings(4);
    core::Property property;
    property.set_u32(network_game_property::game_name & 0xFF000000u, string->get_handle());
    ASSERT_TRUE(core::resolve_handle(game)->set_property(network_game_property::game_name, property));
    const bool hosting = host_network_game(game);
    core::string_server.unregister_server();
    ASSERT_TRUE(hosting);
    ASSERT_TRUE(run_until([] { return get_network_game().state == NetworkGameState::lobby; }));
    ASSERT_TRUE(run_until([this] { return search() == 1; }));
    EXPECT_EQ(player_.get_lobby_data(player_.get_lobby_by_index(0), "name"), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
}

// A LAN game has no directory to vouch for its players: each joins with a
// ticket it makes, naming itself, the server and the address its packets
// come from, and the host checks all three, its own player's too.
TEST_F(HostedLobbyTest, ALanHostLetsInOnlyPlayersWhoseOwnTicketsNameItAndTheirAddress) {
    constexpr uint32_t player_address = 0x7F000001;
    ASSERT_TRUE(host_network_game(settings(4, false, true)));
    ASSERT_TRUE(run_until([] { return get_network_game().state == NetworkGameState::lobby; }));
    EXPECT_EQ(get_hosted_lobby(), 0u);
    ASSERT_TRUE(run_until([] { return get_network_game().slots[0].state == SlotState::joined; }));

    const platform::OnlineId server = host_.get_game_server_id();
    const platform::OnlineId player = player_.get_user_id();
    const uint32_t ticket_unreadable = static_cast<uint32_t>(RefusalReason::protocol_mismatch);
    const uint32_t refused = static_cast<uint32_t>(RefusalReason::authentication_refused);
    struct Case {
        const char* what;
        std::string ticket;
        uint32_t answer;
    };
    const Case cases[] = {
        {"no ticket", "", refused},
        {"another player's", platform::make_lan_ticket(host_.get_user_id(), server, player_address), refused},
        {"for another server", platform::make_lan_ticket(player, server + 1, player_address), refused},
        {"from another address", platform::make_lan_ticket(player, server, player_address + 1), refused},
        {"cut short", platform::make_lan_ticket(player, server, player_address).substr(0, 20), refused},
        {"past the size limit", std::string(2049, '\x03'), ticket_unreadable},
        {"its own", platform::make_lan_ticket(player, server, player_address), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(join_with_ticket(c.ticket), c.answer) << c.what;
        EXPECT_EQ(get_network_game().slots[1].state == SlotState::joined, c.answer == 0) << c.what;
    }
}

// On a directory the host's own player asks for a ticket for its own server,
// as a player would, and is let in by the directory's verdict on it.
TEST_F(HostedLobbyTest, TheHostsOwnPlayerJoinsWithATicketTheDirectoryApproves) {
    ASSERT_TRUE(host_network_game(settings(4)));
    ASSERT_TRUE(run_until([] { return get_network_game().state == NetworkGameState::lobby; }));
    ASSERT_NE(host_.get_logon_id(), 0u);
    // The ticket names the host's player and its own server.
    EXPECT_EQ(platform::read_ticket_user(host_.get_ticket()), host_.get_user_id());
    ASSERT_TRUE(run_until([] { return get_network_game().slots[0].state == SlotState::joined; }));
    EXPECT_EQ(get_network_game().own_slot, 0u);
    // Nobody else gets in with it.
    EXPECT_EQ(join_with_ticket(host_.get_ticket()), static_cast<uint32_t>(RefusalReason::authentication_refused));
}

}  // namespace
}  // namespace zolt::network

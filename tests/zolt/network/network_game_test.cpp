/*
 * Runs the network game's state machine in one process against a fake online world with a fake
 * clock. ScriptedPeer plays the far side by sending raw control and system messages, and pump
 * moves the wire, the game and the clocks together. The game's events are broadcast on clock 0,
 * and a listener set up by the fixture stores them in heard, which the tests compare with the
 * expected order. The base fixture hosts a game, GameSearchTest looks for one from another client,
 * and NetworkClientTest joins one whose host is scripted.
 */
#include "zolt/network/network_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/online/ticket_user.h"
#include "scripted_peer.h"
#include "support/builtin_call.h"
#include "support/fake_clock.h"
#include "zolt/core/builtins/builtin_list.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/script_objects/dictionary.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/connection.h"
#include "zolt/network/game_list.h"
#include "zolt/network/game_search.h"
#include "zolt/network/hosted_lobby.h"
#include "zolt/network/network_services.h"
#include "zolt/network/user_messages.h"

namespace zolt::network {
namespace {

using State = NetworkGameState;
using test::ScriptedPeer;
using Sid = SystemMessageId;

// Events reach the listeners of clock 0 as broadcasts.
constexpr uint32_t clock_0_broadcast = 0x80000000u;

// What the listener has heard since the last reset. States are pairs of old and new state, joined
// and left hold slot numbers, and the rest count events. Tests assign an empty value to forget the
// events of a finished part.
struct Heard {
    std::vector<std::pair<uint32_t, uint32_t>> states;
    std::vector<uint32_t> joined;
    std::vector<uint32_t> left;
    uint32_t connection_lost = 0;
    uint32_t list_changed = 0;
    uint32_t search_ended = 0;
};
Heard heard;

// A missing property reads as 0xFFFFFFFF, so an event without its slot or state can't pass for
// slot 0 or state 0.
uint32_t read(core::Message* message, uint32_t id) {
    core::Property property;
    return message->get_property(id, property) ? property.get_u32() : 0xFFFFFFFF;
}

class NetworkGameTest : public test::MessageWorld {
protected:
    void SetUp() override {
        MessageWorld::SetUp();
        heard = {};
        enable({0});
        frame();
        test::Recipient* const recipient = test::recipients.create(false);
        recipient->action = [](core::Message* message) {
            // Just the low 24 bits pick the case; the broadcast bit that is added to the ids for
            // listening lies above them.
            switch (message->get_id() & 0xFFFFFFu) {
            case 0x1E0000:
                heard.states.emplace_back(read(message, network_game_property::old_state),
                                          read(message, network_game_property::new_state));
                break;
            case 0x210000:
                heard.joined.push_back(read(message, network_game_property::slot));
                break;
            case 0x220000:
                heard.left.push_back(read(message, network_game_property::slot));
                break;
            case 0x250000:
                ++heard.connection_lost;
                break;
            case 0x1F0000:
                ++heard.list_changed;
                break;
            case 0x200000:
                ++heard.search_ended;
                break;
            default:
                break;
            }
        };
        // A kind needs both a case above and an entry here: without the entry its event never
        // reaches the listener and its count stays 0.
        for (uint32_t kind : {0x1E0000u, 0x210000u, 0x220000u, 0x250000u, 0x1F0000u, 0x200000u}) {
            listen(clock_0_broadcast | kind, recipient->get_handle());
        }
        // The game acts as the current online client, here host_. Tests that play another machine
        // replace it and put it back if they still need the host.
        platform::set_online_client(&host_);
    }
    // The game, its list and the message handlers outlive a test, so they are reset here. The game
    // is left while a client is still set, and the client is cleared before the fixture's fake
    // world, which host_ refers into, is destroyed.
    void TearDown() override {
        stop_game_search();
        clear_game_list();
        leave_network_game(true);
        reset_network_game();
        clear_system_message_handlers();
        set_user_message_reader(nullptr);
        platform::set_online_client(nullptr);
        MessageWorld::TearDown();
    }

    core::ObjectHandle settings(uint32_t mode, uint32_t limit, uint32_t private_places) {
        auto* const dictionary = core::dictionary_server.create_dictionary(5);
        for (auto [id, value] :
             {std::pair{network_game_property::mode, mode}, std::pair{network_game_property::player_limit, limit},
              std::pair{network_game_property::private_places, private_places}}) {
            core::Property property;
            // The type word comes from the top byte of the property id, so the table above needs
            // no more than an id and a value.
            property.set_u32(id & 0xFF000000u, value);
            dictionary->set_property(id, property);
        }
        return dictionary->get_handle();
    }

    // One network update: the wire, the game, the clocks.
    void pump(uint32_t updates = 1) {
        // The clock moves last, so after clock_.advance(n) the next update runs at exactly that
        // time. pump(3) takes 30 ms in all, which is little beside the time limits tested below.
        for (uint32_t i = 0; i < updates; ++i) {
            world_.step();
            update_network_game();
            frame();
            clock_.advance(10);
        }
    }

    // Receiving empties the peer's inbox, so a later call shows just what arrived since. That is
    // why tests can compare short exact lists step by step.
    std::vector<uint32_t> peer_hears(ScriptedPeer& peer) { return ScriptedPeer::kinds(peer.receive()); }

    // A hosted game's leave ends once its server has shut down.
    void wait_out_server_shutdown() {
        // Ticks last 10 us, so dividing by 100 gives the milliseconds that advance takes. One more
        // makes up for a remainder lost in the division.
        clock_.advance(game_server_shutdown_ticks / 100 + 1);
        pump(1);
    }

    // The ticket a LAN player makes for the host's server.
    std::string lan_ticket(const platform::FakeOnlineClient& player) const {
        // The ticket names the player, the server and the player's address, so one made for
        // another client would not fit this player.
        return platform::make_lan_ticket(player.get_user_id(), server_.get_id(), player.get_own_address());
    }

    // A remote player through connect, hello and join request, by default
    // with the LAN ticket its client makes.
    void join_peer(ScriptedPeer& peer, const char* name) {
        // other_peer_ gets the ticket of other_, and any other peer gets that of player_. A peer
        // of a third client therefore has to use the overload that takes a ticket.
        join_peer(peer, name, lan_ticket(&peer == &other_peer_ ? other_ : player_));
    }

    void join_peer(ScriptedPeer& peer, const char* name, const std::string& ticket) {
        // The pumps let the host answer one step before the next is sent: its slot goes from
        // waiting for the hello to waiting for the join request. Nothing is checked here, so a
        // refused peer runs through the same steps and the test looks at the outcome.
        peer.send_control(ControlCode::connect_request);
        pump(3);
        peer.send_system(Sid::hello, {protocol_version});
        pump(3);
        peer.send_system(Sid::join_request, ScriptedPeer::join_request_bytes(name, ticket));
        pump(3);
    }

    test::FakeClock clock_;
    // Members are initialised from top to bottom: the clients come from world_, the server from
    // host_, and the peers from both. Moving one above its source would use an object that doesn't
    // exist yet.
    platform::FakeOnlineWorld world_;
    platform::FakeOnlineClient& host_ = world_.add_client(1, "host");
    platform::FakePeerEndpoint& server_ = host_.start_game_server(1);
    platform::FakeOnlineClient& player_ = world_.add_client(2, "peer");
    platform::FakeOnlineClient& other_ = world_.add_client(3, "other");
    ScriptedPeer peer_{player_.get_user_endpoint(), server_.get_id()};
    ScriptedPeer other_peer_{other_.get_user_endpoint(), server_.get_id()};
};

// States are compared by number. As the tests show, 0 is idle, 2 connecting, 3 handshaking, 4
// lobby, 8 starting, 9 running, 11 stopped and 12 leaving. Hosting passes through 1 on its way to
// the lobby.
const std::vector<std::pair<uint32_t, uint32_t>> to_lobby = {{0, 1}, {1, 4}};

TEST_F(NetworkGameTest, ALocalOnlyGamePassesThroughEveryState) {
    ASSERT_TRUE(host_network_game(settings(local_only_mode, 40, 50)));
    // 40 places asked, 32 given, all private.
    EXPECT_EQ(get_network_game().free_private_places, 32u);
    // The 50 private places asked for are cut to the 32 the game has, which leaves 32 - 32 = 0
    // public ones.
    EXPECT_EQ(get_network_game().free_public_places, 0u);
    EXPECT_FALSE(start_loading_network_game());
    // With no remote player to wait for, the calls follow each other without an update between
    // them, and the game goes from the lobby (4) to starting (8) without the loading states.
    ASSERT_TRUE(start_network_game());
    ASSERT_TRUE(stop_network_game());
    ASSERT_TRUE(acknowledge_network_game_stop());
    leave_network_game(false);
    // Three updates are enough to get from leaving back to idle; the shutdown wait of a hosted
    // server does not apply to this mode.
    pump(3);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1},   {1, 4},  {4, 8},  {8, 9}, {9, 10},
                                                                 {10, 11}, {11, 4}, {4, 12}, {12, 0}};
    EXPECT_EQ(heard.states, expected);
    EXPECT_EQ(heard.joined, std::vector<uint32_t>{0});
    // Handle 0 names no dictionary, so hosting fails before it begins and says why in host_error.
    EXPECT_FALSE(host_network_game(0));
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::no_settings);
}

TEST_F(NetworkGameTest, AHostTakesARemotePlayerThroughHandshakeLoadingStartAndStop) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 2)));
    pump(3);
    EXPECT_EQ(heard.states, to_lobby);
    EXPECT_EQ(heard.joined, std::vector<uint32_t>{0});
    EXPECT_EQ(get_network_game().own_slot, 0u);
    // The host's own player holds a private place.
    EXPECT_EQ(get_network_game().free_private_places, 1u);
    // Loading needs a remote player.
    EXPECT_FALSE(start_loading_network_game());

    join_peer(peer_, "peer");
    const std::vector<test::PeerMessage> handshake = peer_.receive();
    // The answers to the three steps of join_peer: the link is accepted, the hello is answered
    // with 2, and the join request with the welcome (5) and the player list (6). Control codes are
    // offset by control_kind, which keeps control code 2 apart from system message 2.
    EXPECT_EQ(ScriptedPeer::kinds(handshake), (std::vector<uint32_t>{test::control_kind + 2, 2, 5, 6}));
    ASSERT_EQ(handshake.size(), 4u);
    EXPECT_EQ(handshake[2].payload, (std::vector<uint8_t>{1, 0, 0}));  // slot 1, not running, public
    EXPECT_EQ(handshake[3].payload[0], 1u);                            // one player listed: slot 0
    EXPECT_EQ(heard.joined, (std::vector<uint32_t>{0, 1}));

    ASSERT_TRUE(start_loading_network_game());
    pump(3);
    EXPECT_EQ(peer_hears(peer_), std::vector<uint32_t>{8});
    peer_.send_system(Sid::loaded, {});
    pump(3);
    ASSERT_TRUE(start_network_game());
    pump(3);
    // The game stays in starting until the peer reports started. Without that answer the stop
    // further down would have no running game to end.
    EXPECT_EQ(get_network_game().state, State::starting);
    EXPECT_EQ(peer_hears(peer_), std::vector<uint32_t>{10});
    peer_.send_system(Sid::started, {});
    pump(3);
    ASSERT_TRUE(stop_network_game());
    pump(3);
    EXPECT_EQ(peer_hears(peer_), std::vector<uint32_t>{12});
    // Stopping needs two answers. The host's own brings the game to stopped, where it stays until
    // the peer's message takes it back to the lobby.
    ASSERT_TRUE(acknowledge_network_game_stop());
    pump(3);
    EXPECT_EQ(get_network_game().state, State::stopped);
    peer_.send_system(Sid::stopped, {});
    pump(3);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1}, {1, 4}, {4, 5},  {5, 6},   {6, 7},
                                                                 {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 4}};
    EXPECT_EQ(heard.states, expected);
}

TEST_F(NetworkGameTest, RefusalsFreeTheSlot) {
    struct Case {
        const char* what;
        uint32_t limit;
        uint8_t version;
        uint32_t refusal;
    };
    // The first case sends a version other than the host's. The second allows one player, and the
    // host's own player already holds that place.
    const Case cases[] = {
        {"protocol mismatch", 8, 10, static_cast<uint32_t>(RefusalReason::protocol_mismatch)},
        {"game full", 1, protocol_version, static_cast<uint32_t>(RefusalReason::game_full)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host_network_game(settings(0, c.limit, 0)));
        pump(3);
        peer_.send_control(ControlCode::connect_request);
        pump(3);
        peer_.send_system(Sid::hello, {c.version});
        pump(3);
        std::vector<uint8_t> request = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        peer_.send_system(Sid::join_request, request);
        pump(3);
        const std::vector<uint32_t> kinds = peer_hears(peer_);
        // The request goes out in both cases, whichever step the refusal answers, so the check
        // looks for message 4 anywhere among the answers and not for an exact list.
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), 4u), kinds.end()) << c.what;
        EXPECT_EQ(get_network_game().slots[1].state, SlotState::free) << c.what;
        EXPECT_EQ(heard.joined, std::vector<uint32_t>{0}) << c.what;
        leave_network_game(false);
        pump(3);
        // The next case hosts again with another limit, and hosting is refused as busy until the
        // old server has shut down.
        wait_out_server_shutdown();
        heard = {};
    }
    // Nobody hosting: the connect request itself is refused.
    peer_.send_control(ControlCode::connect_request);
    pump(3);
    EXPECT_EQ(peer_hears(peer_), std::vector<uint32_t>{test::control_kind + 3});
}

TEST_F(NetworkGameTest, ALoggedOnServerLetsInOnlyPlayersWhoseTicketsPass) {
    using Callback = platform::OnlineCallbackId;
    struct Case {
        const char* what;
        std::string ticket;
        Callback verdict;
        uint32_t reason;
        bool joins;
    };
    // A ticket of the online service, not a LAN ticket: the server is logged on below, and then
    // joins are judged by the service's verdict.
    const std::string own_ticket = platform::FakeOnlineClient::make_ticket(player_.get_user_id());
    // The verdict alone does not decide. Denial reason 1 keeps the player out while reason 14 lets
    // it in, and an approved verdict doesn't help a ticket that is empty or names another user.
    const Case cases[] = {
        {"approved", own_ticket, Callback::client_approved, 0, true},
        {"denied as forged", own_ticket, Callback::client_denied, 1, false},
        {"denied while the check stalled", own_ticket, Callback::client_denied, 14, true},
        {"another user's ticket", platform::FakeOnlineClient::make_ticket(other_.get_user_id()),
         Callback::client_approved, 0, false},
        {"no ticket", "", Callback::client_approved, 0, false},
    };
    ASSERT_TRUE(host_.logon_game_server(2));
    for (const Case& c : cases) {
        // The host's own player is checked too, before the verdict turns.
        host_.set_authentication_verdict(Callback::client_approved, 0);
        ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
        pump(3);
        ASSERT_EQ(heard.joined, std::vector<uint32_t>{0}) << c.what;
        // Another suite's failed join may have left its error for the builtins.
        const NetworkGameError join_error = get_network_game().join_error;
        host_.set_authentication_verdict(c.verdict, c.reason);
        join_peer(peer_, "peer", c.ticket);
        pump(3);
        bool refused = false;
        for (const test::PeerMessage& message : peer_.receive()) {
            if (message.kind == 4) {
                refused = true;
                EXPECT_EQ(message.payload, std::vector<uint8_t>{5}) << c.what;  // failed authentication
            }
        }
        // A refusal is expected exactly when the player may not join, so both a silent drop and a
        // refusal sent to an admitted player fail the test.
        EXPECT_EQ(refused, !c.joins) << c.what;
        EXPECT_EQ(heard.joined, c.joins ? (std::vector<uint32_t>{0, 1}) : (std::vector<uint32_t>{0})) << c.what;
        EXPECT_EQ(get_network_game().slots[1].state == SlotState::free, !c.joins) << c.what;
        // Turning a remote player away is no failure of the host's own game, so neither of its
        // error fields may change.
        EXPECT_EQ(get_network_game().host_error, NetworkGameError::none) << c.what;
        EXPECT_EQ(get_network_game().join_error, join_error) << c.what;
        leave_network_game(false);
        pump(3);
        wait_out_server_shutdown();
        // Throws away what the host sent while closing, so the next case reads just its own
        // answers.
        peer_.receive();
        heard = {};
    }
}

TEST_F(NetworkGameTest, ALeftHostStaysLeavingUntilItsServerHasShutDownForThreeSeconds) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    join_peer(peer_, "peer");
    peer_.receive();
    heard = {};
    leave_network_game(false);
    pump(3);
    EXPECT_EQ(get_network_game().state, State::leaving);
    const std::vector<uint32_t> told = peer_hears(peer_);
    EXPECT_NE(std::find(told.begin(), told.end(), 20u), told.end()) << "the player hears the close at once";
    // Nobody joins a game that is going, and nothing new is hosted meanwhile.
    other_peer_.send_control(ControlCode::connect_request);
    pump(3);
    // The connect request itself is refused, so no slot is taken in a game that is closing.
    EXPECT_EQ(peer_hears(other_peer_), std::vector<uint32_t>{test::control_kind + 3});
    EXPECT_FALSE(host_network_game(settings(0, 8, 0)));
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::busy);
    // The six updates since the leave took 60 ms. With L for the shutdown time in ms, this update
    // runs at 60 + L - 100 = L - 40, just before the end. The update after the next advance runs
    // at L + 70, past it.
    clock_.advance(game_server_shutdown_ticks / 100 - 100);
    pump(1);
    EXPECT_EQ(get_network_game().state, State::leaving);
    clock_.advance(100);
    pump(1);
    EXPECT_EQ(get_network_game().state, State::idle);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{4, 12}, {12, 0}};
    EXPECT_EQ(heard.states, expected);
    EXPECT_TRUE(host_network_game(settings(0, 8, 0)));
}

// Builtin 304 and the join request cut the player's name to what they hold,
// never inside a character: a cut letter would make the text no UTF-8.
TEST_F(NetworkGameTest, TheDefaultGameNameAndThePlayersNameAreCutWhole) {
    // The name is 30 one-byte letters and a last letter of two bytes, 32 bytes in all. A cut after
    // 31 would leave the lone byte 0xC3, so the expected text ends after the 30th letter.
    platform::FakeOnlineClient& long_named = world_.add_client(9, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\xC3\xA9");
    platform::set_online_client(&long_named);
    core::string_server.register_server();
    core::String* const string = core::string_server.create_string();
    ASSERT_NE(string, nullptr);
    test::BuiltinCall call;
    EXPECT_EQ(
        call.call(static_cast<uint32_t>(core::BuiltinId::append_default_game_name), {string->get_handle()}).word(), 1u);
    char text[core::string_utf8_buffer_size];
    string->to_utf8(text);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
    core::string_server.unregister_server();

    // The same rule for the name a connection holds. This link is a local object and takes no part
    // in a game.
    Connection link;
    link.set_persona_name(long_named.get_persona_name());
    EXPECT_STREQ(link.get_persona_name(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
    platform::set_online_client(&host_);
}

// Builtins 293, 294, 350, 351 and 355 as scripts call them.
TEST_F(NetworkGameTest, TheOnlineBuiltinsAnswerForTheHostedGame) {
    using core::BuiltinId;
    test::BuiltinCall call;
    // Calls a builtin without arguments and returns its result as one word. This is why the 64-bit
    // server id is read below in a low and a high half.
    const auto builtin = [&](BuiltinId id) { return call.call(static_cast<uint32_t>(id)).word(); };
    EXPECT_EQ(builtin(BuiltinId::get_steam_state), 2u);
    EXPECT_EQ(builtin(BuiltinId::is_game_server_connected), 1u) << "no host: nothing is disconnected";
    EXPECT_EQ(builtin(BuiltinId::get_game_server_steam_id_low), 0u) << "neither hosting nor joined";

    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    EXPECT_EQ(builtin(BuiltinId::get_game_server_steam_id_low), static_cast<uint32_t>(server_.get_id()));
    EXPECT_EQ(builtin(BuiltinId::get_game_server_steam_id_high), static_cast<uint32_t>(server_.get_id() >> 32));
    EXPECT_EQ(builtin(BuiltinId::is_game_server_connected), 1u) << "a LAN server reports no logon";

    // The update runs at most once per 10 ms, however often it is called.
    clock_.advance(20);
    // The posted callback is a probe: an update that really runs takes it from the queue, so the
    // pending count tells whether the builtin did its work or returned early.
    host_.post_callback({platform::OnlineCallbackId::user_stats_stored, 0});
    builtin(BuiltinId::update_network);
    EXPECT_EQ(host_.get_pending_callback_count(), 0u);
    host_.post_callback({platform::OnlineCallbackId::user_stats_stored, 0});
    // 9 ms after the last update the callback stays queued; the 1 ms added below completes the 10
    // ms and the next call takes it.
    clock_.advance(9);
    builtin(BuiltinId::update_network);
    EXPECT_EQ(host_.get_pending_callback_count(), 1u) << "9 ms after the last";
    clock_.advance(1);
    builtin(BuiltinId::update_network);
    EXPECT_EQ(host_.get_pending_callback_count(), 0u);

    leave_network_game(false);
    pump(1);
    EXPECT_EQ(builtin(BuiltinId::get_game_server_steam_id_low), 0u) << "a server shutting down has no id";
    platform::set_online_client(nullptr);
    EXPECT_EQ(builtin(BuiltinId::get_steam_state), 0u);
    // A script may call this with no client set, so the call has to get through without one. The
    // client is put back afterwards for the clean-up in TearDown.
    builtin(BuiltinId::update_network);
    platform::set_online_client(&host_);
}

TEST_F(NetworkGameTest, AKickDropsThePlayerUnlessItsReasonSaysKeep) {
    ASSERT_TRUE(host_.logon_game_server(2));
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    // The server is logged on, so the peer brings the service's ticket in place of the LAN ticket
    // that join_peer makes by default.
    join_peer(peer_, "peer", platform::FakeOnlineClient::make_ticket(player_.get_user_id()));
    ASSERT_EQ(heard.joined, (std::vector<uint32_t>{0, 1}));
    // Both kicks hit the same player, so the order matters: reason 13 leaves it in its slot, and
    // reason 2 then frees that slot. Turned round, the second kick would find nobody.
    for (const auto& [reason, kept] : {std::pair{13u, true}, std::pair{2u, false}}) {
        platform::OnlineCallback kick{platform::OnlineCallbackId::client_kicked, player_.get_user_id()};
        kick.reason = reason;
        host_.post_callback(kick);
        pump(3);
        EXPECT_EQ(get_network_game().slots[1].state != SlotState::free, kept) << reason;
    }
}

// The session to a player ends (its program quit before its goodbye left):
// the host drops the player at once instead of waiting out its silence.
TEST_F(NetworkGameTest, APlayerWhoseSessionFailsIsDroppedAtOnce) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    join_peer(peer_, "peer");
    ASSERT_EQ(heard.joined, (std::vector<uint32_t>{0, 1}));
    host_.post_callback({platform::OnlineCallbackId::peer_session_connect_failure, player_.get_user_id()});
    // Two updates take 20 ms, far below the silence limit, so it must be the failed session that
    // frees the slot.
    pump(2);
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::free);
    EXPECT_EQ(heard.left, std::vector<uint32_t>{1});
}

TEST_F(NetworkGameTest, APlayerJoiningMidLoadIsWelcomedWhenTheGameRuns) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    join_peer(peer_, "peer");
    peer_.receive();
    ASSERT_TRUE(start_loading_network_game());
    pump(3);
    join_peer(other_peer_, "other");
    // The newcomer gets a slot and finishes its handshake, but the welcome is held back while the
    // game loads.
    EXPECT_EQ(get_network_game().slots[2].state, SlotState::waiting_for_welcome);
    // The loaded and started answers come from the first player alone. The newcomer is not waited
    // for, or the game could not reach running here.
    peer_.send_system(Sid::loaded, {});
    pump(3);
    ASSERT_TRUE(start_network_game());
    pump(3);
    peer_.send_system(Sid::started, {});
    pump(3);
    EXPECT_EQ(get_network_game().state, State::running);
    const std::vector<test::PeerMessage> late = other_peer_.receive();
    ASSERT_FALSE(late.empty());
    // Counted from the end, because the answers to the newcomer's handshake come first in the same
    // inbox.
    EXPECT_EQ(late[late.size() - 2].kind, 5u);
    EXPECT_EQ(late[late.size() - 2].payload, (std::vector<uint8_t>{2, 1, 0}));  // slot 2, running
    EXPECT_EQ(late.back().kind, 6u);
    EXPECT_EQ(late.back().payload[0], 2u);  // slots 0 and 1
    EXPECT_EQ(heard.joined, (std::vector<uint32_t>{0, 1, 2}));
    // The first player hears of the newcomer.
    EXPECT_EQ(ScriptedPeer::kinds(peer_.receive()), (std::vector<uint32_t>{8, 10, 6}));
}

TEST_F(NetworkGameTest, ASilentPeerIsDroppedAndTheGameMovesOn) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    join_peer(peer_, "peer");
    ASSERT_TRUE(start_network_game());
    pump(3);
    EXPECT_EQ(get_network_game().state, State::starting);
    // Twenty seconds without a word.
    clock_.advance(20001);
    pump(2);
    EXPECT_EQ(get_network_game().state, State::running);
    EXPECT_EQ(heard.left, std::vector<uint32_t>{1});
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::free);
    EXPECT_EQ(get_connection(1).get_state(), ConnectionState::closed);
}

TEST_F(NetworkGameTest, APeerThatNeverFinishesItsHandshakeGivesItsSlotBackSoon) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    join_peer(peer_, "peer");
    ScriptedPeer mute_peer{other_.get_user_endpoint(), server_.get_id()};
    mute_peer.send_control(ControlCode::connect_request);
    pump(3);
    ASSERT_EQ(get_network_game().slots[2].state, SlotState::waiting_for_hello);
    // Well inside the handshake time the slot is kept.
    clock_.advance(4000);
    pump(1);
    EXPECT_EQ(get_network_game().slots[2].state, SlotState::waiting_for_hello);
    clock_.advance(1100);
    pump(2);
    EXPECT_EQ(get_network_game().slots[2].state, SlotState::free);
    EXPECT_EQ(get_connection(2).get_state(), ConnectionState::closed);
    // The joined player, as quiet for as long, keeps its place.
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::joined);
    // 8 places less the host's player and the joined peer leave 6, so the mute peer holds none. It
    // never joined, so no left event is sent for it either.
    EXPECT_EQ(get_network_game().free_public_places, 6u);
    EXPECT_EQ(heard.left, std::vector<uint32_t>{});
}

// A peer that keeps talking never meets the silence limit, so each step of
// the handshake has its own: 31 peers that say hello and never ask to join
// hold every slot only that long.
TEST_F(NetworkGameTest, PeersStuckAfterHelloGiveTheirSlotsBackThoughTheyKeepTalking) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    std::vector<std::unique_ptr<ScriptedPeer>> stuck;
    // One peer for each slot but the host's own. The game allows just 8 players, yet all these
    // peers get a slot: the player limit plays no part before the join request.
    for (uint32_t i = 0; i < player_slot_count - 1; ++i) {
        platform::FakeOnlineClient& client = world_.add_client(10 + i, "stuck");
        stuck.push_back(std::make_unique<ScriptedPeer>(client.get_user_endpoint(), server_.get_id()));
        stuck.back()->send_control(ControlCode::connect_request);
        pump(2);
        stuck.back()->send_system(Sid::hello, {protocol_version});
    }
    pump(3);
    for (uint32_t index = 1; index < player_slot_count; ++index) {
        ASSERT_EQ(get_network_game().slots[index].state, SlotState::waiting_for_join_request) << index;
    }
    peer_.send_control(ControlCode::connect_request);
    pump(3);
    // With no slot free, the connect request is refused outright.
    EXPECT_EQ(peer_hears(peer_), std::vector<uint32_t>{test::control_kind + 3});

    // A clock request each second: a joined slot's only, but a word all the
    // same.
    for (uint32_t second = 0; second * 1000 <= join_request_time_limit / 100; ++second) {
        clock_.advance(1000);
        for (auto& peer : stuck) {
            peer->send_system(Sid::clock_request, {0, 0, 0, 0}, false);
        }
        pump(1);
    }
    pump(2);
    for (uint32_t index = 1; index < player_slot_count; ++index) {
        EXPECT_EQ(get_network_game().slots[index].state, SlotState::free) << index;
    }
    // The slots given back can be used again: a new peer gets through the whole handshake and
    // lands in slot 1.
    join_peer(peer_, "peer");
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::joined);
}

// A loaded machine's clock moves between the tick's reading and the stamp of
// a link's first activity later in the same tick: that stamp is newer than
// the tick's now and must not read as a silence of nearly 2^32 ticks.
TEST_F(NetworkGameTest, AClockThatMovesAtEveryReadDropsNoPlayerJustAccepted) {
    ASSERT_TRUE(host_network_game(settings(0, 8, 0)));
    pump(3);
    // From here on a reading of the clock also moves it. If a tick read 100 and a stamp taken
    // later in it were 101, the unsigned difference 100 - 101 would be 4294967295, far over any
    // time limit.
    clock_.set_step_per_read(1);
    join_peer(peer_, "peer");
    pump(3);
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::joined);
    EXPECT_EQ(get_connection(1).get_state(), ConnectionState::connected);
    EXPECT_EQ(heard.left, std::vector<uint32_t>{});
    // Time limits still hold on such a clock.
    clock_.advance(peer_silence_limit / 100 + 1000);
    pump(2);
    EXPECT_EQ(get_network_game().slots[1].state, SlotState::free);
}

// The game searches the LAN of the fake world, where another machine runs a
// game server.
class GameSearchTest : public NetworkGameTest {
protected:
    // The base fixture makes host_ the current client. Here player_ takes over, so the search runs
    // on another machine than the one whose server answers it.
    void SetUp() override {
        NetworkGameTest::SetUp();
        platform::set_online_client(&player_);
        host_.set_game_server_details(details("Host's game", host_.get_app_id()));
    }

    // A listing that a search accepts as long as app_id is the searcher's own: the version
    // matches, and the tag ctf is what the list later shows as capture the flag. Cases change one
    // field to have it turned away.
    static platform::ServerItem details(const char* name, uint32_t app_id) {
        platform::ServerItem item;
        std::snprintf(item.name, sizeof item.name, "%s", name);
        std::snprintf(item.map, sizeof item.map, "dunes");
        std::snprintf(item.tags, sizeof item.tags, "ctf");
        item.players = 3;
        item.max_players = 8;
        item.app_id = app_id;
        item.version = listed_game_version;
        item.game_port = 27015;
        return item;
    }
};

TEST_F(GameSearchTest, ALanSearchListsTheAnsweringGameAndEnds) {
    ASSERT_TRUE(start_game_search(settings(0, 0, 0)));
    EXPECT_TRUE(is_browsing());
    // One search at a time, and no hosting or joining meanwhile.
    EXPECT_FALSE(start_game_search(settings(0, 0, 0)));
    EXPECT_FALSE(host_network_game(settings(0, 8, 0)));
    EXPECT_EQ(get_network_game().host_error, NetworkGameError::busy);
    // The answer and the end of the search both arrive within these updates, with one event for
    // each.
    pump(3);
    EXPECT_FALSE(is_browsing());
    EXPECT_EQ(heard.search_ended, 1u);
    EXPECT_EQ(heard.list_changed, 1u);
    ASSERT_EQ(get_game_list_count(), 1u);
    const GameListing& listing = *get_game_listing(0);
    EXPECT_STREQ(listing.name, "Host's game");
    EXPECT_STREQ(listing.map, "dunes");
    EXPECT_EQ(listing.game_type, GameType::capture_the_flag);
    EXPECT_EQ(listing.kind, ListingKind::game_server);
    // The id is the server's own, which is what joining from the list needs to find its host.
    EXPECT_EQ(listing.id, server_.get_id());
    EXPECT_EQ(listing.player_count, 3u);
    EXPECT_EQ(listing.player_limit, 8u);

    // The listed game is joined like any other, and a second search finds
    // the same game again in place of adding it twice.
    ASSERT_TRUE(start_game_search(settings(0, 0, 0)));
    pump(3);
    EXPECT_EQ(get_game_list_count(), 1u);
    // The index counts places in the list. The state is read without an update in between, so
    // joining enters connecting at once.
    ASSERT_TRUE(join_listed_game(0));
    EXPECT_EQ(get_network_game().state, State::connecting);
}

TEST_F(GameSearchTest, OnlyGamesOfThisApplicationAndVersionAreListed) {
    struct Case {
        const char* what;
        uint32_t app_id;
        uint32_t version;
        const char* tags;
    };
    // Each case differs from an acceptable listing in one value, by one, so a failure points at
    // the check that let it through.
    const Case cases[] = {
        {"another application", platform::FakeOnlineClient::fake_app_id + 1, listed_game_version, "dm"},
        {"another version", platform::FakeOnlineClient::fake_app_id, listed_game_version + 1, "dm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ServerItem item = details("other", c.app_id);
        item.version = c.version;
        host_.set_game_server_details(item);
        heard = {};
        ASSERT_TRUE(start_game_search(settings(0, 0, 0)));
        pump(3);
        EXPECT_EQ(get_game_list_count(), 0u);
        // A search that lists nothing still has to report its end, or a script waiting for that
        // event would never go on.
        EXPECT_EQ(heard.search_ended, 1u);
    }
}

TEST_F(GameSearchTest, RefusedAndStoppedSearches) {
    // The fake world keeps no lobbies to search.
    EXPECT_FALSE(start_game_search(settings(1, 0, 0)));
    // Handle 0 names no settings, so nothing starts and the game is not left browsing.
    EXPECT_FALSE(start_game_search(0));
    EXPECT_FALSE(is_browsing());
    // A command-line query that runs holds the search back.
    const char* const arguments[] = {"zolt", "+connect", "127.0.0.1:27015"};
    core::parse_connect_arguments(3, arguments);
    ASSERT_TRUE(start_connect_request());
    EXPECT_FALSE(start_game_search(settings(0, 0, 0)));
    // The query has to be gone before the next search, which would be refused as the one above
    // was.
    core::cancel_connect_request();

    ASSERT_TRUE(start_game_search(settings(0, 0, 0)));
    stop_game_search();
    EXPECT_FALSE(is_browsing());
    // Gives a late answer time to arrive: after a stop it must not fill the list, and a stopped
    // search sends no end event.
    pump(3);
    EXPECT_EQ(get_game_list_count(), 0u);
    EXPECT_EQ(heard.search_ended, 0u);
    // The offline back end cannot search.
    platform::set_online_client(nullptr);
    EXPECT_FALSE(start_game_search(settings(0, 0, 0)));
}

// The game as a client of a host played by the test.
class NetworkClientTest : public NetworkGameTest {
protected:
    platform::FakePeerEndpoint& remote_server_ = other_.start_game_server(9);
    ScriptedPeer host_peer_{remote_server_, host_.get_user_id()};

    // Takes the join up to the point where the player has sent its join request, one answer at a
    // time: connect request, hello (1), join request (3). A test then goes on with the host's next
    // message, a welcome or a refusal.
    void SetUp() override {
        NetworkGameTest::SetUp();
        remote_server_.accept_session(host_.get_user_id());
        ASSERT_TRUE(join_network_game(remote_server_.get_id()));
        pump(3);
        ASSERT_EQ(ScriptedPeer::kinds(host_peer_.receive()), std::vector<uint32_t>{test::control_kind + 1});
        host_peer_.send_control(ControlCode::accepted);
        pump(3);
        ASSERT_EQ(get_network_game().state, State::handshaking);
        ASSERT_EQ(ScriptedPeer::kinds(host_peer_.receive()), std::vector<uint32_t>{1});
        host_peer_.send_system(Sid::accepted, {2});
        pump(3);
        // This local list hides the global heard for the rest of the function; it holds the wire
        // messages and not the game's events.
        const std::vector<test::PeerMessage> heard = host_peer_.receive();
        ASSERT_EQ(ScriptedPeer::kinds(heard), std::vector<uint32_t>{3});
        // Kept because receiving has emptied the inbox; the ticket test reads the request from
        // here.
        join_request_ = heard[0].payload;
    }

    std::vector<uint8_t> join_request_;
};

// A LAN server's player makes its own ticket, naming itself, the server and
// the address its packets come from.
TEST_F(NetworkClientTest, APlayerOfALanServerJoinsWithTheTicketItMakes) {
    const std::string ticket =
        platform::make_lan_ticket(host_.get_user_id(), remote_server_.get_id(), host_.get_own_address());
    const std::string request(join_request_.begin(), join_request_.end());
    // Guards the subtraction below, which would wrap for a request shorter than the ticket. The
    // ticket is expected as the last part of the request.
    ASSERT_GE(request.size(), ticket.size());
    EXPECT_EQ(request.substr(request.size() - ticket.size()), ticket);
    EXPECT_EQ(platform::check_lan_ticket(ticket, remote_server_.get_id(), host_.get_own_address()),
              host_.get_user_id());
}

TEST_F(NetworkClientTest, JoiningARunningGameGoesStraightToRunningWithoutStarted) {
    // The bytes are slot 3, running and public. The running flag sends the player from handshaking
    // (3) to starting (8) and running (9), past the lobby (4).
    host_peer_.send_system(Sid::welcome, {3, 1, 0});
    pump(3);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 2}, {2, 3}, {3, 8}, {8, 9}};
    EXPECT_EQ(heard.states, expected);
    EXPECT_EQ(get_network_game().own_slot, 3u);
    EXPECT_TRUE(get_network_game().joined_while_running);
    for (uint32_t kind : ScriptedPeer::kinds(host_peer_.receive())) {
        EXPECT_NE(kind, static_cast<uint32_t>(Sid::started));
    }
}

TEST_F(NetworkClientTest, AWelcomeToNoSlotFailsTheLinkAndTheJoin) {
    // Slot 40 lies beyond the 32 slots of a game. The player must give up the link and not use the
    // number as an index.
    host_peer_.send_system(Sid::welcome, {40, 0, 0});
    pump(3);
    EXPECT_EQ(get_network_game().state, State::idle);
    EXPECT_EQ(get_network_game().join_error, NetworkGameError::link_failed);
}

TEST_F(NetworkClientTest, ASilentHostIsLostOnceAndTheGameIsLeft) {
    host_peer_.send_system(Sid::welcome, {3, 0, 0});
    pump(3);
    ASSERT_EQ(get_network_game().state, State::lobby);
    // Drops the states of the join, so the list below shows just the way out.
    heard.states.clear();
    clock_.advance(host_silence_limit / 100 + 1000);
    // 50 updates cover another 500 ms. The loss must be reported once, not again at each update,
    // and the game has to be idle by the end.
    pump(50);
    EXPECT_EQ(heard.connection_lost, 1u);
    EXPECT_EQ(get_network_game().state, State::idle);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{4, 12}, {12, 0}};
    EXPECT_EQ(heard.states, expected);
}

TEST_F(NetworkClientTest, AJoinedPlayerNamesTheHostsServerInBuiltins350And351) {
    using core::BuiltinId;
    test::BuiltinCall call;
    host_peer_.send_system(Sid::welcome, {3, 0, 0});
    pump(3);
    ASSERT_EQ(get_network_game().state, State::lobby);
    // Hosting no game itself, the player gets the id of the server it joined, again in two halves.
    EXPECT_EQ(call.call(static_cast<uint32_t>(BuiltinId::get_game_server_steam_id_low)).word(),
              static_cast<uint32_t>(remote_server_.get_id()));
    EXPECT_EQ(call.call(static_cast<uint32_t>(BuiltinId::get_game_server_steam_id_high)).word(),
              static_cast<uint32_t>(remote_server_.get_id() >> 32));
}

TEST_F(NetworkClientTest, ARefusalBecomesTheJoinError) {
    // The refusal's byte 1 reaches the player as game_full in join_error, and the game is idle
    // again without having seen a lobby.
    host_peer_.send_system(Sid::refusal, {1});
    pump(3);
    EXPECT_EQ(get_network_game().state, State::idle);
    EXPECT_EQ(get_network_game().join_error, NetworkGameError::game_full);
}

}  // namespace
}  // namespace zolt::network

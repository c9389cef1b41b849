// Lobby searches, lobby joins and "+connect_lobby" against a directory the
// test scripts: it decides when a lobby's data become known, what entering
// answers and when the host names its game server. Packets go over the fake
// online world, where the test plays the game server.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scripted_peer.h"
#include "support/fake_clock.h"
#include "zolt/core/events/message_test_support.h"
#include "zolt/core/script_objects/dictionary.h"
#include "zolt/network/game_list.h"
#include "zolt/network/game_search.h"
#include "zolt/network/lobby_member.h"
#include "zolt/network/lobby_search.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_services.h"
#include "zolt/network/user_messages.h"

namespace zolt::network {
namespace {

using Callback = platform::OnlineCallbackId;
using platform::OnlineId;

// Ids differ only in the account number. The directory lists lobbies in the order of its map, and
// the tests count on that following the account numbers.
constexpr OnlineId lobby_id(uint32_t account) {
    return platform::make_online_id(account, 0x40000, platform::online_account_type_chat,
                                    platform::online_universe_public);
}

struct ScriptedLobby {
    std::map<std::string, std::string> data;
    // Its data reach searchers only when they ask for them.
    bool withheld = false;
    // 0 means that the host has not named its game server yet.
    OnlineId server = 0;
    uint32_t address = 0;
    uint16_t port = 0;
};

// The player's online client: peers through the fake world, lobbies from
// the test. Callbacks wait for run_callbacks, as every back end's do.
class ScriptedDirectory final : public platform::OnlineClient {
public:
    // Holds only a reference, so the fake client must outlive the directory.
    explicit ScriptedDirectory(platform::FakeOnlineClient& peers) : peers_(peers) {}

    std::map<OnlineId, ScriptedLobby> lobbies;
    std::vector<std::pair<std::string, std::string>> filters;
    // Handed to the game as the result of entering a lobby; 1 lets it in, and the refusal test
    // uses 5.
    uint32_t enter_result = 1;
    OnlineId server_peer = 0;
    std::vector<OnlineId> left;
    uint32_t tickets_asked = 0;

    // Queues instead of calling the handler, so the game never hears an answer inside its own
    // request.
    void post(const platform::OnlineCallback& callback) { queue_.push_back(callback); }
    // The host names its game server: members hear 509.
    void set_game_server(OnlineId lobby, OnlineId server) {
        // The lobby is filled in before the callback is queued, so a handler that asks for the
        // server on hearing it gets the new values. The address is 127.0.0.1.
        lobbies[lobby].server = server;
        lobbies[lobby].address = 0x7F000001;
        lobbies[lobby].port = 27015;
        platform::OnlineCallback created{Callback::lobby_game_created, lobby};
        created.subject = server;
        post(created);
    }

    bool is_available() const override { return true; }
    OnlineId get_user_id() const override { return peers_.get_user_id(); }
    const char* get_persona_name() const override { return peers_.get_persona_name(); }
    platform::PeerNetworking* get_client_networking() override { return peers_.get_client_networking(); }
    platform::PeerNetworking* get_game_server_networking() override { return nullptr; }
    OnlineId get_game_server_id() const override { return 0; }
    void run_callbacks() override {
        peers_.run_callbacks();
        std::deque<platform::OnlineCallback> due;
        // The queue is emptied before any handler runs. A callback posted by a handler therefore
        // waits for the next run, which lets the tests step through a join one answer at a time.
        due.swap(queue_);
        for (const platform::OnlineCallback& callback : due) {
            if (handler_ != nullptr) {
                handler_(context_, callback);
            }
        }
    }
    void set_callback_handler(platform::OnlineCallbackHandler handler, void* context) override {
        handler_ = handler;
        context_ = context;
        // The peers get the same handler, so connection events reach the game along with the lobby
        // events.
        peers_.set_callback_handler(handler, context);
    }
    std::string get_lobby_data(OnlineId lobby, const std::string& key) const override {
        const auto found = lobbies.find(lobby);
        // Until a lobby is known its data read as empty, just like a key that is missing.
        if (found == lobbies.end() || known_.count(lobby) == 0) {
            return {};
        }
        const auto value = found->second.data.find(key);
        return value == found->second.data.end() ? std::string() : value->second;
    }
    // Answers for a lobby that does not exist too: the notice comes, but the data stay empty. The
    // test of a lobby that is gone relies on this.
    bool request_lobby_data(OnlineId lobby) override {
        known_.insert(lobby);
        post({Callback::lobby_data_changed, lobby});
        return true;
    }
    void add_lobby_list_filter(const std::string& key, const std::string& value) override {
        filters.emplace_back(key, value);
    }
    // The filters are only recorded, not applied, so every lobby is listed and the game has to
    // drop the unfit ones itself. A withheld lobby is listed as well, but its data still read as
    // empty.
    bool request_lobby_list(uint32_t) override {
        found_.clear();
        for (const auto& [id, lobby] : lobbies) {
            found_.push_back(id);
            if (!lobby.withheld) {
                known_.insert(id);
            }
        }
        platform::OnlineCallback listed{Callback::lobby_list_received, 0};
        listed.result = static_cast<uint32_t>(found_.size());
        post(listed);
        return true;
    }
    OnlineId get_lobby_by_index(uint32_t index) const override { return index < found_.size() ? found_[index] : 0; }
    // Returns true even when entry will be refused, as the refusal travels in the callback's
    // result.
    bool join_lobby(OnlineId lobby) override {
        platform::OnlineCallback entered{Callback::lobby_entered, lobby};
        entered.result = enter_result;
        post(entered);
        known_.insert(lobby);
        return true;
    }
    void leave_lobby(OnlineId lobby) override { left.push_back(lobby); }
    // False until the lobby is known and its server named; the outputs are then left untouched.
    bool get_lobby_game_server(OnlineId lobby, uint32_t* address, uint16_t* port, OnlineId* server) const override {
        const auto found = lobbies.find(lobby);
        if (found == lobbies.end() || found->second.server == 0 || known_.count(lobby) == 0) {
            return false;
        }
        *address = found->second.address;
        *port = found->second.port;
        *server = found->second.server;
        return true;
    }
    // Whatever address is asked for leads to the one peer the test plays, so made-up server ids
    // such as 77 still end at server_.
    OnlineId get_server_peer_id(uint32_t, uint16_t) const override { return server_peer; }
    bool request_ticket(OnlineId server, uint32_t, uint16_t) override {
        ++tickets_asked;
        // The text names the server it was asked for, so a test can find it again in the join
        // request.
        ticket_ = "ticket for " + std::to_string(server);
        platform::OnlineCallback received{Callback::ticket_received, server};
        received.result = 1;
        post(received);
        return true;
    }
    std::string get_ticket() const override { return ticket_; }

private:
    platform::FakeOnlineClient& peers_;
    std::deque<platform::OnlineCallback> queue_;
    platform::OnlineCallbackHandler handler_ = nullptr;
    void* context_ = nullptr;
    std::vector<OnlineId> found_;
    std::set<OnlineId> known_;
    std::string ticket_;
};

// A complete set of the data a listing needs; a test changes one value to make a lobby the search
// should reject. With is_private "1" the lobby's places count as private.
std::map<std::string, std::string> keys(const char* name, const char* count, const char* is_private = "0") {
    return {{"version", std::to_string(listed_game_version)},
            {"name", name},
            {"map", "level"},
            {"type", "3"},
            {"private", is_private},
            {"count", count},
            {"count_limit", "8"}};
}

uint32_t search_ended = 0;

// Joins the game's network code to the scripted directory, with the test itself as the game server
// at the other end. Each test sets up lobbies, pumps, and looks at the game's state and at what
// reached the server.
class LobbyJoinTest : public test::MessageWorld {
protected:
    void SetUp() override {
        MessageWorld::SetUp();
        enable({0});
        frame();
        search_ended = 0;
        test::Recipient* const recipient = test::recipients.create(false);
        // Counts the messages that announce the end of a search. The counter is global and is set
        // back above for each test.
        recipient->action = [](core::Message*) { ++search_ended; };
        listen(0x80000000u | 0x200000u, recipient->get_handle());
        // The server takes the player's session beforehand, so the first packet of a join is not
        // held up.
        server_.accept_session(player_.get_user_id());
        directory_.server_peer = server_.get_id();
        platform::set_online_client(&directory_);
        install_network_game_handlers();
    }
    void TearDown() override {
        stop_game_search();
        clear_game_list();
        core::cancel_connect_request();
        // The game leaves while the directory is still installed, because leaving a lobby calls
        // into it. The global pointer is cleared before the directory, a member of this fixture,
        // is destroyed.
        leave_network_game(true);
        reset_network_game();
        clear_system_message_handlers();
        set_user_message_reader(nullptr);
        platform::set_online_client(nullptr);
        MessageWorld::TearDown();
    }

    // Builds the script dictionary a search is started with; the top byte of each property id
    // gives the type to set. A game type of 0 still finds the type 3 lobby in join_the_lobby.
    core::ObjectHandle search_settings(uint32_t game_type) {
        auto* const dictionary = core::dictionary_server.create_dictionary(5);
        for (auto [id, value] :
             {std::pair{network_game_property::mode, 1u}, std::pair{network_game_property::game_type, game_type}}) {
            core::Property property;
            property.set_u32(id & 0xFF000000u, value);
            dictionary->set_property(id, property);
        }
        return dictionary->get_handle();
    }

    // One update moves packets, lets the game react, delivers the script messages and then moves
    // the clock by 10 ms. A few updates therefore come nowhere near a time limit.
    void pump(uint32_t updates = 1) {
        for (uint32_t i = 0; i < updates; ++i) {
            world_.step();
            update_network_game();
            frame();
            clock_.advance(10);
        }
    }

    // Searches and joins the only lobby.
    void join_the_lobby(OnlineId lobby) {
        // Sets only the data, so a server that the test gave this lobby beforehand stays in place.
        directory_.lobbies[lobby].data = keys("Ada's game", "1");
        ASSERT_TRUE(start_game_search(search_settings(0)));
        pump(2);
        // Exactly one entry may be listed, since the join takes entry 0; tests that join twice
        // have to empty the lobbies and the list first.
        ASSERT_EQ(get_game_list_count(), 1u);
        ASSERT_TRUE(join_listed_game(0));
    }

    // The order of these members matters: each is initialised from those above it, the directory
    // from the player and the scripted peer from both ends.
    test::FakeClock clock_;
    platform::FakeOnlineWorld world_;
    platform::FakeOnlineClient& host_ = world_.add_client(1, "host");
    platform::FakePeerEndpoint& server_ = host_.start_game_server(1);
    platform::FakeOnlineClient& player_ = world_.add_client(2, "Bo");
    ScriptedDirectory directory_{player_};
    test::ScriptedPeer server_peer_{server_, player_.get_user_id()};
};

TEST_F(LobbyJoinTest, ASearchListsCompleteLobbiesAndThoseWhoseDataArriveLater) {
    directory_.lobbies[lobby_id(1)].data = keys("open", "2");
    directory_.lobbies[lobby_id(2)].data = keys("friends", "3", "1");
    directory_.lobbies[lobby_id(3)].data = keys("late", "1");
    directory_.lobbies[lobby_id(3)].withheld = true;
    auto other_version = keys("old", "1");
    // Listed by the directory all the same, so it is the game's own check that must drop it. The
    // count "two" in the next lobby is dropped for not being a number.
    other_version["version"] = "1253727460";
    directory_.lobbies[lobby_id(4)].data = other_version;
    auto broken = keys("broken", "1");
    broken["count"] = "two";
    directory_.lobbies[lobby_id(5)].data = broken;

    // Type 3 appears both as the filter sent to the directory and as capture_the_flag in the
    // finished listing.
    ASSERT_TRUE(start_game_search(search_settings(3)));
    const std::vector<std::pair<std::string, std::string>> filters = {{"version", std::to_string(listed_game_version)},
                                                                      {"type", "3"}};
    EXPECT_EQ(directory_.filters, filters);
    // The list comes with the first run, the withheld lobby's data with the
    // next; only then is the search over.
    update_network_game();
    frame();
    EXPECT_TRUE(is_browsing());
    // Lobbies 1 and 2 are complete. Lobby 3 still waits for its data, and 4 and 5 were rejected.
    EXPECT_EQ(get_game_list_count(), 2u);
    EXPECT_EQ(search_ended, 0u);
    update_network_game();
    EXPECT_FALSE(is_browsing());
    // The search is already over here; the extra updates let the message that says so reach the
    // counting recipient.
    pump(2);
    EXPECT_EQ(search_ended, 1u);
    ASSERT_EQ(get_game_list_count(), 3u);

    const GameListing& open = *get_game_listing(0);
    EXPECT_EQ(open.kind, ListingKind::lobby);
    EXPECT_EQ(open.id, lobby_id(1));
    EXPECT_STREQ(open.name, "open");
    EXPECT_STREQ(open.map, "level");
    EXPECT_EQ(open.game_type, GameType::capture_the_flag);
    EXPECT_EQ(open.player_count, 2u);
    EXPECT_EQ(open.player_limit, 8u);
    EXPECT_EQ(open.private_player_count, 0u);
    const GameListing& friends = *get_game_listing(1);
    EXPECT_EQ(friends.player_count, 3u);
    // A private lobby counts all 3 players as private and all 8 places as private places, while
    // the open one above has no private players.
    EXPECT_EQ(friends.private_player_count, 3u);
    EXPECT_EQ(friends.private_limit, 8u);
    EXPECT_STREQ(get_game_listing(2)->name, "late");
}

TEST_F(LobbyJoinTest, AJoinEntersTheLobbyTakesATicketAndConnectsToItsGameServer) {
    const OnlineId lobby = lobby_id(7);
    // The server is named before the join, so entering the lobby leads straight on to asking for
    // the ticket.
    directory_.lobbies[lobby].server = platform::make_game_server_id(77);
    join_the_lobby(lobby);
    EXPECT_EQ(get_network_game().state, NetworkGameState::connecting);
    pump(3);
    EXPECT_EQ(directory_.tickets_asked, 1u);
    // The connect request reaches the game server's peer; the join request
    // after the handshake carries the ticket.
    ASSERT_EQ(test::ScriptedPeer::kinds(server_peer_.receive()), std::vector<uint32_t>{test::control_kind + 1});
    // The test plays the server's part from here: it accepts the connection, then the handshake,
    // and looks at what the game sends after each step.
    server_peer_.send_control(ControlCode::accepted);
    pump(3);
    EXPECT_EQ(get_network_game().state, NetworkGameState::handshaking);
    ASSERT_EQ(test::ScriptedPeer::kinds(server_peer_.receive()), std::vector<uint32_t>{1});
    // A logged-on server, as a lobby's is, takes the directory's ticket.
    server_peer_.send_system(SystemMessageId::accepted, {0});
    pump(3);
    const std::vector<test::PeerMessage> heard = server_peer_.receive();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, 3u);
    const std::string ticket = directory_.get_ticket();
    const std::string payload(heard[0].payload.begin(), heard[0].payload.end());
    // Looks for the ticket anywhere in the join request, so the test does not depend on where the
    // message places it.
    EXPECT_NE(payload.find(ticket), std::string::npos);

    // Leaving the game leaves the lobby.
    leave_network_game(true);
    EXPECT_EQ(directory_.left, std::vector<OnlineId>{lobby});
    EXPECT_FALSE(has_lobby_member());
}

TEST_F(LobbyJoinTest, APlayerWithoutATicketFailsItsOwnLinkInsteadOfAskingTheHost) {
    // A game server found by its address, not through a lobby: no ticket
    // was ever asked for it.
    ASSERT_TRUE(join_network_game(server_.get_id()));
    pump(3);
    ASSERT_EQ(test::ScriptedPeer::kinds(server_peer_.receive()), std::vector<uint32_t>{test::control_kind + 1});
    server_peer_.send_control(ControlCode::accepted);
    pump(3);
    ASSERT_EQ(test::ScriptedPeer::kinds(server_peer_.receive()), std::vector<uint32_t>{1});
    // A logged-on server wants the directory's ticket, which this player
    // does not hold.
    server_peer_.send_system(SystemMessageId::accepted, {0});
    pump(3);
    EXPECT_EQ(get_network_game().state, NetworkGameState::idle);
    EXPECT_EQ(get_network_game().join_error, NetworkGameError::link_failed);
    // The link must fail on the player's own side, so nothing that reached the server may be a
    // join request.
    for (const test::PeerMessage& message : server_peer_.receive()) {
        EXPECT_NE(message.kind, static_cast<uint32_t>(SystemMessageId::join_request)) << "the host was asked";
    }
}

TEST_F(LobbyJoinTest, AMemberWaitsForTheGameServerUntilTheTimeLimit) {
    const OnlineId lobby = lobby_id(8);
    join_the_lobby(lobby);
    pump(3);
    // The lobby was entered, but without a game server there is nothing to ask a ticket for, so
    // the member waits.
    EXPECT_EQ(directory_.tickets_asked, 0u);
    // Named later (509): the join goes on.
    directory_.set_game_server(lobby, platform::make_game_server_id(78));
    pump(3);
    EXPECT_EQ(directory_.tickets_asked, 1u);
    EXPECT_EQ(test::ScriptedPeer::kinds(server_peer_.receive()), std::vector<uint32_t>{test::control_kind + 1});
    leave_network_game(true);

    // Never named: after 30 seconds the join fails with error 3.
    directory_.lobbies.clear();
    join_the_lobby(lobby_id(9));
    pump(3);
    // Three updates and this step put the clock at about 29 seconds, just inside the limit of 30;
    // the 2 seconds added below take it past.
    clock_.advance(29000);
    pump(1);
    EXPECT_EQ(get_network_game().state, NetworkGameState::connecting);
    clock_.advance(2000);
    pump(1);
    EXPECT_EQ(get_network_game().state, NetworkGameState::idle);
    EXPECT_EQ(get_network_game().join_error, NetworkGameError::link_failed);
    // The join that ran out of time has left its lobby too, not only the one ended by the test.
    EXPECT_EQ(directory_.left, (std::vector<OnlineId>{lobby, lobby_id(9)}));
}

TEST_F(LobbyJoinTest, RefusedEntriesAndServersThatAreNoGameServersEndTheJoin) {
    struct Case {
        const char* what;
        uint32_t enter_result;
        OnlineId server;
        NetworkGameError error;
    };
    const Case cases[] = {
        {"entry refused", 5, platform::make_game_server_id(70), NetworkGameError::lobby_refused},
        {"a player as server", 1, platform::make_user_id(70), NetworkGameError::other_refusal},
    };
    uint32_t account = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        directory_.enter_result = c.enter_result;
        directory_.lobbies.clear();
        directory_.lobbies[lobby_id(account)].server = c.server;
        // Each case uses a new account number and so a lobby the directory has not yet made known.
        join_the_lobby(lobby_id(account++));
        pump(3);
        EXPECT_EQ(get_network_game().state, NetworkGameState::idle);
        EXPECT_EQ(get_network_game().join_error, c.error);
        EXPECT_EQ(directory_.tickets_asked, 0u);
        // Without this the next case would find two entries and stop in join_the_lobby.
        clear_game_list();
    }
}

TEST_F(LobbyJoinTest, ConnectLobbyResolvesThroughTheLobbysData) {
    const OnlineId lobby = lobby_id(11);
    directory_.lobbies[lobby].data = keys("Ada's game", "1");
    // Kept in a variable because the argument array holds a pointer into it.
    const std::string id_text = std::to_string(lobby);
    const char* const arguments[] = {"zolt", "+connect_lobby", id_text.c_str()};
    core::parse_connect_arguments(3, arguments);
    ASSERT_TRUE(get_connect_request().pending);
    ASSERT_TRUE(start_connect_request());
    // The lobby's data were asked for, but the answer waits in the queue until update_network_game
    // runs the callbacks.
    EXPECT_FALSE(poll_connect_request());
    update_network_game();
    EXPECT_TRUE(poll_connect_request());
    ASSERT_EQ(get_game_list_count(), 1u);
    EXPECT_EQ(get_game_listing(0)->id, lobby);
    EXPECT_EQ(get_game_listing(0)->kind, ListingKind::lobby);
    EXPECT_FALSE(get_connect_request().pending);

    // A lobby that is gone leaves the request done without an entry.
    clear_game_list();
    // Lobby 12 is not in the directory. The notice still comes, but with no data to list, so the
    // request ends instead of waiting for ever.
    const std::string gone = std::to_string(lobby_id(12));
    const char* const gone_arguments[] = {"zolt", "+connect_lobby", gone.c_str()};
    core::parse_connect_arguments(3, gone_arguments);
    ASSERT_TRUE(start_connect_request());
    update_network_game();
    EXPECT_TRUE(poll_connect_request());
    EXPECT_EQ(get_game_list_count(), 0u);
}

}  // namespace
}  // namespace zolt::network

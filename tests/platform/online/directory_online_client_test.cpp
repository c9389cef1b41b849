// The online client's directory back end against the real directory service
// on loopback: lobbies, logons and tickets as the engine sees them, as
// callbacks handed over only inside run_callbacks.
#include "platform/online/directory_online_client.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/online_service_fixture.h"

namespace zolt::test {
namespace {

using platform::OnlineCallback;
using platform::OnlineCallbackId;
using platform::OnlineId;

// One game process's online client with the callbacks its runs handed over.
struct OnlinePlayer {
    platform::DirectoryOnlineClient client;
    // Filled only by the handler set in start(), so only while this player's client runs its
    // callbacks. Entries stay until take() removes them, which lets a test wait for callbacks in
    // another order than they came.
    std::vector<OnlineCallback> received;

    bool start(uint16_t port, const char* name, std::string* message) {
        platform::DirectorySettings directory;
        directory.port = port;
        platform::EnetSettings settings;
        settings.persona_name = name;
        if (!client.start(directory, settings, message)) {
            return false;
        }
        // The handler keeps a bare pointer to this player, so a started player must not be moved
        // or copied. It is set only once the client has started; after a failed start received
        // stays empty.
        client.set_callback_handler(
            [](void* context, const OnlineCallback& callback) {
                static_cast<OnlinePlayer*>(context)->received.push_back(callback);
            },
            this);
        return true;
    }

    // Removes and returns the first received callback of that id passing the
    // test.
    bool take(OnlineCallbackId id, OnlineCallback* found, const std::function<bool(const OnlineCallback&)>& test) {
        // Searches from the oldest on, so repeated calls for one id hand its callbacks out in the
        // order they came. Callbacks that don't match are left for later waits.
        for (auto at = received.begin(); at != received.end(); ++at) {
            // An empty function means that the id alone decides. The callback is copied out before
            // the erase, which would leave the iterator invalid.
            if (at->id == id && (!test || test(*at))) {
                *found = *at;
                received.erase(at);
                return true;
            }
        }
        return false;
    }
};

// Runs every player's callbacks until the player got that callback; false
// after five seconds.
bool wait_for(const std::vector<OnlinePlayer*>& everyone, OnlinePlayer& who, OnlineCallbackId id,
              OnlineCallback* found = nullptr, const std::function<bool(const OnlineCallback&)>& test = nullptr) {
    // take() writes through its pointer without checking it, so a caller that doesn't want the
    // callback gets this one filled instead.
    OnlineCallback scratch{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looks before it runs anything: an earlier wait may already have brought the callback in,
        // and then no further run is needed.
        if (who.take(id, found != nullptr ? found : &scratch, test)) {
            return true;
        }
        // Everyone is run, not just the player waited for, because what one player waits for can
        // depend on the other's client doing its part.
        for (OnlinePlayer* player : everyone) {
            player->client.run_callbacks();
        }
        ::poll(nullptr, 0, 5);
    }
    return false;
}

class DirectoryOnlineClientTest : public ::testing::Test {
protected:
    // The service comes first because the players need the port it got. A failed ASSERT here ends
    // the set-up, and the test body is then not run.
    void SetUp() override {
        folder_ = std::make_unique<ScratchFolder>("zolt-online-client-test");
        ASSERT_EQ(service_.start(folder_->path(), ServiceSettings{}), "");
        std::string message;
        ASSERT_TRUE(host_.start(service_.port(), "Ada", &message)) << message;
        ASSERT_TRUE(player_.start(service_.port(), "Bo", &message)) << message;
    }

    // A public lobby of the host's with a game's keys.
    OnlineId host_lobby() {
        // EXPECT rather than ASSERT throughout this helper: ASSERT returns without a value and so
        // doesn't compile in a function that returns one. After a failure the helper runs on, and
        // the id it returns may be 0.
        EXPECT_TRUE(host_.client.create_lobby(false, 4));
        OnlineCallback created{}, entered{};
        EXPECT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::lobby_created, &created));
        EXPECT_EQ(created.result, 1u);
        EXPECT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::lobby_entered, &entered));
        // Creating a lobby also enters it: the creator gets both callbacks, for the same lobby,
        // without a call to join_lobby.
        EXPECT_EQ(entered.remote, created.remote);
        EXPECT_EQ(entered.result, 1u);
        for (const auto& [key, value] : {std::pair{"version", "1253727461"}, {"type", "2"}, {"name", "Ada's game"}}) {
            EXPECT_TRUE(host_.client.set_lobby_data(created.remote, key, value));
        }
        // The owner hears of its own writes, the last one last.
        const OnlineId lobby = created.remote;
        // The test given here ignores the callback and reads the client's copy of the lobby
        // instead. If one run brings several changes, only the first is removed and the others
        // stay in received, so the waits for a join or a leave below check result and subject as
        // well.
        EXPECT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::lobby_data_changed, nullptr,
                             [this, lobby](const OnlineCallback&) {
                                 return host_.client.get_lobby_data(lobby, "name") == "Ada's game";
                             }));
        return lobby;
    }

    // Members are destroyed from the last to the first: the players go before the service they
    // talk to, and the service before the folder it was started on.
    std::unique_ptr<ScratchFolder> folder_;
    ServiceProcess service_;
    OnlinePlayer host_, player_;
    std::vector<OnlinePlayer*> everyone_{&host_, &player_};
};

TEST_F(DirectoryOnlineClientTest, LobbiesAreCreatedFoundJoinedAndLeft) {
    EXPECT_TRUE(platform::is_valid_online_id(host_.client.get_user_id()));
    EXPECT_NE(host_.client.get_user_id(), player_.client.get_user_id());
    const OnlineId lobby = host_lobby();
    ASSERT_NE(lobby, 0u);

    struct Search {
        const char* type;
        uint32_t found;
    };
    // Both searches ask for the host's version and differ in type alone. The lobby has type 2, so
    // the first finds it and the second finds none: every filter has to match, not just one.
    for (const Search search : {Search{"2", 1}, Search{"3", 0}}) {
        player_.client.add_lobby_list_filter("version", "1253727461");
        player_.client.add_lobby_list_filter("type", search.type);
        ASSERT_TRUE(player_.client.request_lobby_list(50));
        // Requests never call back by themselves.
        EXPECT_TRUE(player_.received.empty());
        OnlineCallback listed{};
        ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_list_received, &listed)) << search.type;
        // For a finished search the callback's result is the number of lobbies found, not a
        // success code.
        EXPECT_EQ(listed.result, search.found) << search.type;
    }
    // The filters are used up by a search: the next one finds every lobby.
    ASSERT_TRUE(player_.client.request_lobby_list(50));
    OnlineCallback listed{};
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_list_received, &listed));
    ASSERT_EQ(listed.result, 1u);
    EXPECT_EQ(player_.client.get_lobby_by_index(0), lobby);
    // One lobby was found, so index 1 is past the end, which gives 0 rather than an error.
    EXPECT_EQ(player_.client.get_lobby_by_index(1), 0u);
    EXPECT_EQ(player_.client.get_lobby_data(lobby, "name"), "Ada's game");
    EXPECT_EQ(player_.client.get_lobby_data(lobby, "missing"), "");

    const OnlineId bo = player_.client.get_user_id();
    ASSERT_TRUE(player_.client.join_lobby(lobby));
    OnlineCallback entered{};
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_entered, &entered));
    EXPECT_EQ(entered.remote, lobby);
    EXPECT_EQ(entered.result, 1u);
    // The same callback id reports changed keys and changed members. Result 2 with the member as
    // subject is a join, and result 3, used further down, is a leave.
    const auto joined = [bo](const OnlineCallback& c) { return c.result == 2 && c.subject == bo; };
    ASSERT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::lobby_data_changed, nullptr, joined));
    EXPECT_EQ(host_.client.get_lobby_member_count(lobby), 2u);
    // The newcomer stands at index 1, behind the host, and its joining leaves the ownership where
    // it was.
    EXPECT_EQ(host_.client.get_lobby_member(lobby, 1), bo);
    EXPECT_EQ(host_.client.get_lobby_owner(lobby), host_.client.get_user_id());

    player_.client.leave_lobby(lobby);
    const auto left = [bo](const OnlineCallback& c) { return c.result == 3 && c.subject == bo; };
    ASSERT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::lobby_data_changed, nullptr, left));
    EXPECT_EQ(host_.client.get_lobby_member_count(lobby), 1u);

    // Only the owner writes the keys: the player's write changes nothing.
    EXPECT_TRUE(player_.client.set_lobby_data(lobby, "name", "taken"));
    // The write above returned true although the player is not the owner, so the return value
    // doesn't tell whether a write took effect. Only the lobby's data can show that.
    ASSERT_TRUE(host_.client.request_lobby_data(lobby));
    ASSERT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::lobby_data_changed));
    EXPECT_EQ(host_.client.get_lobby_data(lobby, "name"), "Ada's game");
}

TEST_F(DirectoryOnlineClientTest, TicketsAreApprovedOnlyForTheirUserAndServer) {
    const OnlineId lobby = host_lobby();
    // The player has to be in the lobby to hear of the game server that the host sets for it
    // further down.
    ASSERT_TRUE(player_.client.join_lobby(lobby));
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_entered));
    // Without a logon there is nothing to check tickets with.
    OnlineId named = 0;
    EXPECT_FALSE(host_.client.authenticate_user("x", &named));

    ASSERT_TRUE(host_.client.logon_game_server(2));
    OnlineCallback connected{};
    ASSERT_TRUE(wait_for(everyone_, host_, OnlineCallbackId::game_server_connected, &connected));
    // The logon's callback carries the server's id in remote. The lobby entry, the tickets and the
    // checks below all use this id.
    const OnlineId server = connected.remote;
    EXPECT_EQ(host_.client.get_logon_id(), server);
    // Addresses are numbers with the first octet highest: 0x7F000001 is 127.0.0.1.
    ASSERT_TRUE(host_.client.set_lobby_game_server(lobby, 0x7F000001, 27015, server));
    OnlineCallback created{};
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_game_created, &created));
    EXPECT_EQ(created.subject, server);
    uint32_t address = 0;
    uint16_t port = 0;
    OnlineId listed_server = 0;
    ASSERT_TRUE(player_.client.get_lobby_game_server(lobby, &address, &port, &listed_server));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 27015);
    EXPECT_EQ(listed_server, server);

    // Asks for a ticket, waits for its callback and compares the result: 1 when a ticket was
    // issued, 2 when it was refused. After a refusal get_ticket() is empty, so no older ticket can
    // be taken for a new one.
    const auto ticket_for = [this](OnlineId for_server, uint32_t expected) {
        EXPECT_TRUE(player_.client.request_ticket(for_server, 0x7F000001, 27015));
        OnlineCallback received{};
        EXPECT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::ticket_received, &received));
        EXPECT_EQ(received.result, expected);
        return player_.client.get_ticket();
    };
    // None for a server that is not logged on.
    EXPECT_EQ(ticket_for(server + 1, 2), "");
    const std::string ticket = ticket_for(server, 1);
    ASSERT_FALSE(ticket.empty());
    std::string forged = ticket;
    // Flips the lowest bit of the last byte, for example 0x41 to 0x40. The length stays the same
    // and the user can still be read from the ticket, so only the signature check can tell it
    // apart.
    forged.back() ^= 1;

    struct Case {
        const char* what;
        std::string ticket;
        OnlineCallbackId verdict;
        uint32_t reason;
    };
    // The order matters: the last case is denied with reason 5 only because the first has already
    // used the same ticket up.
    const Case cases[] = {
        {"the player's own ticket", ticket, OnlineCallbackId::client_approved, 0},
        {"a forged signature", forged, OnlineCallbackId::client_denied, 1},
        {"the same ticket again", ticket, OnlineCallbackId::client_denied, 5},
    };
    for (const Case& check : cases) {
        OnlineId user = 0;
        // True means only that the check has begun and names the user the ticket claims, even for
        // the forged one. The verdict comes later as a callback, so nobody may be let in on this
        // return value.
        ASSERT_TRUE(host_.client.authenticate_user(check.ticket, &user)) << check.what;
        EXPECT_EQ(user, player_.client.get_user_id()) << check.what;
        OnlineCallback verdict{};
        ASSERT_TRUE(wait_for(everyone_, host_, check.verdict, &verdict)) << check.what;
        EXPECT_EQ(verdict.remote, user) << check.what;
        EXPECT_EQ(verdict.reason, check.reason) << check.what;
    }

    // Logging off takes effect at once, without a callback to wait for: the id is 0 again and
    // tickets are turned down as before the logon.
    host_.client.logoff_game_server();
    EXPECT_EQ(host_.client.get_logon_id(), 0u);
    EXPECT_FALSE(host_.client.authenticate_user(ticket, &named));
}

// A service that goes away mid-search or mid-ticket still answers the game:
// the search found nothing and the ticket failed, so no join waits forever.
TEST_F(DirectoryOnlineClientTest, ASearchAndATicketAskedForEndWhenTheServiceGoesAway) {
    player_.client.add_lobby_list_filter("version", "1253727461");
    ASSERT_TRUE(player_.client.request_lobby_list(10));
    ASSERT_TRUE(player_.client.request_ticket(platform::make_game_server_id(5), 0x7F000001, 27015));
    // No callbacks are run between the two requests and the stop, so the game has had no answer to
    // either when the service goes.
    service_.stop();
    OnlineCallback listed{}, ticket{};
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_list_received, &listed));
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::ticket_received, &ticket));
    EXPECT_EQ(listed.result, 0u);
    // The service may still have refused the ticket before it stopped, as no server 5 is logged
    // on. That refusal and a lost connection are both fine here; only an issued ticket would be
    // wrong.
    EXPECT_NE(ticket.result, 1u);
}

// The client keeps eight invitations: strangers who share the player's
// lobby may still send theirs to their own games, but never push a friend's
// out.
TEST_F(DirectoryOnlineClientTest, StrangersInvitationsNeverPushOutAFriends) {
    using online_protocol::result_ok;
    DirectoryUser cy;
    ASSERT_TRUE(cy.connect(service_.port(), "", "Cy"));
    const OnlineId player = player_.client.get_user_id();
    ASSERT_TRUE(player_.client.add_friend(cy.id()));
    // Both sides add each other before the list is expected to show the friend.
    ASSERT_EQ(cy.wait_reply(cy.session().add_friend(player)), result_ok);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The player's own add_friend was not waited for, so an early list can still be empty. The
    // list is therefore asked for again after every 20 runs, about 100 ms, until the friend shows
    // up or five seconds are over.
    while (player_.client.get_friends().empty() && std::chrono::steady_clock::now() < deadline) {
        player_.client.request_friends();
        for (int run = 0; run < 20 && player_.client.get_friends().empty(); ++run) {
            player_.client.run_callbacks();
            ::poll(nullptr, 0, 5);
        }
    }
    ASSERT_EQ(player_.client.get_friends().size(), 1u);

    ASSERT_TRUE(player_.client.create_lobby(false, 16));
    OnlineCallback created{};
    ASSERT_TRUE(wait_for(everyone_, player_, OnlineCallbackId::lobby_created, &created));
    const OnlineId lobby = created.remote;
    constexpr uint16_t friends_port = 29999;
    ASSERT_EQ(cy.wait_reply(cy.session().logon_game_server(0, friends_port, 0, 2)), result_ok);
    ASSERT_EQ(cy.wait_reply(cy.session().invite(player, 0, 0x7F000001, friends_port)), result_ok);
    std::vector<std::unique_ptr<DirectoryUser>> strangers;
    // Nine strangers are one more than the eight places. With Cy's two, eleven invitations are
    // sent, so three have to give way and all three must be strangers': two of Cy's and six others
    // remain.
    for (uint16_t i = 0; i < 9; ++i) {
        auto& stranger = strangers.emplace_back(std::make_unique<DirectoryUser>());
        ASSERT_TRUE(stranger->connect(service_.port(), "", "Stranger"));
        ASSERT_EQ(stranger->wait_reply(stranger->session().join_lobby(lobby)), result_ok);
        const uint16_t port = static_cast<uint16_t>(30000 + i);
        ASSERT_EQ(stranger->wait_reply(stranger->session().logon_game_server(0, port, 0, 2)), result_ok);
        ASSERT_EQ(stranger->wait_reply(stranger->session().invite(player, 0, 0x7F000001, port)), result_ok);
        // Being in the player's lobby lets a stranger invite to a game server of its own, but not
        // to that lobby.
        EXPECT_NE(stranger->wait_reply(stranger->session().invite(player, lobby, 0, 0)), result_ok);
    }
    // Sent when the places are already full, so a friend's new invitation must also get in, not
    // just the old one stay.
    ASSERT_EQ(cy.wait_reply(cy.session().invite(player, 0, 0x7F000001, friends_port)), result_ok);
    // Events reach the player in order: once a stranger's leaving is heard,
    // every invitation is in.
    ASSERT_EQ(strangers[0]->wait_reply(strangers[0]->session().leave_lobby(lobby)), result_ok);
    const OnlineId left = strangers[0]->id();
    ASSERT_TRUE(
        wait_for(everyone_, player_, OnlineCallbackId::lobby_data_changed, nullptr,
                 [left](const OnlineCallback& changed) { return changed.subject == left && changed.result == 3; }));

    std::vector<std::string> kept;
    // Accepting uses up the invitation shown, and the next text is that of the one behind it. The
    // limit of 20 ends the loop should accepting ever stop removing them.
    for (std::string text = player_.client.get_invitation_text(); !text.empty() && kept.size() < 20;
         text = player_.client.get_invitation_text()) {
        kept.push_back(text);
        ASSERT_TRUE(player_.client.accept_invitation());
    }
    ASSERT_EQ(kept.size(), 8u);
    const std::string from_cy = "Invitation from Cy to 127.0.0.1:" + std::to_string(friends_port) + ": Enter joins";
    // Cy sent the first and the last invitation, so his stand at both ends of what was kept.
    EXPECT_EQ(kept.front(), from_cy);
    EXPECT_EQ(kept.back(), from_cy);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), from_cy), 2);
}

TEST(DirectoryOnlineClientStart, NoServiceMeansAMessageNamingItsAddress) {
    ScratchFolder folder("zolt-online-client-gone");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), ServiceSettings{}), "");
    // The port of a service that has just stopped is one where nothing should be listening any
    // more.
    const uint16_t port = service.port();
    service.stop();
    OnlinePlayer player;
    std::string message;
    EXPECT_FALSE(player.start(port, "Ada", &message));
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << message;
    EXPECT_FALSE(player.client.is_available());
}

}  // namespace
}  // namespace zolt::test

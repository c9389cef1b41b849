// The directory service as a program on loopback, driven by the game's
// directory client, on each of its stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "online_service/directory_service.h"
#include "platform/online/online_ids.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"

namespace zolt::test {
namespace {

using namespace online_protocol;

// Each test starts the service on a fresh folder and on the store its parameter names, then plays
// several users against it through the directory client. A request has a direct reply, read by
// wait_reply, while its effects on lobbies, logons and invitations also reach users as events,
// read by wait_for. Tests usually wait for the reply first and then for the event, which shows
// that the change was both accepted and passed on. These seven pairs are the data host_lobby gives
// a lobby, and the searches and limits below depend on them.
const std::vector<LobbyPair> game_lobby_keys = {
    {"version", "1253727461"}, {"name", "Ada's game"}, {"map", "yard"},      {"type", "2"},
    {"private", "0"},          {"count", "1"},         {"count_limit", "4"},
};

bool has_member(const LobbySnapshot& lobby, uint64_t user) {
    for (uint64_t member : lobby.members) {
        if (member == user) {
            return true;
        }
    }
    return false;
}

// GetParam names the store, and settings() supplies the matching service settings. Each TEST_P
// therefore runs once on SQLite and once on PostgreSQL.
class OnlineDirectory : public ServiceStoreTest {
protected:
    OnlineDirectory() : ServiceStoreTest("zolt-online-test") {}

    // ASSERT_EQ returns from this helper only; the test body goes on after a failed start, and its
    // first connect then fails as well.
    void start(ServiceProcess& service, const ServiceSettings& with) { ASSERT_EQ(service.start(folder_, with), ""); }

    // A user who has created a public lobby with the game's keys.
    uint64_t host_lobby(DirectoryUser& host, uint32_t limit = 4) {
        Message reply;
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers that need the lobby must check for themselves.
        EXPECT_EQ(host.wait_reply(host.session().create_lobby(lobby_public, limit), &reply), result_ok);
        Message entered;
        // The creator enters its own lobby without a join request, and the event names the same
        // lobby as the reply.
        EXPECT_TRUE(host.wait_for(MessageType::lobby_entered, &entered));
        EXPECT_EQ(entered.lobby, reply.lobby);
        EXPECT_EQ(entered.result, result_ok);
        EXPECT_EQ(host.wait_reply(host.session().set_lobby_data(reply.lobby, game_lobby_keys)), result_ok);
        return reply.lobby;
    }
};

TEST_P(OnlineDirectory, LobbiesAreFoundByTheirDataJoinedAndLeft) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser host, player, third;
    ASSERT_TRUE(host.connect(service.port(), "", "Ada"));
    ASSERT_TRUE(player.connect(service.port()));
    ASSERT_TRUE(third.connect(service.port()));
    // A limit of 2 counts the host, so a single player fills the lobby.
    const uint64_t lobby = host_lobby(host, 2);
    ASSERT_NE(lobby, 0u);
    // A second lobby of another game type must not match the type filter.
    Message other;
    ASSERT_EQ(third.wait_reply(third.session().create_lobby(lobby_public, 4), &other), result_ok);
    // The version is the same as the host's lobby, so only the type tells the two apart.
    ASSERT_EQ(third.wait_reply(third.session().set_lobby_data(other.lobby, {{"version", "1253727461"}, {"type", "3"}})),
              result_ok);

    // The filters of one search and the lobbies it must return, in any order.
    struct Search {
        std::vector<LobbyPair> filters;
        std::vector<uint64_t> found;
    };
    // A lobby has to match every filter. Version alone finds both lobbies, version with type 2
    // only the host's, and version with type 4 none. A key that no lobby has matches nothing.
    const Search searches[] = {
        {{{"version", "1253727461"}, {"type", "2"}}, {lobby}},
        {{{"version", "1253727461"}}, {lobby, other.lobby}},
        {{{"version", "1253727461"}, {"type", "4"}}, {}},
        {{{"version", "1"}}, {}},
        {{{"missing", "x"}}, {}},
    };
    for (const Search& search : searches) {
        Message list;
        const uint32_t request = player.session().request_lobby_list(search.filters, 50);
        // Matched by request number, so the answer to an earlier search cannot be taken for this
        // one.
        ASSERT_TRUE(player.wait_for(MessageType::lobby_list, &list,
                                    [request](const Message& m) { return m.request == request; }));
        std::vector<uint64_t> found;
        for (const LobbySnapshot& listed : list.lobbies) {
            found.push_back(listed.id);
        }
        // By id, and ids are drawn at random.
        std::vector<uint64_t> expected = search.found;
        // The service lists by id, so sorting the expected ids makes the plain vector comparison
        // valid.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << search.filters.front().key << "=" << search.filters.front().value;
    }
    // Listed lobbies come with their data, which the client keeps.
    EXPECT_EQ(player.session().get_lobby_data(lobby, "name"), "Ada's game");
    // A key the lobby lacks reads as empty, without an error.
    EXPECT_EQ(player.session().get_lobby_data(lobby, "nothing"), "");

    Message entered;
    ASSERT_EQ(player.wait_reply(player.session().join_lobby(lobby)), result_ok);
    ASSERT_TRUE(player.wait_for(MessageType::lobby_entered, &entered));
    EXPECT_EQ(entered.result, result_ok);
    Message changed;
    // Filtered by reason, since a lobby_changed may also report new data.
    ASSERT_TRUE(host.wait_for(MessageType::lobby_changed, &changed,
                              [](const Message& m) { return m.reason == change_member_joined; }));
    EXPECT_EQ(changed.user, player.id());
    EXPECT_TRUE(has_member(changed.snapshot, player.id()));

    // The host keeps "count" current; the member sees each change.
    ASSERT_EQ(host.wait_reply(host.session().set_lobby_data(lobby, {{"count", "2"}})), result_ok);
    ASSERT_TRUE(player.wait_for(MessageType::lobby_changed, &changed,
                                [](const Message& m) { return m.reason == change_data; }));
    // No request is made here: the event itself brought the client's kept copy up to date.
    EXPECT_EQ(player.session().get_lobby_data(lobby, "count"), "2");

    // The member limit holds; a missing lobby is not found.
    ASSERT_EQ(third.wait_reply(third.session().join_lobby(lobby)), result_full);
    // A refused join still sends lobby_entered, carrying the refusal. The filter on the lobby is
    // needed because the third user also got this event for the lobby it created.
    ASSERT_TRUE(
        third.wait_for(MessageType::lobby_entered, &entered, [&](const Message& m) { return m.lobby == lobby; }));
    EXPECT_EQ(entered.result, result_full);
    // Ids are drawn at random, so one this far off is almost surely unused.
    EXPECT_EQ(third.wait_reply(third.session().join_lobby(lobby + 1000)), result_not_found);

    ASSERT_EQ(player.wait_reply(player.session().leave_lobby(lobby)), result_ok);
    ASSERT_TRUE(host.wait_for(MessageType::lobby_changed, &changed,
                              [](const Message& m) { return m.reason == change_member_left; }));
    EXPECT_FALSE(has_member(changed.snapshot, player.id()));
    // The place the player gave up is free again. The third user still owns its other lobby, so a
    // user can be in two at once.
    EXPECT_EQ(third.wait_reply(third.session().join_lobby(lobby)), result_ok);
}

TEST_P(OnlineDirectory, OnlyTheOwnerChangesALobbyAndOwnershipPassesOn) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser host, player;
    ASSERT_TRUE(host.connect(service.port()));
    ASSERT_TRUE(player.connect(service.port()));
    const uint64_t lobby = host_lobby(host);
    ASSERT_EQ(player.wait_reply(player.session().join_lobby(lobby)), result_ok);

    // Nothing of another's lobby may be changed by a member.
    platform::DirectorySession& member = player.session();
    // A member is told it is not allowed, whereas a lobby that does not exist gives
    // result_not_found, as the fourth request shows.
    EXPECT_EQ(player.wait_reply(member.set_lobby_data(lobby, {{"name", "mine now"}})), result_not_allowed);
    EXPECT_EQ(player.wait_reply(member.set_lobby_game_server(lobby, 0x7F000001, 27015, 0)), result_not_allowed);
    EXPECT_EQ(player.wait_reply(member.set_lobby_owner(lobby, player.id())), result_not_allowed);
    EXPECT_EQ(player.wait_reply(member.set_lobby_data(lobby + 1, {{"name", "x"}})), result_not_found);
    // Ownership can go only to someone in the lobby, and user 999 is not.
    EXPECT_EQ(host.wait_reply(host.session().set_lobby_owner(lobby, platform::make_user_id(999))), result_invalid);
    // Too many keys are refused as a whole.
    std::vector<LobbyPair> many;
    // These ten come on top of the seven from host_lobby, which would make seventeen keys.
    for (int i = 0; i < 10; ++i) {
        many.push_back({"extra" + std::to_string(i), "1"});
    }
    EXPECT_EQ(host.wait_reply(host.session().set_lobby_data(lobby, many)), result_limit_reached);

    // The game server set by the owner reaches the members.
    ASSERT_EQ(host.wait_reply(host.session().set_lobby_game_server(lobby, 0x7F000002, 27015, 0x1300000000000007)),
              result_ok);
    Message changed;
    ASSERT_TRUE(player.wait_for(MessageType::lobby_changed, &changed,
                                [](const Message& m) { return m.reason == change_game_server; }));
    EXPECT_EQ(changed.snapshot.server_address, 0x7F000002u);
    EXPECT_EQ(changed.snapshot.server_id, 0x1300000000000007u);

    // The owner leaving hands the lobby to the member, who may then change it.
    ASSERT_EQ(host.wait_reply(host.session().leave_lobby(lobby)), result_ok);
    ASSERT_TRUE(player.wait_for(MessageType::lobby_changed, &changed,
                                [](const Message& m) { return m.reason == change_member_left; }));
    // The event that reports the departure already carries the new owner, so the member need not
    // ask for it.
    EXPECT_EQ(changed.snapshot.owner, player.id());
    EXPECT_EQ(player.wait_reply(member.set_lobby_data(lobby, {{"name", "mine now"}})), result_ok);
    // The lobby still exists under its new owner, so the old one gets result_not_allowed and not
    // result_not_found.
    EXPECT_EQ(host.wait_reply(host.session().set_lobby_data(lobby, {{"name", "back"}})), result_not_allowed);
}

TEST_P(OnlineDirectory, TicketsAreIssuedToPlayersAndCheckedByTheHost) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser host, player, other;
    ASSERT_TRUE(host.connect(service.port()));
    ASSERT_TRUE(player.connect(service.port()));
    ASSERT_TRUE(other.connect(service.port()));

    Message logon;
    // The reply brings the id given to the server; a separate game_server_state event then
    // confirms the connection.
    ASSERT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27015, 27016, 2), &logon), result_ok);
    const uint64_t server = logon.server;
    EXPECT_TRUE(platform::is_game_server_id(server));
    Message state;
    ASSERT_TRUE(host.wait_for(MessageType::game_server_state, &state));
    EXPECT_EQ(state.server, server);
    EXPECT_EQ(state.result, server_connected);
    // Address and ports are those just accepted, so the refusal comes from the last argument, 7.
    EXPECT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27015, 27016, 7)), result_invalid);

    // Master-server data for the server list, by application id.
    ServerEntry details;
    details.id = server;
    details.name = "Ada's server";
    details.map = "yard";
    details.tags = "ctf";
    details.players = 1;
    details.max_players = 8;
    details.app_id = 480;
    details.version = 1253727461;
    ASSERT_EQ(host.wait_reply(host.session().set_server_details(details)), result_ok);
    // The same id sent by a user who does not hold the logon. The list read next must still show
    // the first name, which proves the refused update left nothing behind.
    details.name = "hijacked";
    EXPECT_EQ(other.wait_reply(other.session().set_server_details(details)), result_not_allowed);
    Message list;
    const uint32_t listing = player.session().request_server_list(480);
    ASSERT_TRUE(
        player.wait_for(MessageType::server_list, &list, [&](const Message& m) { return m.request == listing; }));
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.servers[0].name, "Ada's server");
    EXPECT_EQ(list.servers[0].game_port, 27015);
    EXPECT_EQ(list.servers[0].tags, "ctf");

    Message ticket;
    // A ticket is asked for by server id together with the address and port of its logon. Both
    // users get one for the same server, so that they can be swapped below.
    ASSERT_EQ(player.wait_reply(player.session().request_ticket(server, 0x7F000001, 27015), &ticket), result_ok);
    Message others_ticket;
    ASSERT_EQ(other.wait_reply(other.session().request_ticket(server, 0x7F000001, 27015), &others_ticket), result_ok);
    // No ticket for a server that is not logged on (yet), nor for another
    // address or port than the logon's.
    EXPECT_EQ(player.wait_reply(player.session().request_ticket(server + 1, 0x7F000001, 27015)), result_not_found);
    // 0x0A000005 is 10.0.0.5. The server id is right here and in the next request, and one wrong
    // part is enough for a refusal.
    EXPECT_EQ(player.wait_reply(player.session().request_ticket(server, 0x0A000005, 27015)), result_invalid);
    EXPECT_EQ(player.wait_reply(player.session().request_ticket(server, 0x7F000001, 27020)), result_invalid);
    Message second_logon;
    // One user may hold several logons at a time. This one exists to yield a real ticket that is
    // wrong only in its server.
    ASSERT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27020, 27021, 2), &second_logon), result_ok);
    Message wrong_server_ticket;
    ASSERT_EQ(player.wait_reply(player.session().request_ticket(second_logon.server, 0x7F000001, 27020),
                                &wrong_server_ticket),
              result_ok);
    // Flipping one bit leaves the length as it was, so the change must be noticed from the
    // contents.
    std::string forged = ticket.token;
    forged[3] ^= 0x01;

    // One ticket shown to the host for a given user, with the verdict and the reason expected.
    struct Check {
        const char* what;
        uint64_t user;
        std::string ticket;
        uint8_t result;
        uint8_t reason;
    };
    // The order matters: the first check uses up the player's ticket, and that is why the second
    // is denied. The other user's ticket and the one for the second server are both real and
    // unused, so each is denied for its one mismatch.
    const Check checks[] = {
        {"the player's own ticket", player.id(), ticket.token, auth_approved, deny_none},
        {"the same ticket again", player.id(), ticket.token, auth_denied, online_service::deny_used_ticket},
        {"a forged ticket", player.id(), forged, auth_denied, deny_invalid_ticket},
        {"another user's ticket", player.id(), others_ticket.token, auth_denied, deny_other_user},
        {"a ticket for another server", player.id(), wrong_server_ticket.token, auth_denied, deny_other_server},
        {"no ticket at all", player.id(), "", auth_denied, deny_invalid_ticket},
    };
    for (const Check& check : checks) {
        // The reply only says that the check was accepted for handling, so it is result_ok for bad
        // tickets too. The verdict follows in auth_result.
        ASSERT_EQ(host.wait_reply(host.session().authenticate_user(server, check.user, check.ticket)), result_ok)
            << check.what;
        Message result;
        ASSERT_TRUE(host.wait_for(MessageType::auth_result, &result)) << check.what;
        EXPECT_EQ(result.user, check.user) << check.what;
        EXPECT_EQ(result.result, check.result) << check.what;
        EXPECT_EQ(result.reason, check.reason) << check.what;
    }
    // Only the logon's holder may check tickets for it or log it off.
    EXPECT_EQ(other.wait_reply(other.session().authenticate_user(server, player.id(), ticket.token)),
              result_not_allowed);
    EXPECT_EQ(other.wait_reply(other.session().logoff_game_server(server)), result_not_allowed);
    EXPECT_EQ(host.wait_reply(host.session().logoff_game_server(server)), result_ok);
    // The logon is gone, so even its former holder now gets result_not_found.
    EXPECT_EQ(host.wait_reply(host.session().authenticate_user(server, player.id(), ticket.token)), result_not_found);
}

TEST_P(OnlineDirectory, SessionTokensNameTheirUserAndNothingElseGetsIn) {
    ServiceProcess service;
    start(service, settings());
    std::string token;
    uint64_t user = 0;
    {
        // The inner scope ends this session before the token is used again; only the token and the
        // id are carried over.
        DirectoryUser first;
        ASSERT_TRUE(first.connect(service.port(), "", "Ada"));
        token = first.session().token();
        user = first.id();
        EXPECT_TRUE(platform::is_user_id(user));
    }
    DirectoryUser again;
    ASSERT_TRUE(again.connect(service.port(), token));
    EXPECT_EQ(again.id(), user);

    // A token signed by another service's key names a user unknown here,
    // and a forged one is no token at all.
    ScratchFolder elsewhere("zolt-online-other");
    ServiceSettings other_settings;
    // A key file in a folder of its own gives the other service a different signing key.
    other_settings.key_file = elsewhere.path() + "/other.key";
    ServiceProcess other_service;
    ASSERT_EQ(other_service.start(elsewhere.path(), other_settings), "");
    DirectoryUser stranger;
    ASSERT_TRUE(stranger.connect(other_service.port()));
    std::string forged = token;
    forged[5] ^= 0x40;
    // One changed bit, a token from the other service, one byte missing, and text that was never a
    // token.
    const std::string refused[] = {forged, stranger.session().token(), token.substr(0, token.size() - 1),
                                   std::string(90, 'x')};
    for (const std::string& bad : refused) {
        // A new client for each token, because a refusal also ends the connection.
        DirectoryUser intruder;
        EXPECT_FALSE(intruder.connect(service.port(), bad));
        EXPECT_NE(intruder.wait_lost().find("refused"), std::string::npos);
    }
    // The refusals left the real user's session alone.
    EXPECT_EQ(again.wait_reply(again.session().create_lobby(lobby_public, 2)), result_ok);
}

TEST_P(OnlineDirectory, UsersOutliveARestartOfTheService) {
    std::string token;
    uint64_t user = 0;
    {
        ServiceProcess service;
        start(service, settings());
        DirectoryUser host;
        ASSERT_TRUE(host.connect(service.port()));
        token = host.session().token();
        user = host.id();
        // Leaves a lobby in the store, so the restart meets more than user rows.
        host_lobby(host);
    }
    // The second start finds the schema in place and the key file kept.
    ServiceProcess service;
    start(service, settings());
    DirectoryUser host, player;
    ASSERT_TRUE(host.connect(service.port(), token));
    EXPECT_EQ(host.id(), user);
    ASSERT_TRUE(player.connect(service.port()));
    // New ids go on from the stored users and do not start over, which would hand the newcomer the
    // host's id.
    EXPECT_NE(player.id(), user);
}

TEST_P(OnlineDirectory, InvitationsReachTheInviteeFromFriendsAndNameTheInvitersOwnGame) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser host, friend_user, outsider;
    ASSERT_TRUE(host.connect(service.port()));
    ASSERT_TRUE(friend_user.connect(service.port()));
    ASSERT_TRUE(outsider.connect(service.port()));
    const uint64_t lobby = host_lobby(host);
    // A lobby invitation passes between friends both ways only.
    EXPECT_EQ(host.wait_reply(host.session().invite(friend_user.id(), lobby, 0, 0)), result_not_allowed);
    ASSERT_EQ(host.wait_reply(host.session().add_friend(friend_user.id())), result_ok);
    EXPECT_EQ(host.wait_reply(host.session().invite(friend_user.id(), lobby, 0, 0)), result_not_allowed);
    ASSERT_EQ(friend_user.wait_reply(friend_user.session().add_friend(host.id())), result_ok);
    ASSERT_EQ(host.wait_reply(host.session().invite(friend_user.id(), lobby, 0, 0)), result_ok);
    Message invitation;
    ASSERT_TRUE(friend_user.wait_for(MessageType::invitation, &invitation));
    EXPECT_EQ(invitation.user, host.id());
    EXPECT_EQ(invitation.lobby, lobby);
    ASSERT_EQ(friend_user.wait_reply(friend_user.session().join_lobby(lobby)), result_ok);

    // A logon is at the address its connection comes from (127.0.0.1 here;
    // 0 names it): no game is listed at another's machine.
    EXPECT_EQ(outsider.wait_reply(outsider.session().logon_game_server(0x01020304, 80, 81, 2)), result_not_allowed);
    EXPECT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000003, 27015, 27016, 2)), result_not_allowed);
    Message listed;
    ASSERT_EQ(outsider.wait_reply(outsider.session().logon_game_server(0, 27020, 27021, 2), &listed), result_ok);
    // The application id has to be set before the server can be found in the list for 480.
    ASSERT_EQ(outsider.wait_reply(outsider.session().set_server_details({.id = listed.server, .app_id = 480})),
              result_ok);
    Message list;
    ASSERT_TRUE(outsider.wait_answer(MessageType::server_list, outsider.session().request_server_list(480), &list));
    ASSERT_EQ(list.servers.size(), 1u);
    // The logon gave address 0, and the list shows the connection's own, 127.0.0.1.
    EXPECT_EQ(list.servers[0].address, 0x7F000001u);
    EXPECT_EQ(list.servers[0].game_port, 27020);

    // A server invitation names a game server the inviter itself logged on.
    EXPECT_EQ(host.wait_reply(host.session().invite(friend_user.id(), 0, 0x7F000001, 27020)), result_not_found);
    ASSERT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27015, 27016, 2)), result_ok);
    ASSERT_EQ(host.wait_reply(host.session().invite(friend_user.id(), 0, 0x7F000001, 27015)), result_ok);
    ASSERT_TRUE(friend_user.wait_for(MessageType::invitation, &invitation));
    // Lobby 0 marks an invitation to a server, with the address and port filled in instead.
    EXPECT_EQ(invitation.lobby, 0u);
    EXPECT_EQ(invitation.address, 0x7F000001u);
    EXPECT_EQ(invitation.port, 27015);

    // A stranger who joins the public lobby its victim is in sends it
    // neither into the lobby nor to someone else's game.
    ASSERT_EQ(outsider.wait_reply(outsider.session().join_lobby(lobby)), result_ok);
    // Sharing a lobby does not stand in for friendship.
    EXPECT_EQ(outsider.wait_reply(outsider.session().invite(friend_user.id(), lobby, 0, 0)), result_not_allowed);
    // This server is real but was logged on by the host, so the outsider cannot name it.
    EXPECT_EQ(outsider.wait_reply(outsider.session().invite(friend_user.id(), 0, 0x7F000001, 27015)), result_not_found);
    EXPECT_EQ(host.wait_reply(host.session().invite(platform::make_user_id(99999), lobby, 0, 0)), result_not_found);
}

TEST_P(OnlineDirectory, LobbiesAndLogonsOfOwnersWhoStopRenewingExpire) {
    ServiceSettings quick = settings();
    // Short enough for the test to wait out, yet many times longer than the 5 ms between pumps.
    quick.expiry_ms = 600;
    ServiceProcess service;
    start(service, quick);
    DirectoryUser host, member;
    ASSERT_TRUE(host.connect(service.port()));
    ASSERT_TRUE(member.connect(service.port()));
    const uint64_t lobby = host_lobby(host);
    ASSERT_EQ(member.wait_reply(member.session().join_lobby(lobby)), result_ok);
    Message logon;
    ASSERT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27015, 27016, 2), &logon), result_ok);

    // A renewing owner keeps both well past the expiry time.
    const auto closed = [&]() {
        for (const platform::DirectoryEvent& event : member.gathered()) {
            if (event.message.type == MessageType::lobby_closed) {
                return true;
            }
        }
        return false;
    };
    // 150 rounds of two 5 ms pumps take about 1500 ms, two and a half times the expiry. Both users
    // are pumped because a client renews only while it is pumped.
    for (int round = 0; round < 150; ++round) {
        host.pump(5);
        member.pump(5);
    }
    EXPECT_FALSE(closed()) << "a renewed lobby closed";

    // The owner goes silent (its connection stays open): the lobby closes
    // for its member and is listed no more.
    Message ignored;
    // From here only the member is pumped, so the host's renewals stop while the member stays
    // logged on.
    EXPECT_TRUE(member.wait_for(MessageType::lobby_closed, &ignored, nullptr, 4000));
    DirectoryUser watcher;
    ASSERT_TRUE(watcher.connect(service.port()));
    Message list;
    // No filters, so any lobby left open to the public would be listed.
    const uint32_t request = watcher.session().request_lobby_list({}, 50);
    ASSERT_TRUE(
        watcher.wait_for(MessageType::lobby_list, &list, [&](const Message& m) { return m.request == request; }));
    EXPECT_TRUE(list.lobbies.empty());
    // The silent owner's connection was dropped, and its logon ended.
    EXPECT_NE(host.wait_lost(), "");
    // The watcher does not hold this logon, so it gets result_not_allowed while the logon exists
    // and result_not_found once it has ended. The ending may lag behind the lobby's, hence up to
    // 100 tries, 30 ms apart.
    uint8_t result = result_not_allowed;
    for (int attempt = 0; attempt < 100 && result == result_not_allowed; ++attempt) {
        result = watcher.wait_reply(watcher.session().logoff_game_server(logon.server));
        if (result == result_not_allowed) {
            watcher.pump(30);
        }
    }
    EXPECT_EQ(result, result_not_found);
}

TEST_P(OnlineDirectory, AMemberWhoseConnectionDiesLeavesTheLobby) {
    ServiceSettings quick = settings();
    quick.expiry_ms = 600;
    ServiceProcess service;
    start(service, quick);
    DirectoryUser host;
    ASSERT_TRUE(host.connect(service.port()));
    const uint64_t lobby = host_lobby(host);
    // Kept outside the scope, as the member object no longer exists when the event is checked.
    uint64_t gone = 0;
    {
        DirectoryUser member;
        ASSERT_TRUE(member.connect(service.port()));
        gone = member.id();
        // The scope ends right after the join and no leave_lobby is sent, so the service has to
        // notice the loss by itself.
        ASSERT_EQ(member.wait_reply(member.session().join_lobby(lobby)), result_ok);
    }
    Message changed;
    ASSERT_TRUE(host.wait_for(MessageType::lobby_changed, &changed,
                              [&](const Message& m) { return m.reason == change_member_left && m.user == gone; }));
    // The whole list is compared, so a leftover member would fail as well as a missing host.
    EXPECT_EQ(changed.snapshot.members, std::vector<uint64_t>{host.id()});
}

TEST_P(OnlineDirectory, TwoServicesSharingOneStoreServeOneDirectory) {
    // The parameter is checked before any service starts, so the SQLite run is reported as
    // skipped, not passed.
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "only a PostgreSQL store is shared by several service processes";
    }
    ServiceSettings shared = settings();
    // Both processes must sign with the same key, or a token from one would be refused by the
    // other.
    shared.key_file = folder_ + "/shared.key";
    ServiceProcess first, second;
    start(first, shared);
    start(second, shared);
    DirectoryUser host, player;
    ASSERT_TRUE(host.connect(first.port()));
    ASSERT_TRUE(player.connect(second.port()));
    const uint64_t lobby = host_lobby(host);
    Message list;
    // The player asks the second process for a lobby that was created through the first.
    const uint32_t request = player.session().request_lobby_list({{"name", "Ada's game"}}, 10);
    ASSERT_TRUE(
        player.wait_for(MessageType::lobby_list, &list, [&](const Message& m) { return m.request == request; }));
    ASSERT_EQ(list.lobbies.size(), 1u);
    ASSERT_EQ(player.wait_reply(player.session().join_lobby(lobby)), result_ok);
    // The host hears of the join through the other process's store events.
    Message changed;
    ASSERT_TRUE(host.wait_for(MessageType::lobby_changed, &changed,
                              [](const Message& m) { return m.reason == change_member_joined; }));
    EXPECT_EQ(changed.user, player.id());
    // A session token from one process holds at the other.
    DirectoryUser again;
    // The player is still connected to the second process, so the same user now has a session at
    // each.
    ASSERT_TRUE(again.connect(first.port(), player.session().token()));
    EXPECT_EQ(again.id(), player.id());
}

// The last argument puts the store's name in the test name, as in
// Stores/OnlineDirectory.UsersOutliveARestartOfTheService/sqlite, where there would otherwise be
// an index.
INSTANTIATE_TEST_SUITE_P(Stores, OnlineDirectory, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zolt::test

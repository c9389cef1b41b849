// Friends on the directory service, on each of its stores: a friends list
// with where each friend is, invitations of friends into the sender's lobby
// or game with the reason of every refusal, their rate, and an older
// store's migration.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "online_service/sql_database.h"
#include "platform/online/online_ids.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"

namespace zolt::test {
namespace {

using namespace online_protocol;

// Each test starts its own service with start(), connects DirectoryUser clients to its port and
// drives them through these static helpers. The helpers wait for the service's answer before they
// return, so a request made afterwards finds the earlier one already handled.
class OnlineFriends : public ServiceStoreTest {
protected:
    OnlineFriends() : ServiceStoreTest("zolt-online-friends") {}

    // The ASSERT macros only compile in a function returning void, so start() and befriend()
    // return nothing, while the helpers that return a value use EXPECT.
    void start(ServiceProcess& service, const ServiceSettings& with) { ASSERT_EQ(service.start(folder_, with), ""); }

    // Adds in one direction only: other goes on user's list. A friendship both ways takes a second
    // call with the arguments swapped.
    static void befriend(DirectoryUser& user, DirectoryUser& other) {
        ASSERT_EQ(user.wait_reply(user.session().add_friend(other.id())), result_ok);
    }

    // The user's friends list by name, each with its state.
    static std::map<std::string, uint8_t> friend_states(DirectoryUser& user) {
        Message list;
        EXPECT_TRUE(user.wait_answer(MessageType::friend_list, user.session().request_friends(), &list));
        EXPECT_EQ(list.result, result_ok);
        std::map<std::string, uint8_t> states;
        for (const FriendEntry& entry : list.friends) {
            // Keyed by name, so two friends with the same name would fold into one entry. Tests
            // that compare or count the map need distinct names on the list.
            states[entry.name] = entry.state;
        }
        return states;
    }

    // Asks for the list until the friend shows that state (a closed
    // connection ends its session once the service sees it close).
    static bool wait_for_friend_state(DirectoryUser& user, const std::string& name, uint8_t state) {
        // Each list is a snapshot, so every attempt sends a new request. After 200 attempts
        // without the state the caller gets false rather than hanging.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::map<std::string, uint8_t> states = friend_states(user);
            const auto found = states.find(name);
            // A name missing from the list counts as not yet there, the same as a wrong state.
            if (found != states.end() && found->second == state) {
                return true;
            }
            user.pump(10);
        }
        return false;
    }

    // A lobby or server of 0 means none. The whole answer is returned because the tests check its
    // result, its reason and its user; if no answer came, the failure is recorded here.
    static Message invite(DirectoryUser& user, uint64_t invitee, uint64_t lobby, uint64_t server) {
        Message answer;
        EXPECT_TRUE(user.wait_answer(MessageType::invite_answer, user.session().invite_friend(invitee, lobby, server),
                                     &answer));
        return answer;
    }

    static Message add_named(DirectoryUser& user, const std::string& name) {
        Message answer;
        EXPECT_TRUE(
            user.wait_answer(MessageType::add_friend_answer, user.session().add_friend_named(name), &answer));
        return answer;
    }

    static uint64_t open_lobby(DirectoryUser& host, uint8_t kind = lobby_public) {
        Message reply;
        EXPECT_EQ(host.wait_reply(host.session().create_lobby(kind, 4), &reply), result_ok);
        return reply.lobby;
    }
};

TEST_P(OnlineFriends, AFriendsListShowsWhereEachFriendIsOnlyToThoseAddedBack) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser ada, bo, cy, di, ed, fay;
    ASSERT_TRUE(ada.connect(service.port(), "", "Ada"));
    ASSERT_TRUE(bo.connect(service.port(), "", "Bo"));
    ASSERT_TRUE(cy.connect(service.port(), "", "Cy"));
    ASSERT_TRUE(di.connect(service.port(), "", "Di"));
    ASSERT_TRUE(ed.connect(service.port(), "", "Ed"));
    ASSERT_TRUE(fay.connect(service.port(), "", "Fay"));
    // Ada lists all five, and the next loop leaves out Di. That makes Di the one-sided friend
    // whose place has to stay hidden.
    for (DirectoryUser* other : {&bo, &cy, &di, &ed, &fay}) {
        befriend(ada, *other);
    }
    for (DirectoryUser* other : {&bo, &cy, &ed, &fay}) {
        befriend(*other, ada);
    }
    open_lobby(bo);
    // Fay hosts a game: its game server logged on.
    ASSERT_EQ(fay.wait_reply(fay.session().logon_game_server(0, 27015, 27016, 2)), result_ok);
    ed.close();
    // Di never added Ada: Di is in a lobby, but Ada is not told.
    open_lobby(di);

    const std::map<std::string, uint8_t> expected = {
        {"Bo", friend_in_lobby}, {"Cy", friend_online},   {"Di", friend_not_added_back},
        {"Ed", friend_offline},  {"Fay", friend_in_game},
    };
    // The closed connection is the only change made without waiting for a reply, so it is the only
    // state that needs polling. Once Ed shows as offline, a single comparison of the whole list is
    // enough.
    ASSERT_TRUE(wait_for_friend_state(ada, "Ed", friend_offline));
    EXPECT_EQ(friend_states(ada), expected);
    // A list is the asker's: Cy added only Ada.
    EXPECT_EQ(friend_states(cy), (std::map<std::string, uint8_t>{{"Ada", friend_online}}));
}

// Players add friends by the name they see. Names are not unique: of
// several users with one, the one connected now is meant, and where that
// does not tell them apart nobody is added.
TEST_P(OnlineFriends, AFriendIsAddedByHandleOrUniqueNameOrRefusedWithTheReason) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser ada, bo, twin_here, twin_gone, pair_one, pair_two, solo, other_ada;
    ASSERT_TRUE(ada.connect(service.port(), "", "Ada"));
    ASSERT_TRUE(bo.connect(service.port(), "", "Bo"));
    // Twin becomes a name with one user connected and one gone, while both users called Pair stay
    // connected. Solo is the only one of that name but goes away, and "Ada Too" is there to be
    // missed by a spelling in other case.
    ASSERT_TRUE(twin_here.connect(service.port(), "", "Twin"));
    ASSERT_TRUE(twin_gone.connect(service.port(), "", "Twin"));
    ASSERT_TRUE(pair_one.connect(service.port(), "", "Pair"));
    ASSERT_TRUE(pair_two.connect(service.port(), "", "Pair"));
    ASSERT_TRUE(solo.connect(service.port(), "", "Solo"));
    ASSERT_TRUE(other_ada.connect(service.port(), "", "Ada Too"));
    // Bo sees when the gone twin's and Solo's sessions have ended.
    for (DirectoryUser* gone : {&twin_gone, &solo}) {
        // Bo has to be a friend both ways, since a friend who has not added back shows as
        // friend_not_added_back and the wait for friend_offline would never succeed.
        befriend(bo, *gone);
        befriend(*gone, bo);
    }
    twin_gone.close();
    solo.close();
    // Both sessions must have ended before the cases run, or the rows about users who are not
    // connected would test connected ones.
    ASSERT_TRUE(wait_for_friend_state(bo, "Twin", friend_offline));
    ASSERT_TRUE(wait_for_friend_state(bo, "Solo", friend_offline));

    // A handle is the name, a '#' and the low 32 bits of the user id in decimal: a user named Pair
    // whose low bits are 7 is "Pair#7".
    const auto handle = [](const std::string& name, const DirectoryUser& user) {
        return name + "#" + std::to_string(static_cast<uint32_t>(user.id()));
    };
    // The rows run in order against one service, so Ada's list grows as they go; the second Bo row
    // depends on the first. A refusal carries user 0.
    const struct {
        std::string name;
        uint8_t result;
        uint8_t reason;
        uint64_t user;
    } cases[] = {
        {"Bo", result_ok, friend_added, bo.id()},
        {"Bo", result_ok, friend_added, bo.id()},  // already listed
        // The twin connected now may be an impostor of the one away: a name
        // two users have adds neither, connected or not; the handle adds the
        // one it names.
        {"Twin", result_invalid, friend_name_ambiguous, 0},
        {handle("Twin", twin_gone), result_ok, friend_added, twin_gone.id()},
        {"Solo", result_ok, friend_added, solo.id()},  // not connected, but the only one
        {"Pair", result_invalid, friend_name_ambiguous, 0},
        {handle("Pair", pair_two), result_ok, friend_added, pair_two.id()},
        {handle("Pair", bo), result_not_found, friend_name_unknown, 0},  // another's number
        {"Pair#0", result_not_found, friend_name_unknown, 0},            // no handle: a name nobody has
        {"Ada", result_invalid, friend_is_self, 0},
        {handle("Ada", ada), result_invalid, friend_is_self, 0},
        {"ada too", result_not_found, friend_name_unknown, 0},  // names are exact
        {"Nobody", result_not_found, friend_name_unknown, 0},
        {"", result_not_found, friend_name_unknown, 0},
    };
    for (const auto& row : cases) {
        const Message answer = add_named(ada, row.name);
        EXPECT_EQ(answer.result, row.result) << row.name;
        EXPECT_EQ(answer.reason, row.reason) << row.name << ": " << describe_friend_refusal(answer.reason);
        EXPECT_EQ(answer.user, row.user) << row.name;
        // The answer repeats the text that was asked for, handle included, on success and on
        // refusal alike.
        EXPECT_EQ(answer.name, row.name);
    }
    // Bo was added twice but is listed once, and those added by handle appear under their plain
    // names. Solo is offline, yet shows as not added back, because the missing return friendship
    // hides that too.
    EXPECT_EQ(friend_states(ada), (std::map<std::string, uint8_t>{{"Bo", friend_not_added_back},
                                                                  {"Pair", friend_not_added_back},
                                                                  {"Solo", friend_not_added_back},
                                                                  {"Twin", friend_not_added_back}}));
    // Once Bo adds Ada back by name, each sees where the other is.
    EXPECT_EQ(add_named(bo, "Ada").user, ada.id());
    // Bo's single add changes both lists: Ada's entry for Bo stops being friend_not_added_back
    // without a new request from Ada.
    EXPECT_EQ(friend_states(ada).at("Bo"), friend_online);
    EXPECT_EQ(friend_states(bo).at("Ada"), friend_online);
}

TEST_P(OnlineFriends, InvitationsGoOnlyToFriendsBothWaysWithTheReasonOfEachRefusal) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser ada, bo, stranger, one_sided, away, member;
    ASSERT_TRUE(ada.connect(service.port(), "", "Ada"));
    ASSERT_TRUE(bo.connect(service.port(), "", "Bo"));
    ASSERT_TRUE(stranger.connect(service.port(), "", "Stranger"));
    ASSERT_TRUE(one_sided.connect(service.port(), "", "One"));
    ASSERT_TRUE(away.connect(service.port(), "", "Away"));
    ASSERT_TRUE(member.connect(service.port(), "", "Member"));
    for (DirectoryUser* other : {&bo, &one_sided, &away}) {
        befriend(ada, *other);
    }
    befriend(bo, ada);
    befriend(away, ada);
    befriend(stranger, ada);  // Ada did not add Stranger
    const uint64_t away_id = away.id();
    away.close();
    // Without this wait the offline row could be answered while the service still counts Away as
    // connected.
    ASSERT_TRUE(wait_for_friend_state(ada, "Away", friend_offline));
    const uint64_t lobby = open_lobby(ada, lobby_friends_only);
    // Member's lobby and game server really exist, so refusing them shows that Ada may not invite
    // into them, not that they were not found.
    const uint64_t others_lobby = open_lobby(member);
    Message logon;
    ASSERT_EQ(ada.wait_reply(ada.session().logon_game_server(0, 27015, 27016, 2), &logon), result_ok);
    Message others_logon;
    ASSERT_EQ(member.wait_reply(member.session().logon_game_server(0, 27017, 27016, 2), &others_logon), result_ok);

    // Each row breaks one condition. The first five name Ada's own lobby, so only the invitee can
    // be the cause; the last four name Bo, a friend both ways who is online, so only the target
    // can be. invite_nothing_to_join comes with result_not_allowed for a place that is another's,
    // and with result_invalid when the request names neither place or both.
    const struct {
        const char* what;
        uint64_t invitee;
        uint64_t lobby;
        uint64_t server;
        uint8_t result;
        uint8_t reason;
    } refusals[] = {
        {"an unknown user", platform::make_user_id(99999), lobby, 0, result_not_found, invite_unknown_user},
        {"oneself", ada.id(), lobby, 0, result_invalid, invite_self},
        {"one not on the list", stranger.id(), lobby, 0, result_not_allowed, invite_not_a_friend},
        {"a friend who did not add back", one_sided.id(), lobby, 0, result_not_allowed, invite_not_added_back},
        {"a friend offline", away_id, lobby, 0, result_not_found, invite_friend_offline},
        {"into another's lobby", bo.id(), others_lobby, 0, result_not_allowed, invite_nothing_to_join},
        {"to another's game server", bo.id(), 0, others_logon.server, result_not_allowed, invite_nothing_to_join},
        {"to nothing", bo.id(), 0, 0, result_invalid, invite_nothing_to_join},
        {"to a lobby and a server at once", bo.id(), lobby, logon.server, result_invalid, invite_nothing_to_join},
    };
    for (const auto& refusal : refusals) {
        const Message answer = invite(ada, refusal.invitee, refusal.lobby, refusal.server);
        EXPECT_EQ(answer.result, refusal.result) << refusal.what;
        EXPECT_EQ(answer.reason, refusal.reason) << refusal.what;
        EXPECT_EQ(answer.user, refusal.invitee) << refusal.what;
    }
    // Nobody refused heard of it.
    for (DirectoryUser* other : {&bo, &stranger, &one_sided}) {
        // Pumping first lets a wrongly sent invitation arrive before the gathered messages are
        // searched. Bo matters most here, having been the invitee of the last four refusals.
        other->pump(20);
        for (const platform::DirectoryEvent& event : other->gathered()) {
            EXPECT_NE(event.message.type, MessageType::invitation);
        }
    }

    // Into the friends-only lobby: Bo is told, and may then join it.
    Message answer = invite(ada, bo.id(), lobby, 0);
    EXPECT_EQ(answer.result, result_ok);
    EXPECT_EQ(answer.reason, invite_sent);
    Message invitation;
    ASSERT_TRUE(bo.wait_for(MessageType::invitation, &invitation));
    // In an invitation the user field is the sender, whereas in the answer to the sender it is the
    // invitee.
    EXPECT_EQ(invitation.user, ada.id());
    EXPECT_EQ(invitation.lobby, lobby);
    EXPECT_EQ(bo.wait_reply(bo.session().join_lobby(lobby)), result_ok);
    // To the game server Ada holds: its address and game port.
    answer = invite(ada, bo.id(), 0, logon.server);
    EXPECT_EQ(answer.result, result_ok);
    ASSERT_TRUE(bo.wait_for(MessageType::invitation, &invitation));
    EXPECT_EQ(invitation.lobby, 0u);
    EXPECT_EQ(invitation.address, 0x7F000001u);
    EXPECT_EQ(invitation.port, 27015);
}

TEST_P(OnlineFriends, InvitationsHaveARatePerUserThatReconnectingDoesNotRefill) {
    ServiceSettings slow = settings();
    // A budget of three can be used up in a few calls: the three invitations below pass, the
    // fourth and fifth are refused.
    slow.extra_config = "invitations_per_minute = 3\n";
    ServiceProcess service;
    start(service, slow);
    DirectoryUser ada, bo, cy;
    ASSERT_TRUE(ada.connect(service.port(), "", "Ada"));
    ASSERT_TRUE(bo.connect(service.port(), "", "Bo"));
    ASSERT_TRUE(cy.connect(service.port(), "", "Cy"));
    for (DirectoryUser* other : {&ada, &cy}) {
        // Both directions are needed, or the invitations would be refused for want of friendship
        // before the rate could show.
        befriend(*other, bo);
        befriend(bo, *other);
    }
    const uint64_t lobby = open_lobby(ada);
    EXPECT_EQ(invite(ada, bo.id(), lobby, 0).result, result_ok);
    // The older invite message spends the same budget.
    EXPECT_EQ(ada.wait_reply(ada.session().invite(bo.id(), lobby, 0, 0)), result_ok);
    EXPECT_EQ(invite(ada, bo.id(), lobby, 0).result, result_ok);
    Message refused = invite(ada, bo.id(), lobby, 0);
    EXPECT_EQ(refused.result, result_limit_reached);
    EXPECT_EQ(refused.reason, invite_too_many);
    EXPECT_EQ(ada.wait_reply(ada.session().invite(bo.id(), lobby, 0, 0)), result_limit_reached);

    // The token is what lets the next connection come back as the same user, so it is read before
    // this session closes.
    const std::string token = ada.session().token();
    ada.close();
    DirectoryUser again;
    ASSERT_TRUE(again.connect(service.port(), token));
    // The new session opens its own lobby so that the invitation has somewhere valid to lead,
    // which leaves the spent budget as the only reason to refuse it.
    const uint64_t lobby_again = open_lobby(again);
    EXPECT_EQ(invite(again, bo.id(), lobby_again, 0).reason, invite_too_many);
    // Another user's budget is untouched; Bo got Ada's three before Cy's.
    EXPECT_EQ(invite(cy, bo.id(), open_lobby(cy), 0).result, result_ok);
    int from_ada = 0;
    Message invitation;
    // Stops at Cy's invitation, which was sent last, or when no further one arrives; the check
    // after the loop tells the two apart. Of Ada's six attempts only the three accepted ones may
    // be counted.
    while (bo.wait_for(MessageType::invitation, &invitation) && invitation.user != cy.id()) {
        ++from_ada;
    }
    EXPECT_EQ(invitation.user, cy.id());
    EXPECT_EQ(from_ada, 3);
}

TEST_P(OnlineFriends, AnOlderStoreKeepsItsFriendsLists) {
    std::string ada_token;
    {
        // The block ends this service and its users before the store is opened directly below.
        // Only Ada's token is carried out of it.
        ServiceProcess service;
        start(service, settings());
        DirectoryUser ada, bo;
        ASSERT_TRUE(ada.connect(service.port(), "", "Ada"));
        ASSERT_TRUE(bo.connect(service.port(), "", "Bo"));
        befriend(ada, bo);
        befriend(bo, ada);
        ada_token = ada.session().token();
    }
    {
        // Back to the schema before invitation budgets (version 8), as an
        // older service left it.
        const ServiceSettings with = settings();
        std::string error;
        // Opens the same store the service used: the SQLite file lies in folder_, which start()
        // handed to the service, and PostgreSQL is reached through the same settings.
        std::unique_ptr<online_service::SqlDatabase> database =
            with.store == "postgres" ? online_service::open_postgres_database(with.postgres, &error)
                                     : online_service::open_sqlite_database(folder_ + "/zolt-online.db", &error);
        ASSERT_TRUE(database) << error;
        ASSERT_EQ(undo_places_and_file_owners(*database), "");
        // What is dropped here did not exist in version 8. A later schema change has to be undone
        // in this block as well, or the store would claim a version its tables do not match.
        ASSERT_TRUE(database->execute("DROP TABLE invitation_budgets", {}, nullptr, &error)) << error;
        ASSERT_TRUE(database->execute("DROP INDEX friends_friend", {}, nullptr, &error)) << error;
        ASSERT_TRUE(database->execute("DROP INDEX users_name", {}, nullptr, &error)) << error;
        ASSERT_TRUE(database->execute("ALTER TABLE users DROP COLUMN low_violence", {}, nullptr, &error)) << error;
        // The recorded version must agree with the tables as they now stand, as the next start
        // finds a store that says it is at 8.
        ASSERT_TRUE(database->execute("UPDATE schema_version SET version = 8", {}, nullptr, &error)) << error;
    }
    ServiceProcess service;
    start(service, settings());
    DirectoryUser ada;
    // Connecting with the old token shows that Ada's user record outlived the migration too.
    ASSERT_TRUE(ada.connect(service.port(), ada_token));
    // Bo has not connected to this service, hence offline. That it is not friend_not_added_back
    // shows that Bo's entry for Ada was kept as well as Ada's for Bo.
    EXPECT_EQ(friend_states(ada), (std::map<std::string, uint8_t>{{"Bo", friend_offline}}));
}

TEST_P(OnlineFriends, AFriendsListHoldsAtMostItsLimit) {
    ServiceProcess service;
    start(service, settings());
    DirectoryUser ada;
    ASSERT_TRUE(ada.connect(service.port(), "", "Ada"));
    std::vector<uint64_t> others;
    // The <= makes one user more than a list can hold, named friend0 up to friend followed by
    // max_friends.
    for (size_t made = 0; made <= max_friends; ++made) {
        // Each user lives for one pass of the loop, so only the ids are kept and the adds below
        // name users who are no longer connected.
        DirectoryUser other;
        ASSERT_TRUE(other.connect(service.port(), "", "friend" + std::to_string(made)));
        others.push_back(other.id());
    }
    // Fills the list exactly, leaving the last user made as the one too many.
    for (size_t index = 0; index < max_friends; ++index) {
        ASSERT_EQ(ada.wait_reply(ada.session().add_friend(others[index])), result_ok);
    }
    EXPECT_EQ(ada.wait_reply(ada.session().add_friend(others.back())), result_limit_reached);
    // The same last user, this time by name: the limit holds on both ways of adding, and this one
    // also gives a reason.
    const Message by_name = add_named(ada, "friend" + std::to_string(max_friends));
    EXPECT_EQ(by_name.result, result_limit_reached);
    EXPECT_EQ(by_name.reason, friend_list_full);
    // Adding someone already listed takes no new place, so it must succeed even on a full list.
    EXPECT_EQ(ada.wait_reply(ada.session().add_friend(others.front())), result_ok) << "one already listed";
    // The names are all distinct, so the map's size is the list's length: neither the refused adds
    // nor the repeated one changed it.
    EXPECT_EQ(friend_states(ada).size(), max_friends);
}

// Runs every test above once per store. The parameter also serves as the suffix of the test's
// name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stores, OnlineFriends, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zolt::test

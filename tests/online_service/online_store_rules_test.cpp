// The directory service's store under a hostile or unlucky world, as a
// program on loopback driven by the game's directory client, on each of its
// stores: a database that restarts, tickets replayed or aimed elsewhere, and
// strangers naming the game's records.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "online_service/directory_service.h"
#include "online_service/game_records.h"
#include "online_service/schema.h"
#include "online_service/score_store.h"
#include "platform/online/online_ids.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"
#include "zolt/network/online_arguments.h"

namespace zolt::test {
namespace {

using namespace online_protocol;
using StoreClock = std::chrono::steady_clock;

// Runs each rule below once per store named at the suite's instantiation; GetParam() gives that
// name. A service started again on the same folder_ and settings finds what an earlier one stored,
// and the restart tests rest on that. The helpers return what they received without judging its
// result code, so a test can expect a refusal as easily as a success.
class OnlineStoreRules : public ServiceStoreTest {
protected:
    OnlineStoreRules() : ServiceStoreTest("zolt-store-rules-test") {}

    // Asks for a board by name and returns the answer, whose kind is the sort the board really
    // has, not the one asked for. With sort_find_only the call is a plain lookup; with another
    // sort it may create the board, where the service allows that.
    static Message find_board(DirectoryUser& user, const std::string& name, uint8_t sort,
                              uint8_t display = display_numeric) {
        Message found;
        // EXPECT rather than ASSERT, here and in the helpers below: a fatal assertion returns
        // without a value, which a function that returns a Message cannot do. On a failed wait the
        // caller gets a default message and the test goes on, already marked as failed.
        EXPECT_TRUE(
            user.wait_answer(MessageType::leaderboard, user.session().find_leaderboard(name, sort, display), &found));
        return found;
    }

    // Returns the values in the order they were answered. The tests compare whole vectors, so
    // order counts: achievement_breaker is expected before stat_mp_deathmatch_kills although the
    // records file lists it last.
    static std::vector<StatValue> stats_of(DirectoryUser& user) {
        Message stats;
        EXPECT_TRUE(user.wait_answer(MessageType::user_stats, user.session().request_user_stats(0), &stats));
        return stats.values;
    }

    // Checks only that an answer came. The result inside may still be result_unavailable or
    // result_not_found, so a caller must look at it before trusting data.
    static Message read_file(DirectoryUser& user, const std::string& name) {
        Message file;
        EXPECT_TRUE(user.wait_answer(MessageType::file_data, user.session().read_file(name), &file));
        return file;
    }
};

TEST_P(OnlineStoreRules, EveryWorkerServesAgainAfterTheDatabaseRestarts) {
    // GTEST_SKIP returns from the test body, so on the other store no service is started.
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "only a database server restarts";
    }
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, settings()), "");
    // Enough users that every worker of the service holds some.
    std::vector<std::unique_ptr<DirectoryUser>> users;
    for (int index = 0; index < 12; ++index) {
        users.push_back(std::make_unique<DirectoryUser>());
        ASSERT_TRUE(users.back()->connect(service.port()));
        // Waiting for each reply makes "kept" an acknowledged write before the restart, which is
        // what allows the later check that it was not lost.
        ASSERT_EQ(users.back()->wait_reply(users.back()->session().write_file("profile", "kept")), result_ok);
    }
    // Under load: every user has a batch of reads in flight while the
    // database goes away and comes back.
    constexpr int reads_in_flight = 60;
    // The reads are sent without waiting for their answers, 12 users times 60, so 720 are
    // outstanding around the restart.
    for (auto& user : users) {
        for (int read = 0; read < reads_in_flight; ++read) {
            user->session().read_file("profile");
        }
        user->pump();
    }
    // Like start(), this returns an error text that is empty on success; comparing with "" makes a
    // failure print its reason.
    ASSERT_EQ(ServiceStore::restart_server(), "");
    for (auto& user : users) {
        // Each of the 60 reads must be answered, whichever side of the restart it fell on. A read
        // may fail as unavailable, but one that is silently dropped would leave this wait short
        // and fail the test.
        for (int read = 0; read < reads_in_flight; ++read) {
            Message answer;
            ASSERT_TRUE(user->wait_for(MessageType::file_data, &answer, nullptr, 10000));
            EXPECT_TRUE(answer.result == result_ok || answer.result == result_unavailable) << int{answer.result};
        }
    }
    // Each user is served again within a few seconds, and nothing
    // acknowledged before the restart is lost.
    for (auto& user : users) {
        // The 15 seconds are counted afresh for each user. The first read comes before the loop,
        // so a user whose worker has already recovered does not wait at all. Only
        // result_unavailable is tried again; another failure ends the loop at once and shows in
        // the checks below.
        const StoreClock::time_point started = StoreClock::now();
        Message file = read_file(*user, "profile");
        while (file.result == result_unavailable && StoreClock::now() - started < std::chrono::seconds(15)) {
            user->pump(50);
            file = read_file(*user, "profile");
        }
        EXPECT_EQ(file.result, result_ok);
        EXPECT_EQ(file.data, "kept");
        // A write as well as a read, since a worker that can only read again has not fully
        // recovered.
        EXPECT_EQ(user->wait_reply(user->session().write_file("profile", "after")), result_ok);
    }
    // A connection without a token makes a new account, so this covers logging on after the
    // restart as well as the users who were already connected.
    DirectoryUser newcomer;
    EXPECT_TRUE(newcomer.connect(service.port())) << service.error_output();
}

TEST_P(OnlineStoreRules, TheGamesRecordsAreItsOwnNotTheFirstClientsToNameThem) {
    // Kept outside the scope so that the same account can come back later, when the names it took
    // belong to the game.
    std::string token;
    {
        // Before the game's records were given, a stranger took the names.
        ServiceProcess open_service;
        ASSERT_EQ(open_service.start(folder_, settings()), "");
        DirectoryUser stranger;
        ASSERT_TRUE(stranger.connect(open_service.port()));
        token = stranger.session().token();
        // Each claim clashes with the records given later: achievement_breaker as a plain integer
        // where the game has an achievement, junk_0 which the game does not have, and the board
        // below ascending where the game sorts it descending.
        ASSERT_EQ(stranger.wait_reply(stranger.session().define_stats(
                      {{"achievement_breaker", stat_integer, 0}, {"junk_0", stat_integer, 0}})),
                  result_ok);
        ASSERT_EQ(find_board(stranger, "leaderboard_mp_deathmatch", sort_ascending).result, result_ok);
    }
    const std::string records = folder_ + "/records.txt";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the service starts and reads it. A stat line gives the name, the default
    // and the lowest and highest value, here 0, 0 and 1000.
    std::ofstream(records) << "# the game's\nleaderboard leaderboard_mp_deathmatch descending numeric\n"
                              "stat stat_mp_deathmatch_kills 0 0 1000\nachievement achievement_breaker\n";
    ServiceSettings owned = settings();
    owned.records = records;
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, owned), "");
    DirectoryUser player, stranger;
    ASSERT_TRUE(player.connect(service.port()));
    // The stranger logs on with its old token, so the refusals below meet the very account that
    // first defined these names.
    ASSERT_TRUE(stranger.connect(service.port(), token));
    platform::DirectorySession& session = stranger.session();

    // The game's definitions are exactly those given, whatever was there.
    EXPECT_EQ(stats_of(player), (std::vector<StatValue>{{"achievement_breaker", stat_achievement, 0},
                                                        {"stat_mp_deathmatch_kills", stat_integer, 0}}));
    const Message board = find_board(player, "leaderboard_mp_deathmatch", sort_find_only);
    EXPECT_EQ(board.result, result_ok);
    EXPECT_EQ(board.kind, sort_descending);

    // Nobody adds or redefines any: not by defining, not by asking for a
    // board with another sort, not by filling the table.
    EXPECT_EQ(stranger.wait_reply(session.define_stats({{"achievement_breaker", stat_integer, 0}})),
              result_not_allowed);
    EXPECT_EQ(stranger.wait_reply(session.define_stats({{"junk_1", stat_integer, 0}})), result_not_allowed);
    // Asking for an existing board with another sort is answered with the board as it is. The
    // check is on kind, because the sort must still be descending after the ascending request.
    EXPECT_EQ(find_board(stranger, "leaderboard_mp_deathmatch", sort_ascending).kind, sort_descending);
    EXPECT_EQ(find_board(stranger, "leaderboard_stranger", sort_descending).result, result_not_found);
    // The game naming its own definitions as they are is fine.
    EXPECT_EQ(player.wait_reply(player.session().define_stats(
                  {{"achievement_breaker", stat_achievement, 0}, {"stat_mp_deathmatch_kills", stat_integer, 0}})),
              result_ok);

    // The game's unlock goes through, and stats stay within their bounds.
    EXPECT_EQ(player.wait_reply(player.session().store_user_stats({{"achievement_breaker", stat_achievement, 1}})),
              result_ok);
    // 1000 is the upper bound itself, so the bounds are inclusive.
    EXPECT_EQ(player.wait_reply(player.session().store_user_stats({{"stat_mp_deathmatch_kills", stat_integer, 1000}})),
              result_ok);
    // One past the top, one below the bottom, and the smallest value the type holds. Each must be
    // refused rather than clamped, and the read after the loop shows that the stored 1000 has not
    // moved.
    for (const int32_t out_of_bounds : {1001, -1, INT32_MIN}) {
        EXPECT_EQ(player.wait_reply(
                      player.session().store_user_stats({{"stat_mp_deathmatch_kills", stat_integer, out_of_bounds}})),
                  result_invalid)
            << out_of_bounds;
    }
    EXPECT_EQ(stats_of(player), (std::vector<StatValue>{{"achievement_breaker", stat_achievement, 1},
                                                        {"stat_mp_deathmatch_kills", stat_integer, 1000}}));
}

// The limit counts accounts made from an address, not connections open at one time. Each of the
// first three users is destroyed, and with it its connection, before the next one connects, and
// the fourth is refused all the same.
TEST_P(OnlineStoreRules, AccountsPerAddressAreBoundedAcrossConnectionsAndRestarts) {
    ServiceSettings bounded = settings();
    bounded.accounts_per_address_hour = 3;
    std::string token;
    {
        ServiceProcess service;
        ASSERT_EQ(service.start(folder_, bounded), "");
        for (int made = 0; made < 3; ++made) {
            DirectoryUser user;
            ASSERT_TRUE(user.connect(service.port())) << made;
            token = user.session().token();
        }
        DirectoryUser fourth;
        EXPECT_FALSE(fourth.connect(service.port()));
        // connect() only tells that it failed. The text kept for the lost connection carries the
        // reason, which tells this refusal from a service that is simply down.
        EXPECT_NE(fourth.wait_lost(0).find("result 6"), std::string::npos) << "a limit reached";
    }
    // The bound is the store's, not the process's; users already made still
    // come back.
    ServiceProcess again;
    // A new process on the same folder. A count held in memory would start from zero here and let
    // another account in.
    ASSERT_EQ(again.start(folder_, bounded), "");
    DirectoryUser another;
    EXPECT_FALSE(another.connect(again.port()));
    DirectoryUser returning;
    // Logging on with a token makes no account, so it passes although the address has used up its
    // three.
    EXPECT_TRUE(returning.connect(again.port(), token));
}

TEST_P(OnlineStoreRules, AUsersWriteBudgetOutlivesItsConnection) {
    ServiceSettings slow = settings();
    slow.writes_per_second = 1;
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, slow), "");
    DirectoryUser user;
    ASSERT_TRUE(user.connect(service.port()));
    const std::string token = user.session().token();
    // The burst (two) goes, then the budget is spent.
    int written = 0;
    // Stops at the first refusal, with 10 as the cap if none ever comes. The budget refills while
    // the loop runs, so the exact count depends on timing: at least the burst of 2 must pass, and
    // fewer than 10 shows that a limit was met.
    while (written < 10 && user.wait_reply(user.session().write_file("profile", "x")) == result_ok) {
        ++written;
    }
    EXPECT_GE(written, 2);
    EXPECT_LT(written, 10);
    // Connecting again gives no new budget.
    for (int reconnect = 0; reconnect < 3; ++reconnect) {
        // A budget kept with the connection would grant the burst again and answer result_ok here.
        // It has to belong to the account, which the token brings back.
        DirectoryUser again;
        ASSERT_TRUE(again.connect(service.port(), token));
        EXPECT_EQ(again.wait_reply(again.session().write_file("profile", "y")), result_limit_reached) << reconnect;
    }
}

TEST_P(OnlineStoreRules, FilesStayWithinEachUsersBytesAndTheStores) {
    ServiceSettings quota = settings();
    // High enough that the write budget stays out of the way: the refusals in this test are to
    // come from the byte limits alone.
    quota.writes_per_second = 1000;
    quota.bytes_per_user = 6000;
    quota.store_bytes = 10000;
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, quota), "");
    DirectoryUser ann, bob, cid;
    ASSERT_TRUE(ann.connect(service.port()));
    ASSERT_TRUE(bob.connect(service.port()));
    ASSERT_TRUE(cid.connect(service.port()));
    const std::string four_k(4000, 'a');
    const std::string two_k(2000, 'b');
    // Ann's limit is 6,000 bytes. "one" takes 4,000; "two" at 4,000 would make 8,000 and is
    // refused; at 2,000 it makes exactly 6,000 and fits. Rewriting "one" at 2,000 counts the new
    // size in place of the old, leaving ann with 4,000. Only contents count, since names on top
    // would push the exact fits over.
    EXPECT_EQ(ann.wait_reply(ann.session().write_file("one", four_k)), result_ok);
    EXPECT_EQ(ann.wait_reply(ann.session().write_file("two", four_k)), result_limit_reached) << "past ann's bytes";
    EXPECT_EQ(ann.wait_reply(ann.session().write_file("two", two_k)), result_ok);
    EXPECT_EQ(ann.wait_reply(ann.session().write_file("one", two_k)), result_ok) << "a file that shrinks";
    EXPECT_EQ(bob.wait_reply(bob.session().write_file("one", four_k)), result_ok);
    // 8,000 bytes held; 10,000 is all the store takes.
    EXPECT_EQ(cid.wait_reply(cid.session().write_file("one", four_k)), result_full);
    // 8,000 held plus 2,000 is exactly 10,000, so the store's limit is inclusive as well. A user's
    // own limit answers result_limit_reached, the store's answers result_full, and the tests keep
    // the two apart.
    EXPECT_EQ(cid.wait_reply(cid.session().write_file("one", two_k)), result_ok);
    EXPECT_EQ(read_file(ann, "two").data, two_k);
    EXPECT_EQ(read_file(cid, "one").data, two_k);
    // Space freed by shrinking a file is free for others.
    EXPECT_EQ(bob.wait_reply(bob.session().write_file("one", "")), result_ok);
    EXPECT_EQ(cid.wait_reply(cid.session().write_file("two", four_k)), result_ok);
}

// The store holds four files of 4,000 bytes, and each account may hold one. Three accounts that
// leave and one that stays fill it exactly, so each player who comes next can be served only by
// taking the file of an account that is away.
TEST_P(OnlineStoreRules, AFullStoreReclaimsTheFilesOfAccountsAwayNotAPlayersOwn) {
    ServiceSettings quota = settings();
    quota.writes_per_second = 1000;
    quota.bytes_per_user = 4000;
    quota.store_bytes = 16000;
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, quota), "");
    const std::string four_k(4000, 'f');
    // Accounts that fill the store and go away, in turn, and one that
    // stays connected.
    std::vector<std::string> away;
    for (int index = 0; index < 3; ++index) {
        // Destroyed at the end of each pass, which is what makes the account one that is away. The
        // order of the loop is the order in which they left.
        DirectoryUser filler;
        ASSERT_TRUE(filler.connect(service.port()));
        ASSERT_EQ(filler.wait_reply(filler.session().write_file("junk", four_k)), result_ok);
        away.push_back(filler.session().token());
    }
    DirectoryUser staying;
    ASSERT_TRUE(staying.connect(service.port()));
    ASSERT_EQ(staying.wait_reply(staying.session().write_file("junk", four_k)), result_ok);

    // Players within their quota are never refused for the others' files:
    // the longest away give way, one account at a time.
    std::vector<std::unique_ptr<DirectoryUser>> players;
    // The players are kept in the vector so that they stay connected. Were one to leave, its file
    // could be reclaimed for the next and the count of four files would no longer hold.
    for (int index = 0; index < 3; ++index) {
        players.push_back(std::make_unique<DirectoryUser>());
        ASSERT_TRUE(players.back()->connect(service.port()));
        EXPECT_EQ(players.back()->wait_reply(players.back()->session().write_file("profile", four_k)), result_ok)
            << "player " << index;
    }
    // Only connected accounts hold files now: nothing is left to reclaim.
    DirectoryUser late;
    ASSERT_TRUE(late.connect(service.port()));
    // The four files left belong to the staying account and the three players, 16,000 bytes in
    // all. Even a single byte more is refused, since no connected account may lose a file to make
    // room.
    EXPECT_EQ(late.wait_reply(late.session().write_file("profile", "x")), result_full);
    EXPECT_EQ(read_file(staying, "junk").data, four_k);
    for (auto& player : players) {
        EXPECT_EQ(read_file(*player, "profile").data, four_k);
    }
    DirectoryUser back;
    // The account itself outlives its files: its token still logs on, and only the reclaimed file
    // is missing.
    ASSERT_TRUE(back.connect(service.port(), away[0]));
    EXPECT_EQ(read_file(back, "junk").result, result_not_found);
}

TEST_P(OnlineStoreRules, FriendsOnlyLobbiesAreSeenAndJoinedOnlyByThoseLetIn) {
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, settings()), "");
    DirectoryUser owner, friend_user, invitee, stranger;
    for (DirectoryUser* user : {&owner, &friend_user, &invitee, &stranger}) {
        ASSERT_TRUE(user->connect(service.port()));
    }
    Message created;
    ASSERT_EQ(owner.wait_reply(owner.session().create_lobby(lobby_friends_only, 4), &created), result_ok);
    const uint64_t lobby = created.lobby;
    // Ids are not a count: the lobbies made next are not its neighbours.
    Message other;
    ASSERT_EQ(friend_user.wait_reply(friend_user.session().create_lobby(lobby_public, 4), &other), result_ok);
    // The ids are unsigned, so the smaller must be taken from the larger; the other way round the
    // difference would wrap to a huge number and pass for any pair.
    EXPECT_GT(other.lobby > lobby ? other.lobby - lobby : lobby - other.lobby, 16u);

    const auto sees = [lobby](DirectoryUser& user) {
        return user.wait_reply(user.session().request_lobby_data(lobby));
    };
    // Only the owner adds the friend, who does not add the owner in return. That one direction is
    // enough to see and join the owner's lobby, while an invitation needs both.
    ASSERT_EQ(owner.wait_reply(owner.session().add_friend(friend_user.id())), result_ok);
    // Lobby invitations pass between friends both ways only.
    EXPECT_EQ(owner.wait_reply(owner.session().invite(invitee.id(), lobby, 0, 0)), result_not_allowed);
    EXPECT_EQ(sees(invitee), result_not_found);
    ASSERT_EQ(owner.wait_reply(owner.session().add_friend(invitee.id())), result_ok);
    ASSERT_EQ(invitee.wait_reply(invitee.session().add_friend(owner.id())), result_ok);
    ASSERT_EQ(owner.wait_reply(owner.session().invite(invitee.id(), lobby, 0, 0)), result_ok);
    const auto joins = [lobby](DirectoryUser& user) { return user.wait_reply(user.session().join_lobby(lobby)); };
    // Those not let in get result_not_found rather than result_not_allowed, so the answer does not
    // reveal that the lobby exists.
    EXPECT_EQ(sees(stranger), result_not_found);
    EXPECT_EQ(joins(stranger), result_not_found);
    EXPECT_EQ(sees(friend_user), result_ok);
    EXPECT_EQ(sees(invitee), result_ok);
    EXPECT_EQ(joins(invitee), result_ok);
    EXPECT_EQ(joins(friend_user), result_ok);
    // A public lobby is anyone's.
    EXPECT_EQ(stranger.wait_reply(stranger.session().request_lobby_data(other.lobby)), result_ok);
    EXPECT_EQ(stranger.wait_reply(stranger.session().join_lobby(other.lobby)), result_ok);
}

TEST_P(OnlineStoreRules, AHostedGamesPlacesGoToThePlayersItsServerLetsIn) {
    ServiceSettings quick = settings();
    // Kept short so that a member who never reaches the game server is dropped well within the ten
    // seconds the loop below allows.
    quick.expiry_ms = 1500;
    // The squatter's invitations tell when it is no longer a member, as
    // often as it asks.
    quick.extra_config = "invitations_per_minute = 100000\n";
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, quick), "");
    DirectoryUser host, player, squatter;
    for (DirectoryUser* user : {&host, &player, &squatter}) {
        ASSERT_TRUE(user->connect(service.port()));
    }
    // Friends both ways, so that only membership decides the invitations.
    ASSERT_EQ(squatter.wait_reply(squatter.session().add_friend(player.id())), result_ok);
    ASSERT_EQ(player.wait_reply(player.session().add_friend(squatter.id())), result_ok);
    // The sample's two-place lobby with its game server.
    Message created, logon;
    ASSERT_EQ(host.wait_reply(host.session().create_lobby(lobby_public, 2), &created), result_ok);
    const uint64_t lobby = created.lobby;
    ASSERT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27015, 27016, 2), &logon), result_ok);
    // Once the lobby has a game server, joining it no longer takes a place. Both joins below
    // succeed on a lobby for two that already holds its host, and a place is filled only when the
    // game server has a ticket approved.
    ASSERT_EQ(host.wait_reply(host.session().set_lobby_game_server(lobby, 0x7F000001, 27015, logon.server)), result_ok);

    // A free account that joins first takes no place from the player.
    EXPECT_EQ(squatter.wait_reply(squatter.session().join_lobby(lobby)), result_ok);
    EXPECT_EQ(player.wait_reply(player.session().join_lobby(lobby)), result_ok);
    Message changed;
    ASSERT_TRUE(player.wait_for(MessageType::lobby_changed, &changed));
    EXPECT_EQ(changed.snapshot.server_id, logon.server) << "the player learns the game server";
    // Two accounts have joined by now, yet the members are the host alone: a join that awaits the
    // game server is not shown as a member.
    EXPECT_EQ(changed.snapshot.members, std::vector<uint64_t>{host.id()});

    // The player's ticket, approved by the game server, gives it its place.
    Message ticket;
    // The path to a place: the player takes a ticket for this game server, the host hands it in
    // for checking, the verdict reaches the host as auth_result, and then the lobby announces the
    // new member. The reply to authenticate_user only says that the check was accepted, not how it
    // ended.
    ASSERT_EQ(player.wait_reply(player.session().request_ticket(logon.server, 0x7F000001, 27015), &ticket), result_ok);
    ASSERT_EQ(host.wait_reply(host.session().authenticate_user(logon.server, player.id(), ticket.token)), result_ok);
    Message verdict;
    ASSERT_TRUE(host.wait_for(MessageType::auth_result, &verdict));
    EXPECT_EQ(verdict.result, auth_approved);
    // Other lobby_changed messages may be waiting, so the wait picks the one that announces a
    // member.
    ASSERT_TRUE(host.wait_for(MessageType::lobby_changed, &changed,
                              [](const Message& m) { return m.reason == change_member_joined; }));
    EXPECT_EQ(changed.user, player.id());
    EXPECT_EQ(changed.snapshot.members, (std::vector<uint64_t>{host.id(), player.id()}));

    // The squatter never reaches the game server: it is gone from the lobby
    // once the expiry time passed (a member may invite, others may not).
    uint8_t still_member = result_ok;
    const StoreClock::time_point started = StoreClock::now();
    while (still_member == result_ok && StoreClock::now() - started < std::chrono::seconds(10)) {
        host.pump(20);
        player.pump(20);
        // The invitation is the probe. Squatter and player are friends both ways, so
        // result_not_allowed can only mean that the squatter has lost its membership. Host and
        // player are pumped between probes so that their connections are attended to as well.
        still_member = squatter.wait_reply(squatter.session().invite(player.id(), lobby, 0, 0));
    }
    EXPECT_EQ(still_member, result_not_allowed);
    // Asking for the lobby's data brings a fresh snapshot, marked change_data. It shows that
    // dropping the squatter cost neither the host nor the approved player their place.
    EXPECT_EQ(host.wait_reply(host.session().request_lobby_data(lobby)), result_ok);
    ASSERT_TRUE(
        host.wait_for(MessageType::lobby_changed, &changed, [](const Message& m) { return m.reason == change_data; }));
    EXPECT_EQ(changed.snapshot.members, (std::vector<uint64_t>{host.id(), player.id()}));
}

// A friends-only game's places are for those its lobby lets in: an account
// that takes a ticket for its game server (whose id and address a listing
// shows) is denied by the check, and the owner's friend still plays.
TEST_P(OnlineStoreRules, AFriendsOnlyGamesServerAdmitsOnlyThoseItsLobbyLetsIn) {
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, settings()), "");
    DirectoryUser host, friend_user, intruder;
    for (DirectoryUser* user : {&host, &friend_user, &intruder}) {
        ASSERT_TRUE(user->connect(service.port()));
    }
    ASSERT_EQ(host.wait_reply(host.session().add_friend(friend_user.id())), result_ok);
    Message created, logon;
    ASSERT_EQ(host.wait_reply(host.session().create_lobby(lobby_friends_only, 2), &created), result_ok);
    ASSERT_EQ(host.wait_reply(host.session().logon_game_server(0x7F000001, 27015, 27016, 2), &logon), result_ok);
    ASSERT_EQ(host.wait_reply(host.session().set_lobby_game_server(created.lobby, 0x7F000001, 27015, logon.server)),
              result_ok);
    EXPECT_EQ(intruder.wait_reply(intruder.session().join_lobby(created.lobby)), result_not_found);

    // Takes a player through ticket and check and returns the verdict. The ticket is granted to
    // the intruder as well; the lobby's rule is applied at the check. The wait matches the user,
    // so one player's verdict is not taken for another's.
    const auto check = [&](DirectoryUser& player) {
        Message ticket;
        EXPECT_EQ(player.wait_reply(player.session().request_ticket(logon.server, 0x7F000001, 27015), &ticket),
                  result_ok);
        EXPECT_EQ(host.wait_reply(host.session().authenticate_user(logon.server, player.id(), ticket.token)),
                  result_ok);
        Message verdict;
        EXPECT_TRUE(
            host.wait_for(MessageType::auth_result, &verdict, [&](const Message& m) { return m.user == player.id(); }));
        return verdict;
    };
    const Message refused = check(intruder);
    EXPECT_EQ(refused.result, auth_denied);
    EXPECT_EQ(refused.reason, online_service::deny_not_let_in);
    // The friend joins the lobby before its ticket is checked, the step at which the intruder was
    // turned away.
    ASSERT_EQ(friend_user.wait_reply(friend_user.session().join_lobby(created.lobby)), result_ok);
    EXPECT_EQ(check(friend_user).result, auth_approved);
    Message changed;
    ASSERT_TRUE(host.wait_for(MessageType::lobby_changed, &changed, [&](const Message& m) {
        return m.reason == change_member_joined && m.user == friend_user.id() && m.snapshot.members.size() == 2;
    }));
    EXPECT_EQ(changed.snapshot.members, (std::vector<uint64_t>{host.id(), friend_user.id()}));
}

// Each value is both the test's parameter and the suffix of its name. gtest accepts only letters,
// digits and underscores there and wants the names unique, so a store added here must follow that.
INSTANTIATE_TEST_SUITE_P(Stores, OnlineStoreRules, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A store that takes no more writes, as on a full disk: every statement
// that would write fails.
class FullDatabase final : public online_service::SqlDatabase {
public:
    explicit FullDatabase(std::unique_ptr<SqlDatabase> inner) : inner_(std::move(inner)) {}
    bool execute(const std::string& sql, const std::vector<online_service::SqlValue>& parameters,
                 online_service::SqlRows* rows, std::string* error) override {
        // rfind with position 0 looks only at the start of the text, so a statement counts as a
        // write when it begins with one of these words in capitals. Other statements still reach
        // the inner database.
        if (full && (sql.rfind("INSERT", 0) == 0 || sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0)) {
            *error = "database or disk is full";
            return false;
        }
        return inner_->execute(sql, parameters, rows, error);
    }
    const char* kind() const override { return inner_->kind(); }
    // False at first, so that the schema and the first account can be written. The test turns it
    // on halfway, which is why it keeps a pointer to this type and not to SqlDatabase.
    bool full = false;

private:
    std::unique_ptr<SqlDatabase> inner_;
};

// Stands in for the real signer where the service runs inside the test: a token is its own
// payload, and open() accepts whatever it is given. Tests using it can say nothing about forged
// tokens. The account key is the same on each call, and so is its digest.
class UnsignedTokens final : public online_service::TokenSigner {
public:
    std::string sign(const std::string& payload) const override { return payload; }
    bool open(const std::string& token, std::string* payload) const override {
        *payload = token;
        return true;
    }
    std::string make_account_key() const override { return std::string(online_protocol::account_key_size, 'k'); }
    std::string digest(const std::string& key) const override { return "digest of " + key; }
};

// The messages a connection was sent since last asked.
std::vector<Message> sent_to(online_service::DirectoryService& service, uint64_t connection) {
    std::vector<Message> messages;
    // A new reader for each call, and the output is cleared below, so nothing carries over between
    // calls: a frame only partly written at this moment would be lost. The connection must be
    // open, as output() is dereferenced.
    FrameReader reader(max_service_frame);
    reader.append(service.output(connection)->data(), service.output(connection)->size());
    service.output(connection)->clear();
    std::vector<uint8_t> body;
    while (reader.next(&body)) {
        std::string why;
        // The slot is added before decoding, so a message that fails to decode still counts in the
        // size the callers check.
        EXPECT_TRUE(decode_message(body.data(), body.size(), &messages.emplace_back(), &why)) << why;
    }
    return messages;
}

TEST(OnlineFullStore, UsersStillLogOnAndReadWhatTheyHave) {
    std::string error;
    // An in-memory SQLite database is empty at first and lives only as long as its connection. It
    // is declared before the store and the service, which are destroyed first and so never outlive
    // it.
    auto database = std::make_unique<FullDatabase>(online_service::open_sqlite_database(":memory:", &error));
    ASSERT_TRUE(online_service::migrate_schema(*database, &error)) << error;
    online_service::DirectoryStore store(*database, {});
    UnsignedTokens signer;
    online_service::DirectoryService service(store, signer, 1, {});
    // Delivers one message and has it served at once. The time passed in stays at 1000, so nothing
    // in the test depends on a clock.
    const auto say = [&service](uint64_t connection, Message message) {
        const std::vector<uint8_t> frame = frame_of(message);
        service.receive(connection, frame.data(), frame.size(), 1000);
        service.serve_pending(1000);
    };
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    service.open_connection(1, "127.0.0.1:5000", 0x7F000001, 1000);
    say(1, hello);
    std::vector<Message> answers = sent_to(service, 1);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].result, result_ok);
    // The token from the first welcome goes into the same hello, so the second connection logs on
    // as the account that wrote the file.
    hello.token = answers[0].token;
    Message write;
    write.type = MessageType::write_file;
    write.request = 1;
    write.name = "profile";
    write.data = "kept";
    say(1, write);
    ASSERT_EQ(sent_to(service, 1).at(0).result, result_ok);
    service.close_connection(1);

    database->full = true;
    service.open_connection(2, "127.0.0.1:5001", 0x7F000001, 1000);
    say(2, hello);
    answers = sent_to(service, 2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].type, MessageType::welcome);
    EXPECT_EQ(answers[0].result, result_ok) << "a full store still lets its users in";
    Message read;
    read.type = MessageType::read_file;
    read.request = 2;
    read.name = "profile";
    say(2, read);
    answers = sent_to(service, 2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result, result_ok);
    EXPECT_EQ(answers[0].data, "kept");
    // A write that fails in the store is answered as unavailable and leaves the connection open;
    // the user can go on reading.
    write.data = "lost";
    say(2, write);
    EXPECT_EQ(sent_to(service, 2).at(0).result, result_unavailable);
    EXPECT_FALSE(service.should_close(2));
    // A new user needs a write, so it cannot be made.
    Message newcomer = hello;
    // An empty token asks for a new account, just as the very first hello did.
    newcomer.token.clear();
    service.open_connection(3, "127.0.0.1:5002", 0x7F000001, 1000);
    say(3, newcomer);
    EXPECT_EQ(sent_to(service, 3).at(0).result, result_unavailable);
}

TEST(OnlineRequestCost, ARangeCostsItsRateByTheEntriesItAnswers) {
    std::string error;
    auto database = online_service::open_sqlite_database(":memory:", &error);
    ASSERT_TRUE(database && online_service::migrate_schema(*database, &error)) << error;
    online_service::DirectoryStore store(*database, {});
    online_service::ScoreStore scores(*database);
    UnsignedTokens signer;
    const online_service::ServiceOptions options;
    online_service::DirectoryService service(store, signer, 1, options);
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    std::vector<uint64_t> users;
    for (uint64_t connection : {1u, 2u}) {
        service.open_connection(connection, "127.0.0.1:500" + std::to_string(connection), 0x7F000001, 1000);
        const std::vector<uint8_t> frame = frame_of(hello);
        service.receive(connection, frame.data(), frame.size(), 1000);
        service.serve_pending(1000);
        users.push_back(sent_to(service, connection).at(0).user);
    }
    // A board of 150 players, all of them friends of the first user.
    online_service::BoardInfo board;
    ASSERT_EQ(scores.find_leaderboard("costs", sort_descending, display_numeric, &board), result_ok);
    for (uint64_t player = 1; player <= 150; ++player) {
        // The players are put straight into the users table, with no connection of their own, so
        // that scores and friendships have accounts to refer to. Their scores run from 1 to 150,
        // so no two tie.
        const uint64_t id = platform::make_user_id(static_cast<uint32_t>(1000 + player));
        ASSERT_TRUE(database->execute("INSERT INTO users (id, name) VALUES ($1, 'p')", {static_cast<int64_t>(id)},
                                      nullptr, &error));
        online_service::UploadOutcome outcome;
        ASSERT_EQ(scores.upload_score(id, id, board.id, upload_force_update, static_cast<int32_t>(player), {}, &outcome),
                  result_ok);
        // Friends are accepted up to max_friends and refused beyond it. Players past that limit
        // are on the board without being friends of the first user.
        ASSERT_EQ(scores.add_friend(users[0], id), player <= max_friends ? result_ok : result_limit_reached);
    }
    // Both users ask 60 ranges of 100 entries at once, friends and global;
    // no time passes for their rates, so each has its burst of 400 units.
    constexpr int asked = 60;
    for (uint64_t connection : {1u, 2u}) {
        Message ask;
        ask.type = MessageType::download_entries;
        ask.board = board.id;
        ask.kind = connection == 1 ? range_friends : range_global;
        ask.first = 1;
        ask.last = 100;
        std::vector<uint8_t> bytes;
        // All 60 requests go into one buffer and arrive in a single receive, so they are all
        // waiting before the first is served. First 1 to last 100 are inclusive, 100 entries in
        // each.
        for (int request = 0; request < asked; ++request) {
            ask.request = static_cast<uint32_t>(request + 1);
            const std::vector<uint8_t> frame = frame_of(ask);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        service.receive(connection, bytes.data(), bytes.size(), 1000);
    }
    // Their answers are read as they come.
    size_t friends_ranges = 0;
    size_t global_ranges = 0;
    // One pass need not answer everything, so there are 240 of them, far more than the 60 requests
    // of each user. Time stands still at 1000 throughout, so no units come back and the counts are
    // exact.
    for (int pass = 0; pass < 4 * asked; ++pass) {
        service.serve_pending(1000);
        friends_ranges += sent_to(service, 1).size();
        global_ranges += sent_to(service, 2).size();
    }
    // A friends range of 100 counts 100 places: 4 + 100 / 5 units, so 16
    // fit the burst and a 17th is served on what is left; a global range
    // reads its 100 entries: 4 + 100 / 25 units, 50 of them.
    EXPECT_EQ(friends_ranges, 17u);
    EXPECT_EQ(global_ranges, 50u);
}

// The records `make online` gives the service are the game's own: every
// board with its sort and display, every stat and achievement, nothing else.
TEST(OnlineGameRecords, TheSamplesRecordsFileNamesWhatTheGameUses) {
    online_service::GameRecords records;
    std::string error;
    ASSERT_TRUE(online_service::read_game_records(sample_records_path(), &records, &error)) << error;
    const platform::UserStatsDefinitions game = network::make_user_stats_definitions();
    // The sizes are asserted first, since the loops index both lists and must not run past the
    // shorter one. Entries are compared by position, so the records file must keep the order in
    // which the game defines them.
    ASSERT_EQ(records.boards.size(), game.leaderboards.size());
    for (size_t index = 0; index < game.leaderboards.size(); ++index) {
        EXPECT_EQ(records.boards[index].name, game.leaderboards[index].name);
        EXPECT_EQ(records.boards[index].sort, game.leaderboards[index].sort) << game.leaderboards[index].name;
        EXPECT_EQ(records.boards[index].display, game.leaderboards[index].display) << game.leaderboards[index].name;
    }
    ASSERT_EQ(records.stats.size(), game.stats.size());
    for (size_t index = 0; index < game.stats.size(); ++index) {
        EXPECT_EQ(records.stats[index].name, game.stats[index].name);
        EXPECT_EQ(records.stats[index].kind, game.stats[index].kind) << game.stats[index].name;
        EXPECT_EQ(records.stats[index].default_value, game.stats[index].value) << game.stats[index].name;
    }
}

TEST(OnlineGameRecords, BadLinesAreNamed) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"leaderboard a sideways numeric\n", "records:1: expected \"leaderboard"},
        {"# fine\nstat a 5 0 3\n", "records:2: stat \"a\" has its default outside its bounds"},
        {"stat a x\n", "records:1: expected \"stat"},
        {"achievement a\nstat a 0\n", "records:2: \"a\" is defined twice"},
        {"badge a\n", "records:1: unknown record \"badge\""},
        {"stat # no name\n", "records:1: expected \"stat <name>"},
    };
    for (const auto& bad : cases) {
        online_service::GameRecords records;
        std::string error;
        EXPECT_FALSE(online_service::parse_game_records(bad.text, "records", &records, &error)) << bad.text;
        // Only the beginning is compared, so the rest of a message may be reworded without
        // touching the table.
        EXPECT_EQ(error.rfind(bad.error, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace zolt::test

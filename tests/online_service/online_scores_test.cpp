// Leaderboards, stats, achievements and remote files kept by the directory
// service, as a program on loopback driven by the game's directory client,
// on each of its stores; and the store's rules against a failing database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "online_service/game_records.h"
#include "online_service/schema.h"
#include "online_service/score_store.h"
#include "platform/online/online_ids.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"

namespace zolt::test {
namespace {

using namespace online_protocol;

// Drives the score store two ways: through service processes that simulated players talk to over
// their sessions, and directly through a ScoreStore on a database the test opens itself. The
// service tests share one fixture, whose helpers send a request and wait for its answer, and they
// run on each store named at the suite's instantiation. Durability is checked by starting a second
// service on the same folder and settings after the first has ended. The direct tests compare
// every place with a plain in-memory model, or make the database fail at a chosen statement. In
// each test the board must be found or created first, because uploads and downloads name it by the
// id that call returns.
std::vector<int32_t> details_of(int32_t seed) {
    std::vector<int32_t> details;
    // Seed 4 gives 400, 399 and so on down to 337, and seed 0 gives 0 down to -63. The ranges of
    // neighbouring seeds do not overlap, so details returned for the wrong user would show, and
    // negative values are covered too.
    for (int32_t column = 0; column < 64; ++column) {
        details.push_back(seed * 100 - column);
    }
    return details;
}

class OnlineScores : public ServiceStoreTest {
protected:
    OnlineScores() : ServiceStoreTest("zolt-scores-test") {}

    // Finds or creates a board by name, depending on sort. A missing answer is only a non-fatal
    // failure, since gtest's fatal assertions cannot be used in a function that returns a value.
    // Callers therefore assert on result before they use the id.
    static Message board(DirectoryUser& user, const std::string& name, uint8_t sort,
                         uint8_t display = display_numeric) {
        Message found;
        EXPECT_TRUE(
            user.wait_answer(MessageType::leaderboard, user.session().find_leaderboard(name, sort, display), &found));
        return found;
    }

    // Sends one upload and waits for the answer bearing the same request number, so a late answer
    // to an earlier upload is not taken for this one.
    static Message upload(DirectoryUser& user, uint64_t board_id, uint8_t method, int32_t score,
                          const std::vector<int32_t>& details = {}) {
        Message uploaded;
        const uint32_t request = user.session().upload_score(board_id, method, score, details);
        EXPECT_TRUE(user.wait_for(MessageType::score_uploaded, &uploaded,
                                  [request](const Message& m) { return m.request == request; }));
        return uploaded;
    }

    // Reads a range of the board. What first and last mean depends on kind: places counted from 1
    // for range_global, offsets from the asker's own place for range_around_user. The friends
    // calls here pass 0 for both.
    static Message download(DirectoryUser& user, uint64_t board_id, uint8_t kind, int32_t first, int32_t last) {
        Message entries;
        const uint32_t request = user.session().download_entries(board_id, kind, first, last);
        EXPECT_TRUE(user.wait_for(MessageType::leaderboard_entries, &entries,
                                  [request](const Message& m) { return m.request == request; }));
        return entries;
    }

    // Keeps the order of the answer, so a single comparison checks who is listed, in which order
    // and with which rank.
    static std::vector<std::pair<uint64_t, int32_t>> ranked(const Message& entries) {
        std::vector<std::pair<uint64_t, int32_t>> list;
        for (const BoardEntry& entry : entries.entries) {
            list.emplace_back(entry.user, entry.rank);
        }
        return list;
    }
};

TEST_P(OnlineScores, RanksTiesAndRangesFollowTheBoard) {
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, settings()), "");
    DirectoryUser users[5];
    for (DirectoryUser& user : users) {
        ASSERT_TRUE(user.connect(service.port()));
    }
    // Looking for a board must not create it: the name is still unknown here, and only the next
    // call, which gives a sort order, brings it into being.
    EXPECT_EQ(board(users[0], "leaderboard_mp_deathmatch", sort_find_only).result, result_not_found);
    const Message created = board(users[0], "leaderboard_mp_deathmatch", sort_descending);
    ASSERT_EQ(created.result, result_ok);
    const Message found = board(users[1], "leaderboard_mp_deathmatch", sort_find_only);
    EXPECT_EQ(found.board, created.board);
    // The answer carries the order the board was created with, not the sort_find_only that was
    // asked with.
    EXPECT_EQ(found.kind, sort_descending);
    const uint64_t id = created.board;

    // Scores in upload order; 70 twice, the earlier upload ranks first.
    const int32_t scores[] = {50, 70, 70, 30, 90};
    for (int index = 0; index < 5; ++index) {
        const Message uploaded = upload(users[index], id, upload_keep_best, scores[index], details_of(index));
        ASSERT_EQ(uploaded.result, result_ok);
        // In an upload's answer kind is 1 when the stored score changed and 0 when it stayed as it
        // was.
        EXPECT_EQ(uploaded.kind, 1);
    }
    const uint64_t u0 = users[0].id(), u1 = users[1].id(), u2 = users[2].id(), u3 = users[3].id(), u4 = users[4].id();
    // The asker stands last with 30 points and is outside the range, which makes no difference to
    // a global range.
    Message top = download(users[3], id, range_global, 1, 3);
    ASSERT_EQ(top.result, result_ok);
    // number counts all scores on the board, not the three entries returned.
    EXPECT_EQ(top.number, 5u);
    EXPECT_EQ(ranked(top), (std::vector<std::pair<uint64_t, int32_t>>{{u4, 1}, {u1, 2}, {u2, 3}}));
    EXPECT_EQ(top.entries[0].score, 90);
    EXPECT_EQ(top.entries[0].details, details_of(4)) << "details come back as uploaded";

    // Keep-best: a worse score changes nothing but is reported as uploaded.
    Message worse = upload(users[1], id, upload_keep_best, 10);
    EXPECT_EQ(worse.result, result_ok);
    EXPECT_EQ(worse.score, 10);
    EXPECT_EQ(worse.kind, 0);
    EXPECT_EQ(worse.number, 2u);
    // Force-update stores it whatever it is.
    Message forced = upload(users[1], id, upload_force_update, 10);
    EXPECT_EQ(forced.kind, 1);
    // The board now reads u4 90, u2 70, u0 50, u3 30, u1 10, which is the order every row of the
    // table below relies on.
    EXPECT_EQ(forced.number, 5u);

    // Ranges are clipped to the board, never shifted or refused. For example users[4] stands
    // first, so offsets -2 to 2 mean places -1 to 3 and yield places 1 to 3; users[1] stands
    // fifth, so -1 to 3 means places 4 to 8 and yields 4 and 5.
    const struct {
        uint8_t kind;
        int32_t first, last;
        DirectoryUser* asker;
        std::vector<std::pair<uint64_t, int32_t>> expected;
    } ranges[] = {
        {range_global, 4, 10, &users[0], {{u3, 4}, {u1, 5}}},
        {range_global, 6, 9, &users[0], {}},
        {range_global, -3, 1, &users[0], {{u4, 1}}},
        {range_around_user, -1, 1, &users[0], {{u2, 2}, {u0, 3}, {u3, 4}}},
        {range_around_user, -2, 2, &users[4], {{u4, 1}, {u2, 2}, {u0, 3}}},
        {range_around_user, -1, 3, &users[1], {{u3, 4}, {u1, 5}}},
    };
    for (const auto& range : ranges) {
        const Message entries = download(*range.asker, id, range.kind, range.first, range.last);
        EXPECT_EQ(ranked(entries), range.expected) << int(range.kind) << " " << range.first << ".." << range.last;
    }
    // A user without a score there has no place to read around.
    DirectoryUser newcomer;
    ASSERT_TRUE(newcomer.connect(service.port()));
    // This is an empty answer with result_ok, not an error, so a client needs no special case for
    // a player who has not scored yet.
    const Message around_nobody = download(newcomer, id, range_around_user, -4, 5);
    EXPECT_EQ(around_nobody.result, result_ok);
    EXPECT_EQ(ranked(around_nobody), (std::vector<std::pair<uint64_t, int32_t>>{}));

    // Friends: the asker and those it named, with their global ranks.
    ASSERT_EQ(users[0].wait_reply(users[0].session().add_friend(u3)), result_ok);
    ASSERT_EQ(users[0].wait_reply(users[0].session().add_friend(u4)), result_ok);
    // Naming a user who does not exist is refused and must leave the list as it was, which the
    // download that follows confirms.
    EXPECT_EQ(users[0].wait_reply(users[0].session().add_friend(platform::make_user_id(9999))), result_not_found);
    // The ranks stay 1, 3 and 4 rather than being renumbered among friends; u2, second on the
    // board, is left out because it was not named.
    EXPECT_EQ(ranked(download(users[0], id, range_friends, 0, 0)),
              (std::vector<std::pair<uint64_t, int32_t>>{{u4, 1}, {u0, 3}, {u3, 4}}));
    EXPECT_EQ(ranked(download(users[3], id, range_friends, 0, 0)), (std::vector<std::pair<uint64_t, int32_t>>{{u3, 4}}))
        << "friendship is the asker's list";

    // An ascending board (a best time): the lower score ranks first.
    const Message times = board(users[0], "leaderboard_sp_time_trial_0", sort_ascending, display_milliseconds);
    ASSERT_EQ(times.result, result_ok);
    upload(users[0], times.board, upload_keep_best, 61000);
    upload(users[1], times.board, upload_keep_best, 59000);
    // With 61000 against 59000 the asker was second. 58000 is lower, so keep-best takes it as
    // better and moves the asker to first; the 64000 that follows is worse and is not stored.
    EXPECT_EQ(upload(users[0], times.board, upload_keep_best, 58000).number, 1u);
    EXPECT_EQ(upload(users[0], times.board, upload_keep_best, 64000).kind, 0);
    EXPECT_EQ(ranked(download(users[0], times.board, range_global, 1, 10)),
              (std::vector<std::pair<uint64_t, int32_t>>{{u0, 1}, {u1, 2}}));
    // Uploading to an id that no board has is answered with an error and does not create one.
    EXPECT_EQ(upload(users[0], id + 1000, upload_keep_best, 1).result, result_not_found);
}

TEST_P(OnlineScores, StatsAndFilesOutliveTheServiceProcess) {
    std::string token;
    // The token and the id are declared outside the block because they are all that the second
    // half needs from the first: the token to log on again, the id to prove it is the same
    // account.
    uint64_t player = 0;
    {
        ServiceProcess service;
        ASSERT_EQ(service.start(folder_, settings()), "");
        DirectoryUser user;
        ASSERT_TRUE(user.connect(service.port()));
        player = user.id();
        token = user.session().token();
        platform::DirectorySession& session = user.session();
        // The third field of a definition is the starting value. The deaths stat starts at 3 and
        // is never stored, so reading 3 later shows that defaults reach a user who has no value of
        // their own.
        ASSERT_EQ(user.wait_reply(session.define_stats({{"stat_mp_deathmatch_kills", stat_integer, 0},
                                                        {"achievement_breaker", stat_achievement, 0},
                                                        {"stat_mp_deathmatch_deaths", stat_integer, 3}})),
                  result_ok);
        EXPECT_EQ(user.wait_reply(session.store_user_stats(
                      {{"stat_mp_deathmatch_kills", stat_integer, 12}, {"achievement_breaker", stat_achievement, 1}})),
                  result_ok);
        EXPECT_EQ(user.wait_reply(session.store_user_stats({{"stat_unknown", stat_integer, 1}})), result_not_found);
        // The name is known but was defined as an achievement, so sending it as an integer is
        // refused as invalid rather than as not found.
        EXPECT_EQ(user.wait_reply(session.store_user_stats({{"achievement_breaker", stat_integer, 5}})),
                  result_invalid);
        // The kill count of 99 would be fine alone, but the achievement value of 2 is not. The
        // whole request is refused, and the 12 read back after the restart shows that 99 was not
        // kept.
        EXPECT_EQ(user.wait_reply(session.store_user_stats(
                      {{"stat_mp_deathmatch_kills", stat_integer, 99}, {"achievement_breaker", stat_achievement, 2}})),
                  result_invalid)
            << "all or nothing";
        // The length is given because the second byte is zero: without it the string would end
        // after one byte. Three raw bytes and the seven letters make 10, and the file must come
        // back with all of them.
        const std::string profile("\x01\x00\xFFprofile", 10);
        EXPECT_EQ(user.wait_reply(session.write_file("profile.zpr", profile)), result_ok);
    }
    ServiceProcess again;
    ASSERT_EQ(again.start(folder_, settings()), "");
    DirectoryUser user;
    ASSERT_TRUE(user.connect(again.port(), token));
    ASSERT_EQ(user.id(), player);
    Message stats;
    const uint32_t request = user.session().request_user_stats(0);
    ASSERT_TRUE(
        user.wait_for(MessageType::user_stats, &stats, [request](const Message& m) { return m.request == request; }));
    ASSERT_EQ(stats.result, result_ok);
    // The values come back ordered by name, not in the order they were defined, and include the
    // stat that was never stored.
    EXPECT_EQ(stats.values, (std::vector<StatValue>{{"achievement_breaker", stat_achievement, 1},
                                                    {"stat_mp_deathmatch_deaths", stat_integer, 3},
                                                    {"stat_mp_deathmatch_kills", stat_integer, 12}}));
    Message file;
    const uint32_t read = user.session().read_file("profile.zpr");
    ASSERT_TRUE(user.wait_for(MessageType::file_data, &file, [read](const Message& m) { return m.request == read; }));
    EXPECT_EQ(file.result, result_ok);
    EXPECT_EQ(file.data, std::string("\x01\x00\xFFprofile", 10));
    const uint32_t missing = user.session().read_file("other");
    ASSERT_TRUE(
        user.wait_for(MessageType::file_data, &file, [missing](const Message& m) { return m.request == missing; }));
    EXPECT_EQ(file.result, result_not_found);
}

TEST_P(OnlineScores, WritesBeyondTheRateAreRefused) {
    ServiceProcess service;
    ServiceSettings limited = settings();
    limited.writes_per_second = 1;
    ASSERT_EQ(service.start(folder_, limited), "");
    DirectoryUser user;
    ASSERT_TRUE(user.connect(service.port()));
    const uint64_t id = board(user, "leaderboard_mp_conquest", sort_descending).board;
    std::map<uint8_t, int> results;
    for (int32_t score = 0; score < 8; ++score) {
        // Each upload waits for its answer before the next is sent, and a result seen for the
        // first time starts from 0 in the map.
        ++results[upload(user, id, upload_force_update, score).result];
    }
    // Both bounds are minimums because the allowance refills while the loop runs. On a slow
    // machine more than two uploads pass, and all eight would pass only if the loop took about six
    // seconds.
    EXPECT_GE(results[result_ok], 2);
    EXPECT_GE(results[result_limit_reached], 1) << "a burst of two, then one a second";
}

TEST_P(OnlineScores, KilledServiceLosesNoAcknowledgedUpload) {
    ServiceProcess service;
    ServiceSettings fast = settings();
    // The rate is raised far above what the loop can send, so a missing acknowledgement comes from
    // the kill and not from the limit.
    fast.writes_per_second = 100000;
    ASSERT_EQ(service.start(folder_, fast), "");
    DirectoryUser users[4];
    for (DirectoryUser& user : users) {
        ASSERT_TRUE(user.connect(service.port()));
    }
    const uint64_t id = board(users[0], "leaderboard_mp_conquest", sort_descending).board;
    int32_t acknowledged[4] = {};
    int32_t sent[4] = {};
    // Each user keeps one upload in flight; the service is killed while
    // they stream.
    bool killed = false;
    for (int round = 0; round < 400 && !killed; ++round) {
        for (int index = 0; index < 4; ++index) {
            // Scores rise by one each round, so a higher stored score always means a later upload.
            // The bounds checked at the end depend on this.
            sent[index] = round + 1;
            users[index].session().upload_score(id, upload_force_update, sent[index], {});
            users[index].pump();
        }
        // The kill falls after the four uploads of round 60 have gone out and before their answers
        // are read. The score 61 may therefore have been stored, lost, or stored without an
        // answer. The loop then finishes this round and ends, well short of its limit of 400.
        if (round == 60) {
            ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
            killed = true;
        }
        for (int index = 0; index < 4; ++index) {
            Message uploaded;
            // After the kill an answer is either already on its way or will never come, so a short
            // wait is enough. One that still arrives counts as acknowledged and must be found on
            // disk.
            if (users[index].wait_for(MessageType::score_uploaded, &uploaded, nullptr, killed ? 300 : 5000) &&
                uploaded.result == result_ok) {
                acknowledged[index] = uploaded.score;
            }
        }
    }
    ASSERT_TRUE(killed);
    service.stop();
    ServiceProcess again;
    ASSERT_EQ(again.start(folder_, fast), "");
    DirectoryUser reader;
    ASSERT_TRUE(reader.connect(again.port()));
    const Message entries = download(reader, id, range_global, 1, 10);
    ASSERT_EQ(entries.entries.size(), 4u);
    for (int index = 0; index < 4; ++index) {
        const auto entry = std::find_if(entries.entries.begin(), entries.entries.end(),
                                        [&](const BoardEntry& e) { return e.user == users[index].id(); });
        ASSERT_NE(entry, entries.entries.end());
        // If 60 was acknowledged and 61 was sent, both are correct: the service may have stored
        // the last upload and died before answering. Only a score below 60 would mean a lost
        // acknowledgement.
        EXPECT_GE(entry->score, acknowledged[index]) << "user " << index;
        EXPECT_LE(entry->score, sent[index]);
    }
}

TEST_P(OnlineScores, TwoServicesOnOneStoreAgreeOnRanks) {
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "only PostgreSQL is shared by several processes";
    }
    ServiceSettings shared = settings();
    shared.writes_per_second = 100000;
    shared.key_file = folder_ + "/shared.key";
    ServiceProcess first, second;
    ASSERT_EQ(first.start(folder_, shared), "");
    ASSERT_EQ(second.start(folder_, shared), "");
    constexpr int per_service = 6;
    std::vector<std::unique_ptr<DirectoryUser>> users;
    for (int index = 0; index < 2 * per_service; ++index) {
        users.push_back(std::make_unique<DirectoryUser>());
        // Even users go to the first service and odd ones to the second, so users[0] and users[1]
        // below stand for the two services.
        ASSERT_TRUE(users.back()->connect(index % 2 == 0 ? first.port() : second.port()));
    }
    const uint64_t id = board(*users[0], "leaderboard_mp_team_deathmatch", sort_descending).board;
    // Asking the second service to create the same name must yield the board the first one made,
    // not a second board.
    ASSERT_EQ(board(*users[1], "leaderboard_mp_team_deathmatch", sort_descending).board, id);
    // Every user uploads several scores at once, many of them equal.
    for (int round = 0; round < 10; ++round) {
        for (size_t index = 0; index < users.size(); ++index) {
            // In round 0 the users send 0, 2, 4, 1, 3, 0 and so on. Each user runs through all
            // five values within any five rounds, so everyone ends with a best of 4 and the final
            // order rests on the upload order alone.
            users[index]->session().upload_score(id, upload_keep_best, static_cast<int32_t>((index * 7 + round) % 5),
                                                 {});
        }
        // Answers are read only after all the uploads of the round are out, so both services write
        // to the board at the same time.
        for (auto& user : users) {
            Message uploaded;
            ASSERT_TRUE(user->wait_for(MessageType::score_uploaded, &uploaded));
            ASSERT_EQ(uploaded.result, result_ok);
        }
    }
    const Message seen_first = download(*users[0], id, range_global, 1, 100);
    const Message seen_second = download(*users[1], id, range_global, 1, 100);
    ASSERT_EQ(seen_first.entries.size(), users.size());
    // Whole entries are compared, not just ranks: the two services must give the same order even
    // though every score is equal.
    EXPECT_EQ(seen_first.entries, seen_second.entries);
    for (size_t index = 0; index < seen_first.entries.size(); ++index) {
        // Ranks run 1, 2, 3 without gaps or repeats; tied scores do not share a place.
        EXPECT_EQ(seen_first.entries[index].rank, static_cast<int32_t>(index + 1));
        if (index > 0) {
            EXPECT_GE(seen_first.entries[index - 1].score, seen_first.entries[index].score);
        }
    }
}

// A board's order as the test keeps it beside the store: each user's score
// and the upload that set it.
struct ModelScore {
    int32_t score = 0;
    // Numbered from 1 by the test in place of a time. Uploads that change nothing use up a number
    // too, so gaps occur, but only the order matters.
    int64_t upload = 0;
};

// Whether a comes before b on a model board of that sort: the better
// score, of equal ones the earlier upload.
bool is_before(const ModelScore& a, const ModelScore& b, uint8_t sort) {
    if (a.score != b.score) {
        return sort == sort_ascending ? a.score < b.score : a.score > b.score;
    }
    // No two users hold the same upload number, so this is a strict order without ties, as
    // std::sort needs, and a score never comes before itself.
    return a.upload < b.upload;
}

// One more than the number of users ahead. The user is compared with itself as well, which adds 0.
// This is a single pass without sorting, cheap enough to run after every upload; the user must be
// on the board, or at() throws.
int32_t model_place(const std::map<uint64_t, ModelScore>& board, uint8_t sort, uint64_t user) {
    int32_t place = 1;
    for (const auto& [other, score] : board) {
        place += is_before(score, board.at(user), sort);
    }
    return place;
}

// Places from 1 of every user on the model board, best first, ties to the
// earlier upload.
std::map<uint64_t, int32_t> model_places(const std::map<uint64_t, ModelScore>& board, uint8_t sort) {
    // Copied into a vector because a map stays ordered by its key, here the user, and cannot be
    // sorted by score.
    std::vector<std::pair<uint64_t, ModelScore>> order(board.begin(), board.end());
    std::sort(order.begin(), order.end(),
              [sort](const auto& a, const auto& b) { return is_before(a.second, b.second, sort); });
    std::map<uint64_t, int32_t> places;
    for (size_t index = 0; index < order.size(); ++index) {
        places[order[index].first] = static_cast<int32_t>(index + 1);
    }
    return places;
}

TEST_P(OnlineScores, PlacesFollowTheBoardThroughEveryUploadCountedByBlocks) {
    std::string error;
    std::unique_ptr<online_service::SqlDatabase> database =
        GetParam() == "postgres" ? online_service::open_postgres_database(settings().postgres, &error)
                                 : online_service::open_sqlite_database(folder_ + "/zolt-online.db", &error);
    ASSERT_TRUE(database && online_service::migrate_schema(*database, &error)) << error;
    online_service::ScoreStore store(*database);
    constexpr int user_count = 1200;
    const auto user_of = [](int index) { return platform::make_user_id(static_cast<uint32_t>(100 + index)); };
    for (int index = 0; index < user_count; ++index) {
        // The rows are written directly because no service runs here to create accounts as players
        // connect.
        ASSERT_TRUE(database->execute("INSERT INTO users (id, name) VALUES ($1, 'player')",
                                      {static_cast<int64_t>(user_of(index))}, nullptr, &error))
            << error;
    }
    for (const uint8_t sort : {sort_ascending, sort_descending}) {
        online_service::BoardInfo info;
        // The board's name contains the sort value, so the second pass starts on an empty board
        // while using the same users.
        ASSERT_EQ(store.find_leaderboard("places_" + std::to_string(sort), sort, display_numeric, &info), result_ok);
        std::map<uint64_t, ModelScore> model;
        int64_t uploads = 0;
        // A fixed seed lets a failing run be repeated; adding the sort gives each pass its own
        // sequence.
        uint32_t seed = 12345 + sort;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short cycles, so the lowest eight are
            // dropped. The result lies between 0 and 99999.
            return (seed >> 8) % 100000;
        };
        // Every upload answers its place: checked against the model through
        // blocks splitting as the board grows, and draining as the scores
        // move to the end (the last phase forces most of them there).
        const auto upload = [&](uint64_t user, int32_t score, uint8_t method) {
            ++uploads;
            online_service::UploadOutcome outcome;
            // A failed assertion in this lambda ends only the current upload; the loops that call
            // it go on.
            ASSERT_EQ(store.upload_score(user, user, info.id, method, score, {}, &outcome), result_ok);
            auto found = model.find(user);
            // The comparison is strict: an equal score sent with keep-best leaves the earlier
            // upload in place, while force-update renews it and moves the user behind others with
            // that score.
            const bool better = found == model.end() ||
                                (sort == sort_ascending ? score < found->second.score : score > found->second.score);
            if (method == upload_force_update || better) {
                model[user] = {score, uploads};
            }
            // The place is checked even when nothing was stored, since the answer must then give
            // the place of the score that stands.
            ASSERT_EQ(outcome.rank, model_place(model, sort, user)) << "upload " << uploads;
        };
        for (int step = 0; step < 2 * user_count; ++step) {
            // Scores lie between -150 and 149. With 1200 users on 300 values ties are common, so
            // the upload order is tested along with the scores. About one upload in three is
            // forced and may make a score worse.
            upload(user_of(static_cast<int>(next() % user_count)), static_cast<int32_t>(next() % 300) - 150,
                   next() % 3 == 0 ? upload_force_update : upload_keep_best);
        }
        // This is worse than any score from the first phase in either order, so each user it is
        // given to drops to the end.
        const int32_t last = sort == sort_ascending ? 100000 : -100000;
        // About one step in eight skips a user. Those skipped keep their old scores at the front,
        // so blocks there shrink without all of them emptying.
        for (int index = 0; index < user_count; index += 1 + static_cast<int>(next() % 8 == 0)) {
            upload(user_of(index), last, upload_force_update);
        }
        // The places are counted by blocks of the board that hold all its
        // scores, none of them past a split's bound.
        online_service::SqlRows blocks;
        ASSERT_TRUE(database->execute("SELECT count(*), MAX(entries), SUM(entries) FROM score_blocks WHERE board_id = $1",
                                      {static_cast<int64_t>(info.id)}, &blocks, &error))
            << error;
        // The sum must equal the number of scores: one missing or counted twice in the blocks
        // would shift every place behind it.
        EXPECT_EQ(blocks.integer(0, 2), static_cast<int64_t>(model.size()));
        EXPECT_LE(blocks.integer(0, 1), online_service::max_block_scores);
        EXPECT_GE(blocks.integer(0, 0), static_cast<int64_t>(model.size()) / online_service::max_block_scores);
        // The upper bound catches blocks that stay behind nearly empty: apart from one spare, they
        // must hold on average at least a quarter of block_scores.
        EXPECT_LE(blocks.integer(0, 0), 4 * static_cast<int64_t>(model.size()) / online_service::block_scores + 1);
        const std::map<uint64_t, int32_t> places = model_places(model, sort);
        int32_t total = 0;
        std::vector<BoardEntry> entries;
        // The starts at 255, 256 and 257 lie one place apart to expose an error of one, and the
        // last start leaves only four entries, so the range runs past the end of the board.
        for (const int32_t first : {1, 255, 256, 257, 513, static_cast<int32_t>(model.size()) - 3}) {
            ASSERT_EQ(store.download_entries(0, info.id, range_global, first, first + 99, &total, &entries), result_ok);
            EXPECT_EQ(total, static_cast<int32_t>(model.size()));
            ASSERT_EQ(entries.size(), std::min<size_t>(100, model.size() - static_cast<size_t>(first) + 1)) << first;
            for (size_t index = 0; index < entries.size(); ++index) {
                EXPECT_EQ(entries[index].rank, first + static_cast<int32_t>(index));
                EXPECT_EQ(places.at(entries[index].user), entries[index].rank) << "from " << first;
            }
        }
        // The places run from 1 to the size of the board without gaps, so the search always finds
        // a user.
        const uint64_t middle = std::find_if(places.begin(), places.end(), [&](const auto& p) {
                                    return p.second == static_cast<int32_t>(model.size() / 2);
                                })->first;
        ASSERT_EQ(store.download_entries(middle, info.id, range_around_user, -4, 5, &total, &entries), result_ok);
        ASSERT_EQ(entries.size(), 10u);
        for (const BoardEntry& entry : entries) {
            EXPECT_EQ(places.at(entry.user), entry.rank);
        }
        // Offsets -4 to 5 make ten entries with four ahead of the user, which puts the user at
        // index 4.
        EXPECT_EQ(entries[4].user, middle);
        for (int index = 0; index < 30; ++index) {
            // The result is not checked because the middle user may be among those named. The
            // highest index is 29 * 37 = 1073, still within the 1200 users.
            store.add_friend(middle, user_of(index * 37));
        }
        ASSERT_EQ(store.download_entries(middle, info.id, range_friends, 0, 0, &total, &entries), result_ok);
        // Some of those named may have no score on the board and are left out, so only a lower
        // bound is certain.
        ASSERT_GE(entries.size(), 20u);
        for (size_t index = 0; index < entries.size(); ++index) {
            EXPECT_EQ(places.at(entries[index].user), entries[index].rank);
            if (index > 0) {
                EXPECT_LT(entries[index - 1].rank, entries[index].rank);
            }
        }
        // The game's records turning the board round order it anew.
        online_service::GameRecords records;
        const uint8_t turned = sort == sort_ascending ? sort_descending : sort_ascending;
        records.boards.push_back({info.name, turned, display_numeric});
        ASSERT_TRUE(store.install_records(records)) << store.last_error();
        // Turning the order is not a mirror image of the old one: better scores change sides, but
        // among equal scores the earlier upload still comes first.
        const std::map<uint64_t, int32_t> turned_places = model_places(model, turned);
        // The scores forced to the end now lead the board. The loop above gave them to at least
        // 600 users, so places 300 to 399 all share one score and test the order by upload alone.
        ASSERT_EQ(store.download_entries(0, info.id, range_global, 300, 399, &total, &entries), result_ok);
        ASSERT_EQ(entries.size(), 100u);
        for (const BoardEntry& entry : entries) {
            EXPECT_EQ(turned_places.at(entry.user), entry.rank);
        }
    }
}

// Each test of the fixture runs once per store, and the store's name ends the test's name, so a
// failure shows which one it happened on.
INSTANTIATE_TEST_SUITE_P(Stores, OnlineScores, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A database that fails every statement from a chosen one on, as a store
// whose disk or server went away does.
class FailingDatabase final : public online_service::SqlDatabase {
public:
    explicit FailingDatabase(std::unique_ptr<SqlDatabase> inner) : inner_(std::move(inner)) {}
    bool execute(const std::string& sql, const std::vector<online_service::SqlValue>& parameters,
                 online_service::SqlRows* rows, std::string* error) override {
        // After fail_after(2) two statements pass and the third and all later ones fail. ROLLBACK
        // is let through so that the real database underneath can close its transaction; otherwise
        // it would still be open after heal(). While healthy, nothing is counted.
        if (fail_from_ >= 0 && statements_++ >= fail_from_ && sql != "ROLLBACK") {
            *error = "the disk went away";
            return false;
        }
        return inner_->execute(sql, parameters, rows, error);
    }
    const char* kind() const override { return inner_->kind(); }
    // The count starts again at zero, so the number is relative to this call and not to the
    // statements run before it.
    void fail_after(int statements) {
        statements_ = 0;
        fail_from_ = statements;
    }
    void heal() { fail_from_ = -1; }

private:
    std::unique_ptr<SqlDatabase> inner_;
    int statements_ = 0;
    int fail_from_ = -1;
};

TEST(ScoreStoreRules, RefusesOthersAndLosesNothingWhenTheStoreFails) {
    std::string error;
    // The database is declared before the store that works on it and so is destroyed after it.
    // Being in memory, its contents last only as long as this object.
    auto database = std::make_unique<FailingDatabase>(online_service::open_sqlite_database(":memory:", &error));
    ASSERT_TRUE(online_service::migrate_schema(*database, &error)) << error;
    online_service::ScoreStore store(*database);
    const uint64_t ann = platform::make_user_id(1);
    const uint64_t bob = platform::make_user_id(2);
    online_service::BoardInfo info;
    ASSERT_EQ(store.find_leaderboard("leaderboard_sp_story_0", sort_descending, display_numeric, &info), result_ok);
    online_service::UploadOutcome outcome;
    // The first argument is the user who asks and the second the one whose score is written; they
    // must be the same user.
    EXPECT_EQ(store.upload_score(ann, bob, info.id, upload_force_update, 5, {}, &outcome), result_not_allowed);
    EXPECT_EQ(store.store_user_stats(ann, bob, {}), result_not_allowed);
    EXPECT_EQ(store.upload_score(ann, ann, info.id, 3, 5, {}, &outcome), result_invalid);
    // This score and its details are what each failed upload below must leave untouched.
    ASSERT_EQ(store.upload_score(ann, ann, info.id, upload_force_update, 5, {1, 2}, &outcome), result_ok);

    // Every statement of an upload may be the one that fails: the old score
    // stays whole.
    for (int failing = 0; failing < 8; ++failing) {
        database->fail_after(failing);
        const uint8_t result = store.upload_score(ann, ann, info.id, upload_force_update, 9, {7}, &outcome);
        // Healed before the checks, because the download that looks for the old score needs a
        // working database. The same store object must also be usable again after the failure.
        database->heal();
        if (result == result_ok) {
            break;
        }
        EXPECT_EQ(result, result_unavailable);
        int32_t total = 0;
        std::vector<BoardEntry> entries;
        ASSERT_EQ(store.download_entries(ann, info.id, range_global, 1, 10, &total, &entries), result_ok);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].score, 5) << "failing at statement " << failing;
        // Checking the details along with the score shows that no half-finished upload remains,
        // such as a new score with the old details.
        EXPECT_EQ(entries[0].details, (std::vector<int32_t>{1, 2}));
    }
    database->fail_after(0);
    int32_t total = 0;
    std::vector<BoardEntry> entries;
    // A read that fails must say so; an empty list with result_ok would look like a board without
    // scores.
    EXPECT_EQ(store.download_entries(ann, info.id, range_global, 1, 10, &total, &entries), result_unavailable);
    EXPECT_EQ(store.find_leaderboard("leaderboard_sp_story_1", sort_descending, display_numeric, &info),
              result_unavailable);
    database->heal();
    // Looking without creating shows that the failed attempt above left no board behind.
    EXPECT_EQ(store.find_leaderboard("leaderboard_sp_story_1", sort_find_only, display_numeric, &info),
              result_not_found);
}

}  // namespace
}  // namespace zolt::test

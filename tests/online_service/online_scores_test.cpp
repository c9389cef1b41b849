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

#include "online_service/schema.h"
#include "online_service/score_store.h"
#include "platform/online/online_ids.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"

namespace zolt::test {
namespace {

using namespace online_protocol;

std::vector<int32_t> details_of(int32_t seed) {
    std::vector<int32_t> details;
    for (int32_t column = 0; column < 64; ++column) {
        details.push_back(seed * 100 - column);
    }
    return details;
}

class OnlineScores : public ServiceStoreTest {
protected:
    OnlineScores() : ServiceStoreTest("zolt-scores-test") {}

    static Message board(DirectoryUser& user, const std::string& name, uint8_t sort,
                         uint8_t display = display_numeric) {
        Message found;
        EXPECT_TRUE(
            user.wait_answer(MessageType::leaderboard, user.session().find_leaderboard(name, sort, display), &found));
        return found;
    }

    static Message upload(DirectoryUser& user, uint64_t board_id, uint8_t method, int32_t score,
                          const std::vector<int32_t>& details = {}) {
        Message uploaded;
        const uint32_t request = user.session().upload_score(board_id, method, score, details);
        EXPECT_TRUE(user.wait_for(MessageType::score_uploaded, &uploaded,
                                  [request](const Message& m) { return m.request == request; }));
        return uploaded;
    }

    static Message download(DirectoryUser& user, uint64_t board_id, uint8_t kind, int32_t first, int32_t last) {
        Message entries;
        const uint32_t request = user.session().download_entries(board_id, kind, first, last);
        EXPECT_TRUE(user.wait_for(MessageType::leaderboard_entries, &entries,
                                  [request](const Message& m) { return m.request == request; }));
        return entries;
    }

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
    EXPECT_EQ(board(users[0], "leaderboard_mp_deathmatch", sort_find_only).result, result_not_found);
    const Message created = board(users[0], "leaderboard_mp_deathmatch", sort_descending);
    ASSERT_EQ(created.result, result_ok);
    const Message found = board(users[1], "leaderboard_mp_deathmatch", sort_find_only);
    EXPECT_EQ(found.board, created.board);
    EXPECT_EQ(found.kind, sort_descending);
    const uint64_t id = created.board;

    // Scores in upload order; 70 twice, the earlier upload ranks first.
    const int32_t scores[] = {50, 70, 70, 30, 90};
    for (int index = 0; index < 5; ++index) {
        const Message uploaded = upload(users[index], id, upload_keep_best, scores[index], details_of(index));
        ASSERT_EQ(uploaded.result, result_ok);
        EXPECT_EQ(uploaded.kind, 1);
    }
    const uint64_t u0 = users[0].id(), u1 = users[1].id(), u2 = users[2].id(), u3 = users[3].id(), u4 = users[4].id();
    Message top = download(users[3], id, range_global, 1, 3);
    ASSERT_EQ(top.result, result_ok);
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
    EXPECT_EQ(forced.number, 5u);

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
    const Message around_nobody = download(newcomer, id, range_around_user, -4, 5);
    EXPECT_EQ(around_nobody.result, result_ok);
    EXPECT_EQ(ranked(around_nobody), (std::vector<std::pair<uint64_t, int32_t>>{}));

    // Friends: the asker and those it named, with their global ranks.
    ASSERT_EQ(users[0].wait_reply(users[0].session().add_friend(u3)), result_ok);
    ASSERT_EQ(users[0].wait_reply(users[0].session().add_friend(u4)), result_ok);
    EXPECT_EQ(users[0].wait_reply(users[0].session().add_friend(platform::make_user_id(9999))), result_not_found);
    EXPECT_EQ(ranked(download(users[0], id, range_friends, 0, 0)),
              (std::vector<std::pair<uint64_t, int32_t>>{{u4, 1}, {u0, 3}, {u3, 4}}));
    EXPECT_EQ(ranked(download(users[3], id, range_friends, 0, 0)), (std::vector<std::pair<uint64_t, int32_t>>{{u3, 4}}))
        << "friendship is the asker's list";

    // An ascending board (a best time): the lower score ranks first.
    const Message times = board(users[0], "leaderboard_sp_time_trial_0", sort_ascending, display_milliseconds);
    ASSERT_EQ(times.result, result_ok);
    upload(users[0], times.board, upload_keep_best, 61000);
    upload(users[1], times.board, upload_keep_best, 59000);
    EXPECT_EQ(upload(users[0], times.board, upload_keep_best, 58000).number, 1u);
    EXPECT_EQ(upload(users[0], times.board, upload_keep_best, 64000).kind, 0);
    EXPECT_EQ(ranked(download(users[0], times.board, range_global, 1, 10)),
              (std::vector<std::pair<uint64_t, int32_t>>{{u0, 1}, {u1, 2}}));
    EXPECT_EQ(upload(users[0], id + 1000, upload_keep_best, 1).result, result_not_found);
}

TEST_P(OnlineScores, StatsAndFilesOutliveTheServiceProcess) {
    std::string token;
    uint64_t player = 0;
    {
        ServiceProcess service;
        ASSERT_EQ(service.start(folder_, settings()), "");
        DirectoryUser user;
        ASSERT_TRUE(user.connect(service.port()));
        player = user.id();
        token = user.session().token();
        platform::DirectorySession& session = user.session();
        ASSERT_EQ(user.wait_reply(session.define_stats({{"stat_mp_deathmatch_kills", stat_integer, 0},
                                                        {"achievement_breaker", stat_achievement, 0},
                                                        {"stat_mp_deathmatch_deaths", stat_integer, 3}})),
                  result_ok);
        EXPECT_EQ(user.wait_reply(session.store_user_stats(
                      {{"stat_mp_deathmatch_kills", stat_integer, 12}, {"achievement_breaker", stat_achievement, 1}})),
                  result_ok);
        EXPECT_EQ(user.wait_reply(session.store_user_stats({{"stat_unknown", stat_integer, 1}})), result_not_found);
        EXPECT_EQ(user.wait_reply(session.store_user_stats({{"achievement_breaker", stat_integer, 5}})),
                  result_invalid);
        EXPECT_EQ(user.wait_reply(session.store_user_stats(
                      {{"stat_mp_deathmatch_kills", stat_integer, 99}, {"achievement_breaker", stat_achievement, 2}})),
                  result_invalid)
            << "all or nothing";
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
        ++results[upload(user, id, upload_force_update, score).result];
    }
    EXPECT_GE(results[result_ok], 2);
    EXPECT_GE(results[result_limit_reached], 1) << "a burst of two, then one a second";
}

TEST_P(OnlineScores, KilledServiceLosesNoAcknowledgedUpload) {
    ServiceProcess service;
    ServiceSettings fast = settings();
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
            sent[index] = round + 1;
            users[index].session().upload_score(id, upload_force_update, sent[index], {});
            users[index].pump();
        }
        if (round == 60) {
            ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
            killed = true;
        }
        for (int index = 0; index < 4; ++index) {
            Message uploaded;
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
        ASSERT_TRUE(users.back()->connect(index % 2 == 0 ? first.port() : second.port()));
    }
    const uint64_t id = board(*users[0], "leaderboard_mp_team_deathmatch", sort_descending).board;
    ASSERT_EQ(board(*users[1], "leaderboard_mp_team_deathmatch", sort_descending).board, id);
    // Every user uploads several scores at once, many of them equal.
    for (int round = 0; round < 10; ++round) {
        for (size_t index = 0; index < users.size(); ++index) {
            users[index]->session().upload_score(id, upload_keep_best, static_cast<int32_t>((index * 7 + round) % 5),
                                                 {});
        }
        for (auto& user : users) {
            Message uploaded;
            ASSERT_TRUE(user->wait_for(MessageType::score_uploaded, &uploaded));
            ASSERT_EQ(uploaded.result, result_ok);
        }
    }
    const Message seen_first = download(*users[0], id, range_global, 1, 100);
    const Message seen_second = download(*users[1], id, range_global, 1, 100);
    ASSERT_EQ(seen_first.entries.size(), users.size());
    EXPECT_EQ(seen_first.entries, seen_second.entries);
    for (size_t index = 0; index < seen_first.entries.size(); ++index) {
        EXPECT_EQ(seen_first.entries[index].rank, static_cast<int32_t>(index + 1));
        if (index > 0) {
            EXPECT_GE(seen_first.entries[index - 1].score, seen_first.entries[index].score);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, OnlineScores, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A database that fails every statement from a chosen one on, as a store
// whose disk or server went away does.
class FailingDatabase final : public online_service::SqlDatabase {
public:
    explicit FailingDatabase(std::unique_ptr<SqlDatabase> inner) : inner_(std::move(inner)) {}
    bool execute(const std::string& sql, const std::vector<online_service::SqlValue>& parameters,
                 online_service::SqlRows* rows, std::string* error) override {
        if (fail_from_ >= 0 && statements_++ >= fail_from_ && sql != "ROLLBACK") {
            *error = "the disk went away";
            return false;
        }
        return inner_->execute(sql, parameters, rows, error);
    }
    const char* kind() const override { return inner_->kind(); }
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
    auto database = std::make_unique<FailingDatabase>(online_service::open_sqlite_database(":memory:", &error));
    ASSERT_TRUE(online_service::migrate_schema(*database, &error)) << error;
    online_service::ScoreStore store(*database);
    const uint64_t ann = platform::make_user_id(1);
    const uint64_t bob = platform::make_user_id(2);
    online_service::BoardInfo info;
    ASSERT_EQ(store.find_leaderboard("leaderboard_sp_story_0", sort_descending, display_numeric, &info), result_ok);
    online_service::UploadOutcome outcome;
    EXPECT_EQ(store.upload_score(ann, bob, info.id, upload_force_update, 5, {}, &outcome), result_not_allowed);
    EXPECT_EQ(store.store_user_stats(ann, bob, {}), result_not_allowed);
    EXPECT_EQ(store.upload_score(ann, ann, info.id, 3, 5, {}, &outcome), result_invalid);
    ASSERT_EQ(store.upload_score(ann, ann, info.id, upload_force_update, 5, {1, 2}, &outcome), result_ok);

    // Every statement of an upload may be the one that fails: the old score
    // stays whole.
    for (int failing = 0; failing < 8; ++failing) {
        database->fail_after(failing);
        const uint8_t result = store.upload_score(ann, ann, info.id, upload_force_update, 9, {7}, &outcome);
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
        EXPECT_EQ(entries[0].details, (std::vector<int32_t>{1, 2}));
    }
    database->fail_after(0);
    int32_t total = 0;
    std::vector<BoardEntry> entries;
    EXPECT_EQ(store.download_entries(ann, info.id, range_global, 1, 10, &total, &entries), result_unavailable);
    EXPECT_EQ(store.find_leaderboard("leaderboard_sp_story_1", sort_descending, display_numeric, &info),
              result_unavailable);
    database->heal();
    EXPECT_EQ(store.find_leaderboard("leaderboard_sp_story_1", sort_find_only, display_numeric, &info),
              result_not_found);
}

}  // namespace
}  // namespace zolt::test

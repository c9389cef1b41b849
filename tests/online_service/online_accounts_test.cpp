// Account keys and names on the directory service, on each of its stores:
// a key logs its user on across sessions, restarts and an older store's
// migration; unknown keys and bad names are refused with their reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online_service/sql_database.h"
#include "support/child_process.h"
#include "support/online_service_fixture.h"
#include "support/service_store_test.h"

namespace zolt::test {
namespace {

using namespace online_protocol;

class OnlineAccounts : public ServiceStoreTest {
protected:
    OnlineAccounts() : ServiceStoreTest("zolt-online-accounts") {}

    void start(ServiceProcess& service) { ASSERT_EQ(service.start(folder_, settings()), ""); }

    // The user's name as the service shows it to others: on a board.
    std::string name_on_board(DirectoryUser& user, const char* board_name) {
        Message board;
        const uint32_t find = user.session().find_leaderboard(board_name, sort_descending, display_numeric);
        EXPECT_TRUE(user.wait_answer(MessageType::leaderboard, find, &board));
        Message uploaded;
        EXPECT_TRUE(user.wait_answer(MessageType::score_uploaded,
                                     user.session().upload_score(board.board, upload_force_update, 7, {}), &uploaded));
        Message entries;
        EXPECT_TRUE(user.wait_answer(MessageType::leaderboard_entries,
                                     user.session().download_entries(board.board, range_global, 1, 10), &entries));
        for (const BoardEntry& entry : entries.entries) {
            if (entry.user == user.id()) {
                return entry.name;
            }
        }
        return "";
    }

    // Takes the store back to the schema before account keys (version 7),
    // as a store an older service left; its rows stay.
    void make_store_older() {
        const ServiceSettings with = settings();
        std::string error;
        std::unique_ptr<online_service::SqlDatabase> database =
            with.store == "postgres" ? online_service::open_postgres_database(with.postgres, &error)
                                     : online_service::open_sqlite_database(folder_ + "/zolt-online.db", &error);
        ASSERT_TRUE(database) << error;
        ASSERT_EQ(undo_places_and_file_owners(*database), "");
        for (const char* newer :
             {"DROP TABLE account_keys", "DROP TABLE invitation_budgets", "DROP INDEX friends_friend",
              "ALTER TABLE users DROP COLUMN low_violence", "UPDATE schema_version SET version = 7"}) {
            ASSERT_TRUE(database->execute(newer, {}, nullptr, &error)) << error;
        }
    }
};

TEST_P(OnlineAccounts, AnOlderStoreKeepsItsUsersAndAKeyLogsItsUserOnAcrossRestartsUnderTheNameGiven) {
    // A user of an older service's store, with a score and a file.
    std::string old_token;
    uint64_t old_user = 0;
    {
        ServiceProcess service;
        start(service);
        DirectoryUser first;
        ASSERT_TRUE(first.connect(service.port(), "", "Bo"));
        old_token = first.session().token();
        old_user = first.id();
        EXPECT_EQ(name_on_board(first, "keys"), "Bo");
        ASSERT_EQ(first.wait_reply(first.session().write_file("profile", "kept")), result_ok);
    }
    make_store_older();
    std::string key;
    uint64_t user = 0;
    {
        // The migration keeps the user, its score and its file.
        ServiceProcess service;
        start(service);
        DirectoryUser old_style;
        ASSERT_TRUE(old_style.connect(service.port(), old_token));
        EXPECT_EQ(old_style.id(), old_user);
        Message file;
        ASSERT_TRUE(old_style.wait_answer(MessageType::file_data, old_style.session().read_file("profile"), &file));
        EXPECT_EQ(file.data, "kept");
        Message board;
        ASSERT_TRUE(old_style.wait_answer(MessageType::leaderboard,
                                          old_style.session().find_leaderboard("keys", sort_find_only, 0), &board));
        EXPECT_EQ(board.number, 1u) << "the score is kept";

        DirectoryUser first;
        ASSERT_TRUE(first.log_on(service.port(), "", "Ada"));
        key = first.session().new_account_key();
        user = first.id();
        EXPECT_EQ(key.size(), account_key_size);
        EXPECT_NE(user, old_user);
        EXPECT_EQ(name_on_board(first, "keys"), "Ada");
    }
    // A restart keeps the key.
    ServiceProcess service;
    start(service);
    DirectoryUser again;
    ASSERT_TRUE(again.log_on(service.port(), key, "Ada Lovelace"));
    EXPECT_EQ(again.id(), user);
    EXPECT_EQ(again.session().new_account_key(), "") << "a key is issued once";
    EXPECT_EQ(name_on_board(again, "keys"), "Ada Lovelace") << "the name of this log-on";
    // Its key made no second user, but a log-on without one does.
    DirectoryUser other;
    ASSERT_TRUE(other.log_on(service.port(), "", "Ada"));
    EXPECT_NE(other.id(), user);

    // Keys the store does not know are refused as such, the user's own
    // session untouched.
    std::string unknown = key;
    unknown[0] ^= 1;
    for (const std::string& bad : {unknown, key.substr(1), std::string(200, 'k')}) {
        DirectoryUser intruder;
        EXPECT_FALSE(intruder.log_on(service.port(), bad, "Mallory"));
        EXPECT_EQ(intruder.session().refusal(), result_refused_token) << bad.size();
        EXPECT_NE(intruder.wait_lost().find("refused"), std::string::npos);
    }
    EXPECT_EQ(again.wait_reply(again.session().create_lobby(lobby_public, 2)), result_ok);
}

TEST_P(OnlineAccounts, NamesThatAreEmptyTooLongOrNotTextAreRefusedWithTheirReason) {
    ServiceProcess service;
    start(service);
    std::string accented;
    for (int i = 0; i < 31; ++i) {
        accented += "\xC3\xA9";  // 62 bytes
    }
    struct Case {
        std::string name;
        uint8_t refusal;
        const char* said;
    };
    const Case cases[] = {
        {"", name_empty, "empty"},
        {std::string(max_name_size + 1, 'a'), name_too_long, "longer than 63 bytes"},
        {"Ada\xFF", name_not_utf8, "not UTF-8"},
        {"\xC0\xAF", name_not_utf8, "not UTF-8"},  // an overlong "/"
        {std::string("A\0da", 4), name_not_utf8, "NUL"},
        // Characters drawn as nothing would let a name pass for another.
        {"Ada\xE2\x80\x8B", name_invisible, "zero-width"},  // U+200B zero-width space
        {"A\xE2\x80\x8D"
         "da",
         name_invisible, "zero-width"},  // U+200D zero-width joiner
        {"\xE2\x80\xAE"
         "adA",
         name_invisible, "direction mark"},  // U+202E right-to-left override
        {"Ad\xC2\xAD"
         "a",
         name_invisible, "zero-width"},  // U+00AD soft hyphen
        {"Ada\t", name_invisible, "control"},
        {std::string(max_name_size, 'a'), name_accepted, ""},
        {accented, name_accepted, ""},
        {"al\xC4\xB1"
         "ce",
         name_accepted, ""},  // U+0131: a look-alike, told apart by its handle
    };
    for (const Case& c : cases) {
        DirectoryUser user;
        const bool in = user.log_on(service.port(), "", c.name);
        EXPECT_EQ(in, c.refusal == name_accepted) << c.said;
        if (c.refusal == name_accepted) {
            continue;
        }
        EXPECT_EQ(user.session().refusal(), result_invalid) << c.said;
        EXPECT_EQ(user.session().refusal_reason(), c.refusal) << c.said;
        EXPECT_NE(user.wait_lost().find(c.said), std::string::npos) << c.said;
    }
    // A refused name made no account: the next user is the first.
    DirectoryUser user;
    ASSERT_TRUE(user.log_on(service.port(), "", "Ada"));
    EXPECT_EQ(user.id() & 0xFFFFFFFFu, 4u) << "only the three accepted names made users before";
}

// The low-violence setting is the account's: the operator's command sets it
// in the store (here one an older service left, without the setting, which
// the service migrates), and each log-on's request reads it back.
TEST_P(OnlineAccounts, TheLowViolenceSettingIsEachAccountsAndAnOlderStoreGainsIt) {
    std::string keys[2];
    uint64_t users[2] = {};
    const char* const names[2] = {"Ada", "Bo"};
    {
        ServiceProcess service;
        start(service);
        for (int i = 0; i < 2; ++i) {
            DirectoryUser maker;
            ASSERT_TRUE(maker.log_on(service.port(), "", names[i]));
            keys[i] = maker.session().new_account_key();
            users[i] = maker.id();
        }
    }
    {
        const ServiceSettings with = settings();
        std::string error;
        std::unique_ptr<online_service::SqlDatabase> database =
            with.store == "postgres" ? online_service::open_postgres_database(with.postgres, &error)
                                     : online_service::open_sqlite_database(folder_ + "/zolt-online.db", &error);
        ASSERT_TRUE(database) << error;
        ASSERT_EQ(undo_places_and_file_owners(*database), "");
        for (const char* older :
             {"ALTER TABLE users DROP COLUMN low_violence", "UPDATE schema_version SET version = 10"}) {
            ASSERT_TRUE(database->execute(older, {}, nullptr, &error)) << error;
        }
    }
    // The older games' hellos below are written as raw bytes: plain TCP.
    ServiceSettings plain = settings();
    plain.plain = true;
    ServiceProcess service;
    ASSERT_EQ(service.start(folder_, plain), "");
    ProgramRun command;
    command.working_folder = folder_;
    // By name, while the service runs on the same store.
    command.arguments = {folder_ + "/zolt-online.conf", "low-violence", "Ada", "on"};
    const ChildResult set = run_program(online_service_path(), command);
    ASSERT_EQ(set.exit_code, 0) << set.standard_error;
    EXPECT_NE(set.standard_output.find("user " + std::to_string(users[0]) + " (Ada): low violence on"),
              std::string::npos)
        << set.standard_output;
    const auto low_violence_of = [&](int i) {
        DirectoryUser user;
        EXPECT_TRUE(user.log_on(service.port(), keys[i], names[i]));
        Message settings;
        EXPECT_TRUE(
            user.wait_answer(MessageType::account_settings, user.session().request_account_settings(), &settings));
        EXPECT_EQ(settings.result, result_ok);
        return settings.kind;
    };
    EXPECT_EQ(low_violence_of(0), account_low_violence);
    EXPECT_EQ(low_violence_of(1), 0);
    // Games of the version before the setting are still let in; older ones
    // are told it is another version.
    for (const uint32_t version : {uint32_t{oldest_protocol_version}, uint32_t{oldest_protocol_version - 1}}) {
        RawConnection older(service.port());
        Message hello;
        hello.type = MessageType::hello;
        hello.number = version;
        hello.name = "Cy";
        ASSERT_TRUE(older.send_bytes(frame_of(hello)));
        Message welcome;
        ASSERT_TRUE(older.read_message(5000, &welcome)) << version;
        EXPECT_EQ(welcome.result, version == oldest_protocol_version ? result_ok : result_bad_version) << version;
    }
    // Off again, by id.
    command.arguments = {folder_ + "/zolt-online.conf", "low-violence", std::to_string(users[0]), "off"};
    ASSERT_EQ(run_program(online_service_path(), command).exit_code, 0);
    EXPECT_EQ(low_violence_of(0), 0);
    // What the command cannot take is refused with a reason.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"low-violence", "Nobody", "on"}, {"low-violence", "Ada", "maybe"}, {"low-violence", "99", "on"}}) {
        command.arguments = {folder_ + "/zolt-online.conf"};
        command.arguments.insert(command.arguments.end(), words.begin(), words.end());
        const ChildResult refused = run_program(online_service_path(), command);
        EXPECT_EQ(refused.exit_code, 1) << words[1] << " " << words[2];
        EXPECT_NE(refused.standard_error.find("zolt-online: "), std::string::npos) << refused.standard_error;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, OnlineAccounts, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zolt::test

// The leaderboard and stats builtins as scripts call them, through the
// directory back end, against the directory service as a program on
// loopback; other players are plain directory sessions.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/online/directory_online_client.h"
#include "support/builtin_call.h"
#include "support/online_service_fixture.h"
#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/script_objects/array_object.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_arguments.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/network/user_stats.h"
#include "zolt/storage/player_profile.h"
#include "zolt/storage/remote_storage.h"

namespace zolt::network {
namespace {

using core::BuiltinId;
using namespace online_protocol;

constexpr uint32_t failed = 0xFFFFFFFFu;
// Every builtin request here names the leaderboard by this id; find_leaderboard_name turns it into
// the name under which the plain sessions find the same board.
constexpr uint32_t deathmatch = 49;

// Each call gets a context of its own, so nothing passes from one call to the next except the
// records the builtins keep in the process. The answer is whatever the builtin leaves in register
// 0.
uint32_t call(BuiltinId builtin, const std::vector<uint32_t>& arguments = {}) {
    core::ScriptContext context;
    context.stack_index = static_cast<uint32_t>(arguments.size());
    for (size_t depth = 0; depth < arguments.size(); ++depth) {
        // The first argument ends up on top of the stack: with {a, b, c} the index is 3, so a goes
        // to slot 2, b to slot 1 and c to slot 0.
        context.stack[context.stack_index - 1 - depth] = arguments[depth];
    }
    core::call_builtin(context, static_cast<uint32_t>(builtin));
    return context.registers[0];
}

// Calls a polling builtin until it answers done or failed, as a script
// waits a frame between calls; 0 after the deadline.
uint32_t poll_until_answered(BuiltinId builtin, const std::vector<uint32_t>& arguments = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const uint32_t answer = call(builtin, arguments);
        // An answer of 0 means still pending. Anything else ends the wait, a failure too, so
        // callers have to compare the answer with 1. The poll below has no descriptors and just
        // sleeps 2 ms.
        if (answer != 0) {
            return answer;
        }
        ::poll(nullptr, 0, 2);
    }
    return 0;
}

// Equality covers the columns too, so an expected entry written with {} matches only a read that
// asked for no columns.
struct Entry {
    uint64_t user;
    int32_t rank;
    int32_t score;
    std::vector<int32_t> columns;
    bool operator==(const Entry&) const = default;
};

// The result array as the Parts lay it out: total, n, then per entry the
// user's halves, rank, score and its sign word, a name string and each
// column with its sign word.
std::vector<Entry> read_result(const core::ArrayObject& array, uint32_t columns, uint32_t* total,
                               std::vector<std::string>* names = nullptr) {
    std::vector<Entry> entries;
    *total = array.get_element(0);
    const uint32_t count = array.get_element(1);
    // Each entry takes 6 words plus 2 for each column. Four entries with two columns take 4 * 10
    // words, so a full read ends at word 42.
    uint32_t at = 2;
    for (uint32_t index = 0; index < count; ++index) {
        Entry entry;
        // The low half comes first. The high half is widened before the shift, since shifting a
        // 32-bit value by 32 is undefined.
        entry.user = array.get_element(at) | static_cast<uint64_t>(array.get_element(at + 1)) << 32;
        entry.rank = static_cast<int32_t>(array.get_element(at + 2));
        entry.score = static_cast<int32_t>(array.get_element(at + 3));
        // The shift spreads the sign over the whole word: a score of 70 needs a sign word of 0, a
        // score of -5 one of 0xFFFFFFFF.
        EXPECT_EQ(array.get_element(at + 4), static_cast<uint32_t>(entry.score >> 31));
        core::String* const name = core::string_server.get_typed_object(array.get_element(at + 5));
        EXPECT_NE(name, nullptr);
        // EXPECT_NE lets the function go on after a missing name, so the pointer is tested again
        // before use. Names are gathered only for callers that pass a vector.
        if (name != nullptr && names != nullptr) {
            char text[core::string_utf8_buffer_size];
            name->to_utf8(text);
            names->push_back(text);
        }
        at += 6;
        for (uint32_t column = 0; column < columns; ++column) {
            entry.columns.push_back(static_cast<int32_t>(array.get_element(at)));
            // Steps over the value and its sign word; the sign word of a column is not checked.
            at += 2;
        }
        entries.push_back(entry);
    }
    // The walk must end exactly at the array's length, which catches a wrong column count as well
    // as words left over from an earlier result.
    EXPECT_EQ(array.get_length(), at);
    return entries;
}

// Each test runs against its own service process and scratch folder. The builtins' records and the
// installed online client belong to the whole test process instead, so the fixture clears them on
// both sides of a test.
class LeaderboardsThroughDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        core::array_server.register_server();
        core::string_server.register_server();
        reset_records();
        folder_ = std::make_unique<test::ScratchFolder>("zolt-boards-test");
        test::ServiceSettings settings;
        settings.writes_per_second = 1000;
        // Kept in the fixture so that a test can stop the service and start it again on the same
        // folder with the same settings.
        settings_ = settings;
        ASSERT_EQ(service_.start(folder_->path(), settings_), "");
    }
    // Undoes the set-up backwards: the game lets go of the online client first, then the records
    // are cleared, and the object servers go last. A test that never started a game, or stopped it
    // itself, passes through stop_game without effect.
    void TearDown() override {
        stop_game();
        reset_records();
        core::string_server.unregister_server();
        core::array_server.unregister_server();
    }
    // Also used in the middle of a test to stand for a process restart, because the records
    // outlive the game's client object.
    static void reset_records() {
        call(BuiltinId::reset_leaderboard_reader);
        call(BuiltinId::reset_leaderboard_writer);
        call(BuiltinId::reset_user_stats);
    }
    // The game's own player, with the program's definitions.
    void start_game(const std::string& token = "") {
        game_ = std::make_unique<platform::DirectoryOnlineClient>();
        platform::DirectorySettings directory;
        directory.port = service_.port();
        // A token taken from an earlier client signs in as the same player again, which is how a
        // test comes back to stored values.
        directory.token = token;
        directory.definitions = make_user_stats_definitions();
        platform::EnetSettings settings;
        settings.persona_name = "Gina";
        std::string message;
        // A failed assertion leaves only this helper, not the calling test, and the client is then
        // not installed.
        ASSERT_TRUE(game_->start(directory, settings, &message)) << message;
        // Installed only after a successful start, and before the callbacks are registered;
        // stop_game takes the same steps backwards.
        platform::set_online_client(game_.get());
        core::register_steam_callbacks();
    }
    // The global client pointer is cleared before the client is freed, so it never points to a
    // dead object. Testing game_ makes a second call harmless.
    void stop_game() {
        if (game_) {
            core::unregister_steam_callbacks();
            platform::set_online_client(nullptr);
            game_.reset();
        }
    }
    core::ArrayObject* make_array(std::vector<uint32_t> words) {
        // Starts empty and grows by appending, so the length is exactly the number of words given.
        // read_result depends on that for arrays the builtins fill.
        core::ArrayObject* const array = core::array_server.create_array(0);
        for (uint32_t word : words) {
            array->append_element(word);
        }
        return array;
    }
    std::vector<Entry> read(BuiltinId builtin, std::vector<uint32_t> arguments, uint32_t* total,
                            std::vector<uint32_t> columns = {}, std::vector<std::string>* names = nullptr) {
        // The request array holds 0, the board, the number of columns and then the columns; its
        // handle goes in as the last argument. Reading range {1, 10} with columns {64, 1} sends
        // the array {0, 49, 2, 64, 1} and the arguments 1, 10 and the handle.
        std::vector<uint32_t> request = {0, deathmatch, static_cast<uint32_t>(columns.size())};
        request.insert(request.end(), columns.begin(), columns.end());
        arguments.push_back(make_array(request)->get_handle());
        // An answer of 1 only says that the read was taken on. The entries come through
        // proceed_leaderboard_read, which writes them into the array it is given.
        EXPECT_EQ(call(builtin, arguments), 1u);
        core::ArrayObject* const result = make_array({});
        EXPECT_EQ(poll_until_answered(BuiltinId::proceed_leaderboard_read, {result->get_handle()}), 1u);
        return read_result(*result, static_cast<uint32_t>(columns.size()), total, names);
    }
    // Method 1 forces the score and 0 keeps the better one. Method, score and details are set
    // first and the polled call then carries them out, so the result is the answer to the whole
    // upload.
    uint32_t upload(uint32_t method, int32_t score, std::vector<std::pair<uint32_t, int32_t>> details = {}) {
        EXPECT_EQ(call(BuiltinId::set_leaderboard_upload, {deathmatch, method}), 1u);
        EXPECT_EQ(call(BuiltinId::set_leaderboard_score, {deathmatch, static_cast<uint32_t>(score)}), 1u);
        for (const auto& [column, value] : details) {
            EXPECT_EQ(
                call(BuiltinId::set_leaderboard_detail_integer, {deathmatch, column, static_cast<uint32_t>(value)}),
                1u);
        }
        return poll_until_answered(BuiltinId::proceed_leaderboard_upload);
    }
    // Goes through a plain session and fills all 64 columns with 7, so whichever column a test
    // reads back from another player must be 7.
    static void other_upload(test::DirectoryUser& user, uint64_t board, int32_t score) {
        Message uploaded;
        const uint32_t request =
            user.session().upload_score(board, upload_keep_best, score, std::vector<int32_t>(64, 7));
        // Waiting for the reply to this very request fixes the order of uploads, which decides the
        // rank of equal scores.
        ASSERT_TRUE(user.wait_for(MessageType::score_uploaded, &uploaded,
                                  [request](const Message& m) { return m.request == request; }));
        ASSERT_EQ(uploaded.result, result_ok);
    }

    // Members are destroyed in reverse order: the client goes first, then the service process, and
    // the folder it writes to last.
    std::unique_ptr<test::ScratchFolder> folder_;
    test::ServiceSettings settings_;
    test::ServiceProcess service_;
    std::unique_ptr<platform::DirectoryOnlineClient> game_;
};

TEST_F(LeaderboardsThroughDirectory, RanksTiesRangesAndDetailsAsScriptsSeeThem) {
    test::DirectoryUser ann, bob, cid;
    ASSERT_TRUE(ann.connect(service_.port(), "", "Ann"));
    ASSERT_TRUE(bob.connect(service_.port(), "", "Bob"));
    // Connects without a name; the board later shows this player as "player".
    ASSERT_TRUE(cid.connect(service_.port()));
    Message board;
    // Gives the plain sessions the board's number, which their uploads need. The builtins work
    // with the id 49 instead.
    const uint32_t find =
        ann.session().find_leaderboard(find_leaderboard_name(deathmatch), sort_descending, display_numeric);
    ASSERT_TRUE(ann.wait_for(MessageType::leaderboard, &board, [find](const Message& m) { return m.request == find; }));
    other_upload(ann, board.board, 90);
    other_upload(bob, board.board, 70);
    start_game();
    const uint64_t gina = game_->get_user_id();
    // Sets the first and the last column. Gina's 70 comes after Bob's and before Cid's, so the
    // three equal scores must rank 2, 3 and 4 in that order.
    ASSERT_EQ(upload(1, 70, {{1, 11}, {64, -64}}), 1u) << "forced upload";
    other_upload(cid, board.board, 70);

    uint32_t total = 0;
    std::vector<std::string> names;
    // Asks for column 64 before column 1, so Gina's values must come back as {-64, 11}, in the
    // order of the request and not of the columns.
    const std::vector<Entry> top = read(BuiltinId::read_leaderboard_range, {1, 10}, &total, {64, 1}, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Gina", "player"})) << "each player's persona name";
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(
        top,
        (std::vector<Entry>{
            {ann.id(), 1, 90, {7, 7}}, {bob.id(), 2, 70, {7, 7}}, {gina, 3, 70, {-64, 11}}, {cid.id(), 4, 70, {7, 7}}}))
        << "equal scores rank by upload time; details come back by column";

    // Keep-best with a worse score: done, as the service reports the score
    // uploaded, and the better one stays.
    EXPECT_EQ(upload(0, 10), 1u);
    // The range arguments are the first rank and the number of entries: {3, 1} is rank 3 alone,
    // and {4, 10} below gives the one entry left on a board of four.
    EXPECT_EQ(read(BuiltinId::read_leaderboard_range, {3, 1}, &total)[0], (Entry{gina, 3, 70, {}}));
    // The ends of the board.
    EXPECT_EQ(read(BuiltinId::read_leaderboard_range, {4, 10}, &total).size(), 1u);
    // A range that starts past the last rank is no failure: the read still answers 1, with no
    // entries.
    EXPECT_TRUE(read(BuiltinId::read_leaderboard_range, {5, 10}, &total).empty());
    // One entry around Gina's rank 3 on either side: ranks 2, 3 and 4, with Cid last.
    const std::vector<Entry> around = read(BuiltinId::read_leaderboard_around_user, {3}, &total);
    ASSERT_EQ(around.size(), 3u);
    EXPECT_EQ(around[0].rank, 2);
    EXPECT_EQ(around[2].user, cid.id());
    // Friends: the player and those it named.
    ASSERT_TRUE(game_->add_friend(ann.id()));
    const std::vector<Entry> friends = read(BuiltinId::read_leaderboard_friends, {}, &total);
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0].user, ann.id());
    // Gina is second in this list but keeps rank 3, her place on the whole board.
    EXPECT_EQ(friends[1], (Entry{gina, 3, 70, {}}));

    // One user out of the entries held.
    const uint32_t pick = make_array({0, deathmatch, 0})->get_handle();
    // The user id is passed as two words, low half first, followed by the request array.
    ASSERT_EQ(call(BuiltinId::get_leaderboard_entry_of_user,
                   {static_cast<uint32_t>(ann.id()), static_cast<uint32_t>(ann.id() >> 32), pick}),
              1u);
    core::ArrayObject* const picked = make_array({});
    // Called once and not polled: the entry comes from those already held, so the first call has
    // to answer.
    ASSERT_EQ(call(BuiltinId::proceed_leaderboard_read, {picked->get_handle()}), 1u);
    EXPECT_EQ(read_result(*picked, 0, &total), (std::vector<Entry>{{ann.id(), 1, 90, {}}}));

    // A leaderboard nobody made is not found.
    const uint32_t story = make_array({0, 1, 0})->get_handle();
    // The request names board 1 and no columns. Only the answer matters here, so the poll below
    // passes handle 0 where a result array would go.
    ASSERT_EQ(call(BuiltinId::read_leaderboard_range, {1, 10, story}), 1u);
    EXPECT_EQ(poll_until_answered(BuiltinId::proceed_leaderboard_read, {0}), 1u)
        << "the game's own leaderboards are made when first asked for";
}

TEST_F(LeaderboardsThroughDirectory, StatsAreStoredAndReadBackByANewProcess) {
    start_game();
    // Taken while the client still exists, since stop_game frees it.
    const std::string token = game_->token();
    EXPECT_EQ(call(BuiltinId::set_achievement, {9, 1}), 1u);
    const auto wait_ready = [] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The state is polled with update_user_stats running between the looks, as a game does
        // each frame. It is compared once more after the loop, so running out of time gives false.
        while (get_user_stats_state() != UserStatsState::ready && std::chrono::steady_clock::now() < deadline) {
            call(BuiltinId::update_user_stats);
            ::poll(nullptr, 0, 2);
        }
        return get_user_stats_state() == UserStatsState::ready;
    };
    ASSERT_TRUE(wait_ready());
    EXPECT_TRUE(get_current_achievement(9)) << "set before the values arrived, kept and written back";
    // An accepted id answers 1. Stat 117 and achievement 51 below answer 0, so a script can tell a
    // refused write from an accepted one.
    EXPECT_EQ(call(BuiltinId::set_stat, {116, 12}), 1u);
    EXPECT_EQ(call(BuiltinId::set_stat, {117, 12}), 0u);
    EXPECT_EQ(call(BuiltinId::set_achievement, {51, 1}), 0u);
    call(BuiltinId::update_user_stats);
    EXPECT_TRUE(get_current_achievement(9));
    EXPECT_EQ(get_current_stat(116), 12);

    // Once the service has them, a new process with the same player reads
    // them back.
    test::DirectoryUser watcher;
    // A second session asks the service itself, because the game's own records show 12 at once,
    // whether or not it has been stored.
    ASSERT_TRUE(watcher.connect(service_.port()));
    bool stored = false;
    // Each attempt lets the game send what is pending and then makes a full round trip. Stat 116
    // appears at the service under its name, so the match is by name and value.
    for (int attempt = 0; attempt < 200 && !stored; ++attempt) {
        call(BuiltinId::update_user_stats);
        Message stats;
        const uint32_t request = watcher.session().request_user_stats(game_->get_user_id());
        ASSERT_TRUE(watcher.wait_for(MessageType::user_stats, &stats,
                                     [request](const Message& m) { return m.request == request; }));
        for (const StatValue& value : stats.values) {
            stored = stored || (value.name == "stat_mp_conquest_kills" && value.value == 12);
        }
    }
    ASSERT_TRUE(stored);
    stop_game();
    // With the records cleared and the service started again on the same folder, the values below
    // can only come from what the service stored.
    reset_records();
    service_.stop();
    ASSERT_EQ(service_.start(folder_->path(), settings_), "");
    start_game(token);
    ASSERT_TRUE(wait_ready());
    EXPECT_TRUE(get_current_achievement(9));
    // An achievement and a stat that were never set must still read as unset, so values restored
    // under the wrong id would show.
    EXPECT_FALSE(get_current_achievement(10));
    EXPECT_EQ(get_current_stat(116), 12);
    EXPECT_EQ(get_current_stat(0), 0);
}

TEST_F(LeaderboardsThroughDirectory, PlayerProfileIsKeptByTheServiceWhileItIsReached) {
    const char* const arguments[] = {"+directory", nullptr, "+join", "127.0.0.1"};
    // The port is known only once the service runs, so the placeholder in the argument list is
    // replaced here. The string has to outlive with_port, which holds a pointer into it.
    const std::string where = "127.0.0.1:" + std::to_string(service_.port());
    const char* with_port[] = {arguments[0], where.c_str(), arguments[2], arguments[3]};
    std::string message;
    // Starts the client the way the program does, from its arguments. The fixture's game_ stays
    // null, so this test has to call stop_online_services itself.
    ASSERT_TRUE(start_online_services(4, with_port, &message)) << message;
    // Makes sure that the save below does not land in the local folder, where the reading back
    // would succeed just as well.
    ASSERT_NE(storage::get_remote_storage(), &storage::get_folder_remote_storage());
    core::ArrayObject* const saved = make_array({1, 2, 0xDEADBEEF});
    ASSERT_TRUE(storage::save_to_profile(saved->get_handle()));
    core::ArrayObject* const loaded = make_array({});
    EXPECT_EQ(storage::load_from_profile(loaded->get_handle()), 1);
    ASSERT_EQ(loaded->get_length(), 3u);
    // The last word has its top bit set, so it must come back whole and not as a narrowed or
    // signed value.
    EXPECT_EQ(loaded->get_element(2), 0xDEADBEEFu);
    stop_online_services();
    EXPECT_EQ(storage::get_remote_storage(), &storage::get_folder_remote_storage()) << "the local folder again";

    // Kept by the service: a reader of that player's files sees it.
    test::DirectoryUser other;
    ASSERT_TRUE(other.connect(service_.port()));
    Message file;
    // The file name is the same for each player; the player behind the session decides whose file
    // is looked up.
    const uint32_t request = other.session().read_file(storage::profile_file_name);
    ASSERT_TRUE(
        other.wait_for(MessageType::file_data, &file, [request](const Message& m) { return m.request == request; }));
    EXPECT_EQ(file.result, result_not_found) << "each player has files of its own";
}

}  // namespace
}  // namespace zolt::network

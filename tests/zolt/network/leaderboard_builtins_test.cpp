// The leaderboard, stats, achievement and overlay builtins as scripts call
// them: offline, and against a scripted online client that answers each
// library call the way the online services do.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/online/online_client.h"
#include "support/builtin_call.h"
#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/script_objects/array_object.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/network/user_stats.h"
#include "zolt/renderer/graphics_library/game_window.h"

namespace zolt::network {
namespace {

using core::BuiltinId;
using test::BuiltinCall;
using test::untouched_register;

constexpr uint32_t id(BuiltinId builtin) {
    return static_cast<uint32_t>(builtin);
}

// The builtins answer in an unsigned 32-bit register, so the script's -1 (unavailable or failed)
// has to be compared as all bits set.
constexpr uint32_t minus_one = 0xFFFFFFFFu;

// Arguments top first, as the row lists them.
uint32_t invoke(BuiltinId builtin, const std::vector<uint32_t>& arguments) {
    // Each call gets a context of its own, so nothing carries over between calls except what the
    // builtins keep themselves. The first argument lands on top of the stack: {1, 10, request}
    // sets stack_index to 3 and puts 1 in slot 2, 10 in slot 1 and the request handle in slot 0.
    core::ScriptContext context;
    context.stack_index = static_cast<uint32_t>(arguments.size());
    for (size_t depth = 0; depth < arguments.size(); ++depth) {
        context.stack[context.stack_index - 1 - depth] = arguments[depth];
    }
    // The registers start with a marker so that a builtin without a result can be told from one
    // that answers 0: the marker is still in register 0 afterwards.
    for (uint32_t& word : context.registers) {
        word = untouched_register;
    }
    core::call_builtin(context, id(builtin));
    return context.registers[0];
}

// The reader, the writer and the user stats keep their state outside any fixture, so without this
// a board chosen or a stat written in one test would be seen by the next.
void reset_records() {
    BuiltinCall call;
    call.call(id(BuiltinId::reset_leaderboard_reader));
    call.call(id(BuiltinId::reset_leaderboard_writer));
    call.call(id(BuiltinId::reset_user_stats));
}

// Goes through the window's own event handler, so the focus that is_overlay_active looks at
// changes the way a real activation would change it. That focus is not part of reset_records and
// stays as set when a test ends.
void set_window_active(bool active) {
    platform::WindowEvent event{};
    event.kind = active ? platform::WindowEventKind::activated : platform::WindowEventKind::deactivated;
    renderer::handle_window_event(event);
}

// Gives a test working script arrays and strings and cleared online records. No online client is
// installed here, so used directly it is the offline fixture; OnlineStatsBuiltins adds the client
// on top.
class ScriptArrays : public ::testing::Test {
protected:
    ScriptArrays() {
        core::array_server.register_server();
        core::string_server.register_server();
        reset_records();
    }
    // Undoes the constructor in reverse order, with the records reset while both object servers
    // are still registered. For the online fixture this runs after its own destructor, so the
    // reset happens with the client already removed.
    ~ScriptArrays() override {
        reset_records();
        core::string_server.unregister_server();
        core::array_server.unregister_server();
    }
    // Builds the array by appending, so its length is the number of words given. An empty list
    // yields an array of length 0, which is what a poll needs as its result array; requests are
    // passed as filled arrays.
    core::ArrayObject* make_array(std::vector<uint32_t> words) {
        core::ArrayObject* const array = core::array_server.create_array(0);
        for (uint32_t word : words) {
            array->append_element(word);
        }
        return array;
    }
    BuiltinCall call;
};

using OfflineOnlineBuiltins = ScriptArrays;

// The rows run from top to bottom against one shared writer, so their order matters. Board 7 is
// chosen first and the two refused choices after it leave it in place, which is why a score for 7
// is taken and one for 8 is not. After clear_leaderboard_upload no board is chosen and the same
// call for 8 answers 1.
TEST_F(OfflineOnlineBuiltins, EveryBuiltinGivesItsOfflineAnswer) {
    // All answers below assume that no client is installed, so the test stops here if one is.
    ASSERT_FALSE(is_steam_available());
    // A request holds a leading option word, the leaderboard number, the number of detail columns
    // and then that many column numbers. Here that is board 7 with one column, number 3.
    const uint32_t request = make_array({0, 7, 1, 3})->get_handle();
    const uint32_t result = make_array({})->get_handle();
    // Offline, a bad handle has to give the same answer as a good one, in the reads as well as in
    // the poll.
    const uint32_t not_an_array = 0x12345678;
    const struct {
        BuiltinId builtin;
        std::vector<uint32_t> arguments;
        uint32_t answer;
    } rows[] = {
        // Reads say "unavailable", and the poll ends at once so a waiting
        // script stops.
        {BuiltinId::read_leaderboard_range, {1, 10, request}, minus_one},
        {BuiltinId::read_leaderboard_range, {1, 10, not_an_array}, minus_one},
        {BuiltinId::get_leaderboard_entry_of_user, {5, 0x01100001, request}, minus_one},
        {BuiltinId::read_leaderboard_around_user, {10, request}, minus_one},
        {BuiltinId::read_leaderboard_friends, {request}, minus_one},
        {BuiltinId::proceed_leaderboard_read, {result}, minus_one},
        {BuiltinId::proceed_leaderboard_read, {0}, minus_one},
        {BuiltinId::proceed_leaderboard_read, {not_an_array}, minus_one},
        {BuiltinId::cancel_leaderboard_read, {}, untouched_register},
        // The upload is prepared offline all the same; only the poll fails.
        {BuiltinId::set_leaderboard_upload, {7, 0}, 1},
        {BuiltinId::set_leaderboard_upload, {7, 2}, 0},
        {BuiltinId::set_leaderboard_upload, {53, 0}, 0},
        {BuiltinId::set_leaderboard_score, {7, 1234}, 1},
        {BuiltinId::set_leaderboard_score, {8, 1234}, 0},
        {BuiltinId::set_leaderboard_detail_integer, {7, 64, 5}, 1},
        {BuiltinId::set_leaderboard_detail_integer_twin, {7, 65, 5}, 0},
        {BuiltinId::set_leaderboard_detail_float, {7, 1, test::float_word(1.5f)}, 1},
        {BuiltinId::proceed_leaderboard_upload, {}, minus_one},
        {BuiltinId::clear_leaderboard_upload, {}, 1},
        {BuiltinId::set_leaderboard_score, {8, 1234}, 1},
        {BuiltinId::cancel_leaderboard_upload, {}, untouched_register},
        {BuiltinId::reset_leaderboard_writer, {}, untouched_register},
        {BuiltinId::open_overlay_dialog, {7}, untouched_register},
        {BuiltinId::open_overlay_to_user, {1, 0x01100001, 0}, untouched_register},
        {BuiltinId::set_achievement, {1, 1}, 1},
        {BuiltinId::set_achievement, {50, 1}, 1},
        {BuiltinId::set_achievement, {51, 1}, 0},
        {BuiltinId::set_achievement, {0, 1}, 0},
        {BuiltinId::set_stat, {0, 5}, 1},
        {BuiltinId::set_stat, {116, 5}, 1},
        {BuiltinId::set_stat, {117, 5}, 0},
        {BuiltinId::update_user_stats, {}, untouched_register},
        {BuiltinId::reset_user_stats, {}, untouched_register},
    };
    // The builtin's number is added to the message because a failing row otherwise shows just two
    // words.
    for (const auto& row : rows) {
        EXPECT_EQ(invoke(row.builtin, row.arguments), row.answer) << "builtin " << id(row.builtin);
    }
    // The reader was not reset by any row, so it still shows the offline state, while the writer's
    // last row put it back to the start.
    EXPECT_EQ(get_leaderboard_reader_state(), LeaderboardReaderState::unavailable);
    EXPECT_EQ(get_leaderboard_writer_state(), LeaderboardWriterState::not_started) << "after its reset";
    // The failed polls must leave the script's result array empty.
    EXPECT_EQ(core::array_server.get_typed_object(result)->get_length(), 0u);
}

// Offline, an update moves the stats to unavailable, and neither a later write nor another update
// gets them out of it. Only the reset returns them to not_started, from where a new attempt can
// begin.
TEST_F(OfflineOnlineBuiltins, UserStatsBecomeUnavailableUntilReset) {
    call.call(id(BuiltinId::update_user_stats));
    EXPECT_EQ(get_user_stats_state(), UserStatsState::unavailable);
    call.call(id(BuiltinId::set_achievement), {1, 3});
    call.call(id(BuiltinId::update_user_stats));
    EXPECT_EQ(get_user_stats_state(), UserStatsState::unavailable);
    EXPECT_FALSE(get_current_achievement(3));
    call.call(id(BuiltinId::reset_user_stats));
    EXPECT_EQ(get_user_stats_state(), UserStatsState::not_started);
}

// Without a client the answer rests on window focus alone: unfocused gives 1, focused gives 0. The
// test switches there and back, so a value remembered from the first call would be noticed.
TEST_F(OfflineOnlineBuiltins, OverlayCountsAsActiveWhileTheWindowHasNoFocus) {
    set_window_active(false);
    EXPECT_EQ(call.call(id(BuiltinId::is_overlay_active)).word(), 1u);
    set_window_active(true);
    EXPECT_EQ(call.call(id(BuiltinId::is_overlay_active)).word(), 0u) << "no overlay without online services";
    set_window_active(false);
    EXPECT_EQ(call.call(id(BuiltinId::is_overlay_active)).word(), 1u);
}

// Answers every library call the way the online services do, with call
// results and callbacks queued until the next run_callbacks.
class ScriptedStatsClient final : public platform::OnlineClient {
public:
    // Keeps an entry together with its detail columns, because the getter hands them out through
    // two separate pointers.
    struct Row {
        platform::LeaderboardEntry entry;
        int32_t details[platform::leaderboard_detail_limit] = {};
    };

    bool is_available() const override { return true; }
    // The player is user 1, so a row added for user 1 counts as the player's own entry.
    platform::OnlineId get_user_id() const override { return platform::make_user_id(1); }
    const char* get_persona_name() const override { return "Ann"; }
    platform::PeerNetworking* get_client_networking() override { return nullptr; }
    platform::PeerNetworking* get_game_server_networking() override { return nullptr; }
    platform::OnlineId get_game_server_id() const override { return 0; }
    // Takes the whole queue before delivering, so an answer queued by a handler waits for the next
    // run. A leaderboard read therefore needs two runs: one delivers the found board, upon which
    // the download is asked for, and the next delivers the download.
    void run_callbacks() override {
        std::deque<platform::OnlineCallback> due;
        due.swap(queued);
        for (const platform::OnlineCallback& callback : due) {
            // With no handler set, the answers due are dropped, not kept for later.
            if (handler != nullptr) {
                handler(context, callback);
            }
        }
    }
    void set_callback_handler(platform::OnlineCallbackHandler new_handler, void* new_context) override {
        handler = new_handler;
        context = new_context;
    }
    // Wider than 24 bits on purpose of the stats answer below, which carries the low 24 bits:
    // 0x1234567 here becomes 0x234567 there.
    uint32_t get_app_id() const override { return 0x1234567; }
    bool is_logged_on() const override { return logged_on; }
    bool has_user_stats() const override { return true; }

    // Board number n gets the handle 0x100 + n, so board 37 is 0x125, and the other methods
    // subtract 0x100 to get the number back. The call number returned is also put into the
    // callback, which lets the receiver match the answer to its request.
    uint64_t find_leaderboard(const char* name) override {
        const uint64_t call = next_call++;
        platform::OnlineCallback callback{platform::OnlineCallbackId::leaderboard_found, call};
        callback.result = 1;
        // A name that is not in the table gives number 0 and so handle 0x100, still reported as
        // found.
        callback.subject = 0x100 + board_number(name);
        queued.push_back(callback);
        return call;
    }
    // Handle 0x100 stands for number 0, which has no name, so it yields an empty string.
    std::string get_leaderboard_name(uint64_t leaderboard) const override {
        const char* const name = find_leaderboard_name(static_cast<uint32_t>(leaderboard - 0x100));
        return name != nullptr ? name : "";
    }
    int32_t get_leaderboard_entry_count(uint64_t) const override { return 500; }
    // Records what was asked and then reports every row the test added, whatever the range. A test
    // can thus make the service deliver more entries than were requested.
    uint64_t download_leaderboard_entries(uint64_t leaderboard, platform::LeaderboardRequestKind kind, int32_t start,
                                          int32_t end) override {
        downloads.push_back({static_cast<uint32_t>(leaderboard - 0x100), kind, start, end});
        const uint64_t call = next_call++;
        platform::OnlineCallback callback{platform::OnlineCallbackId::leaderboard_downloaded, call, leaderboard};
        // The entry count travels in the result field; the entries themselves are fetched one by
        // one through get_downloaded_leaderboard_entry.
        callback.result = static_cast<uint32_t>(rows.size());
        queued.push_back(callback);
        return call;
    }
    bool get_downloaded_leaderboard_entry(uint64_t, uint32_t index, platform::LeaderboardEntry* entry, int32_t* details,
                                          uint32_t limit) const override {
        if (index >= rows.size()) {
            return false;
        }
        *entry = rows[index].entry;
        // The limit must not exceed leaderboard_detail_limit, since that is the size of the array
        // copied from.
        std::copy(rows[index].details, rows[index].details + limit, details);
        return true;
    }
    // The details are copied into the record because the pointer belongs to the caller and may not
    // outlive the call.
    uint64_t upload_leaderboard_score(uint64_t leaderboard, platform::LeaderboardUploadMethod method, int32_t score,
                                      const int32_t* details, uint32_t count) override {
        uploads.push_back({static_cast<uint32_t>(leaderboard - 0x100), method, score,
                           std::vector<int32_t>(details, details + count)});
        const uint64_t call = next_call++;
        platform::OnlineCallback callback{platform::OnlineCallbackId::leaderboard_uploaded, call, leaderboard};
        // Success and storing are reported separately: an upload can succeed while the service
        // keeps an older score. In that case result is 1 and flags is 0, and value still holds the
        // score that was sent.
        callback.result = upload_succeeds ? 1 : 0;
        callback.value = static_cast<uint32_t>(score);
        callback.flags = upload_stores ? 1 : 0;
        queued.push_back(callback);
        return call;
    }
    // Only user 2 has a name; any other user gives an empty string, which covers the case of a
    // name the service does not know.
    std::string get_friend_persona_name(platform::OnlineId user) const override {
        return user == platform::make_user_id(2) ? "Bob" : "";
    }
    bool request_current_stats() override {
        // The stats answer is identified by the low 24 bits of the app id instead of a call
        // number.
        platform::OnlineCallback callback{platform::OnlineCallbackId::user_stats_received, get_app_id() & 0xFFFFFFu};
        callback.result = 1;
        queued.push_back(callback);
        return true;
    }
    // A name without a value reads as not achieved and the call still succeeds; get_stat treats a
    // missing stat as 0 in the same way.
    bool get_achievement(const char* name, bool* achieved) const override {
        *achieved = achievements.count(name) != 0 && achievements.at(name);
        return true;
    }
    bool get_stat(const char* name, int32_t* value) const override {
        *value = stats.count(name) != 0 ? stats.at(name) : 0;
        return true;
    }
    // The attempt is logged before the refusal, so writes shows how often a refused achievement
    // was tried, while achievements keeps its old value.
    bool set_achievement(const char* name) override {
        writes.push_back(std::string("+") + name);
        if (refuse_achievements) {
            return false;
        }
        achievements[name] = true;
        return true;
    }
    bool clear_achievement(const char* name) override {
        writes.push_back(std::string("-") + name);
        achievements[name] = false;
        return true;
    }
    bool set_stat(const char* name, int32_t value) override {
        writes.push_back(std::string(name) + "=" + std::to_string(value));
        stats[name] = value;
        return true;
    }
    // Counts the calls, because the tests check that a batch of changes is stored once and an
    // unchanged set not at all.
    bool store_stats() override {
        ++stores;
        return true;
    }
    void activate_overlay(const char* dialog) override { overlays.push_back(dialog); }
    void activate_overlay_to_user(const char* kind, platform::OnlineId user) override {
        overlays.push_back(std::string(kind) + ":" + std::to_string(user));
    }

    // Searches the table under test by name. It needs a name for every number from 1 to
    // leaderboard_count, since a std::string must not be built from null. No match gives 0, which
    // is no valid board.
    static uint32_t board_number(const char* name) {
        for (uint32_t number = 1; number <= leaderboard_count; ++number) {
            if (std::string(find_leaderboard_name(number)) == name) {
                return number;
            }
        }
        return 0;
    }

    struct Upload {
        uint32_t leaderboard;
        platform::LeaderboardUploadMethod method;
        int32_t score;
        std::vector<int32_t> details;
    };
    bool logged_on = true;
    bool upload_succeeds = true;
    // Whether the service stores the score uploaded (keep best keeps a better one).
    bool upload_stores = true;
    bool refuse_achievements = false;
    std::vector<Row> rows;
    // Uses the reader's own request type, so a test can compare board, kind, start and end
    // directly.
    std::vector<LeaderboardReadRequest> downloads;
    std::vector<Upload> uploads;
    std::map<std::string, bool> achievements;
    std::map<std::string, int32_t> stats;
    std::vector<std::string> writes;
    std::vector<std::string> overlays;
    int stores = 0;
    // Public so that a test can queue a callback the service sends unasked, such as the overlay
    // opening.
    std::deque<platform::OnlineCallback> queued;

private:
    platform::OnlineCallbackHandler handler = nullptr;
    void* context = nullptr;
    // Starts at 1, so no request is given call number 0.
    uint64_t next_call = 1;
};

// Adds the scripted client to the script fixture. The base constructor has run by then, so the
// records are reset before the client exists and start out as not_started, not as unavailable.
class OnlineStatsBuiltins : public ScriptArrays {
protected:
    OnlineStatsBuiltins() {
        // The client is installed before the callbacks are registered, so that registering finds
        // it.
        platform::set_online_client(&client);
        core::register_steam_callbacks();
    }
    // Runs before the client member is destroyed: the callbacks are unregistered while the client
    // is still installed, then the pointer is cleared so nothing refers to it afterwards.
    ~OnlineStatsBuiltins() override {
        core::unregister_steam_callbacks();
        platform::set_online_client(nullptr);
    }
    // Polls the builtin until it answers done or failed.
    uint32_t poll(BuiltinId builtin, std::vector<uint32_t> arguments = {}) {
        // An answer of 0 means still busy. Nothing here runs the callbacks, so the polled builtin
        // has to make progress by itself on each call. Ten attempts keep a stuck request from
        // hanging the test; the 0 returned then fails the caller's check for 1 or -1.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const uint32_t answer = invoke(builtin, arguments);
            if (answer != 0) {
                return answer;
            }
        }
        return 0;
    }
    // Gives each detail a value that names its origin: column c, counted from 1, of user u holds u
    // * 1000 + c. Column 3 of user 2 is 2003 and column 64 of user 3 is 3064, so a mixed-up row or
    // column shows in the number.
    void add_row(uint32_t user, int32_t rank, int32_t score) {
        ScriptedStatsClient::Row row;
        row.entry = {platform::make_user_id(user), rank, score, 64};
        for (uint32_t column = 0; column < 64; ++column) {
            row.details[column] = static_cast<int32_t>(user * 1000 + column + 1);
        }
        client.rows.push_back(row);
    }
    ScriptedStatsClient client;
};

// Start and end are both inclusive. A range of 100 from 491 ends at 491 + 100 - 1 = 590. Around
// the user, the count is split with the extra entry below the player: 10 gives -4 to 5, 4 gives -1
// to 2, and 1 gives just the player, 0 to 0.
TEST_F(OnlineStatsBuiltins, RequestsAskTheLibraryForCountEntries) {
    const uint32_t request = make_array({0, 37, 0})->get_handle();
    const struct {
        BuiltinId builtin;
        std::vector<uint32_t> arguments;
        platform::LeaderboardRequestKind kind;
        int32_t start, end;
    } rows[] = {
        {BuiltinId::read_leaderboard_range, {1, 10, request}, platform::LeaderboardRequestKind::global, 1, 10},
        {BuiltinId::read_leaderboard_range, {491, 100, request}, platform::LeaderboardRequestKind::global, 491, 590},
        {BuiltinId::read_leaderboard_around_user, {10, request}, platform::LeaderboardRequestKind::around_user, -4, 5},
        {BuiltinId::read_leaderboard_around_user, {1, request}, platform::LeaderboardRequestKind::around_user, 0, 0},
        {BuiltinId::read_leaderboard_around_user, {4, request}, platform::LeaderboardRequestKind::around_user, -1, 2},
        {BuiltinId::read_leaderboard_friends, {request}, platform::LeaderboardRequestKind::friends, 0, 0},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(invoke(row.builtin, row.arguments), 1u);
        EXPECT_EQ(invoke(row.builtin, row.arguments), 0u) << "busy while a request runs";
        // Finishes the request before the next row, which would otherwise be turned away as busy.
        // Handle 0 polls without a result array.
        ASSERT_EQ(poll(BuiltinId::proceed_leaderboard_read, {0}), 1u);
        ASSERT_FALSE(client.downloads.empty());
        EXPECT_EQ(client.downloads.back().leaderboard, 37u);
        EXPECT_EQ(client.downloads.back().kind, row.kind);
        EXPECT_EQ(client.downloads.back().start, row.start);
        EXPECT_EQ(client.downloads.back().end, row.end);
    }
    // The refused requests below must not reach the library, so the number of downloads is
    // compared again at the end.
    const size_t asked = client.downloads.size();
    // The count must lie in 1 to 100: 0 and 101 are both refused.
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 0, request}), minus_one);
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 101, request}), minus_one);
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_around_user, {0, request}), minus_one);
    // The following requests each break one rule of the request array: an option word of 2, board
    // 53 when the last is 52, column 65 when the last is 64, and a column count of 2 with one
    // column given.
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 10, make_array({2, 37, 0})->get_handle()}), minus_one);
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 10, make_array({0, 53, 0})->get_handle()}), minus_one);
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 10, make_array({0, 37, 1, 65})->get_handle()}), minus_one);
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 10, make_array({0, 37, 2, 1})->get_handle()}), minus_one)
        << "a column missing";
    EXPECT_EQ(invoke(BuiltinId::proceed_leaderboard_read, {0}), 1u) << "nothing pending";
    EXPECT_EQ(client.downloads.size(), asked);
}

// The result starts with the board's total entry count (500, not the rows delivered) and the
// number of entries. Each entry then takes 6 words, user id low and high, rank, score low and
// high, name, plus 2 per column. Two entries with two columns give 2 + 2 * (6 + 2 * 2) = 22 words.
TEST_F(OnlineStatsBuiltins, DownloadFillsTheResultArrayWithNamesAndChosenColumns) {
    add_row(2, 1, 900);
    add_row(3, 2, -5);
    // Columns come back in the order requested, here 3 and then 1: the word 0x10001 also delivers
    // column 1, as 2001 and 3001 show. The score -5 is widened with its sign, so its high word is
    // all ones.
    ASSERT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 2, make_array({1, 49, 2, 3, 0x10001})->get_handle()}), 1u);
    core::ArrayObject* const result = make_array({});
    ASSERT_EQ(poll(BuiltinId::proceed_leaderboard_read, {result->get_handle()}), 1u);
    const uint64_t bob = platform::make_user_id(2);
    const uint64_t carl = platform::make_user_id(3);
    const std::vector<uint32_t> expected = {
        500,
        2,
        static_cast<uint32_t>(bob),
        static_cast<uint32_t>(bob >> 32),
        1,
        900,
        0,
        0 /* name */,
        2003,
        0,
        2001,
        0,
        static_cast<uint32_t>(carl),
        static_cast<uint32_t>(carl >> 32),
        2,
        static_cast<uint32_t>(-5),
        minus_one,
        0 /* name */,
        3003,
        0,
        3001,
        0,
    };
    ASSERT_EQ(result->get_length(), expected.size());
    for (uint32_t index = 0; index < expected.size(); ++index) {
        // The name slots hold string handles whose values can't be known in advance, so their text
        // is compared. They sit at 2 + 5 = 7 and, one entry of 10 words later, at 17.
        if (index == 7 || index == 17) {
            core::String* const name = core::string_server.get_typed_object(result->get_element(index));
            ASSERT_NE(name, nullptr);
            char text[core::string_utf8_buffer_size];
            name->to_utf8(text);
            EXPECT_STREQ(text, index == 7 ? "Bob" : "");
            continue;
        }
        EXPECT_EQ(result->get_element(index), expected[index]) << "element " << index;
    }

    // Picking one user out of the entries held.
    const uint32_t same_board = make_array({0, 49, 1, 64})->get_handle();
    // Needs no new download: the entry is taken from those still held for board 49, so a single
    // poll already answers 1. The request may choose other columns than the download did.
    ASSERT_EQ(invoke(BuiltinId::get_leaderboard_entry_of_user,
                     {static_cast<uint32_t>(carl), static_cast<uint32_t>(carl >> 32), same_board}),
              1u);
    core::ArrayObject* const picked = make_array({});
    ASSERT_EQ(invoke(BuiltinId::proceed_leaderboard_read, {picked->get_handle()}), 1u);
    // Two leading words, six for the entry and two for the one column. Element 4 is Carl's rank
    // and element 8 his column 64.
    ASSERT_EQ(picked->get_length(), 2u + 6 + 2);
    EXPECT_EQ(picked->get_element(1), 1u);
    EXPECT_EQ(picked->get_element(4), 2u);
    EXPECT_EQ(picked->get_element(8), 3064u);
    EXPECT_EQ(invoke(BuiltinId::get_leaderboard_entry_of_user, {5, 0, make_array({0, 48, 0})->get_handle()}), minus_one)
        << "another leaderboard than the one held";
    // A user who is not among the entries is accepted as a request and fails at the poll, whereas
    // a wrong board is refused at once.
    ASSERT_EQ(invoke(BuiltinId::get_leaderboard_entry_of_user, {5, 0, same_board}), 1u);
    EXPECT_EQ(invoke(BuiltinId::proceed_leaderboard_read, {0}), minus_one) << "no such user held";

    // A result array that already has storage is refused.
    ASSERT_EQ(invoke(BuiltinId::read_leaderboard_friends, {same_board}), 1u);
    EXPECT_EQ(poll(BuiltinId::proceed_leaderboard_read, {make_array({1})->get_handle()}), minus_one);
}

// The range asks for 5 entries, but the scripted service reports all 101, one over the limit. The
// poll fails, and the reader goes back to ready so that another read can start.
TEST_F(OnlineStatsBuiltins, DownloadOfMoreThanAHundredEntriesFails) {
    for (uint32_t user = 0; user < 101; ++user) {
        add_row(user + 2, static_cast<int32_t>(user + 1), 10);
    }
    ASSERT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 5, make_array({0, 1, 0})->get_handle()}), 1u);
    EXPECT_EQ(poll(BuiltinId::proceed_leaderboard_read, {0}), minus_one);
    EXPECT_EQ(get_leaderboard_reader_state(), LeaderboardReaderState::ready);
}

TEST_F(OnlineStatsBuiltins, ReaderWaitsForTheLogonAndCancelDropsTheAnswer) {
    client.logged_on = false;
    const uint32_t request = make_array({0, 1, 0})->get_handle();
    // Before the logon the answer is 0, the same as for busy, so a script simply tries again; no
    // request is started.
    EXPECT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 5, request}), 0u);
    EXPECT_EQ(get_leaderboard_reader_state(), LeaderboardReaderState::not_started);
    client.logged_on = true;
    ASSERT_EQ(invoke(BuiltinId::read_leaderboard_range, {1, 5, request}), 1u);
    EXPECT_EQ(invoke(BuiltinId::proceed_leaderboard_read, {0}), 0u);
    EXPECT_EQ(get_leaderboard_reader_state(), LeaderboardReaderState::waiting_for_find);
    // The answer to the search is still queued in the client when the read is cancelled. The next
    // poll delivers it, and it must not lead to a download.
    invoke(BuiltinId::cancel_leaderboard_read, {});
    EXPECT_EQ(get_leaderboard_reader_state(), LeaderboardReaderState::ready);
    EXPECT_EQ(invoke(BuiltinId::proceed_leaderboard_read, {0}), 1u) << "the late answer is ignored";
    EXPECT_TRUE(client.downloads.empty());
}

// Detail n goes to index n - 1. Setting detail 64 makes all 64 go out, although just 1 and 64 were
// given values; a float is sent as its bit pattern. The method word 0 stands for keep_best.
TEST_F(OnlineStatsBuiltins, UploadSendsScoreAndDetailsAndClearsOnlyOnSuccess) {
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_upload, {7, 0}), 1u);
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_score, {8, 5}), 0u) << "another leaderboard is chosen";
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_score, {7, static_cast<uint32_t>(-42)}), 1u);
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_detail_integer, {7, 64, 9}), 1u);
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_detail_float, {7, 1, test::float_word(2.5f)}), 1u);
    client.upload_succeeds = false;
    EXPECT_EQ(poll(BuiltinId::proceed_leaderboard_upload), minus_one);
    ASSERT_EQ(client.uploads.size(), 1u);
    EXPECT_EQ(client.uploads[0].leaderboard, 7u);
    EXPECT_EQ(client.uploads[0].method, platform::LeaderboardUploadMethod::keep_best);
    EXPECT_EQ(client.uploads[0].score, -42);
    ASSERT_EQ(client.uploads[0].details.size(), 64u);
    EXPECT_EQ(client.uploads[0].details[0], std::bit_cast<int32_t>(2.5f));
    EXPECT_EQ(client.uploads[0].details[63], 9);

    client.upload_succeeds = true;
    // This poll already starts the second attempt with the kept score, so changes and clearing are
    // refused until it ends.
    EXPECT_EQ(invoke(BuiltinId::proceed_leaderboard_upload, {}), 0u) << "a failed upload is kept for a retry";
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_score, {7, 1}), 0u) << "refused while the upload runs";
    EXPECT_EQ(invoke(BuiltinId::clear_leaderboard_upload, {}), 0u);
    EXPECT_EQ(poll(BuiltinId::proceed_leaderboard_upload), 1u);
    ASSERT_EQ(client.uploads.size(), 2u);
    EXPECT_EQ(client.uploads[1].score, -42);
    EXPECT_EQ(poll(BuiltinId::proceed_leaderboard_upload), minus_one) << "a success cleared the upload";
    // Success also drops the choice of board 7, so a score for board 8 is no longer refused.
    EXPECT_EQ(invoke(BuiltinId::set_leaderboard_score, {8, 5}), 1u);
}

// The overlay's score is the one the service keeps for the player: read
// from a download that holds the player's own entry, then replaced only by
// an upload the service stored.
TEST_F(OnlineStatsBuiltins, TheKeptScoreComesFromThePlayersOwnEntryAndStoredUploads) {
    constexpr uint32_t board = 37;
    int32_t kept = 0;
    // Until a download or an upload has shown the player's score there is nothing to report.
    EXPECT_FALSE(get_confirmed_leaderboard_score(board, &kept));
    add_row(1, 4, 10742);  // the player's own entry
    ASSERT_EQ(invoke(BuiltinId::read_leaderboard_around_user, {1, make_array({0, board, 0})->get_handle()}), 1u);
    ASSERT_EQ(poll(BuiltinId::proceed_leaderboard_read, {0}), 1u);
    ASSERT_TRUE(get_confirmed_leaderboard_score(board, &kept));
    EXPECT_EQ(kept, 10742);

    // Chooses the board anew each time, since a successful upload clears the choice. The poll
    // answers 1 whether or not the service stored the score.
    const auto upload = [&](int32_t score) {
        EXPECT_EQ(invoke(BuiltinId::set_leaderboard_upload, {board, 0}), 1u);
        EXPECT_EQ(invoke(BuiltinId::set_leaderboard_score, {board, static_cast<uint32_t>(score)}), 1u);
        EXPECT_EQ(poll(BuiltinId::proceed_leaderboard_upload), 1u);
    };
    client.upload_stores = false;
    upload(17861);
    ASSERT_TRUE(get_confirmed_leaderboard_score(board, &kept));
    EXPECT_EQ(kept, 10742) << "a worse time the service did not store";
    client.upload_stores = true;
    upload(9000);
    ASSERT_TRUE(get_confirmed_leaderboard_score(board, &kept));
    EXPECT_EQ(kept, 9000) << "a better time the service stored";
}

// Achievement 2 and stat 116 are the two values the service holds here. The first update sends the
// request and the second takes in the answer, so it takes two calls to get from not_started to
// ready.
TEST_F(OnlineStatsBuiltins, StatsAreReadOnceAndOnlyChangesWrittenBack) {
    client.achievements["achievement_operative"] = true;
    client.stats["stat_mp_conquest_kills"] = 12;
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(get_user_stats_state(), UserStatsState::waiting);
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(get_user_stats_state(), UserStatsState::ready);
    EXPECT_TRUE(get_current_achievement(2));
    EXPECT_EQ(get_current_stat(116), 12);
    EXPECT_TRUE(client.writes.empty()) << "what was read is not written back";

    // Writing the value already held is not a change and causes neither a write nor a store.
    invoke(BuiltinId::set_achievement, {2, 1});
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_TRUE(client.writes.empty());
    EXPECT_EQ(client.stores, 0) << "nothing changed, nothing stored";

    // Two changes go out in one update, achievements before stats, followed by a single store.
    invoke(BuiltinId::set_achievement, {2, 0});
    invoke(BuiltinId::set_stat, {116, 13});
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(client.writes, (std::vector<std::string>{"-achievement_operative", "stat_mp_conquest_kills=13"}));
    EXPECT_EQ(client.stores, 1);

    client.writes.clear();
    client.refuse_achievements = true;
    invoke(BuiltinId::set_achievement, {50, 1});
    invoke(BuiltinId::update_user_stats, {});
    // The second update must not try the refused achievement again, or a refusal would be repeated
    // on every update.
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(client.writes, (std::vector<std::string>{"+achievement_simple_jack"}))
        << "a refused write waits for the next change";
    client.refuse_achievements = false;
    // A change to another achievement starts a new round of writes, and this time 50 is accepted
    // along with it.
    invoke(BuiltinId::set_achievement, {1, 1});
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_TRUE(get_current_achievement(50));
    EXPECT_TRUE(get_current_achievement(1));
}

// Values the scripts write while the request is out (or before it starts)
// are merged into those that arrive: each one written keeps the script's
// value and is written back, the others take the service's.
TEST_F(OnlineStatsBuiltins, ValuesWrittenBeforeTheStatsArriveAreKept) {
    client.achievements["achievement_operative"] = true;
    client.achievements["achievement_master"] = true;
    client.stats["stat_mp_conquest_kills"] = 12;
    client.stats["stat_mp_deathmatch_deaths"] = 4;
    // Nothing has arrived yet to compare with, so each value written early is remembered as
    // written. Even the 0 for achievement 4 must count, because the service holds it as achieved.
    EXPECT_EQ(invoke(BuiltinId::set_achievement, {9, 1}), 1u) << "before the request";
    invoke(BuiltinId::update_user_stats, {});
    ASSERT_EQ(get_user_stats_state(), UserStatsState::waiting);
    EXPECT_EQ(invoke(BuiltinId::set_achievement, {4, 0}), 1u) << "while it is out";
    EXPECT_EQ(invoke(BuiltinId::set_stat, {116, 15}), 1u);
    invoke(BuiltinId::update_user_stats, {});
    ASSERT_EQ(get_user_stats_state(), UserStatsState::ready);

    // The writes follow the numbering, not the order of the calls: 4 comes before 9 although 9 was
    // set first. Achievement 2 and stat 2 were not set by the script and so are not written.
    EXPECT_EQ(client.writes,
              (std::vector<std::string>{"-achievement_master", "+achievement_breaker", "stat_mp_conquest_kills=15"}));
    EXPECT_EQ(client.stores, 1);
    EXPECT_TRUE(get_current_achievement(9));
    EXPECT_FALSE(get_current_achievement(4));
    EXPECT_TRUE(get_current_achievement(2)) << "not written: the service's value";
    EXPECT_EQ(get_current_stat(116), 15);
    EXPECT_EQ(get_current_stat(2), 4);

    // A reset forgets what was written early along with the rest.
    client.writes.clear();
    invoke(BuiltinId::reset_user_stats, {});
    invoke(BuiltinId::update_user_stats, {});
    ASSERT_EQ(get_user_stats_state(), UserStatsState::waiting);
    invoke(BuiltinId::set_achievement, {10, 1});
    invoke(BuiltinId::reset_user_stats, {});
    // Three updates are needed: the first uses up the answer to the abandoned request, the second
    // asks again and the third receives the stats.
    for (int call = 0; call < 3; ++call) {
        invoke(BuiltinId::update_user_stats, {});
    }
    ASSERT_EQ(get_user_stats_state(), UserStatsState::ready);
    EXPECT_TRUE(client.writes.empty());
    EXPECT_FALSE(get_current_achievement(10));
}

TEST_F(OnlineStatsBuiltins, ResetWhileWaitingDiscardsTheAnswer) {
    client.stats["stat_mp_deathmatch_deaths"] = 4;
    client.logged_on = false;
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(get_user_stats_state(), UserStatsState::not_started) << "waits for the logon";
    client.logged_on = true;
    invoke(BuiltinId::update_user_stats, {});
    ASSERT_EQ(get_user_stats_state(), UserStatsState::waiting);
    // The request can't be called back, so the reset marks the stats as reset_while_waiting. The
    // next update drops the answer, leaving stat 2 at 0, and the two after it ask again and read
    // 4.
    invoke(BuiltinId::reset_user_stats, {});
    EXPECT_EQ(get_user_stats_state(), UserStatsState::reset_while_waiting);
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(get_user_stats_state(), UserStatsState::not_started);
    EXPECT_EQ(get_current_stat(2), 0);
    invoke(BuiltinId::update_user_stats, {});
    invoke(BuiltinId::update_user_stats, {});
    EXPECT_EQ(get_user_stats_state(), UserStatsState::ready);
    EXPECT_EQ(get_current_stat(2), 4);
}

TEST_F(OnlineStatsBuiltins, OverlayOpensNamedDialogsAndReportsItsCallback) {
    invoke(BuiltinId::open_overlay_dialog, {7});
    // Number 8 has no dialog name, so nothing is opened and the list below holds no entry for it.
    invoke(BuiltinId::open_overlay_dialog, {8});
    // The user id is passed as low word, then high word: 5 and 0x01100000 make 0x0110000000000005.
    invoke(BuiltinId::open_overlay_to_user, {1, 5, 0x01100000});
    EXPECT_EQ(client.overlays,
              (std::vector<std::string>{"Achievements", "chat:" + std::to_string(0x0110000000000005ull)}));
    // The window gets focus first, because an unfocused one can count as an active overlay by
    // itself and hide the effect of the callback.
    set_window_active(true);
    EXPECT_EQ(invoke(BuiltinId::is_overlay_active, {}), 0u);
    // The overlay's state comes unasked, so the callback has call number 0 and is queued by hand.
    // Its result tells whether the overlay was opened (1) or closed (0).
    platform::OnlineCallback shown{platform::OnlineCallbackId::overlay_activated, 0};
    shown.result = 1;
    client.queued.push_back(shown);
    client.run_callbacks();
    EXPECT_EQ(invoke(BuiltinId::is_overlay_active, {}), 1u);
    shown.result = 0;
    client.queued.push_back(shown);
    client.run_callbacks();
    EXPECT_EQ(invoke(BuiltinId::is_overlay_active, {}), 0u);
    // The fixture does not restore the focus, so it is set back here to the unfocused state the
    // offline overlay test also leaves.
    set_window_active(false);
}

// Checks both ends of the tables and some entries between, since one missing or extra name would
// shift all that follow. Leaderboards run from 1 to 52 and achievements from 1 to 50, while stats
// start at 0 and end at 116. A number past the end gives null, on which the builtins' refusals
// depend.
TEST(OnlineStatNames, TablesFollowTheirNumbering) {
    EXPECT_STREQ(find_leaderboard_name(1), "leaderboard_sp_story_0");
    EXPECT_STREQ(find_leaderboard_name(24), "leaderboard_sp_single_weapon_11");
    EXPECT_STREQ(find_leaderboard_name(37), "leaderboard_sp_time_trial_0");
    EXPECT_STREQ(find_leaderboard_name(52), "leaderboard_mp_conquest");
    EXPECT_EQ(find_leaderboard_name(0), nullptr);
    EXPECT_EQ(find_leaderboard_name(53), nullptr);
    EXPECT_STREQ(find_achievement_name(1), "achievement_practitioner");
    EXPECT_STREQ(find_achievement_name(50), "achievement_simple_jack");
    EXPECT_EQ(find_achievement_name(51), nullptr);
    EXPECT_STREQ(find_stat_name(0), "stat_mp_deathmatch_teleport_kills");
    EXPECT_STREQ(find_stat_name(26), "stat_mp_deathmatch_kills");
    EXPECT_STREQ(find_stat_name(27), "stat_mp_team_deathmatch_teleport_kills");
    EXPECT_STREQ(find_stat_name(59), "stat_mp_capture_the_flag_berserk_time");
    EXPECT_STREQ(find_stat_name(84), "stat_mp_capture_the_flag_returned_flags");
    EXPECT_STREQ(find_stat_name(87), "stat_mp_conquest_teleport_kills");
    EXPECT_STREQ(find_stat_name(114), "stat_mp_conquest_conquered_brains");
    EXPECT_STREQ(find_stat_name(116), "stat_mp_conquest_kills");
    EXPECT_EQ(find_stat_name(117), nullptr);
    EXPECT_STREQ(find_overlay_dialog_name(7), "Achievements");
    EXPECT_EQ(find_overlay_dialog_name(8), nullptr);
    EXPECT_STREQ(find_overlay_user_kind_name(1), "chat");
}

}  // namespace
}  // namespace zolt::network

/*
 * Reads and uploads leaderboard entries through the online client with two separate state
 * machines, one in reader and one in writer. The read functions check and store a request; each
 * call of proceed_leaderboard_read() then takes one step, from finding the board to downloading
 * its entries to handing them over. Uploads advance likewise through proceed_leaderboard_upload().
 * The client's answers arrive in on_leaderboard_callback(), which matches them to pending call ids
 * and stores a result for the next step. Downloaded entries stay in the reader, so one user's
 * entry can be picked later without another request.
 */
#include "zolt/network/leaderboards.h"

#include <bit>
#include <cstring>
#include <string>

#include "zolt/core/builtins/builtin_helpers.h"
#include "zolt/core/script_objects/array_object.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_stat_names.h"

namespace zolt::network {
namespace {

using platform::leaderboard_detail_limit;
using platform::LeaderboardEntry;
using platform::LeaderboardRequestKind;
using platform::LeaderboardUploadMethod;

// Each new call sets its result to pending before the wait begins, and the matching callback
// replaces it.
enum class CallResult : int32_t { pending = 0, success = 1, failure = -1 };

// The upper fields describe the request, the lower ones the answers. held_leaderboard names the
// board whose complete download is in entries, or 0 when there is none to pick from. columns holds
// column numbers counted from 1.
struct Reader {
    LeaderboardReaderState state = LeaderboardReaderState::not_started;
    uint32_t leaderboard = 0;
    int32_t start = 0;
    int32_t end = 0;
    LeaderboardRequestKind kind = LeaderboardRequestKind::global;
    platform::OnlineId pick_user = 0;
    uint32_t column_count = 0;
    uint32_t columns[leaderboard_detail_limit] = {};
    uint64_t pending_find = 0;
    uint64_t pending_download = 0;
    CallResult result = CallResult::pending;
    uint64_t found = 0;
    int32_t total_count = 0;
    uint32_t entry_count = 0;
    uint32_t held_leaderboard = 0;
    LeaderboardEntry entries[leaderboard_download_limit];
    int32_t details[leaderboard_download_limit][leaderboard_detail_limit] = {};
};

// Leaderboard 0 and method none mean that nothing has been chosen yet. The values survive a failed
// upload, so it can be tried again.
struct Writer {
    LeaderboardWriterState state = LeaderboardWriterState::not_started;
    uint32_t leaderboard = 0;
    LeaderboardUploadMethod method = LeaderboardUploadMethod::none;
    int32_t score = 0;
    int32_t details[leaderboard_detail_limit] = {};
    uint64_t pending_find = 0;
    uint64_t pending_upload = 0;
    CallResult result = CallResult::pending;
    uint64_t found = 0;
    // The service kept the score uploaded (keep best keeps a better one).
    bool stored_changed = false;
};

Reader reader;
Writer writer;
// The player's own score the service keeps on each leaderboard, as this run
// last learned it (a download holding the player's entry, or an upload the
// service stored), for the overlay; by leaderboard number, 0 unused.
int32_t kept_scores[leaderboard_count + 1] = {};
// A separate flag is needed because 0 can be a real score.
bool has_kept_score[leaderboard_count + 1] = {};

platform::OnlineClient& client() {
    return platform::get_online_client();
}

// A number is valid when it has a name. Numbers from scripts pass this test before they are stored
// or used as an index.
bool is_leaderboard(uint32_t leaderboard) {
    return find_leaderboard_name(leaderboard) != nullptr;
}

// Columns count from 1, so 0 is refused and column 3 lies at index 2 of a details array.
bool is_column(uint32_t column) {
    return column >= 1 && column <= leaderboard_detail_limit;
}

core::ArrayObject* find_array(core::ArrayHandle handle) {
    if (handle.value == 0 || !core::array_server.is_registered()) {
        return nullptr;
    }
    return core::array_server.get_typed_object(handle.value);
}

// The library's callbacks run first in every polling builtin; then a record
// not yet started learns whether leaderboards can be reached at all.
template <class State>
void start(State* state) {
    client().run_callbacks();
    if (*state != State::not_started) {
        return;
    }
    // While the user is not logged on the state stays not_started, so the next poll looks again.
    // Once it is unavailable, start() does not ask any more.
    if (!is_steam_available()) {
        *state = State::unavailable;
    } else if (client().is_logged_on()) {
        *state = client().has_user_stats() ? State::ready : State::unavailable;
    }
}

// Returns 1 when a new request may begin, 0 while the logon or an earlier read is still awaited,
// and -1 when leaderboards cannot be reached.
int32_t answer_unless_ready() {
    start(&reader.state);
    if (reader.state == LeaderboardReaderState::unavailable) {
        return -1;
    }
    return reader.state == LeaderboardReaderState::ready ? 1 : 0;
}

// The request array: 0 or 1, the leaderboard, the number of detail columns
// wanted and that many columns. Kept only when it is whole.
bool take_request(const core::ArrayObject& request) {
    const uint32_t flag = request.get_element(0);
    const uint32_t leaderboard = request.get_element(1);
    const uint32_t column_count = request.get_element(2);
    if (flag > 1 || !is_leaderboard(leaderboard) || column_count > leaderboard_detail_limit) {
        return false;
    }
    // Columns are gathered in a local array first, so a bad one leaves the reader's previous
    // request untouched.
    uint32_t columns[leaderboard_detail_limit];
    for (uint32_t index = 0; index < column_count; ++index) {
        // The low 16 bits give the column: 0x00020003 reads as 3.
        columns[index] = request.get_element(3 + index) & 0xFFFFu;
        if (!is_column(columns[index])) {
            return false;
        }
    }
    reader.leaderboard = leaderboard;
    reader.column_count = column_count;
    std::memcpy(reader.columns, columns, column_count * sizeof columns[0]);
    return true;
}

// Shared by the range, around-user and friends reads; it stores the request and sends nothing
// itself. A missing array is refused at once, but a bad count or a malformed array is refused only
// when the reader is ready, so the same bad count may answer 0 first and -1 later.
int32_t start_download(core::ArrayHandle handle, bool count_in_range, LeaderboardRequestKind kind, int32_t start_rank,
                       int32_t end_rank) {
    core::ArrayObject* const request = find_array(handle);
    if (request == nullptr) {
        return -1;
    }
    const int32_t answer = answer_unless_ready();
    if (answer != 1) {
        return answer;
    }
    if (!count_in_range || !take_request(*request)) {
        return -1;
    }
    reader.kind = kind;
    reader.start = start_rank;
    reader.end = end_rank;
    reader.state = LeaderboardReaderState::find;
    return 1;
}

void append_word(core::ArrayObject& array, uint32_t word) {
    array.append_element(word);
}

// Writes the value as 64 bits, low word first, with the sign spread over the high word: 5 becomes
// 5 and 0, -5 becomes 0xFFFFFFFB and 0xFFFFFFFF.
void append_s64(core::ArrayObject& array, int32_t value) {
    append_word(array, static_cast<uint32_t>(value));
    append_word(array, static_cast<uint32_t>(value >> 31));
}

// An entry takes two words for the user id, one for the rank, two for the score, one for the name
// and two per requested column, so 10 elements with two columns.
void append_entry(core::ArrayObject& array, uint32_t index) {
    const LeaderboardEntry& entry = reader.entries[index];
    append_word(array, static_cast<uint32_t>(entry.user));
    append_word(array, static_cast<uint32_t>(entry.user >> 32));
    append_word(array, static_cast<uint32_t>(entry.global_rank));
    append_s64(array, entry.score);
    const uint32_t name_element = array.get_length();
    // The element must exist before a string can be created in it. It stays 0 when the string
    // server is not registered.
    array.set_element(name_element, 0);
    if (core::string_server.is_registered()) {
        auto* const name = static_cast<core::String*>(
            core::create_object_at_array_element(&array, name_element, &core::string_server));
        if (name != nullptr) {
            name->append_c_string(client().get_friend_persona_name(entry.user).c_str());
        }
    }
    for (uint32_t column = 0; column < reader.column_count; ++column) {
        // The reader holds the full set of columns; the request decides which ones appear and in
        // what order.
        append_s64(array, reader.details[index][reader.columns[column] - 1]);
    }
}

// A result array must be empty and without storage, since it is filled with
// new strings.
bool is_fresh(const core::ArrayObject* array) {
    return array == nullptr || array->get_capacity() == 0;
}

int32_t deliver_download(core::ArrayObject* array) {
    // Without an array the caller just learns that the download worked, and the entries stay
    // available for picking.
    if (array == nullptr) {
        return 1;
    }
    if (!is_fresh(array)) {
        return -1;
    }
    append_word(*array, static_cast<uint32_t>(reader.total_count));
    append_word(*array, reader.entry_count);
    for (uint32_t index = 0; index < reader.entry_count; ++index) {
        append_entry(*array, index);
    }
    return 1;
}

int32_t deliver_picked_user(core::ArrayObject* array) {
    // The layout is that of a download with one entry, though the total is still the whole
    // board's. The columns come from the picking request and may differ from those of the
    // download.
    for (uint32_t index = 0; index < reader.entry_count; ++index) {
        if (reader.entries[index].user != reader.pick_user) {
            continue;
        }
        if (array == nullptr) {
            return 1;
        }
        if (!is_fresh(array)) {
            return -1;
        }
        append_word(*array, static_cast<uint32_t>(reader.total_count));
        append_word(*array, 1);
        append_entry(*array, index);
        return 1;
    }
    // The user is not among the entries held, which says nothing about the rest of the board.
    return -1;
}

// Comparing the name of the board found with the one asked for keeps an answer for another board
// from being used. Handle 0 does not match.
bool names_match(uint64_t leaderboard, uint32_t number) {
    const char* const wanted = find_leaderboard_name(number);
    return leaderboard != 0 && wanted != nullptr && client().get_leaderboard_name(leaderboard) == wanted;
}

// Judges a find answer for either machine. The handle is stored before its name is compared, but
// the next step uses it only after a success.
CallResult find_result(const platform::OnlineCallback& callback, uint32_t number, uint64_t* found) {
    if (callback.reason != 0 || callback.result == 0) {
        return CallResult::failure;
    }
    *found = callback.subject;
    return names_match(callback.subject, number) ? CallResult::success : CallResult::failure;
}

CallResult download_result(const platform::OnlineCallback& callback) {
    if (callback.reason != 0 || !names_match(callback.subject, reader.leaderboard)) {
        return CallResult::failure;
    }
    reader.total_count = client().get_leaderboard_entry_count(callback.subject);
    const uint32_t count = callback.result;
    // The entry arrays have a fixed size, so a larger answer fails instead of being cut short.
    if (count > leaderboard_download_limit) {
        return CallResult::failure;
    }
    for (uint32_t index = 0; index < count; ++index) {
        LeaderboardEntry entry;
        // An entry without the full set of details fails the whole download, since append_entry()
        // may be asked for any column.
        if (!client().get_downloaded_leaderboard_entry(callback.remote, index, &entry, reader.details[index],
                                                       leaderboard_detail_limit) ||
            entry.detail_count != static_cast<int32_t>(leaderboard_detail_limit)) {
            return CallResult::failure;
        }
        reader.entries[index] = entry;
        // Any kind of download may include the player's own entry, so each entry is checked. User
        // 0 does not count as the player, even if the client's own id is 0.
        if (entry.user != 0 && entry.user == client().get_user_id()) {
            kept_scores[reader.leaderboard] = entry.score;
            has_kept_score[reader.leaderboard] = true;
        }
    }
    reader.entry_count = count;
    // Set last: the find answer put 0 here, so a download that fails halfway leaves nothing to
    // pick from.
    reader.held_leaderboard = reader.leaderboard;
    return CallResult::success;
}

void clear_upload() {
    writer.leaderboard = 0;
    writer.method = LeaderboardUploadMethod::none;
    writer.score = 0;
    std::memset(writer.details, 0, sizeof writer.details);
}

// While this holds, choose() and clear_leaderboard_upload() refuse, so the score cannot change
// between sending it and comparing it with the answer.
bool is_uploading() {
    return writer.state == LeaderboardWriterState::waiting_for_find ||
           writer.state == LeaderboardWriterState::waiting_for_upload;
}

// The writer holds one leaderboard's upload at a time.
bool choose(uint32_t leaderboard) {
    // The first setter claims the writer for its board, and the others may follow in any order.
    // Another board is refused until the upload has succeeded or is cleared or reset.
    if (!is_leaderboard(leaderboard) || is_uploading() ||
        (writer.leaderboard != 0 && writer.leaderboard != leaderboard)) {
        return false;
    }
    writer.leaderboard = leaderboard;
    return true;
}

}  // namespace

int32_t read_leaderboard_range(uint32_t first_rank, uint32_t count, core::ArrayHandle request) {
    // The library's range is inclusive: count entries end at first + count - 1.
    const auto first = static_cast<int32_t>(first_rank);
    // A first rank of 11 and a count of 5 ask for ranks 11 to 15.
    return start_download(request, count >= 1 && count <= leaderboard_download_limit, LeaderboardRequestKind::global,
                          first, first + static_cast<int32_t>(count) - 1);
}

int32_t get_leaderboard_entry_of_user(uint32_t user_id_low, uint32_t user_id_high, core::ArrayHandle request) {
    core::ArrayObject* const array = find_array(request);
    if (array == nullptr) {
        return -1;
    }
    const int32_t answer = answer_unless_ready();
    if (answer != 1) {
        return answer;
    }
    // The entry comes from the download still held, so the array must name that board. Testing
    // this before take_request() keeps a refused call from replacing the stored request.
    if (!is_leaderboard(reader.held_leaderboard) || array->get_element(1) != reader.held_leaderboard ||
        !take_request(*array)) {
        return -1;
    }
    // The high half is widened before the shift, because a 32-bit value cannot be shifted by 32.
    reader.pick_user = static_cast<uint64_t>(user_id_high) << 32 | user_id_low;
    // No call to the service follows; the next proceed_leaderboard_read() answers from the entries
    // held.
    reader.state = LeaderboardReaderState::pick_user;
    return 1;
}

int32_t read_leaderboard_around_user(uint32_t count, core::ArrayHandle request) {
    // c is the number of entries besides the user's own, split around it with an odd one placed
    // after: a count of 5 gives -2 to 2, a count of 10 gives -4 to 5. A count of 0 makes c -1, but
    // start_download() refuses it.
    const auto c = static_cast<int32_t>(count - 1);
    return start_download(request, count >= 1 && count <= leaderboard_download_limit,
                          LeaderboardRequestKind::around_user, -(c / 2), c / 2 + (c & 1));
}

int32_t read_leaderboard_friends(core::ArrayHandle request) {
    return start_download(request, true, LeaderboardRequestKind::friends, 0, 0);
}

// Answers 0 while the script has to keep calling, 1 when done or when nothing was asked for, and
// -1 on failure. A nonzero handle that names no array is refused at any step, before the state can
// move.
int32_t proceed_leaderboard_read(core::ArrayHandle result) {
    core::ArrayObject* const array = find_array(result);
    if (result.value != 0 && array == nullptr) {
        return -1;
    }
    start(&reader.state);
    switch (reader.state) {
    case LeaderboardReaderState::not_started:
    case LeaderboardReaderState::ready:
        return 1;
    case LeaderboardReaderState::unavailable:
        return -1;
    case LeaderboardReaderState::find: {
        const uint64_t call = client().find_leaderboard(find_leaderboard_name(reader.leaderboard));
        // Call id 0 means that no request went out; back in ready, the reader can take a new one.
        if (call == 0) {
            reader.state = LeaderboardReaderState::ready;
            return -1;
        }
        reader.result = CallResult::pending;
        reader.pending_find = call;
        reader.state = LeaderboardReaderState::waiting_for_find;
        return 0;
    }
    case LeaderboardReaderState::waiting_for_find: {
        if (reader.result == CallResult::pending) {
            return 0;
        }
        if (reader.result == CallResult::failure) {
            reader.state = LeaderboardReaderState::ready;
            return -1;
        }
        const uint64_t call =
            client().download_leaderboard_entries(reader.found, reader.kind, reader.start, reader.end);
        if (call == 0) {
            reader.state = LeaderboardReaderState::ready;
            return -1;
        }
        // Without this reset the success of the find would be taken for that of the download.
        reader.result = CallResult::pending;
        reader.pending_download = call;
        reader.state = LeaderboardReaderState::waiting_for_download;
        return 0;
    }
    case LeaderboardReaderState::waiting_for_download:
        if (reader.result == CallResult::pending) {
            return 0;
        }
        // The reader is free for a new request from here on, even if the delivery refuses the
        // array.
        reader.state = LeaderboardReaderState::ready;
        return reader.result == CallResult::failure ? -1 : deliver_download(array);
    case LeaderboardReaderState::pick_user:
        reader.state = LeaderboardReaderState::ready;
        return deliver_picked_user(array);
    }
    return -1;
}

void cancel_leaderboard_read() {
    // The service is not told. With the id cleared and the state changed, a late answer matches
    // nothing and is dropped.
    if (reader.state == LeaderboardReaderState::waiting_for_find) {
        reader.pending_find = 0;
    } else if (reader.state == LeaderboardReaderState::waiting_for_download) {
        reader.pending_download = 0;
    }
    // This relies on the order of the enum: states with a request under way must be numbered from
    // find upwards.
    if (reader.state >= LeaderboardReaderState::find) {
        reader.state = LeaderboardReaderState::ready;
    }
}

void reset_leaderboard_reader() {
    cancel_leaderboard_read();
    // Goes further than cancelling: the held entries are lost and the next poll checks again
    // whether leaderboards can be reached. The kept scores remain.
    reader = Reader{};
}

bool set_leaderboard_upload(uint32_t leaderboard, uint32_t method) {
    // The method is tested before choose(), so a bad one does not claim the writer for the board.
    if (method > 1 || !choose(leaderboard)) {
        return false;
    }
    writer.method = method == 0 ? LeaderboardUploadMethod::keep_best : LeaderboardUploadMethod::force_update;
    return true;
}

bool set_leaderboard_score(uint32_t leaderboard, int32_t score) {
    if (!choose(leaderboard)) {
        return false;
    }
    writer.score = score;
    return true;
}

bool set_leaderboard_detail_integer(uint32_t leaderboard, uint32_t column, int32_t value) {
    if (!is_column(column) || !choose(leaderboard)) {
        return false;
    }
    writer.details[column - 1] = value;
    return true;
}

bool set_leaderboard_detail_float(uint32_t leaderboard, uint32_t column, float value) {
    // The float's bits are stored unchanged rather than converted: 1.0 is sent as 0x3F800000.
    return set_leaderboard_detail_integer(leaderboard, column, std::bit_cast<int32_t>(value));
}

bool clear_leaderboard_upload() {
    if (is_uploading()) {
        return false;
    }
    clear_upload();
    return true;
}

// Takes one step per call: 0 means call again, 1 that the service confirmed the upload, -1 that it
// failed. After a failed call the writer is back in ready with its values, so the next call starts
// over.
int32_t proceed_leaderboard_upload() {
    start(&writer.state);
    switch (writer.state) {
    case LeaderboardWriterState::not_started:
        return 0;
    case LeaderboardWriterState::unavailable:
        return -1;
    case LeaderboardWriterState::ready: {
        // A score alone is not enough; set_leaderboard_upload() must have chosen a method.
        if (!is_leaderboard(writer.leaderboard) || writer.method == LeaderboardUploadMethod::none) {
            return -1;
        }
        const uint64_t call = client().find_leaderboard(find_leaderboard_name(writer.leaderboard));
        if (call == 0) {
            return -1;
        }
        writer.result = CallResult::pending;
        writer.pending_find = call;
        writer.state = LeaderboardWriterState::waiting_for_find;
        return 0;
    }
    case LeaderboardWriterState::waiting_for_find: {
        if (writer.result == CallResult::pending) {
            return 0;
        }
        if (writer.result == CallResult::failure) {
            writer.state = LeaderboardWriterState::ready;
            return -1;
        }
        // Every detail column is sent, unset ones as 0, because download_result() accepts only
        // entries with the full set.
        const uint64_t call = client().upload_leaderboard_score(writer.found, writer.method, writer.score,
                                                                writer.details, leaderboard_detail_limit);
        if (call == 0) {
            writer.state = LeaderboardWriterState::ready;
            return -1;
        }
        writer.result = CallResult::pending;
        writer.pending_upload = call;
        writer.state = LeaderboardWriterState::waiting_for_upload;
        return 0;
    }
    case LeaderboardWriterState::waiting_for_upload:
        if (writer.result == CallResult::pending) {
            return 0;
        }
        writer.state = LeaderboardWriterState::ready;
        if (writer.result == CallResult::success) {
            // An upload the service did not store leaves the better score it
            // keeps, as known, in place.
            if (writer.stored_changed || writer.method == LeaderboardUploadMethod::force_update) {
                // Copied before clear_upload(), which sets the board and the score to 0.
                kept_scores[writer.leaderboard] = writer.score;
                has_kept_score[writer.leaderboard] = true;
            }
            clear_upload();
            return 1;
        }
        return -1;
    }
    return -1;
}

void cancel_leaderboard_upload() {
    if (is_uploading()) {
        // The chosen board, method and values stay, so the same upload can be started again.
        writer.pending_find = writer.pending_upload = 0;
        writer.state = LeaderboardWriterState::ready;
    }
}

void reset_leaderboard_writer() {
    // An upload under way is dropped too, since its answer no longer meets a waiting state.
    writer = Writer{};
}

LeaderboardReaderState get_leaderboard_reader_state() {
    return reader.state;
}

LeaderboardWriterState get_leaderboard_writer_state() {
    return writer.state;
}

LeaderboardReadRequest get_leaderboard_read_request() {
    return {reader.leaderboard, reader.kind, reader.start, reader.end};
}

// The score is written only when the result is true. What it reports survives a reset of the
// reader or writer.
bool get_confirmed_leaderboard_score(uint32_t leaderboard, int32_t* score) {
    if (!is_leaderboard(leaderboard) || !has_kept_score[leaderboard]) {
        return false;
    }
    *score = kept_scores[leaderboard];
    return true;
}

// The remote field carries the id of the call being answered. Reader and writer may wait at the
// same time, so state and id together decide whose answer it is; one that fits neither, such as
// that of a cancelled call, is ignored.
void on_leaderboard_callback(const platform::OnlineCallback& callback) {
    using platform::OnlineCallbackId;
    switch (callback.id) {
    case OnlineCallbackId::leaderboard_found:
        if (reader.state == LeaderboardReaderState::waiting_for_find && reader.pending_find == callback.remote) {
            reader.pending_find = 0;
            // From here the old entries can no longer be picked, even if this find failed.
            reader.held_leaderboard = 0;
            reader.result = find_result(callback, reader.leaderboard, &reader.found);
        } else if (writer.state == LeaderboardWriterState::waiting_for_find && writer.pending_find == callback.remote) {
            writer.pending_find = 0;
            writer.result = find_result(callback, writer.leaderboard, &writer.found);
        }
        break;
    case OnlineCallbackId::leaderboard_downloaded:
        if (reader.state == LeaderboardReaderState::waiting_for_download &&
            reader.pending_download == callback.remote) {
            reader.pending_download = 0;
            reader.result = download_result(callback);
        }
        break;
    case OnlineCallbackId::leaderboard_uploaded:
        if (writer.state == LeaderboardWriterState::waiting_for_upload && writer.pending_upload == callback.remote) {
            writer.pending_upload = 0;
            // The answer must repeat the score that was sent; a different value counts as a
            // failure.
            writer.result =
                callback.reason == 0 && callback.result == 1 && static_cast<int32_t>(callback.value) == writer.score
                    ? CallResult::success
                    : CallResult::failure;
            // Kept apart from the result, because an upload that leaves a better stored score in
            // place still succeeds.
            writer.stored_changed = (callback.flags & 1u) != 0;
        }
        break;
    default:
        break;
    }
}

}  // namespace zolt::network

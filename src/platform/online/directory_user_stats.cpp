/*
 * Turns leaderboard, stats, achievement and remote file calls into requests on a DirectorySession
 * and matches the answers to them by request id. Sending a tracked request notes what kind of call
 * it was; handle() later looks that note up, updates the local copies and posts a callback, except
 * for file answers, which wait until take_file_answer fetches them. The getters read only those
 * local copies, so they have nothing to give before the matching answer has arrived. Stat changes
 * are made locally first and reach the service with store_stats.
 */
#include "platform/online/directory_user_stats.h"

#include <algorithm>

namespace zolt::platform {
namespace {

using namespace online_protocol;

// A fifth successful download pushes out the oldest; its handle then finds no entries, and names
// known only from it are gone.
constexpr size_t kept_downloads = 4;
// Values per message, well inside a request frame.
constexpr size_t values_per_message = 60;

// A result the service may answer when asked again later.
uint32_t io_failure(uint8_t result) {
    // With result 0 in a find or upload callback, reason 1 means the failure may pass, while 0
    // means the service gave a lasting answer.
    return result == result_unavailable || result == result_limit_reached ? 1 : 0;
}

}  // namespace

// Stat definitions go out in slices: 130 of them make messages of 60, 60 and 10, and none make no
// message. Their request ids are not tracked, so handle() returns false for the replies. The
// leaderboard definitions are not sent here but kept for find_leaderboard.
void DirectoryUserStats::start(DirectorySession& session, const UserStatsDefinitions& definitions) {
    leaderboards_ = definitions.leaderboards;
    for (size_t at = 0; at < definitions.stats.size(); at += values_per_message) {
        const size_t end = std::min(definitions.stats.size(), at + values_per_message);
        session.define_stats({definitions.stats.begin() + static_cast<std::ptrdiff_t>(at),
                              definitions.stats.begin() + static_cast<std::ptrdiff_t>(end)});
    }
}

// Request id 0 means the session sent nothing, so no answer will come and the caller gets handle
// 0. Otherwise the handle comes from a counter of its own and is not the request id.
uint64_t DirectoryUserStats::track(uint32_t request, Call call) {
    if (request == 0) {
        return 0;
    }
    const uint64_t handle = next_handle_++;
    Pending& pending = requests_[request];
    pending = Pending{};
    pending.call = call;
    pending.handle = handle;
    return handle;
}

uint64_t DirectoryUserStats::find_leaderboard(DirectorySession& session, const char* name) {
    // A name without a definition is sent with these values; if several definitions share the
    // name, the last one wins.
    uint8_t sort = sort_find_only;
    uint8_t display = display_numeric;
    for (const LeaderboardDefinition& definition : leaderboards_) {
        if (definition.name == name) {
            sort = definition.sort;
            display = definition.display;
        }
    }
    return track(session.find_leaderboard(name, sort, display), Call::find);
}

std::string DirectoryUserStats::get_leaderboard_name(uint64_t leaderboard) const {
    const auto found = boards_.find(leaderboard);
    return found != boards_.end() ? found->second.name : std::string();
}

// The count is as fresh as the last find or successful download of that board, and 0 for a board
// not found yet.
int32_t DirectoryUserStats::get_leaderboard_entry_count(uint64_t leaderboard) const {
    const auto found = boards_.find(leaderboard);
    return found != boards_.end() ? found->second.entry_count : 0;
}

uint64_t DirectoryUserStats::download_leaderboard_entries(DirectorySession& session, uint64_t leaderboard,
                                                          LeaderboardRequestKind kind, int32_t start, int32_t end) {
    return track(session.download_entries(leaderboard, static_cast<uint8_t>(kind), start, end), Call::download);
}

std::string DirectoryUserStats::get_persona_name(uint64_t user) const {
    // Newest download first, so a user who appears in several gets the most recent name.
    for (auto download = downloads_.rbegin(); download != downloads_.rend(); ++download) {
        for (const BoardEntry& entry : download->entries) {
            if (entry.user == user) {
                return entry.name;
            }
        }
    }
    return {};
}

bool DirectoryUserStats::get_downloaded_leaderboard_entry(uint64_t entries, uint32_t index, LeaderboardEntry* entry,
                                                          int32_t* details, uint32_t detail_limit) const {
    for (const Download& download : downloads_) {
        if (download.handle != entries) {
            continue;
        }
        if (index >= download.entries.size()) {
            return false;
        }
        const BoardEntry& found = download.entries[index];
        entry->user = found.user;
        entry->global_rank = found.rank;
        entry->score = found.score;
        // This is the full stored count and may exceed detail_limit. The loop below fills exactly
        // detail_limit columns: details 7 and 9 with a limit of 4 give 7, 9, 0, 0.
        entry->detail_count = static_cast<int32_t>(found.details.size());
        for (uint32_t column = 0; column < detail_limit; ++column) {
            details[column] = column < found.details.size() ? found.details[column] : 0;
        }
        return true;
    }
    return false;
}

uint64_t DirectoryUserStats::upload_leaderboard_score(DirectorySession& session, uint64_t leaderboard,
                                                      LeaderboardUploadMethod method, int32_t score,
                                                      const int32_t* details, uint32_t detail_count) {
    const uint8_t wire = method == LeaderboardUploadMethod::force_update ? upload_force_update : upload_keep_best;
    const std::vector<int32_t> words(details, details + std::min<uint32_t>(detail_count, max_score_details));
    return track(session.upload_score(leaderboard, wire, score, words), Call::upload);
}

bool DirectoryUserStats::request_current_stats(DirectorySession& session, uint32_t app_id) {
    app_id_ = app_id;
    // User 0 asks for the session's own user. Once answered successfully, the received values
    // replace the local ones and drop changes not yet stored.
    return track(session.request_user_stats(0), Call::stats) != 0;
}

// Returns false and leaves the output alone for an unknown name, for one of another kind, and
// before any stats have arrived.
bool DirectoryUserStats::get_achievement(const char* name, bool* achieved) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.kind != stat_achievement) {
        return false;
    }
    *achieved = found->second.value != 0;
    return true;
}

bool DirectoryUserStats::get_stat(const char* name, int32_t* value) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.kind != stat_integer) {
        return false;
    }
    *value = found->second.value;
    return true;
}

// Changes only a value the service has already sent, and only under its own kind. The getters see
// the new value at once; the service sees it after store_stats.
bool DirectoryUserStats::set_value(const char* name, uint8_t kind, int32_t value) {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.kind != kind) {
        return false;
    }
    found->second.value = value;
    changed_[name] = found->second;
    return true;
}

bool DirectoryUserStats::store_stats(DirectorySession& session) {
    if (changed_.empty()) {
        return true;
    }
    std::vector<StatValue> values;
    bool achievements = false;
    for (const auto& [name, value] : changed_) {
        values.push_back(value);
        achievements = achievements || value.kind == stat_achievement;
    }
    // One message keeps the store all or nothing; the names are the game's
    // own, so they fit.
    if (values.size() > values_per_message) {
        values.resize(values_per_message);
    }
    const uint32_t request = session.store_user_stats(values);
    if (request == 0) {
        return false;
    }
    // The sent values are kept with the request so that a failed store can put them back. The
    // handle is 0 because the store callbacks carry none.
    requests_[request] = {Call::store, 0, achievements, values};
    // Only what was sent leaves the changed set, and only after the session accepted it: of 70
    // changes, 10 wait for the next call.
    for (const StatValue& value : values) {
        changed_.erase(value.name);
    }
    return true;
}

uint32_t DirectoryUserStats::write_file(DirectorySession& session, const std::string& name, const std::string& data) {
    const uint32_t request = session.write_file(name, data);
    // The caller polls with the request id, so the handle from track is not needed.
    track(request, Call::file);
    return request;
}

uint32_t DirectoryUserStats::read_file(DirectorySession& session, const std::string& name) {
    const uint32_t request = session.read_file(name);
    track(request, Call::file);
    return request;
}

// Hands out each answer once; false means it has not arrived or was already taken.
bool DirectoryUserStats::take_file_answer(uint32_t request, uint8_t* result, std::string* data) {
    const auto found = file_answers_.find(request);
    if (found == file_answers_.end()) {
        return false;
    }
    *result = found->second.first;
    *data = std::move(found->second.second);
    file_answers_.erase(found);
    return true;
}

// Returns true when the message was dealt with here, false when it is left to the caller.
bool DirectoryUserStats::handle(const Message& message) {
    switch (message.type) {
    case MessageType::reply:
    case MessageType::leaderboard:
    case MessageType::leaderboard_entries:
    case MessageType::score_uploaded:
    case MessageType::user_stats:
    case MessageType::file_data:
        break;
    default:
        return false;
    }
    const auto found = requests_.find(message.request);
    if (found == requests_.end()) {
        // A plain reply may belong to a request made elsewhere, so an unknown one is passed on;
        // the other types are consumed even without a matching request.
        return message.type != MessageType::reply;
    }
    // Copied because the erase destroys the entry.
    const Pending pending = found->second;
    requests_.erase(found);
    switch (pending.call) {
    case Call::find: {
        OnlineCallback callback{OnlineCallbackId::leaderboard_found, pending.handle, message.board};
        callback.result = message.result == result_ok ? 1 : 0;
        callback.reason = io_failure(message.result);
        if (message.result == result_ok) {
            boards_[message.board] = {message.name, static_cast<int32_t>(message.number)};
        }
        post(callback);
        break;
    }
    case Call::download: {
        OnlineCallback callback{OnlineCallbackId::leaderboard_downloaded, pending.handle, message.board};
        // Unlike find and upload, every failure sets reason here, which tells a failed download
        // from a successful one with 0 entries.
        callback.reason = message.result == result_ok ? 0 : 1;
        if (message.result == result_ok) {
            callback.result = static_cast<uint32_t>(message.entries.size());
            const auto board = boards_.find(message.board);
            if (board != boards_.end()) {
                board->second.entry_count = static_cast<int32_t>(message.number);
            }
            if (downloads_.size() >= kept_downloads) {
                // New downloads are appended, so the first is the oldest.
                downloads_.erase(downloads_.begin());
            }
            downloads_.push_back({pending.handle, message.entries});
        }
        post(callback);
        break;
    }
    case Call::upload: {
        OnlineCallback callback{OnlineCallbackId::leaderboard_uploaded, pending.handle, message.board};
        callback.result = message.result == result_ok ? 1 : 0;
        callback.reason = io_failure(message.result);
        // The cast keeps the bits: a score of -1 travels as 4294967295 and turns back into -1 when
        // cast to int32_t.
        callback.value = static_cast<uint32_t>(message.score);
        callback.flags = message.kind != 0 ? 1 : 0;
        post(callback);
        break;
    }
    case Call::stats: {
        // A failed answer leaves the earlier values and the unsaved changes in place.
        if (message.result == result_ok) {
            values_.clear();
            changed_.clear();
            for (const StatValue& value : message.values) {
                values_[value.name] = value;
            }
        }
        OnlineCallback callback{OnlineCallbackId::user_stats_received, app_id_ & 0xFFFFFFu};
        // Failure is 2 here, not 0 as in the leaderboard callbacks.
        callback.result = message.result == result_ok ? 1 : 2;
        post(callback);
        break;
    }
    case Call::store: {
        if (message.result != result_ok) {
            // Kept for the next store, unless changed again meanwhile.
            for (const StatValue& value : pending.values) {
                // emplace does not overwrite: if 5 failed to store and the value was set to 7
                // meanwhile, 7 stays.
                changed_.emplace(value.name, value);
            }
        }
        OnlineCallback stored{OnlineCallbackId::user_stats_stored, 0};
        stored.result = message.result;
        post(stored);
        // The second callback follows the first with the same result, on failure too.
        if (pending.achievements) {
            OnlineCallback achieved{OnlineCallbackId::user_achievement_stored, 0};
            achieved.result = message.result;
            post(achieved);
        }
        break;
    }
    case Call::file:
        // No callback is posted; the answer stays here until take_file_answer removes it.
        file_answers_[message.request] = {message.result, message.data};
        break;
    }
    return true;
}

}  // namespace zolt::platform

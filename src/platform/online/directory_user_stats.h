#pragma once
// The directory back end's leaderboards, stats, achievements and remote
// files: requests go to the directory service through the session, and its
// answers become the call results and callbacks the online client hands
// over in run_callbacks. Leaderboards and stats the game defines are made
// on the service when first asked for. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "online_service/protocol/directory_protocol.h"
#include "platform/online/directory_session.h"
#include "platform/online/online_client.h"

namespace zolt::platform {

struct LeaderboardDefinition {
    std::string name;
    uint8_t sort = online_protocol::sort_descending;
    uint8_t display = online_protocol::display_numeric;
};

struct UserStatsDefinitions {
    std::vector<LeaderboardDefinition> leaderboards;
    // Stats and achievements with their defaults.
    std::vector<online_protocol::StatValue> stats;
};

class DirectoryUserStats {
public:
    explicit DirectoryUserStats(std::vector<OnlineCallback>* pending) : pending_(pending) {}

    // Right after the welcome: defines the game's stats on the service.
    void start(DirectorySession& session, const UserStatsDefinitions& definitions);
    // A message of the service; false when it is none of these.
    bool handle(const online_protocol::Message& message);

    uint64_t find_leaderboard(DirectorySession& session, const char* name);
    std::string get_leaderboard_name(uint64_t leaderboard) const;
    int32_t get_leaderboard_entry_count(uint64_t leaderboard) const;
    uint64_t download_leaderboard_entries(DirectorySession& session, uint64_t leaderboard, LeaderboardRequestKind kind,
                                          int32_t start, int32_t end);
    // The name a download gave the user; empty when none did.
    std::string get_persona_name(uint64_t user) const;
    bool get_downloaded_leaderboard_entry(uint64_t entries, uint32_t index, LeaderboardEntry* entry, int32_t* details,
                                          uint32_t detail_limit) const;
    uint64_t upload_leaderboard_score(DirectorySession& session, uint64_t leaderboard, LeaderboardUploadMethod method,
                                      int32_t score, const int32_t* details, uint32_t detail_count);
    bool request_current_stats(DirectorySession& session, uint32_t app_id);
    bool get_achievement(const char* name, bool* achieved) const;
    bool get_stat(const char* name, int32_t* value) const;
    bool set_value(const char* name, uint8_t kind, int32_t value);
    bool store_stats(DirectorySession& session);

    // Remote files: the request's id, then its answer once it came.
    uint32_t write_file(DirectorySession& session, const std::string& name, const std::string& data);
    uint32_t read_file(DirectorySession& session, const std::string& name);
    // True once the request was answered: its result and, for a read, the
    // bytes.
    bool take_file_answer(uint32_t request, uint8_t* result, std::string* data);

private:
    enum class Call : uint8_t { find, download, upload, stats, store, file };
    struct Pending {
        Call call;
        uint64_t handle = 0;
        bool achievements = false;
        // What a store sends, sent again when it fails.
        std::vector<online_protocol::StatValue> values;
    };
    struct Board {
        std::string name;
        int32_t entry_count = 0;
    };
    struct Download {
        uint64_t handle = 0;
        std::vector<online_protocol::BoardEntry> entries;
    };

    uint64_t track(uint32_t request, Call call);
    void post(const OnlineCallback& callback) { pending_->push_back(callback); }

    std::vector<OnlineCallback>* pending_;
    std::vector<LeaderboardDefinition> leaderboards_;
    std::unordered_map<uint32_t, Pending> requests_;
    std::unordered_map<uint64_t, Board> boards_;
    // The latest downloads, oldest first; older ones are let go.
    std::vector<Download> downloads_;
    std::map<std::string, online_protocol::StatValue> values_;
    std::map<std::string, online_protocol::StatValue> changed_;
    std::unordered_map<uint32_t, std::pair<uint8_t, std::string>> file_answers_;
    uint32_t app_id_ = 0;
    uint64_t next_handle_ = 1;
};

}  // namespace zolt::platform

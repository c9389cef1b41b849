#pragma once
// The online client for internet games: identity, lobbies, game-server
// logons and tickets from the directory service, peer-to-peer packets and
// LAN queries over ENet as EnetOnlineClient does them. The player's online
// id is the one the directory gave, so peers and the directory agree on who
// is who. The directory's events become callbacks handed over inside
// run_callbacks, never from a request. Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/online/directory_client.h"
#include "platform/online/directory_user_stats.h"
#include "platform/online/enet_online_client.h"

namespace zolt::platform {

struct DirectorySettings {
    uint32_t address = 0x7F000001;  // IPv4, first octet in the top byte
    uint16_t port = 27099;
    // A session token from an earlier run, or empty for a new user.
    std::string token;
    // Where the player's account key is kept between runs; when set, start
    // logs on with the key there (making the account and the file when
    // there is none) and the token above is not used.
    std::string account_key_file;
    // TLS, and how the service's key is checked.
    DirectorySecurity security;
    // How long start waits for the welcome.
    int welcome_time_limit_ms = 5000;
    // The game's leaderboards and stats, made on the service when needed.
    UserStatsDefinitions definitions;
    // How long a remote file read or write waits for its answer.
    int file_time_limit_ms = 5000;
};

class DirectoryOnlineClient final : public OnlineClient {
public:
    DirectoryOnlineClient();
    ~DirectoryOnlineClient() override;

    // Reaches the directory and waits for its welcome, then starts ENet as
    // that user (settings.account is replaced); false with a message.
    bool start(const DirectorySettings& directory, const EnetSettings& settings, std::string* message);
    bool start_game_server(std::string* message) { return peers_->start_game_server(message); }
    // The session token of this run.
    const std::string& token() { return directory_->session().token(); }
    // Whether this start made a new account (the first start, or the key
    // kept was refused).
    bool made_new_account() const { return made_new_account_; }
    // The account's low-violence setting, read at log-on.
    bool wants_low_violence() const { return directory_->session().wants_low_violence(); }

    bool is_available() const override { return peers_->is_available(); }
    OnlineId get_user_id() const override { return peers_->get_user_id(); }
    const char* get_persona_name() const override { return peers_->get_persona_name(); }
    PeerNetworking* get_client_networking() override { return peers_->get_client_networking(); }
    PeerNetworking* get_game_server_networking() override { return peers_->get_game_server_networking(); }
    OnlineId get_game_server_id() const override { return peers_->get_game_server_id(); }
    uint32_t get_own_address() const override { return peers_->get_own_address(); }
    void run_callbacks() override;
    void set_callback_handler(OnlineCallbackHandler handler, void* context) override;
    bool ping_server(uint32_t address, uint16_t port) override { return peers_->ping_server(address, port); }
    ServerQueryState poll_server_query(ServerItem* item) override { return peers_->poll_server_query(item); }
    void cancel_server_query() override { peers_->cancel_server_query(); }
    void set_game_server_details(const ServerItem& item) override;
    void withdraw_game_server_details() override { peers_->withdraw_game_server_details(); }
    uint32_t get_app_id() const override { return peers_->get_app_id(); }
    bool request_lan_server_list(uint32_t app_id) override { return peers_->request_lan_server_list(app_id); }
    LanSearchAnswer poll_lan_server_list(ServerItem* item) override { return peers_->poll_lan_server_list(item); }
    void cancel_lan_server_list() override { peers_->cancel_lan_server_list(); }

    bool has_lobbies() const override { return true; }
    bool create_lobby(bool friends_only, uint32_t member_limit) override;
    bool set_lobby_data(OnlineId lobby, const std::string& key, const std::string& value) override;
    std::string get_lobby_data(OnlineId lobby, const std::string& key) const override;
    bool request_lobby_data(OnlineId lobby) override;
    void add_lobby_list_filter(const std::string& key, const std::string& value) override;
    bool request_lobby_list(uint32_t max_results) override;
    OnlineId get_lobby_by_index(uint32_t index) const override;
    bool join_lobby(OnlineId lobby) override;
    void leave_lobby(OnlineId lobby) override;
    uint32_t get_lobby_member_count(OnlineId lobby) const override;
    OnlineId get_lobby_member(OnlineId lobby, uint32_t index) const override;
    OnlineId get_lobby_owner(OnlineId lobby) const override;
    bool set_lobby_game_server(OnlineId lobby, uint32_t address, uint16_t port, OnlineId server) override;
    bool get_lobby_game_server(OnlineId lobby, uint32_t* address, uint16_t* port, OnlineId* server) const override;
    OnlineId get_server_peer_id(uint32_t address, uint16_t port) const override {
        return make_game_server_id_for(address, port);
    }
    bool logon_game_server(uint32_t mode) override;
    void logoff_game_server() override;
    OnlineId get_logon_id() const override { return logon_id_; }
    bool request_ticket(OnlineId server, uint32_t address, uint16_t port) override;
    std::string get_ticket() const override { return ticket_; }
    bool authenticate_user(const std::string& ticket, OnlineId* user) override;

    bool is_logged_on() const override;
    bool has_user_stats() const override { return true; }
    uint64_t find_leaderboard(const char* name) override;
    std::string get_leaderboard_name(uint64_t leaderboard) const override {
        return stats_.get_leaderboard_name(leaderboard);
    }
    int32_t get_leaderboard_entry_count(uint64_t leaderboard) const override {
        return stats_.get_leaderboard_entry_count(leaderboard);
    }
    uint64_t download_leaderboard_entries(uint64_t leaderboard, LeaderboardRequestKind kind, int32_t start,
                                          int32_t end) override;
    bool get_downloaded_leaderboard_entry(uint64_t entries, uint32_t index, LeaderboardEntry* entry, int32_t* details,
                                          uint32_t detail_limit) const override {
        return stats_.get_downloaded_leaderboard_entry(entries, index, entry, details, detail_limit);
    }
    uint64_t upload_leaderboard_score(uint64_t leaderboard, LeaderboardUploadMethod method, int32_t score,
                                      const int32_t* details, uint32_t detail_count) override;
    std::string get_friend_persona_name(OnlineId user) const override;
    bool request_current_stats() override;
    bool get_achievement(const char* name, bool* achieved) const override {
        return stats_.get_achievement(name, achieved);
    }
    bool get_stat(const char* name, int32_t* value) const override { return stats_.get_stat(name, value); }
    bool set_achievement(const char* name) override {
        return stats_.set_value(name, online_protocol::stat_achievement, 1);
    }
    bool clear_achievement(const char* name) override {
        return stats_.set_value(name, online_protocol::stat_achievement, 0);
    }
    bool set_stat(const char* name, int32_t value) override {
        return stats_.set_value(name, online_protocol::stat_integer, value);
    }
    bool store_stats() override;
    // The overlay is the engine's own panel of the player's stats; whatever
    // dialog or user it is asked for, it opens on them.
    void activate_overlay(const char* /*dialog*/) override { set_overlay_open(true); }
    void activate_overlay_to_user(const char* /*kind*/, OnlineId) override { set_overlay_open(true); }
    bool is_overlay_open() const override { return overlay_open_; }
    void close_overlay() override { set_overlay_open(false); }
    std::string get_invitation_text() const override;
    bool accept_invitation() override;
    // The player's remote files, kept by the service; each waits for the
    // answer. Read: the bytes, or false when missing or unreachable.
    bool write_remote_file(const std::string& name, const std::string& data);
    bool read_remote_file(const std::string& name, std::string* data, bool* missing);
    // Adds a user to the player's friends.
    bool add_friend(OnlineId user);
    // The lobby the player is in, which invitations name; 0 when none.
    OnlineId get_entered_lobby() const { return entered_lobby_; }
    bool request_friends() override;
    std::vector<OnlineFriend> get_friends() const override { return friends_; }
    bool invite_friend(OnlineId user) override;
    bool add_friend_named(const std::string& name) override;
    std::string get_friends_status_text() const override { return friends_status_; }

private:
    enum class Request : uint8_t {
        create_lobby,
        ticket,
        logon,
        lobby_data,
        lobby_list,
        friends,
        invitation,
        friend_addition,
        other
    };

    static void on_directory_event(void* context, const DirectoryEvent& event);
    void handle(const online_protocol::Message& message);
    void post(const OnlineCallback& callback) { pending_.push_back(callback); }
    bool track(uint32_t request, Request kind);
    void set_overlay_open(bool open);
    // A friend's name as the last list gave it, else the id.
    std::string name_of_friend(OnlineId user) const;
    // Whether the player added the user; who sent an invitation.
    bool is_friend(OnlineId user) const;
    static OnlineId inviter_of(const OnlineCallback& invitation);

    // Connects and waits for the welcome; false with the reason in *why.
    bool reach(const DirectorySettings& directory, const std::string& account_key, const std::string& name,
               std::string* why);
    bool log_on_with_key_file(const DirectorySettings& directory, const std::string& name, const std::string& where,
                              std::string* message);
    bool wait_for_file_answer(uint32_t request, uint8_t* result, std::string* data);

    std::unique_ptr<DirectoryClient> directory_ = std::make_unique<DirectoryClient>();
    std::unique_ptr<EnetOnlineClient> peers_;
    DirectoryUserStats stats_{&pending_};
    int file_time_limit_ms_ = 5000;
    OnlineCallbackHandler handler_ = nullptr;
    void* handler_context_ = nullptr;
    std::vector<OnlineCallback> pending_;
    std::unordered_map<uint32_t, Request> requests_;
    std::vector<online_protocol::LobbyPair> filters_;
    std::vector<OnlineId> found_lobbies_;
    std::string ticket_;
    // Invitations not answered yet, oldest first, as the callbacks their
    // acceptance posts; the oldest go when more arrive than are kept.
    std::deque<OnlineCallback> invitations_;
    OnlineId logon_id_ = 0;
    // The lobby the player entered last and has not left: invitations go
    // there.
    OnlineId entered_lobby_ = 0;
    std::vector<OnlineFriend> friends_;
    std::string friends_status_;
    bool overlay_open_ = false;
    bool made_new_account_ = false;
    // Where the game listens: its directory connection comes from there.
    uint32_t source_address_ = 0;
    ServerItem details_;
    online_protocol::ServerEntry sent_details_;
};

}  // namespace zolt::platform

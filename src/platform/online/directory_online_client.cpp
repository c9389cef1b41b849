/*
 * Gives the game its online functions by turning calls into directory requests and the directory's
 * messages into callbacks. A request number goes into requests_ with its kind, and the reply is
 * matched against it; replies not found there go to stats_. Callbacks collect in pending_ and
 * reach the game from run_callbacks, after the directory has been polled. Start must succeed
 * first: it logs on, then starts the statistics and the peer client under the user id received.
 * The current logon and lobby are held as ids, with 0 for none.
 */
#include "platform/online/directory_online_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "libs/utility/address_text.h"
#include "platform/online/account_key_file.h"
#include "platform/online/ticket_user.h"

namespace zolt::platform {

namespace {

using namespace online_protocol;

// Unanswered invitations kept at once.
constexpr size_t kept_invitations = 8;

int64_t now_ms() {
    // The steady clock keeps the time limits right when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DirectoryOnlineClient::DirectoryOnlineClient() : peers_(std::make_unique<EnetOnlineClient>()) {}

DirectoryOnlineClient::~DirectoryOnlineClient() {
    // Only queued here, so it must come before the poll below, which sends it.
    logoff_game_server();
    // What the game said last (a logoff, a lobby left as the game ended)
    // goes out before the connection closes.
    directory_->poll(0);
    directory_->close();
}

bool DirectoryOnlineClient::reach(const DirectorySettings& directory, const std::string& account_key,
                                  const std::string& name, std::string* why) {
    // A fresh client for each attempt, since one whose session failed does not connect again.
    // log_on_with_key_file relies on this for its second try.
    directory_ = std::make_unique<DirectoryClient>();
    directory_->set_security(directory.security);
    directory_->set_source_address(source_address_);
    // A key file in the settings means logging on with its key, even an empty one, which asks for
    // a new account. Without a key file the token is used.
    const bool connecting = directory.account_key_file.empty()
                                ? directory_->connect(directory.address, directory.port, directory.token, name)
                                : directory_->log_on(directory.address, directory.port, account_key, name);
    if (!connecting) {
        *why = "cannot reach it";
        return false;
    }
    // Asked at once behind the log-on, so that the game knows them before
    // its content can ask.
    directory_->session().request_account_settings();
    const int64_t deadline = now_ms() + directory.welcome_time_limit_ms;
    // Both answers are needed: a welcome without the account settings keeps the wait going until
    // the time limit.
    const auto answered = [this] {
        return directory_->session().is_welcomed() && directory_->session().has_account_settings();
    };
    // Blocks the caller in steps of at most 20 ms, and ends early when the session fails, so a
    // refusal does not use up the whole time limit.
    while (!answered() && !directory_->session().has_failed() && now_ms() < deadline) {
        directory_->poll(20);
    }
    if (answered()) {
        return true;
    }
    *why = "no welcome in time";
    // The session's own reason comes with its connection_lost event.
    directory_->run_callbacks(
        [](void* context, const DirectoryEvent& event) {
            // The lambda captures nothing, as the handler is a plain function with a context
            // pointer; the context here is the text to fill in. Without such an event the time-out
            // text stands.
            if (event.kind == DirectoryEvent::Kind::connection_lost) {
                *static_cast<std::string*>(context) = event.text;
            }
        },
        why);
    // Closed but not destroyed: the caller still asks this session why it was refused.
    directory_->close();
    return false;
}

bool DirectoryOnlineClient::log_on_with_key_file(const DirectorySettings& directory, const std::string& name,
                                                 const std::string& where, std::string* message) {
    const std::string& path = directory.account_key_file;
    std::string key;
    std::string problem;
    // A missing file passes this test and leaves the key empty, which makes the log-on below ask
    // for a new account.
    if (read_account_key(path, &key, &problem) == AccountKeyFile::unusable) {
        // The player's account is not to be replaced because a file could
        // not be read this once.
        *message = problem;
        return false;
    }
    std::string why;
    if (!reach(directory, key, name, &why)) {
        // Only a refusal of a key that was really sent leads to a new account. A time-out, a lost
        // connection or another refusal returns here with the key file untouched.
        if (key.empty() || directory_->session().refusal() != online_protocol::result_refused_token) {
            *message = "the directory service at " + where + ": " + why;
            return false;
        }
        // Another service, or a store made anew: the key names nobody here.
        // It is kept aside, in case it is good for the service it came from.
        if (!set_account_key_aside(path, &problem)) {
            *message = problem;
            return false;
        }
        std::fprintf(stderr,
                     "zolt: the directory service at %s does not know the account kept in %s; a new account is made "
                     "(the old key is kept in %s.old)\n",
                     where.c_str(), path.c_str(), path.c_str());
        // The empty key asks for a new account. If this fails too, the old key stays under its
        // .old name.
        if (!reach(directory, "", name, &why)) {
            *message = "the directory service at " + where + ": " + why;
            return false;
        }
    }
    const std::string& made = directory_->session().new_account_key();
    // Set when the service made an account in this log-on; with a key that was accepted it is
    // empty and the file is left as it is. A failed write does not stop the game, since the log-on
    // itself stands.
    if (!made.empty()) {
        made_new_account_ = true;
        if (!write_account_key(path, made, &problem)) {
            std::fprintf(stderr, "zolt: %s; the next start makes another account\n", problem.c_str());
        }
    }
    return true;
}

bool DirectoryOnlineClient::start(const DirectorySettings& directory, const EnetSettings& settings,
                                  std::string* message) {
    char where[endpoint_text_capacity];
    write_endpoint_text(where, sizeof where, directory.address, directory.port);
    // Needed before either way of logging on, as reach passes it to the client it makes.
    source_address_ = settings.bind_address;
    if (!directory.account_key_file.empty()) {
        if (!log_on_with_key_file(directory, settings.persona_name, where, message)) {
            return false;
        }
    } else {
        std::string why;
        if (!reach(directory, directory.token, settings.persona_name, &why)) {
            *message = std::string("the directory service at ") + where + ": " + why;
            return false;
        }
    }
    // The welcome itself is no callback of the game's.
    directory_->run_callbacks([](void*, const DirectoryEvent&) {}, nullptr);
    // Needs the session welcomed, so it follows the log-on. Of the two parts that use the
    // session's results, this one takes the session itself and the peers take the user id.
    stats_.start(directory_->session(), directory.definitions);
    file_time_limit_ms_ = directory.file_time_limit_ms;
    EnetSettings as_user = settings;
    // The peers take a 32-bit account, so the low half of the user id is used: 0x100000005 becomes
    // 5.
    as_user.account = static_cast<uint32_t>(directory_->session().user_id());
    if (!peers_->start(as_user, message)) {
        directory_->close();
        return false;
    }
    // This machine's own endpoint. Game server logons, tickets and lobby game servers fall back on
    // these values when the game gives no address.
    details_.address = settings.bind_address;
    details_.game_port = settings.game_port;
    details_.query_port = settings.query_port;
    return true;
}

void DirectoryOnlineClient::set_callback_handler(OnlineCallbackHandler handler, void* context) {
    handler_ = handler;
    handler_context_ = context;
    // The peers get the same handler, so the game hears both sources through one function.
    peers_->set_callback_handler(handler, context);
}

std::string DirectoryOnlineClient::get_invitation_text() const {
    if (invitations_.empty()) {
        return {};
    }
    const OnlineCallback& oldest = invitations_.front();
    // The length is bounded by the array, so a text that fills it without a terminating zero is
    // still read within it.
    const std::string to = oldest.id == OnlineCallbackId::lobby_join_requested
                               ? "lobby " + std::to_string(oldest.remote)
                               : std::string(oldest.text, strnlen(oldest.text, sizeof oldest.text));
    return "Invitation from " + name_of_friend(inviter_of(oldest)) + " to " + to + ": Enter joins";
}

OnlineId DirectoryOnlineClient::inviter_of(const OnlineCallback& invitation) {
    // The two kinds of invitation hold the sender in different fields: a lobby invitation has the
    // lobby in remote and the sender in subject, a game invitation has the sender in remote.
    return invitation.id == OnlineCallbackId::lobby_join_requested ? invitation.subject : invitation.remote;
}

bool DirectoryOnlineClient::is_friend(OnlineId user) const {
    return std::any_of(friends_.begin(), friends_.end(),
                       [user](const OnlineFriend& known) { return known.user == user; });
}

std::string DirectoryOnlineClient::name_of_friend(OnlineId user) const {
    for (const OnlineFriend& known : friends_) {
        // A friend without a name is passed over, so the number is shown instead of an empty text.
        if (known.user == user && !known.name.empty()) {
            return known.name;
        }
    }
    return std::to_string(user);
}

bool DirectoryOnlineClient::request_friends() {
    return track(directory_->session().request_friends(), Request::friends);
}

bool DirectoryOnlineClient::invite_friend(OnlineId user) {
    // Into the lobby the player is in, else to the game it hosts.
    const OnlineId lobby = entered_lobby_;
    // The logon counts only outside a lobby, so at most one of the two ids is set. In lobby 7 with
    // logon 9 the request carries 7 and 0; without a lobby it carries 0 and 9.
    const OnlineId server = lobby == 0 ? logon_id_ : 0;
    if (lobby == 0 && server == 0) {
        friends_status_ = name_of_friend(user) + " was not invited: " + describe_invite_refusal(invite_nothing_to_join);
        return false;
    }
    // True only says the request went out. The status shown here is replaced when the answer
    // arrives or the connection is lost.
    if (!track(directory_->session().invite_friend(user, lobby, server), Request::invitation)) {
        friends_status_ = name_of_friend(user) + " was not invited: the service is not reached";
        return false;
    }
    friends_status_ = "Inviting " + name_of_friend(user) + "...";
    return true;
}

bool DirectoryOnlineClient::add_friend_named(const std::string& name) {
    if (!track(directory_->session().add_friend_named(name), Request::friend_addition)) {
        friends_status_ = name + " was not added: the service is not reached";
        return false;
    }
    friends_status_ = "Adding " + name + "...";
    return true;
}

bool DirectoryOnlineClient::accept_invitation() {
    if (invitations_.empty()) {
        return false;
    }
    // The oldest goes first, the same one get_invitation_text describes. The stored callback is
    // what the game would act on, so it is posted unchanged.
    post(invitations_.front());
    invitations_.pop_front();
    return true;
}

void DirectoryOnlineClient::set_overlay_open(bool open) {
    // Setting the state it already has posts nothing, so the game sees one callback for each real
    // change.
    if (open == overlay_open_) {
        return;
    }
    overlay_open_ = open;
    OnlineCallback changed{OnlineCallbackId::overlay_activated, 0};
    changed.result = open ? 1 : 0;
    post(changed);
}

void DirectoryOnlineClient::run_callbacks() {
    // The order lets an answer that arrived since the last run reach the game in this one: socket
    // first, then events into pending_, then the swap.
    directory_->poll(0);
    directory_->run_callbacks(&DirectoryOnlineClient::on_directory_event, this);
    // Callbacks posted while these run wait for the next run.
    std::vector<OnlineCallback> ready;
    ready.swap(pending_);
    for (const OnlineCallback& callback : ready) {
        // Without a handler the callbacks taken out of pending_ are dropped, not kept for later.
        if (handler_ != nullptr) {
            handler_(handler_context_, callback);
        }
    }
    peers_->run_callbacks();
}

void DirectoryOnlineClient::on_directory_event(void* context, const DirectoryEvent& event) {
    // The function is static so it can serve as a plain handler; the context is the client that
    // passed itself.
    auto& self = *static_cast<DirectoryOnlineClient*>(context);
    if (event.kind == DirectoryEvent::Kind::connection_lost) {
        std::fprintf(stderr, "zolt: the directory service: %s\n", event.text.c_str());
        // The game is told its server is off, and the id is cleared so that a later logoff does
        // not name a logon that has ended.
        if (self.logon_id_ != 0) {
            self.post({OnlineCallbackId::game_server_disconnected, self.logon_id_});
            self.logon_id_ = 0;
        }
        // Searches and tickets asked for are over: nothing more will come.
        for (const auto& [request, kind] : self.requests_) {
            // Searches, tickets, new lobbies and logons end with the callback their answer would
            // have brought, so the game does not wait on them forever. Invitations and friend
            // requests end in the status line. The remaining kinds are dropped without a word.
            if (kind == Request::lobby_list) {
                self.found_lobbies_.clear();
                self.post({OnlineCallbackId::lobby_list_received, 0});
            } else if (kind == Request::ticket) {
                OnlineCallback received{OnlineCallbackId::ticket_received, 0};
                received.result = 0;
                self.post(received);
            } else if (kind == Request::invitation) {
                self.friends_status_ = "The invitation went unanswered: the service is not reached";
            } else if (kind == Request::friend_addition) {
                self.friends_status_ = "The friend request went unanswered: the service is not reached";
            } else if (kind == Request::create_lobby) {
                OnlineCallback created{OnlineCallbackId::lobby_created, 0};
                created.result = result_unavailable;
                self.post(created);
            } else if (kind == Request::logon) {
                // A logon asked and never answered failed, as a refused one.
                self.post({OnlineCallbackId::game_server_disconnected, 0});
            }
        }
        // Each of them has been closed above, so none may be closed a second time.
        self.requests_.clear();
        return;
    }
    self.handle(event.message);
}

void DirectoryOnlineClient::handle(const Message& message) {
    switch (message.type) {
    case MessageType::reply: {
        const auto found = requests_.find(message.request);
        // Numbers not in the map belong to the statistics and file requests, or to requests
        // tracked as other, which are not recorded. stats_ sorts out which are its own.
        if (found == requests_.end()) {
            stats_.handle(message);
            return;
        }
        const Request kind = found->second;
        // Taken out before it is acted on, so one request is answered once.
        requests_.erase(found);
        if (kind == Request::create_lobby) {
            // The lobby's id is passed on only on success; a refusal carries 0 and the reason in
            // result.
            OnlineCallback created{OnlineCallbackId::lobby_created, message.result == result_ok ? message.lobby : 0};
            created.result = message.result;
            post(created);
        } else if (kind == Request::ticket) {
            // Stored before the callback is posted, so the ticket is there when the game hears of
            // it. On a refusal it stays empty, as request_ticket cleared it.
            if (message.result == result_ok) {
                ticket_ = message.token;
            }
            OnlineCallback received{OnlineCallbackId::ticket_received, message.server};
            received.result = message.result;
            post(received);
        } else if (kind == Request::lobby_list) {
            // A refused search is over, with nothing found.
            OnlineCallback listed{OnlineCallbackId::lobby_list_received, 0};
            found_lobbies_.clear();
            post(listed);
        } else if (kind == Request::lobby_data && message.result != result_ok) {
            // A lobby that is gone answers with no data, so a waiting
            // reader learns it now.
            post({OnlineCallbackId::lobby_data_changed, message.lobby});
        } else if (kind == Request::logon && message.result != result_ok) {
            post({OnlineCallbackId::game_server_disconnected, 0});
        }
        return;
    }
    case MessageType::lobby_entered: {
        OnlineCallback entered{OnlineCallbackId::lobby_entered, message.lobby};
        entered.result = message.result;
        post(entered);
        // A refused entry leaves the lobby the player is in unchanged.
        if (message.result == result_ok) {
            entered_lobby_ = message.lobby;
            // Members and data become known with the lobby's snapshot.
            directory_->session().request_lobby_data(message.lobby);
        }
        return;
    }
    case MessageType::lobby_changed: {
        // A game server set for the lobby has a callback of its own, with the lobby in remote and
        // the server in subject. It does not also count as a data change.
        if (message.reason == change_game_server) {
            OnlineCallback created{OnlineCallbackId::lobby_game_created, message.snapshot.id};
            created.subject = message.snapshot.server_id;
            post(created);
            return;
        }
        OnlineCallback changed{OnlineCallbackId::lobby_data_changed, message.snapshot.id};
        changed.result = message.reason;
        // Only joining and leaving concern one member, so only then is the user passed on.
        if (message.reason == change_member_joined || message.reason == change_member_left) {
            changed.subject = message.user;
        }
        post(changed);
        return;
    }
    case MessageType::lobby_closed:
        // The callback goes out for another lobby too, but only the closing of the one entered
        // clears it.
        if (message.lobby == entered_lobby_) {
            entered_lobby_ = 0;
        }
        post({OnlineCallbackId::lobby_data_changed, message.lobby});
        return;
    case MessageType::friend_list: {
        requests_.erase(message.request);
        // A refused list keeps the friends known so far, so names and the friend check for
        // invitations go on working.
        if (message.result != result_ok) {
            return;
        }
        friends_.clear();
        for (const FriendEntry& entry : message.friends) {
            friends_.push_back({entry.user, entry.name, static_cast<FriendState>(entry.state)});
        }
        return;
    }
    case MessageType::invite_answer: {
        requests_.erase(message.request);
        const std::string who = name_of_friend(message.user);
        // The reason can still read as sent although the result is a failure. It is then shown as
        // the store being unavailable, so the text does not give success as the cause.
        friends_status_ = message.result == result_ok
                             ? "Invited " + who
                             : who + " was not invited: " +
                                   describe_invite_refusal(message.reason == invite_sent
                                                               ? static_cast<uint8_t>(invite_store_unavailable)
                                                               : message.reason);
        // The list shows the friend's state as the service saw it then.
        request_friends();
        return;
    }
    case MessageType::add_friend_answer: {
        requests_.erase(message.request);
        friends_status_ = message.result == result_ok
                              ? message.name + " is now your friend"
                              : message.name + " was not added: " +
                                    describe_friend_refusal(message.reason == friend_added
                                                                ? static_cast<uint8_t>(friend_store_unavailable)
                                                                : message.reason);
        // The list shows the new friend, and where it is.
        request_friends();
        return;
    }
    case MessageType::lobby_list: {
        requests_.erase(message.request);
        // Replaced whole, so the indexes of get_lobby_by_index refer to the latest answer and
        // those of an earlier search no longer hold.
        found_lobbies_.clear();
        for (const LobbySnapshot& lobby : message.lobbies) {
            found_lobbies_.push_back(lobby.id);
        }
        OnlineCallback listed{OnlineCallbackId::lobby_list_received, 0};
        listed.result = static_cast<uint32_t>(found_lobbies_.size());
        post(listed);
        return;
    }
    case MessageType::game_server_state:
        // The logon's id first becomes known here, and the calls that need a logon work from now
        // on.
        if (message.result == server_connected) {
            logon_id_ = message.server;
            post({OnlineCallbackId::game_server_connected, message.server});
            // Details set before the logon could not be sent without an id, so they go out now. An
            // empty name means the game has not set them yet.
            if (details_.name[0] != '\0') {
                set_game_server_details(details_);
            }
        } else if (message.server == logon_id_) {
            logon_id_ = 0;
            post({OnlineCallbackId::game_server_disconnected, message.server});
        }
        return;
    case MessageType::auth_result: {
        // A verdict on a client of another logon no longer concerns this server.
        if (message.server != logon_id_) {
            return;
        }
        OnlineCallback verdict{
            message.result == auth_approved ? OnlineCallbackId::client_approved : OnlineCallbackId::client_denied,
            message.user};
        verdict.reason = message.reason;
        post(verdict);
        return;
    }
    case MessageType::invitation: {
        // Nothing happens until the player accepts it in the overlay.
        OnlineCallback invited{OnlineCallbackId::lobby_join_requested, message.lobby};
        invited.subject = message.user;
        // No lobby means an invitation to a game server. The callback is then rebuilt with the
        // sender in remote and the server's endpoint as text.
        if (message.lobby == 0) {
            invited = {OnlineCallbackId::server_change_requested, message.user};
            write_endpoint_text(invited.text, sizeof invited.text, message.address, message.port);
        }
        // With 8 kept, the oldest one from a stranger makes room. If friends sent all 8, a
        // stranger's new one is dropped, while a friend's pushes out the oldest.
        if (invitations_.size() >= kept_invitations) {
            // Strangers' invitations go first, and never push out a friend's.
            const auto stranger = std::find_if(invitations_.begin(), invitations_.end(),
                                               [this](const auto& kept) { return !is_friend(inviter_of(kept)); });
            if (stranger != invitations_.end()) {
                invitations_.erase(stranger);
            } else if (!is_friend(message.user)) {
                return;
            } else {
                invitations_.pop_front();
            }
        }
        invitations_.push_back(invited);
        return;
    }
    default:
        // Message types with no case above are left to stats_.
        stats_.handle(message);
        return;
    }
}

bool DirectoryOnlineClient::is_logged_on() const {
    // A session that failed may still count as welcomed, so both are asked.
    return directory_->session().is_welcomed() && !directory_->session().has_failed();
}

uint64_t DirectoryOnlineClient::find_leaderboard(const char* name) {
    return stats_.find_leaderboard(directory_->session(), name);
}

uint64_t DirectoryOnlineClient::download_leaderboard_entries(uint64_t leaderboard, LeaderboardRequestKind kind,
                                                             int32_t start, int32_t end) {
    return stats_.download_leaderboard_entries(directory_->session(), leaderboard, kind, start, end);
}

uint64_t DirectoryOnlineClient::upload_leaderboard_score(uint64_t leaderboard, LeaderboardUploadMethod method,
                                                         int32_t score, const int32_t* details, uint32_t detail_count) {
    return stats_.upload_leaderboard_score(directory_->session(), leaderboard, method, score, details, detail_count);
}

std::string DirectoryOnlineClient::get_friend_persona_name(OnlineId user) const {
    // The directory names the players of the entries it sends.
    return user == get_user_id() ? std::string(get_persona_name()) : stats_.get_persona_name(user);
}

bool DirectoryOnlineClient::request_current_stats() {
    return stats_.request_current_stats(directory_->session(), get_app_id());
}

bool DirectoryOnlineClient::store_stats() {
    return stats_.store_stats(directory_->session());
}

bool DirectoryOnlineClient::wait_for_file_answer(uint32_t request, uint8_t* result, std::string* data) {
    // 0 stands for a request that could not be made; waiting for its answer would only use up the
    // time limit.
    if (request == 0) {
        return false;
    }
    // Other events met meanwhile are queued as callbacks as usual.
    const int64_t deadline = now_ms() + file_time_limit_ms_;
    // File calls look synchronous to the game, so this blocks until the answer is there, the
    // session fails or the time is up.
    while (!stats_.take_file_answer(request, result, data)) {
        if (directory_->session().has_failed() || now_ms() >= deadline) {
            return false;
        }
        directory_->poll(10);
        // Events are handled inside this wait, so the logon, the lobby and the friends may have
        // changed when a file call returns. The callbacks stay in pending_ until run_callbacks.
        directory_->run_callbacks(&DirectoryOnlineClient::on_directory_event, this);
    }
    return true;
}

bool DirectoryOnlineClient::write_remote_file(const std::string& name, const std::string& data) {
    uint8_t result = 0;
    std::string ignored;
    // True needs both an answer in time and a good result. A false does not prove the file was
    // left unwritten, as the answer may have come too late.
    return wait_for_file_answer(stats_.write_file(directory_->session(), name, data), &result, &ignored) &&
           result == result_ok;
}

bool DirectoryOnlineClient::read_remote_file(const std::string& name, std::string* data, bool* missing) {
    uint8_t result = 0;
    *missing = false;
    if (!wait_for_file_answer(stats_.read_file(directory_->session(), name), &result, data)) {
        return false;
    }
    *missing = result == result_not_found;
    // A file that does not exist also returns false; missing tells it from a refusal or a service
    // that did not answer.
    return result == result_ok;
}

bool DirectoryOnlineClient::add_friend(OnlineId user) {
    return track(directory_->session().add_friend(user), Request::other);
}

bool DirectoryOnlineClient::track(uint32_t request, Request kind) {
    // 0 from the session means nothing was sent, which the calls built on this pass on as false.
    if (request == 0) {
        return false;
    }
    // The kind other is not recorded because nothing here waits for its reply; handle then passes
    // that reply to stats_.
    if (kind != Request::other) {
        requests_[request] = kind;
    }
    return true;
}

bool DirectoryOnlineClient::create_lobby(bool friends_only, uint32_t member_limit) {
    return track(directory_->session().create_lobby(friends_only ? lobby_friends_only : lobby_public, member_limit),
                 Request::create_lobby);
}

bool DirectoryOnlineClient::set_lobby_data(OnlineId lobby, const std::string& key, const std::string& value) {
    return track(directory_->session().set_lobby_data(lobby, {{key, value}}), Request::other);
}

std::string DirectoryOnlineClient::get_lobby_data(OnlineId lobby, const std::string& key) const {
    return directory_->session().get_lobby_data(lobby, key);
}

bool DirectoryOnlineClient::request_lobby_data(OnlineId lobby) {
    // Recorded, unlike the request made on entering a lobby, so a refusal reaches a waiting reader
    // as a data change.
    return track(directory_->session().request_lobby_data(lobby), Request::lobby_data);
}

void DirectoryOnlineClient::add_lobby_list_filter(const std::string& key, const std::string& value) {
    // Filters past the limit are dropped without notice, and the search then runs with the ones
    // before them.
    if (filters_.size() < max_pairs) {
        filters_.push_back({key, value});
    }
}

bool DirectoryOnlineClient::request_lobby_list(uint32_t max_results) {
    std::vector<LobbyPair> filters;
    // The swap empties the member, so the filters hold for one search and the next starts with
    // none, even if this request is not sent.
    filters.swap(filters_);
    // 0 asks for as many as may be listed, and larger numbers are cut to that; 5 stays 5 when the
    // limit is at least 5.
    const uint32_t limit = max_results == 0 || max_results > max_listed ? max_listed : max_results;
    return track(directory_->session().request_lobby_list(filters, limit), Request::lobby_list);
}

OnlineId DirectoryOnlineClient::get_lobby_by_index(uint32_t index) const {
    // 0 is no lobby, and is the answer for an index past the end of the last search.
    return index < found_lobbies_.size() ? found_lobbies_[index] : 0;
}

bool DirectoryOnlineClient::join_lobby(OnlineId lobby) {
    return track(directory_->session().join_lobby(lobby), Request::other);
}

void DirectoryOnlineClient::leave_lobby(OnlineId lobby) {
    // Cleared at once, without waiting for the service, so that an invitation sent next does not
    // name the lobby being left.
    if (lobby == entered_lobby_) {
        entered_lobby_ = 0;
    }
    directory_->session().leave_lobby(lobby);
}

uint32_t DirectoryOnlineClient::get_lobby_member_count(OnlineId lobby) const {
    // Answered from the snapshot the session holds, without asking the service. A lobby not known
    // yet counts as having no members; request_lobby_data is what makes it known.
    const LobbySnapshot* known = directory_->session().find_lobby(lobby);
    return known == nullptr ? 0 : static_cast<uint32_t>(known->members.size());
}

OnlineId DirectoryOnlineClient::get_lobby_member(OnlineId lobby, uint32_t index) const {
    const LobbySnapshot* known = directory_->session().find_lobby(lobby);
    // A member may leave between asking for the count and for the member, so the index is checked
    // against the snapshot again.
    return known == nullptr || index >= known->members.size() ? 0 : known->members[index];
}

OnlineId DirectoryOnlineClient::get_lobby_owner(OnlineId lobby) const {
    const LobbySnapshot* known = directory_->session().find_lobby(lobby);
    return known == nullptr ? 0 : known->owner;
}

bool DirectoryOnlineClient::set_lobby_game_server(OnlineId lobby, uint32_t address, uint16_t port, OnlineId server) {
    // Address 0 stands for this machine's own game. The port is replaced along with it, so a port
    // given without an address is ignored.
    if (address == 0) {
        address = details_.address;
        port = details_.game_port;
    }
    return track(directory_->session().set_lobby_game_server(lobby, address, port, server), Request::other);
}

bool DirectoryOnlineClient::get_lobby_game_server(OnlineId lobby, uint32_t* address, uint16_t* port,
                                                  OnlineId* server) const {
    const LobbySnapshot* known = directory_->session().find_lobby(lobby);
    // A lobby without a game server has the server id 0. The three outputs are then left as the
    // caller had them.
    if (known == nullptr || known->server_id == 0) {
        return false;
    }
    *address = known->server_address;
    *port = known->server_port;
    *server = known->server_id;
    return true;
}

bool DirectoryOnlineClient::logon_game_server(uint32_t mode) {
    // Refused while a logon stands: log off first. A logon asked for but not yet answered does not
    // count, as its id is still 0.
    if (mode < 1 || mode > 3 || logon_id_ != 0) {
        return false;
    }
    // True means asked. The outcome comes as a game_server_connected or game_server_disconnected
    // callback.
    return track(directory_->session().logon_game_server(details_.address, details_.game_port, details_.query_port,
                                                         static_cast<uint8_t>(mode)),
                 Request::logon);
}

void DirectoryOnlineClient::logoff_game_server() {
    if (logon_id_ != 0) {
        directory_->session().logoff_game_server(logon_id_);
        // Cleared without waiting for the service, so its later message about this id no longer
        // matches and the game gets no disconnect callback for its own logoff.
        logon_id_ = 0;
    }
}

void DirectoryOnlineClient::set_game_server_details(const ServerItem& item) {
    peers_->set_game_server_details(item);
    // The endpoint fixed at start is kept across the copy, so whatever addresses the game puts in
    // its item do not replace it. When handle sends the stored details, item is details_ itself,
    // and the copies hold then too.
    const uint32_t address = details_.address;
    const uint16_t game_port = details_.game_port;
    const uint16_t query_port = details_.query_port;
    details_ = item;
    details_.address = address;
    details_.game_port = game_port;
    details_.query_port = query_port;
    // Without a logon the details are only stored; handle sends them once the service has given an
    // id.
    if (logon_id_ == 0) {
        return;
    }
    ServerEntry entry;
    entry.id = logon_id_;
    entry.address = address;
    entry.game_port = game_port;
    entry.query_port = query_port;
    entry.name = item.name;
    entry.map = item.map;
    entry.tags = item.tags;
    entry.players = item.players;
    entry.max_players = item.max_players;
    entry.app_id = item.app_id;
    entry.version = item.version;
    // The game advertises every frame; the directory hears only of changes,
    // so that they do not spend the connection's request budget.
    if (entry == sent_details_) {
        return;
    }
    sent_details_ = entry;
    track(directory_->session().set_server_details(entry), Request::other);
}

bool DirectoryOnlineClient::request_ticket(OnlineId server, uint32_t address, uint16_t port) {
    // Emptied first, so that the ticket of an earlier request cannot be taken for the answer to
    // this one.
    ticket_.clear();
    if (address == 0) {
        address = details_.address;
        port = details_.game_port;
    }
    return track(directory_->session().request_ticket(server, address, port), Request::ticket);
}

bool DirectoryOnlineClient::authenticate_user(const std::string& ticket, OnlineId* user) {
    *user = read_ticket_user(ticket);
    // Without a logon, a user id readable in the ticket or an acceptable size, the service is not
    // asked. The id has been written to user even when this returns false.
    if (logon_id_ == 0 || *user == 0 || ticket.size() > max_token_size) {
        return false;
    }
    // True means the question was sent, not that the ticket is good. The verdict arrives as
    // client_approved or client_denied for this user.
    return track(directory_->session().authenticate_user(logon_id_, *user, ticket), Request::other);
}

}  // namespace zolt::platform

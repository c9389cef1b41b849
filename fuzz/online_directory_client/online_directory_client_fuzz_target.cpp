// The game's reading of the directory service: the input is what a service
// sends after the hello (or, with the first byte's top bit, after a log-on
// with an account key), taken by the client session in reads of the size
// the first byte picks, with a callback run after each read. Once the
// session ends only its one connection-lost event may follow, and nothing
// read may break the cached lobbies' limits. Every lobby a list or a change
// brings is read into a game-list entry as a lobby search does.
#include <cstdint>

#include <cstring>

#include "platform/online/directory_session.h"
#include "support/fuzz_entry.h"
#include "zolt/network/lobby_search.h"

namespace {

using namespace zolt;

struct Seen {
    bool lost = false;
    int after_lost = 0;
    const platform::DirectorySession* session = nullptr;
};

// The session's cached lobby data as the online client hands them over.
class SessionLobbies final : public platform::OnlineClient {
public:
    explicit SessionLobbies(const platform::DirectorySession& session) : session_(session) {}
    bool is_available() const override { return true; }
    platform::OnlineId get_user_id() const override { return 0; }
    const char* get_persona_name() const override { return ""; }
    platform::PeerNetworking* get_client_networking() override { return nullptr; }
    platform::PeerNetworking* get_game_server_networking() override { return nullptr; }
    platform::OnlineId get_game_server_id() const override { return 0; }
    void run_callbacks() override {}
    void set_callback_handler(platform::OnlineCallbackHandler, void*) override {}
    std::string get_lobby_data(platform::OnlineId lobby, const std::string& key) const override {
        return session_.get_lobby_data(lobby, key);
    }

private:
    const platform::DirectorySession& session_;
};

void read_listing(const platform::DirectorySession& session, uint64_t lobby) {
    network::GameListing listing;
    if (network::make_lobby_listing(SessionLobbies(session), lobby, &listing)) {
        fuzz::expect(std::memchr(listing.name, 0, sizeof listing.name) != nullptr, "an unterminated name");
        fuzz::expect(std::memchr(listing.map, 0, sizeof listing.map) != nullptr, "an unterminated map");
        fuzz::expect(listing.private_player_count == 0 || listing.private_player_count == listing.player_count,
                     "private places that are not the count");
    }
}

void handle(void* context, const platform::DirectoryEvent& event) {
    auto* seen = static_cast<Seen*>(context);
    if (seen->lost) {
        ++seen->after_lost;
    }
    if (event.kind == platform::DirectoryEvent::Kind::connection_lost) {
        seen->lost = true;
        fuzz::expect(!event.text.empty(), "a lost session without a reason");
    } else if (event.message.type == online_protocol::MessageType::lobby_changed) {
        fuzz::expect(event.message.snapshot.members.size() <= event.message.snapshot.member_limit,
                     "a lobby with more members than its limit");
        read_listing(*seen->session, event.message.snapshot.id);
    } else if (event.message.type == online_protocol::MessageType::lobby_list) {
        for (const online_protocol::LobbySnapshot& lobby : event.message.lobbies) {
            read_listing(*seen->session, lobby.id);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    platform::DirectorySession session;
    const bool with_key = (data[0] & 0x80) != 0;
    if (with_key) {
        session.log_on(std::string(online_protocol::account_key_size, 'k'), "fuzz");
    } else {
        session.hello("", "fuzz");
    }
    session.output().clear();
    Seen seen;
    seen.session = &session;
    const size_t chunk = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += chunk) {
        session.receive(data + at, std::min(chunk, size - at));
        // Requests the game might make meanwhile, whose replies the input
        // may then carry.
        session.join_lobby(0x0184000000000001);
        session.request_lobby_list({}, 50);
        session.download_entries(1, online_protocol::range_global, 1, 10);
        session.output().clear();
        session.run_callbacks(handle, &seen);
    }
    fuzz::expect(seen.after_lost == 0, "events after the session ended");
    fuzz::expect(with_key || session.new_account_key().empty(), "an account key for a plain hello");
    fuzz::expect(session.refusal() == 0 || session.has_failed(), "a refusal that left the session open");
    fuzz::expect(seen.lost == session.has_failed(), "a session ended without telling");
    return 0;
}

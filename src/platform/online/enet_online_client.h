#pragma once
// The online client for games between processes: peer-to-peer packets over
// ENet on loopback or a LAN. Each endpoint (the player's and the hosted game
// server's) is one ENet host; a peer's first packet names its online id, and
// that id, never one claimed later, is who its packets come from. An id
// belongs to the first connection that names it; a connection that names a
// taken or invalid id, names none in time or sends beyond its budget is
// dropped (see peer_inbox.h). Each frame's run_callbacks takes a bounded
// number of events from the network, and ENet holds at most sixteen of the
// engine's largest packets unread per peer. Packets of a peer whose session
// was not accepted wait and announce themselves with a session request. A game
// server's id holds its IPv4 address and its port, so a player who knows where
// a server listens knows its id. Server queries travel the same way: a game
// server answers them on its game port (every process uses the same one),
// whatever query port the caller names. A LAN search is plain UDP instead: a
// query datagram to the query port of the broadcast address of every IPv4
// interface and of every address of the loopback range, whose game servers
// answer with their details; senders are known by the address the answer came
// from. Main thread only.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/online/lan_answer_limiter.h"
#include "platform/online/online_client.h"

namespace zolt::platform {

struct EnetSettings {
    uint32_t account = 1;
    std::string persona_name = "player";
    // IPv4, first octet in the top byte.
    uint32_t bind_address = 0x7F000001;
    uint16_t game_port = 27015;
    // Where game servers answer LAN searches.
    uint16_t query_port = 27016;
    // The loopback addresses a LAN search asks besides the interfaces'
    // broadcast addresses, first and last included; loopback has no
    // broadcast.
    uint32_t lan_first = 0x7F000001;
    uint32_t lan_last = 0x7F000010;
    uint32_t app_id = 1;
    // A peer that has not named itself by then is dropped, so connections
    // that never do cannot hold the endpoint's places.
    uint32_t naming_time_limit_milliseconds = 5000;
};

// The id of the game server listening at that address and port.
OnlineId make_game_server_id_for(uint32_t address, uint16_t port);

class EnetOnlineClient final : public OnlineClient {
public:
    EnetOnlineClient();
    ~EnetOnlineClient() override;

    // False with a message when ENet or the player's endpoint cannot start.
    bool start(const EnetSettings& settings, std::string* message);
    // Listens on the game port; false with a message when it is taken.
    bool start_game_server(std::string* message);
    void stop();

    bool is_available() const override;
    OnlineId get_user_id() const override;
    const char* get_persona_name() const override;
    PeerNetworking* get_client_networking() override;
    PeerNetworking* get_game_server_networking() override;
    OnlineId get_game_server_id() const override;
    uint32_t get_own_address() const override { return settings_.bind_address; }
    void run_callbacks() override;
    void set_callback_handler(OnlineCallbackHandler handler, void* context) override;
    bool ping_server(uint32_t address, uint16_t port) override;
    ServerQueryState poll_server_query(ServerItem* item) override;
    void cancel_server_query() override;
    void set_game_server_details(const ServerItem& item) override;
    void withdraw_game_server_details() override { advertised_ = false; }
    uint32_t get_app_id() const override { return settings_.app_id; }
    bool request_lan_server_list(uint32_t app_id) override;
    LanSearchAnswer poll_lan_server_list(ServerItem* item) override;
    void cancel_lan_server_list() override;

    class Endpoint;
    class QuerySocket;

private:
    void answer_lan_queries();
    void answer_lan_queries_from(QuerySocket& listener);

    void post(const OnlineCallback& callback) { pending_callbacks_.push_back(callback); }

    EnetSettings settings_;
    std::unique_ptr<Endpoint> user_;
    std::unique_ptr<Endpoint> game_server_;
    OnlineCallbackHandler handler_ = nullptr;
    void* handler_context_ = nullptr;
    std::vector<OnlineCallback> pending_callbacks_;
    bool initialised_ = false;
    ServerItem details_;
    bool advertised_ = false;
    OnlineId queried_server_ = 0;
    uint32_t query_start_time_ = 0;
    std::unique_ptr<QuerySocket> query_listener_;
    std::unique_ptr<QuerySocket> broadcast_listener_;
    uint32_t lan_reads_left_ = 0;
    LanAnswerLimiter lan_answers_;
    std::unique_ptr<QuerySocket> lan_search_;
    uint32_t lan_search_nonce_ = 0;
    uint32_t lan_search_start_time_ = 0;
    std::set<uint64_t> lan_search_answerers_;
};

}  // namespace zolt::platform

#include "platform/online/enet_online_client.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/online/datagram_budgets.h"
#include "platform/online/dropped_addresses.h"
#include "platform/online/elapsed_time.h"
#include "platform/online/peer_inbox.h"
#include "platform/online/server_query_packets.h"
#include "platform/online/source_filter.h"

namespace zolt::platform {

namespace {

// A server that has not answered by then is taken for absent. A game server
// answers once it has something to advertise, so a player started beside a
// host that is still starting finds its game.
constexpr uint32_t query_timeout_milliseconds = 10000;
// A LAN search takes what answered by then.
constexpr uint32_t lan_refresh_milliseconds = 500;
// Datagrams read from a query socket in one frame (or one poll of a
// search), so a flood cannot hold the frame.
constexpr uint32_t query_reads_per_frame = 64;
// Answers to LAN queries: at most this many a frame, and from each address
// a budget of lan_answers_per_address that refills once a second. An answer
// is fifteen times a query's size and goes wherever the query claims to
// come from.
constexpr uint32_t lan_answers_per_frame = 8;
constexpr uint32_t lan_answers_per_address = 4;
constexpr uint32_t lan_answer_addresses = 64;
// A search asks at most this many interfaces' broadcast addresses and takes
// at most this many answers, each answering address and port once.
constexpr uint32_t lan_broadcast_addresses_asked = 16;
constexpr size_t lan_answers_per_search = 256;
// Longer than the game's own peer time-outs, so those decide.
constexpr uint32_t peer_timeout_milliseconds = 90000;
// ENet events taken in one service of an endpoint.
constexpr uint32_t events_per_service = 1024;
// A dropped peer's datagrams are thrown away unread for this long, so one
// that floods on costs no more than reading them; a few addresses at once.
constexpr uint32_t dropped_address_hold_milliseconds = 15000;
constexpr uint32_t dropped_addresses_held = 64;
static_assert(dropped_addresses_held <= filtered_sources_limit);
// Datagrams each source (address and port) may send: a player sends some 60
// packets a second, an engine's largest in a few datagrams each, and its
// acknowledgements; a source beyond its budget is held like a dropped peer,
// its datagrams thrown away by the kernel, so a flood cannot crowd the
// players' datagrams out of the socket's queue.
constexpr uint32_t datagram_budget_capacity = 4000;
constexpr uint32_t datagram_budget_per_second = 2000;
constexpr uint32_t datagram_sources_tracked = 256;
// ENet reads at most 256 datagrams in one service; while datagrams without
// an event (a flood's, thrown away or not) fill them, the service goes on
// reading up to this many more passes, so a flood cannot keep the players'
// datagrams waiting behind it or fill the socket's queue between frames.
constexpr uint32_t reading_passes_per_service = 32;
// The engine's largest packet with its tag, and what a peer may have ENet
// hold for it unread (partial fragments included).
constexpr size_t largest_enet_packet = peer_packet_capacity + 1;
constexpr size_t waiting_data_limit = 16 * largest_enet_packet;
// Bytes a second every peer together may send an endpoint: ENet sizes each
// peer's window of reliable data in flight from it. A game's players send a
// few kilobytes a second each.
constexpr uint32_t incoming_bandwidth = 1024 * 1024;
// The player's endpoint talks to the server it plays on and those it
// queries; the game server to its 31 remote players and queriers.
constexpr size_t user_peer_count = 8;
constexpr size_t game_server_peer_count = 48;
static_assert(server_details_size + 1 <= largest_enet_packet);

uint32_t to_enet_host(uint32_t address) {
    // ENet keeps addresses in network byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    uint32_t host;
    std::memcpy(&host, bytes, sizeof host);
    return host;
}

uint32_t from_enet_host(uint32_t host) {
    uint8_t bytes[4];
    std::memcpy(bytes, &host, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

uint32_t read_ipv4(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

bool has_broadcast(const ifaddrs& entry) {
    constexpr unsigned wanted = IFF_UP | IFF_BROADCAST;
    return (entry.ifa_flags & wanted) == wanted && (entry.ifa_flags & IFF_LOOPBACK) == 0 && entry.ifa_addr != nullptr &&
           entry.ifa_addr->sa_family == AF_INET && entry.ifa_broadaddr != nullptr &&
           entry.ifa_broadaddr->sa_family == AF_INET && read_ipv4(entry.ifa_broadaddr) != 0;
}

// Where a LAN search is heard: the broadcast address of every IPv4 interface
// that is up and has one, each once. Loopback has none.
std::vector<uint32_t> list_lan_broadcast_addresses(uint32_t limit) {
    std::vector<uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr && addresses.size() < limit; entry = entry->ifa_next) {
        if (!has_broadcast(*entry)) {
            continue;
        }
        const uint32_t broadcast = read_ipv4(entry->ifa_broadaddr);
        if (std::find(addresses.begin(), addresses.end(), broadcast) == addresses.end()) {
            addresses.push_back(broadcast);
        }
    }
    freeifaddrs(list);
    return addresses;
}

// The broadcast address of the interface holding that address; 0 for none.
uint32_t find_lan_broadcast_address(uint32_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    uint32_t broadcast = 0;
    for (const ifaddrs* entry = list; entry != nullptr && broadcast == 0; entry = entry->ifa_next) {
        if (has_broadcast(*entry) && read_ipv4(entry->ifa_addr) == address) {
            broadcast = read_ipv4(entry->ifa_broadaddr);
        }
    }
    freeifaddrs(list);
    return broadcast;
}

}  // namespace

OnlineId make_game_server_id_for(uint32_t address, uint16_t port) {
    // The whole address and the port, so that a host anywhere on the LAN is
    // reached by its id alone.
    return make_online_id(address, port, online_account_type_anonymous_game_server, online_universe_public);
}

class EnetOnlineClient::Endpoint final : public PeerNetworking {
public:
    Endpoint(EnetOnlineClient& owner, OnlineId id)
        : owner_(owner),
          id_(id),
          dropped_addresses_(dropped_address_hold_milliseconds, dropped_addresses_held),
          datagram_budgets_(datagram_budget_capacity, datagram_budget_per_second, datagram_sources_tracked) {}
    ~Endpoint() override {
        if (host_ != nullptr) {
            for (size_t i = 0; i < host_->peerCount; ++i) {
                if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) {
                    enet_peer_disconnect_now(&host_->peers[i], 0);
                }
            }
            enet_host_destroy(host_);
        }
    }

    bool open(uint32_t address, uint16_t port, size_t peer_count) {
        ENetAddress bind;
        bind.host = to_enet_host(address);
        bind.port = port;
        host_ = enet_host_create(&bind, peer_count, 1, incoming_bandwidth, 0);
        if (host_ == nullptr) {
            return false;
        }
        host_->maximumPacketSize = largest_enet_packet;
        host_->maximumWaitingData = waiting_data_limit;
        host_->intercept = screen_datagram;
        return true;
    }

    OnlineId get_id() const { return id_; }

    // Asks the game server with that id for its details.
    bool send_query(OnlineId server) {
        Link* const link = find_or_connect(server);
        if (link == nullptr) {
            return false;
        }
        std::vector<uint8_t> packet{query_tag};
        if (!link->connected) {
            link->outgoing.push_back({std::move(packet), PeerSendType::reliable});
            return true;
        }
        return transmit(link->peer, packet, PeerSendType::reliable);
    }

    // The answer of that server once it came; false before.
    bool take_answer(OnlineId server, ServerItem* item) { return inbox_.take_answer(server, item); }

    void answer_queries() {
        if (!owner_.advertised_) {
            return;
        }
        ServerItem details = owner_.details_;
        details.id = id_;
        std::vector<uint8_t> answer = write_server_details(details);
        answer.insert(answer.begin(), details_tag);
        for (OnlineId querier : inbox_.take_queriers()) {
            auto found = links_.find(querier);
            if (found != links_.end() && found->second.peer != nullptr) {
                transmit(found->second.peer, answer, PeerSendType::reliable);
            }
        }
    }

    // Whether a connection to that server was given up.
    bool has_failed(OnlineId server) const { return links_.find(server) == links_.end(); }

    // A query that ran out before its link connected: the link goes
    // quietly, so that the next query connects afresh instead of waiting on
    // ENet's ever longer pauses between its tries of the old one.
    void abandon_unconnected(OnlineId server) {
        auto found = links_.find(server);
        if (found == links_.end() || found->second.connected || found->second.peer == nullptr) {
            return;
        }
        ENetPeer* const peer = found->second.peer;
        links_.erase(found);
        pending_ids_.erase(peer);
        inbox_.forget(peer);
        inbox_.forget_session(server);
        enet_peer_reset(peer);
    }

    bool send_packet(OnlineId remote, const uint8_t* bytes, uint32_t size, PeerSendType type) override {
        if (size == 0 || size > peer_packet_capacity) {
            return false;
        }
        Link* link = find_or_connect(remote);
        if (link == nullptr) {
            owner_.post({OnlineCallbackId::peer_session_connect_failure, remote});
            return true;
        }
        inbox_.accept_session(remote, true);
        std::vector<uint8_t> packet(size + 1);
        packet[0] = data_tag;
        std::memcpy(packet.data() + 1, bytes, size);
        if (!link->connected) {
            link->outgoing.push_back({std::move(packet), type});
            return true;
        }
        return transmit(link->peer, packet, type);
    }

    // Packets are taken from the network in run_callbacks, a bounded number
    // each frame.
    bool is_packet_available(uint32_t* size) override { return inbox_.is_packet_available(size); }

    bool read_packet(uint8_t* bytes, uint32_t capacity, uint32_t* size, OnlineId* sender) override {
        return inbox_.read_packet(bytes, capacity, size, sender);
    }

    bool accept_session(OnlineId remote) override { return inbox_.accept_session(remote, false); }

    bool close_session(OnlineId remote) override {
        auto found = links_.find(remote);
        if (found != links_.end() && found->second.peer != nullptr) {
            enet_peer_disconnect_later(found->second.peer, 0);
        }
        return inbox_.close_session(remote);
    }

    bool get_session_address(OnlineId remote, uint32_t* address) override {
        auto found = links_.find(remote);
        if (found == links_.end() || found->second.peer == nullptr) {
            return false;
        }
        *address = from_enet_host(found->second.peer->address.host);
        return true;
    }

    // A bounded number of events, so that a flood cannot hold the frame;
    // the rest wait in ENet, whose waiting data is bounded per peer.
    void service(uint32_t naming_time_limit) {
        if (host_ == nullptr) {
            return;
        }
        ENetEvent event;
        servicing_ = this;
        uint32_t reading_passes = 0;
        for (uint32_t events = 0; events < events_per_service; ++events) {
            const uint32_t read_before = host_->totalReceivedPackets;
            if (enet_host_service(host_, &event, 0) <= 0) {
                if (host_->totalReceivedPackets == read_before || ++reading_passes > reading_passes_per_service) {
                    break;
                }
                continue;
            }
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                on_connect(event.peer);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                on_receive(event.peer, event.packet);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                on_disconnect(event.peer);
                break;
            default:
                break;
            }
        }
        servicing_ = nullptr;
        drop_over_budget();
        for (PeerKey peer : inbox_.find_unnamed(enet_time_get(), naming_time_limit)) {
            drop(static_cast<ENetPeer*>(peer));
        }
        update_source_filter();
        enet_host_flush(host_);
    }

private:
    struct Outgoing {
        std::vector<uint8_t> bytes;
        PeerSendType type;
    };
    // Where packets to an id go.
    struct Link {
        ENetPeer* peer = nullptr;
        bool connected = false;
        std::vector<Outgoing> outgoing;
    };

    static bool transmit(ENetPeer* peer, const std::vector<uint8_t>& bytes, PeerSendType type) {
        ENetPacket* const packet = enet_packet_create(bytes.data(), bytes.size(),
                                                      type == PeerSendType::reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (packet == nullptr) {
            return false;
        }
        if (enet_peer_send(peer, 0, packet) != 0) {
            enet_packet_destroy(packet);
            return false;
        }
        return true;
    }

    // Only game servers can be reached by id alone: their id holds their
    // address. Players are known once they have spoken.
    Link* find_or_connect(OnlineId remote) {
        auto found = links_.find(remote);
        if (found != links_.end() && found->second.peer != nullptr) {
            return &found->second;
        }
        const auto host_address = static_cast<uint32_t>(remote);
        const auto port = static_cast<uint32_t>(remote >> 32) & 0xFFFFFu;
        if (((remote >> 52) & 0xF) != online_account_type_anonymous_game_server || host_address == 0 || port == 0 ||
            port > 0xFFFF) {
            return nullptr;
        }
        ENetAddress address;
        address.host = to_enet_host(host_address);
        address.port = static_cast<uint16_t>(port);
        ENetPeer* const peer = enet_host_connect(host_, &address, 1, 0);
        if (peer == nullptr) {
            return nullptr;
        }
        enet_peer_timeout(peer, 0, peer_timeout_milliseconds, peer_timeout_milliseconds);
        Link& link = links_[remote];
        link.peer = peer;
        link.connected = false;
        pending_ids_[peer] = remote;
        return &link;
    }

    void flush_outgoing(Link& link) {
        for (const Outgoing& packet : link.outgoing) {
            transmit(link.peer, packet.bytes, packet.type);
        }
        link.outgoing.clear();
    }

    void on_connect(ENetPeer* peer) {
        enet_peer_timeout(peer, 0, peer_timeout_milliseconds, peer_timeout_milliseconds);
        // ENet's own throttle drops a share of the unreliable packets each
        // time a round trip comes back slower than the last: a busy frame on
        // either side cost a player a sixth of its updates. The engine sends
        // one update a frame and keeps its own budgets, so it never drops.
        enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
        inbox_.note_connected(peer, enet_time_get());
        std::vector<uint8_t> identity(9);
        identity[0] = identity_tag;
        for (uint32_t i = 0; i < 8; ++i) {
            identity[1 + i] = static_cast<uint8_t>(id_ >> (8 * i));
        }
        transmit(peer, identity, PeerSendType::reliable);
        auto pending = pending_ids_.find(peer);
        if (pending == pending_ids_.end()) {
            return;
        }
        Link& link = links_[pending->second];
        link.connected = true;
        flush_outgoing(link);
    }

    void on_receive(ENetPeer* peer, ENetPacket* packet) {
        switch (
            inbox_.take(peer, packet->data, packet->dataLength, from_enet_host(peer->address.host), enet_time_get())) {
        case PeerPacketKind::named: {
            Link& link = links_[inbox_.get_id(peer)];
            link.peer = peer;
            link.connected = true;
            flush_outgoing(link);
            break;
        }
        case PeerPacketKind::query:
            answer_queries();
            break;
        case PeerPacketKind::session_request:
            owner_.post({OnlineCallbackId::peer_session_request, inbox_.get_id(peer)});
            break;
        case PeerPacketKind::refused:
            drop(peer);
            break;
        default:
            break;
        }
    }

    // Forgets everything of the peer; the game hears of it like of a peer
    // that left.
    void on_disconnect(ENetPeer* peer) {
        OnlineId id = inbox_.forget(peer);
        if (auto pending = pending_ids_.find(peer); pending != pending_ids_.end()) {
            id = pending->second;
            pending_ids_.erase(pending);
            inbox_.forget_session(id);
        }
        if (id == 0) {
            return;
        }
        if (auto link = links_.find(id); link != links_.end() && link->second.peer == peer) {
            links_.erase(link);
        }
        owner_.post({OnlineCallbackId::peer_session_connect_failure, id});
    }

    void drop(ENetPeer* peer) {
        dropped_addresses_.add(peer->address.host, peer->address.port, enet_time_get());
        on_disconnect(peer);
        enet_peer_disconnect_now(peer, 0);
    }

    // ENet's look at each datagram before it parses it: a dropped peer's are
    // thrown away, and so are a source's beyond its budget, which holds it
    // as dropped from then on. Only the endpoint being serviced reads.
    static int screen_datagram(ENetHost* host, ENetEvent*) {
        Endpoint* const self = servicing_;
        if (self == nullptr || self->host_ != host) {
            return 0;
        }
        const ENetAddress& from = host->receivedAddress;
        const uint32_t now = enet_time_get();
        if (self->dropped_addresses_.contains(from.host, from.port, now)) {
            return 1;
        }
        if (self->datagram_budgets_.take(from.host, from.port, now)) {
            return 0;
        }
        self->dropped_addresses_.add(from.host, from.port, now);
        self->over_budget_.push_back(from);
        return 1;
    }

    // A peer whose source ran over its budget goes as one that broke the
    // inbox's rules; ENet is not told mid-read.
    void drop_over_budget() {
        for (const ENetAddress& source : over_budget_) {
            for (size_t i = 0; i < host_->peerCount; ++i) {
                ENetPeer& peer = host_->peers[i];
                if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.address.host == source.host &&
                    peer.address.port == source.port) {
                    drop(&peer);
                }
            }
        }
        over_budget_.clear();
    }

    // The kernel throws away what the held sources send from the next
    // datagram on, before it takes room a player's would need.
    void update_source_filter() {
        dropped_addresses_.expire(enet_time_get());
        if (dropped_addresses_.get_generation() == filtered_generation_) {
            return;
        }
        filtered_generation_ = dropped_addresses_.get_generation();
        std::vector<BlockedSource> blocked;
        dropped_addresses_.for_each(
            [&](uint32_t address, uint16_t port) { blocked.push_back({from_enet_host(address), port}); });
        set_source_filter(host_->socket, blocked);
    }

    static inline Endpoint* servicing_ = nullptr;

    EnetOnlineClient& owner_;
    OnlineId id_;
    ENetHost* host_ = nullptr;
    PeerInbox inbox_;
    std::map<OnlineId, Link> links_;
    std::map<ENetPeer*, OnlineId> pending_ids_;
    DroppedAddresses dropped_addresses_;
    DatagramBudgets datagram_budgets_;
    std::vector<ENetAddress> over_budget_;
    uint32_t filtered_generation_ = 0;
};

// One nonblocking UDP socket of server queries: the game server's listener
// or a searcher's asking socket.
class EnetOnlineClient::QuerySocket {
public:
    ~QuerySocket() {
        if (socket_ != ENET_SOCKET_NULL) {
            enet_socket_destroy(socket_);
        }
    }

    // A shared socket is one of several that hear the same broadcast
    // address and port; a broadcasting one may send to broadcast addresses.
    bool open(uint32_t address, uint16_t port, bool shared = false, bool broadcasting = false) {
        socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (socket_ == ENET_SOCKET_NULL) {
            return false;
        }
        ENetAddress bind;
        bind.host = to_enet_host(address);
        bind.port = port;
        return enet_socket_set_option(socket_, ENET_SOCKOPT_NONBLOCK, 1) == 0 &&
               (!shared || enet_socket_set_option(socket_, ENET_SOCKOPT_REUSEADDR, 1) == 0) &&
               (!broadcasting || enet_socket_set_option(socket_, ENET_SOCKOPT_BROADCAST, 1) == 0) &&
               enet_socket_bind(socket_, &bind) == 0;
    }

    void send(uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes) {
        ENetAddress to;
        to.host = to_enet_host(address);
        to.port = port;
        ENetBuffer buffer;
        buffer.data = const_cast<uint8_t*>(bytes.data());
        buffer.dataLength = bytes.size();
        enet_socket_send(socket_, &to, &buffer, 1);
    }

    // Reads at most reads_left datagrams, counting them down, until one fits
    // the buffer; oversized ones are dropped. False when none came.
    bool receive(uint32_t* address, uint16_t* port, size_t* size, uint32_t* reads_left) {
        while (*reads_left > 0) {
            --*reads_left;
            ENetAddress from;
            ENetBuffer buffer;
            buffer.data = buffer_;
            buffer.dataLength = sizeof buffer_;
            const int length = enet_socket_receive(socket_, &from, &buffer, 1);
            if (length == 0) {
                return false;
            }
            if (length > 0) {
                *address = from_enet_host(from.host);
                *port = from.port;
                *size = static_cast<size_t>(length);
                return true;
            }
        }
        return false;
    }

    const uint8_t* get_bytes() const { return buffer_; }

private:
    ENetSocket socket_ = ENET_SOCKET_NULL;
    // Larger than any datagram of ours, so a truncated one shows.
    uint8_t buffer_[server_answer_size + 64];
};

EnetOnlineClient::EnetOnlineClient()
    : lan_answers_(lan_answers_per_frame, lan_answers_per_address, lan_answer_addresses) {}

EnetOnlineClient::~EnetOnlineClient() {
    stop();
}

bool EnetOnlineClient::start(const EnetSettings& settings, std::string* message) {
    if (!initialised_) {
        if (enet_initialize() != 0) {
            *message = "ENet could not start";
            return false;
        }
        initialised_ = true;
    }
    settings_ = settings;
    user_ = std::make_unique<Endpoint>(*this, make_user_id(settings.account));
    if (!user_->open(settings.bind_address, 0, user_peer_count)) {
        user_.reset();
        *message = "the player's endpoint could not be opened";
        return false;
    }
    return true;
}

bool EnetOnlineClient::start_game_server(std::string* message) {
    if (game_server_) {
        return true;
    }
    game_server_ =
        std::make_unique<Endpoint>(*this, make_game_server_id_for(settings_.bind_address, settings_.game_port));
    if (!game_server_->open(settings_.bind_address, settings_.game_port, game_server_peer_count)) {
        game_server_.reset();
        *message = "the game port is taken";
        return false;
    }
    query_listener_ = std::make_unique<QuerySocket>();
    if (!query_listener_->open(settings_.bind_address, settings_.query_port)) {
        query_listener_.reset();
        game_server_.reset();
        *message = "the query port is taken";
        return false;
    }
    // A socket bound to one address does not hear broadcasts; searches from
    // the rest of the LAN reach the interface's broadcast address.
    if (const uint32_t broadcast = find_lan_broadcast_address(settings_.bind_address); broadcast != 0) {
        broadcast_listener_ = std::make_unique<QuerySocket>();
        if (!broadcast_listener_->open(broadcast, settings_.query_port, true)) {
            broadcast_listener_.reset();
        }
    }
    return true;
}

void EnetOnlineClient::stop() {
    lan_search_.reset();
    broadcast_listener_.reset();
    query_listener_.reset();
    game_server_.reset();
    user_.reset();
    if (initialised_) {
        enet_deinitialize();
        initialised_ = false;
    }
}

bool EnetOnlineClient::is_available() const {
    return user_ != nullptr;
}

OnlineId EnetOnlineClient::get_user_id() const {
    return user_ ? user_->get_id() : 0;
}

const char* EnetOnlineClient::get_persona_name() const {
    return user_ ? settings_.persona_name.c_str() : "";
}

PeerNetworking* EnetOnlineClient::get_client_networking() {
    return user_.get();
}

PeerNetworking* EnetOnlineClient::get_game_server_networking() {
    return game_server_.get();
}

OnlineId EnetOnlineClient::get_game_server_id() const {
    return game_server_ ? game_server_->get_id() : 0;
}

void EnetOnlineClient::run_callbacks() {
    lan_reads_left_ = query_reads_per_frame;
    lan_answers_.start_frame();
    if (user_) {
        user_->service(settings_.naming_time_limit_milliseconds);
    }
    if (game_server_) {
        game_server_->service(settings_.naming_time_limit_milliseconds);
    }
    answer_lan_queries();
    std::vector<OnlineCallback> callbacks;
    callbacks.swap(pending_callbacks_);
    for (const OnlineCallback& callback : callbacks) {
        if (handler_ != nullptr) {
            handler_(handler_context_, callback);
        }
    }
}

bool EnetOnlineClient::ping_server(uint32_t address, uint16_t) {
    cancel_server_query();
    const OnlineId server = make_game_server_id_for(address, settings_.game_port);
    if (!user_ || !user_->send_query(server)) {
        return false;
    }
    queried_server_ = server;
    query_start_time_ = enet_time_get();
    return true;
}

ServerQueryState EnetOnlineClient::poll_server_query(ServerItem* item) {
    if (queried_server_ == 0 || !user_) {
        return ServerQueryState::none;
    }
    user_->service(settings_.naming_time_limit_milliseconds);
    if (user_->take_answer(queried_server_, item)) {
        queried_server_ = 0;
        return ServerQueryState::answered;
    }
    if (user_->has_failed(queried_server_)) {
        queried_server_ = 0;
        return ServerQueryState::failed;
    }
    if (elapsed_since(enet_time_get(), query_start_time_) > query_timeout_milliseconds) {
        user_->abandon_unconnected(queried_server_);
        queried_server_ = 0;
        return ServerQueryState::failed;
    }
    return ServerQueryState::running;
}

void EnetOnlineClient::set_game_server_details(const ServerItem& item) {
    details_ = item;
    advertised_ = true;
    if (game_server_) {
        game_server_->answer_queries();
    }
}

void EnetOnlineClient::cancel_server_query() {
    queried_server_ = 0;
}

void EnetOnlineClient::set_callback_handler(OnlineCallbackHandler handler, void* context) {
    handler_ = handler;
    handler_context_ = context;
}

void EnetOnlineClient::answer_lan_queries() {
    if (!query_listener_ || !advertised_) {
        return;
    }
    answer_lan_queries_from(*query_listener_);
    if (broadcast_listener_) {
        answer_lan_queries_from(*broadcast_listener_);
    }
}

void EnetOnlineClient::answer_lan_queries_from(QuerySocket& listener) {
    uint32_t address = 0;
    uint16_t port = 0;
    size_t size = 0;
    while (listener.receive(&address, &port, &size, &lan_reads_left_)) {
        uint32_t nonce = 0;
        uint32_t app_id = 0;
        if (!read_server_query(listener.get_bytes(), size, &nonce, &app_id) ||
            !lan_answers_.take(address, enet_time_get())) {
            continue;
        }
        ServerItem details = details_;
        details.id = game_server_->get_id();
        details.address = settings_.bind_address;
        details.game_port = settings_.game_port;
        details.query_port = settings_.query_port;
        details.app_id = settings_.app_id;
        // From the host's own address, which the searcher takes for where
        // the game is.
        query_listener_->send(address, port, write_server_answer(nonce, details));
    }
}

bool EnetOnlineClient::request_lan_server_list(uint32_t app_id) {
    cancel_lan_server_list();
    if (!user_) {
        return false;
    }
    auto socket = std::make_unique<QuerySocket>();
    if (!socket->open(settings_.bind_address, 0, false, true)) {
        return false;
    }
    // Answers to an earlier search carry another nonce and are dropped.
    lan_search_nonce_ = enet_time_get() * 2654435761u ^ static_cast<uint32_t>(settings_.account);
    const std::vector<uint8_t> query = write_server_query(lan_search_nonce_, app_id);
    // Loopback has no broadcast: its range is asked address by address.
    for (uint64_t address = settings_.lan_first; address <= settings_.lan_last; ++address) {
        socket->send(static_cast<uint32_t>(address), settings_.query_port, query);
    }
    for (uint32_t broadcast : list_lan_broadcast_addresses(lan_broadcast_addresses_asked)) {
        socket->send(broadcast, settings_.query_port, query);
    }
    lan_search_ = std::move(socket);
    lan_search_start_time_ = enet_time_get();
    lan_search_answerers_.clear();
    return true;
}

LanSearchAnswer EnetOnlineClient::poll_lan_server_list(ServerItem* item) {
    if (!lan_search_) {
        return LanSearchAnswer::none;
    }
    // A host searching its own LAN answers itself.
    answer_lan_queries();
    uint32_t address = 0;
    uint16_t port = 0;
    size_t size = 0;
    uint32_t reads_left = query_reads_per_frame;
    while (lan_search_answerers_.size() < lan_answers_per_search &&
           lan_search_->receive(&address, &port, &size, &reads_left)) {
        uint32_t nonce = 0;
        if (!read_server_answer(lan_search_->get_bytes(), size, &nonce, item) || nonce != lan_search_nonce_) {
            continue;
        }
        // A host that heard the search on several addresses is listed once.
        const uint64_t answerer = static_cast<uint64_t>(address) << 16 | item->game_port;
        if (!lan_search_answerers_.insert(answerer).second) {
            continue;
        }
        // Who answered is known from where the answer came, not from its body.
        item->address = address;
        item->id = make_game_server_id_for(address, item->game_port);
        return LanSearchAnswer::responded;
    }
    if (elapsed_since(enet_time_get(), lan_search_start_time_) >= lan_refresh_milliseconds) {
        lan_search_.reset();
        return LanSearchAnswer::complete;
    }
    return LanSearchAnswer::waiting;
}

void EnetOnlineClient::cancel_lan_server_list() {
    lan_search_.reset();
}

}  // namespace zolt::platform

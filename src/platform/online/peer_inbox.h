#pragma once
// What the peers of one ENet endpoint send it, from the packet's bytes to the
// packet the game reads: who a peer is (its first packet names its online id,
// and an id belongs to the first peer that names it), the sessions the game
// accepted, the packets held until it does, and each peer's budget. Knows
// nothing of ENet: a peer is a key the transport gives. Every packet starts
// with a tag byte naming its purpose. Main thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/online/online_client.h"

namespace zolt::platform {

constexpr uint8_t identity_tag = 0;
constexpr uint8_t data_tag = 1;
constexpr uint8_t query_tag = 2;
constexpr uint8_t details_tag = 3;

// A peer's packets cost 1 + size / 1024 each from a budget that refills at
// peer_budget_per_second up to peer_budget_capacity. A player sends some 60
// packets a second; a flood runs the budget dry within a few frames.
constexpr uint32_t peer_budget_capacity = 4000;
constexpr uint32_t peer_budget_per_second = 1000;
// Packets of a peer whose session is not accepted yet: a client sends its
// connect request and waits for the answer.
constexpr uint32_t held_packet_limit = 32;
// Packets of one peer the game has not read yet.
constexpr uint32_t queued_packet_limit = 2048;

using PeerKey = void*;

enum class PeerPacketKind : uint32_t {
    // Nothing to do: malformed, empty or from a peer without a name.
    ignored = 0,
    // The peer named itself.
    named = 1,
    // The peer asks for the server's details.
    query = 2,
    // A server's details came.
    answer = 3,
    // Queued for the game, or held for a session not accepted yet.
    data = 4,
    // The first packet held for a session not accepted yet.
    session_request = 5,
    // The peer broke a rule (an invalid or taken name, over its budget or
    // its queue) and is to be dropped.
    refused = 6,
};

class PeerInbox {
public:
    // The transport connected the peer; its naming time starts now.
    void note_connected(PeerKey peer, uint32_t now);
    // Takes one packet; address is the peer's (IPv4, first octet in the top
    // byte), now in milliseconds.
    PeerPacketKind take(PeerKey peer, const uint8_t* bytes, size_t size, uint32_t address, uint32_t now);
    // The peer's id; 0 while it has none.
    OnlineId get_id(PeerKey peer) const;
    // Connected peers without a name for longer than the limit.
    std::vector<PeerKey> find_unnamed(uint32_t now, uint32_t limit) const;
    // The peer is gone: its name, its session and its unread packets too.
    // Its id, 0 when it had none.
    OnlineId forget(PeerKey peer);
    // Forgets a session by id (a peer connected to but never named).
    void forget_session(OnlineId id);

    // Lets the session's packets through, the held ones first. With create,
    // a session not heard from yet is accepted in advance (sending to a peer
    // accepts it).
    bool accept_session(OnlineId id, bool create);
    // Holds the session's packets again and drops those held.
    bool close_session(OnlineId id);

    bool is_packet_available(uint32_t* size) const;
    // Takes the next packet; false (and the packet is gone) when it does not
    // fit the capacity.
    bool read_packet(uint8_t* bytes, uint32_t capacity, uint32_t* size, OnlineId* sender);
    // The details that server answered with, once.
    bool take_answer(OnlineId server, ServerItem* item);
    // Who asked for the details since the last call, each once.
    std::vector<OnlineId> take_queriers();

private:
    struct Peer {
        OnlineId id = 0;
        uint32_t connected_time = 0;
        uint32_t budget = peer_budget_capacity;
        uint32_t refill_time = 0;
    };
    struct Session {
        PeerKey peer = nullptr;
        bool accepted = false;
        bool request_posted = false;
        std::vector<std::vector<uint8_t>> held;
        uint32_t queued = 0;
    };
    struct Inbound {
        OnlineId sender;
        std::vector<uint8_t> bytes;
    };

    bool charge(Peer& peer, size_t size, uint32_t now);
    PeerPacketKind take_name(Peer& record, PeerKey peer, const uint8_t* bytes, size_t size);
    PeerPacketKind take_data(OnlineId sender, const uint8_t* bytes, size_t size);
    void drop_queued(OnlineId id);

    std::map<PeerKey, Peer> peers_;
    std::map<OnlineId, Session> sessions_;
    std::deque<Inbound> inbound_;
    std::map<OnlineId, ServerItem> answers_;
    std::vector<OnlineId> queriers_;
};

}  // namespace zolt::platform

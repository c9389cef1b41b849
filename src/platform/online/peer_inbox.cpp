/*
 * Sorts raw packets into what the game reads. Each one enters through take, which charges the
 * sender's budget and then acts on the tag byte. A name binds the peer's key to an id and its
 * session; data then waits in that session's held list or, once accept_session has run, in the
 * single inbound_ queue that read_packet empties in order. Queries and server details bypass that
 * queue and are collected by take_queriers and take_answer.
 */
#include "platform/online/peer_inbox.h"

#include <algorithm>
#include <cstring>

#include "platform/online/elapsed_time.h"
#include "platform/online/server_query_packets.h"

namespace zolt::platform {

// Starts the record afresh with a full budget and no id. forget finds the session through the old
// id, so it has to run before a key is connected again.
void PeerInbox::note_connected(PeerKey peer, uint32_t now) {
    Peer& record = peers_[peer];
    record = {};
    record.connected_time = now;
    record.refill_time = now;
}

bool PeerInbox::charge(Peer& peer, size_t size, uint32_t now) {
    const uint32_t elapsed = elapsed_since(now, peer.refill_time);
    // The product is formed in 64 bits because 32 would overflow after about 4295 seconds of
    // silence. At 1000 per second, 250 ms give back 250.
    const uint64_t refill = static_cast<uint64_t>(elapsed) * peer_budget_per_second / 1000;
    // The time moves on only when something was gained, otherwise frequent calls could round every
    // refill down to nothing.
    if (refill > 0) {
        peer.budget = static_cast<uint32_t>(std::min<uint64_t>(peer_budget_capacity, peer.budget + refill));
        peer.refill_time = now;
    }
    // 500 bytes cost 1 and 5000 cost 1 + 4 = 5. The cap keeps the cast in range, and a packet that
    // reaches it costs 4001, more than a full budget holds.
    const uint32_t cost = 1 + static_cast<uint32_t>(std::min<size_t>(size / 1024, peer_budget_capacity));
    if (peer.budget < cost) {
        return false;
    }
    peer.budget -= cost;
    return true;
}

PeerPacketKind PeerInbox::take(PeerKey peer, const uint8_t* bytes, size_t size, uint32_t address, uint32_t now) {
    auto found = peers_.find(peer);
    if (found == peers_.end()) {
        note_connected(peer, now);
        found = peers_.find(peer);
    }
    Peer& record = found->second;
    // Charged before the content is looked at, so empty and malformed packets use up budget too.
    if (!charge(record, size, now)) {
        return PeerPacketKind::refused;
    }
    if (size == 0) {
        return PeerPacketKind::ignored;
    }
    if (bytes[0] == identity_tag) {
        return take_name(record, peer, bytes, size);
    }
    // Anything before a name is nobody's.
    if (record.id == 0) {
        return PeerPacketKind::ignored;
    }
    switch (bytes[0]) {
    case query_tag:
        if (size != 1) {
            return PeerPacketKind::ignored;
        }
        // A repeated query is still reported as one but adds no second entry.
        if (std::find(queriers_.begin(), queriers_.end(), record.id) == queriers_.end()) {
            queriers_.push_back(record.id);
        }
        return PeerPacketKind::query;
    case details_tag: {
        ServerItem item;
        if (!read_server_details(bytes + 1, size - 1, &item)) {
            return PeerPacketKind::ignored;
        }
        // Who answered is known from the connection, not from the body.
        item.id = record.id;
        item.address = address;
        // A newer answer from the same server replaces one not yet taken.
        answers_[record.id] = item;
        return PeerPacketKind::answer;
    }
    case data_tag:
        return take_data(record.id, bytes + 1, size - 1);
    default:
        return PeerPacketKind::ignored;
    }
}

PeerPacketKind PeerInbox::take_name(Peer& record, PeerKey peer, const uint8_t* bytes, size_t size) {
    // A name is final: later identity packets are ignored, whatever id they carry.
    if (record.id != 0 || size != 9) {
        return PeerPacketKind::ignored;
    }
    OnlineId id = 0;
    // Lowest byte first: 05 00 00 00 01 00 10 01 (hex) gives account 5, instance 1, type 1,
    // universe 1.
    for (uint32_t i = 0; i < 8; ++i) {
        id |= static_cast<OnlineId>(bytes[1 + i]) << (8 * i);
    }
    if (!is_valid_online_id(id)) {
        return PeerPacketKind::refused;
    }
    // The session may already exist without a peer when accept_session created it in advance;
    // naming then claims it with its accepted flag intact.
    Session& session = sessions_[id];
    // The id is another peer's: taking it over would cut that peer off.
    if (session.peer != nullptr && session.peer != peer) {
        return PeerPacketKind::refused;
    }
    session.peer = peer;
    record.id = id;
    return PeerPacketKind::named;
}

PeerPacketKind PeerInbox::take_data(OnlineId sender, const uint8_t* bytes, size_t size) {
    // A data packet carries at least one byte; the tag alone is nothing.
    if (size == 0) {
        return PeerPacketKind::ignored;
    }
    Session& session = sessions_[sender];
    if (session.accepted) {
        // queued counts this sender's share of inbound_, so one peer's backlog does not use up
        // another's limit.
        if (session.queued >= queued_packet_limit) {
            return PeerPacketKind::refused;
        }
        inbound_.push_back({sender, std::vector<uint8_t>(bytes, bytes + size)});
        ++session.queued;
        return PeerPacketKind::data;
    }
    if (session.held.size() >= held_packet_limit) {
        return PeerPacketKind::refused;
    }
    session.held.emplace_back(bytes, bytes + size);
    if (session.request_posted) {
        return PeerPacketKind::data;
    }
    // Set once per session, so later held packets report data instead of another request.
    session.request_posted = true;
    return PeerPacketKind::session_request;
}

OnlineId PeerInbox::get_id(PeerKey peer) const {
    auto found = peers_.find(peer);
    return found != peers_.end() ? found->second.id : 0;
}

std::vector<PeerKey> PeerInbox::find_unnamed(uint32_t now, uint32_t limit) const {
    std::vector<PeerKey> unnamed;
    for (const auto& [peer, record] : peers_) {
        // Only collects keys; the records stay until forget is called for them.
        if (record.id == 0 && elapsed_since(now, record.connected_time) > limit) {
            unnamed.push_back(peer);
        }
    }
    return unnamed;
}

OnlineId PeerInbox::forget(PeerKey peer) {
    auto found = peers_.find(peer);
    if (found == peers_.end()) {
        return 0;
    }
    const OnlineId id = found->second.id;
    peers_.erase(found);
    if (id != 0) {
        auto session = sessions_.find(id);
        // The session goes only if this peer still owns it, since another may have claimed the id
        // after a forget_session.
        if (session != sessions_.end() && session->second.peer == peer) {
            forget_session(id);
        }
    }
    return id;
}

void PeerInbox::forget_session(OnlineId id) {
    sessions_.erase(id);
    drop_queued(id);
    queriers_.erase(std::remove(queriers_.begin(), queriers_.end(), id), queriers_.end());
}

// Leaves the session's queued count alone, which is right only because forget_session has already
// erased the session.
void PeerInbox::drop_queued(OnlineId id) {
    inbound_.erase(
        std::remove_if(inbound_.begin(), inbound_.end(), [id](const Inbound& packet) { return packet.sender == id; }),
        inbound_.end());
}

bool PeerInbox::accept_session(OnlineId id, bool create) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        if (!create) {
            return false;
        }
        found = sessions_.emplace(id, Session{}).first;
    }
    Session& session = found->second;
    session.accepted = true;
    // Held packets are queued before take_data can add newer ones, which preserves their arrival
    // order.
    for (auto& bytes : session.held) {
        inbound_.push_back({id, std::move(bytes)});
        ++session.queued;
    }
    session.held.clear();
    return true;
}

bool PeerInbox::close_session(OnlineId id) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return false;
    }
    // Packets already in inbound_ stay readable and remain counted in queued.
    found->second.accepted = false;
    found->second.held.clear();
    return true;
}

bool PeerInbox::is_packet_available(uint32_t* size) const {
    if (inbound_.empty()) {
        return false;
    }
    *size = static_cast<uint32_t>(inbound_.front().bytes.size());
    return true;
}

bool PeerInbox::read_packet(uint8_t* bytes, uint32_t capacity, uint32_t* size, OnlineId* sender) {
    if (inbound_.empty()) {
        return false;
    }
    Inbound packet = std::move(inbound_.front());
    inbound_.pop_front();
    // Uses find so that reading never creates a session; the check above zero keeps the unsigned
    // count from wrapping.
    if (auto session = sessions_.find(packet.sender); session != sessions_.end() && session->second.queued > 0) {
        --session->second.queued;
    }
    if (packet.bytes.empty() || packet.bytes.size() > capacity) {
        return false;
    }
    std::memcpy(bytes, packet.bytes.data(), packet.bytes.size());
    *size = static_cast<uint32_t>(packet.bytes.size());
    *sender = packet.sender;
    return true;
}

bool PeerInbox::take_answer(OnlineId server, ServerItem* item) {
    auto found = answers_.find(server);
    if (found == answers_.end()) {
        return false;
    }
    *item = found->second;
    answers_.erase(found);
    return true;
}

std::vector<OnlineId> PeerInbox::take_queriers() {
    std::vector<OnlineId> queriers;
    // The swap empties the member list, so a peer that asks again is listed again.
    queriers.swap(queriers_);
    return queriers;
}

}  // namespace zolt::platform

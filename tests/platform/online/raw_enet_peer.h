#pragma once
// A hostile peer of the ENet online layer, played by the test over plain
// ENet on loopback: it connects, names itself (or not) and sends whatever
// bytes it is given, where the online layer's own client never would.
#include <enet/enet.h>

#include <cstdint>
#include <vector>

#include "platform/online/online_ids.h"

namespace zolt::test {

class RawEnetPeer {
public:
    RawEnetPeer() = default;
    RawEnetPeer(const RawEnetPeer&) = delete;
    RawEnetPeer& operator=(const RawEnetPeer&) = delete;
    ~RawEnetPeer() {
        if (host_ != nullptr) {
            if (peer_ != nullptr && connected_) {
                enet_peer_disconnect_now(peer_, 0);
            }
            enet_host_destroy(host_);
        }
    }

    // Starts connecting to 127.0.0.1 at that port; places are the
    // connections its host can have at once.
    bool connect(uint16_t port, size_t places = 1) {
        ENetAddress bind;
        bind.host = loopback();
        bind.port = 0;
        host_ = enet_host_create(&bind, places, 1, 0, 0);
        if (host_ == nullptr) {
            return false;
        }
        ENetAddress to;
        to.host = loopback();
        to.port = port;
        peer_ = enet_host_connect(host_, &to, 1, 0);
        return peer_ != nullptr;
    }

    void name(platform::OnlineId id) {
        std::vector<uint8_t> identity = {0};
        for (uint32_t i = 0; i < 8; ++i) {
            identity.push_back(static_cast<uint8_t>(id >> (8 * i)));
        }
        send(identity, ENET_PACKET_FLAG_RELIABLE);
    }

    void send(const std::vector<uint8_t>& bytes, uint32_t flags) {
        ENetPacket* const packet = enet_packet_create(bytes.data(), bytes.size(), flags);
        if (enet_peer_send(peer_, 0, packet) != 0) {
            enet_packet_destroy(packet);
        }
    }

    void flush() { enet_host_flush(host_); }

    // From the same address and port, a new connection in every place, the
    // earlier ones forgotten unanswered: each asks the host for a place of
    // its own.
    void connect_in_every_place(uint16_t port) {
        ENetAddress to;
        to.host = loopback();
        to.port = port;
        for (size_t i = 0; i < host_->peerCount; ++i) {
            enet_peer_reset(&host_->peers[i]);
        }
        connected_ = false;
        for (size_t i = 0; i < host_->peerCount; ++i) {
            enet_host_connect(host_, &to, 1, 0);
        }
        enet_host_flush(host_);
    }

    // Takes what the host sent; the events only matter for the state.
    void service() {
        ENetEvent event;
        while (host_ != nullptr && enet_host_service(host_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                connected_ = was_connected_ = true;
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected_ = true;
                connected_ = false;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
        }
    }

    bool is_connected() const { return connected_; }
    bool was_disconnected() const { return disconnected_; }
    bool was_ever_connected() const { return was_connected_; }

    static uint32_t loopback() {
        const uint8_t bytes[4] = {127, 0, 0, 1};
        uint32_t host = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            host |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        }
        return host;
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    bool was_connected_ = false;
    bool disconnected_ = false;
};

}  // namespace zolt::test

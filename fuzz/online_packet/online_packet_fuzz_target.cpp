// The ENet online layer's packet path: the bytes that ENet packets of four
// peers carry, taken by the peer inbox as an endpoint takes them and read by
// the game's links as the game reads them. The input is a run of records,
// each a control byte, a 16-bit little-endian size and that many bytes. The
// control byte's low two bits pick the peer; 0x80 makes the record a step of
// the transport instead of a packet (the peer leaves, or a second passes and
// the unnamed peers are dropped); 0x40 has the game read as the client
// rather than the host. No id may belong to two peers, nothing read may
// exceed what the game asked for, and once every peer has left nothing waits.
#include <cstdint>
#include <cstring>

#include "platform/online/peer_inbox.h"
#include "platform/online/peer_networking.h"
#include "support/fuzz_entry.h"
#include "support/network_fuzz_world.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/connection.h"
#include "zolt/network/game_server.h"
#include "zolt/network/peer_packets.h"
#include "zolt/network/user_messages.h"

namespace {

using namespace zolt;

constexpr uint32_t naming_time_limit = 2000;

// The inbox as the game's networking, sending nowhere.
class InboxNetworking final : public platform::PeerNetworking {
public:
    explicit InboxNetworking(platform::PeerInbox& inbox) : inbox_(inbox) {}
    bool send_packet(platform::OnlineId, const uint8_t*, uint32_t, platform::PeerSendType) override { return false; }
    bool is_packet_available(uint32_t* size) override { return inbox_.is_packet_available(size); }
    bool read_packet(uint8_t* bytes, uint32_t capacity, uint32_t* size, platform::OnlineId* sender) override {
        const bool read = inbox_.read_packet(bytes, capacity, size, sender);
        fuzz::expect(!read || (*size > 0 && *size <= capacity), "a packet read past what was asked for");
        return read;
    }
    bool accept_session(platform::OnlineId remote) override { return inbox_.accept_session(remote, false); }
    bool close_session(platform::OnlineId remote) override { return inbox_.close_session(remote); }
    bool get_session_address(platform::OnlineId, uint32_t*) override { return false; }

private:
    platform::PeerInbox& inbox_;
};

// Peers 0 and 1 may name themselves as the players of the host's links, 2 as
// the server of the client link.
void open_links() {
    network::get_connection(1).open_to_user(platform::make_user_id(2), 1);
    network::get_connection(2).open_to_user(platform::make_user_id(3), 2);
    network::Connection& client = network::get_connection(network::client_connection_index);
    client.open_to_user(platform::make_game_server_id(4), network::no_player_slot);
    client.set_client_link(true);
}

void check_names(const platform::PeerInbox& inbox, void* const (&peers)[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = i + 1; j < 4; ++j) {
            const platform::OnlineId id = inbox.get_id(peers[i]);
            fuzz::expect(id == 0 || id != inbox.get_id(peers[j]), "one id belongs to two peers");
        }
    }
}

struct Run {
    const uint8_t* input;
    size_t size;
};

void run(const Run& run) {
    static int keys[4];
    void* const peers[4] = {&keys[0], &keys[1], &keys[2], &keys[3]};
    // Kept past the run: a fatal report's jump would skip its destructor.
    static platform::PeerInbox inbox;
    inbox = platform::PeerInbox{};
    static InboxNetworking networking(inbox);
    open_links();
    uint32_t now = 1000;
    size_t offset = 0;
    while (offset + 3 <= run.size) {
        const uint8_t control = run.input[offset];
        const size_t size = run.input[offset + 1] | static_cast<size_t>(run.input[offset + 2]) << 8;
        offset += 3;
        const size_t taken = size < run.size - offset ? size : run.size - offset;
        void* const peer = peers[control & 3];
        if ((control & 0x80) != 0) {
            if ((control & 4) != 0) {
                inbox.forget(peer);
            } else {
                now += 1000;
                for (void* unnamed : inbox.find_unnamed(now, naming_time_limit)) {
                    inbox.forget(unnamed);
                }
            }
            offset += taken;
            continue;
        }
        switch (inbox.take(peer, run.input + offset, taken, 0x7F000001, now)) {
        case platform::PeerPacketKind::session_request:
            inbox.accept_session(inbox.get_id(peer), false);
            break;
        case platform::PeerPacketKind::refused:
            inbox.forget(peer);
            break;
        case platform::PeerPacketKind::answer: {
            platform::ServerItem item;
            fuzz::expect(
                inbox.take_answer(inbox.get_id(peer), &item) && std::memchr(item.name, 0, sizeof item.name) != nullptr,
                "a server's answer went missing or has no end");
            break;
        }
        default:
            break;
        }
        offset += taken;
        check_names(inbox, peers);
        network::receive_all_p2p_packets(networking, (control & 0x40) == 0, nullptr);
        for (uint32_t i : {1u, 2u, network::client_connection_index}) {
            if (network::get_connection(i).get_state() != network::ConnectionState::connected) {
                open_links();
            }
        }
        inbox.take_queriers();
    }
    for (void* peer : peers) {
        inbox.forget(peer);
    }
    uint32_t waiting = 0;
    fuzz::expect(!inbox.is_packet_available(&waiting), "packets of peers that left still wait");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) {
        return 0;
    }
    fuzz::start_network_fuzz_world();
    const Run input{data, size};
    if (!fuzz::run_until_fatal_report([&] { run(input); })) {
        fuzz::fail_harness("a packet ended in a fatal report");
    }
    for (uint32_t i = 0; i < network::connection_count; ++i) {
        network::get_connection(i).reset();
    }
    core::message_server.destroy_all_objects();
    return 0;
}

#pragma once
// What each process of a two-process network game test sets up and runs a
// frame of: the servers a game's messages reach, clock 0 running at 60 Hz,
// and the network's turn before the clocks.
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/game_server.h"
#include "zolt/network/network_game.h"
#include "zolt/renderer/backend/frame_pacing.h"

namespace zolt::network {

// deliver takes each message that arrives from a peer.
inline void start_two_process_world(bool (*deliver)(core::Message*)) {
    renderer::initial_frame_rate = 60;
    core::string_server.register_server();
    core::dictionary_server.register_server();
    core::event_server.register_server();
    core::message_server.register_server();
    servers::game_server.register_server();
    core::set_network_message_deliverer(deliver);
    core::event_server.set_next_enabled_mask(core::get_clock_mask_bit(0));
}

inline void run_two_process_frame() {
    update_network_game();
    core::event_server.update_clocks();
    core::message_server.free_delivered_messages();
    core::event_server.run_clocks();
}

}  // namespace zolt::network

/*
 * Brings up the servers that network messages reach and gives system messages one reader that
 * accepts them. A static flag makes later calls do nothing, so each target can call it before
 * every input.
 */
#include "support/network_fuzz_world.h"

#include <cstdint>

#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/connection.h"
#include "zolt/network/game_server.h"
#include "zolt/network/user_messages.h"

namespace zolt::fuzz {
namespace {

bool accept_any(network::Connection&, network::NetworkStream& stream) {
    // Reads whatever the row allows, like a handler with fields would.
    uint32_t word = 0;
    // Under 8 bits the message is taken unread; otherwise the result is that of the checked read.
    return stream.get_bit_count() < 8 || stream.read_checked(8, &word);
}

}  // namespace

void start_network_fuzz_world() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    core::string_server.register_server();
    core::dictionary_server.register_server();
    core::event_server.register_server();
    core::message_server.register_server();
    servers::game_server.register_server();
    network::set_user_message_reader(network::read_user_message);
    // Starts at 1: id 0 gets no handler, and the count itself is past the end.
    for (uint32_t id = 1; id < network::system_message_count; ++id) {
        network::set_system_message_handler(network::MessageSide::both, static_cast<network::SystemMessageId>(id),
                                            accept_any);
    }
}

}  // namespace zolt::fuzz

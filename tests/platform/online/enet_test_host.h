#pragma once
// A game server of the ENet online layer for tests on loopback, on a port of
// its own: each test process tries ports from its own place in the range, so
// that processes running side by side rarely try one twice.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/online/enet_online_client.h"

namespace zolt::test {

// Starts the host as a game server with the settings made for each port
// tried; the port, or 0 with the last failure's message.
template <typename SettingsForPort>
uint16_t start_game_host(platform::EnetOnlineClient& host, uint16_t first_port, uint32_t salt,
                         SettingsForPort settings_for_port, std::string* message) {
    for (uint32_t attempt = 0; attempt < 20; ++attempt) {
        const auto port = static_cast<uint16_t>(first_port + (getpid() * salt + attempt * 97) % 3000);
        if (host.start(settings_for_port(port), message) && host.start_game_server(message)) {
            return port;
        }
        host.stop();
    }
    return 0;
}

}  // namespace zolt::test

#pragma once
// The service's sockets: a listening TCP socket and its connections, driven
// by poll() on one thread, handing bytes to the directory service and
// sending what it queues.
#include <atomic>
#include <cstdint>
#include <string>

#include "online_service/directory_service.h"

namespace zolt::online_service {

class TcpServiceLoop {
public:
    // Binds and listens; false with a message naming the address.
    bool listen(const std::string& address, uint16_t port, std::string* error);
    uint16_t bound_port() const { return port_; }
    // Runs until the flag is set; false when polling itself fails.
    bool run(DirectoryService& service, uint32_t max_connections, const std::atomic<bool>& stop);
    ~TcpServiceLoop();

private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

// Wall-clock milliseconds, shared by every process of one store.
int64_t wall_clock_ms();

}  // namespace zolt::online_service

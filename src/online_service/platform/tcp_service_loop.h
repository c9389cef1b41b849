#pragma once
// The service's sockets: a listening TCP socket and its connections, driven
// by poll() on one thread, handing bytes to the directory service and
// sending what it queues.
#include <atomic>
#include <cstdint>
#include <string>

#include "online_service/connection_gate.h"
#include "online_service/directory_service.h"
#include "online_service/platform/tls_service.h"

namespace zolt::online_service {

class TcpServiceLoop {
public:
    TcpServiceLoop() = default;
    TcpServiceLoop(const TcpServiceLoop&) = delete;
    TcpServiceLoop& operator=(const TcpServiceLoop&) = delete;
    ~TcpServiceLoop();

    // Binds and listens; false with a message naming the address.
    bool listen(const std::string& address, uint16_t port, std::string* error);
    // Accepts from another loop's listening socket too: the loops of one
    // process share the connections, each taking new ones while it is free.
    void share_listener(const TcpServiceLoop& other);
    uint16_t bound_port() const { return port_; }
    // Speaks TLS with that identity on every connection it takes (plain
    // TCP without one).
    void use_tls(const TlsIdentity* identity) { tls_ = identity; }
    // Runs until the flag is set; false when polling itself fails. The
    // gate holds the slots of every loop sharing it.
    bool run(DirectoryService& service, ConnectionGate& gate, const std::atomic<bool>& stop);

private:
    int listener_ = -1;
    bool owns_listener_ = false;
    uint16_t port_ = 0;
    const TlsIdentity* tls_ = nullptr;
};

// The connections the process can hold: wanted, unless its descriptor
// limit (raised as far as allowed) leaves fewer once spare ones are kept
// for the store and the listener; then *note says so.
uint32_t connections_within_descriptor_limit(uint32_t wanted, uint32_t spare, std::string* note);

// Wall-clock milliseconds, shared by every process of one store.
int64_t wall_clock_ms();

}  // namespace zolt::online_service

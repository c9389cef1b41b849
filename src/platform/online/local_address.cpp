/*
 * Asks the kernel's routing for the local address by connecting a UDP socket and reading back its
 * own end.
 */
#include "platform/online/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zolt::platform {

bool find_address_towards(uint32_t service_address, uint16_t service_port, uint32_t* own_address) {
    // Connecting a datagram socket sends nothing; it only picks the route
    // and with it the interface's address.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(service_port);
    service.sin_addr.s_addr = htonl(service_address);
    sockaddr_in own{};
    socklen_t size = sizeof own;
    // The order matters, since the socket has no chosen source address until connect succeeds. An
    // unspecified address counts as not found.
    const bool found = connect(probe, reinterpret_cast<const sockaddr*>(&service), sizeof service) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&own), &size) == 0 && own.sin_family == AF_INET &&
                       own.sin_addr.s_addr != htonl(INADDR_ANY);
    // Closed before the result is examined, so both outcomes release the descriptor and
    // *own_address is written only on success.
    close(probe);
    if (found) {
        *own_address = ntohl(own.sin_addr.s_addr);
    }
    return found;
}

}  // namespace zolt::platform

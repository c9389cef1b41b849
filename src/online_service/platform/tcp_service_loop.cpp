#include "online_service/platform/tcp_service_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace zolt::online_service {
namespace {

std::string peer_name(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

struct Socket {
    int fd = -1;
    size_t sent = 0;  // bytes of the service's output already written
};

}  // namespace

int64_t wall_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TcpServiceLoop::~TcpServiceLoop() {
    if (owns_listener_ && listener_ >= 0) {
        close(listener_);
    }
}

void TcpServiceLoop::share_listener(const TcpServiceLoop& other) {
    listener_ = other.listener_;
    port_ = other.port_;
    owns_listener_ = false;
}

bool TcpServiceLoop::listen(const std::string& address, uint16_t port, std::string* error) {
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bind_address.sin_addr) != 1) {
        *error = "listen address " + address + " is not IPv4";
        return false;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    owns_listener_ = true;
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof bind_address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0 ||
        ::listen(listener_, 512) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&bind_address), &length) != 0) {
        *error = "listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    port_ = ntohs(bind_address.sin_port);
    return true;
}

bool TcpServiceLoop::run(DirectoryService& service, uint32_t max_connections, std::atomic<uint32_t>& open,
                         const std::atomic<bool>& stop) {
    std::unordered_map<uint64_t, Socket> sockets;
    uint64_t next_id = 1;
    std::vector<pollfd> polled;
    std::vector<uint64_t> ids;
    std::vector<uint8_t> buffer(64 * 1024);
    int64_t last_tick = 0;
    const auto drop_socket = [&](uint64_t id) {
        close(sockets[id].fd);
        sockets.erase(id);
        open.fetch_sub(1);
        service.close_connection(id);
    };
    while (!stop.load()) {
        polled.clear();
        ids.clear();
        polled.push_back({listener_, static_cast<short>(open.load() < max_connections ? POLLIN : 0), 0});
        ids.push_back(0);
        for (auto& [id, socket] : sockets) {
            short events = 0;
            if (service.wants_input(id)) {
                events |= POLLIN;
            }
            const std::vector<uint8_t>* output = service.output(id);
            if (output && output->size() > socket.sent) {
                events |= POLLOUT;
            }
            polled.push_back({socket.fd, events, 0});
            ids.push_back(id);
        }
        const int64_t now = wall_clock_ms();
        const int64_t wait = std::max<int64_t>(0, service.next_tick_ms(now) - (now - last_tick));
        if (poll(polled.data(), polled.size(), static_cast<int>(wait)) < 0 && errno != EINTR) {
            return false;
        }
        const int64_t after = wall_clock_ms();
        if (polled[0].revents & POLLIN) {
            // A few connections per wakeup, so that the loops sharing the
            // listener each take some of a burst.
            for (int taken = 0; taken < 16 && open.load() < max_connections; ++taken) {
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                const int fd =
                    accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    break;
                }
                const int on = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                const uint64_t id = next_id++;
                sockets[id] = Socket{fd, 0};
                open.fetch_add(1);
                service.open_connection(id, peer_name(peer), after);
            }
        }
        for (size_t i = 1; i < polled.size(); ++i) {
            const uint64_t id = ids[i];
            if (!sockets.count(id)) {
                continue;
            }
            if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = recv(sockets[id].fd, buffer.data(), buffer.size(), 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    drop_socket(id);
                    continue;
                }
                if (got > 0) {
                    service.receive(id, buffer.data(), static_cast<size_t>(got), after);
                }
            }
        }
        if (after - last_tick >= service.next_tick_ms(after)) {
            last_tick = after;
            service.tick(after);
        }
        // Send what is queued; a connection marked for closing goes once
        // its last words are out (or cannot be).
        std::vector<uint64_t> closing;
        for (auto& [id, socket] : sockets) {
            std::vector<uint8_t>* output = service.output(id);
            while (output && output->size() > socket.sent) {
                const ssize_t put =
                    send(socket.fd, output->data() + socket.sent, output->size() - socket.sent, MSG_NOSIGNAL);
                if (put <= 0) {
                    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                        break;
                    }
                    closing.push_back(id);
                    output = nullptr;
                    break;
                }
                socket.sent += static_cast<size_t>(put);
            }
            if (output && socket.sent == output->size()) {
                output->clear();
                socket.sent = 0;
            } else if (output && socket.sent > 1024 * 1024) {
                output->erase(output->begin(), output->begin() + static_cast<std::ptrdiff_t>(socket.sent));
                socket.sent = 0;
            }
            if (service.should_close(id) && (!output || output->empty())) {
                closing.push_back(id);
            }
        }
        for (uint64_t id : closing) {
            if (sockets.count(id)) {
                drop_socket(id);
            }
        }
    }
    for (auto& [id, socket] : sockets) {
        close(socket.fd);
        open.fetch_sub(1);
        service.close_connection(id);
    }
    return true;
}

}  // namespace zolt::online_service

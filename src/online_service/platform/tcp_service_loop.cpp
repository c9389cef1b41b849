/*
 * Runs one thread's share of the network: it accepts IPv4 clients, takes them through TLS where
 * asked, passes their bytes to the service and writes out what the service queues. Each round of
 * run polls, accepts, reads, ends late handshakes, lets the service work, and then sends and
 * closes. Socket and service know a connection by the same id. The sockets belong to one run call,
 * while the listener and the ConnectionGate may be shared between loops. Call listen or
 * share_listener before run.
 */
#include "online_service/platform/tcp_service_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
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
    uint32_t address = 0;
    size_t sent = 0;  // bytes of the service's output already written
    // TLS, when the service speaks it; until its handshake is done the
    // service neither hears from nor writes to the connection.
    std::unique_ptr<TlsConnection> tls;
    // Wall clock time in milliseconds after which run gives the handshake up; unused without TLS.
    int64_t handshake_ends_at = 0;
    // Which way the handshake is blocked, and so whether run polls for POLLOUT or POLLIN. Waiting
    // for the wrong one could stall it or spin the loop.
    bool handshake_wants_output = false;
    bool is_handshaking() const { return tls && !tls->is_open(); }
};

// Run reads the result as that of recv on both paths: 0 is the end of the stream, and a negative
// value is judged by errno.
ssize_t receive_from(Socket& socket, void* buffer, size_t size) {
    return socket.tls ? socket.tls->receive(buffer, size) : recv(socket.fd, buffer, size, 0);
}

ssize_t send_to(Socket& socket, const void* data, size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal.
    return socket.tls ? socket.tls->send(data, size) : send(socket.fd, data, size, MSG_NOSIGNAL);
}

// Read at most this much per connection and wakeup; the service holds at
// most about as much again.
constexpr size_t receive_size = 16 * 1024;
// How long the listener goes unpolled after accept ran out of descriptors or memory.
constexpr int64_t listener_rest_ms = 250;
// Sent output buffers up to this capacity are kept for reuse; larger ones are shrunk.
constexpr size_t kept_output_capacity = 256 * 1024;
// A handshake has this long to finish, and a loop runs at most this many
// at once: a client that stalls its own costs others nothing, and a crowd of
// them gives way to newcomers, the oldest first.
constexpr int64_t handshake_time_limit_ms = 5000;
constexpr size_t max_handshakes = 256;
constexpr int64_t handshake_check_ms = 250;

}  // namespace

// Milliseconds since the Unix epoch: 2 s and 500000000 ns give 2500. This clock can jump when the
// system's time is set.
int64_t wall_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A loop that borrowed its listener leaves it open. The owner must therefore outlive the running
// of the loops that share it.
TcpServiceLoop::~TcpServiceLoop() {
    if (owns_listener_ && listener_ >= 0) {
        close(listener_);
    }
}

// Copies the descriptor's number without duplicating it, so the other loop must be listening
// already.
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
    // The listener must not block: several loops may wake for the same client, and those that come
    // too late have to get EAGAIN from accept4 instead of hanging there.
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
    // With port 0 the system picks a free port, so the real one is read back from the socket.
    port_ = ntohs(bind_address.sin_port);
    return true;
}

// Returns true once stop is set, and false when poll fails for a reason other than a signal. The
// flag is looked at once per round, so stopping may take as long as the current wait.
bool TcpServiceLoop::run(DirectoryService& service, ConnectionGate& gate, const std::atomic<bool>& stop) {
    std::unordered_map<uint64_t, Socket> sockets;
    // Ids are not reused, unlike descriptors, so an id noted earlier in a round cannot come to
    // mean a newer client. They start at 1 because 0 stands for the listener in ids and for "none
    // found" in the search for the oldest handshake.
    uint64_t next_id = 1;
    std::vector<pollfd> polled;
    std::vector<uint64_t> ids;
    // Connections whose peer hung up this round. They are dropped only after the service has had
    // its turn, so that their last input can still be served.
    std::vector<uint64_t> hung_up;
    std::vector<uint8_t> buffer(receive_size);
    int64_t last_tick = 0;
    // After the process ran out of descriptors: the listener stays
    // readable, so it is left alone for a while rather than polled in a
    // busy loop.
    int64_t listener_rests_until = 0;
    // Must equal the number of sockets for which is_handshaking is true; drop_socket,
    // step_handshake and the accept loop keep it so.
    size_t handshakes = 0;
    // Undoes everything a connection holds. The handshake count comes first because it depends on
    // tls, and the address is released before erase ends the reference. It erases from sockets, so
    // loops over that map collect ids and call it afterwards. The id must exist, as the lookup
    // would otherwise create an entry.
    const auto drop_socket = [&](uint64_t id) {
        Socket& socket = sockets[id];
        handshakes -= socket.is_handshaking() ? 1 : 0;
        socket.tls.reset();
        close(socket.fd);
        gate.release(socket.address);
        sockets.erase(id);
        service.close_connection(id);
    };
    const auto drop_handshake = [&](uint64_t id, int64_t now, const std::string& why) {
        service.note(now, "client connection " + std::to_string(id) + " dropped: TLS handshake " + why);
        drop_socket(id);
    };
    // Moves a handshake on; false when it failed and the socket is gone.
    const auto step_handshake = [&](uint64_t id, int64_t now) {
        Socket& socket = sockets[id];
        std::string why;
        switch (socket.tls->handshake(&why)) {
        case TlsConnection::Step::done:
            // From here is_handshaking is false, so drop_socket will not count this connection
            // down a second time.
            --handshakes;
            return true;
        case TlsConnection::Step::wants_input:
            socket.handshake_wants_output = false;
            return true;
        case TlsConnection::Step::wants_output:
            socket.handshake_wants_output = true;
            return true;
        case TlsConnection::Step::failed:
            drop_handshake(id, now, "failed: " + why);
            return false;
        }
        return false;
    };
    while (!stop.load()) {
        polled.clear();
        ids.clear();
        const int64_t now = wall_clock_ms();
        const bool listening = now >= listener_rests_until && !gate.is_full();
        // The listener keeps entry 0 even when it is not to be read, so that polled and ids stay
        // in step and clients start at index 1.
        polled.push_back({listener_, static_cast<short>(listening ? POLLIN : 0), 0});
        ids.push_back(0);
        bool has_buffered_input = false;
        for (auto& [id, socket] : sockets) {
            // A peer that hung up is noticed even while it is not read.
            short events = POLLRDHUP;
            // The service is not asked about input or output here, because the socket carries only
            // handshake bytes for now.
            if (socket.is_handshaking()) {
                polled.push_back(
                    {socket.fd, static_cast<short>(events | (socket.handshake_wants_output ? POLLOUT : POLLIN)), 0});
                ids.push_back(id);
                continue;
            }
            if (service.wants_input(id)) {
                events |= POLLIN;
                // Bytes that TLS has already taken off the socket do not make poll report it as
                // readable. Without this flag they could sit there until the client sends more.
                has_buffered_input = has_buffered_input || (socket.tls && socket.tls->has_buffered_input());
            }
            const std::vector<uint8_t>* output = service.output(id);
            if (output && output->size() > socket.sent) {
                events |= POLLOUT;
            }
            polled.push_back({socket.fd, events, 0});
            ids.push_back(id);
        }
        // next_tick_ms is an interval counted from the last tick: with 1000 and a tick 400 ms ago,
        // the wait is 600. As last_tick starts at 0, the first round does not wait.
        int64_t wait = service.has_pending() ? 0 : std::max<int64_t>(0, service.next_tick_ms(now) - (now - last_tick));
        if (now < listener_rests_until) {
            wait = std::min(wait, listener_rests_until - now);
        }
        // Deadlines of handshakes are checked once per round, so a silent client must not let poll
        // sleep far beyond them.
        if (handshakes > 0) {
            wait = std::min(wait, handshake_check_ms);
        }
        if (has_buffered_input) {
            wait = 0;
        }
        // A signal may interrupt the wait. The round then goes on as usual, and the loop's
        // condition sees a request to stop.
        if (poll(polled.data(), polled.size(), static_cast<int>(wait)) < 0 && errno != EINTR) {
            return false;
        }
        // Read again because poll may have slept; deadlines and ticks below need the time after
        // the wait.
        const int64_t after = wall_clock_ms();
        if (polled[0].revents & POLLIN) {
            // A few connections per wakeup, so that the loops sharing the
            // listener each take some of a burst.
            for (int taken = 0; taken < 16 && gate.hold_slot(); ++taken) {
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                const int fd =
                    accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
                // The slot was taken before accepting, so that loops sharing the gate cannot pass
                // its limit together; with no client to use it, it goes back. An empty queue ends
                // up here too and simply ends the burst.
                if (fd < 0) {
                    gate.return_slot();
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        listener_rests_until = after + listener_rest_ms;
                        service.note(after, std::string("cannot take connections for now: ") + std::strerror(errno));
                    }
                    break;
                }
                const uint32_t address = ntohl(peer.sin_addr.s_addr);
                // Once admitted, a client counts against its address, so each later way out must
                // call gate.release, as the TLS failure below and drop_socket do.
                if (!gate.admit(address)) {
                    close(fd);
                    service.note(after, "client " + peer_name(peer) +
                                            " refused: its address holds its share of "
                                            "the connections");
                    continue;
                }
                const int on = 1;
                // Sends small answers at once instead of holding them back to be joined with later
                // ones.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::unique_ptr<TlsConnection> tls;
                if (tls_ != nullptr && !(tls = TlsConnection::start(*tls_, fd))) {
                    close(fd);
                    gate.release(address);
                    service.note(after, "client " + peer_name(peer) + " refused: no TLS state for it");
                    continue;
                }
                // With 256 handshakes under way, the one with the lowest id goes, as ids grow with
                // each accepted client. It is dropped after the search because dropping erases
                // from the map being searched.
                if (tls && handshakes >= max_handshakes) {
                    uint64_t oldest = 0;
                    for (const auto& [other, socket] : sockets) {
                        if (socket.is_handshaking() && (oldest == 0 || other < oldest)) {
                            oldest = other;
                        }
                    }
                    if (oldest != 0) {
                        drop_handshake(oldest, after, "given up: too many at once");
                    }
                }
                const uint64_t id = next_id++;
                Socket& socket = sockets[id];
                socket.fd = fd;
                socket.address = address;
                if (tls) {
                    socket.tls = std::move(tls);
                    socket.handshake_ends_at = after + handshake_time_limit_ms;
                    ++handshakes;
                }
                // The service hears of the connection before its handshake is done, so that every
                // drop_socket has an open connection to close.
                service.open_connection(id, peer_name(peer), address, after);
            }
        }
        for (size_t i = 1; i < polled.size(); ++i) {
            const uint64_t id = ids[i];
            // Making room for a newcomer may have dropped this connection since it was polled.
            // Clients accepted in this round are not in polled and wait for the next one.
            if (!sockets.count(id)) {
                continue;
            }
            if (sockets[id].is_handshaking()) {
                if (polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                    drop_handshake(id, after, "ended: the client hung up");
                } else if (polled[i].revents != 0) {
                    step_handshake(id, after);
                }
                // Input that came along with the end of the handshake is left for the next round,
                // where has_buffered_input finds it.
                continue;
            }
            // A peer that hung up gets its last words served, not the
            // flood it may have queued behind them.
            if (polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                // One read of at most 16 KiB. The service can act on it during this round, but no
                // answer goes out, since the socket is dropped before the sending step.
                const ssize_t got = receive_from(sockets[id], buffer.data(), buffer.size());
                if (got > 0) {
                    service.receive(id, buffer.data(), static_cast<size_t>(got), after);
                }
                service.hang_up(id);
                hung_up.push_back(id);
                continue;
            }
            Socket& socket = sockets[id];
            // The second condition serves bytes held inside TLS, for which poll reports nothing.
            // It asks wants_input again so that a connection the service has paused is not read.
            if ((polled[i].revents & POLLIN) ||
                (socket.tls && service.wants_input(id) && socket.tls->has_buffered_input())) {
                const ssize_t got = receive_from(socket, buffer.data(), buffer.size());
                // Zero means that the peer ended the stream. EAGAIN and EINTR only mean that there
                // is nothing to read now, and the connection stays.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    drop_socket(id);
                    continue;
                }
                if (got > 0) {
                    service.receive(id, buffer.data(), static_cast<size_t>(got), after);
                }
            }
        }
        if (handshakes > 0) {
            // Collected first, because dropping erases from the map and would break the iteration.
            std::vector<uint64_t> late;
            for (const auto& [id, socket] : sockets) {
                if (socket.is_handshaking() && after >= socket.handshake_ends_at) {
                    late.push_back(id);
                }
            }
            for (const uint64_t id : late) {
                drop_handshake(id, after, "not finished in time");
            }
        }
        if (gate.excess() > 0) {
            service.shed(gate, after);
        }
        // A due tick takes the place of serve_pending in this round; what is still pending
        // afterwards makes the next wait 0.
        if (after - last_tick >= service.next_tick_ms(after)) {
            last_tick = after;
            service.tick(after);
        } else {
            service.serve_pending(after);
        }
        for (uint64_t id : hung_up) {
            drop_socket(id);
        }
        hung_up.clear();
        // Send what is queued; a connection marked for closing goes once
        // its last words are out, cannot be sent, or have waited too long.
        std::vector<uint64_t> closing;
        for (auto& [id, socket] : sockets) {
            if (socket.is_handshaking()) {
                // Nothing can be sent before the handshake is done, so a connection marked for
                // closing has no last words to wait for.
                if (service.should_close(id)) {
                    closing.push_back(id);
                }
                continue;
            }
            std::vector<uint8_t>* output = service.output(id);
            if (output && socket.sent > output->size()) {
                socket.sent = 0;  // the service dropped what was queued
            }
            while (output && output->size() > socket.sent) {
                const ssize_t put = send_to(socket, output->data() + socket.sent, output->size() - socket.sent);
                if (put <= 0) {
                    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                        // The socket takes no more for now. The rest stays queued, and POLLOUT
                        // wakes the loop when there is room.
                        break;
                    }
                    closing.push_back(id);
                    // Null skips the clean-up of the buffer below. If the service wants this
                    // connection closed as well, its id enters closing twice, which the count
                    // check before drop_socket allows for.
                    output = nullptr;
                    break;
                }
                socket.sent += static_cast<size_t>(put);
            }
            if (output && socket.sent == output->size()) {
                output->clear();
                socket.sent = 0;
                // A large answer's room is given back once it is sent.
                if (output->capacity() > kept_output_capacity) {
                    output->shrink_to_fit();
                }
            } else if (output && socket.sent > 0) {
                // What waits is what the client has not read yet, which
                // the service measures.
                output->erase(output->begin(), output->begin() + static_cast<std::ptrdiff_t>(socket.sent));
                socket.sent = 0;
            }
            if (service.should_close(id) && (!output || output->empty() || service.has_lingered(id, after))) {
                closing.push_back(id);
            }
        }
        for (uint64_t id : closing) {
            if (sockets.count(id)) {
                drop_socket(id);
            }
        }
    }
    // On a stop, output still queued is not sent. Addresses are released here too, because the
    // gate may be shared with loops that are still running.
    for (auto& [id, socket] : sockets) {
        socket.tls.reset();
        close(socket.fd);
        gate.release(socket.address);
        service.close_connection(id);
    }
    return true;
}

// Makes room for wanted connections plus spare descriptors, raising the process's soft limit if it
// must, and returns how many connections fit. The note is written only when that is fewer than
// wanted. If the limit cannot be read, wanted is returned unchanged.
uint32_t connections_within_descriptor_limit(uint32_t wanted, uint32_t spare, std::string* note) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
    const rlim_t needed = static_cast<rlim_t>(wanted) + spare;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        // For 1000 wanted and 32 spare, 1032 are needed. A soft limit of 1024 under a hard one of
        // 4096 is raised to 1032, and all 1000 fit.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(limit.rlim_max, needed);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
        return wanted;
    }
    // With a hard limit of 512 instead, the result is 512 - 32 = 480. A limit of 33 or less gives
    // 1, which also keeps the unsigned subtraction from wrapping.
    const uint32_t held =
        static_cast<uint32_t>(limit.rlim_cur > spare + 1 ? std::min<rlim_t>(limit.rlim_cur - spare, wanted) : 1);
    *note = "max_connections " + std::to_string(wanted) + " lowered to " + std::to_string(held) +
            ": the process may open only " + std::to_string(limit.rlim_cur) + " descriptors";
    return held;
}

}  // namespace zolt::online_service

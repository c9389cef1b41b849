/*
 * Carries a directory session over one TCP connection, with or without TLS. Opening only starts
 * the connect and queues the greeting; each poll call then moves things on by as much as the
 * socket allows: connect result, TLS handshake, check of the service's key, reading, renewal,
 * writing. A failure goes through lose, which gives the session its reason and closes the socket.
 * The session outlives the socket, so its reason and events can still be read after a close.
 */
#include "platform/online/directory_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "online_service/protocol/service_identity.h"
#include "platform/online/service_pin_file.h"

namespace zolt::platform {
namespace {

int64_t monotonic_ms() {
    // The monotonic clock does not jump when the system time is set, so the renewal interval
    // holds.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

DirectoryClient::~DirectoryClient() {
    close();
}

bool DirectoryClient::connect(uint32_t address, uint16_t port, const std::string& token, const std::string& name) {
    if (!open(address, port)) {
        return false;
    }
    // This only queues the greeting. It leaves from poll, once the connection stands and, with
    // TLS, the service's key has been accepted.
    session_.hello(token, name);
    return true;
}

bool DirectoryClient::log_on(uint32_t address, uint16_t port, const std::string& account_key, const std::string& name) {
    if (!open(address, port)) {
        return false;
    }
    session_.log_on(account_key, name);
    return true;
}

bool DirectoryClient::open(uint32_t address, uint16_t port) {
    // One connection at a time, and none after the session failed: a new attempt needs a new
    // client.
    if (fd_ >= 0 || session_.has_failed()) {
        return false;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (source_address_ != 0) {
        // Not an address of this machine: the connection goes out from any.
        sockaddr_in source{};
        // The port stays 0, so the system picks a free one.
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(source_address_);
        static_cast<void>(bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source));
    }
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(port);
    service.sin_addr.s_addr = htonl(address);
    // On a non-blocking socket the usual outcome is EINPROGRESS; poll learns later whether the
    // connect succeeded.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0 && errno != EINPROGRESS) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    service_ = online_protocol::format_service_address(address, port);
    last_renew_ = monotonic_ms();
    return true;
}

void DirectoryClient::close() {
    // The TLS stream works on this descriptor, so it goes before the descriptor is closed.
    tls_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    connected_ = false;
    secured_ = false;
    handshake_wants_output_ = false;
}

bool DirectoryClient::secure() {
    std::string why;
    // The stream is made on the first call and kept, as a handshake takes several polls to finish.
    if (!tls_ && !(tls_ = TlsClientStream::start(fd_, &why))) {
        lose(why);
        return false;
    }
    switch (tls_->handshake(&why)) {
    case TlsClientStream::Step::done:
        // Set before the key is checked; if the key is refused, lose closes the connection and
        // clears it again.
        secured_ = true;
        return check_service_key();
    case TlsClientStream::Step::wants_input:
        handshake_wants_output_ = false;
        return true;
    case TlsClientStream::Step::wants_output:
        handshake_wants_output_ = true;
        return true;
    case TlsClientStream::Step::failed:
        break;
    }
    lose("no TLS connection with the directory service at " + service_ + " (" + why +
         "); a service set to plain TCP needs \"plain\" after its address");
    return false;
}

bool DirectoryClient::check_service_key() {
    const std::string seen = tls_->peer_fingerprint();
    // A fingerprint given in the settings decides alone, and the pin file is then not looked at.
    if (!security_.fingerprint.empty()) {
        if (seen == security_.fingerprint) {
            return true;
        }
        lose("the directory service at " + service_ + " is not the one meant: its key's fingerprint is " + seen +
             ", not " + security_.fingerprint + " as given; nothing was sent to it");
        return false;
    }
    if (security_.pin_file.empty()) {
        return true;
    }
    std::vector<online_protocol::ServicePin> pins;
    std::string problem;
    // A pin file that cannot be read ends the connection: going on would treat a service pinned
    // earlier as a new one.
    if (!read_service_pins(security_.pin_file, &pins, &problem)) {
        lose(problem);
        return false;
    }
    const std::string pinned = online_protocol::find_service_pin(pins, service_);
    // First contact with this address and port: the key shown is accepted and written down. If
    // writing fails the connection still goes on, and the next one is a first contact again.
    if (pinned.empty()) {
        if (add_service_pin(security_.pin_file, {service_, seen}, &problem)) {
            std::fprintf(
                stderr, "zolt: the directory service at %s is known by its fingerprint %s from now on (pinned in %s)\n",
                service_.c_str(), seen.c_str(), security_.pin_file.c_str());
        } else {
            std::fprintf(stderr, "zolt: %s; the directory service at %s is not pinned\n", problem.c_str(),
                         service_.c_str());
        }
        return true;
    }
    if (pinned == seen) {
        return true;
    }
    lose("the directory service at " + service_ + " is not the one pinned in " + security_.pin_file +
         ": its key's fingerprint was " + pinned + " and is now " + seen +
         "; somebody may pose as the service, so nothing was sent to it. If its operator really gave it a new key, "
         "remove its line from that file");
    return false;
}

ssize_t DirectoryClient::receive_bytes(void* buffer, size_t size) {
    return tls_ ? tls_->receive(buffer, size) : recv(fd_, buffer, size, 0);
}

ssize_t DirectoryClient::send_bytes(const void* data, size_t size) {
    return tls_ ? tls_->send(data, size) : send(fd_, data, size, MSG_NOSIGNAL);
}

void DirectoryClient::lose(const std::string& why) {
    // The session learns the reason first; close alone would leave it without one.
    session_.fail(why);
    close();
}

void DirectoryClient::poll(int wait_ms) {
    if (fd_ < 0) {
        return;
    }
    if (session_.has_failed()) {
        close();
        return;
    }
    const bool handshaking = connected_ && !security_.plain && !secured_;
    // Room to write is of interest while connecting, as that is how a finished connect shows, and
    // while output waits. Asking for it at other times would make each wait return at once.
    short events = static_cast<short>(POLLIN | (session_.output().empty() && connected_ ? 0 : POLLOUT));
    if (handshaking) {
        events = handshake_wants_output_ ? POLLOUT : POLLIN;
    }
    // Bytes the TLS stream has already taken off the socket do not wake the system's poll, so
    // waiting for the socket could leave them lying.
    if (secured_ && tls_->has_buffered_input()) {
        wait_ms = 0;
    }
    pollfd polled{fd_, events, 0};
    if (::poll(&polled, 1, wait_ms) < 0) {
        return;
    }
    if (!connected_) {
        if (!(polled.revents & (POLLOUT | POLLERR | POLLHUP))) {
            return;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // The outcome of the non-blocking connect: 0 when it stands, else the error number it
        // failed with.
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            lose(std::string("cannot reach the directory service: ") + std::strerror(error));
            return;
        }
        connected_ = true;
    }
    // Nothing of the session's goes out, nor comes in, before the service
    // has shown it is the one meant.
    if (!security_.plain && !secured_) {
        // The handshake may have moved on without being finished; the next poll then continues it.
        if (!secure() || !secured_) {
            return;
        }
    }
    // With TLS a read is tried whatever the socket reported, because input may be waiting inside
    // the stream.
    if ((polled.revents & (POLLIN | POLLHUP | POLLERR)) || tls_) {
        uint8_t buffer[16 * 1024];
        for (;;) {
            const ssize_t got = receive_bytes(buffer, sizeof buffer);
            if (got > 0) {
                if (!session_.receive(buffer, static_cast<size_t>(got))) {
                    close();
                    return;
                }
                continue;
            }
            if (got == 0) {
                lose("the directory service closed the connection");
                return;
            }
            // These three mean there is nothing to read for now. Both the plain socket and the TLS
            // stream are read by this errno convention.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                lose(std::string("the directory connection failed: ") + std::strerror(errno));
                return;
            }
            break;
        }
    }
    const int64_t now = monotonic_ms();
    // Renewal is queued before the output is sent, so it leaves in this same call if the socket
    // has room.
    if (session_.is_welcomed() && now - last_renew_ >= session_.renew_interval_ms()) {
        last_renew_ = now;
        session_.renew();
    }
    std::vector<uint8_t>& output = session_.output();
    size_t sent = 0;
    while (sent < output.size()) {
        const ssize_t put = send_bytes(output.data() + sent, output.size() - sent);
        if (put < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                lose(std::string("the directory connection failed: ") + std::strerror(errno));
                return;
            }
            break;
        }
        sent += static_cast<size_t>(put);
    }
    // What the socket did not take stays at the front of the queue for the next poll. With 500
    // bytes queued and 300 sent, 200 remain.
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(sent));
}

}  // namespace zolt::platform

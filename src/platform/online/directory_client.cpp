#include "platform/online/directory_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace zolt::platform {
namespace {

int64_t monotonic_ms() {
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
    if (fd_ >= 0 || session_.has_failed()) {
        return false;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(port);
    service.sin_addr.s_addr = htonl(address);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0 && errno != EINPROGRESS) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    last_renew_ = monotonic_ms();
    return true;
}

void DirectoryClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    connected_ = false;
}

void DirectoryClient::lose(const std::string& why) {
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
    pollfd polled{fd_, static_cast<short>(POLLIN | (session_.output().empty() && connected_ ? 0 : POLLOUT)), 0};
    if (::poll(&polled, 1, wait_ms) < 0) {
        return;
    }
    if (!connected_) {
        if (!(polled.revents & (POLLOUT | POLLERR | POLLHUP))) {
            return;
        }
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            lose(std::string("cannot reach the directory service: ") + std::strerror(error));
            return;
        }
        connected_ = true;
    }
    if (polled.revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t buffer[16 * 1024];
        for (;;) {
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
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
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                lose(std::string("the directory connection failed: ") + std::strerror(errno));
                return;
            }
            break;
        }
    }
    const int64_t now = monotonic_ms();
    if (session_.is_welcomed() && now - last_renew_ >= session_.renew_interval_ms()) {
        last_renew_ = now;
        session_.renew();
    }
    std::vector<uint8_t>& output = session_.output();
    size_t sent = 0;
    while (sent < output.size()) {
        const ssize_t put = send(fd_, output.data() + sent, output.size() - sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                lose(std::string("the directory connection failed: ") + std::strerror(errno));
                return;
            }
            break;
        }
        sent += static_cast<size_t>(put);
    }
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(sent));
}

}  // namespace zolt::platform

#pragma once
// The game's connection to the directory service: a non-blocking TCP socket
// driven by poll(), which sends what the session queued, feeds it what came
// and renews the session in time. Events reach the game only inside
// run_callbacks. Main thread only.
#include <cstdint>
#include <string>

#include "platform/online/directory_session.h"

namespace zolt::platform {

class DirectoryClient {
public:
    DirectoryClient() = default;
    DirectoryClient(const DirectoryClient&) = delete;
    DirectoryClient& operator=(const DirectoryClient&) = delete;
    ~DirectoryClient();

    // Starts connecting to the service at the IPv4 address (first octet in
    // the top byte) and port, and says hello with the token (empty for a new
    // user). False when no connection can even start.
    bool connect(uint32_t address, uint16_t port, const std::string& token, const std::string& name);
    // The same, logging on with an account key (empty: a new account).
    bool log_on(uint32_t address, uint16_t port, const std::string& account_key, const std::string& name);
    // Does the socket's work, waiting at most wait_ms for it (the game
    // passes 0); never calls a handler.
    void poll(int wait_ms = 0);
    void run_callbacks(DirectoryEventHandler handler, void* context) { session_.run_callbacks(handler, context); }
    void close();

    DirectorySession& session() { return session_; }
    const DirectorySession& session() const { return session_; }
    bool is_connected() const { return fd_ >= 0 && connected_; }
    // The socket, for callers that wait on many clients at once; -1 when
    // closed.
    int descriptor() const { return fd_; }

private:
    bool open(uint32_t address, uint16_t port);
    void lose(const std::string& why);

    DirectorySession session_;
    int fd_ = -1;
    bool connected_ = false;
    int64_t last_renew_ = 0;
};

}  // namespace zolt::platform

#pragma once
// The game's connection to the directory service: a non-blocking TCP socket
// driven by poll(), which sends what the session queued, feeds it what came
// and renews the session in time. Events reach the game only inside
// run_callbacks. Main thread only.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/online/directory_session.h"
#include "platform/online/tls_client_stream.h"

namespace zolt::platform {

// How the connection knows the service is the one meant. TLS unless the
// service is set to plain TCP; the service's key must show the fingerprint
// given, or, with none given, the one pinned in the pin file (pinned there
// on first use); with neither, any key is taken.
struct DirectorySecurity {
    bool plain = false;
    std::string fingerprint;
    std::string pin_file;
};

class DirectoryClient {
public:
    DirectoryClient() = default;
    DirectoryClient(const DirectoryClient&) = delete;
    DirectoryClient& operator=(const DirectoryClient&) = delete;
    ~DirectoryClient();

    // For the connections started after it.
    void set_security(const DirectorySecurity& security) { security_ = security; }
    // Connect from this local IPv4 address (0: any), so that the service
    // sees the game where it listens: a logon is at its connection's address.
    void set_source_address(uint32_t address) { source_address_ = address; }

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
    bool is_connected() const { return fd_ >= 0 && connected_ && (security_.plain || secured_); }
    // The socket, for callers that wait on many clients at once; -1 when
    // closed.
    int descriptor() const { return fd_; }

private:
    bool open(uint32_t address, uint16_t port);
    void lose(const std::string& why);
    // Moves the TLS handshake on; false when the connection was lost.
    bool secure();
    // Whether the service's key is the one meant; false when it was lost.
    bool check_service_key();
    ssize_t receive_bytes(void* buffer, size_t size);
    ssize_t send_bytes(const void* data, size_t size);

    DirectorySession session_;
    DirectorySecurity security_;
    std::unique_ptr<TlsClientStream> tls_;
    std::string service_;  // "a.b.c.d:port"
    int fd_ = -1;
    bool connected_ = false;
    bool secured_ = false;
    bool handshake_wants_output_ = false;
    int64_t last_renew_ = 0;
    uint32_t source_address_ = 0;
};

}  // namespace zolt::platform

#pragma once
// The client side of TLS 1.3 over a non-blocking socket, for the directory
// connection. The service's certificate is not judged by any authority:
// after the handshake, which proves the service holds the key, the caller
// compares the key's fingerprint with the one it expects or has pinned.
// Main thread only.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace zolt::platform {

class TlsClientStream {
public:
    // TLS on the connected socket; null with *why when the library cannot
    // make it.
    static std::unique_ptr<TlsClientStream> start(int fd, std::string* why);
    ~TlsClientStream();
    TlsClientStream(const TlsClientStream&) = delete;
    TlsClientStream& operator=(const TlsClientStream&) = delete;

    enum class Step { done, wants_input, wants_output, failed };
    Step handshake(std::string* why);
    // "sha256:..." of the service's key, once the handshake is done.
    std::string peer_fingerprint() const;
    // As recv and send: bytes moved, 0 when the service ended the
    // connection, -1 with errno EAGAIN when nothing moves now or another
    // errno when the connection failed.
    ssize_t receive(void* buffer, size_t size);
    ssize_t send(const void* data, size_t size);
    // Decrypted bytes waiting here, which no poll of the socket shows.
    bool has_buffered_input() const;

private:
    struct State;
    explicit TlsClientStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zolt::platform

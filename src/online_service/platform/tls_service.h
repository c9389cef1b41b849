#pragma once
// The service's TLS 1.3: its identity (a key and its certificate, made on
// the first start and kept, so that players who pinned its fingerprint know
// it again), and each connection's TLS state, which the socket loop drives
// without ever waiting on a peer.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace zolt::online_service {

class TlsIdentity {
public:
    TlsIdentity();
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // Loads the key and the certificate. Without a key file a new key is
    // made, with a certificate of its own signing; a missing certificate is
    // made again from the key (its fingerprint stays). False with a message
    // naming the file.
    bool load_or_make(const std::string& certificate_path, const std::string& key_path, std::string* error);
    // "sha256:" and the hex digest of the key, as players pin it.
    const std::string& fingerprint() const { return fingerprint_; }

private:
    friend class TlsConnection;
    struct Context;
    std::unique_ptr<Context> context_;
    std::string fingerprint_;
};

class TlsConnection {
public:
    // The server side of a TLS connection on the accepted socket; null when
    // the library cannot make one.
    static std::unique_ptr<TlsConnection> start(const TlsIdentity& identity, int fd);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    enum class Step { done, wants_input, wants_output, failed };
    // One step of the handshake, as far as the socket allows now; *why says
    // what failed.
    Step handshake(std::string* why);
    bool is_open() const { return open_; }
    // As recv and send on the socket: the bytes moved; 0 when the peer
    // ended the connection; -1 with errno EAGAIN when nothing can move now,
    // or another errno when the connection failed.
    ssize_t receive(void* buffer, size_t size);
    ssize_t send(const void* data, size_t size);
    // Decrypted bytes waiting here, which no poll of the socket shows.
    bool has_buffered_input() const;

private:
    struct State;
    explicit TlsConnection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    bool open_ = false;
};

}  // namespace zolt::online_service

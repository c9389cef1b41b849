/*
 * Runs OpenSSL's client over a socket that the caller has connected and still owns. A stream comes
 * from start, which sends nothing; handshake is then called again after each wait until it is
 * done, and only then does the caller check the fingerprint and use receive and send. Bytes pass
 * through a small BIO whose callbacks call recv and send and turn a would-block into OpenSSL's
 * retry flags, which come back out as wants_input, wants_output or EAGAIN. OpenSSL's error queue
 * is shared by the thread's connections, so each call that may fail clears it first.
 */
#include "platform/online/tls_client_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "online_service/protocol/service_identity.h"

namespace zolt::platform {
namespace {

// The socket under TLS, written with MSG_NOSIGNAL: a service gone mid-write
// is a failed write, never a signal that ends the game.
int socket_of(BIO* bio) {
    // The BIO's data pointer holds the descriptor's number itself, not an address, so there is
    // nothing to allocate or free.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int write_socket(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t put = ::send(socket_of(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    // Without the retry flag OpenSSL would take a full socket buffer for a broken connection.
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(put);
}

int read_socket(BIO* bio, char* buffer, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t got = ::recv(socket_of(bio), buffer, static_cast<size_t>(size), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(got);
}

// OpenSSL flushes during the handshake and fails if that is refused. Nothing is buffered here, so
// a flush has succeeded at once.
long control_socket(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int create_socket(BIO* bio) {
    // OpenSSL refuses reads and writes on a BIO not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// Made once for the process and never freed. No destroy callback is set, so freeing a BIO leaves
// its socket open.
BIO_METHOD* socket_method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zolt directory socket");
        if (made != nullptr) {
            BIO_meth_set_write(made, write_socket);
            BIO_meth_set_read(made, read_socket);
            BIO_meth_set_ctrl(made, control_socket);
            BIO_meth_set_create(made, create_socket);
        }
        return made;
    }();
    return method;
}

// One context for every connection of the process: TLS 1.3 only, and no
// authority's judgement (see the header).
SSL_CTX* client_context() {
    static SSL_CTX* const context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made != nullptr) {
            SSL_CTX_set_min_proto_version(made, TLS1_3_VERSION);
            // The handshake goes through with any certificate, so a finished handshake alone does
            // not say which service answered; the caller must compare peer_fingerprint.
            SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
            // Partial writes let send report the part that went out instead of holding back until
            // all has. The moving buffer lets the caller repeat an unfinished send from another
            // address, as when its queue has been reallocated.
            SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_OFF);
        }
        return made;
    }();
    return context;
}

// Takes the oldest queued error, usually the cause, and drops the rest. With an empty queue it
// falls back on errno.
std::string library_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return errno != 0 ? std::strerror(errno) : "the connection ended";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

struct TlsClientStream::State {
    SSL* ssl = nullptr;
    // Frees the BIO too once SSL_set_bio has attached it; SSL_free accepts null, so a half-made
    // state can be dropped.
    ~State() { SSL_free(ssl); }
};

TlsClientStream::TlsClientStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr needs the complete State to delete it.
TlsClientStream::~TlsClientStream() = default;

std::unique_ptr<TlsClientStream> TlsClientStream::start(int fd, std::string* why) {
    ERR_clear_error();
    SSL_CTX* context = client_context();
    BIO_METHOD* method = socket_method();
    auto state = std::make_unique<State>();
    state->ssl = context != nullptr ? SSL_new(context) : nullptr;
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (state->ssl == nullptr || bio == nullptr) {
        // The SSL does not own the BIO yet, so it is freed by hand; null is allowed.
        BIO_free(bio);
        *why = "cannot set up TLS: " + library_error();
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    // From here the SSL owns the BIO, which serves both directions under a single reference.
    SSL_set_bio(state->ssl, bio, bio);
    SSL_set_connect_state(state->ssl);
    return std::unique_ptr<TlsClientStream>(new TlsClientStream(std::move(state)));
}

TlsClientStream::Step TlsClientStream::handshake(std::string* why) {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(state_->ssl);
    if (result == 1) {
        return Step::done;
    }
    switch (SSL_get_error(state_->ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return Step::wants_input;
    case SSL_ERROR_WANT_WRITE:
        return Step::wants_output;
    default:
        *why = library_error();
        return Step::failed;
    }
}

// Hashes the DER form of the public key, not the certificate, so a certificate renewed with the
// same key keeps its fingerprint. Empty when there is no certificate or a step fails.
std::string TlsClientStream::peer_fingerprint() const {
    X509* certificate = SSL_get1_peer_certificate(state_->ssl);
    if (certificate == nullptr) {
        return "";
    }
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
    // The key is borrowed from the certificate, so the certificate goes only after the key is
    // encoded.
    X509_free(certificate);
    if (size <= 0) {
        return "";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    const bool hashed = EVP_Digest(der, static_cast<size_t>(size), digest, &digest_size, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    return hashed ? online_protocol::format_fingerprint(digest, digest_size) : "";
}

ssize_t TlsClientStream::receive(void* buffer, size_t size) {
    ERR_clear_error();
    // Cleared so that an error code found after the read comes from this call and not an earlier
    // one.
    errno = 0;
    size_t got = 0;
    if (SSL_read_ex(state_->ssl, buffer, size, &got) == 1) {
        return static_cast<ssize_t>(got);
    }
    switch (SSL_get_error(state_->ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    // TLS may need to write before it can read, for a key update for instance; the caller just
    // sees that nothing moves now.
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    default: {
        // A service that ends without TLS's own close is a close as well.
        const bool ended = errno == 0;
        ERR_clear_error();
        if (ended) {
            return 0;
        }
        return -1;
    }
    }
}

// May take fewer bytes than given; the caller sends the rest. After EAGAIN the next call must
// offer the same bytes again, because OpenSSL may already have encrypted them.
ssize_t TlsClientStream::send(const void* data, size_t size) {
    ERR_clear_error();
    errno = 0;
    size_t put = 0;
    if (SSL_write_ex(state_->ssl, data, size, &put) == 1) {
        return static_cast<ssize_t>(put);
    }
    switch (SSL_get_error(state_->ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    default:
        ERR_clear_error();
        if (errno == 0) {
            // A failure inside TLS sets no errno, so one is supplied to keep it from looking like
            // success or a retry.
            errno = EPROTO;
        }
        return -1;
    }
}

bool TlsClientStream::has_buffered_input() const {
    // A 16384-byte record read into a 4096-byte buffer leaves 12288 bytes here while the socket
    // may be silent, so callers drain this before they poll.
    return SSL_pending(state_->ssl) > 0;
}

}  // namespace zolt::platform

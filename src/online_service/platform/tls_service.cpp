/*
 * Turns a key file and a certificate file into one OpenSSL server context, then runs the TLS of
 * accepted sockets on it. load_or_make must succeed before TlsConnection::start, which takes the
 * context it built. The caller repeats handshake until it answers done, then moves bytes with
 * receive and send. OpenSSL keeps its error queue per thread and entries outlive the call that
 * made them, so each of these steps empties the queue first; otherwise SSL_get_error could blame
 * an old error on a new call.
 */
#include "online_service/platform/tls_service.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "online_service/protocol/service_identity.h"

namespace zolt::online_service {
namespace {

// The certificate made for the service's own key: its players pin the key,
// so the dates only need to outlast the key.
constexpr int certificate_days = 100 * 365;
constexpr char certificate_name[] = "zolt-online";

// Takes the earliest queued error, the one nearest the cause, and drops the rest. With an empty
// queue it falls back on errno, and on EIO when that is 0 too, so a failure is not reported as
// success.
std::string library_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return std::strerror(errno != 0 ? errno : EIO);
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Written whole under a temporary name and renamed, for its owner alone
// when private.
bool write_file_whole(const std::string& path, const std::string& text, bool is_private, std::string* error) {
    // The temporary lies beside the target, so the rename stays within one file system and
    // replaces the target in one step. The process id keeps two processes apart: "a.pem" written
    // by process 812 goes through "a.pem.new.812".
    const std::string temporary = path + ".new." + std::to_string(getpid());
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, is_private ? 0600 : 0644);
    if (file < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure and is not continued. The fsync comes before the rename,
    // so that after a crash the final name does not stand for text that never reached the disk.
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(file) == 0;
    // Saved here because close may overwrite errno.
    const int write_error = errno;
    close(file);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(written ? errno : write_error);
        // Only the temporary is removed; whatever stood under the final name stays as it was.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The data still belongs to the BIO, so it is copied out before the BIO is freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Subject and issuer are the same name and the key signs its own certificate. Null when a checked
// step fails.
Certificate make_certificate(EVP_PKEY* key) {
    Certificate certificate(X509_new());
    if (!certificate) {
        return nullptr;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the serial's DER integer needs no leading zero byte and stays within
    // 16 bytes: a first byte of 0xF3 becomes 0x73.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Version numbers count from 0, so 2 means X.509 v3. Validity starts a day back, so that a
    // client whose clock runs some hours slow does not find the certificate not yet valid.
    const bool made = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) &&
                      X509_set_version(certificate.get(), 2) &&
                      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 60 * 60) &&
                      X509_time_adj_ex(X509_getm_notAfter(certificate.get()), certificate_days, 0, nullptr) &&
                      X509_set_pubkey(certificate.get(), key);
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Signing comes last because the signature covers the names, dates and key set before it.
    if (!made ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(certificate_name),
                                    -1, -1, 0) ||
        !X509_set_issuer_name(certificate.get(), name) || X509_sign(certificate.get(), key, EVP_sha256()) == 0) {
        return nullptr;
    }
    return certificate;
}

// Hashes the DER form of the public key, not the certificate, so a certificate made again from the
// same key keeps the fingerprint. Empty on failure.
std::string key_fingerprint(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0) {
        return "";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    const bool hashed = EVP_Digest(der, static_cast<size_t>(size), digest, &digest_size, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    return hashed ? online_protocol::format_fingerprint(digest, digest_size) : "";
}

}  // namespace

struct TlsIdentity::Context {
    SSL_CTX* context = nullptr;
    ~Context() { SSL_CTX_free(context); }
};

// SSL_free also frees the socket BIO that SSL_set_fd attached, but that BIO does not close the
// descriptor: the socket stays the caller's to close.
struct TlsConnection::State {
    SSL* ssl = nullptr;
    ~State() { SSL_free(ssl); }
};

TlsIdentity::TlsIdentity() = default;
// Defined here because unique_ptr can only destroy Context where its type is complete.
TlsIdentity::~TlsIdentity() = default;

// Both files are loaded when both exist; a key alone gets a new certificate; with neither, both
// are made; a certificate alone is refused. The key is written before the certificate, so a stop
// between the two leaves a key alone, which the next start completes.
bool TlsIdentity::load_or_make(const std::string& certificate_path, const std::string& key_path, std::string* error) {
    ERR_clear_error();
    const bool has_key = access(key_path.c_str(), F_OK) == 0;
    const bool has_certificate = access(certificate_path.c_str(), F_OK) == 0;
    Key key;
    if (has_key) {
        Bio file(BIO_new_file(key_path.c_str(), "r"));
        key.reset(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!key) {
            *error = "TLS key file " + key_path + ": " + library_error();
            return false;
        }
    } else if (has_certificate) {
        // Making a new key would make a new service to every player who
        // knows this one.
        *error = "TLS key file " + key_path + " is missing, but its certificate " + certificate_path +
                 " is there: restore the key, or remove the certificate for a new identity (players who pinned "
                 "the old one will refuse it)";
        return false;
    } else {
        key.reset(EVP_EC_gen("P-256"));
        Bio text(BIO_new(BIO_s_mem()));
        if (!key || !text || !PEM_write_bio_PrivateKey(text.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
            *error = "cannot make a TLS key: " + library_error();
            return false;
        }
        if (!write_file_whole(key_path, bio_text(text.get()), true, error)) {
            *error = "TLS key file " + *error;
            return false;
        }
    }
    if (!has_certificate) {
        const Certificate certificate = make_certificate(key.get());
        Bio text(BIO_new(BIO_s_mem()));
        if (!certificate || !text || !PEM_write_bio_X509(text.get(), certificate.get())) {
            *error = "cannot make a TLS certificate: " + library_error();
            return false;
        }
        if (!write_file_whole(certificate_path, bio_text(text.get()), false, error)) {
            *error = "TLS certificate file " + *error;
            return false;
        }
    }
    context_ = std::make_unique<Context>();
    context_->context = SSL_CTX_new(TLS_server_method());
    SSL_CTX* context = context_->context;
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1) {
        *error = "cannot set up TLS: " + library_error();
        return false;
    }
    // Read back from the file even when just written, so a new and an old certificate take the
    // same path.
    if (SSL_CTX_use_certificate_chain_file(context, certificate_path.c_str()) != 1) {
        *error = "TLS certificate file " + certificate_path + ": " + library_error();
        return false;
    }
    // The certificate is already in the context, so a key that does not match it is caught here
    // rather than at a player's handshake.
    if (SSL_CTX_use_PrivateKey(context, key.get()) != 1 || SSL_CTX_check_private_key(context) != 1) {
        *error = "TLS certificate file " + certificate_path + " does not belong to the key in " + key_path;
        return false;
    }
    // Output is retried from wherever its buffer has moved, in parts; idle
    // connections give their buffers back; clients never resume sessions.
    SSL_CTX_set_mode(context,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    fingerprint_ = key_fingerprint(key.get());
    if (fingerprint_.empty()) {
        *error = "cannot take the TLS key's fingerprint: " + library_error();
        return false;
    }
    return true;
}

TlsConnection::TlsConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsConnection::~TlsConnection() = default;

// SSL_new takes its own reference to the context. No bytes move until handshake is called.
std::unique_ptr<TlsConnection> TlsConnection::start(const TlsIdentity& identity, int fd) {
    auto state = std::make_unique<State>();
    state->ssl = SSL_new(identity.context_->context);
    if (state->ssl == nullptr || SSL_set_fd(state->ssl, fd) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    SSL_set_accept_state(state->ssl);
    return std::unique_ptr<TlsConnection>(new TlsConnection(std::move(state)));
}

TlsConnection::Step TlsConnection::handshake(std::string* why) {
    ERR_clear_error();
    // Cleared so that a system error with errno still 0 can be read as the peer hanging up, not as
    // a leftover error.
    errno = 0;
    const int result = SSL_do_handshake(state_->ssl);
    if (result == 1) {
        open_ = true;
        return Step::done;
    }
    switch (SSL_get_error(state_->ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return Step::wants_input;
    case SSL_ERROR_WANT_WRITE:
        return Step::wants_output;
    case SSL_ERROR_SYSCALL:
        *why = errno != 0 ? std::strerror(errno) : "the client hung up";
        ERR_clear_error();
        return Step::failed;
    default:
        *why = library_error();
        return Step::failed;
    }
}

ssize_t TlsConnection::receive(void* buffer, size_t size) {
    ERR_clear_error();
    errno = 0;
    size_t got = 0;
    if (SSL_read_ex(state_->ssl, buffer, size, &got) == 1) {
        return static_cast<ssize_t>(got);
    }
    switch (SSL_get_error(state_->ssl, 0)) {
    // TLS may need to write in order to read, and the reverse, so both wants mean trying again
    // later.
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        if (errno == 0) {
            return 0;  // closed without TLS's own close
        }
        return -1;
    default:
        ERR_clear_error();
        errno = EPROTO;
        return -1;
    }
}

// With partial writes on, the count may be less than size: 40000 bytes may report 16384, one full
// record, and the caller sends the rest. After EAGAIN the same bytes must be offered again, though
// their buffer may have moved.
ssize_t TlsConnection::send(const void* data, size_t size) {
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
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        if (errno == 0) {
            errno = EPIPE;
        }
        return -1;
    default:
        ERR_clear_error();
        errno = EPROTO;
        return -1;
    }
}

// Reading 4096 bytes of a 10000-byte record leaves 5904 here, and poll may stay silent about them.
bool TlsConnection::has_buffered_input() const {
    return SSL_pending(state_->ssl) > 0;
}

}  // namespace zolt::online_service

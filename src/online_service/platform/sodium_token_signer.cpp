// Ed25519 signatures from libsodium.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "online_service/token_signer.h"

namespace zolt::online_service {
namespace {

// A token is the payload in clear followed by its 64-byte signature. Anyone holding a token can
// read the payload; the signature only proves that it was made with this key.
class SodiumTokenSigner final : public TokenSigner {
public:
    // The key pair follows from the seed alone, so tokens signed before a restart still open as
    // long as the key file stays the same.
    explicit SodiumTokenSigner(const unsigned char* seed) { crypto_sign_seed_keypair(public_key_, secret_key_, seed); }
    ~SodiumTokenSigner() override { sodium_memzero(secret_key_, sizeof secret_key_); }

    std::string sign(const std::string& payload) const override {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                             secret_key_);
        return payload + std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }

    bool open(const std::string& token, std::string* payload) const override {
        // A token needs at least one byte of payload: 64 bytes or fewer are refused, which also
        // keeps the subtraction below from wrapping. A token of 100 bytes splits into 36 of
        // payload and 64 of signature.
        if (token.size() <= crypto_sign_BYTES) {
            return false;
        }
        const size_t size = token.size() - crypto_sign_BYTES;
        const auto* bytes = reinterpret_cast<const unsigned char*>(token.data());
        if (crypto_sign_verify_detached(bytes + size, bytes, size, public_key_) != 0) {
            return false;
        }
        // The caller's payload is written only after the signature has been checked, and stays
        // untouched on failure.
        payload->assign(token.data(), size);
        return true;
    }

    // The key is raw random bytes, zeros included, so it must be handled by its size and not as a
    // C string.
    std::string make_account_key() const override {
        std::string key(online_protocol::account_key_size, '\0');
        randombytes_buf(key.data(), key.size());
        return key;
    }

    // An unkeyed BLAKE2b hash of 32 bytes, written as 64 hexadecimal digits. The same key always
    // gives the same digest, so digests can be compared in place of keys.
    std::string digest(const std::string& key) const override {
        unsigned char hash[crypto_generichash_BYTES];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr,
                           0);
        char hex[sizeof hash * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
        return hex;
    }

private:
    unsigned char public_key_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
};

bool read_seed(const std::string& path, unsigned char* seed, std::string* error) {
    std::ifstream file(path);
    std::string hex;
    // Reads up to the first white space, which drops the newline that write_new_seed adds. A file
    // that cannot be opened leaves the string empty and fails the size check below.
    file >> hex;
    size_t length = 0;
    if (hex.size() != crypto_sign_SEEDBYTES * 2 ||
        sodium_hex2bin(seed, crypto_sign_SEEDBYTES, hex.c_str(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != crypto_sign_SEEDBYTES) {
        *error = "key file " + path + ": expected 64 hexadecimal digits";
        return false;
    }
    return true;
}

// Writes a new key under a name of its own and links it into place, so that
// of two processes starting at once both end up with the one key linked.
bool write_new_seed(const std::string& path, unsigned char* seed, std::string* error) {
    randombytes_buf(seed, crypto_sign_SEEDBYTES);
    char hex[crypto_sign_SEEDBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, seed, crypto_sign_SEEDBYTES);
    // The process number keeps two starting processes from writing the same file. The name stays
    // in the key's directory because a hard link cannot cross file systems.
    const std::string temporary = path + ".new." + std::to_string(getpid());
    // Only the owner may read the key.
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) {
        *error = "key file " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = std::string(hex) + "\n";
    // The contents are synced before the link is made, so that the final name does not appear
    // ahead of a complete key. A short write counts as a failure.
    const bool written = write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(file) == 0;
    close(file);
    // Unlike rename, link fails when the target exists, so a key already in place is not replaced.
    const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
    // Saved now because unlink may overwrite errno.
    const int link_error = errno;
    unlink(temporary.c_str());
    if (linked) {
        return true;
    }
    // Another process linked its key first. Its seed replaces the one made here, so that both sign
    // with the same key.
    if (written && link_error == EEXIST) {
        return read_seed(path, seed, error);
    }
    *error = "key file " + path + ": " + std::strerror(link_error);
    return false;
}

}  // namespace

std::unique_ptr<TokenSigner> load_token_signer(const std::string& key_file, std::string* error) {
    if (sodium_init() < 0) {
        *error = "libsodium cannot start";
        return nullptr;
    }
    unsigned char seed[crypto_sign_SEEDBYTES];
    // A new key is made only when no file is there. An existing file that does not parse is an
    // error and is left alone, since a new key in its place would make the tokens signed so far
    // invalid.
    const bool exists = access(key_file.c_str(), F_OK) == 0;
    if (!(exists ? read_seed(key_file, seed, error) : write_new_seed(key_file, seed, error))) {
        return nullptr;
    }
    auto signer = std::make_unique<SodiumTokenSigner>(seed);
    sodium_memzero(seed, sizeof seed);
    return signer;
}

}  // namespace zolt::online_service

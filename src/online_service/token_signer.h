#pragma once
// Signs and checks the service's session tokens and tickets: a payload and
// its signature by the service's key. Every service process sharing one
// store shares the key file, so a token one of them issued holds at all.
#include <memory>
#include <string>

#include "online_service/protocol/directory_protocol.h"

namespace zolt::online_service {

class TokenSigner {
public:
    virtual ~TokenSigner() = default;
    virtual std::string sign(const std::string& payload) const = 0;
    // The payload of a token whose signature holds; false for anything else.
    virtual bool open(const std::string& token, std::string* payload) const = 0;
    // A new account key: random bytes nobody can guess.
    virtual std::string make_account_key() const = 0;
    // The digest of an account key as hex text, the only form the store
    // keeps, so that a copy of the store logs nobody on.
    virtual std::string digest(const std::string& key) const = 0;
};

// Reads the key's 32-byte seed (64 hex digits) from the file, writing a new
// random one when the file does not exist. Null with a message naming the
// file when it cannot.
std::unique_ptr<TokenSigner> load_token_signer(const std::string& key_file, std::string* error);

}  // namespace zolt::online_service

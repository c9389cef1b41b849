#pragma once
// Signs and checks the service's session tokens and tickets: a payload and
// its signature by the service's key. Every service process sharing one
// store shares the key file, so a token one of them issued holds at all.
#include <memory>
#include <string>

namespace zolt::online_service {

class TokenSigner {
public:
    virtual ~TokenSigner() = default;
    virtual std::string sign(const std::string& payload) const = 0;
    // The payload of a token whose signature holds; false for anything else.
    virtual bool open(const std::string& token, std::string* payload) const = 0;
};

// Reads the key's 32-byte seed (64 hex digits) from the file, writing a new
// random one when the file does not exist. Null with a message naming the
// file when it cannot.
std::unique_ptr<TokenSigner> load_token_signer(const std::string& key_file, std::string* error);

}  // namespace zolt::online_service

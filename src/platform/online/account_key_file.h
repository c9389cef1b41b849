#pragma once
// The player's account key in their folder: one line of hex digits, readable
// by its owner only, replaced whole so that a crash mid-write leaves the
// old key or the new one, never a mix.
#include <string>

namespace zolt::platform {

enum class AccountKeyFile {
    missing,   // no file: the first start against a service
    found,     // the key is in *key
    unusable,  // unreadable or not a key; *message says why
};

AccountKeyFile read_account_key(const std::string& path, std::string* key, std::string* message);
// False with a message naming the file.
bool write_account_key(const std::string& path, const std::string& key, std::string* message);
// Moves a key the service refused to path + ".old" (replacing an older one
// there), so a key meant for another service is not lost; false with a
// message.
bool set_account_key_aside(const std::string& path, std::string* message);

}  // namespace zolt::platform

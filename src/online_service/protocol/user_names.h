#pragma once
// What players see of each other's names: a handle that no other player
// shares, and the characters that make one name pass for another.
#include <cstdint>
#include <string>

namespace zolt::online_protocol {

// "name#number": the name with the account number of the user's id, which
// the player reads in their overlay and gives to friends.
std::string friend_handle(const std::string& name, uint64_t user);
// Splits a handle at its last '#'; false when the text does not end in
// "#number" (1-10 digits, a 32-bit account number other than 0).
bool split_friend_handle(const std::string& text, std::string* name, uint32_t* account);
// Whether the UTF-8 name holds a character drawn as nothing or that
// reorders others (zero-width spaces and joiners, direction marks,
// variation selectors, fillers): with them a name passes for another.
bool has_invisible_character(const std::string& name);
// The name's letters outside ASCII as "U+0131" each, once, in order;
// empty for a plain ASCII name. Look-alikes differ here.
std::string describe_unusual_letters(const std::string& name);

}  // namespace zolt::online_protocol

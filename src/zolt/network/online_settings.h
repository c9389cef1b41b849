#pragma once
// The settings of online play, read from the command line and the
// configuration file (and written back with it) by name.
namespace zolt::network {

// The directory service's address, "a.b.c.d:port", optionally followed by
// the fingerprint of its TLS key ("sha256:..."), or by "plain" for a service
// set to plain TCP; empty: none (the command line may still name one).
extern const char* online_directory;
// The player's name on the directory; empty: the login name.
extern const char* online_name;

// The file beside the configuration file that keeps the player's account key.
constexpr char account_key_file_name[] = "Account.key";
// Beside it, the fingerprints of the directory services met (pinned on
// first use).
constexpr char service_pin_file_name[] = "KnownServices.txt";
// The name when neither online_name nor the login name gives one.
constexpr char default_player_name[] = "player";

}  // namespace zolt::network

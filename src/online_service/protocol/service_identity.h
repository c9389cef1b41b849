#pragma once
// How a player names the directory service and knows it again: its address,
// and the fingerprint of its TLS key as the service prints it
// ("sha256:" and 64 hexadecimal digits), or "plain" for a service set to
// plain TCP. The fingerprints the game has met are kept, one service a
// line, in the player's pin file. Shared by the game and the launcher.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::online_protocol {

constexpr char fingerprint_prefix[] = "sha256:";
constexpr size_t fingerprint_digest_size = 32;
constexpr char plain_transport_word[] = "plain";

// "sha256:" and the digest's 64 hexadecimal digits, either case; the
// canonical lower-case text in *canonical.
bool parse_fingerprint(std::string_view text, std::string* canonical);
std::string format_fingerprint(const uint8_t* digest, size_t size);

// "a.b.c.d:port", optionally followed by spaces and a fingerprint or
// "plain". Nothing else.
struct DirectoryChoice {
    uint32_t address = 0;  // first octet in the top byte
    uint16_t port = 0;
    std::string fingerprint;  // canonical, or empty: pinned on first use
    bool plain = false;
};
bool parse_directory_choice(std::string_view text, DirectoryChoice* choice);
// "a.b.c.d:port", the pin file's name for the service.
std::string format_service_address(uint32_t address, uint16_t port);

// The pin file: lines of "a.b.c.d:port sha256:...". Lines that are not
// pins (comments, damage) are skipped; the first pin of a service counts.
struct ServicePin {
    std::string service;
    std::string fingerprint;
};
std::vector<ServicePin> parse_service_pins(std::string_view text);
// The pinned fingerprint of the service, or empty.
std::string find_service_pin(const std::vector<ServicePin>& pins, const std::string& service);
std::string format_service_pin(const ServicePin& pin);

}  // namespace zolt::online_protocol

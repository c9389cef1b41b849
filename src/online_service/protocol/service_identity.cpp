/*
 * Turns the text forms of a service's address and key fingerprint into values and back.
 * parse_directory_choice does the central work: it cuts a line at the first blank, reads the left
 * part as address and port and the right part as a fingerprint or the plain word.
 * parse_service_pins runs it over each line of the pin file and names the results with
 * format_service_address, so lookups compare one spelling. The parsers write their results only on
 * success.
 */
#include "online_service/protocol/service_identity.h"

#include <cstdio>
#include <cstring>

namespace zolt::online_protocol {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";
// sizeof counts the closing null, so one is taken off, leaving 7 for "sha256:".
constexpr size_t prefix_size = sizeof fingerprint_prefix - 1;
constexpr size_t max_port = 65535;

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

bool is_space(char character) {
    return character == ' ' || character == '\t';
}

// Carriage returns go too, so lines ending in CR LF read like those ending in LF alone.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (is_space(text.front()) || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (is_space(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal number of at most max_digits digits, all of the text.
bool parse_number(std::string_view text, size_t max_digits, uint32_t* value) {
    // The digit limit also keeps the sum below from overflowing: callers allow 3 or 5 digits, so
    // it reaches 99999 at most.
    if (text.empty() || text.size() > max_digits) {
        return false;
    }
    uint32_t number = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(digit - '0');
    }
    *value = number;
    return true;
}

bool parse_address_and_port(std::string_view text, uint32_t* address, uint16_t* port) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view host = text.substr(0, colon);
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part takes all that is left, so "1.2.3.4.5" fails when "4.5" is read as a
        // number.
        const size_t dot = part < 3 ? host.find('.') : host.size();
        uint32_t octet = 0;
        if (dot == std::string_view::npos || !parse_number(host.substr(0, dot), 3, &octet) || octet > 255) {
            return false;
        }
        value = value << 8 | octet;
        host.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    uint32_t number = 0;
    if (!parse_number(text.substr(colon + 1), 5, &number) || number == 0 || number > max_port) {
        return false;
    }
    *address = value;
    *port = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

bool parse_fingerprint(std::string_view text, std::string* canonical) {
    // The exact length, 7 + 64 = 71, is checked first so that the loops below can index the text
    // freely.
    if (text.size() != prefix_size + 2 * fingerprint_digest_size) {
        return false;
    }
    for (size_t at = 0; at < prefix_size; ++at) {
        const char lower = text[at] >= 'A' && text[at] <= 'Z' ? static_cast<char>(text[at] - 'A' + 'a') : text[at];
        if (lower != fingerprint_prefix[at]) {
            return false;
        }
    }
    std::string result = fingerprint_prefix;
    for (size_t at = prefix_size; at < text.size(); ++at) {
        const int value = hex_value(text[at]);
        if (value < 0) {
            return false;
        }
        // Writing each digit anew from its value lowers its case, so equal fingerprints are equal
        // strings.
        result.push_back(hex_digits[value]);
    }
    *canonical = std::move(result);
    return true;
}

std::string format_fingerprint(const uint8_t* digest, size_t size) {
    std::string text = fingerprint_prefix;
    for (size_t at = 0; at < size; ++at) {
        text.push_back(hex_digits[digest[at] >> 4]);
        text.push_back(hex_digits[digest[at] & 0xF]);
    }
    return text;
}

bool parse_directory_choice(std::string_view text, DirectoryChoice* choice) {
    text = trim(text);
    size_t end = 0;
    while (end < text.size() && !is_space(text[end])) {
        ++end;
    }
    DirectoryChoice parsed;
    if (!parse_address_and_port(text.substr(0, end), &parsed.address, &parsed.port)) {
        return false;
    }
    const std::string_view rest = trim(text.substr(end));
    // The word must match exactly, in lower case. With nothing after the address, plain stays
    // false and the fingerprint stays empty.
    if (rest == plain_transport_word) {
        parsed.plain = true;
    } else if (!rest.empty() && !parse_fingerprint(rest, &parsed.fingerprint)) {
        return false;
    }
    *choice = std::move(parsed);
    return true;
}

std::string format_service_address(uint32_t address, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF,
                  address & 0xFF, port);
    return text;
}

std::vector<ServicePin> parse_service_pins(std::string_view text) {
    std::vector<ServicePin> pins;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = trim(text.substr(0, newline));
        // A last line without a newline uses up the whole text, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        DirectoryChoice choice;
        // A bare address or a plain service parses well but has no fingerprint to pin, so it is
        // skipped like a comment.
        if (line.empty() || line.front() == '#' || !parse_directory_choice(line, &choice) ||
            choice.fingerprint.empty()) {
            continue;
        }
        const std::string service = format_service_address(choice.address, choice.port);
        if (find_service_pin(pins, service).empty()) {
            pins.push_back({service, choice.fingerprint});
        }
    }
    return pins;
}

// The service is compared as text, so callers need the form format_service_address gives.
std::string find_service_pin(const std::vector<ServicePin>& pins, const std::string& service) {
    for (const ServicePin& pin : pins) {
        if (pin.service == service) {
            return pin.fingerprint;
        }
    }
    return "";
}

std::string format_service_pin(const ServicePin& pin) {
    return pin.service + " " + pin.fingerprint + "\n";
}

}  // namespace zolt::online_protocol

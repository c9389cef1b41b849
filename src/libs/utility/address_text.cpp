/*
 * Converts between host-order IPv4 addresses and dotted text, with the first number in the top
 * byte: 0x7F000001 is 127.0.0.1.
 */
#include "libs/utility/address_text.h"

#include <cstdio>

namespace zolt {

void write_address_text(char* text, size_t capacity, uint32_t address) {
    std::snprintf(text, capacity, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                  address & 0xFFu);
}

void write_endpoint_text(char* text, size_t capacity, uint32_t address, uint16_t port) {
    std::snprintf(text, capacity, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                  address & 0xFFu, static_cast<unsigned>(port));
}

bool parse_endpoint_text(const char* text, uint32_t* address, uint16_t* port) {
    unsigned parts[4];
    unsigned port_number;
    char tail;
    // The trailing %c matches only when something follows the port and makes the count 6, so 5
    // means the text ended there.
    if (std::sscanf(text, "%u.%u.%u.%u:%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &port_number, &tail) != 5) {
        return false;
    }
    for (const unsigned part : parts) {
        // A part of 256 would spill into its neighbour's byte when shifted; the outputs are
        // written only after both range checks.
        if (part > 255) {
            return false;
        }
    }
    if (port_number > 65535) {
        return false;
    }
    *address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    *port = static_cast<uint16_t>(port_number);
    return true;
}

}  // namespace zolt

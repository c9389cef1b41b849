// What names the directory service and what the player's pin file holds:
// the input is both an online_directory text and a pin file. Whatever is
// taken reads back the same when written again.
#include <cstdint>
#include <string>

#include "online_service/protocol/service_identity.h"
#include "support/fuzz_entry.h"

// Gives the same bytes to two separate parsers and puts each result through a round trip. An
// accepted directory choice is written out and parsed again, then the pins are parsed, written one
// after another and parsed again. The choice is compared by address, port and fingerprint, the
// pins by their number alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zolt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    online_protocol::DirectoryChoice choice;
    if (online_protocol::parse_directory_choice(text, &choice)) {
        fuzz::expect(choice.port != 0, "a zero port was taken");
        fuzz::expect(!(choice.plain && !choice.fingerprint.empty()), "both plain and a fingerprint were taken");
        // The rebuilt text holds the address, the port and, after a space, a fingerprint if there
        // is one. The plain flag is not written, so the comparison leaves it out.
        std::string again = online_protocol::format_service_address(choice.address, choice.port);
        if (!choice.fingerprint.empty()) {
            again += " " + choice.fingerprint;
        }
        online_protocol::DirectoryChoice read_back;
        fuzz::expect(online_protocol::parse_directory_choice(again, &read_back) &&
                         read_back.address == choice.address && read_back.port == choice.port &&
                         read_back.fingerprint == choice.fingerprint,
                     "a choice did not read back as written");
    }
    const std::vector<online_protocol::ServicePin> pins = online_protocol::parse_service_pins(text);
    std::string written;
    for (const online_protocol::ServicePin& pin : pins) {
        // A lookup gives one fingerprint per service, so two pins for one service with different
        // fingerprints cannot both match.
        fuzz::expect(online_protocol::find_service_pin(pins, pin.service) == pin.fingerprint,
                     "a service was pinned twice");
        written += online_protocol::format_service_pin(pin);
    }
    const std::vector<online_protocol::ServicePin> read_back = online_protocol::parse_service_pins(written);
    fuzz::expect(read_back.size() == pins.size(), "the pins did not read back as written");
    return 0;
}

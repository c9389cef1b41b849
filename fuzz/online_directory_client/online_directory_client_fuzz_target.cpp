// The game's reading of the directory service: the input is what a service
// sends after the hello, taken by the client session in reads of the size
// the first byte picks, with a callback run after each read. Once the
// session ends only its one connection-lost event may follow, and nothing
// read may break the cached lobbies' limits.
#include <cstdint>

#include "platform/online/directory_session.h"
#include "support/fuzz_entry.h"

namespace {

using namespace zolt;

struct Seen {
    bool lost = false;
    int after_lost = 0;
};

void handle(void* context, const platform::DirectoryEvent& event) {
    auto* seen = static_cast<Seen*>(context);
    if (seen->lost) {
        ++seen->after_lost;
    }
    if (event.kind == platform::DirectoryEvent::Kind::connection_lost) {
        seen->lost = true;
        fuzz::expect(!event.text.empty(), "a lost session without a reason");
    } else if (event.message.type == online_protocol::MessageType::lobby_changed) {
        fuzz::expect(event.message.snapshot.members.size() <= event.message.snapshot.member_limit,
                     "a lobby with more members than its limit");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    platform::DirectorySession session;
    session.hello("", "fuzz");
    session.output().clear();
    Seen seen;
    const size_t chunk = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += chunk) {
        session.receive(data + at, std::min(chunk, size - at));
        // Requests the game might make meanwhile, whose replies the input
        // may then carry.
        session.join_lobby(0x0184000000000001);
        session.request_lobby_list({}, 50);
        session.download_entries(1, online_protocol::range_global, 1, 10);
        session.output().clear();
        session.run_callbacks(handle, &seen);
    }
    fuzz::expect(seen.after_lost == 0, "events after the session ended");
    fuzz::expect(seen.lost == session.has_failed(), "a session ended without telling");
    return 0;
}

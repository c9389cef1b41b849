#pragma once
// Ends a test's world: every registered server unregistered, last first as
// engine stop does, so the next test of the process starts with none; and
// a server's free slots in their hand-out order.
#include <vector>

#include "zolt/core/object_server/server_base.h"

namespace zolt::test {

inline void unregister_all_servers() {
    while (core::ServerBase* const last = core::get_last_server()) {
        last->unregister_server();
    }
}

inline std::vector<core::ObjectHandle> free_handles_of(const core::ServerBase& server) {
    std::vector<core::ObjectHandle> handles;
    server.for_each_free_handle([&](core::ObjectHandle handle) { handles.push_back(handle); });
    return handles;
}

}  // namespace zolt::test

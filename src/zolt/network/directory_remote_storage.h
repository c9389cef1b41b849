#pragma once
// The player's remote files kept by the directory service, as the player
// profile reaches them while the game plays through a directory; each call
// waits for the service's answer. Main thread only.
#include <cstdint>
#include <string>

#include "platform/online/directory_online_client.h"
#include "zolt/storage/remote_storage.h"

namespace zolt::network {

class DirectoryRemoteStorage final : public storage::RemoteStorage {
public:
    explicit DirectoryRemoteStorage(platform::DirectoryOnlineClient& client) : client_(client) {}

    bool write_file(const char* name, const void* data, uint32_t size) override;
    int64_t get_file_size(const char* name) override;
    int64_t read_file(const char* name, void* buffer, uint32_t size) override;
    bool file_exists(const char* name) override;

private:
    // Reads the file once for a size asked before its bytes.
    bool fetch(const char* name);

    platform::DirectoryOnlineClient& client_;
    std::string cached_name_;
    std::string cached_data_;
    bool cached_ = false;
};

}  // namespace zolt::network

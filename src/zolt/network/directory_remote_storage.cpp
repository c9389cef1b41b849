/*
 * Answers file calls from one cached file, so asking whether a file exists, then its size, then
 * its bytes costs a single request to the service.
 */
#include "zolt/network/directory_remote_storage.h"

#include <algorithm>
#include <cstring>

namespace zolt::network {

bool DirectoryRemoteStorage::fetch(const char* name) {
    if (cached_ && cached_name_ == name) {
        return true;
    }
    bool missing = false;
    // A failed read leaves cached_ false, so failures are not remembered and the next call asks
    // again.
    cached_ = client_.read_remote_file(name, &cached_data_, &missing);
    cached_name_ = name;
    return cached_;
}

bool DirectoryRemoteStorage::write_file(const char* name, const void* data, uint32_t size) {
    // Dropped whatever name is cached, so the old bytes are not served after a write.
    cached_ = false;
    return client_.write_remote_file(name, std::string(static_cast<const char*>(data), size));
}

int64_t DirectoryRemoteStorage::get_file_size(const char* name) {
    return fetch(name) ? static_cast<int64_t>(cached_data_.size()) : -1;
}

int64_t DirectoryRemoteStorage::read_file(const char* name, void* buffer, uint32_t size) {
    if (!fetch(name)) {
        return -1;
    }
    // A short buffer gets the start of the file: size 10 for a 25-byte file copies and returns 10.
    const size_t count = std::min<size_t>(size, cached_data_.size());
    std::memcpy(buffer, cached_data_.data(), count);
    // The next read asks the service again.
    cached_ = false;
    return static_cast<int64_t>(count);
}

bool DirectoryRemoteStorage::file_exists(const char* name) {
    return fetch(name);
}

}  // namespace zolt::network

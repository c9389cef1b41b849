/*
 * Reads and writes whole files for the tools over the platform's file calls, turning their error
 * codes into messages that name the path. write_file prepares the folder, lets write_whole_file
 * fill a temporary file beside the target and renames it into place, so a failed write leaves an
 * existing output as it was. read_file loads everything into memory and leaves the vector empty on
 * failure.
 */
#include "tool_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/system/files.h"

namespace zolt::tools {
namespace {

// Each transfer stays within the 32-bit sizes of the file calls.
constexpr uint32_t transfer_size = uint32_t{1} << 30;

// Returns false in each case, so callers can report and leave in one statement.
bool fail(const char* what, const std::string& path, const char* reason, std::string* error) {
    *error = std::string(what) + path + ": " + reason;
    return false;
}

bool write_whole_file(const std::string& path, const void* bytes, size_t size, std::string* error) {
    platform::FileHandle handle;
    const uint32_t opened =
        platform::open_file(path.c_str(), platform::FileAccess::write, platform::FileCreation::create_always, &handle);
    if (opened != 0) {
        return fail("unable to create ", path, platform::describe_file_error(opened), error);
    }
    const auto* source = static_cast<const uint8_t*>(bytes);
    uint32_t result = 0;
    bool is_short = false;
    // Moves at most 1 GiB a round: 2.5 GiB takes three calls. An error or a short count ends the
    // loop, and size 0 skips it, leaving an empty file.
    for (uint64_t offset = 0; offset < size && result == 0 && !is_short;) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size - offset, transfer_size));
        uint32_t moved = 0;
        result = platform::write_file_at(handle, offset, source + offset, count, &moved);
        is_short = result == 0 && moved != count;
        offset += moved;
    }
    // Closed on failure too, and its result counts, since a write error may only show up when the
    // file is closed. An earlier write error takes precedence in the message.
    const uint32_t closed = platform::close_file(handle);
    if (is_short) {
        return fail("unable to write ", path, "the disk took fewer bytes than were written", error);
    }
    if (result != 0 || closed != 0) {
        return fail("unable to write ", path, platform::describe_file_error(result != 0 ? result : closed), error);
    }
    return true;
}

}  // namespace

bool write_file(const std::string& path, const void* bytes, size_t size, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    // A rename would replace a device or pipe at this path with a regular file, so only a regular
    // file or a free name goes on.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status)) {
            return fail("unable to create ", path, "a folder, not a regular file", error);
        }
        // The opener names the kind of file without waiting on it.
        platform::FileHandle handle;
        const uint32_t opened = platform::open_file(path.c_str(), platform::FileAccess::write,
                                                    platform::FileCreation::open_existing, &handle);
        if (opened == 0) {
            platform::close_file(handle);
            return fail("unable to create ", path, "not a regular file", error);
        }
        return fail("unable to create ", path, platform::describe_file_error(opened), error);
    }
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent folder and needs none created.
    if (!folder.empty() && !fs::is_directory(folder, failure)) {
        fs::create_directories(folder, failure);
        if (failure) {
            *error = "unable to create the folder " + folder.string() + " for " + path + ": " + failure.message();
            return false;
        }
    }
    // One temporary name a process, so two tools writing the same output
    // never share one.
    const std::string temporary = path + "." + std::to_string(getpid()) + ".partial";
    if (!write_whole_file(temporary, bytes, size, error)) {
        // Removes whatever was written, so a failed run leaves no partial file behind.
        std::remove(temporary.c_str());
        *error += " (writing " + path + ")";
        return false;
    }
    // The temporary file is in the target's folder, so the rename stays within one file system and
    // replaces an older file in one step, with complete contents.
    fs::rename(temporary, path, failure);
    if (failure) {
        std::remove(temporary.c_str());
        return fail("unable to write ", path, failure.message().c_str(), error);
    }
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    platform::FileHandle handle;
    const uint32_t opened =
        platform::open_file(path.c_str(), platform::FileAccess::read, platform::FileCreation::open_existing, &handle);
    if (opened != 0) {
        return fail("unable to open ", path, platform::describe_file_error(opened), error);
    }
    uint64_t size = 0;
    uint32_t result = platform::get_file_size(handle, &size);
    // Checked before the resize, so an oversized file does not cause a huge allocation.
    if (result == 0 && size > largest_tool_input) {
        platform::close_file(handle);
        return fail("unable to read ", path, "the file is larger than 2 GiB", error);
    }
    if (result == 0) {
        bytes->resize(size);
    }
    // A file that grows while it is read yields the size it had; one that
    // shrinks is an error.
    bool is_short = false;
    for (uint64_t offset = 0; offset < size && result == 0 && !is_short;) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size - offset, transfer_size));
        uint32_t moved = 0;
        result = platform::read_file_at(handle, offset, bytes->data() + offset, count, &moved);
        is_short = result == 0 && moved != count;
        offset += moved;
    }
    platform::close_file(handle);
    if (is_short) {
        // Drops the bytes read so far, so a caller does not see a partly filled buffer.
        bytes->clear();
        return fail("unable to read ", path, "the file became shorter while it was read", error);
    }
    if (result != 0) {
        bytes->clear();
        return fail("unable to read ", path, platform::describe_file_error(result), error);
    }
    return true;
}

}  // namespace zolt::tools

/*
 * Reads the whole pin file into memory and appends single lines to it. Both functions open and
 * close the file within the call and keep nothing between calls, so the file itself is the only
 * state they share. Adding does not look at the pins already there; the caller settles first
 * whether the service has one.
 */
#include "platform/online/service_pin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/files.h"

namespace zolt::platform {
namespace {

// Far more than any player's services; a larger file is not a pin file.
constexpr uint32_t max_pin_file_size = 256 * 1024;

}  // namespace

bool read_service_pins(const std::string& path, std::vector<online_protocol::ServicePin>* pins, std::string* message) {
    pins->clear();
    FileHandle file = invalid_file_handle;
    const uint32_t refusal = open_file(path.c_str(), FileAccess::read, FileCreation::open_existing, &file);
    // No file yet is the normal first run: success with no pins.
    if (refusal == ENOENT) {
        return true;
    }
    if (refusal != 0) {
        *message = "pin file " + path + ": " + describe_file_error(refusal);
        return false;
    }
    // One byte of room beyond the limit tells a file that just fits from a larger one: 262144
    // bytes pass, while a read of 262145 is refused.
    std::string text(max_pin_file_size + 1, '\0');
    uint32_t size = 0;
    const uint32_t read_error = read_file_at(file, 0, text.data(), max_pin_file_size + 1, &size);
    close_file(file);
    if (read_error != 0 || size > max_pin_file_size) {
        *message = "pin file " + path + ": " +
                   (read_error != 0 ? describe_file_error(read_error)
                                    : "larger than " + std::to_string(max_pin_file_size) + " bytes");
        return false;
    }
    text.resize(size);
    *pins = online_protocol::parse_service_pins(text);
    return true;
}

bool add_service_pin(const std::string& path, const online_protocol::ServicePin& pin, std::string* message) {
    // O_NOFOLLOW refuses a symbolic link at the path, and O_APPEND puts the write at the file's
    // end wherever that is by then.
    const int file = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat status = {};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = file < 0 ? errno : 0;
        if (file >= 0) {
            close(file);
        }
        *message = "pin file " + path + ": " + (error != 0 ? std::strerror(error) : "not a regular file");
        return false;
    }
    // A line cut by an earlier crash must not swallow this one.
    std::string line = online_protocol::format_service_pin(pin);
    // Starts as a newline so that an empty file, or a failed read of the last byte, adds no blank
    // line.
    char last = '\n';
    if (status.st_size > 0 && pread(file, &last, 1, status.st_size - 1) == 1 && last != '\n') {
        line.insert(line.begin(), '\n');
    }
    // A short write counts as a failure, and fsync has the line on disk before the caller hears of
    // success.
    const bool written = write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(file) == 0;
    // Saved before close, which may change errno.
    const int write_error = errno;
    close(file);
    if (!written) {
        *message = "pin file " + path + ": " + std::strerror(write_error);
        return false;
    }
    return true;
}

}  // namespace zolt::platform

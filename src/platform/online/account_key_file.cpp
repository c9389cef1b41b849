/*
 * Keeps an account key on disk as one line of lowercase hex digits and reads it back as raw bytes.
 * Reading tells a file that is not there from one that cannot be used, because the caller makes a
 * new account only for the first. Writing goes to a second file in the same folder, flushes it and
 * renames it over the old one, so a reader meets either the old line or the new one. Setting aside
 * is a plain rename to a neighbouring name.
 */
#include "platform/online/account_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "online_service/protocol/directory_protocol.h"
#include "platform/system/files.h"

namespace zolt::platform {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";
// The key's hex digits and a newline; anything longer is not a key file.
constexpr size_t key_line_size = online_protocol::account_key_size * 2 + 1;

int hex_value(char digit) {
    // strchr also finds the terminating zero of the digit string, so a zero byte has to be ruled
    // out below or it would count as 16.
    const char* at = std::strchr(hex_digits, digit);
    return digit != '\0' && at != nullptr ? static_cast<int>(at - hex_digits) : -1;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "key" gives ".", "/key" gives "/" and "/home/key" gives "/home".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

AccountKeyFile read_account_key(const std::string& path, std::string* key, std::string* message) {
    // Opened without waiting: a FIFO or device in the key's place would
    // otherwise hold the game's start until somebody writes to it.
    FileHandle file = invalid_file_handle;
    const uint32_t refusal = open_file(path.c_str(), FileAccess::read, FileCreation::open_existing, &file);
    if (refusal != 0) {
        if (refusal == ENOENT) {
            return AccountKeyFile::missing;
        }
        *message = "account key file " + path + ": " + describe_file_error(refusal);
        return AccountKeyFile::unusable;
    }
    // One byte more than a key line, so digits ending in \r\n still fit and a longer run of digits
    // shows by its size.
    char text[key_line_size + 1];
    uint32_t size = 0;
    const uint32_t read_error = read_file_at(file, 0, text, sizeof text, &size);
    close_file(file);
    if (read_error != 0) {
        *message = "account key file " + path + ": " + describe_file_error(read_error);
        return AccountKeyFile::unusable;
    }
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r')) {
        --size;
    }
    key->clear();
    // Runs only with exactly two digits for each key byte. A bad digit ends it early and leaves
    // the key short, which the size check below turns into unusable. "a7" becomes 10 << 4 | 7 =
    // 167.
    for (size_t at = 0; size == key_line_size - 1 && at < size; at += 2) {
        const int high = hex_value(text[at]);
        const int low = hex_value(text[at + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        key->push_back(static_cast<char>(high << 4 | low));
    }
    if (key->size() != online_protocol::account_key_size) {
        key->clear();
        *message = "account key file " + path + ": not an account key (" +
                   std::to_string(online_protocol::account_key_size * 2) + " hexadecimal digits)";
        return AccountKeyFile::unusable;
    }
    return AccountKeyFile::found;
}

bool write_account_key(const std::string& path, const std::string& key, std::string* message) {
    std::string line;
    for (const char byte : key) {
        // Through unsigned char, because a negative char would shift to a negative index. Byte
        // 0xA7 gives "a" and then "7".
        line.push_back(hex_digits[static_cast<unsigned char>(byte) >> 4]);
        line.push_back(hex_digits[static_cast<unsigned char>(byte) & 0xF]);
    }
    line.push_back('\n');
    // In the same folder, since rename cannot cross file systems; the process id keeps two running
    // games off each other's file.
    const std::string temporary = path + ".new." + std::to_string(getpid());
    // Made for the owner alone before a byte of the key is in it.
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        *message = "account key file " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The mode given to open counts only for a file it creates, so one left over from before gets
    // its mode here. The data is flushed before the rename, or a crash could leave the new name on
    // an empty file.
    const bool written = fchmod(file, 0600) == 0 &&
                         write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(file) == 0;
    // Kept now because close may change errno.
    const int write_error = errno;
    close(file);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        *message = "account key file " + path + ": " + std::strerror(written ? errno : write_error);
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

bool set_account_key_aside(const std::string& path, std::string* message) {
    const std::string old = path + ".old";
    // A file that is not there counts as already set aside.
    if (rename(path.c_str(), old.c_str()) != 0 && errno != ENOENT) {
        *message = "account key file " + path + ": cannot move it to " + old + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zolt::platform

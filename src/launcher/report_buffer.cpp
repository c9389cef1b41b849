/*
 * Gathers text as UTF-16 and writes it to disk in one piece. UTF-8 input is converted first and
 * then takes the same growth path as UTF-16 input. The start-up failure path picks a file name and
 * hands the finished text to the general file writer, whose error code it drops.
 */
#include "launcher/report_buffer.h"

#include <cerrno>
#include <vector>

#include "launcher/error_codes.h"
#include "launcher/installation_checks.h"
#include "launcher/launcher_strings.h"
#include "libs/utility/utf8.h"
#include "platform/system/files.h"

namespace zolt::launcher {

void ReportBuffer::append(std::u16string_view text) {
    const uint64_t length = text_.size();
    // Cannot wrap below zero, since capacity_ is never less than the length.
    if (capacity_ - length < text.size()) {
        const uint64_t needed = length + text.size();
        // Rounds up to whole steps: 16,000 characters held plus 1,000 more need 17,000, so the
        // capacity becomes 32,768.
        capacity_ = static_cast<uint32_t>((needed + report_buffer_step - 1) / report_buffer_step * report_buffer_step);
        text_.reserve(capacity_);
    }
    text_.append(text);
}

void ReportBuffer::append_utf8(std::string_view text) {
    std::u16string converted;
    converted.reserve(text.size());
    for (size_t index = 0; index < text.size();) {
        // decode_utf8 moves index forward; the loop has no step of its own.
        append_utf16(converted, decode_utf8(text, &index));
    }
    append(converted);
}

uint32_t write_utf16_file(const std::string& path, const std::u16string& text) {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    bytes.reserve(2 + text.size() * 2);
    for (const char16_t character : text) {
        // Low byte first by shifting, whatever the host's byte order: U+20AC becomes AC 20.
        bytes.push_back(static_cast<uint8_t>(character & 0xFF));
        bytes.push_back(static_cast<uint8_t>(character >> 8));
    }
    platform::FileHandle handle = platform::invalid_file_handle;
    uint32_t error =
        platform::open_file(path.c_str(), platform::FileAccess::write, platform::FileCreation::create_always, &handle);
    if (error != 0) {
        return get_error_code(error);
    }
    uint32_t transferred = 0;
    error = platform::write_file_at(handle, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), &transferred);
    // A short write without an error counts as a full disk.
    if (error == 0 && transferred != bytes.size()) {
        error = ENOSPC;
    }
    // Closed even after a failed write, whose error takes precedence.
    const uint32_t close_error = platform::close_file(handle);
    return get_error_code(error != 0 ? error : close_error);
}

void write_startup_failure_report(const std::string& documents_folder, const std::u16string& report) {
    std::string path = get_launcher_string(LauncherString::startup_report_name);
    if (!documents_folder.empty()) {
        std::string folder = documents_folder;
        // Avoids a double slash before the subfolder; a lone "/" stays.
        if (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        folder += "/Harlune/Quorvane";
        create_folder_tree(folder);
        path = folder + "/" + path;
    }
    write_utf16_file(path, report);
}

}  // namespace zolt::launcher

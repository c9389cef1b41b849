/*
 * Keeps the configuration record in step with its file. read_config_file parses straight into the
 * record, so its callers must repair the record when the read fails: load_config puts in the
 * defaults, reload_config restores a copy. is_changed_ links loading and saving: falling back to
 * defaults sets it, save_config writes only while it is set, and a successful write clears it
 * together with the status and the complaint.
 */
#include "launcher/launcher_config.h"

#include <cerrno>
#include <utility>

#include "launcher/error_codes.h"
#include "launcher/launcher_messages.h"
#include "libs/io/file_replacement.h"
#include "platform/system/files.h"

namespace zolt::launcher {

LauncherConfig::LauncherConfig(LauncherUi& ui, ConfigMachine machine, std::string path)
    : ui_(ui), machine_(std::move(machine)), path_(std::move(path)) {}

uint32_t LauncherConfig::read_config_file(bool* valid) {
    *valid = false;
    platform::FileHandle handle = platform::invalid_file_handle;
    uint32_t error =
        platform::open_file(path_.c_str(), platform::FileAccess::read, platform::FileCreation::open_existing, &handle);
    if (error != 0) {
        return get_error_code(error);
    }
    uint64_t size = 0;
    error = platform::get_file_size(handle, &size);
    std::string text;
    // An empty file is an error, not a text without entries. A file over the size limit is not
    // read at all: the error stays 0 and valid stays false, so callers treat it like a file that
    // does not parse.
    if (error == 0 && size == 0) {
        error = empty_file_code;
    } else if (error == 0 && size <= config_file_size_limit) {
        text.resize(static_cast<size_t>(size));
        uint32_t transferred = 0;
        error = platform::read_file_at(handle, 0, text.data(), static_cast<uint32_t>(size), &transferred);
        // Cuts the text to the bytes that really arrived, so a short read leaves no zero bytes for
        // the parser.
        text.resize(transferred);
    }
    // Closed before the error is looked at, so the failure paths release the handle too.
    platform::close_file(handle);
    if (error != 0) {
        return get_error_code(error);
    }
    *valid = size <= config_file_size_limit && parse_config(record_, machine_, text);
    return 0;
}

void LauncherConfig::load_default_config() {
    record_.reset();
    // Taken after the reset and put back after the parse, so marks that parsing the default text
    // may leave do not stay in the record.
    const uint32_t status = record_.status;
    parse_config(record_, machine_, default_config_text);
    record_.status = status;
    record_.complaint.reset();
}

bool LauncherConfig::load_config() {
    record_.status = 0;
    bool valid = false;
    const uint32_t error = read_config_file(&valid);
    // A missing file is no failure: the defaults are taken without a message, and the change mark
    // lets the next save create the file.
    if (error == file_not_found_code || error == path_not_found_code) {
        load_default_config();
        // Set after load_default_config, which would otherwise replace it.
        record_.status = config_status::no_usable_file;
        is_changed_ = true;
        return true;
    }
    if (error != 0) {
        load_default_config();
        record_.status = config_status::no_usable_file;
        is_changed_ = true;
        show_message(ui_, LauncherString::config_read_error, LauncherString::config_problem_title, MessageStyle::error,
                     {path_, error, describe_error_code(error)});
        return false;
    }
    // The file was read but did not parse. Nothing is shown here; the status is what tells the
    // caller that entries were invalid.
    if (!valid) {
        load_default_config();
        record_.status = config_status::invalid_entries;
        is_changed_ = true;
        return true;
    }
    if ((record_.status & config_status::needs_rewrite) != 0) {
        // The bit is dropped and the record marked as changed first, since save_config does
        // nothing for an unchanged record. If the write fails, the mark stays for a later save and
        // the load still answers true.
        record_.status &= ~config_status::needs_rewrite;
        is_changed_ = true;
        save_config();
    }
    return true;
}

void LauncherConfig::reload_config() {
    // A full copy is needed because the parser may already have altered the record by the time the
    // file turns out to be unusable.
    const ConfigRecord saved = record_;
    record_.status = 0;
    bool valid = false;
    const uint32_t error = read_config_file(&valid);
    if (error != 0 || !valid) {
        record_ = saved;
        return;
    }
    // The game program leaves out settings at their defaults, so a missing
    // save folder or language says nothing against its file: its other keys
    // are taken, and the launcher's own only where they check out.
    const uint32_t complaints = record_.status & (config_status::video_invalid | config_status::sound_invalid);
    // One bit covers size, mode and refresh rate, so the four go back together and old and new
    // values are not mixed.
    if ((complaints & config_status::video_invalid) != 0) {
        record_.window_width = saved.window_width;
        record_.window_height = saved.window_height;
        record_.use_fullscreen = saved.use_fullscreen;
        record_.fullscreen_refresh_rate = saved.fullscreen_refresh_rate;
    }
    if ((complaints & config_status::sound_invalid) != 0) {
        record_.xaudio_device_name = saved.xaudio_device_name;
    }
    // The earlier status and complaint come back only when a group was put back; the other
    // complaints of this parse are dropped.
    record_.status = complaints != 0 ? saved.status : 0;
    record_.complaint = complaints != 0 ? saved.complaint : std::nullopt;
}

uint32_t LauncherConfig::write_config_file() {
    const std::string text = write_config_text(record_, machine_);
    io::FileReplacement replacement;
    uint32_t error = replacement.begin(path_.c_str(), path_.c_str());
    if (error != 0) {
        return get_error_code(error);
    }
    uint32_t transferred = 0;
    error = platform::write_file_at(replacement.get_handle(), 0, text.data(), static_cast<uint32_t>(text.size()),
                                    &transferred);
    // A write that stops short without an error is treated as a full disk, so commit is not
    // reached with a truncated text.
    if (error == 0 && transferred != text.size()) {
        error = ENOSPC;
    }
    if (error == 0) {
        error = replacement.commit();
    }
    return error != 0 ? get_error_code(error) : 0;
}

bool LauncherConfig::save_config() {
    if (!is_changed_) {
        return true;
    }
    const uint32_t error = write_config_file();
    if (error != 0) {
        show_message(ui_, LauncherString::config_write_error, LauncherString::config_problem_title, MessageStyle::error,
                     {path_, error, describe_error_code(error)});
        return false;
    }
    // Cleared only after a successful write; after a failure the record stays marked and can be
    // saved again.
    record_.status = 0;
    record_.complaint.reset();
    is_changed_ = false;
    return true;
}

bool LauncherConfig::delete_config() {
    const uint32_t error = get_error_code(platform::delete_file(path_.c_str()));
    if (error == 0 || error == file_not_found_code || error == path_not_found_code) {
        return true;
    }
    show_message(ui_, LauncherString::config_delete_error, LauncherString::config_problem_title, MessageStyle::error,
                 {path_, error, describe_error_code(error)});
    return false;
}

}  // namespace zolt::launcher

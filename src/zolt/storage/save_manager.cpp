/*
 * Writes, loads and deletes saves, and keeps the storage block that goes into save files. A save
 * streams a header and then all servers, and enters the list only after its stream has finished. A
 * load opens the stream, checks the header, takes a snapshot of the running world and only then
 * loads the servers over it. File paths are built on folder_, so initialize or set_save_folder has
 * to run first; both also pass the folder to the remote storage and drop the list. Deleting and
 * the storage block's file work clear the shared save status first and record their errors there.
 */
#include "zolt/storage/save_manager.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "libs/io/file_path.h"
#include "libs/io/whole_file.h"
#include "libs/system/time_base.h"
#include "libs/utility/config_variable_table.h"
#include "libs/utility/crc32.h"
#include "libs/utility/fatal_error.h"
#include "libs/utility/string_buffer.h"
#include "platform/system/files.h"
#include "platform/system/folder_listing.h"
#include "platform/system/folders.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/server_order.h"
#include "zolt/core/program_services.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script_objects/storage_server.h"
#include "zolt/core/streams/load_stream_file.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_status.h"
#include "zolt/core/streams/save_stream_file.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/sound/sound_manager.h"
#include "zolt/storage/remote_storage.h"
#include "zolt/storage/save_folder.h"
#include "zolt/storage/save_header.h"
#include "zolt/storage/save_id.h"
#include "zolt/storage/save_temporaries.h"
#include "zolt/storage/world_snapshot.h"

namespace zolt::storage {

SaveManager save_manager;

namespace {

// Used both for writing a header and for checking one, so the two sides agree on 0 when no code
// server is registered.
uint32_t get_running_code_crc() {
    return core::code_server.is_registered() ? core::code_server.compute_code_crc() : 0;
}

// The words suit a save that failed to open for loading, the one place that asks; any status
// without a case of its own reads as a missing file.
const char* describe_save_status(uint32_t status) {
    switch (status) {
    case save_status_file_error:
        return "it cannot be read";
    case save_status_disk_full:
        return "it cannot be opened";
    case save_status_bad_file:
        return "it is truncated, too long or fails its CRC";
    default:
        return "it is missing";
    }
}

// tm_gmtoff is the offset east of UTC in seconds, daylight saving included: 3600 for a zone one
// hour ahead. The zeroed tm leaves an offset of 0 should localtime_r fail.
uint32_t get_current_list_time() {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return make_save_list_time(now, local.tm_gmtoff);
}

}  // namespace

void SaveManager::initialize() {
    const char* const configured = save_path != nullptr ? save_path : ".";
    const std::string base = platform::get_documents_folder() + "/" + game_documents_folder;
    // The two problem cases have no break because ZOLT_ERROR halts the program; the exit code must
    // therefore be set before it.
    switch (make_full_save_folder(configured, base.c_str(), folder_, sizeof folder_)) {
    case SaveFolderProblem::invalid:
        set_fatal_exit_code(ExitCode::save_folder);
        ZOLT_ERROR("Path to the save directory is invalid.");
    case SaveFolderProblem::too_long:
        set_fatal_exit_code(ExitCode::save_folder);
        ZOLT_ERROR("Path to the save directory is too long.");
    case SaveFolderProblem::none:
        break;
    }
    get_config_variable_table().set_variable_from_text("save_path", folder_, false);
    get_folder_remote_storage().set_folder(folder_);
    // Cached entries describe the files of the former folder, so they must not outlive a change of
    // folder_.
    list_.drop();
}

void SaveManager::set_save_folder(const char* folder) {
    io::format_to_buffer(folder_, sizeof folder_, "%s", folder);
    get_folder_remote_storage().set_folder(folder_);
    list_.drop();
}

// Only file saves with an index other than 0 have a path. The name must have been appended whole:
// a buffer that is too small shows as a length short of before + save_file_name_length, and the
// path is refused rather than used cut off.
bool SaveManager::make_save_file_path(uint32_t save_id, char* path, uint32_t capacity) const {
    if (get_save_kind(save_id) != file_save_kind || get_save_index(save_id) == 0) {
        return false;
    }
    StringBuffer buffer(path, capacity);
    buffer.append(folder_);
    buffer.append_char('/');
    const uint32_t before = buffer.get_length();
    create_save_file_name(buffer, save_id);
    return buffer.get_length() == before + save_file_name_length && buffer.get_length() < io::max_path_units;
}

bool SaveManager::make_folder() const {
    // The save folder and the folders above it, which a first save makes.
    char native[io::native_path_capacity];
    if (!io::make_native_path(folder_, native)) {
        return false;
    }
    // Starts past the first character so that the root's slash is not cut to an empty path. Each
    // later slash is replaced by a NUL for one call and put back: "/a/b/c" makes "/a", then
    // "/a/b", and the last call below makes "/a/b/c". Results on the way are ignored, since those
    // folders usually exist.
    for (char* at = native + 1; *at != 0; ++at) {
        if (*at == '/') {
            *at = 0;
            platform::make_folder(native);
            *at = '/';
        }
    }
    return platform::make_folder(native) == 0;
}

uint32_t SaveManager::get_free_save_index(uint32_t save_number) const {
    return SaveList::get_free_save_index(folder_, save_number, list_);
}

bool SaveManager::delete_save(uint32_t save_id) {
    clear_save_status();
    char path[io::native_path_capacity];
    char native[io::native_path_capacity];
    if (!make_save_file_path(save_id, path, sizeof path) || !io::make_native_path(path, native)) {
        record_save_status(save_status_file_error);
        return false;
    }
    if (const uint32_t error = platform::delete_file(native); error != 0) {
        record_save_status_from_error(error);
        return false;
    }
    // The entry goes only after the file has gone, so a failed delete leaves the save listed.
    list_.remove_at(list_.find(save_id));
    return true;
}

// An index past the list answers false with the status cleared, so a caller can tell it from a
// delete that failed on the disk.
bool SaveManager::delete_save_at(uint32_t index) {
    if (index >= list_.get_count()) {
        clear_save_status();
        return false;
    }
    return delete_save(list_.get_entry(index).save_id);
}

// A memory save goes to its slot and touches neither folder nor list. A file save makes the
// folder, clears old temporaries, streams the world and then notes the new entry. An id of any
// other kind is refused before anything is written.
bool SaveManager::write_save(uint32_t save_id) {
    const uint32_t code_crc = get_running_code_crc();
    if (get_save_kind(save_id) == memory_save_kind) {
        MemorySaveStream stream;
        if (!stream.open(save_id)) {
            return false;
        }
        write_save_header(stream, code_crc, save_id, get_time());
        core::save_all_servers(stream);
        return stream.finish();
    }
    if (get_save_kind(save_id) != file_save_kind) {
        return false;
    }
    make_folder();
    if (char native_folder[io::native_path_capacity]; io::make_native_path(folder_, native_folder)) {
        remove_stale_save_temporaries(native_folder, static_cast<int64_t>(std::time(nullptr)));
    }
    // The stream gets this object as its SaveFileProvider, the interface that offers the path of
    // an id and the storage record.
    FileSaveStream stream(*this);
    if (!stream.open(save_id)) {
        return false;
    }
    write_save_header(stream, code_crc, save_id, get_time());
    core::save_all_servers(stream);
    // Nothing below may run for an unfinished save, or the list would show a save that did not
    // replace its file.
    if (!stream.finish()) {
        return false;
    }
    char path[io::native_path_capacity];
    char native[io::native_path_capacity];
    // The size is asked of the finished file; it stays 0 when the file cannot be opened again, and
    // the save still counts as written.
    uint64_t size = 0;
    platform::FileHandle handle = platform::invalid_file_handle;
    if (make_save_file_path(save_id, path, sizeof path) && io::make_native_path(path, native) &&
        platform::open_file(native, platform::FileAccess::read, platform::FileCreation::open_existing, &handle) == 0) {
        platform::get_file_size(handle, &size);
        platform::close_file(handle);
    }
    list_.note_written({save_id, get_current_list_time(), static_cast<uint32_t>(size)});
    return true;
}

// Until the header has passed, nothing of the running world is touched, so a refusal up to there
// needs no undoing. From load_all_servers on, the world may be partly replaced, and a failure has
// to go through the snapshot.
bool SaveManager::load_world(uint32_t save_id) {
    FileLoadStream file_stream(*this);
    MemoryLoadStream memory_stream;
    LoadStream* stream = nullptr;
    // The initial text serves memory saves in the messages; a file save overwrites it with its
    // file name.
    char name[save_file_name_length + 1] = "memory slot";
    if (get_save_kind(save_id) == file_save_kind) {
        if (get_save_slot_type(save_id) <= 2) {
            StringBuffer buffer(name, sizeof name);
            create_save_file_name(buffer, save_id);
        }
        if (!file_stream.open(save_id)) {
            report_message(MessageKind::Warning, nullptr, nullptr, 0, "save \"%s\" refused: %s", name,
                           describe_save_status(get_save_status()));
            return false;
        }
        stream = &file_stream;
    } else if (get_save_kind(save_id) == memory_save_kind && memory_stream.open(save_id)) {
        stream = &memory_stream;
    } else {
        return false;
    }
    uint32_t format = 0;
    // A null reason means that the header is accepted; format then decides the server order used
    // below.
    if (const char* const reason = check_save_header(*stream, get_running_code_crc(), &format)) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "save \"%s\" refused: %s", name, reason);
        return false;
    }
    // Taken after the header check, so that a save refused there does not cost writing out the
    // whole world, and before the first server is loaded.
    WorldSnapshot snapshot;
    const bool has_snapshot = snapshot.take();
    // The teardown frees the waves the voices play: faded out first, they
    // end without a click.
    sound::fade_out_sounds_for_load();
    // Saves of save_format_before_server_order are loaded with the fixed format 7 order; for later
    // ones an empty span is passed.
    const std::span<const uint32_t> saved_order = format == save_format_before_server_order
                                                      ? std::span<const uint32_t>(core::format_7_server_order)
                                                      : std::span<const uint32_t>();
    if (core::load_all_servers(*stream, saved_order)) {
        return true;
    }
    record_save_status(save_status_bad_file);
    report_message(MessageKind::Warning, nullptr, nullptr, 0,
                   "save \"%s\" refused: its world does not read back; the game goes on as it was", name);
    // A world that is half loaded and cannot be put back is not fit to go on with, so this ends
    // the program instead of answering false.
    if (has_snapshot && !snapshot.restore()) {
        ZOLT_PANIC("the running world could not be restored after refusing save 0x%08x", save_id);
    }
    return false;
}

bool SaveManager::load_game(uint32_t save_id) {
    return load_world(save_id);
}

// A particle update may still be running when the save is asked for; it is finished first where
// the program supplies the hook. Dead render objects are then released, so that they are not
// written into the save.
bool SaveManager::save_game(uint32_t save_id) {
    if (const auto finish_particle_update = core::get_program_services().finish_particle_update) {
        finish_particle_update();
    }
    core::release_dead_render_objects(true);
    return write_save(save_id);
}

bool SaveManager::load_game_by_id(uint32_t save_id) {
    core::release_dead_render_objects(true);
    // Recorded before the attempt, so a refused load also counts as the last load.
    last_load_time_ = get_time();
    last_load_id_ = save_id;
    return load_game(save_id);
}

// Works on whole files: the existing one is read, patched in memory and replaced in one go. The
// file starts with save_reserved_size bytes, then the storage record, and the world follows from
// save_stream_offset.
bool SaveManager::write_storage_file(uint32_t save_id) {
    clear_save_status();
    char path[io::native_path_capacity];
    char native[io::native_path_capacity];
    if (!make_save_file_path(save_id, path, sizeof path) || !io::make_native_path(path, native)) {
        record_save_status(save_status_file_error);
        return false;
    }
    make_folder();
    // A whole save keeps its world: only its storage block is replaced.
    uint32_t length = 0;
    auto* const existing = static_cast<uint8_t*>(io::read_file_to_new_buffer(&length, native));
    bool written = false;
    // Only a file longer than save_stream_offset holds a world worth keeping. One of exactly that
    // length is the block alone and is made anew below, with zeros in its reserved bytes.
    if (existing != nullptr && length > save_stream_offset) {
        std::memcpy(existing + save_reserved_size, storage_record_, storage_record_size);
        written = io::replace_whole_file(native, existing, length);
    } else {
        auto* const bytes = static_cast<uint8_t*>(std::calloc(save_stream_offset, 1));
        std::memcpy(bytes + save_reserved_size, storage_record_, storage_record_size);
        written = io::replace_whole_file(native, bytes, save_stream_offset);
        std::free(bytes);
    }
    std::free(existing);
    if (!written) {
        record_save_status(save_status_file_error);
    }
    return written;
}

void SaveManager::store_storage_object(core::ObjectHandle storage) {
    if (const core::Storage* const object = core::find_storage(storage)) {
        core::read_storage_bytes(storage_block_size, object, storage_record_);
    } else {
        std::memset(storage_record_, 0, storage_block_size);
    }
    // The CRC is placed right behind the block it covers, which lets a reader check block and CRC
    // together in one pass.
    const uint32_t crc = compute_crc32(storage_record_, storage_block_size);
    std::memcpy(storage_record_ + storage_block_size, &crc, 4);
}

// The object is written only as the last step of either way, so every refusal leaves it unchanged.
// An index past the list selects the record held in memory, with no file access and no CRC check.
bool SaveManager::restore_storage_object(uint32_t list_index, core::ObjectHandle storage) {
    core::Storage* const object = core::find_storage(storage);
    if (object == nullptr) {
        return false;
    }
    if (list_index >= list_.get_count()) {
        core::write_storage_bytes(object, storage_record_, storage_block_size);
        return true;
    }
    clear_save_status();
    char path[io::native_path_capacity];
    char native[io::native_path_capacity];
    if (!make_save_file_path(list_.get_entry(list_index).save_id, path, sizeof path) ||
        !io::make_native_path(path, native)) {
        record_save_status(save_status_file_error);
        return false;
    }
    platform::FileHandle handle = platform::invalid_file_handle;
    if (const uint32_t error =
            platform::open_file(native, platform::FileAccess::read, platform::FileCreation::open_existing, &handle);
        error != 0) {
        record_save_status_from_error(error);
        return false;
    }
    uint8_t record[storage_record_size];
    uint32_t transferred = 0;
    // Only the storage record is read, from its fixed place behind the reserved bytes; the world
    // in the file is not looked at. The handle is closed before the errors are examined, and a
    // read error takes precedence over a close error.
    const uint32_t read_error = platform::read_file_at(handle, save_reserved_size, record, sizeof record, &transferred);
    const uint32_t close_error = platform::close_file(handle);
    if (read_error != 0 || close_error != 0) {
        record_save_status_from_error(read_error != 0 ? read_error : close_error);
        return false;
    }
    // The record ends with the CRC of its block, so the CRC over both comes to 0 when they match.
    // A file that ends early fails on the byte count first.
    if (transferred != sizeof record || compute_crc32(record, sizeof record) != 0) {
        return false;
    }
    core::write_storage_bytes(object, record, storage_block_size);
    return true;
}

}  // namespace zolt::storage

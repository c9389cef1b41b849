/*
 * Recognises leftover temporary files of saves by the exact shape of their names and deletes the
 * old ones. The folder listing calls note_stale_temporary for its entries, which gathers names in
 * a StaleSearch; deletion follows once the listing is over, so the folder does not change while it
 * is read.
 */
#include "zolt/storage/save_temporaries.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "libs/io/file_path.h"
#include "platform/system/files.h"
#include "platform/system/folder_listing.h"
#include "zolt/core/streams/save_stream_file.h"
#include "zolt/storage/save_id.h"

namespace zolt::storage {
namespace {

constexpr uint32_t random_part_length = 8;
constexpr char temporary_extension[] = ".tmp";
// For "s00300005.k3j9x0qa.tmp" this is 9 for the stem, 1 for the dot, 8 random characters and 4
// for ".tmp": 22.
constexpr uint32_t temporary_name_length =
    save_file_name_length - 4 + 1 + random_part_length + sizeof temporary_extension - 1;

struct StaleSearch {
    int64_t now;
    std::vector<std::string> names;
};

bool note_stale_temporary(const platform::FolderEntry& entry, void* user) {
    auto* const search = static_cast<StaleSearch*>(user);
    // With now at 1000, a file written at 700 is old enough and one written at 701 is left alone.
    if (is_save_temporary_name(entry.name) && entry.write_time <= search->now - stale_save_temporary_seconds &&
        !is_temporary_of_save_in_progress(entry.name)) {
        search->names.emplace_back(entry.name);
    }
    return true;
}

}  // namespace

bool is_save_temporary_name(const char* name) {
    // The exact length comes first because the fixed offsets below rely on it.
    if (std::strlen(name) != temporary_name_length) {
        return false;
    }
    const uint32_t stem_length = save_file_name_length - 4;
    char save_name[save_file_name_length + 1];
    std::memcpy(save_name, name, stem_length);
    // Putting the save extension back lets parse_save_file_name judge the stem; the 5 bytes
    // include the NUL.
    std::memcpy(save_name + stem_length, ".zsv", 5);
    if (parse_save_file_name(save_name) == 0 || name[stem_length] != '.') {
        return false;
    }
    const char* const random_part = name + stem_length + 1;
    for (uint32_t index = 0; index < random_part_length; ++index) {
        const unsigned char character = static_cast<unsigned char>(random_part[index]);
        if (!std::islower(character) && !std::isdigit(character)) {
            return false;
        }
    }
    return std::strcmp(random_part + random_part_length, temporary_extension) == 0;
}

uint32_t remove_stale_save_temporaries(const char* folder, int64_t now) {
    StaleSearch search{now, {}};
    if (platform::list_folder(folder, &note_stale_temporary, &search) != 0) {
        return 0;
    }
    uint32_t removed = 0;
    for (const std::string& name : search.names) {
        const std::string path = std::string(folder) + "/" + name;
        // A path too long or a file that cannot be deleted is passed over and not counted.
        if (path.size() < io::native_path_capacity && platform::delete_file(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace zolt::storage

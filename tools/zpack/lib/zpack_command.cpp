/*
 * Turns a zpack command line into one of four commands, each a function that takes the arguments
 * after the command word and answers the exit code. Building goes from a manifest or folder to a
 * description, then to pack bytes in memory, which are checked before they are written. Listing
 * and verifying read a pack whole and walk its directory only once io::verify_pack has found it
 * intact, because the walk relies on the offsets and counts inside. Problems go to standard error,
 * results to standard output. While verifying, one set of ids is carried from pack to pack.
 */
#include "zpack_command.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/pack_format.h"
#include "libs/io/pack_list.h"
#include "libs/io/resource_unpacker.h"
#include "libs/utility/crc32.h"
#include "pack_manifest.h"
#include "pack_writer.h"

namespace zolt::tools {
namespace {

// Kept in step with the exit codes usage_text promises.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// The limits in this text, such as the most packs a list may name, are typed by hand and not built
// from the io constants, so a change there must be repeated here.
const char* const usage_text =
    "usage: zpack <command> ...\n"
    "\n"
    "  zpack build [--key <n>] [--store] <manifest|folder> <out.pack>\n"
    "      Writes a pack. A resource is packed when that saves space and it\n"
    "      unpacks in place, else stored as is; --store stores everything.\n"
    "      --key sets the pack key, also over a manifest's.\n"
    "  zpack list <pack>\n"
    "      Prints the header and every directory entry.\n"
    "  zpack verify <pack>...\n"
    "      Checks the packs as the engine loads them: headers, data blocks,\n"
    "      directories, ids unique over all the packs as the engine looks them\n"
    "      up in any language, unpacked sizes, stored and unpacked CRCs.\n"
    "  zpack packlist <out> <pack>...\n"
    "      Writes a pack list naming the packs, at most 512.\n"
    "\n"
    "A manifest has one line a setting or a resource; '#' starts a comment:\n"
    "  key <number>                  the pack key (default 0)\n"
    "  <id> <file> [options]         file relative to the manifest\n"
    "options: align=<0-15> (memory aligned to 1 << n bytes), pool=<0-3>,\n"
    "  deferred (pool 1), second-pool (pool 3), not-reopened, stored.\n"
    "Ids carry the language number in bits 24-27. Numbers are decimal or 0x-hex.\n"
    "In a folder, every file is a resource named by its id in eight hex digits,\n"
    "optionally followed by a dot and anything.\n"
    "\n"
    "Exit code: 0 success, 1 failure, 2 wrong usage.\n";

// Names what is wrong with the command line; the whole usage is one
// --help away.
int fail_usage(const std::string& problem) {
    std::fprintf(stderr, "zpack: %s\nRun \"zpack --help\" for the usage.\n", problem.c_str());
    return exit_usage;
}

bool is_help(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

// An argument that looks like an option but is none of the command's.
bool is_unknown_option(const std::string& argument) {
    // A lone "-" counts as a path, while "-x" counts as an option. A file whose name starts with a
    // dash can still be given as "./-x".
    return argument.size() > 1 && argument[0] == '-';
}

// Returns the exit code so that a command can print and leave in one statement. Callers that only
// want the message drop the value.
int fail(const std::string& message) {
    std::fprintf(stderr, "zpack: %s\n", message.c_str());
    return exit_failure;
}

// pack_index is the pack's place on the command line, so commands that handle a single pack pass
// 0.
std::string describe(const io::PackCheckResult& result, const std::string& path, uint32_t pack_index) {
    char message[512];
    io::describe_pack_check(result, path.c_str(), pack_index, message, sizeof message);
    return message;
}

// Options may stand before, between or after the two paths. When --key is given twice, the later
// one wins.
int build(const std::vector<std::string>& arguments) {
    // Kept apart from the value because 0 is a key too: --key 0 must still replace a manifest's
    // key.
    bool has_key = false;
    uint32_t key = 0;
    bool is_stored = false;
    std::vector<std::string> paths;
    for (size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--key") {
            if (index + 1 == arguments.size()) {
                return fail_usage("build: --key needs a number");
            }
            char* end = nullptr;
            // Moves index past the value, so the loop does not take the number for a path.
            const std::string& text = arguments[++index];
            // Base 0 lets the prefix choose the base, so 16 and 0x10 give the same key.
            const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
            // Each test catches what strtoull lets through: an empty text gives 0, a minus sign
            // wraps round to a large value, "12x" stops at the x, and a number too big for the key
            // is still returned, as ULLONG_MAX if it overflows.
            if (text.empty() || text[0] == '-' || *end != '\0' || value > UINT32_MAX) {
                return fail_usage("build: --key takes a number from 0 to 0xFFFFFFFF, not \"" + text + "\"");
            }
            key = static_cast<uint32_t>(value);
            has_key = true;
        } else if (arguments[index] == "--store") {
            is_stored = true;
        } else if (is_unknown_option(arguments[index])) {
            return fail_usage("build: unknown option " + arguments[index]);
        } else {
            paths.push_back(arguments[index]);
        }
    }
    if (paths.size() != 2) {
        return fail_usage("build takes a manifest or folder and the pack to write, not " +
                          std::to_string(paths.size()) + " paths");
    }
    PackDescription description;
    std::string error;
    // A path that does not exist is no directory, so it takes the manifest branch.
    const bool is_read = std::filesystem::is_directory(paths[0]) ? read_pack_folder(paths[0], &description, &error)
                                                                 : read_pack_manifest(paths[0], &description, &error);
    if (!is_read) {
        return fail(error);
    }
    // Applied after the read, so the command line overrides what the manifest set.
    if (has_key) {
        description.key = key;
    }
    if (is_stored) {
        for (PackResource& resource : description.resources) {
            resource.allow_packing = false;
        }
    }
    std::vector<uint8_t> pack;
    if (!build_pack(description, &pack, &error)) {
        return fail(error);
    }
    // Checked before write_file is reached, so a pack that fails never replaces an existing file
    // at the output path.
    const io::PackCheckResult result = io::verify_pack(pack.data(), pack.size());
    if (result.check != io::PackCheck::intact) {
        return fail(describe(result, paths[1], 0));
    }
    if (!write_file(paths[1], pack.data(), pack.size(), &error)) {
        return fail(error);
    }
    return 0;
}

// Prints its own message, so the caller only has to return exit_failure. After false, the vector
// may hold the bytes that failed the check and must not be used.
bool read_verified_pack(const std::string& path, uint32_t pack_index, std::vector<uint8_t>* pack) {
    std::string error;
    if (!read_file(path, pack, &error)) {
        fail(error);
        return false;
    }
    const io::PackCheckResult result = io::verify_pack(pack->data(), pack->size());
    if (result.check != io::PackCheck::intact) {
        fail(describe(result, path, pack_index));
        return false;
    }
    return true;
}

int list(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return fail_usage("list takes one pack, not " + std::to_string(arguments.size()) + " arguments");
    }
    std::vector<uint8_t> pack;
    if (!read_verified_pack(arguments[0], 0, &pack)) {
        return exit_failure;
    }
    const io::PackHeader header = io::read_pack_header(pack.data());
    const io::PackDataBlock data_block = io::read_pack_data_block(pack.data() + io::pack_data_block_offset);
    std::printf("%s: version 0x%08" PRIx32 ", key 0x%08" PRIx32 ", %" PRIu32 " entries, directory at %" PRIu32 "\n",
                arguments[0].c_str(), header.version, data_block.pack_key, data_block.entry_count,
                data_block.directory_offset);
    // An empty pack gets the header line alone, without column titles.
    if (data_block.entry_count == 0) {
        return 0;
    }
    std::printf("%-10s  %-6s  %5s  %4s  %10s  %10s  %-10s  %-10s\n", "id", "flags", "align", "pool", "unpacked",
                "stored", "offset", "stored CRC");
    for (uint32_t index = 0; index < data_block.entry_count; ++index) {
        // Entries lie back to back from directory_offset, so entry 2 starts two entry sizes past
        // it.
        const core::ResourceEntry entry =
            io::read_resource_entry(pack.data() + data_block.directory_offset + index * io::resource_entry_size);
        const uint32_t pool_type = io::get_pool_type(entry.flags);
        // Alignment is shown in bytes, so exponent 4 prints as 16, and only the low 16 bits of the
        // flags are shown. The CRC is the one recorded in the entry; comparing it with the data is
        // left to the verify command.
        std::printf("0x%08" PRIx32 "  0x%04" PRIx32 "  %5" PRIu32 "  %4" PRIu32 "  %10" PRIu32 "  %10" PRIu32
                    "  0x%08" PRIx32 "  0x%08" PRIx32 "%s%s%s\n",
                    entry.id, entry.flags & 0xFFFF, uint32_t{1} << io::get_alignment_exponent(entry.flags), pool_type,
                    entry.unpacked_size, entry.stored_size, entry.offset, entry.stored_crc,
                    entry.stored_size < entry.unpacked_size ? "  packed" : "",
                    pool_type == io::pool_type_deferred ? "  deferred" : "",
                    (entry.flags & io::resource_flag_not_reopened) != 0 ? "  not-reopened" : "");
    }
    return 0;
}

// The stored bytes of one entry against its CRCs, unpacked in place as the
// loader does.
bool verify_resource(const std::vector<uint8_t>& pack, const core::ResourceEntry& entry) {
    const uint8_t* stored = pack.data() + entry.offset;
    // Covers the bytes as they lie in the pack, so damaged data is caught before the unpacker sees
    // it.
    const uint32_t stored_crc = compute_crc32(stored, entry.stored_size);
    if (stored_crc != entry.stored_crc) {
        std::fprintf(stderr,
                     "zpack: resource 0x%08" PRIx32 " data CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32 "\n",
                     entry.id, stored_crc, entry.stored_crc);
        return false;
    }
    // Equal sizes mark a resource stored as is; the CRC just compared already covers its final
    // bytes.
    if (entry.stored_size == entry.unpacked_size) {
        return true;
    }
    std::vector<uint8_t> block(entry.unpacked_size);
    // The stored bytes go to the end of the block, leaving the front free for the output. With 100
    // bytes unpacked and 40 stored, they start at offset 60. The subtraction needs stored_size to
    // be no larger than unpacked_size.
    std::memcpy(block.data() + (entry.unpacked_size - entry.stored_size), stored, entry.stored_size);
    const UnpackResult result = unpack_resource_in_place(block.data(), entry.unpacked_size, entry.stored_size);
    if (!result.is_intact) {
        std::fprintf(stderr,
                     "zpack: resource 0x%08" PRIx32 " unpacked data CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32
                     "\n",
                     entry.id, result.computed_crc, result.expected_crc);
        return false;
    }
    return true;
}

// Carries on after a bad pack, so one run can report several of them.
int verify(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return fail_usage("verify takes at least one pack");
    }
    // A pack passes only when the engine would load it under any language a
    // script may choose: ids are compared as the loader looks them up.
    io::QueuedResourceIds queued_ids;
    // Goes from true to false and never back, so a good pack cannot hide an earlier bad one.
    bool is_intact = true;
    for (uint32_t pack_index = 0; pack_index < arguments.size(); ++pack_index) {
        const std::string& path = arguments[pack_index];
        std::vector<uint8_t> pack;
        std::string error;
        if (!read_file(path, &pack, &error)) {
            fail(error);
            is_intact = false;
            continue;
        }
        const io::PackCheckResult result =
            io::verify_pack(pack.data(), pack.size(), io::any_language, &queued_ids, pack_index);
        // For a duplicate, result.expected is the index of the pack that already has the id. If
        // the first and second pack share one, checking the second gives 0 and the message names
        // the first; an index equal to pack_index means the clash is inside one pack. The range
        // test guards the lookup in arguments, and other values fall through to the general
        // message.
        if (result.check == io::PackCheck::duplicate_id && result.expected < arguments.size()) {
            // One verdict for the pack, naming both files by path.
            char id[16];
            std::snprintf(id, sizeof id, "0x%08" PRIx32, result.resource_id);
            fail(path + ": resource " + id + " is also in " +
                 (result.expected == pack_index ? std::string("this pack") : arguments[result.expected]));
            is_intact = false;
            continue;
        }
        if (result.check != io::PackCheck::intact) {
            fail(describe(result, path, pack_index));
            is_intact = false;
            continue;
        }
        const io::PackDataBlock data_block = io::read_pack_data_block(pack.data() + io::pack_data_block_offset);
        uint32_t packed_count = 0;
        bool is_pack_intact = true;
        for (uint32_t index = 0; index < data_block.entry_count; ++index) {
            const core::ResourceEntry entry =
                io::read_resource_entry(pack.data() + data_block.directory_offset + index * io::resource_entry_size);
            // verify_resource stands left of && so that it runs for each entry; the other way
            // round, the first bad resource would keep the rest from being checked.
            is_pack_intact = verify_resource(pack, entry) && is_pack_intact;
            packed_count += entry.stored_size < entry.unpacked_size ? 1 : 0;
        }
        if (is_pack_intact) {
            std::printf("%s: ok, %" PRIu32 " resources, %" PRIu32 " packed\n", path.c_str(), data_block.entry_count,
                        packed_count);
        }
        is_intact = is_intact && is_pack_intact;
    }
    // The limit is on all packs together, so it is tested after the loop: packs that each fit may
    // exceed it in sum.
    if (queued_ids.size() > io::max_resource_count) {
        return fail("the packs hold " + std::to_string(queued_ids.size()) + " resources, more than " +
                    std::to_string(io::max_resource_count));
    }
    return is_intact ? 0 : exit_failure;
}

// Does not open the packs, only passes on their names, in the order given.
int write_pack_list(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return fail_usage("packlist takes the list to write and at least one pack");
    }
    // The first argument is the list to write, so the names start at the second.
    const std::vector<std::string> names(arguments.begin() + 1, arguments.end());
    if (names.size() > io::max_pack_count) {
        return fail("a pack list names at most " + std::to_string(io::max_pack_count) + " packs");
    }
    std::string text;
    std::string error;
    if (!format_pack_list(names, &text, &error)) {
        return fail(error);
    }
    // A text of exactly the capacity is refused too; the longest accepted is one byte shorter.
    if (text.size() >= io::pack_list_capacity) {
        return fail("a pack list holds fewer than " + std::to_string(io::pack_list_capacity) + " bytes");
    }
    if (!write_file(arguments[0], text.data(), text.size(), &error)) {
        return fail(error);
    }
    return 0;
}

}  // namespace

int run_zpack(int argument_count, char** arguments) {
    // Must come first, since arguments[1] and the range from arguments + 2 need a command word.
    // With just "zpack list" the range is empty, and the command itself reports what it lacks.
    if (argument_count < 2) {
        return fail_usage("no command given (build, list, verify or packlist)");
    }
    const std::string command = arguments[1];
    const std::vector<std::string> rest(arguments + 2, arguments + argument_count);
    // Help anywhere on the line is help, never a file name.
    if (command == "help" || std::any_of(arguments + 1, arguments + argument_count,
                                         [](const char* argument) { return is_help(argument); })) {
        // Help that was asked for is a result, so it goes to standard output with code 0, unlike
        // the message of fail_usage.
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command == "build") {
        return build(rest);
    }
    if (command == "list") {
        return list(rest);
    }
    if (command == "verify") {
        return verify(rest);
    }
    if (command == "packlist") {
        return write_pack_list(rest);
    }
    // Names are compared whole and by case, so "List" ends here with code 2.
    return fail_usage("unknown command \"" + command + "\" (build, list, verify or packlist)");
}

}  // namespace zolt::tools

/*
 * Breaks packs in one way each and checks that the loader halts with the right report and exit
 * code, then covers failing and slow reads, damaged packed data and the limit of 512 packs. A row
 * of the table fills a PackFolder and returns the report line it expects; the test reads the list
 * in a child process and searches the child's stderr. Rows that edit bytes covered by a CRC must
 * reseal the pack to reach a later check, or leave it unsealed when the CRC itself is the target.
 */
#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdio>
#include <functional>

#include "libs/utility/crc32.h"
#include "platform/system/files.h"
#include "support/child_process.h"
#include "zolt/core/resources/resource_loader_test_support.h"

namespace zolt::core {
namespace {

using test::Bytes;
using test::get_loader;
using test::make_random_bytes;
using test::make_resource;
using test::make_text_bytes;
using test::PackFolder;

// The header takes bytes 0 to 39 and the data block bytes 40 to 55, so the directory of these
// packs starts at 56.
constexpr uint32_t directory_offset = 56;
constexpr uint32_t entry_stored_crc = 20;
constexpr uint32_t entry_stored_size = 28;
constexpr uint32_t entry_offset = 32;

// Copied with memcpy, so the offset need not be aligned; it must leave four bytes inside the
// image.
uint32_t get_word(const Bytes& bytes, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void put_word(Bytes& bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

uint32_t get_entry_word(const Bytes& bytes, uint32_t entry, uint32_t field) {
    return get_word(bytes, directory_offset + entry * io::resource_entry_size + field);
}

// Leaves the directory CRC at offset 48 stale, so a reseal must follow for the loader to get past
// it.
void put_entry_word(Bytes& bytes, uint32_t entry, uint32_t field, uint32_t value) {
    put_word(bytes, directory_offset + entry * io::resource_entry_size + field, value);
}

template <typename... Arguments>
std::string format(const char* text, Arguments... arguments) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, text, arguments...);
    return buffer;
}

// The wording comes from the io library, so the rows using this pin the check and its numbers
// rather than the text.
std::string describe(const io::PackCheckResult& result, const std::string& path, uint32_t pack_index) {
    char buffer[1024];
    io::describe_pack_check(result, path.c_str(), pack_index, buffer, sizeof buffer);
    return buffer;
}

// Entry 0 is packed text, entry 1 random bytes stored as they are.
tools::PackDescription make_good_pack(uint32_t key = 0) {
    return {
        key,
        io::pack_engine_version,
        {make_resource(0x10000001, make_text_bytes(3000, 1)), make_resource(0x10000002, make_random_bytes(500, 2))}};
}

Bytes make_good_pack_bytes(uint32_t key = 0) {
    return test::build_pack_bytes(make_good_pack(key));
}

void reseal(Bytes& bytes) {
    tools::seal_pack(&bytes);
}

// A prepare that needs the list's path sets up the list itself; otherwise the path stays empty and
// the test writes the list.
struct BrokenPack {
    const char* name;
    // Adds the packs and answers the report line the loader must end with.
    std::function<std::string(PackFolder&)> prepare;
    ExitCode exit_code;
};

const BrokenPack broken_packs[] = {
    {"missing pack list",
     [](PackFolder& packs) {
         // The path is set without a file behind it, so the test body leaves the list unwritten.
         packs.point_at_missing_list();
         return "zolt: error: unable to open pack list " + packs.get_list_path();
     },
     ExitCode::crash},
    {"missing pack",
     [](PackFolder& packs) {
         packs.add_pack_bytes("good.pack", make_good_pack_bytes());
         packs.add_missing_pack("gone.pack");
         packs.write_pack_list();
         // Cutting the nine characters of the list's file name leaves the folder. The list is
         // written first because its path is empty before that.
         return "zolt: error: pack file " + packs.get_list_path().substr(0, packs.get_list_path().size() - 9) +
                "gone.pack not found";
     },
     ExitCode::crash},
    {"magic",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // The magic is little endian, so the first byte is its lowest: 'X' is 0x58 and 0x544c4f5a
         // reads as 0x544c4f58.
         bytes[0] = 'X';
         const std::string path = packs.add_pack_bytes("magic.pack", bytes);
         return "zolt: error: " + path + ": pack magic 0x544c4f58 does not match 0x544c4f5a";
     },
     ExitCode::crash},
    {"endian marker",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // The marker's bytes in reverse, as a machine of the other byte order would have written
         // them.
         put_word(bytes, 4, 0x78563412);
         const std::string path = packs.add_pack_bytes("endian.pack", bytes);
         return "zolt: error: " + path + ": pack endian type 0x78563412 does not match 0x12345678";
     },
     ExitCode::crash},
    {"file type",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // Byte 11 is the top byte of the word at 8, so only 0x4b turns into 0x58.
         bytes[11] = 'X';
         const std::string path = packs.add_pack_bytes("type.pack", bytes);
         return "zolt: error: " + path + ": pack type 0x58434150 does not match 0x4b434150";
     },
     ExitCode::crash},
    {"version in the top 11 bits",
     [](PackFolder& packs) {
         tools::PackDescription description = make_good_pack();
         // Shifted right by 21 bits, 0x10400000 gives 130 and the engine's 0x10200000 gives 129.
         description.version = 0x10400000;
         packs.add_pack("version.pack", description);
         return std::string("zolt: error: pack version 0x10400000 does not work with engine version 0x10200000");
     },
     ExitCode::crash},
    {"header CRC",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // Byte 17 lies outside the magic, the marker and the type, which have reports of their
         // own. Without a reseal the header CRC is what fails.
         bytes[17] ^= 0x01;
         const std::string path = packs.add_pack_bytes("header.pack", bytes);
         // The report gives the CRC recorded at offset 28 first, then the one computed over the
         // changed header.
         return "zolt: error: " + path +
                format(": pack header CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32, get_word(bytes, 28),
                       io::compute_pack_header_crc(bytes.data()));
     },
     ExitCode::crash},
    {"data size of 1 byte",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // Offset 36 holds the data block's size, which must be 16. A size of 1 also tests the
         // singular "byte".
         put_word(bytes, 36, 1);
         reseal(bytes);
         const std::string path = packs.add_pack_bytes("size1.pack", bytes);
         return "zolt: error: " + path + ": pack size 1 byte does not match 16 bytes";
     },
     ExitCode::crash},
    {"data size of 0 bytes",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         put_word(bytes, 36, 0);
         reseal(bytes);
         const std::string path = packs.add_pack_bytes("size0.pack", bytes);
         return "zolt: error: " + path + ": pack size 0 bytes does not match 16 bytes";
     },
     ExitCode::crash},
    {"data CRC",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // The last word of the data block. Without a reseal the CRC recorded at offset 32 still
         // describes the old bytes.
         put_word(bytes, 52, 7);
         const std::string path = packs.add_pack_bytes("data.pack", bytes);
         return "zolt: error: " + path +
                format(": pack data CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32, get_word(bytes, 32),
                       compute_crc32(bytes.data() + 40, 16));
     },
     ExitCode::crash},
    {"file shorter than its header",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // Half of the 40-byte header, so the read itself falls short and the report is an IO
         // error with its own exit code.
         bytes.resize(20);
         packs.add_pack_bytes("short.pack", bytes);
         return std::string("zolt: error: IO error 536870914 encountered while reading from a file.");
     },
     ExitCode::file_input_output},
    {"entry count whose directory size overflows 32 bits",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // With 36-byte entries this count needs 8589934620 bytes, which is 28 in 32 bits. A size
         // check on the wrapped value would pass, so the count is refused by itself.
         put_word(bytes, 40, 0x0E38E38F);
         reseal(bytes);
         const std::string path = packs.add_pack_bytes("count.pack", bytes);
         return "zolt: error: " +
                describe({io::PackCheck::too_many_entries, 0x0E38E38F, io::max_resource_count, 0}, path, 0);
     },
     ExitCode::crash},
    {"directory past the end of the file",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // The directory takes 72 bytes but only 40 remain from here, so it would run 32 bytes
         // past the end.
         const uint32_t offset = static_cast<uint32_t>(bytes.size()) - 40;
         put_word(bytes, 44, offset);
         reseal(bytes);
         const std::string path = packs.add_pack_bytes("extent.pack", bytes);
         return "zolt: error: " + describe({io::PackCheck::directory_outside_file, offset, 2, 0}, path, 0);
     },
     ExitCode::crash},
    {"directory CRC of the second pack",
     [](PackFolder& packs) {
         // An empty pack in front makes the damaged one pack 1, so the report's index is tested
         // with something other than 0.
         packs.add_pack("first.pack", tools::PackDescription{});
         Bytes bytes = make_good_pack_bytes();
         bytes[directory_offset + 4] ^= 0x10;
         packs.add_pack_bytes("directory.pack", bytes);
         // Two entries of 36 bytes make 72. Here the computed CRC comes first and the recorded
         // one, at offset 48, second, the reverse of the header and data reports.
         return format("zolt: error: resource directory CRC 0x%08" PRIx32
                       " of pack 1 does not match the expected CRC 0x%08" PRIx32,
                       compute_crc32(bytes.data() + directory_offset, 72), get_word(bytes, 48));
     },
     ExitCode::crash},
    {"stored size above the unpacked size",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         put_entry_word(bytes, 1, entry_stored_size, 501);
         reseal(bytes);
         packs.add_pack_bytes("stored.pack", bytes);
         return "zolt: error: " + describe({io::PackCheck::stored_size_too_large, 501, 500, 0x10000002}, "", 0);
     },
     ExitCode::crash},
    {"stored bytes past the end of the file",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         // The offset plus 500 is 0x800000F4, beyond the largest signed 32-bit number as well as
         // the file.
         put_entry_word(bytes, 1, entry_offset, 0x7FFFFF00);
         reseal(bytes);
         packs.add_pack_bytes("offset.pack", bytes);
         return "zolt: error: " +
                describe({io::PackCheck::stored_bytes_outside_file, 0x7FFFFF00, 500, 0x10000002}, "", 0);
     },
     ExitCode::crash},
    {"stored bytes CRC",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         const uint32_t offset = get_entry_word(bytes, 1, entry_offset);
         // The directory is untouched, so its CRC holds and the entry's stored CRC is the one that
         // fails.
         bytes[offset + 100] ^= 0x40;
         packs.add_pack_bytes("crc.pack", bytes);
         return format("zolt: error: resource 0x10000002 data CRC 0x%08" PRIx32 " does not match 0x%08" PRIx32,
                       compute_crc32(bytes.data() + offset, 500), get_entry_word(bytes, 1, entry_stored_crc));
     },
     ExitCode::crash},
    {"unpacked bytes CRC",
     [](PackFolder& packs) {
         Bytes bytes = make_good_pack_bytes();
         const uint32_t offset = get_entry_word(bytes, 0, entry_offset);
         const uint32_t stored_size = get_entry_word(bytes, 0, entry_stored_size);
         // The first four bytes of a packed resource hold the CRC of its unpacked bytes. The true
         // value is kept for the report before being overwritten.
         const uint32_t unpacked_crc = get_word(bytes, offset);
         put_word(bytes, offset, 0x12345678);
         // Order matters: the stored CRC must cover the overwritten word, and the reseal must
         // cover the new stored CRC. Otherwise an earlier check would refuse the pack.
         put_entry_word(bytes, 0, entry_stored_crc, compute_crc32(bytes.data() + offset, stored_size));
         reseal(bytes);
         packs.add_pack_bytes("unpacked.pack", bytes);
         return format("zolt: error: resource 0x10000001 unpacked data CRC 0x%08" PRIx32 " does not match 0x12345678",
                       unpacked_crc);
     },
     ExitCode::crash},
    {"duplicate id in another pack",
     [](PackFolder& packs) {
         packs.add_pack("first.pack", make_good_pack());
         packs.add_pack("second.pack", make_good_pack());
         return std::string(
             "zolt: fatal error: Attempt to queue resource 0x10000001 for pack 1 while corresponding entry already "
             "exists in pack 0");
     },
     ExitCode::crash},
    {"more resources than the table holds",
     [](PackFolder& packs) {
         for (const uint32_t count : {6000u, 4001u}) {
             tools::PackDescription description;
             for (uint32_t index = 0; index < count; ++index) {
                 // The count shifts the ids apart: 6000 starts at 0x37700000 and 4001 at
                 // 0x2FA10000, with index below 0x10000, so none repeats. The total of 10001 is
                 // reached only with the second pack.
                 description.resources.push_back(
                     make_resource(0x20000000 + count * 0x10000 + index, {}, 0, io::pool_type_deferred));
             }
             packs.add_pack("many" + std::to_string(count) + ".pack", description);
         }
         return std::string("zolt: error: too many resources (10001)");
     },
     ExitCode::crash},
    {"513 packs",
     [](PackFolder& packs) {
         const Bytes bytes = test::build_pack_bytes(tools::PackDescription{});
         packs.list_by_name();
         for (uint32_t index = 0; index < 513; ++index) {
             packs.add_pack_bytes(std::to_string(index), bytes);
         }
         packs.write_pack_list();
         return "zolt: error: pack list " + packs.get_list_path() + " contains too many packs";
     },
     ExitCode::crash},
};

TEST(ResourceLoaderPacks, BrokenPacksHaltWithTheirMessageAndExitCode) {
    for (const BrokenPack& broken : broken_packs) {
        SCOPED_TRACE(broken.name);
        PackFolder packs;
        const std::string expected = broken.prepare(packs);
        if (packs.get_list_path().empty()) {
            packs.write_pack_list();
        }
        const test::ChildResult result = test::run_in_child([&] {
            test::FolderScope inside(packs.get_folder());
            get_loader().read_pack_list();
            std::fprintf(stderr, "loaded\n");
        });
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, broken.exit_code) << result.standard_error;
        // The newline makes the expected text reach the end of its line, so a longer report does
        // not match.
        EXPECT_NE(result.standard_error.find(expected + "\n"), std::string::npos)
            << "expected: " << expected << "\nstderr: " << result.standard_error;
    }
}

TEST(ResourceLoaderPacks, FailingPackReadEndsWithExitCode42NamingThePack) {
    // After the pack list: the header, the data block, the directory, then
    // the stored bytes of the resources.
    for (const uint32_t calls_before : {1u, 3u, 4u}) {
        SCOPED_TRACE(calls_before);
        PackFolder packs;
        const std::string path = packs.add_pack_bytes("good.pack", make_good_pack_bytes());
        packs.write_pack_list();
        const test::ChildResult result = test::run_in_child([&] {
            // Armed in the child, so the fault ends with it. With 1, 3 and 4 reads let through,
            // the failing one is the header, the directory and the first stored bytes. EIO is 5 on
            // Linux, which is the number in the report.
            platform::arm_file_fault({platform::FileCall::read, platform::FileFaultKind::fail, EIO, calls_before});
            get_loader().read_pack_list();
        });
        EXPECT_EQ(result.exit_code, ExitCode::file_input_output) << result.standard_error;
        EXPECT_NE(result.standard_error.find("zolt: error: IO error 5 encountered while reading from a file.\n" + path +
                                             ": Input/output error\n"),
                  std::string::npos)
            << result.standard_error;
    }
    // A stalled read only delays the load.
    PackFolder packs;
    packs.add_pack_bytes("good.pack", make_good_pack_bytes());
    // Four reads pass and the fifth, of stored bytes, stalls. This time it is armed in the test's
    // own process, since the load must succeed.
    platform::arm_file_fault({platform::FileCall::read, platform::FileFaultKind::stall, 50, 4});
    test::RunningLoader running(packs);
    EXPECT_EQ(test::read_memory(get_loader().get_resource_info(0x10000002)), make_random_bytes(500, 2));
}

TEST(ResourceLoaderPacks, BrokenStreamIsAnUnpackedCrcErrorWithoutStrayAccess) {
    // Every stream byte replaced by far back references: the decoder must
    // refuse them inside the block (a sanitized build reports any stray access).
    for (const uint8_t filler : {uint8_t{0x0F}, uint8_t{0xBF}, uint8_t{0xFF}, uint8_t{0xAF}}) {
        SCOPED_TRACE(static_cast<int>(filler));
        PackFolder packs;
        Bytes bytes = make_good_pack_bytes();
        const uint32_t offset = get_entry_word(bytes, 0, entry_offset);
        const uint32_t stored_size = get_entry_word(bytes, 0, entry_stored_size);
        // The first four bytes stay, as they hold the CRC that the broken output is compared with.
        std::fill(bytes.begin() + offset + 4, bytes.begin() + offset + stored_size, filler);
        // Without a fresh stored CRC the load would end at that check and not reach the decoder.
        put_entry_word(bytes, 0, entry_stored_crc, compute_crc32(bytes.data() + offset, stored_size));
        reseal(bytes);
        packs.add_pack_bytes("stream.pack", bytes);
        packs.write_pack_list();
        const test::ChildResult result = test::run_in_child([] { get_loader().read_pack_list(); });
        EXPECT_EQ(result.exit_code, ExitCode::crash) << result.standard_error;
        // The CRC of the broken stream's output is not known here, so the report is matched in two
        // parts around it.
        EXPECT_NE(result.standard_error.find("zolt: error: resource 0x10000001 unpacked data CRC 0x"),
                  std::string::npos)
            << result.standard_error;
        EXPECT_NE(result.standard_error.find(format(" does not match 0x%08" PRIx32 "\n", get_word(bytes, offset))),
                  std::string::npos)
            << result.standard_error;
    }
}

TEST(ResourceLoaderPacks, PackListOf512PacksOpensThemAll) {
    PackFolder packs;
    // Key 9 keeps these packs unmarked at start, unlike key 0.
    const Bytes empty = test::build_pack_bytes(tools::PackDescription{9, io::pack_engine_version, {}});
    packs.list_by_name();
    for (uint32_t index = 0; index < 511; ++index) {
        packs.add_pack_bytes(std::to_string(index), empty);
    }
    const tools::PackDescription last = make_good_pack();
    // 511 + 1 = 512, the largest count accepted; one more is the row of 513 packs above.
    packs.add_pack("last", last);
    // Declared before the loader, so the folder is left only after the loader has gone.
    test::FolderScope inside(packs.get_folder());
    test::RunningLoader running(packs);
    EXPECT_EQ(get_loader().get_pack_count(), 512u);
    // Pack 511 has key 0, so it was marked and its directory read; pack 0 has neither flag.
    EXPECT_EQ(get_loader().get_pack(511).flags, pack_flag::marked | pack_flag::directory_read);
    EXPECT_EQ(get_loader().get_pack(0).flags, 0u);
    EXPECT_EQ(test::read_memory(get_loader().get_resource_info(0x10000001)), last.resources[0].data);
}

}  // namespace
}  // namespace zolt::core

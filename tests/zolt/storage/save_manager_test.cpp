/*
 * Exercises saving, loading, listing and deleting of games, in files and in memory slots. Most
 * tests capture the world as bytes, save it, let the world move on, load, and compare a new
 * capture with the first. Broken files are made by cutting or altering a good one, and faults in
 * file calls are injected below the save manager; in both cases the earlier state, in memory or on
 * disk, must survive. The save manager, the object servers, the save status and an armed file
 * fault are shared by the whole process.
 */
#include "zolt/storage/save_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "libs/utility/crc32.h"
#include "platform/system/files.h"
#include "support/child_process.h"
#include "zolt/core/streams/save_file_layout.h"
#include "zolt/core/streams/save_status.h"
#include "zolt/core/streams/save_stream_file.h"
#include "zolt/storage/save_header.h"
#include "zolt/storage/save_id.h"
#include "zolt/storage/save_temporaries.h"
#include "zolt/storage/save_world_support.h"

namespace zolt::storage {
namespace {

using test::SaveWorld;

std::string make_name(uint32_t save_id) {
    char name[32];
    StringBuffer buffer(name, sizeof name);
    create_save_file_name(buffer, save_id);
    return name;
}

// A file that cannot be opened gives an empty vector, not an error, so a comparison with known
// bytes also catches a missing file.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The stream part's trailing CRC made right again, as a crafted file would.
void fix_stream_crc(std::vector<uint8_t>& bytes) {
    // The stream lies between save_stream_offset and the last 4 bytes, which hold its CRC; the
    // areas ahead of it are not covered. The file must have at least save_stream_offset + 4 bytes,
    // or this size wraps around.
    const size_t stream_size = bytes.size() - save_stream_offset - 4;
    const uint32_t crc = compute_crc32(bytes.data() + save_stream_offset, stream_size);
    std::memcpy(bytes.data() + bytes.size() - 4, &crc, 4);
}

// The iterator throws for a folder that does not exist, so this is for use after a save has
// created it.
bool has_temporary_files(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp") {
            return true;
        }
    }
    return false;
}

// The top byte of an id picks the letter (0 s, 1 q, 2 a), the next byte gives three decimal digits
// and the low 16 bits give five. So 0x01FF0010 becomes q, 255 and 00016.
TEST(SaveFileName, IdsMakeTheirNamesAndOnlyTheirNamesParseBack) {
    EXPECT_EQ(make_name(0x00030005), "s00300005.zsv");
    EXPECT_EQ(make_name(0x02000001), "a00000001.zsv");
    EXPECT_EQ(make_name(0x01FF0010), "q25500016.zsv");
    struct Case {
        const char* name;
        uint32_t save_id;
    };
    // An answer of 0 means that the name is not a save's. Letter case does not matter, but the
    // digit counts must be exact, index 0 is refused, and numbers must fit their field: 256 is too
    // large for the 8-bit part and 65536 for the 16-bit part, while 65535 still fits.
    const Case cases[] = {
        {"s00300005.zsv", 0x00030005}, {"S00300005.ZSV", 0x00030005}, {"q00100001.zsv", 0x01010001},
        {"x00300005.zsv", 0},          {"s00300000.zsv", 0},          {"a25600001.zsv", 0},
        {"s0030005.zsv", 0},           {"s003000050.zsv", 0},         {"s00300005.zsx", 0},
        {"s003a0005.zsv", 0},          {"s00365536.zsv", 0},          {"s00365535.zsv", 0x0003FFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_save_file_name(c.name), c.save_id) << c.name;
    }
    // There is no letter for type 3, so the call runs in a child and is judged by the error it
    // writes.
    const test::ChildResult result = test::run_in_child([] { make_name(0x03000001); });
    EXPECT_NE(result.standard_error.find("invalid save slot type 0x03000001"), std::string::npos)
        << result.standard_error;
}

class SaveManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::disarm_file_faults();
        clear_save_status();
    }

    // A full save of the world in play with the id; the world's bytes.
    std::vector<uint8_t> save_world_in_play(uint32_t save_id) {
        // The report is kept as a handle, since a load rebuilds the objects and a pointer from
        // before it would no longer be good. Tests look the array up again after loading.
        report_ = SaveWorld::make_world_in_play();
        const std::vector<uint8_t> world = test::capture_world();
        EXPECT_TRUE(save_manager.write_save(save_id));
        EXPECT_EQ(get_save_status(), save_status_none);
        return world;
    }

    // The world moves on: frames pass and objects come and go.
    static void play_on() {
        // Needs a world that has a state machine, because the head of that list is destroyed
        // without a check. Both a freshly built world in play and one just loaded from its save
        // provide it.
        SaveWorld::frames(4);
        core::ServerObject* const machine = core::state_machine_server.get_live_list().get_head();
        core::destroy_object(machine);
        core::storage_server.create_block();
        core::placement_server.create_placement();
    }

    SaveWorld world_;
    core::ObjectHandle report_ = 0;
};

TEST_F(SaveManagerTest, ASavedWorldLoadsBackEqualAndTheGameGoesOnFromThere) {
    const std::vector<uint8_t> saved = save_world_in_play(0x00010001);
    EXPECT_TRUE(std::filesystem::exists(world_.get_save_path("s00100001.zsv")));
    const std::vector<uint32_t> counted = test::read_report(core::array_server.get_typed_object(report_));
    ASSERT_FALSE(counted.empty());

    play_on();
    // Shows that the world really has changed. Otherwise the equality after the load would prove
    // nothing.
    EXPECT_FALSE(test::are_same_worlds(saved, test::capture_world()));
    ASSERT_TRUE(save_manager.load_game_by_id(0x00010001));
    EXPECT_EQ(save_manager.get_last_load_id(), 0x00010001u);
    EXPECT_TRUE(test::are_same_worlds(saved, test::capture_world()));

    // The counter resumes where the save caught it.
    SaveWorld::frames(3);
    // The counter script appends to the report as frames pass. The values must run 10, 11, 12 and
    // on with neither a gap nor a repeat across the load, and the report must have grown, which
    // shows that the script is running again.
    const std::vector<uint32_t> resumed = test::read_report(core::array_server.get_typed_object(report_));
    ASSERT_GT(resumed.size(), counted.size());
    for (size_t index = 0; index < resumed.size(); ++index) {
        EXPECT_EQ(resumed[index], 10 + index);
    }
    // The semaphore's waiters and the state machine came back working.
    auto* const semaphore = static_cast<core::Semaphore*>(core::semaphore_server.get_live_list().get_head());
    EXPECT_EQ(semaphore->release_waiters(4, 0), 1u);
    auto* const machine = static_cast<core::StateMachine*>(core::state_machine_server.get_live_list().get_head());
    EXPECT_EQ(machine->get_state(), 1);
}

TEST_F(SaveManagerTest, AMemorySlotSaveLoadsBackEqualAndASlotThatDoesNotExistIsRefused) {
    report_ = SaveWorld::make_world_in_play();
    const std::vector<uint8_t> saved = test::capture_world();
    ASSERT_TRUE(save_manager.write_save(0x10000002));
    play_on();
    ASSERT_TRUE(save_manager.load_game(0x10000002));
    EXPECT_TRUE(test::are_same_worlds(saved, test::capture_world()));
    // Memory slot 2 took a save above, but there is no slot 4. The two ids after it name no memory
    // slot either, and they are refused in saving and in loading alike.
    EXPECT_FALSE(save_manager.write_save(0x10000004));
    EXPECT_FALSE(save_manager.write_save(0x20000001));
    EXPECT_FALSE(save_manager.load_game(0x10010000));
}

// A damaged file raises save_status_bad_file. A file that is intact but belongs to another game,
// engine version, save format or script code is refused with the status left at none.
enum class Outcome { loads, refused_bad_file, refused_foreign };

struct BrokenSave {
    std::string name;
    std::vector<uint8_t> bytes;
    Outcome outcome;
};

class BrokenSaveTest : public SaveManagerTest {
protected:
    void SetUp() override {
        saved_ = save_world_in_play(0x00010001);
        good_ = read_file(world_.get_save_path("s00100001.zsv"));
        // The tests below alter bytes at fixed distances into the header, the world and the end of
        // the stream, so the file has to be long enough to hold them all.
        ASSERT_GT(good_.size(), save_stream_offset + save_header_size + 8);
        stream_end_ = good_.size() - 4;
        world_start_ = save_stream_offset + save_header_size;
        // Each server's records end where the next begin.
        size_t at = world_start_;
        // Each server is saved again by itself into memory and its length added up, so
        // server_ends_[i] is the offset in the file where the records of server i stop. The
        // servers form a ring, and the walk ends when the next one is the first again. This has to
        // come before play_on(), while the world still matches the file.
        for (core::ServerBase* server = core::get_first_server(); server != nullptr;) {
            test::CapturingSaveStream stream;
            server->save(stream);
            stream.finish();
            at += stream.get_bytes().size();
            server_ends_.push_back(at);
            server = server->get_next_server() != core::get_first_server() ? server->get_next_server() : nullptr;
        }
        play_on();
    }

    // The last 4 bytes of the shortened file are now whatever stood there and not a CRC of what
    // remains. Size must not exceed that of the good file.
    std::vector<uint8_t> truncated(size_t size) const { return {good_.begin(), good_.begin() + size}; }
    // XOR with a nonzero value always changes the byte. The CRC is deliberately left as it was,
    // unlike in with_word().
    std::vector<uint8_t> flipped(size_t at) const {
        std::vector<uint8_t> bytes = good_;
        bytes[at] ^= 0x5A;
        return bytes;
    }
    // A word of the stream changed, with the CRC made right, as a crafted file would be.
    std::vector<uint8_t> with_word(size_t at, uint32_t word) const {
        // The position is a byte offset from the start of the whole file, not a word index within
        // the stream.
        std::vector<uint8_t> bytes = good_;
        std::memcpy(bytes.data() + at, &word, 4);
        fix_stream_crc(bytes);
        return bytes;
    }

    // Each save is refused with its status and the running world as it was,
    // or loads the saved world.
    void check(const std::vector<BrokenSave>& cases) {
        // The broken files go under a second id so that the good save stays on disk for the last
        // load of this method.
        const std::string path = world_.get_save_path("s00100002.zsv");
        std::vector<uint8_t> running = test::capture_world();
        for (const BrokenSave& c : cases) {
            SCOPED_TRACE(c.name);
            write_file(path, c.bytes);
            const bool loaded = save_manager.load_game(0x00010002);
            EXPECT_EQ(loaded, c.outcome == Outcome::loads);
            if (c.outcome == Outcome::loads) {
                EXPECT_TRUE(test::are_same_worlds(saved_, test::capture_world()));
                // A successful load has replaced the running world, so it is moved on and captured
                // anew. The refusals that follow are compared with this world, not with the one
                // from before the load.
                play_on();
                running = test::capture_world();
                continue;
            }
            // The foreign saves come after damaged ones in their test, so a status of none here
            // also shows that a new load clears the status left by the last.
            EXPECT_EQ(get_save_status(),
                      c.outcome == Outcome::refused_bad_file ? save_status_bad_file : save_status_none);
            EXPECT_TRUE(test::are_same_worlds(running, test::capture_world()));
        }
        // The game goes on after those refusals.
        SaveWorld::frames(2);
        EXPECT_TRUE(save_manager.load_game(0x00010001));
        EXPECT_TRUE(test::are_same_worlds(saved_, test::capture_world()));
    }

    std::vector<uint8_t> saved_;
    std::vector<uint8_t> good_;
    size_t stream_end_ = 0;
    size_t world_start_ = 0;
    std::vector<size_t> server_ends_;
};

TEST_F(BrokenSaveTest, TruncatedFlippedOversizedAndForeignSavesAreRefusedBeforeTheWorldIsTouched) {
    std::vector<BrokenSave> cases;
    // The cuts fall on the borders of the file's parts: nothing at all, the reserved area, the
    // storage block, the start of the stream, its first word, the header, and the stream without
    // its CRC. The last cut takes a single byte of the CRC.
    for (const size_t size :
         {size_t{0}, size_t{save_reserved_size}, size_t{save_reserved_size + storage_block_size},
          size_t{save_stream_offset}, size_t{save_stream_offset + 4}, world_start_, stream_end_, good_.size() - 1}) {
        cases.push_back({"truncated to " + std::to_string(size), truncated(size), Outcome::refused_bad_file});
    }
    // This area and the storage block lie ahead of the stream and outside its CRC, so a change in
    // either does not keep the world from loading.
    cases.push_back({"a byte of the reserved area", flipped(100), Outcome::loads});
    cases.push_back({"a byte of the storage block", flipped(save_reserved_size + 5), Outcome::loads});
    cases.push_back({"a byte of the header", flipped(save_stream_offset + 9), Outcome::refused_bad_file});
    cases.push_back({"a byte of the first server", flipped(world_start_ + 2), Outcome::refused_bad_file});
    cases.push_back(
        {"a byte of a later server", flipped(server_ends_[server_ends_.size() / 2] + 1), Outcome::refused_bad_file});
    cases.push_back({"a byte of the owner links", flipped(stream_end_ - 6), Outcome::refused_bad_file});
    cases.push_back({"a byte of the trailing CRC", flipped(stream_end_ + 1), Outcome::refused_bad_file});
    // The file is filled up with zeros and given a matching CRC, so the CRC cannot be what refuses
    // it.
    std::vector<uint8_t> oversized = good_;
    oversized.resize(save_stream_offset + save_stream_capacity + 4);
    fix_stream_crc(oversized);
    cases.push_back({"a stream past 10 MiB", oversized, Outcome::refused_bad_file});
    // The first number is an index of 4-byte words from the start of the stream: word 5 is at
    // save_stream_offset + 20. with_word() corrects the CRC after the change, so these files look
    // whole and must be told apart by their header.
    const struct {
        const char* name;
        uint32_t word;
        uint32_t value;
    } header_changes[] = {{"another engine version", 5, 0x10300000},
                          {"an earlier save format", 3, 6},
                          {"a later save format", 3, 9},
                          {"other script code", 7, 0x12345678},
                          {"another game's magic", 0, 0x4B434150}};
    for (const auto& change : header_changes) {
        cases.push_back(
            {change.name, with_word(save_stream_offset + 4 * change.word, change.value), Outcome::refused_foreign});
    }
    check(cases);
}

TEST_F(BrokenSaveTest, WorldsThatDoNotReadBackAreRefusedAndTheRunningWorldIsPutBack) {
    std::vector<BrokenSave> cases;
    // Cut at a server's end with the CRC made right: the world is short.
    for (const size_t index : {size_t{0}, server_ends_.size() / 2, server_ends_.size() - 2}) {
        std::vector<uint8_t> bytes = truncated(server_ends_[index]);
        bytes.resize(bytes.size() + 4);
        fix_stream_crc(bytes);
        cases.push_back(
            {"cut after server " + std::to_string(index) + " with its CRC right", bytes, Outcome::refused_bad_file});
    }
    cases.push_back({"servers in another order", with_word(world_start_, 63), Outcome::refused_bad_file});
    // The first server's free order starts with its never used slots: the
    // run's mark, then its first slot.
    uint32_t first_free = 0;
    // The test below changes the word after the mark, which is a slot number only if the run comes
    // first. The assertion stops the test if the layout is different, instead of letting it alter
    // some other field.
    std::memcpy(&first_free, good_.data() + world_start_ + 4, 4);
    ASSERT_EQ(first_free, core::saved_unused_run_mark);
    cases.push_back({"a never used run from past its server's pool", with_word(world_start_ + 8, 0xFFFFF),
                     Outcome::refused_bad_file});
    check(cases);
}

TEST_F(SaveManagerTest, AFailureAtEveryWritePointKeepsThePreviousSaveLoadable) {
    const std::vector<uint8_t> saved = save_world_in_play(0x00010001);
    const std::vector<uint8_t> good = read_file(world_.get_save_path("s00100001.zsv"));
    // Now the world in memory differs from the one on disk, so a save that got through in part
    // could not look like the old file.
    play_on();
    struct Point {
        platform::FileCall call;
        uint32_t error;
        uint32_t expected_status;
    };
    const Point points[] = {
        {platform::FileCall::open, EACCES, save_status_file_error},
        {platform::FileCall::write, ENOSPC, save_status_disk_full},
        {platform::FileCall::write, EIO, save_status_file_error},
        {platform::FileCall::flush, EIO, save_status_file_error},
        {platform::FileCall::close, EIO, save_status_file_error},
        {platform::FileCall::rename, ENOSPC, save_status_disk_full},
    };
    uint32_t failures = 0;
    for (const Point& point : points) {
        // The fault is set to strike the first call of its kind, then the second, and so on, one
        // attempt for each, until a save succeeds. In this way each open, write, flush, close and
        // rename that a save makes is failed once without the test knowing how many there are.
        for (uint32_t calls_before = 0;; ++calls_before) {
            SCOPED_TRACE(testing::Message() << "call " << static_cast<uint32_t>(point.call) << " error " << point.error
                                            << " after " << calls_before);
            platform::arm_file_fault({point.call, platform::FileFaultKind::fail, point.error, calls_before});
            const bool saved_again = save_manager.write_save(0x00010001);
            // A fault that lay past the last call is still armed after a successful save and would
            // strike some later file call.
            platform::disarm_file_faults();
            if (saved_again) {
                // The fault lay past the last call of that kind.
                break;
            }
            ++failures;
            EXPECT_EQ(get_save_status(), point.expected_status);
            EXPECT_EQ(read_file(world_.get_save_path("s00100001.zsv")), good);
            EXPECT_FALSE(has_temporary_files(world_.get_save_folder()));
            // Bounds the loop, which otherwise would not end if the saves kept failing for some
            // other reason.
            ASSERT_LT(calls_before, 20u);
        }
        // Put the first save back for the next point.
        write_file(world_.get_save_path("s00100001.zsv"), good);
    }
    // One failure for each of the six points would make only 6. At least 7 means that some kind of
    // call happens more than once in a save and that a later one was failed too.
    EXPECT_GE(failures, 7u);
    // A short write (the disk filling up mid-save) fails the same way.
    platform::arm_file_fault({platform::FileCall::write, platform::FileFaultKind::short_transfer, 1000, 2});
    // The fault lets two writes pass and cuts the third short, so by then part of the new save has
    // been written.
    EXPECT_FALSE(save_manager.write_save(0x00010001));
    platform::disarm_file_faults();
    EXPECT_EQ(read_file(world_.get_save_path("s00100001.zsv")), good);
    ASSERT_TRUE(save_manager.load_game(0x00010001));
    EXPECT_TRUE(test::are_same_worlds(saved, test::capture_world()));
}

// A game killed while saving leaves its temporary file; the next save clears
// it, and only files of that name pattern that nobody may still be writing.
TEST_F(SaveManagerTest, TheNextSaveRemovesTheTemporaryFilesOfKilledSavesAndNothingElse) {
    save_world_in_play(0x00010001);
    const std::string folder = world_.get_save_folder();
    // The child opens a save and leaves by _Exit, which runs no destructors, so the stream has no
    // chance to remove its temporary file. The exit code 0 tells the parent that the file had
    // really been opened.
    const test::ChildResult killed = test::run_in_child([] {
        FileSaveStream stream(save_manager);
        if (stream.open(0x02010002)) {
            std::_Exit(0);
        }
        std::_Exit(1);
    });
    ASSERT_TRUE(killed.exited && killed.exit_code == 0) << killed.standard_error;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp") {
            left.push_back(entry.path().filename().string());
        }
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(is_save_temporary_name(left[0].c_str())) << left[0];
    // Each name misses the pattern in its own way: no save name in front, capitals in the random
    // part, something after .tmp, an unknown letter, index 0, or seven characters where eight are
    // needed. Their age is set back as well, so only the name can spare them.
    const std::vector<std::string> not_ours = {"notes.tmp",
                                               "s00100001.ABCDEFGH.tmp",
                                               "s00100001.abcdefgh.tmp.keep",
                                               "x00100001.abcdefgh.tmp",
                                               "s00100000.abcdefgh.tmp",
                                               "s00100001.abcdefg.tmp"};
    for (const std::string& name : not_ours) {
        write_file(world_.get_save_path(name.c_str()), {1, 2, 3});
    }
    write_file(world_.get_save_path("s00100003.abcdefgh.tmp"), {1, 2, 3});
    // Matches the pattern too, but the loop below leaves out names with "recent" in them. Its
    // fresh time is what saves it.
    write_file(world_.get_save_path("a00100004.recent00.tmp"), {1, 2, 3});
    // A save this process is writing now is not touched, however old its file.
    FileSaveStream in_progress(save_manager);
    // Stays open across the save below. Part of its name is made up when it is opened, so the
    // folder is searched for the start of the name that is known.
    ASSERT_TRUE(in_progress.open(0x00010005));
    std::string in_progress_name;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("s00100005.", 0) == 0) {
            in_progress_name = name;
        }
    }
    ASSERT_FALSE(in_progress_name.empty());
    // Ten minutes must be old enough for a file to count as abandoned. The file of the open stream
    // is set back as well, which shows that it is kept for being in use and not for being new.
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find("recent") == std::string::npos) {
            std::filesystem::last_write_time(entry.path(), long_ago);
        }
    }

    ASSERT_TRUE(save_manager.write_save(0x00010001));
    EXPECT_FALSE(std::filesystem::exists(world_.get_save_path(left[0].c_str())));
    EXPECT_FALSE(std::filesystem::exists(world_.get_save_path("s00100003.abcdefgh.tmp")));
    EXPECT_TRUE(std::filesystem::exists(world_.get_save_path("a00100004.recent00.tmp")));
    EXPECT_TRUE(std::filesystem::exists(world_.get_save_path(in_progress_name.c_str())));
    for (const std::string& name : not_ours) {
        EXPECT_TRUE(std::filesystem::exists(world_.get_save_path(name.c_str()))) << name;
    }
    // The stream can still finish and put its save in place, so the cleanup by the other save did
    // not disturb it.
    EXPECT_TRUE(in_progress.finish());
    EXPECT_TRUE(std::filesystem::exists(world_.get_save_path("s00100005.zsv")));
}

TEST_F(SaveManagerTest, TheListSortsSavesByTimeAndFreeIndicesNeverReuseAFile) {
    // No folder yet: no saves, and no error.
    ASSERT_TRUE(save_manager.refresh_save_list(false));
    EXPECT_EQ(get_save_status(), save_status_none);
    EXPECT_EQ(save_manager.get_list().get_count(), 0u);
    EXPECT_TRUE(save_manager.get_list().is_cached());
    std::filesystem::create_directories(world_.get_save_folder());
    // The empty result is cached, so without the drop the next refresh that is not forced would go
    // on showing no saves.
    save_manager.get_list().drop();
    // The files are not created in the order of their times, so the sorted order cannot come from
    // creation. The last two names are not those of saves, which leaves four entries.
    const struct {
        const char* name;
        int64_t seconds_after_2000;
    } files[] = {{"s00300002.zsv", 3000}, {"s00300001.zsv", 1000}, {"s00300007.zsv", 2000},
                 {"a00100001.zsv", 500},  {"notes.txt", 10},       {"s00300000.zsv", 10}};
    for (const auto& file : files) {
        const std::string path = world_.get_save_path(file.name);
        write_file(path, std::vector<uint8_t>(7));
        // Local time: the list counts from 2000-01-01 in the local zone.
        time_t probe = 946684800;
        tm local{};
        localtime_r(&probe, &local);
        // 946684800 is 2000-01-01 00:00 UTC. In a zone one hour east of UTC, midnight comes 3600
        // seconds earlier, so the offset is subtracted. The access time is left alone, and the
        // time is set after writing because writing would change it.
        const timespec times[2] = {{0, UTIME_OMIT}, {946684800 - local.tm_gmtoff + file.seconds_after_2000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    ASSERT_TRUE(save_manager.refresh_save_list(false));
    SaveList& list = save_manager.get_list();
    ASSERT_EQ(list.get_count(), 4u);
    const uint32_t order[] = {0x02010001, 0x00030001, 0x00030007, 0x00030002};
    for (uint32_t index = 0; index < 4; ++index) {
        EXPECT_EQ(list.get_entry(index).save_id, order[index]);
        EXPECT_EQ(list.get_entry(index).size, 7u);
    }
    EXPECT_EQ(list.get_entry(0).time, 500u);
    // The answer is one past the highest index in use, 7, and not the gap at 3. A slot without
    // files starts at 1.
    EXPECT_EQ(save_manager.get_free_save_index(3), 8u);
    EXPECT_EQ(save_manager.get_free_save_index(9), 1u);
    // A file written after the list was made still counts.
    write_file(world_.get_save_path("s00300020.zsv"), {});
    // The list is cached and does not know index 20, so the answer 21 has to come from the folder
    // itself. That the file is empty makes no difference.
    EXPECT_EQ(save_manager.get_free_save_index(3), 21u);
    write_file(world_.get_save_path("s00365535.zsv"), {});
    // With 65535 taken there is no higher index to give, so the lowest free one is used: 1 and 2
    // exist, which leaves 3.
    EXPECT_EQ(save_manager.get_free_save_index(3), 3u);

    EXPECT_TRUE(save_manager.delete_save_at(1));
    EXPECT_FALSE(std::filesystem::exists(world_.get_save_path("s00300001.zsv")));
    EXPECT_EQ(list.get_count(), 3u);
    // A save that is not in the list is reported as the count, here 3, which is one past the last
    // entry.
    EXPECT_EQ(list.find(0x00030001), 3u);
    EXPECT_FALSE(save_manager.delete_save(0x00030001));
    EXPECT_EQ(get_save_status(), save_status_file_error);
    // A cached list stays until forced.
    write_file(world_.get_save_path("s00300009.zsv"), {});
    ASSERT_TRUE(save_manager.refresh_save_list(false));
    EXPECT_EQ(list.get_count(), 3u);
    ASSERT_TRUE(save_manager.refresh_save_list(true));
    // The six are the three left in the old list and the files with indices 20, 65535 and 9, which
    // were written while that list was cached.
    EXPECT_EQ(list.get_count(), 6u);
}

TEST_F(SaveManagerTest, TheStorageBlockTravelsInEverySaveAndAnAlteredBlockIsRefused) {
    auto* const storage = static_cast<core::Storage*>(core::storage_server.create_object_internal(0));
    core::Property value;
    value.set_u32(0x10000000, 0x600DF00D);
    storage->set_property(0x10000000 | 900, value);
    // The save takes along the block that is held in memory, so the storage object has to be
    // stored before write_save().
    save_manager.store_storage_object(storage->get_handle());
    report_ = SaveWorld::make_world_in_play();
    ASSERT_TRUE(save_manager.write_save(0x00010003));
    const std::vector<uint8_t> world = test::capture_world();
    ASSERT_TRUE(save_manager.refresh_save_list(true));
    ASSERT_EQ(save_manager.get_list().get_count(), 1u);

    auto* const target = static_cast<core::Storage*>(core::storage_server.create_object_internal(0));
    ASSERT_TRUE(save_manager.restore_storage_object(0, target->get_handle()));
    core::Property read;
    ASSERT_TRUE(target->get_property(0x10000000 | 900, read));
    EXPECT_EQ(read.get_u32(), 0x600DF00Du);

    // Builtin 695 on a whole save replaces only its storage block.
    save_manager.store_storage_object(0);
    ASSERT_TRUE(save_manager.write_storage_file(0x00010003));
    ASSERT_TRUE(save_manager.load_game(0x00010003));
    EXPECT_TRUE(test::are_same_worlds(world, test::capture_world()));
    // A new file of the block alone.
    ASSERT_TRUE(save_manager.write_storage_file(0x00010004));
    // A file of the block alone ends where the stream would begin, so it has the reserved area and
    // the block but no world.
    EXPECT_EQ(std::filesystem::file_size(world_.get_save_path("s00100004.zsv")), save_stream_offset);

    std::vector<uint8_t> bytes = read_file(world_.get_save_path("s00100003.zsv"));
    // One bit within the storage block is changed. The world would still load, but restoring the
    // block is refused and the object keeps its values.
    bytes[save_reserved_size + 3] ^= 1;
    write_file(world_.get_save_path("s00100003.zsv"), bytes);
    ASSERT_TRUE(save_manager.refresh_save_list(true));
    const uint32_t index = save_manager.get_list().find(0x00010003);
    auto* const untouched = static_cast<core::Storage*>(core::storage_server.create_object_internal(0));
    EXPECT_FALSE(save_manager.restore_storage_object(index, untouched->get_handle()));
    ASSERT_TRUE(untouched->get_property(0x10000000, read));
    EXPECT_EQ(read.get_u32(), 0u);
    // Past the list: the block in memory (zeros now).
    EXPECT_TRUE(save_manager.restore_storage_object(99, target->get_handle()));
    ASSERT_TRUE(target->get_property(0x10000000 | 900, read));
    EXPECT_EQ(read.get_u32(), 0u);
}

TEST_F(SaveManagerTest, TheSaveOpcodeResumesAfterItselfWithMinusOneAndARefusedLoadAnswersZero) {
    core::ArrayObject* const report = core::array_server.create_array(0);
    SaveWorld::start(test::saver_entry, report->get_handle(), 0, 0x00020001);
    SaveWorld::frames(2);
    const std::vector<uint32_t> after_save = test::read_report(report);
    ASSERT_GE(after_save.size(), 2u);
    EXPECT_EQ(after_save[0], 1u);
    EXPECT_EQ(after_save[1], 1000u);
    // The pointer is good only until a load replaces the objects, so from here on the report is
    // found by its handle.
    const core::ObjectHandle report_handle = report->get_handle();

    // There is no save with this id, so the load is refused, the running world stays, and the
    // loader's 0xBAD turns up in the report.
    SaveWorld::start(test::loader_entry, report_handle, 0, 0x00020009);
    SaveWorld::frames(1);
    const std::vector<uint32_t> refused = test::read_report(core::array_server.get_typed_object(report_handle));
    EXPECT_NE(std::find(refused.begin(), refused.end(), 0xBADu), refused.end());

    SaveWorld::start(test::loader_entry, report_handle, 0, 0x00020001);
    SaveWorld::frames_until([report_handle] {
        const std::vector<uint32_t> report = test::read_report(core::array_server.get_typed_object(report_handle));
        return report.size() >= 3 && report[0] == 0xFFFFFFFFu;
    });
    // The loaded world's report held the answer 1 only; the saver resumed with -1.
    const std::vector<uint32_t> resumed = test::read_report(core::array_server.get_typed_object(report_handle));
    ASSERT_GE(resumed.size(), 3u);
    // The save was taken before its own answer reached the report. The restored script therefore
    // writes its first entry again, now -1 where the first run had 1, and then goes on with 1000
    // as before.
    EXPECT_EQ(resumed[0], 0xFFFFFFFFu);
    EXPECT_EQ(resumed[1], 1000u);
    // The refusal was noted after the save had been made, so loading took it out of the report
    // along with the rest of that time.
    EXPECT_EQ(std::count(resumed.begin(), resumed.end(), 0xBADu), 0);
}

}  // namespace
}  // namespace zolt::storage

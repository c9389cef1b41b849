/*
 * Runs the real loader on packs built for each test and checks what ends up in memory: pools and
 * alignment, language fallback, marking of packs, the shake that frees and compacts, the loader
 * thread, saved marks, and reads from memory or the pack. Most tests fill a PackFolder, start a
 * RunningLoader on it, drive the shared loader from get_loader and compare memory with the bytes
 * they built. Marks choose packs, a load call or step brings their resources in, and
 * shake_resources drops those of unmarked packs. Cases that end the process run in a child.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "libs/io/async_file_reader.h"
#include "libs/io/io_thread.h"
#include "support/child_process.h"
#include "zolt/core/resources/resource_builtins.h"
#include "zolt/core/resources/resource_loader_test_support.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::core {

// What only a test may do to the loader: wake its thread with nothing to do.
struct ResourceLoaderTestAccess {
    // Sets the event the loader thread sleeps on without queueing a load.
    static void wake_loader_thread(ResourceLoader& loader) { loader.work_event_.set(); }
    // False means that the loader finished no pass within the time.
    static bool wait_for_pass(ResourceLoader& loader, uint32_t milliseconds) {
        return loader.done_event_.wait_for(milliseconds);
    }
    static bool is_thread_running(const ResourceLoader& loader) { return loader.thread_.valid; }
};

namespace {

using test::Bytes;
using test::get_loader;
using test::make_random_bytes;
using test::make_resource;
using test::make_text_bytes;
using test::PackFolder;
using test::RunningLoader;

bool is_aligned(const void* pointer, uint32_t alignment) {
    return reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}

// Steps until nothing is left to load, as a script polling builtin 199 does.
bool step_until_loaded() {
    // A stuck loader ends the wait after 30 seconds instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Argument 0 takes one step and returns without waiting: 0 while loads are pending, 1 when
    // nothing is left.
    while (apply_resource_marks(0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void expect_loaded(const tools::PackResource& resource) {
    const ResourceInfo* const info = get_loader().find_resource(resource.id);
    // ASSERT_NE leaves only this helper, so a caller goes on after a missing resource.
    ASSERT_NE(info, nullptr) << std::hex << resource.id;
    // The state is compared whole, so a leftover flag of a pending load fails too.
    EXPECT_EQ(info->get_state(), resource_state::from_pack | resource_state::in_memory) << std::hex << resource.id;
    EXPECT_EQ(test::read_memory(*info), resource.data) << std::hex << resource.id;
}

TEST(ResourceLoader, LoadsStoredAndPackedResourcesOfEveryAlignmentIntoTheirPools) {
    PackFolder packs;
    tools::PackDescription description;
    for (uint32_t exponent = 0; exponent < 16; ++exponent) {
        // Exponents 0 to 15 ask for alignments of 1 to 32768 bytes, while the sizes grow by 37
        // from 3000 to 3555.
        description.resources.push_back(
            make_resource(0x10000100 + exponent, make_text_bytes(3000 + exponent * 37, exponent), exponent));
        description.resources.push_back(make_resource(0x10000200 + exponent,
                                                      make_random_bytes(500 + exponent * 3, exponent), exponent,
                                                      io::pool_type_second, false, false));
    }
    description.resources.push_back(make_resource(0x10000300, make_text_bytes(5000, 99), 4, 2));
    // Empty resources still need a record and, at exponent 9, an address aligned to 512 bytes.
    description.resources.push_back(make_resource(0x10000301, {}, 0));
    description.resources.push_back(make_resource(0x10000302, {}, 9, io::pool_type_second));
    description.resources.push_back(make_resource(0x10000400, make_text_bytes(4000, 7), 6, io::pool_type_deferred));
    packs.add_pack("all.pack", description);
    RunningLoader running(packs);

    ResourceLoader& loader = get_loader();
    EXPECT_EQ(loader.get_resource_count(), description.resources.size());
    EXPECT_FALSE(loader.is_busy());
    for (const tools::PackResource& resource : description.resources) {
        SCOPED_TRACE(::testing::Message() << std::hex << resource.id);
        const ResourceInfo* const info = loader.find_resource(resource.id);
        ASSERT_NE(info, nullptr);
        if (io::get_pool_type(resource.flags) == io::pool_type_deferred) {
            continue;
        }
        expect_loaded(resource);
        const void* const memory = ResourceLoader::get_resource_memory(*info);
        EXPECT_TRUE(is_aligned(memory, 1u << io::get_alignment_exponent(resource.flags)));
        const bool is_second = io::get_pool_type(resource.flags) == io::pool_type_second;
        EXPECT_TRUE(is_second ? test::is_inside(memory, loader.get_second_pool(), second_resource_pool_size)
                              : test::is_inside(memory, loader.get_general_pool(), general_resource_pool_size));
    }
    // The text went in packed and the random bytes as they are.
    EXPECT_LT(loader.find_resource(0x10000100)->stored_size, loader.find_resource(0x10000100)->unpacked_size);
    EXPECT_EQ(loader.find_resource(0x10000200)->stored_size, loader.find_resource(0x10000200)->unpacked_size);

    const ResourceInfo* const deferred = loader.find_resource(0x10000400);
    EXPECT_EQ(deferred->get_state(), resource_state::from_pack);
    // The loader adds resource_flag_deferred to the flags the pack gave.
    EXPECT_EQ(deferred->flags, io::make_resource_flags(6, io::pool_type_deferred, false) | io::resource_flag_deferred);
    EXPECT_EQ(ResourceLoader::get_resource_memory(*deferred), nullptr);
    // Known and loaded are separate answers: 0x10000400 is found but not loaded, and 0x10000500 is
    // in no pack.
    EXPECT_EQ(is_resource_loaded(0x10000400), 0u);
    EXPECT_EQ(is_resource_loaded(0x10000100), 1u);
    EXPECT_EQ(find_resource(0x10000400), 1u);
    EXPECT_EQ(find_resource(0x10000500), 0u);
}

TEST(ResourceLoader, LanguageFallbackTriesTheIdThenTheCurrentLanguageThenZeroThenOne) {
    struct Case {
        std::vector<uint32_t> languages_present;
        uint32_t expected_language;  // 0x10 when nothing is found
    };
    // The list is what the pack holds, the number what a request in language 0xF must find while
    // the current language is 3. {1, 0} gives 0, so the order inside the pack does not decide; {2,
    // 4} holds neither 3, 0 nor 1 and gives nothing. Language 0xF stands first in its row because
    // after its fallbacks it would count as a repeated id.
    const Case cases[] = {
        {{0xF, 3, 0, 1}, 0xF}, {{3, 0, 1}, 3}, {{0, 1}, 0}, {{1, 0}, 0}, {{1}, 1}, {{2, 4}, 0x10}, {{}, 0x10},
    };
    auto make_id = [](uint32_t case_index, uint32_t language) {
        // The case index is part of the id, so a case cannot find another's resource.
        return io::set_resource_language(0x10000040 + case_index, language);
    };
    PackFolder packs;
    tools::PackDescription description;
    for (uint32_t index = 0; index < std::size(cases); ++index) {
        for (const uint32_t language : cases[index].languages_present) {
            description.resources.push_back(
                make_resource(make_id(index, language), make_text_bytes(2000, index * 16 + language)));
        }
    }
    packs.add_pack("languages.pack", description);
    // Language 3 is in force before the loader starts and outlasts it.
    test::LanguageScope language(3);
    RunningLoader running(packs);

    ResourceLoader& loader = get_loader();
    for (const tools::PackResource& resource : description.resources) {
        expect_loaded(resource);
    }
    for (uint32_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        const ResourceInfo* const found = loader.find_resource(make_id(index, 0xF));
        if (cases[index].expected_language == 0x10) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, make_id(index, cases[index].expected_language));
        // Both lookups must return the same record, not just equal ones.
        EXPECT_EQ(&loader.get_resource_info(make_id(index, 0xF)), found);
    }
    // Only language 0xF falls back.
    EXPECT_EQ(loader.find_resource(make_id(1, 4)), nullptr);
    // Case 1 holds 3, 0 and 1, yet asking for 4 or 2 finds nothing.
    EXPECT_EQ(loader.find_resource(make_id(1, 2)), nullptr);
}

TEST(ResourceLoader, UnknownIdIsFatal) {
    PackFolder packs;
    packs.add_pack("empty.pack", {});
    const test::ChildResult result = test::run_in_child([&] {
        // The loader is started inside the child, because the fatal error ends the process.
        RunningLoader running(packs);
        get_loader().get_resource_info(0x1F0000AB);
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("zolt: fatal error: resource 0x1f0000ab not found\n"), std::string::npos)
        << result.standard_error;
}

TEST(ResourceLoader, MarkedPacksLoadStepByStepAndUnmarkedOnesLeaveWithTheShake) {
    PackFolder packs;
    tools::PackDescription start{0, io::pack_engine_version, {make_resource(0x10000001, make_text_bytes(9000, 1))}};
    // Keys 0x105 and 0x205 share the low byte, so mask 0xFF with key 0x05 matches both, while the
    // full mask tells them apart. The start pack has key 0 and is loaded at start.
    tools::PackDescription first{0x105, io::pack_engine_version, {}};
    tools::PackDescription second{0x205, io::pack_engine_version, {}};
    for (uint32_t index = 0; index < 24; ++index) {
        first.resources.push_back(make_resource(0x10001000 + index, make_text_bytes(60000, index), index % 8));
        // Resources alternate between pool types 3 and 0, and exponent 6 asks for 64-byte
        // alignment.
        second.resources.push_back(
            make_resource(0x10002000 + index, make_random_bytes(30000, index), 6, index % 2 == 0 ? 3 : 0));
    }
    // A version differing from the engine's only in its low 21 bits is fine.
    second.version = io::pack_engine_version | 0x1FFFFF;
    packs.add_pack("start.pack", start);
    packs.add_pack("first.pack", first);
    packs.add_pack("second.pack", second);
    RunningLoader running(packs);
    ResourceLoader& loader = get_loader();
    expect_loaded(start.resources[0]);
    // Until a pack is marked its directory stays unread, so its ids are unknown.
    EXPECT_EQ(find_resource(0x10001000), 0u);

    mark_resource_packs(0x05, 0xFF);
    // The directories were read and loads queued: not done yet.
    EXPECT_EQ(apply_resource_marks(0), 0u);
    ASSERT_TRUE(step_until_loaded());
    for (const auto* description : {&first, &second}) {
        for (const tools::PackResource& resource : description->resources) {
            expect_loaded(resource);
        }
    }
    // Marking what is loaded already leaves nothing to do.
    mark_resource_packs(0x105, 0xFFFFFFFF);
    EXPECT_EQ(apply_resource_marks(0), 1u);

    unmark_resource_packs(0x105, 0xFFFFFFFF);
    // The shake after the unmarking drops the 24 resources of the first pack and leaves 1 + 24 =
    // 25.
    loader.shake_resources();
    EXPECT_EQ(loader.get_resource_count(), 1u + second.resources.size());
    EXPECT_EQ(find_resource(0x10001000), 0u);
    expect_loaded(start.resources[0]);
    for (const tools::PackResource& resource : second.resources) {
        expect_loaded(resource);
        // Moving a block down must keep its alignment.
        EXPECT_TRUE(is_aligned(ResourceLoader::get_resource_memory(loader.get_resource_info(resource.id)), 64));
    }
    // Every kept block slid down: each pool is one free block at its top.
    const auto general_free = test::get_free_blocks(loader.get_general_pool());
    const auto second_free = test::get_free_blocks(loader.get_second_pool());
    ASSERT_EQ(general_free.size(), 1u);
    ASSERT_EQ(second_free.size(), 1u);
    // Each pair is an offset and a size, so a sum equal to the pool's size means that the free
    // block ends at the top.
    EXPECT_EQ(general_free[0].first + general_free[0].second, general_resource_pool_size);
    EXPECT_EQ(second_free[0].first + second_free[0].second, second_resource_pool_size);

    // Marked again, the pack's directory is read again.
    EXPECT_EQ(apply_resource_marks(1), 1u);
    // The pack is still unmarked here, so a finished apply leaves it out.
    EXPECT_EQ(find_resource(0x10001000), 0u);
    mark_resource_packs(0x105, 0xFFFFFFFF);
    // Argument 1 waits until the loads are done, so the resources can be checked at once.
    EXPECT_EQ(apply_resource_marks(1), 1u);
    for (const tools::PackResource& resource : first.resources) {
        expect_loaded(resource);
    }
}

TEST(ResourceLoader, ShakeWaitsForLoadsInFlightAndLosesNothing) {
    PackFolder packs;
    tools::PackDescription old_pack{1, io::pack_engine_version, {}};
    tools::PackDescription new_pack{2, io::pack_engine_version, {}};
    const uint32_t pool_types[] = {0, 2, io::pool_type_second};
    for (uint32_t index = 0; index < 8; ++index) {
        // These 1.6 MB enter the general pool first, so dropping them leaves a gap below blocks
        // whose loads may still be running.
        old_pack.resources.push_back(make_resource(0x10003000 + index, make_text_bytes(200000, index), 6));
    }
    for (uint32_t index = 0; index < 16; ++index) {
        new_pack.resources.push_back(
            make_resource(0x10004000 + index, make_text_bytes(1 << 20, 50 + index), index % 10, pool_types[index % 3]));
    }
    packs.add_pack("old.pack", old_pack);
    packs.add_pack("new.pack", new_pack);
    RunningLoader running(packs);
    ResourceLoader& loader = get_loader();
    // These methods take the mask before the key, the reverse of mark_resource_packs.
    loader.mark_packs(0xFFFFFFFF, 1);
    loader.load_marked_packs();

    loader.mark_packs(0xFFFFFFFF, 2);
    // False means that loads are outstanding, which is the state the shake must meet.
    EXPECT_FALSE(loader.load_marked_packs_step());
    loader.unmark_packs(0xFFFFFFFF, 1);
    loader.shake_resources();
    // The shake must have waited: a load finishing later would write to an address its block has
    // left.
    EXPECT_FALSE(loader.is_busy());
    EXPECT_EQ(loader.find_resource(0x10003000), nullptr);
    for (const tools::PackResource& resource : new_pack.resources) {
        expect_loaded(resource);
        const ResourceInfo& info = loader.get_resource_info(resource.id);
        // The low four bits of the flags are the alignment exponent.
        EXPECT_TRUE(is_aligned(ResourceLoader::get_resource_memory(info), 1u << (info.flags & 0xF)));
    }
    EXPECT_EQ(test::get_free_blocks(loader.get_general_pool()).size(), 1u);
    // The shake has already seen the loads through, so the next step finds nothing to do.
    EXPECT_TRUE(loader.load_marked_packs_step());
}

TEST(ResourceLoader, LoaderThreadEndsOnlyWhenStopped) {
    PackFolder packs;
    tools::PackDescription later{1, io::pack_engine_version, {make_resource(0x10005000, make_text_bytes(5000, 5))}};
    packs.add_pack("later.pack", later);
    RunningLoader running(packs);
    ResourceLoader& loader = get_loader();

    // A wake with nothing pending is a pass like any other.
    ResourceLoaderTestAccess::wake_loader_thread(loader);
    EXPECT_TRUE(ResourceLoaderTestAccess::wait_for_pass(loader, 10000));
    ResourceLoaderTestAccess::wake_loader_thread(loader);
    ResourceLoaderTestAccess::wake_loader_thread(loader);
    // Two wakes in a row may merge into one pass, so only one is awaited.
    EXPECT_TRUE(ResourceLoaderTestAccess::wait_for_pass(loader, 10000));
    EXPECT_TRUE(ResourceLoaderTestAccess::is_thread_running(loader));

    loader.mark_packs(0xFFFFFFFF, 1);
    // After the idle wakes the thread must still take real work.
    ASSERT_TRUE(step_until_loaded());
    expect_loaded(later.resources[0]);

    loader.shutdown();
    EXPECT_FALSE(ResourceLoaderTestAccess::is_thread_running(loader));
    EXPECT_EQ(loader.get_resource_count(), 0u);
    EXPECT_EQ(loader.get_pack_count(), 0u);
    const auto general_free = test::get_free_blocks(loader.get_general_pool());
    ASSERT_EQ(general_free.size(), 1u);
    // One free block of the pool's full size shows that shutdown gave back what the general pool
    // held.
    EXPECT_EQ(general_free[0].second, general_resource_pool_size);
}

// The children below end through exit, so they are fresh processes, not
// forks: a fork would carry the wait states of threads earlier tests left
// running, and their libraries' exit handlers would wait on them for ever.
// The parent keeps the packs; the child reads the list it names.
constexpr const char* child_pack_list_variable = "ZOLT_TEST_PACK_LIST";

// The child runs the same test again and finds the list's path in the environment. The caller's
// folder must live until this returns.
test::ChildResult read_packs_in_child(PackFolder& packs) {
    packs.write_pack_list();
    return test::run_current_test_in_child({std::string(child_pack_list_variable) + "=" + packs.get_list_path()});
}

void read_child_pack_list() {
    // The loader reads the list named by the global pack_list, which here points into the
    // environment of the child.
    pack_list = std::getenv(child_pack_list_variable);
    get_loader().read_pack_list();
}

TEST(ResourceLoader, AProcessEndingWithoutShutdownEndsTheLoaderThreadToo) {
    if (test::is_test_child_process()) {
        // Without shutdown the static loader's events were destroyed under
        // the waiting thread and the exit never returned.
        read_child_pack_list();
        std::fflush(stdout);
        std::exit(0);
    }
    PackFolder packs;
    packs.add_pack("empty.pack", {});
    const test::ChildResult result = read_packs_in_child(packs);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

TEST(ResourceLoader, ASecondReadOfThePackListReplacesTheRunningLoader) {
    if (test::is_test_child_process()) {
        // Two loader threads on one work event made the shutdown wait for
        // ever; the alarm ends a child that hangs.
        alarm(20);
        read_child_pack_list();
        // No shutdown comes between the two reads, so the second must stop the first thread
        // itself.
        get_loader().read_pack_list();
        const core::ResourceInfo* const info = get_loader().find_resource(0x10000001);
        if (info == nullptr || test::read_memory(*info) != Bytes{1, 2, 3, 4}) {
            std::fprintf(stderr, "the second read lost the resource\n");
            std::exit(1);
        }
        get_loader().shutdown();
        std::fflush(stdout);
        std::exit(0);
    }
    PackFolder packs;
    tools::PackDescription description;
    description.resources.push_back({0x10000001, io::make_resource_flags(0, 0, false), {1, 2, 3, 4}});
    packs.add_pack("one.pack", description);
    const test::ChildResult result = read_packs_in_child(packs);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

TEST(ResourceLoader, SavedMarksComeBackWithTheirResources) {
    PackFolder packs;
    tools::PackDescription keyed[4];
    for (uint32_t key = 0; key < 4; ++key) {
        keyed[key].key = key;
        // One resource per key, its id ending in the key, so its presence shows which pack was
        // loaded.
        keyed[key].resources.push_back(make_resource(0x10006000 + key, make_text_bytes(7000, key), 3));
        packs.add_pack("key" + std::to_string(key) + ".pack", keyed[key]);
    }
    RunningLoader running(packs);
    ResourceLoader& loader = get_loader();
    loader.mark_packs(0xFFFFFFFF, 1);
    loader.mark_packs(0xFFFFFFFF, 3);
    loader.load_marked_packs();
    {
        storage::MemorySaveStream stream;
        // The number 2 links both sides: the save stream is gone before the load stream opens the
        // same number.
        ASSERT_TRUE(stream.open(2));
        loader.save_state(stream);
        ASSERT_TRUE(stream.finish());
    }
    // Mask 0 matches any key, so key 0 loses its mark too.
    loader.unmark_packs(0, 0);
    // Marks a pack that was not saved, so load_state has to clear key 2 as well as restore 0, 1
    // and 3.
    loader.mark_packs(0xFFFFFFFF, 2);
    loader.shake_resources();
    loader.load_marked_packs();
    EXPECT_EQ(loader.find_resource(0x10006001), nullptr);

    storage::MemoryLoadStream stream;
    ASSERT_TRUE(stream.open(2));
    // The loads must be done when this returns, as nothing steps the loader before the checks.
    ASSERT_TRUE(loader.load_state(stream));
    for (uint32_t key = 0; key < 4; ++key) {
        SCOPED_TRACE(key);
        // Key 0 was marked at start and saved with the others.
        const bool is_saved_mark = key != 2;
        // Packs were added in key order, so the key is also the pack's index.
        EXPECT_EQ((loader.get_pack(key).flags & pack_flag::marked) != 0, is_saved_mark);
        if (is_saved_mark) {
            expect_loaded(keyed[key].resources[0]);
        } else {
            EXPECT_EQ(loader.find_resource(0x10006000 + key), nullptr);
        }
    }
}

TEST(ResourceLoader, ReadsStoredBytesFromMemoryOrFromThePack) {
    PackFolder packs;
    const Bytes stored = make_random_bytes(4096, 11);
    const Bytes deferred = make_random_bytes(3000, 12);
    tools::PackDescription description{0, io::pack_engine_version, {}};
    description.resources.push_back(make_resource(0x10007000, stored, 0, 0, false, false));
    description.resources.push_back(make_resource(0x10007001, deferred, 0, io::pool_type_deferred, false, false));
    packs.add_pack("reads.pack", description);
    // The IO thread must run before the reader is used and stops only after the inner block has
    // destroyed reader and loader.
    io::start_io_thread();
    {
        RunningLoader running(packs);
        ResourceLoader& loader = get_loader();
        Bytes buffer(200);
        ASSERT_TRUE(loader.read_resource_sync(0x10007000, buffer.data(), 100, 200));
        EXPECT_EQ(buffer, Bytes(stored.begin() + 100, stored.begin() + 300));
        // 2800 + 200 = 3000 is exactly the end of the deferred resource, which comes from the pack
        // since it has no memory.
        ASSERT_TRUE(loader.read_resource_sync(0x10007001, buffer.data(), 2800, 200));
        EXPECT_EQ(buffer, Bytes(deferred.begin() + 2800, deferred.end()));
        // Past the end of the pack file: a quiet failure.
        EXPECT_FALSE(loader.read_resource_sync(0x10007001, buffer.data(), 2900, 200));

        io::AsyncFileReader reader(buffer.data());
        // The bytes may arrive after this returns, so the buffer must stay alive and unread until
        // the wait is over.
        loader.read_resource(reader, 0x10007001, 10, 200);
        ASSERT_TRUE(reader.wait_for_completion());
        EXPECT_EQ(buffer, Bytes(deferred.begin() + 10, deferred.begin() + 210));
        // A failed read's report names the pack it read from.
        loader.read_resource(reader, 0x10007001, 2900, 200);
        EXPECT_FALSE(reader.wait_for_completion());
        // With quiet_failure the call only returns false, while open_read ends the process, hence
        // the child below.
        EXPECT_FALSE(reader.handle_error(io::quiet_failure));
        const test::ChildResult report = test::run_in_child([&] { reader.handle_error(io::open_read); });
        EXPECT_EQ(report.exit_code, ExitCode::file_input_output);
        EXPECT_NE(report.standard_error.find("reads.pack: the file ends before the bytes asked for"), std::string::npos)
            << report.standard_error;
        EXPECT_EQ(report.standard_error.find("(unnamed file)"), std::string::npos);
    }
    io::stop_io_thread();
}

}  // namespace
}  // namespace zolt::core

/*
 * Exercises the IO thread, which runs queued reads and procedures one after another. A blocker
 * parks that thread in a procedure, so that work queued behind it is certain to be outstanding
 * while a test looks at it. The fixture starts the thread before a test and stops it afterwards,
 * and file bytes follow a formula, so each expected value can be computed from its offset. Misuse
 * that halts the program is run in child processes and judged by exit code and error text.
 */
#include "libs/io/io_thread.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/async_file_reader.h"
#include "libs/io/request.h"
#include "libs/io/temporary_folder.h"
#include "platform/system/event.h"
#include "platform/system/files.h"
#include "support/child_process.h"

namespace zolt::io {
namespace {

using test::TemporaryFolder;

// Holds the IO thread inside a procedure until released, so that what is
// queued behind it stays outstanding.
class IoThreadBlocker {
public:
    // Queued from the body, when both members are already built, since the IO thread may enter
    // block at once. Only work queued after this point is held back.
    IoThreadBlocker() { queue_io_procedure(block, reinterpret_cast<uintptr_t>(this)); }
    // The procedure must be done with this object before it goes.
    ~IoThreadBlocker() {
        // A test may have released it already; block waits only once, so a second set does no
        // harm.
        release();
        while (!left_.load()) {
            std::this_thread::yield();
        }
    }
    void release() { release_.set(); }

private:
    static void block(uintptr_t raw) {
        auto* blocker = reinterpret_cast<IoThreadBlocker*>(raw);
        blocker->release_.wait();
        // This must stay the last access to the blocker: once the flag is set the destructor may
        // return and the object is gone.
        blocker->left_.store(true);
    }
    platform::Event release_{true, false};
    std::atomic<bool> left_{false};
};

std::string make_counting_file(const TemporaryFolder& folder, uint32_t size) {
    std::string content(size, '\0');
    for (uint32_t index = 0; index < size; ++index) {
        // The second term shifts the pattern by one every 256 bytes; without it each such block
        // would be the same and a wrong offset could go unnoticed. Byte 500 is 500 * 7 + 1, cut to
        // eight bits. The function returns the path of the file.
        content[index] = static_cast<char>(index * 7 + index / 256);
    }
    return folder.write_file("pack.bin", content);
}

class IoThread : public ::testing::Test {
protected:
    void SetUp() override { start_io_thread(); }
    void TearDown() override {
        if (running_) {
            stop_io_thread();
        }
    }
    // For tests that need the thread gone before they end. Clearing the flag keeps TearDown from
    // stopping it again, which would halt the program.
    void stop() {
        stop_io_thread();
        running_ = false;
    }

private:
    bool running_ = true;
};

struct OrderCheck {
    // Points to the vector rather than to its elements, because the vector still grows while the
    // checks are being filled in.
    const std::vector<std::unique_ptr<Request>>* requests;
    uint32_t index;
    std::vector<uint32_t>* order;
};

// Runs on the IO thread right after request index: it must be done, and the
// next one not yet begun.
void check_order(uintptr_t raw) {
    const auto* check = reinterpret_cast<const OrderCheck*>(raw);
    const auto& requests = *check->requests;
    const bool this_done = requests[check->index]->event.is_signalled();
    // The last request has no successor, so only its own completion is checked.
    const bool next_waiting = check->index + 1 == requests.size() || !requests[check->index + 1]->event.is_signalled();
    if (this_done && next_waiting) {
        // Only a passed check is recorded, so a failure shows up as a short list. The vector needs
        // no lock: the IO thread alone writes it, and the test reads it after the thread has
        // stopped.
        check->order->push_back(check->index);
    }
}

TEST_F(IoThread, QueuedReadsCompleteOneAtATimeFirstInFirstOut) {
    TemporaryFolder folder;
    constexpr uint32_t count = 64;
    constexpr uint32_t chunk = 4096;
    const std::string content = test::read_file_bytes(make_counting_file(folder, count * chunk));
    Request file;
    file.do_open(folder.get_path("pack.bin").c_str(), open_read);
    ASSERT_TRUE(file.handle_error(file.flags));

    std::vector<std::unique_ptr<Request>> requests;
    // Buffers and checks get their full size up front, because the IO thread is given raw pointers
    // into them.
    std::vector<std::vector<char>> buffers(count, std::vector<char>(chunk));
    std::vector<OrderCheck> checks(count);
    std::vector<uint32_t> order;
    for (uint32_t index = 0; index < count; ++index) {
        requests.push_back(std::make_unique<Request>());
        requests.back()->handle = file.handle;
        // All requests share the handle that file opened, and the flag marks it as borrowed. file
        // is declared before them, so it is destroyed after them.
        requests.back()->flags = open_read | handle_not_owned;
        checks[index] = {&requests, index, &order};
    }
    {
        IoThreadBlocker blocker;
        // Reverse file order, so the queue order is not also the offset order.
        for (uint32_t index = 0; index < count; ++index) {
            const uint32_t offset = (count - 1 - index) * chunk;
            queue_request(buffers[index].data(), offset, requests[index].get(), chunk);
            // Each check sits directly behind its own read, so it runs before the next read can
            // begin.
            queue_io_procedure(check_order, reinterpret_cast<uintptr_t>(&checks[index]));
        }
        EXPECT_EQ(requests[0]->error, platform::pending_file_error);
        EXPECT_FALSE(requests[0]->event.is_signalled());
    }
    // The last event is waited for here and again in the loop, so a wait must not use up the
    // signal.
    requests.back()->event.wait();
    for (uint32_t index = 0; index < count; ++index) {
        requests[index]->event.wait();
        EXPECT_TRUE(requests[index]->handle_error(requests[index]->flags));
        EXPECT_EQ(std::string(buffers[index].data(), chunk), content.substr((count - 1 - index) * chunk, chunk));
    }
    // The last check runs after the last event is signalled, so order may still be growing until
    // the queue has drained.
    stop();
    ASSERT_EQ(order.size(), count);
    for (uint32_t index = 0; index < count; ++index) {
        EXPECT_EQ(order[index], index);
    }
}

TEST_F(IoThread, StopRunsWhatWasQueuedBeforeItThenJoinsAndStartsAgain) {
    std::atomic<bool> slow_done{false};
    queue_io_procedure(
        [](uintptr_t done) {
            // The delay makes it likely that the stop request arrives while this procedure is
            // still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            reinterpret_cast<std::atomic<bool>*>(done)->store(true);
        },
        reinterpret_cast<uintptr_t>(&slow_done));
    // Called directly rather than through the fixture, so running_ stays true and TearDown stops
    // the thread started below.
    stop_io_thread();
    EXPECT_TRUE(slow_done.load());

    start_io_thread();
    TemporaryFolder folder;
    Request request;
    request.do_open(make_counting_file(folder, 100).c_str(), open_read);
    char buffer[10];
    // Offset 90 plus 10 bytes ends exactly at the end of the file, which still counts as a
    // complete read.
    queue_request(buffer, 90, &request, 10);
    request.event.wait();
    EXPECT_TRUE(request.handle_error(request.flags));
    EXPECT_EQ(buffer[0], static_cast<char>(90 * 7));
}

// Were the file closed before the queued read ran, the read would fail and
// the IO thread would write into a destroyed request.
TEST_F(IoThread, RequestWaitsForItsQueuedReadBeforeClosing) {
    TemporaryFolder folder;
    char buffer[16] = {};
    IoThreadBlocker blocker;
    // A second thread has to release the blocker, because the test thread will be waiting in the
    // request's destructor; releasing it from there would never be reached. The delay gives the
    // destructor time to begin waiting.
    std::thread releaser([&blocker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        blocker.release();
    });
    {
        Request request;
        request.do_open(make_counting_file(folder, 100).c_str(), open_read);
        queue_request(buffer, 0, &request, 16);
    }
    // The releaser refers to the blocker, so it must finish before the blocker is destroyed.
    releaser.join();
    EXPECT_EQ(buffer[15], static_cast<char>(15 * 7));
}

TEST_F(IoThread, AsyncFileReaderReadsIntoItsBufferAndLeavesTheHandleOpen) {
    TemporaryFolder folder;
    platform::FileHandle handle;
    ASSERT_EQ(platform::open_file(make_counting_file(folder, 1000).c_str(), platform::FileAccess::read,
                                  platform::FileCreation::open_existing, &handle),
              0u);
    char buffer[100] = {};
    {
        AsyncFileReader reader(buffer);
        // A reader that has not started anything counts as complete.
        EXPECT_TRUE(reader.is_complete());
        EXPECT_EQ(reader.get_user_word(), 0u);
        {
            IoThreadBlocker blocker;
            reader.start_read(handle, 500, 100, "counting.bin");
            EXPECT_FALSE(reader.is_complete());
            // Cancelling does not withdraw the queued read: the wait below still succeeds and the
            // bytes arrive.
            reader.cancel_read();
        }
        EXPECT_TRUE(reader.wait_for_completion());
        EXPECT_TRUE(reader.is_complete());
        EXPECT_EQ(buffer[0], static_cast<char>(500 * 7 + 1));

        // Only 50 bytes remain after offset 950, and a short read is reported as a failure. The
        // same reader can be used again once its earlier read is complete.
        reader.start_read(handle, 950, 100, "counting.bin");
        EXPECT_FALSE(reader.wait_for_completion());
    }
    uint32_t transferred = 0;
    // The reader is gone by now, so a successful read shows that it left the caller's handle open.
    EXPECT_EQ(platform::read_file_at(handle, 0, buffer, 10, &transferred), 0u);
    EXPECT_EQ(transferred, 10u);
    platform::close_file(handle);
}

// Does not use the fixture, so the parent has no IO thread running and each case sets up its own
// state in the child.
TEST(IoThreadFailure, QueueingWithoutTheThreadAndDestroyingUnfinishedReadsHalt) {
    struct Case {
        const char* name;
        std::function<void()> act;
        ExitCode exit_code;
        const char* report;
    };
    const Case cases[] = {
        {"read queued before start",
         [] {
             Request request;
             char byte;
             queue_request(&byte, 0, &request, 1);
         },
         ExitCode::thread_or_window_class, "zolt: error: Can not queue an APC.\n"},
        {"stop without start", [] { stop_io_thread(); }, ExitCode::thread_or_window_class,
         "zolt: error: Can not queue an APC.\n"},
        {"read queued after stop",
         [] {
             start_io_thread();
             stop_io_thread();
             Request request;
             char byte;
             queue_request(&byte, 0, &request, 1);
         },
         ExitCode::thread_or_window_class, "zolt: error: Can not queue an APC.\n"},
        {"reader destroyed with its read outstanding",
         [] {
             start_io_thread();
             // Holds the read in the queue, so it is certain to be unfinished when the reader is
             // deleted. The invalid handle does not matter, as the program halts before the read
             // is run.
             IoThreadBlocker blocker;
             char byte;
             auto* reader = new AsyncFileReader(&byte);
             reader->start_read(platform::invalid_file_handle, 0, 1, "none.bin");
             delete reader;
         },
         ExitCode::crash, "zolt: fatal error: destroying unfinished IO request 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ChildResult result = test::run_in_child([&] {
            c.act();
            // Reached only if the call returned instead of halting; the last check looks for this
            // text.
            std::fprintf(stderr, "went on\n");
        });
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.report), std::string::npos) << result.standard_error;
        EXPECT_EQ(result.standard_error.find("went on"), std::string::npos);
    }
}

}  // namespace
}  // namespace zolt::io

/*
 * Checks the crash reporter by making child processes die on purpose and reading what they leave
 * behind. run_crash is the common path: the child redirects its documents folder, installs the
 * handlers, runs an optional preparation and then the crash, after which the parent reads
 * ERROR.TXT and judges its text and the exit code. The crashing code sits in small functions that
 * stay out of line, because the report is searched for their names. Each test works in fresh
 * temporary folders, so a report can only come from the run being checked.
 */
#include "libs/system/crash_report.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "libs/io/temporary_folder.h"
#include "libs/utility/fatal_error.h"
#include "platform/system/crash_signals.h"
#include "support/child_process.h"

namespace zolt {
namespace {

using test::TemporaryFolder;

// Each crashes in its own frame, so the report's call stack must name it.
__attribute__((noinline)) void crash_by_bad_write() {
    *reinterpret_cast<volatile int*>(0x10) = 1;
}
// Raised rather than provoked by a bad mapping: raise delivers the signal to the calling thread
// before it returns, so this function is still on the stack when the handler looks.
__attribute__((noinline)) void crash_by_bus_error() {
    std::raise(SIGBUS);
}
// Raising SIGFPE works on every processor, while an integer division by zero yields a plain result
// on some of them.
__attribute__((noinline)) void crash_by_arithmetic_fault() {
    std::raise(SIGFPE);
}
// On x86 the trap is an undefined instruction and arrives as SIGILL, which is what the table of
// cases expects. Other processors may deliver another signal for it.
__attribute__((noinline)) void crash_by_illegal_instruction() {
    __builtin_trap();
}
// abort raises SIGABRT first, so an installed handler gets its turn. Were the handler to return,
// abort would still kill the process and there would be no exit code to compare.
__attribute__((noinline)) void crash_by_abort() {
    std::abort();
}
// Never reached, so the recursion only ends in the guard page.
volatile uint32_t recursion_limit = 0xFFFFFFFF;
// With an 8 MiB stack and more than 256 bytes in each frame, the recursion ends before 32768
// calls, far below recursion_limit.
__attribute__((noinline)) uint32_t recurse_without_end(uint32_t depth) {
    volatile uint8_t frame[256];
    // The volatile write touches the stack in each call, at a varying place: depth 300 writes
    // frame[44]. As a frame is much smaller than a page, the recursion cannot step over the guard
    // page unnoticed.
    frame[depth % sizeof frame] = static_cast<uint8_t>(depth);
    if (depth == recursion_limit) {
        return 0;
    }
    // The addition after the call keeps this from being a tail call, which could become a loop
    // that uses no stack.
    return recurse_without_end(depth + 1) + frame[0];
}
// Recurses until the stack has less room left than a signal's frame, then
// raises a signal whose handler runs on that stack: the kernel can only turn
// it into a fault without an address.
__attribute__((noinline)) uint32_t recurse_to_stack_end(uintptr_t stack_low) {
    // Kept small so that one call moves down by far less than the 768 bytes tested below. A large
    // frame could jump past that margin and overflow the stack before the signal is raised.
    volatile uint8_t frame[64];
    frame[0] = 1;
    // With stack_low at 0x10000 the calls go on while the frame lies above 0x10300, and the first
    // one at or below that address raises the signal.
    if (reinterpret_cast<uintptr_t>(&frame[0]) > stack_low + 768) {
        return recurse_to_stack_end(stack_low) + frame[0];
    }
    std::raise(SIGUSR1);
    return frame[0];
}
void* fill_own_stack_then_raise(void*) {
    // An alternate signal stack belongs to a single thread, so the preparation is made on this
    // thread, and before the stack is full, since an ordinary call has no room afterwards.
    platform::prepare_thread_for_crash_signals();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    void* low = nullptr;
    size_t size = 0;
    // Yields the lowest address of the stack, which is the end that the recursion approaches as
    // the stack grows downwards.
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    // Bound now, so that the raise at the end needs no stack of the loader's.
    std::raise(0);
    recurse_to_stack_end(reinterpret_cast<uintptr_t>(low));
    return nullptr;
}
__attribute__((noinline)) void crash_by_signal_on_a_full_stack() {
    // The handler does nothing, but it has to exist: the default action would kill the process,
    // and an ignored signal needs no frame. signal() does not ask for the alternate stack, so the
    // kernel must use the full one.
    signal(SIGUSR1, [](int) {});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A thread of its own has a stack of fixed size, whose low end is known in advance, while the
    // main thread's stack grows on demand. 256 KiB is also filled quickly.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    pthread_create(&thread, &attributes, fill_own_stack_then_raise, nullptr);
    // Holds the main thread here until the fault ends the process. Without it the child could
    // finish normally first.
    pthread_join(thread, nullptr);
}
// The stack's limit is the test's, not the shell's: an unlimited stack would
// grow for minutes before reaching anything.
void limit_stack_size() {
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    // Only the soft limit changes. The kernel consults it whenever the main stack grows, so it
    // takes effect in the running process.
    limit.rlim_cur = 8u << 20;
    setrlimit(RLIMIT_STACK, &limit);
}
__attribute__((noinline)) void crash_by_stack_overflow() {
    limit_stack_size();
    recurse_without_end(0);
}
// The number shows that the arguments are formatted into the report, which must read "the panic of
// test 7".
__attribute__((noinline)) void crash_by_panic() {
    ZOLT_PANIC("the panic of test %d", 7);
}

// The report holds the file's raw bytes, with byte order mark and CRLF line ends, and the folder
// is kept so that a test can look for other files beside it.
struct CrashRun {
    test::ChildResult result;
    std::string report;
    std::string folder;
};

// The child points the documents folder at a fresh folder, installs the
// handlers as the program's entry does, prepares and crashes.
CrashRun run_crash(const TemporaryFolder& documents, void (*crash)(), void (*prepare)() = nullptr) {
    CrashRun run;
    // The environment, the handlers and whatever prepare changes stay in the child, so one run
    // cannot influence the next or the test program itself.
    run.result = test::run_in_child([&] {
        setenv("XDG_DOCUMENTS_DIR", documents.get_folder().c_str(), 1);
        install_crash_report_handlers();
        // Runs after the handlers are installed, so it can add to their setup, and on the thread
        // that then crashes, which matters for a lock taken here.
        if (prepare != nullptr) {
            prepare();
        }
        crash();
    });
    // The same folder that the child derives from XDG_DOCUMENTS_DIR. It has to follow any change
    // to the reporter's folder names.
    run.folder = documents.get_path("Harlune/Quorvane/Debug");
    run.report = test::read_file_bytes(run.folder + "/ERROR.TXT");
    return run;
}

// function is the name looked for in the call stack, which need not be the crash function itself:
// the stack overflow is found in recurse_without_end, below crash_by_stack_overflow.
struct SignalCase {
    const char* name;
    void (*crash)();
    const char* function;
    const char* exception;
};

TEST(CrashReport, EachFatalSignalWritesOneReportNamingTheFaultingFunctionAndEndsWith43) {
    const SignalCase cases[] = {
        {"segmentation fault", crash_by_bad_write, "crash_by_bad_write", "ACCESS_VIOLATION (C0000005)"},
        {"bus error", crash_by_bus_error, "crash_by_bus_error", "IN_PAGE_ERROR (C0000006)"},
        {"arithmetic fault", crash_by_arithmetic_fault, "crash_by_arithmetic_fault", "INT_DIVIDE_BY_ZERO (C0000094)"},
        {"illegal instruction", crash_by_illegal_instruction, "crash_by_illegal_instruction",
         "ILLEGAL_INSTRUCTION (C000001D)"},
        {"abort", crash_by_abort, "crash_by_abort", "Exception code: 40000015\r\n"},
        {"stack overflow", crash_by_stack_overflow, "recurse_without_end", "STACK_OVERFLOW (C00000FD)"},
        {"signal on a full stack", crash_by_signal_on_a_full_stack, "recurse_to_stack_end",
         "STACK_OVERFLOW (C00000FD)"},
    };
    for (const SignalCase& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryFolder documents;
        const CrashRun run = run_crash(documents, row.crash);
        // A process killed by its signal has no exit code, so these two checks together show that
        // the handler ended the process itself.
        EXPECT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exit_code, ExitCode::crash);
        // A failed assertion leaves the whole test, so the remaining rows are not run once a
        // report is missing.
        ASSERT_GE(run.report.size(), 3u);
        // The UTF-8 byte order mark.
        EXPECT_EQ(run.report.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(test::count_occurrences(run.report, "Crash information:\r\n"), 1u);
        EXPECT_NE(run.report.find("Fault message:\r\nA Win32 exception has occured.\r\n"), std::string::npos);
        EXPECT_NE(run.report.find("Process exit code: 43\r\nReporting thread: "), std::string::npos);
        EXPECT_NE(run.report.find(row.exception), std::string::npos) << run.report;
        // Its own raise is no signal from outside.
        EXPECT_EQ(run.report.find("Signal sent by"), std::string::npos) << run.report;
        // The function's name is searched from this heading on, so that a mention earlier in the
        // report, as in the exception's details, cannot pass for a stack entry.
        const size_t call_stack = run.report.find("Call stack:\r\n===========\r\n");
        ASSERT_NE(call_stack, std::string::npos);
        EXPECT_NE(run.report.find(row.function, call_stack), std::string::npos) << run.report;
        EXPECT_NE(run.report.find("Engine version: 0x10200000\r\n"), std::string::npos);
        // The report is the only file in the folder: no dump is made unless asked for, and nothing
        // temporary stays behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.folder), {}), 1);
    }
}

// A fault's signal that another process sends: the report names that
// process, by its program and its id.
__attribute__((noinline)) void crash_by_another_process() {
    // Taken before the fork, because getpid in the sender would return the sender's own id.
    const pid_t self = getpid();
    const pid_t sender = fork();
    if (sender == 0) {
        kill(self, SIGSEGV);
        // Leaves without running the exit handlers or flushing the buffers that the sender
        // inherited as copies.
        _exit(0);
    }
    // pause returns once a signal has been handled, so the loop keeps this function from returning
    // and letting the child end normally.
    for (;;) {
        pause();
    }
}

TEST(CrashReport, ASignalFromAnotherProcessNamesItsSender) {
    TemporaryFolder documents;
    const CrashRun run = run_crash(documents, crash_by_another_process);
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exit_code, ExitCode::crash);
    // Code 0 is what kill() leaves in the signal's information, while a real fault carries a
    // positive code. The sender is a fork of the test program and so shares its name. Its id is
    // not known here, so the text is compared only up to it.
    EXPECT_NE(run.report.find("Signal: SIGSEGV (11), code 0\r\nSignal sent by: zolt_tests (process "),
              std::string::npos)
        << run.report;
}

TEST(CrashReport, TheSectionsComeInTheirOrderWithoutBanners) {
    TemporaryFolder documents;
    const CrashRun run = run_crash(documents, crash_by_bad_write);
    // Starting from 0 is enough even for the first title, since the byte order mark keeps it from
    // standing at position 0.
    size_t previous = 0;
    for (const char* title : {"System information:\r\n", "Crash information:\r\n", "Exception information:\r\n",
                              "Call stack:\r\n", "Stack information:\r\n", "Loaded modules:\r\n"}) {
        const size_t position = run.report.find(title);
        ASSERT_NE(position, std::string::npos) << title;
        EXPECT_GT(position, previous) << title;
        previous = position;
    }
    // The banners in capitals belong to the mini dump, which wraps the same report in them.
    EXPECT_EQ(run.report.find("CRASH INFORMATION"), std::string::npos);
    // The faulting write's routine, and the line at the stack pointer.
    EXPECT_NE(run.report.find("Fault routine: "), std::string::npos);
    EXPECT_EQ(test::count_occurrences(run.report, "\r\n>0x"), 1u);
}

TEST(CrashReport, FatalErrorsReportTheThreadsCodeWithoutAnExceptionSection) {
    struct ErrorCase {
        const char* name;
        void (*crash)();
        ExitCode exit_code;
        const char* message;
    };
    const ErrorCase cases[] = {
        {"panic with the default code", crash_by_panic, ExitCode::crash, "the panic of test 7"},
        {"error with the save folder's code",
         [] {
             // Has to come before the error, which ends the process with the code set at that
             // moment. The row expects this code both from the process and in the report's text.
             set_fatal_exit_code(ExitCode::save_folder);
             ZOLT_ERROR("the save folder is gone");
         },
         ExitCode::save_folder, "the save folder is gone"},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryFolder documents;
        const CrashRun run = run_crash(documents, row.crash);
        EXPECT_EQ(run.result.exit_code, row.exit_code);
        EXPECT_NE(run.report.find(std::string("Fault message:\r\n") + row.message + "\r\n"), std::string::npos);
        EXPECT_NE(run.report.find("Process exit code: " + std::to_string(get_exit_code_number(row.exit_code))),
                  std::string::npos);
        // That section describes a signal's fault, and these errors are raised by the program
        // itself.
        EXPECT_EQ(run.report.find("Exception information:"), std::string::npos);
        EXPECT_NE(run.report.find("Call stack:"), std::string::npos);
    }
    TemporaryFolder documents;
    // A separate run for the function's name, because one of the rows above crashes in a lambda,
    // which has no name to look for.
    const CrashRun run = run_crash(documents, crash_by_panic);
    // If the heading is missing, the inner search yields npos and the outer one then finds
    // nothing, so the check fails instead of passing by accident.
    EXPECT_NE(run.report.find("crash_by_panic", run.report.find("Call stack:")), std::string::npos);
    EXPECT_NE(run.report.find("Source file name: "), std::string::npos);
}

TEST(CrashReport, RecentDiagnosticMessagesGoIntoTheReport) {
    TemporaryFolder documents;
    // The lambda captures nothing and so converts to the plain function pointer that run_crash
    // takes.
    const CrashRun run = run_crash(documents, crash_by_bad_write, [] {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "texture %d is missing", 12);
    });
    EXPECT_NE(run.report.find("Recent diagnostic messages:"), std::string::npos);
    EXPECT_NE(run.report.find("warning: texture 12 is missing\r\n"), std::string::npos);
}

TEST(CrashReport, DumpSwitchesCountByPresenceAndDisablingWins) {
    TemporaryFolder documents;
    // The full dump is both forced with "1" and disabled with an empty value, and stays disabled.
    // The mini dump is forced by an empty value alone and is still written.
    const CrashRun run = run_crash(documents, crash_by_bad_write, [] {
        setenv("ZOLT_FORCE_FULL_DUMP", "1", 1);
        setenv("ZOLT_DISABLE_FULL_DUMP", "", 1);
        setenv("ZOLT_FORCE_MINI_DUMP", "", 1);
    });
    EXPECT_EQ(run.result.exit_code, ExitCode::crash);
    EXPECT_NE(run.report.find("Full dump generation was explicitly DISABLED. Remove environment variable "
                              "ZOLT_DISABLE_FULL_DUMP to restore default behavior.\r\n"),
              std::string::npos);
    EXPECT_NE(run.report.find("Crash mini dump file name: " + run.folder + "/ERROR_mini.DMP\r\n"), std::string::npos);
    // The mini dump holds the report between the banners.
    const std::string dump = test::read_file_bytes(run.folder + "/ERROR_mini.DMP");
    // rfind from position 0 can only match at the very start, so this is a test for a prefix. It
    // also shows that no byte order mark precedes the banner.
    EXPECT_EQ(dump.rfind("**************************\r\n*** CRASH INFORMATION ****\r\n", 0), 0u);
    EXPECT_NE(dump.find("Crash information:\r\n"), std::string::npos);
    EXPECT_NE(dump.find("*** END OF CRASH INFORMATION ****"), std::string::npos);

    TemporaryFolder plain;
    // The switches were set in the first child only, so this run shows the defaults.
    const CrashRun without = run_crash(plain, crash_by_bad_write);
    EXPECT_NE(without.report.find("Mini dump was NOT generated by default."), std::string::npos);
    EXPECT_NE(without.report.find("Full dump was NOT generated by default."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(without.folder + "/ERROR_mini.DMP"));
}

// The display's lock, held by the thread that faults as an X call holds
// the connection's.
std::mutex display_lock;
// The restorer is a plain function without arguments, so the path reaches it through a global. The
// parent fills it in before the child starts, and the child inherits the contents.
char restorer_mark_path[512];

void restore_display_behind_the_lock() {
    // The mark is made before the lock is tried, since nothing after the lock is reached. It
    // proves that the restorer was called.
    const int mark = open(restorer_mark_path, O_CREAT | O_WRONLY, 0644);
    close(mark);
    // The thread that faulted still holds the lock, so the restorer stays stuck here.
    const std::lock_guard<std::mutex> hold(display_lock);
}

// A game that faults inside a display call: the desktop cannot come back,
// yet the report is written and the process ends, so the launcher can say
// so instead of waiting on a frozen game.
TEST(CrashReport, ADisplayThatCannotBeRestoredDoesNotHoldUpTheReport) {
    TemporaryFolder documents;
    const std::string mark = documents.get_path("restorer_ran");
    std::snprintf(restorer_mark_path, sizeof restorer_mark_path, "%s", mark.c_str());
    const CrashRun run = run_crash(documents, crash_by_bad_write, [] {
        set_crash_display_restorer(&restore_display_behind_the_lock);
        display_lock.lock();
    });
    // Without this check the test would also pass if the restorer were never called, which would
    // say nothing about one that hangs.
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exit_code, ExitCode::crash);
    EXPECT_NE(run.report.find("crash_by_bad_write"), std::string::npos) << run.report;
}

TEST(CrashReport, TwoThreadsCrashingAtOnceWriteOneReport) {
    TemporaryFolder documents;
    // Either thread may fault first. The later one must neither add a second report nor end the
    // process while the first is still writing, hence the checks for a single heading and for the
    // function's name.
    const CrashRun run = run_crash(documents, [] {
        std::thread first(crash_by_bad_write);
        std::thread second(crash_by_bad_write);
        first.join();
        second.join();
    });
    EXPECT_EQ(run.result.exit_code, ExitCode::crash);
    EXPECT_EQ(test::count_occurrences(run.report, "Crash information:\r\n"), 1u);
    EXPECT_NE(run.report.find("crash_by_bad_write"), std::string::npos);
}

TEST(CrashReport, AFaultWhileTheReportIsWrittenGivesItUpWith43) {
    TemporaryFolder documents;
    const CrashRun run = run_crash(documents, [] {
        // A message that cannot be read faults the report's own writer.
        raise_fatal_error_exception(reinterpret_cast<const char*>(0x10), nullptr, nullptr, 0, false);
    });
    // The second fault must end the process with the usual code rather than start another report.
    // The report's text is not checked, as the writer is interrupted midway, so the message on
    // standard error is the evidence.
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exit_code, ExitCode::crash);
    EXPECT_NE(run.result.standard_error.find("the program is broken much more than anyone could ever imagine"),
              std::string::npos);
}

}  // namespace
}  // namespace zolt

#pragma once
// Runs code or a program in a child process and collects how it ended, for
// tests of paths that end the process.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "libs/system/exit_code.h"

namespace zolt::test {

struct ChildResult {
    bool exited = false;  // ended through exit, not a signal
    int exit_code = -1;
    int signal = 0;
    std::string standard_output;
    std::string standard_error;
};

// Forks; the child runs body and then exits with 0. An exit in the child
// ends it without the process's exit handlers and static destructors, which
// belong to threads the copy does not have; a child that must run them
// starts fresh (run_current_test_in_child).
ChildResult run_in_child(const std::function<void()>& body);

struct ProgramRun {
    std::vector<std::string> arguments;              // without the program path
    std::vector<std::string> environment_overrides;  // NAME=value
    std::string working_folder;                      // empty: the test's own
    // When above 0, SIGTERM is sent after this many milliseconds, or as soon
    // as terminate_when (when given) answers true, whichever comes first.
    int terminate_after_milliseconds = 0;
    std::function<bool()> terminate_when;
    // Only a guard against a program that never ends, killed with what it
    // started: a loaded machine slows a game's start several times over.
    int timeout_milliseconds = 120000;
    // Called with the standard error so far each time more of it arrives,
    // for tests that act on what the program says while it runs.
    std::function<void(const std::string& standard_error)> watch_standard_error;
};

ChildResult run_program(const std::string& path, const ProgramRun& run);

// Runs the running test again, alone, in a fresh process of the test program
// with the environment overrides (NAME=value) set from its start; there,
// is_test_child_process() answers true. For children that must start clean:
// a fork copies other threads' locks and wait states but not the threads, so
// a forked child that ends through exit runs the exit handlers of libraries
// whose threads earlier tests left running (the GL driver's queues), and
// those wait for ever on threads it does not have.
ChildResult run_current_test_in_child(std::vector<std::string> environment_overrides = {});
bool is_test_child_process();

// For tests that run the whole game in a forked child: a fork of a process
// whose earlier tests drew with the GL driver inherits the driver's state
// without its threads, and the child's first draw waits for ever. In a
// process that is not fresh the test runs again in a fresh process, its pass
// is expected and the answer is true; in a fresh process the answer is false
// and the test goes on where it is:
//     if (test::run_in_fresh_process()) return;
// With FreshProcess::suite, the suite's first test runs every test of the
// suite this run selected in one fresh process, for suites that share costly
// work (a suite's set-up then does it only where is_fresh_process()); each
// test then expects its own pass there.
enum class FreshProcess { test, suite };
bool run_in_fresh_process(FreshProcess scope = FreshProcess::test);
// Whether a fork of this process can run the whole game: a process
// run_in_fresh_process started, or one that has never loaded the GL driver
// and runs no other thread (a ctest process of a whole-game suite), which
// spares that suite a second start of the test program. Once false, false
// for the rest of the process.
bool is_fresh_process();
// Whether the child's output shows its one test passing.
bool child_test_passed(const ChildResult& result);

// This process's environment with the assignments (NAME=value) in place of
// the variables they name, as the strings and the null-ended list execve
// takes. Made before a fork: a child of a process with other threads must
// not allocate before it execs, or it may wait forever on a lock.
struct ChildEnvironment {
    explicit ChildEnvironment(const std::vector<std::string>& assignments);
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// What a shell command prints on its standard output, without the trailing
// line ends and spaces.
std::string read_command_output(const std::string& command);

// Counts the non-overlapping occurrences of needle in text.
size_t count_occurrences(const std::string& text, const std::string& needle);

}  // namespace zolt::test

namespace zolt {

// So that a test compares how a child ended with the game program's exit codes
// by name, and a failure prints the number.
inline bool operator==(int number, ExitCode code) {
    return number >= 0 && static_cast<uint32_t>(number) == get_exit_code_number(code);
}
inline void PrintTo(ExitCode code, std::ostream* stream) {
    *stream << get_exit_code_number(code);
}

}  // namespace zolt

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace zolt::test {
namespace {
constexpr const char* child_marker = "ZOLT_TEST_CHILD";

// True once the process catches SIGTERM, so a terminate request is not lost
// to the default action while the program is still starting.
bool is_catching_terminate(pid_t child) {
    const std::string path = "/proc/" + std::to_string(child) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (status == nullptr) {
        return false;
    }
    char line[256];
    unsigned long long caught = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "SigCgt: %llx", &caught) == 1) {
            break;
        }
    }
    std::fclose(status);
    return (caught >> (SIGTERM - 1)) & 1u;
}

// Reads both pipes until they close, so a chatty child never blocks.
void drain(int output_fd, int error_fd, ChildResult& result, pid_t child, const ProgramRun* run) {
    const auto start = std::chrono::steady_clock::now();
    bool terminated = false;
    bool killed = false;
    pollfd fds[2] = {{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        const int ready = poll(fds, 2, 20);
        if (ready > 0) {
            for (int index = 0; index < 2; ++index) {
                if (fds[index].fd < 0 || fds[index].revents == 0) {
                    continue;
                }
                const ssize_t count = read(fds[index].fd, buffer, sizeof buffer);
                if (count <= 0) {
                    close(fds[index].fd);
                    fds[index].fd = -1;
                    --open_count;
                    continue;
                }
                (index == 0 ? result.standard_output : result.standard_error)
                    .append(buffer, static_cast<size_t>(count));
                if (index == 1 && run != nullptr && run->watch_standard_error) {
                    run->watch_standard_error(result.standard_error);
                }
            }
        }
        if (run != nullptr) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            const bool due = run->terminate_after_milliseconds > 0 && (elapsed >= run->terminate_after_milliseconds ||
                                                                       (run->terminate_when && run->terminate_when()));
            if (!terminated && due && is_catching_terminate(child)) {
                kill(child, SIGTERM);
                terminated = true;
            }
            if (!killed && elapsed >= run->timeout_milliseconds) {
                // The whole group: a grandchild left running (a game its
                // launcher waited on) would hold the pipes open for ever.
                kill(-child, SIGKILL);
                killed = true;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status);
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A forked child is a copy of this process without its other threads: the
// exit handlers of libraries that run threads here (the GL driver's work
// queues, kept for the process) would wait for ever on threads the copy does
// not have. Its exit ends it at once with its status, what it printed
// written out.
void end_at_once(int status, void*) {
    std::fflush(nullptr);
    _exit(status);
}
}  // namespace

ChildResult run_in_child(const std::function<void()>& body) {
    // What this process still holds in its stdio buffers (gtest_main's banner
    // when nothing has flushed it yet) would be written again by the copy.
    std::fflush(nullptr);
    int output_pipe[2];
    int error_pipe[2];
    if (pipe(output_pipe) != 0 || pipe(error_pipe) != 0) {
        std::abort();
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(output_pipe[1], STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        close(output_pipe[0]);
        close(error_pipe[0]);
        on_exit(end_at_once, nullptr);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(output_pipe[1]);
    close(error_pipe[1]);
    ChildResult result;
    drain(output_pipe[0], error_pipe[0], result, child, nullptr);
    return result;
}

ChildEnvironment::ChildEnvironment(const std::vector<std::string>& assignments) {
    const auto name_of = [](const std::string& assignment) { return assignment.substr(0, assignment.find('=') + 1); };
    const auto assigned_after = [&](size_t index, const std::string& name) {
        for (size_t next = index; next < assignments.size(); ++next) {
            if (assignments[next].compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!assigned_after(0, name_of(*variable))) {
            entries.push_back(*variable);
        }
    }
    // A name assigned twice takes its last value.
    for (size_t index = 0; index < assignments.size(); ++index) {
        if (!assigned_after(index + 1, name_of(assignments[index]))) {
            entries.push_back(assignments[index]);
        }
    }
    for (std::string& entry : entries) {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
}

ChildResult run_program(const std::string& path, const ProgramRun& run) {
    // Everything the child needs is made before the fork: with other threads
    // running, an allocation in the child can wait forever on a lock one of
    // them held when the process was copied.
    ChildEnvironment environment(run.environment_overrides);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : run.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int output_pipe[2];
    int error_pipe[2];
    if (pipe(output_pipe) != 0 || pipe(error_pipe) != 0) {
        std::abort();
    }
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(output_pipe[1], STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        close(output_pipe[0]);
        close(error_pipe[0]);
        if (!run.working_folder.empty() && chdir(run.working_folder.c_str()) != 0) {
            _exit(126);
        }
        execve(path.c_str(), argv.data(), environment.pointers.data());
        _exit(127);
    }
    // Both sides set the group, so a timeout that comes at once still finds it.
    setpgid(child, child);
    close(output_pipe[1]);
    close(error_pipe[1]);
    ChildResult result;
    drain(output_pipe[0], error_pipe[0], result, child, &run);
    return result;
}

namespace {
ChildResult run_tests_in_child(const std::string& filter, std::vector<std::string> environment_overrides,
                               int timeout_milliseconds) {
    environment_overrides.push_back(std::string(child_marker) + "=1");
    ProgramRun run;
    run.timeout_milliseconds = timeout_milliseconds;
    run.arguments = {"--gtest_filter=" + filter};
    run.environment_overrides = std::move(environment_overrides);
    return run_program("/proc/self/exe", run);
}

std::string get_full_name(const ::testing::TestInfo& info) {
    return std::string(info.test_suite_name()) + "." + info.name();
}

// How the suite's tests ended in the fresh process that ran them together.
struct SuiteRun {
    std::string suite;
    ChildResult result;
};
SuiteRun last_suite_run;
}  // namespace

ChildResult run_current_test_in_child(std::vector<std::string> environment_overrides) {
    // The test binary starts slowly under the sanitizers, and ctest runs many at once.
    return run_tests_in_child(get_full_name(*::testing::UnitTest::GetInstance()->current_test_info()),
                              std::move(environment_overrides), 100000);
}

bool is_test_child_process() {
    return std::getenv(child_marker) != nullptr;
}

namespace {
// What the GL driver proper maps when a display is first opened; the loader
// libraries linked into the program are there from the start and keep no
// driver state of their own.
constexpr const char* gl_driver_objects[] = {"libEGL_mesa", "libGLX_mesa", "libglapi", "libgallium", "/dri/"};

bool has_loaded_gl_driver() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* const object : gl_driver_objects) {
            if (line.find(object) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

bool runs_other_threads() {
    const std::filesystem::directory_iterator threads("/proc/self/task");
    return std::distance(begin(threads), end(threads)) != 1;
}
}  // namespace

bool is_fresh_process() {
    static bool fresh = true;
    fresh = fresh && (is_test_child_process() || (!runs_other_threads() && !has_loaded_gl_driver()));
    return fresh;
}

bool run_in_fresh_process(FreshProcess scope) {
    if (is_fresh_process()) {
        return false;
    }
    // Whole games under the sanitizers on a loaded machine: the limit only
    // ends a hang.
    constexpr int game_timeout_milliseconds = 30 * 60 * 1000;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo& info = *unit.current_test_info();
    if (scope == FreshProcess::test) {
        const ChildResult result = run_tests_in_child(get_full_name(info), {}, game_timeout_milliseconds);
        EXPECT_TRUE(child_test_passed(result)) << result.standard_output << result.standard_error;
        return true;
    }
    const ::testing::TestSuite& suite = *unit.current_test_suite();
    const ::testing::TestInfo* first = nullptr;
    std::string filter;
    for (int index = 0; index < suite.total_test_count(); ++index) {
        const ::testing::TestInfo& test = *suite.GetTestInfo(index);
        if (test.should_run()) {
            first = first != nullptr ? first : &test;
            filter += (filter.empty() ? "" : ":") + get_full_name(test);
        }
    }
    // The suite's first test runs them all, afresh on each repetition.
    if (first == &info || last_suite_run.suite != info.test_suite_name()) {
        last_suite_run = {info.test_suite_name(), run_tests_in_child(filter, {}, game_timeout_milliseconds)};
    }
    const ChildResult& result = last_suite_run.result;
    EXPECT_TRUE(result.exited &&
                result.standard_output.find("[       OK ] " + get_full_name(info) + " (") != std::string::npos)
        << result.standard_output << result.standard_error;
    return true;
}

bool child_test_passed(const ChildResult& result) {
    return result.exited && result.exit_code == 0 &&
           result.standard_output.find("[  PASSED  ] 1 test") != std::string::npos;
}

std::string read_command_output(const std::string& command) {
    std::string output;
    if (FILE* const pipe = popen(command.c_str(), "r"); pipe != nullptr) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

size_t count_occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t position = text.find(needle); position != std::string::npos;
         position = text.find(needle, position + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace zolt::test

#include "platform/system/standby_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/system/crash_signals.h"

namespace zolt::platform {
namespace {

int request_pipe[2] = {-1, -1};
int done_pipe[2] = {-1, -1};
std::atomic<StandbyProcedure> pending{nullptr};
std::atomic<bool> is_busy{false};
std::once_flag started;

void wait_for_calls() {
    // Signals sent to the process go to the threads that handle them; only
    // a fault of this thread's own stays deliverable here.
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int number : fatal_signals) {
        sigdelset(&blocked, number);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    for (;;) {
        char byte = 0;
        const ssize_t count = read(request_pipe[0], &byte, 1);
        if (count == 0) {
            return;
        }
        if (count < 0) {
            continue;
        }
        if (const StandbyProcedure procedure = pending.exchange(nullptr); procedure != nullptr) {
            procedure();
        }
        while (write(done_pipe[1], &byte, 1) < 0) {
        }
    }
}

}  // namespace

void prepare_standby_call() {
    std::call_once(started, [] {
        if (pipe2(request_pipe, O_CLOEXEC) != 0 || pipe2(done_pipe, O_CLOEXEC) != 0) {
            return;
        }
        std::thread(wait_for_calls).detach();
    });
}

bool run_standby_call(StandbyProcedure procedure, int timeout_milliseconds) {
    if (request_pipe[1] < 0 || is_busy.exchange(true)) {
        return false;
    }
    pending.store(procedure);
    const char byte = 1;
    if (write(request_pipe[1], &byte, 1) != 1) {
        is_busy.store(false);
        return false;
    }
    pollfd done{done_pipe[0], POLLIN, 0};
    if (poll(&done, 1, timeout_milliseconds) != 1) {
        // Left busy: the procedure may still end later, and its answer must
        // not be taken for a second call's.
        return false;
    }
    char answer = 0;
    const bool ended = read(done_pipe[0], &answer, 1) == 1;
    is_busy.store(false);
    return ended;
}

}  // namespace zolt::platform

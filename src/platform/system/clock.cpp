/*
 * Serves a wrapping millisecond count and sleeping, either from the monotonic clock or from an
 * installed override, which is checked first. Each system reading is also stored in a shared
 * atomic, and a small ticker thread refreshes it so that frequent callers need only a load. An
 * atomic state guides readers, and a mutex makes starting and stopping the ticker take turns.
 */
#include "platform/system/clock.h"

#include <pthread.h>
#include <sched.h>
#include <atomic>
#include <ctime>
#include <mutex>

namespace zolt::platform {
namespace clock_detail {
std::atomic<const ClockOverride*> active_override{nullptr};
std::atomic<uint32_t> recent_milliseconds{0};
std::atomic<int> ticker_state{ticker_stopped};
}  // namespace clock_detail

namespace {
ClockOverride override_copy;
// Starting and stopping the ticker take turns; readers never wait for it.
std::mutex ticker_mutex;
pthread_t ticker_thread;
std::atomic<bool> is_ticker_asked_to_end{false};

uint32_t read_system_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum is made in 64 bits and then cut to 32, which gives the wrap: 4294968 seconds are
    // 4294968000 ms and read as 704.
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    const auto reading = static_cast<uint32_t>(milliseconds);
    clock_detail::recent_milliseconds.store(reading, std::memory_order_relaxed);
    return reading;
}

void* run_ticker(void*) {
    while (!is_ticker_asked_to_end.load(std::memory_order_acquire)) {
        read_system_milliseconds();
        timespec one_millisecond{0, 1000000L};
        nanosleep(&one_millisecond, nullptr);
    }
    return nullptr;
}

// A forked child has no ticker until it asks for one.
void forget_ticker() {
    // Fork copies only the calling thread, so a child that kept the running state would read a
    // value nobody refreshes.
    clock_detail::ticker_state.store(clock_detail::ticker_stopped, std::memory_order_relaxed);
}

void start_ticker() {
    const std::lock_guard<std::mutex> lock(ticker_mutex);
    int expected = clock_detail::ticker_stopped;
    // Of several callers that found the ticker stopped, the first to take the lock changes the
    // state; the rest fail the exchange and leave.
    if (!clock_detail::ticker_state.compare_exchange_strong(expected, clock_detail::ticker_running,
                                                            std::memory_order_relaxed)) {
        return;
    }
    static std::once_flag fork_handler;
    // Fork handlers cannot be unregistered, so the once flag keeps restarts of the ticker from
    // piling them up.
    std::call_once(fork_handler, [] { pthread_atfork(nullptr, nullptr, forget_ticker); });
    read_system_milliseconds();
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        started = pthread_attr_setstacksize(&attributes, 64 * 1024) == 0 &&
                  pthread_create(&ticker_thread, &attributes, run_ticker, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        // This state is lasting: later readings go to the system clock without trying to create a
        // thread again.
        clock_detail::ticker_state.store(clock_detail::ticker_unavailable, std::memory_order_relaxed);
    }
}
}  // namespace

uint32_t read_milliseconds() {
    if (const ClockOverride* clock = clock_detail::active_override.load(std::memory_order_acquire)) {
        return clock->read_milliseconds(clock->context);
    }
    return read_system_milliseconds();
}

uint32_t clock_detail::read_recent_milliseconds_slowly() {
    if (const ClockOverride* clock = clock_detail::active_override.load(std::memory_order_acquire)) {
        return clock->read_milliseconds(clock->context);
    }
    // The state is loaded again because another thread may have started the ticker since the
    // inline check. Unavailable and stopping both fall through to a direct reading.
    const int state = clock_detail::ticker_state.load(std::memory_order_relaxed);
    if (state == clock_detail::ticker_running) {
        return clock_detail::recent_milliseconds.load(std::memory_order_relaxed);
    }
    if (state == clock_detail::ticker_stopped) {
        start_ticker();
    }
    return read_system_milliseconds();
}

void stop_recent_clock() {
    const std::lock_guard<std::mutex> lock(ticker_mutex);
    int expected = clock_detail::ticker_running;
    if (!clock_detail::ticker_state.compare_exchange_strong(expected, clock_detail::ticker_stopping,
                                                            std::memory_order_relaxed)) {
        return;
    }
    is_ticker_asked_to_end.store(true, std::memory_order_release);
    pthread_join(ticker_thread, nullptr);
    // Cleared before the state returns to stopped, or the next ticker would end at its first
    // check.
    is_ticker_asked_to_end.store(false, std::memory_order_relaxed);
    clock_detail::ticker_state.store(clock_detail::ticker_stopped, std::memory_order_relaxed);
}

void sleep_milliseconds(uint32_t milliseconds) {
    if (const ClockOverride* clock = clock_detail::active_override.load(std::memory_order_acquire)) {
        clock->sleep_milliseconds(clock->context, milliseconds);
        return;
    }
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec duration{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in duration, so the loop sleeps only the
    // rest. 2500 ms starts as 2 s and 500000000 ns.
    while (nanosleep(&duration, &duration) != 0) {
    }
}

void set_clock_override(const ClockOverride* clock_override) {
    if (clock_override == nullptr) {
        clock_detail::active_override.store(nullptr, std::memory_order_release);
        return;
    }
    // The struct is copied, so the caller's may go away, but what context points to has to last as
    // long as the override. The release store below makes the filled copy visible to readers that
    // load the pointer with acquire.
    override_copy = *clock_override;
    clock_detail::active_override.store(&override_copy, std::memory_order_release);
}

}  // namespace zolt::platform

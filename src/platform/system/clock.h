#pragma once
// Millisecond timer and sleeping, over CLOCK_MONOTONIC. Tests replace both
// through an override so time-dependent code runs without real waiting.
#include <atomic>
#include <cstdint>

namespace zolt::platform {

struct ClockOverride;

namespace clock_detail {
// While stopping, readers read the system clock and start no ticker.
enum TickerState : int { ticker_stopped, ticker_running, ticker_unavailable, ticker_stopping };
extern std::atomic<const ClockOverride*> active_override;
// The last reading of the system clock, by any caller or by the ticker.
extern std::atomic<uint32_t> recent_milliseconds;
extern std::atomic<int> ticker_state;
uint32_t read_recent_milliseconds_slowly();
}  // namespace clock_detail

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t read_milliseconds();

// The same clock as last read by anyone, at most about a millisecond ago: a
// thread of its own reads it every millisecond, so that a caller that asks
// far more often than it changes pays a load rather than a clock read. With
// an override, the override's reading. Inline: the interpreter asks after
// every builtin call whether another task is due.
inline uint32_t read_recent_milliseconds() {
    if (clock_detail::active_override.load(std::memory_order_acquire) == nullptr &&
        clock_detail::ticker_state.load(std::memory_order_relaxed) == clock_detail::ticker_running) {
        return clock_detail::recent_milliseconds.load(std::memory_order_relaxed);
    }
    return clock_detail::read_recent_milliseconds_slowly();
}

// Ends the thread behind read_recent_milliseconds and waits for it; the next
// reading starts it again. For code that has to leave the process as it
// found it, such as a benchmark whose scripts started it.
void stop_recent_clock();

// Sleeps the calling thread; 0 gives the processor away once.
void sleep_milliseconds(uint32_t milliseconds);

struct ClockOverride {
    uint32_t (*read_milliseconds)(void* context);
    void (*sleep_milliseconds)(void* context, uint32_t milliseconds);
    void* context;
};

// Installs a replacement clock for the whole process, or removes it with null.
void set_clock_override(const ClockOverride* clock_override);

}  // namespace zolt::platform

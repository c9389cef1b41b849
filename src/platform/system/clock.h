#pragma once
// Millisecond timer and sleeping, over CLOCK_MONOTONIC. Tests replace both
// through an override so time-dependent code runs without real waiting.
#include <cstdint>

namespace zolt::platform {

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t read_milliseconds();

// The same clock as last read by anyone, at most about a millisecond ago: a
// thread of its own reads it every millisecond, so that a caller that asks
// far more often than it changes pays a load rather than a clock read. With
// an override, the override's reading.
uint32_t read_recent_milliseconds();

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

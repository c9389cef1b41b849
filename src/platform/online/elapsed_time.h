#pragma once
// Time passed on a wrapping 32-bit clock (milliseconds or network ticks).
#include <cstdint>

namespace zolt::platform {

// From a stamp to now. A stamp newer than now (a fresher reading taken later
// in the same pass) counts as no time passed, never as a wrap to nearly
// 2^32; spans past 2^31 are taken for such stamps, which no time limit here
// comes near.
constexpr uint32_t elapsed_since(uint32_t now, uint32_t stamp) {
    const uint32_t elapsed = now - stamp;
    return elapsed > 0x7FFFFFFFu ? 0 : elapsed;
}

}  // namespace zolt::platform

#pragma once
// While one lives, this thread's floating point flushes subnormal numbers to
// zero, results and operands alike; its end brings the thread's mode back.
// Bullet meets such numbers wherever a body barely moves off an axis (a chain
// swinging in a plane turns by almost nothing about the other two), and on
// x86 each one it touches costs a hundred cycles or more.
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace zolt::platform::physics {

class SubnormalFlush {
public:
#if defined(__SSE__)
    SubnormalFlush() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | flush_bits);
    }
    ~SubnormalFlush() {
        _mm_setcsr(saved_);
    }
#endif
    SubnormalFlush(const SubnormalFlush&) = delete;
    SubnormalFlush& operator=(const SubnormalFlush&) = delete;

private:
#if defined(__SSE__)
    // Flush to zero and denormals are zero.
    static constexpr unsigned int flush_bits = 0x8040u;
    unsigned int saved_;
#endif
};

}  // namespace zolt::platform::physics

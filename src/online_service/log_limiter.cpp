/*
 * Prints a limited number of lines per period to standard error and only counts the rest, keeping
 * the newest as a sample. Each write first closes a period that has run out, so its summary comes
 * before the new period's first line.
 */
#include "online_service/log_limiter.h"

#include <cstdio>

namespace zolt::online_service {

void LogLimiter::write(int64_t now, const std::string& line) {
    flush(now);
    if (written_ < lines_per_period_) {
        ++written_;
        std::fprintf(stderr, "zolt-online: %s\n", line.c_str());
        return;
    }
    ++held_back_;
    last_held_ = line;
}

void LogLimiter::flush(int64_t now) {
    if (now - period_start_ < period_ms_) {
        return;
    }
    if (held_back_ > 0) {
        std::fprintf(stderr, "zolt-online: %lld more lines like these in the last %lld s, the last: %s\n",
                     static_cast<long long>(held_back_), static_cast<long long>((now - period_start_) / 1000),
                     last_held_.c_str());
    }
    period_start_ = now;
    written_ = 0;
    held_back_ = 0;
    last_held_.clear();
}

}  // namespace zolt::online_service

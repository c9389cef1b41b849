#pragma once
// Standard error lines about clients, at a bounded rate: a reconnect loop
// or a flood of bad clients would otherwise write a line per connection.
// Past the burst, lines are counted and summed up once per period, with
// the last of them as an example.
#include <cstdint>
#include <string>

namespace zolt::online_service {

class LogLimiter {
public:
    LogLimiter(int lines_per_period = 20, int64_t period_ms = 10000)
        : lines_per_period_(lines_per_period), period_ms_(period_ms) {}

    void write(int64_t now, const std::string& line);
    // Writes the sum of what was held back once its period is over.
    void flush(int64_t now);

private:
    int lines_per_period_;
    int64_t period_ms_;
    int64_t period_start_ = 0;
    int written_ = 0;
    int64_t held_back_ = 0;
    std::string last_held_;
};

}  // namespace zolt::online_service

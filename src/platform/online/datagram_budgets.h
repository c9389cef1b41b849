#pragma once
// What each source (address and port) may send an endpoint: a budget of
// datagrams that refills over time, taken before ENet reads a datagram, so a
// flood from one source runs dry within a frame whoever it claims to be. A
// bounded number of sources is tracked; a new one takes the place of one
// whose budget is full again, and beyond that goes untracked. Main thread
// only.
#include <cstdint>
#include <unordered_map>

namespace zolt::platform {

class DatagramBudgets {
public:
    DatagramBudgets(uint32_t capacity, uint32_t per_second, uint32_t sources)
        : capacity_(capacity), per_second_(per_second), sources_(sources) {}

    // Charges one datagram; false when the source is over its budget.
    bool take(uint32_t address, uint16_t port, uint32_t now);

private:
    struct Budget {
        uint32_t left;
        uint32_t refill_time;
    };

    void refill(Budget& budget, uint32_t now) const;

    uint32_t capacity_;
    uint32_t per_second_;
    uint32_t sources_;
    std::unordered_map<uint64_t, Budget> budgets_;
};

}  // namespace zolt::platform

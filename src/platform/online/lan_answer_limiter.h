#pragma once
// How many LAN queries a game server answers: an answer is fifteen times the
// size of a query and goes wherever the query claims to come from, so the
// answers of one frame and those to one address are bounded. Main thread
// only.
#include <cstdint>
#include <vector>

namespace zolt::platform {

class LanAnswerLimiter {
public:
    LanAnswerLimiter(uint32_t per_frame, uint32_t per_address_each_second, uint32_t addresses)
        : per_frame_(per_frame), per_address_(per_address_each_second), addresses_(addresses), left_(per_frame) {}

    void start_frame() { left_ = per_frame_; }
    // Whether an answer to that address may go now; takes it from the
    // budgets when it may. Addresses beyond those remembered wait until one
    // is forgotten, a second after its last refill.
    bool take(uint32_t address, uint32_t now);

private:
    struct Asker {
        uint32_t address;
        uint32_t budget;
        uint32_t refill_time;
    };

    uint32_t per_frame_;
    uint32_t per_address_;
    uint32_t addresses_;
    uint32_t left_;
    std::vector<Asker> askers_;
};

}  // namespace zolt::platform

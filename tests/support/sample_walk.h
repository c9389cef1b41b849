#pragma once
// Walking the sample's player by where it stands rather than for a time: a
// walk is a list of legs, each a key held from the frame the leg before it
// ended until the first frame that finds the player past the leg's mark. A
// level's frame walks 0.3 m at most, but a loaded machine presents only
// some of them, so a mark leaves room before whatever stands beyond it, or
// a wall ends the leg.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "libs/geometry/vector.h"
#include "platform/input/fake_input_backend.h"

namespace zolt::test {

// The keyboard's scan codes of the walking keys: W ahead, S back, A left and
// D right of the heading, which is +X at the start.
inline constexpr uint32_t walk_key_w = 0x11, walk_key_s = 0x1F, walk_key_a = 0x1E, walk_key_d = 0x20;

struct WalkLeg {
    uint32_t key;
    // Null: held until the test stops the walk.
    bool (*reached)(const geometry::Vector3& player);
    // Held with the key, for a diagonal; 0: none.
    uint32_t with_key = 0;
};

class LegWalk {
public:
    explicit LegWalk(std::vector<WalkLeg> legs) : legs_(std::move(legs)) {}

    // Once a frame until the walk is over: the first call holds the first
    // leg's key, a later one that finds the player past the leg's mark lets
    // its key go and holds the next leg's.
    void steer(platform::FakeInputBackend& keyboard, const geometry::Vector3& player) {
        if (is_over()) {
            return;
        }
        if (!started_) {
            started_ = true;
            hold(keyboard, true);
            return;
        }
        if (legs_[leg_].reached == nullptr || !legs_[leg_].reached(player)) {
            return;
        }
        hold(keyboard, false);
        if (++leg_ < legs_.size()) {
            hold(keyboard, true);
        }
    }

    // Lets the held key go where the walk is; it is over.
    void stop(platform::FakeInputBackend& keyboard) {
        if (!is_over()) {
            hold(keyboard, false);
            stopped_ = true;
        }
    }

    bool is_over() const { return stopped_ || leg_ >= legs_.size(); }
    // The leg walked now, or the one the walk was stopped on; the count of
    // legs once the last was walked to its mark.
    size_t get_leg() const { return leg_; }
    size_t get_leg_count() const { return legs_.size(); }

private:
    void hold(platform::FakeInputBackend& keyboard, bool down) const {
        keyboard.set_key(legs_[leg_].key, down);
        if (legs_[leg_].with_key != 0) {
            keyboard.set_key(legs_[leg_].with_key, down);
        }
    }

    std::vector<WalkLeg> legs_;
    size_t leg_ = 0;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace zolt::test

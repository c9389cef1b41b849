#pragma once
// Walking the sample's player by where it stands rather than for a time, so
// that slow frames change where a walk goes by one frame's step at most: a
// walk is a list of legs, each a key held from the frame the leg before it
// ended until the first frame that finds the player past the leg's mark.
// A frame walks 0.3 m at most, so a mark leaves that much room before
// whatever stands beyond it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "libs/geometry/vector.h"
#include "platform/input/fake_input_backend.h"

namespace zolt::test {

// The keyboard's scan codes of the walking keys: W ahead, S back, A left and
// D right of the heading, which is +X at the start.
inline constexpr uint32_t walk_key_w = 0x11, walk_key_s = 0x1F, walk_key_a = 0x1E, walk_key_d = 0x20;

struct WalkLeg {
    // 0: no key, the player stands.
    uint32_t key;
    // Null: held until the test stops the walk.
    bool (*reached)(const geometry::Vector3& player);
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
        if (legs_[leg_].key != 0) {
            keyboard.set_key(legs_[leg_].key, down);
        }
    }

    std::vector<WalkLeg> legs_;
    size_t leg_ = 0;
    bool started_ = false;
    bool stopped_ = false;
};

// From the start, (1.5, 4), around the crate stack at (5, 4) onto the middle
// of the doorway to room B (y 3 to 5), then the given legs. The stack stands
// on the straight way, and a player walking into it shoves it on ahead,
// where its crates tumble one way or another, at times into the doorway or
// against the player. So the walk goes left (+Y) into the gap between the
// stack (Y < 4.5) and the table (Y > 5.5), ahead past the stack (X < 5.5),
// then right onto the doorway's middle. The player's body reaches 0.4 m;
// in the gap it may slide along the table's corner while its middle stays
// short of Y 5.5.
inline std::vector<WalkLeg> walk_around_the_stack_then(std::initializer_list<WalkLeg> then) {
    std::vector<WalkLeg> legs = {
        {walk_key_a, [](const geometry::Vector3& player) { return player.y > 5.0f; }},
        {walk_key_w, [](const geometry::Vector3& player) { return player.x > 6.2f; }},
        {walk_key_d, [](const geometry::Vector3& player) { return player.y < 4.15f; }},
    };
    legs.insert(legs.end(), then);
    return legs;
}

}  // namespace zolt::test

#pragma once
// The slots of a pooled server whose objects changed since the render side
// last copied them, each once, in the order they changed. The object keeps
// its own flag so that marking is a test, not a search. Main thread only.
#include <algorithm>
#include <cstdint>

namespace zolt::core {

template <uint32_t Capacity>
class DirtySlotList {
public:
    void mark(bool& flag, uint32_t slot) {
        if (flag) {
            return;
        }
        flag = true;
        slots_[count_++] = static_cast<uint16_t>(slot);
    }
    // The order of the others is kept: the render side copies in change
    // order.
    void remove(bool& flag, uint32_t slot) {
        if (!flag) {
            return;
        }
        flag = false;
        uint16_t* const end = slots_ + count_;
        uint16_t* const found = std::find(slots_, end, static_cast<uint16_t>(slot));
        if (found != end) {
            std::copy(found + 1, end, found);
            --count_;
        }
    }
    void clear() { count_ = 0; }
    // By index: a slot marked while the list is walked is walked too.
    uint16_t operator[](uint32_t index) const { return slots_[index]; }
    uint32_t size() const { return count_; }

private:
    static_assert(Capacity <= 0xFFFF);
    uint16_t slots_[Capacity] = {};
    uint32_t count_ = 0;
};

}  // namespace zolt::core

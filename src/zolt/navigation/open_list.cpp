/*
 * Keeps search entries ordered by value in a heap whose root is often left empty on purpose. A pop
 * only marks the root as a hole. The next insert drops its entry straight in, while the other
 * operations that need a whole heap first move the last entry there. Keys are copied into their
 * own array, so a changed value counts only after decrease_key. Each move goes through place,
 * which keeps an entry's position in step with its slot.
 */
#include "zolt/navigation/open_list.h"

#include <cstddef>

#include "libs/utility/fatal_error.h"

namespace zolt::navigation {

namespace {

constexpr uintptr_t key_alignment = 64;

}  // namespace

// The spare 64 bytes leave room to round the key array up to a 64-byte boundary. An address ending
// in 0x10 moves to 0x40, which uses 48 of them. Both arrays have one extra slot because index 0 is
// unused.
OpenList::OpenList(uint32_t capacity)
    : key_storage_(new uint32_t[size_t{capacity} + root + key_alignment / sizeof(uint32_t)]),
      entries_(new OpenListEntry*[size_t{capacity} + root]),
      capacity_(capacity) {
    const auto address = reinterpret_cast<uintptr_t>(key_storage_.get());
    keys_ = reinterpret_cast<uint32_t*>((address + key_alignment - 1) & ~(key_alignment - 1));
}

void OpenList::sift_up(uint32_t index, uint32_t key, OpenListEntry* entry, bool to_root) {
    while (index != root) {
        const uint32_t parent = get_parent(index);
        // Strictly lower, so an entry with its parent's key stays below it unless to_root forces
        // it up.
        if (!to_root && !(key < keys_[parent])) {
            break;
        }
        place(index, keys_[parent], entries_[parent]);
        index = parent;
    }
    place(index, key, entry);
}

void OpenList::sift_down(uint32_t index, uint32_t key, OpenListEntry* entry) {
    const uint32_t end = root + size_;
    for (;;) {
        const uint32_t first = get_first_child(index);
        if (first >= end) {
            break;
        }
        uint32_t best = first;
        uint32_t best_key = keys_[first];
        if (first + 1 < end) {
            // Which child is lower is a coin toss: chosen by arithmetic
            // rather than by a branch that would often be mispredicted.
            const uint32_t second_key = keys_[first + 1];
            // With keys 5 and 3, second is 1, the mask is all ones and best_key becomes 3. With
            // equal keys the mask is zero and the first child stays.
            const auto second = static_cast<uint32_t>(second_key < best_key);
            best += second;
            best_key ^= (best_key ^ second_key) & (0u - second);
        }
        if (!(best_key < key)) {
            break;
        }
        place(index, best_key, entries_[best]);
        index = best;
    }
    place(index, key, entry);
}

void OpenList::insert(OpenListEntry* entry) {
    if (contains(*entry)) {
        ZOLT_PANIC("open list entry with value %u inserted twice", entry->value);
    }
    // size_ still counts the empty root, so filling it needs neither growth nor a capacity check.
    if (hole_) {
        hole_ = false;
        sift_down(root, entry->value, entry);
        return;
    }
    if (size_ == capacity_) {
        ZOLT_PANIC("open list holds %u entries and is full", capacity_);
    }
    const bool front = takes_front(entry->value);
    ++size_;
    sift_up(root + size_ - 1, entry->value, entry, front);
}

void OpenList::decrease_key(OpenListEntry* entry) {
    if (!contains(*entry)) {
        ZOLT_PANIC("decrease_key of open list entry with value %u, which is not in the list", entry->value);
    }
    // Filling the hole can move this very entry, so its position is read only afterwards.
    fill_hole();
    if (entry->position == root) {
        keys_[root] = entry->value;
        return;
    }
    sift_up(entry->position, entry->value, entry, takes_front(entry->value));
}

void OpenList::remove(OpenListEntry* entry) {
    if (!contains(*entry)) {
        return;
    }
    // As a removal through the front would: nothing is left half popped.
    front_popped_ = false;
    fill_hole();
    const uint32_t index = entry->position;
    entry->position = OpenListEntry::no_position;
    const uint32_t last = root + --size_;
    if (index == last) {
        return;
    }
    const uint32_t key = keys_[last];
    OpenListEntry* const moved = entries_[last];
    // The last entry may come from another branch, so its key can be lower than the new parent's
    // and has to rise instead of sink.
    if (index != root && key < keys_[get_parent(index)]) {
        sift_up(index, key, moved, false);
    } else {
        sift_down(index, key, moved);
    }
}

void OpenList::fill_root() {
    hole_ = false;
    const uint32_t last = root + --size_;
    if (last != root) {
        sift_down(root, keys_[last], entries_[last]);
    }
}

OpenListEntry* OpenList::pop() {
    OpenListEntry* const front = top();
    if (front == nullptr) {
        return nullptr;
    }
    front->position = OpenListEntry::no_position;
    // A single entry leaves an empty heap, not a hole, so a hole always means size_ is at least 2.
    if (size_ == 1) {
        size_ = 0;
    } else {
        hole_ = true;
    }
    front_popped_ = true;
    return front;
}

void OpenList::clear() {
    // With a hole, the root slot still holds the popped entry's pointer, which is no longer the
    // list's to touch.
    for (uint32_t i = hole_ ? root + 1 : root; i < root + size_; ++i) {
        entries_[i]->position = OpenListEntry::no_position;
    }
    size_ = 0;
    front_popped_ = false;
    hole_ = false;
}

}  // namespace zolt::navigation

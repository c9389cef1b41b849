#pragma once
// The path search's open list: a binary min-heap over two arrays (order keys,
// and the entries they belong to), with each entry keeping its own position
// so that a lowered key is sifted up in place. Comparisons read only the key
// array; entries live inside their owners. The arrays are sized once for
// every node the graph can hold, so nothing allocates after construction.
// Main thread only.
#include <cstdint>
#include <memory>

namespace zolt::navigation {

struct OpenListEntry {
    static constexpr uint32_t no_position = 0xFFFFFFFF;

    // Orders the entry: lower comes first.
    uint32_t value = 0;
    // Where the entry sits in the heap; no_position when it is not in it.
    uint32_t position = no_position;
};

class OpenList {
public:
    explicit OpenList(uint32_t capacity);
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;

    // The entry must not be in the list. An entry that orders no later than
    // the front becomes the front, unless the front was just popped.
    void insert(OpenListEntry* entry);
    // Call after lowering the entry's value; the same front rule as insert.
    void decrease_key(OpenListEntry* entry);
    // Takes any entry out.
    void remove(OpenListEntry* entry);
    // Takes the front out and answers it (null when empty).
    OpenListEntry* pop();
    OpenListEntry* top() {
        front_popped_ = false;
        fill_hole();
        return size_ != 0 ? entries_[root] : nullptr;
    }
    bool empty() { return top() == nullptr; }
    uint32_t get_size() const { return size_ - (hole_ ? 1 : 0); }
    // Takes every entry out.
    void clear();

    static bool contains(const OpenListEntry& entry) { return entry.position != OpenListEntry::no_position; }

private:
    // The root sits at index 1, so that both children of a parent share an
    // aligned 8 bytes of the key array.
    static constexpr uint32_t root = 1;
    static uint32_t get_parent(uint32_t index) { return index >> 1; }
    static uint32_t get_first_child(uint32_t index) { return index << 1; }

    void place(uint32_t index, uint32_t key, OpenListEntry* entry) {
        keys_[index] = key;
        entries_[index] = entry;
        entry->position = index;
    }
    // Moves the entry up from index while its key orders before its
    // parent's, or all the way to the root.
    void sift_up(uint32_t index, uint32_t key, OpenListEntry* entry, bool to_root);
    void sift_down(uint32_t index, uint32_t key, OpenListEntry* entry);
    // The root left empty by a pop takes the last entry.
    void fill_hole() {
        if (hole_) {
            fill_root();
        }
    }
    void fill_root();
    // Whether an entry with this key would take the front.
    bool takes_front(uint32_t key) const { return size_ != 0 && !front_popped_ && key <= keys_[root]; }

    std::unique_ptr<uint32_t[]> key_storage_;
    uint32_t* keys_ = nullptr;
    std::unique_ptr<OpenListEntry*[]> entries_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    // Between a pop and the next look at the front, inserted entries do not
    // compete for the front by the tie rule.
    bool front_popped_ = false;
    // A pop leaves the root empty: the entry inserted next usually belongs
    // near the front and takes it, which saves sifting the last entry down
    // from the root only to sift another up.
    bool hole_ = false;
};

}  // namespace zolt::navigation

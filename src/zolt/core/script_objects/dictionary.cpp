/*
 * Stores typed properties in one block: a hash table of two-word buckets, then an extra area for
 * values of several words. Table works on that block and links the entries of one home bucket in a
 * ring. A rebuild allocates a block of the new size and keeps the entries in an Edits record,
 * which then serves reads and writes until settle lays them out in the block for copy or save.
 * While edits_ is set the block's contents are out of date, so code tests edits_ before it reads
 * the block.
 */
#include "zolt/core/script_objects/dictionary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/dictionary_server.h"

namespace zolt::core {
namespace {

// A key word has the value type in its top byte, the next bucket of its chain in bits 16 to 23 and
// the key in the low 16 bits. The link is masked off before whole ids are compared.
constexpr uint32_t link_bits = 0x00FF0000u;
constexpr uint32_t id_bits = ~link_bits;

bool is_free_key(uint32_t key) {
    return (key >> 24) == 0;
}

uint32_t get_link(uint32_t key) {
    return (key >> 16) & 0xFFu;
}

uint32_t make_key(uint32_t id, uint32_t link) {
    return (id & id_bits) | link << 16;
}

// A division costs more than the rest of a lookup: the remainder comes from
// one multiplier per bucket count, exact for 16-bit keys and 8-bit divisors.
constexpr std::array<uint32_t, dictionary_bucket_limit + 1> home_multipliers = [] {
    std::array<uint32_t, dictionary_bucket_limit + 1> multipliers{};
    for (uint32_t bucket_count = 1; bucket_count <= dictionary_bucket_limit; ++bucket_count) {
        // For 3 buckets this gives 0x55555556. For 1 bucket it wraps to 0, which still yields home
        // 0, the only bucket there is.
        multipliers[bucket_count] = 0xFFFFFFFFu / bucket_count + 1;
    }
    return multipliers;
}();

// The 32-bit product keeps just the fraction of key / bucket_count; multiplying that by the count
// brings the remainder into the high word. Key 7 with 3 buckets: the fraction is 0x5555555A, times
// 3 is 0x10000000E, so the home is 1.
uint32_t get_home(uint32_t id, uint32_t bucket_count) {
    const uint32_t fraction = home_multipliers[bucket_count] * (id & 0xFFFFu);
    return static_cast<uint32_t>(static_cast<uint64_t>(fraction) * bucket_count >> 32);
}

// Keys 240 to 250 are left out of copies, counts and comparisons, but can be set, read and saved
// like the others.
bool is_copy_excluded_key(uint32_t id) {
    const uint32_t key = id & 0xFFFFu;
    return key >= 240 && key <= 250;
}

// Only the value types a property may have; a stored key word with a zero
// type byte would read as a free bucket, and no type holds more than four
// words in a property.
constexpr bool is_storable_value_type(uint32_t value_type) {
    switch (value_type) {
    case property_type::object_link:
    case property_type::code_reference:
    case property_type::unsigned_integer:
    case property_type::signed_integer:
    case property_type::floating:
    case property_type::vector2:
    case property_type::vector3:
    case property_type::vector4:
    case property_type::quaternion:
    case property_type::vector4_other:
        return true;
    default:
        return false;
    }
}

// Sets ask this first, so it is one load.
constexpr std::array<bool, 256> storable_types = [] {
    std::array<bool, 256> storable{};
    for (uint32_t value_type = 0; value_type < storable.size(); ++value_type) {
        storable[value_type] = is_storable_value_type(value_type);
    }
    return storable;
}();

bool is_storable_type(uint32_t id) {
    return storable_types[get_property_value_type(id)];
}

// The bucket part of a block; the extra area follows it.
struct Table {
    uint32_t* words;
    uint32_t bucket_count;
    // A copy of the dictionary's own field: whoever inserts through a Table must store it back
    // afterwards.
    uint32_t free_head;

    uint32_t& key(uint32_t bucket) { return words[bucket * 2]; }
    uint32_t& value(uint32_t bucket) { return words[bucket * 2 + 1]; }

    bool has_free_bucket() { return is_free_key(key(free_head)); }

    // Every bucket free, linked in index order.
    void set_up() {
        for (uint32_t bucket = 0; bucket < bucket_count; ++bucket) {
            // Neighbours are stored as word indexes, bucket * 2, which are small enough to leave
            // the top byte zero and so mark the bucket as free. With 3 buckets, bucket 0 holds 4
            // (previous is 2) and 2 (next is 1); a lone bucket links to itself.
            key(bucket) = (bucket == 0 ? bucket_count - 1 : bucket - 1) * 2;
            value(bucket) = (bucket + 1 == bucket_count ? 0 : bucket + 1) * 2;
        }
        free_head = 0;
    }

    // Unlinks a free bucket; its next free bucket becomes the head. Taking
    // the last one leaves the head on it, now occupied: the table is full.
    void take_free_bucket(uint32_t bucket) {
        // Both links are read before the caller overwrites the bucket's words. Taking bucket 1
        // from the ring 0, 1, 2 links 0 with 2 and makes 2 the head, even if the head was 0.
        const uint32_t previous = key(bucket) / 2;
        const uint32_t next = value(bucket) / 2;
        value(previous) = next * 2;
        key(next) = previous * 2;
        free_head = next;
    }

    // Stores the id in a bucket of its chain and answers that bucket; the
    // caller has made sure a bucket is free.
    uint32_t insert(uint32_t id) {
        // The value word of the answered bucket still holds what was there before, so the caller
        // has to write it.
        const uint32_t home = get_home(id, bucket_count);
        const uint32_t occupant = key(home);
        if (is_free_key(occupant)) {
            take_free_bucket(home);
            key(home) = make_key(id, home);
            return home;
        }
        const uint32_t free = free_head;
        take_free_bucket(free);
        // The new entry goes in right behind the home bucket. With 3 buckets, keys 1, 4 and 7
        // share home 1: they land in buckets 1, 2 and 0, and the ring then runs 1, 0, 2 and back
        // to 1.
        if (get_home(occupant, bucket_count) == home) {
            key(free) = make_key(id, get_link(occupant));
            key(home) = make_key(occupant, free);
            return free;
        }
        // The occupant belongs to another chain: it moves to the free bucket
        // and the home bucket starts the new chain.
        key(free) = occupant;
        // For a value of several words this is an index into the extra area, whose words stay
        // where they are.
        value(free) = value(home);
        // Links run one way, so the ring is followed until the entry that points at this bucket
        // turns up. The occupant is outside its own home, so its ring has at least one other
        // entry.
        uint32_t predecessor = get_link(occupant);
        while (get_link(key(predecessor)) != home) {
            predecessor = get_link(key(predecessor));
        }
        key(predecessor) = make_key(key(predecessor), free);
        key(home) = make_key(id, home);
        return home;
    }

    // When another chain holds the home bucket, walking that chain finds
    // nothing: its keys have another home, so other low 16 bits.
    int32_t find(uint32_t id) {
        const uint32_t home = get_home(id, bucket_count);
        if (is_free_key(key(home))) {
            return -1;
        }
        uint32_t bucket = home;
        do {
            // The type is not compared: an id of another type finds the same key, and callers
            // check the type themselves.
            if (((key(bucket) ^ id) & 0xFFFFu) == 0) {
                return static_cast<int32_t>(bucket);
            }
            bucket = get_link(key(bucket));
        } while (bucket != home);
        return -1;
    }
};

// Orders ids for a rebuild by key; the low 16 bits are unique in a table.
bool is_lower_key(uint32_t a, uint32_t b) {
    return (a & 0xFFFFu) < (b & 0xFFFFu);
}

// Keeps the lanes a value of that many components has; the others read 0.
constexpr uint32_t lane_masks[8][4] = {
    {~0u, 0, 0, 0},     {~0u, 0, 0, 0},     {~0u, ~0u, 0, 0},   {~0u, ~0u, ~0u, 0},
    {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u},
};

// Records given back keep their memory, so a dictionary that grows and
// empties again in a loop allocates nothing after the first round.
constexpr size_t spare_edits_limit = 8;

// Follows the ring for free_count steps and requires that each next bucket points back to the one
// before and that the last step returns to the head. Indexes are checked against bucket_count
// before they are used.
bool is_valid_free_list(const uint32_t* words, uint32_t bucket_count, uint32_t free_head, uint32_t free_count) {
    if (free_count == 0) {
        return true;
    }
    uint32_t bucket = free_head;
    for (uint32_t step = 0; step < free_count; ++step) {
        const uint32_t previous_word = words[bucket * 2];
        const uint32_t next_word = words[bucket * 2 + 1];
        if (!is_free_key(previous_word) || previous_word % 2 != 0 || previous_word / 2 >= bucket_count ||
            next_word % 2 != 0 || next_word / 2 >= bucket_count) {
            return false;
        }
        const uint32_t next = next_word / 2;
        if (!is_free_key(words[next * 2]) || words[next * 2] / 2 != bucket) {
            return false;
        }
        bucket = next;
        // Coming back early means a shorter ring that misses free buckets.
        if (bucket == free_head && step + 1 != free_count) {
            return false;
        }
    }
    return bucket == free_head;
}

}  // namespace

// load and assign_block take in a foreign block only through this check, because Table follows
// links and value indexes without testing them.
bool is_valid_dictionary_block(const uint32_t* words, uint32_t bucket_count, uint32_t free_head,
                               uint32_t extra_capacity, uint32_t extra_used) {
    // The shape is checked first: the local arrays are sized by these limits, and free_head is
    // used as an index further down.
    if (bucket_count == 0 || bucket_count > dictionary_bucket_limit || free_head >= bucket_count ||
        extra_capacity > dictionary_extra_word_limit || extra_used > extra_capacity) {
        return false;
    }
    uint32_t free_count = 0;
    uint32_t chain_lengths[dictionary_bucket_limit] = {};
    uint16_t keys[dictionary_bucket_limit];
    uint32_t key_count = 0;
    bool extra_words_taken[dictionary_extra_word_limit] = {};
    uint32_t extra_words_counted = 0;
    for (uint32_t bucket = 0; bucket < bucket_count; ++bucket) {
        const uint32_t key = words[bucket * 2];
        if (is_free_key(key)) {
            ++free_count;
            continue;
        }
        if (!is_storable_type(key) || get_link(key) >= bucket_count) {
            return false;
        }
        ++chain_lengths[get_home(key, bucket_count)];
        keys[key_count++] = static_cast<uint16_t>(key & 0xFFFFu);
        const uint32_t components = get_property_component_count(key);
        if (components == 0) {
            continue;
        }
        const uint32_t index = words[bucket * 2 + 1];
        // The index counts words from the start of the block, so the extra area begins at
        // bucket_count * 2. The comparisons are ordered so that no subtraction wraps. With 4
        // buckets and 6 words used, a three-word value may sit at index 11 (offset 3, 3 left) but
        // not at 12 (offset 4, 2 left).
        if (index < bucket_count * 2 || index - bucket_count * 2 > extra_used ||
            extra_used - (index - bucket_count * 2) < components) {
            return false;
        }
        for (uint32_t word = index - bucket_count * 2; word < index - bucket_count * 2 + components; ++word) {
            if (extra_words_taken[word]) {
                return false;
            }
            extra_words_taken[word] = true;
        }
        extra_words_counted += components;
    }
    // Values cannot overlap by now, so equal counts mean they fill the used words without a hole.
    // add_property relies on that when it puts the next value at extra_used_.
    if (extra_words_counted != extra_used) {
        return false;
    }
    // On a full table the head must name an occupied bucket, since that is how has_free_bucket
    // tells that none is left.
    if (free_count == 0 ? is_free_key(words[free_head * 2]) : !is_free_key(words[free_head * 2])) {
        return false;
    }
    if (!is_valid_free_list(words, bucket_count, free_head, free_count)) {
        return false;
    }
    // Two entries with the same low 16 bits are refused even when their types differ, because find
    // would reach only one of them.
    std::sort(keys, keys + key_count);
    if (std::adjacent_find(keys, keys + key_count) != keys + key_count) {
        return false;
    }
    // Each chain starts in its home bucket and runs through exactly the
    // entries of that home before coming back.
    for (uint32_t home = 0; home < bucket_count; ++home) {
        if (chain_lengths[home] == 0) {
            continue;
        }
        uint32_t bucket = home;
        // Coming back after exactly this many steps, and not sooner, means no bucket was visited
        // twice, so the ring holds all entries of this home.
        for (uint32_t step = 0; step < chain_lengths[home]; ++step) {
            const uint32_t key = words[bucket * 2];
            if (is_free_key(key) || get_home(key, bucket_count) != home) {
                return false;
            }
            bucket = get_link(key);
            if (bucket == home && step + 1 != chain_lengths[home]) {
                return false;
            }
        }
        if (bucket != home) {
            return false;
        }
    }
    return true;
}

// A table needs at least one bucket, so a count of 0, or one over the limit, becomes 1.
void Dictionary::initialize(uint32_t bucket_count) {
    if (bucket_count == 0 || bucket_count > dictionary_bucket_limit) {
        bucket_count = 1;
    }
    set_up_table(bucket_count, 0);
}

void Dictionary::finalize() {
    release_block();
}

// Overwrites block_ without freeing it: an earlier block must have been released. A bucket takes 8
// bytes and an extra word 4, so 3 buckets and 4 extra words need 40.
void Dictionary::set_up_table(uint32_t bucket_count, uint32_t extra_capacity) {
    block_ = static_cast<uint32_t*>(dictionary_server.allocate_block(bucket_count * 8 + extra_capacity * 4));
    Table table{block_, bucket_count, 0};
    table.set_up();
    // save writes the whole block, so unused extra words are zeroed instead of keeping whatever
    // the memory held.
    std::memset(block_ + bucket_count * 2, 0, extra_capacity * 4);
    bucket_count_ = static_cast<uint8_t>(bucket_count);
    free_head_ = 0;
    extra_capacity_ = static_cast<uint8_t>(extra_capacity);
    extra_used_ = 0;
}

// Pending edits are dropped, not written back. The counts give the size of the block to free, so
// they are cleared last.
void Dictionary::release_block() {
    end_edits();
    if (block_ != nullptr) {
        dictionary_server.free_block(block_, get_block_size());
        block_ = nullptr;
    }
    bucket_count_ = free_head_ = extra_capacity_ = extra_used_ = 0;
}

// The entries while the block lags: their ids probed linearly from a
// Fibonacci hash of the key with at most a quarter of the slots taken, their
// value lanes beside them.
struct Dictionary::Edits {
    struct Lanes {
        alignas(16) uint32_t words[4];
    };

    static constexpr uint32_t least_slot_count = 16;

    // Without link bits; 0 for an empty slot.
    std::vector<uint32_t> ids;
    std::vector<Lanes> values;
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t count = 0;
    // The ids added since the last rebuild, in order: the rebuild placed
    // every other entry.
    std::vector<uint32_t> added;

    uint32_t first_slot(uint32_t id) const { return (id & 0xFFFFu) * 0x9E3779B1u >> shift; }

    // Empty, with room for that many entries.
    void reset(uint32_t entry_count) {
        // Four slots per entry, rounded up to a power of two so that the mask can wrap an index: 5
        // entries ask for 20 and get 32 slots, with a shift of 27.
        uint32_t slot_count = least_slot_count;
        while (slot_count < entry_count * 4) {
            slot_count *= 2;
        }
        ids.assign(slot_count, 0);
        values.resize(slot_count);
        mask = slot_count - 1;
        shift = 32 - static_cast<uint32_t>(std::countr_zero(slot_count));
        count = 0;
        added.clear();
    }

    int32_t find(uint32_t id) const {
        // The search ends because most slots are empty. An empty slot can be marked by 0 since a
        // storable id has a type byte other than zero.
        for (uint32_t slot = first_slot(id);; slot = (slot + 1) & mask) {
            const uint32_t stored = ids[slot];
            if (stored == 0) {
                return -1;
            }
            if (((stored ^ id) & 0xFFFFu) == 0) {
                return static_cast<int32_t>(slot);
            }
        }
    }

    // The slot of a new id; its lanes are the caller's to write.
    uint32_t add(uint32_t id) {
        // A fifth id in 16 slots gives 20 > 16, so the table doubles first. Slot numbers obtained
        // earlier are then no longer valid.
        if ((count + 1) * 4 > ids.size()) {
            grow();
        }
        uint32_t slot = first_slot(id);
        while (ids[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        ids[slot] = id & id_bits;
        ++count;
        return slot;
    }

    void grow() {
        std::vector<uint32_t> old_ids(ids.size() * 2, 0);
        std::vector<Lanes> old_values(ids.size() * 2);
        old_ids.swap(ids);
        old_values.swap(values);
        // Twice the slots means one more bit in the mask and one more bit kept of the hash.
        // Re-adding counts the entries again from 0, and cannot trigger another growth in a table
        // this empty.
        mask = mask * 2 + 1;
        --shift;
        count = 0;
        for (size_t slot = 0; slot < old_ids.size(); ++slot) {
            if (old_ids[slot] != 0) {
                values[add(old_ids[slot])] = old_values[slot];
            }
        }
    }

    // Shifts later slots of the probe run back so no lookup stops early.
    void erase(uint32_t hole) {
        // With the hole at 3, an id in slot 4 whose run starts at 4 stays (0 < 1), while one in
        // slot 5 whose run starts at 3 moves into the hole (2 >= 2) and slot 5 becomes the new
        // hole. The masks keep this right when a run wraps past the last slot.
        for (uint32_t slot = (hole + 1) & mask; ids[slot] != 0; slot = (slot + 1) & mask) {
            const uint32_t wanted = first_slot(ids[slot]);
            // The slot may fill the hole when its run starts at or before it.
            if (((slot - wanted) & mask) >= ((slot - hole) & mask)) {
                ids[hole] = ids[slot];
                values[hole] = values[slot];
                hole = slot;
            }
        }
        ids[hole] = 0;
        --count;
    }

    void store(uint32_t slot, const Property& value) {
        // A component count of 0 stands for a single word, kept in the first lane. The lanes past
        // the value's size are cleared, whatever the caller's property holds there.
        const uint32_t(&kept)[4] = lane_masks[get_property_component_count(ids[slot])];
        uint32_t words[4];
        std::memcpy(words, value.value, sizeof words);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            words[lane] &= kept[lane];
        }
        std::memcpy(values[slot].words, words, sizeof words);
    }
};

auto Dictionary::get_spare_edits() -> std::vector<std::unique_ptr<Edits>>& {
    // Never destroyed: dictionaries may still give records back while the
    // program's statics go away.
    static auto* const spares = new std::vector<std::unique_ptr<Edits>>;
    return *spares;
}

// Replaces the block with one of another size but does not fill it: its words and free_head_ mean
// nothing until settle or the caller sets them up. The caller also adjusts extra_used_.
void Dictionary::rebuild(uint32_t bucket_count, uint32_t extra_capacity) {
    begin_edits();
    // With the list emptied, the entries held so far count as placed, and settle will order them
    // by key.
    edits_->added.clear();
    // Taken before the counts change, because the old block has to be freed with its old size.
    const uint32_t old_size = get_block_size();
    uint32_t* const new_block =
        static_cast<uint32_t*>(dictionary_server.allocate_block(bucket_count * 8 + extra_capacity * 4));
    // Read only now: making room for the new block may have moved the old one.
    dictionary_server.free_block(block_, old_size);
    block_ = new_block;
    bucket_count_ = static_cast<uint8_t>(bucket_count);
    extra_capacity_ = static_cast<uint8_t>(extra_capacity);
}

// Does nothing when a record is already in use, as the block is then out of date and must not be
// read.
void Dictionary::begin_edits() {
    if (edits_ != nullptr) {
        return;
    }
    std::vector<std::unique_ptr<Edits>>& spares = get_spare_edits();
    if (spares.empty()) {
        edits_ = new Edits;
    } else {
        edits_ = spares.back().release();
        spares.pop_back();
    }
    edits_->reset(bucket_count_);
    for (uint32_t bucket = 0; bucket < bucket_count_; ++bucket) {
        const uint32_t key = block_[bucket * 2];
        if (is_free_key(key)) {
            continue;
        }
        Edits::Lanes& lanes = edits_->values[edits_->add(key)];
        // A reused record still has old lanes, so the ones this value does not fill are cleared
        // here.
        lanes = {};
        const uint32_t components = get_property_component_count(key);
        if (components == 0) {
            lanes.words[0] = block_[bucket * 2 + 1];
        } else {
            std::memcpy(lanes.words, block_ + block_[bucket * 2 + 1], components * 4);
        }
    }
}

// Returns the record without writing its entries to the block: settle has placed them by then, or
// the contents are being discarded.
void Dictionary::end_edits() const {
    if (edits_ == nullptr) {
        return;
    }
    std::vector<std::unique_ptr<Edits>>& spares = get_spare_edits();
    if (spares.size() < spare_edits_limit) {
        spares.emplace_back(edits_);
    } else {
        delete edits_;
    }
    edits_ = nullptr;
}

// Builds the block from the record and makes it current again. The layout follows from the ids,
// the order of later additions and the bucket count, not from where the record's hash put them.
void Dictionary::settle() const {
    if (edits_ == nullptr) {
        return;
    }
    uint32_t added[dictionary_bucket_limit];
    const uint32_t added_count = static_cast<uint32_t>(edits_->added.size());
    // The sorted copy serves the binary search alone; edits_->added keeps its own order for the
    // final inserts.
    std::copy(edits_->added.begin(), edits_->added.end(), added);
    std::sort(added, added + added_count, is_lower_key);
    uint32_t placed[dictionary_bucket_limit];
    uint32_t placed_count = 0;
    for (const uint32_t id : edits_->ids) {
        if (id != 0 && !std::binary_search(added, added + added_count, id, is_lower_key)) {
            placed[placed_count++] = id;
        }
    }
    std::sort(placed, placed + placed_count, is_lower_key);

    Table table{block_, bucket_count_, 0};
    table.set_up();
    uint32_t extra_used = 0;
    const auto insert = [&](uint32_t id) {
        const uint32_t bucket = table.insert(id);
        if (const uint32_t components = get_property_component_count(id); components != 0) {
            // Values of several words are packed in the order of insertion. Only the place is
            // fixed here; the words themselves are copied once the inserts are done.
            table.value(bucket) = table.bucket_count * 2 + extra_used;
            extra_used += components;
        }
    };
    // Each home's lowest key first, in its home: the others of that home
    // then chain from it, and no entry is ever moved out of another's home.
    uint32_t chained_count = 0;
    // With 4 buckets and keys 1, 4 and 5, the first pass puts 1 in bucket 1 and 4 in bucket 0. Key
    // 5 also has home 1, so it waits for the second pass and takes bucket 2, linked from bucket 1.
    for (uint32_t index = 0; index < placed_count; ++index) {
        if (is_free_key(table.key(get_home(placed[index], table.bucket_count)))) {
            insert(placed[index]);
        } else {
            placed[chained_count++] = placed[index];
        }
    }
    std::for_each(placed, placed + chained_count, insert);
    // These go in as they were added, as they would have gone into a current table, and may push
    // an entry out of a bucket that is not its home.
    std::for_each(edits_->added.begin(), edits_->added.end(), insert);
    assert(extra_used == extra_used_);

    // Clears the extra area only, so the buckets and value indexes just built remain.
    std::memset(block_ + table.bucket_count * 2, 0, extra_capacity_ * 4u);
    for (uint32_t bucket = 0; bucket < table.bucket_count; ++bucket) {
        const uint32_t key = table.key(bucket);
        if (is_free_key(key)) {
            continue;
        }
        // The key still has link bits, which does not matter as the lookup compares the low 16
        // bits.
        const uint32_t* const words = edits_->values[static_cast<uint32_t>(edits_->find(key))].words;
        const uint32_t components = get_property_component_count(key);
        if (components == 0) {
            table.value(bucket) = words[0];
        } else {
            std::memcpy(block_ + table.value(bucket), words, components * 4);
        }
    }
    free_head_ = static_cast<uint8_t>(table.free_head);
    end_edits();
}

// Reads the block, so it is meaningful only while edits_ is null. Without a block nothing is
// found.
int32_t Dictionary::find_bucket(uint32_t id) const {
    if (block_ == nullptr) {
        return -1;
    }
    Table table{block_, bucket_count_, free_head_};
    return table.find(id);
}

bool Dictionary::get_property(uint32_t id, Property& out) const {
    if (edits_ != nullptr) {
        const int32_t slot = edits_->find(id);
        if (slot < 0) {
            return false;
        }
        const uint32_t stored = edits_->ids[static_cast<uint32_t>(slot)];
        // The key is there but with another type: that counts as missing unless the caller asked
        // by bare key. In that case out.id tells the stored type.
        if (stored != (id & id_bits) && !is_bare_property_key(id)) {
            return false;
        }
        out.id = stored;
        std::memcpy(out.value, edits_->values[static_cast<uint32_t>(slot)].words, sizeof out.value);
        return true;
    }
    const int32_t bucket = find_bucket(id);
    if (bucket < 0) {
        return false;
    }
    const uint32_t stored = block_[bucket * 2] & id_bits;
    if (stored != (id & id_bits) && !is_bare_property_key(id)) {
        return false;
    }
    const uint32_t value = block_[bucket * 2 + 1];
    const uint32_t components = get_property_component_count(stored);
    if (components == 0) {
        out.set_u32(stored, value);
    } else {
        out.set_u32(stored, 0);
        std::memcpy(out.value, block_ + value, components * 4);
    }
    return true;
}

bool Dictionary::set_property(uint32_t id, const Property& value) {
    if (!is_storable_type(id)) {
        return false;
    }
    if (edits_ != nullptr) {
        const int32_t slot = edits_->find(id);
        if (slot < 0) {
            return add_property(id, value);
        }
        // A key keeps the type it was first stored with; setting it under another type is refused
        // and changes nothing.
        if (edits_->ids[static_cast<uint32_t>(slot)] != (id & id_bits)) {
            return false;
        }
        edits_->store(static_cast<uint32_t>(slot), value);
        return true;
    }
    if (block_ == nullptr) {
        return false;
    }
    const int32_t bucket = find_bucket(id);
    if (bucket < 0) {
        return add_property(id, value);
    }
    if ((block_[bucket * 2] & id_bits) != (id & id_bits)) {
        return false;
    }
    // The full id matches, so the size is the same and the value is overwritten in place, without
    // allocating.
    if (const uint32_t components = get_property_component_count(id); components == 0) {
        block_[bucket * 2 + 1] = value.value[0];
    } else {
        std::memcpy(block_ + block_[bucket * 2 + 1], value.value, components * 4);
    }
    return true;
}

// Expects an id that is storable and not yet present. Both limits are tested before anything
// changes, so a refusal leaves the dictionary as it was.
bool Dictionary::add_property(uint32_t id, const Property& value) {
    const uint32_t components = get_property_component_count(id);
    const uint32_t needed = extra_used_ + components;
    if (needed > dictionary_extra_word_limit) {
        return false;
    }
    const bool full = edits_ != nullptr ? edits_->count == bucket_count_
                                        : !Table{block_, bucket_count_, free_head_}.has_free_bucket();
    if (full && bucket_count_ + 2u > dictionary_bucket_limit) {
        return false;
    }
    if (full || extra_capacity_ < needed) {
        // A full table grows by two buckets and keeps its spare extra words; otherwise the extra
        // area grows to exactly what is needed. Adding a three-word value to a full one-bucket
        // table asks for 3 buckets and 3 extra words. An integer added next finds 2 entries in 3
        // buckets and needs no rebuild.
        rebuild(full ? bucket_count_ + 2u : bucket_count_, full ? std::max<uint32_t>(needed, extra_capacity_) : needed);
    }
    // Also taken right after the rebuild above, which leaves a record in use. The id joins the
    // added list so that settle inserts it after the placed ones.
    if (edits_ != nullptr) {
        edits_->store(edits_->add(id), value);
        edits_->added.push_back(id & id_bits);
        extra_used_ = static_cast<uint8_t>(needed);
        return true;
    }
    Table table{block_, bucket_count_, free_head_};
    const uint32_t bucket = table.insert(id);
    free_head_ = static_cast<uint8_t>(table.free_head);
    if (components == 0) {
        table.value(bucket) = value.value[0];
    } else {
        // The index is relative to the start of the block, so it stays right when the block is
        // moved.
        table.value(bucket) = bucket_count_ * 2u + extra_used_;
        std::memcpy(block_ + table.value(bucket), value.value, components * 4);
        extra_used_ = static_cast<uint8_t>(needed);
    }
    return true;
}

// Unlike a set, a removal accepts a bare key. It replaces the block each time, so the entries end
// up in the record, or in a fresh table when none is left.
bool Dictionary::remove_property(uint32_t id) {
    uint32_t stored = 0;
    if (edits_ != nullptr) {
        const int32_t slot = edits_->find(id);
        if (slot < 0) {
            return false;
        }
        stored = edits_->ids[static_cast<uint32_t>(slot)];
    } else {
        const int32_t bucket = find_bucket(id);
        if (bucket < 0) {
            return false;
        }
        stored = block_[bucket * 2] & id_bits;
    }
    if (stored != (id & id_bits) && !is_bare_property_key(id)) {
        return false;
    }
    const uint32_t components = get_property_component_count(stored);
    // One bucket goes with the entry, though the last one stays, and the extra area shrinks by the
    // value's size: 5 buckets and 7 extra words less a three-word value leave 4 and 4.
    rebuild(std::max<uint32_t>(bucket_count_ - 1u, 1), extra_capacity_ - components);
    extra_used_ = static_cast<uint8_t>(extra_used_ - components);
    // Looked up only now, because the record may not have existed before the rebuild.
    edits_->erase(static_cast<uint32_t>(edits_->find(stored)));
    if (edits_->count == 0) {
        // Nothing is left to place: the rebuild gives a fresh table.
        end_edits();
        Table table{block_, bucket_count_, 0};
        table.set_up();
        std::memset(block_ + bucket_count_ * 2, 0, extra_capacity_ * 4u);
        free_head_ = 0;
    }
    return true;
}

// The order is that of hash slots while a record is in use and of buckets otherwise, so callers
// must not depend on it.
uint32_t Dictionary::get_stored_ids(uint32_t (&ids)[dictionary_bucket_limit]) const {
    uint32_t count = 0;
    if (edits_ != nullptr) {
        for (const uint32_t id : edits_->ids) {
            if (id != 0) {
                ids[count++] = id;
            }
        }
        return count;
    }
    for (uint32_t bucket = 0; block_ != nullptr && bucket < bucket_count_; ++bucket) {
        if (const uint32_t key = block_[bucket * 2]; !is_free_key(key)) {
            ids[count++] = key & id_bits;
        }
    }
    return count;
}

// Leaves out keys 240 to 250, so the result can be lower than the number of occupied buckets.
uint32_t Dictionary::count_properties() const {
    uint32_t ids[dictionary_bucket_limit];
    const uint32_t stored_count = get_stored_ids(ids);
    return static_cast<uint32_t>(
        std::count_if(ids, ids + stored_count, [](uint32_t id) { return !is_copy_excluded_key(id); }));
}

ObjectHandle Dictionary::copy() const {
    // The copy takes the properties in bucket order.
    settle();
    const uint32_t count = count_properties();
    // With nothing to copy no dictionary is created and the answer is 0.
    if (count == 0) {
        return 0;
    }
    // One bucket per copied property, so the copy does not have to add buckets while it is filled.
    Dictionary* const result = static_cast<Dictionary*>(dictionary_server.create_object_internal(count));
    // Every set on the copy may allocate and so move this block: it is read
    // afresh for each bucket.
    for (uint32_t bucket = 0; bucket < bucket_count_; ++bucket) {
        const uint32_t key = block_[bucket * 2];
        if (is_free_key(key) || is_copy_excluded_key(key)) {
            continue;
        }
        Property property;
        // Asking by bare key finds the property whatever its type; the full id comes back in
        // property.id.
        get_property(key & 0xFFFFu, property);
        result->set_property(property.id, property);
    }
    return result->get_handle();
}

bool Dictionary::equals(ObjectHandle other_handle) const {
    const ServerObject* const other = resolve_handle(other_handle);
    const Dictionary* const other_dictionary =
        other != nullptr && get_handle_server_type(other->get_handle()) == server_type::dictionary
            ? static_cast<const Dictionary*>(other)
            : nullptr;
    // Each compares as a subset of the other only when the counts agree too.
    if (other_dictionary != nullptr && other_dictionary->count_properties() != count_properties()) {
        return false;
    }
    uint32_t ids[dictionary_bucket_limit];
    const uint32_t stored_count = get_stored_ids(ids);
    for (uint32_t index = 0; index < stored_count; ++index) {
        const uint32_t id = ids[index];
        if (is_copy_excluded_key(id)) {
            continue;
        }
        // A handle that names no dictionary equals this one only if there is nothing to compare,
        // which matches copy answering 0 in that case.
        if (other_dictionary == nullptr) {
            return false;
        }
        Property mine;
        Property theirs;
        get_property(id, mine);
        // The full id is looked up, so the same key with another type counts as different.
        // Together with the equal counts, finding all of these in the other dictionary proves
        // equality.
        if (!other_dictionary->get_property(id, theirs) || !(mine == theirs)) {
            return false;
        }
    }
    return true;
}

// Leaves one free bucket and no extra words, so properties can be set again at once.
void Dictionary::clear() {
    release_block();
    set_up_table(1, 0);
}

void Dictionary::save(storage::SaveStream& stream) {
    // The block is written as it stands, so pending edits have to be laid out in it first.
    settle();
    ServerObject::save(stream);
    write_u8(stream, bucket_count_);
    write_u8(stream, free_head_);
    write_u8(stream, extra_capacity_);
    write_u8(stream, extra_used_);
    write_bytes(stream, block_, get_block_size());
}

// The old contents go first, so a failed load leaves the dictionary without a block: lookups then
// find nothing and sets are refused.
bool Dictionary::load(storage::LoadStream& stream) {
    release_block();
    uint8_t shape[4];
    if (!ServerObject::load(stream) || !read_bytes(stream, shape, sizeof shape)) {
        return false;
    }
    const uint32_t bucket_count = shape[0];
    const uint32_t free_head = shape[1];
    const uint32_t extra_capacity = shape[2];
    const uint32_t extra_used = shape[3];
    if (bucket_count == 0) {
        return false;
    }
    // The record is read into a local buffer and checked there, so a refused one allocates nothing
    // from the dictionary server.
    uint32_t words[dictionary_block_word_limit];
    const uint32_t size = bucket_count * 8 + extra_capacity * 4;
    if (!read_bytes(stream, words, size) ||
        !is_valid_dictionary_block(words, bucket_count, free_head, extra_capacity, extra_used)) {
        return false;
    }
    block_ = static_cast<uint32_t*>(dictionary_server.allocate_block(size));
    std::memcpy(block_, words, size);
    bucket_count_ = shape[0];
    free_head_ = shape[1];
    extra_capacity_ = shape[2];
    extra_used_ = shape[3];
    return true;
}

// The four shape bytes are bucket count, free head, extra capacity and extra words used, as in
// save. The check comes before the release, so a refused block leaves the contents untouched. The
// words must not lie in this dictionary's own block, which is freed before they are copied.
bool Dictionary::assign_block(const uint8_t shape[4], const uint32_t* words) {
    if (shape[0] == 0 || !is_valid_dictionary_block(words, shape[0], shape[1], shape[2], shape[3])) {
        return false;
    }
    release_block();
    const uint32_t size = shape[0] * 8u + shape[2] * 4u;
    block_ = static_cast<uint32_t*>(dictionary_server.allocate_block(size));
    std::memcpy(block_, words, size);
    bucket_count_ = shape[0];
    free_head_ = shape[1];
    extra_capacity_ = shape[2];
    extra_used_ = shape[3];
    return true;
}

}  // namespace zolt::core

#include "zolt/physics/physx_world_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace zolt::physics::world_record {

namespace ps = platform::physics;

namespace {

constexpr float rotation_tolerance = 1e-3f;

using QuaternionBits = std::array<uint32_t, 4>;
using Rows = std::array<float, 9>;

// Each word times its own odd constant, summed: the products do not wait
// on one another, as a chained hash's steps do.
uint64_t hash_words(const uint32_t* words, uint32_t count) {
    constexpr uint64_t factors[] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                    0xD6E8FEB86659FD93ull, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull,
                                    0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull, 0x2545F4914F6CDD1Dull};
    uint64_t hash = count;
    for (uint32_t index = 0; index < count; ++index) {
        hash += (words[index] + uint64_t{index} * 0x100000000ull) * factors[index % std::size(factors)];
    }
    hash = (hash ^ (hash >> 31)) * 0x94D049BB133111EBull;
    return hash ^ (hash >> 29);
}

// Keys compared and hashed by their bits. Open addressing in one array
// that a save keeps for the next: a clear only moves the generation on, so
// a save allocates nothing once the table has grown to the world's size.
template <typename Key, typename Value>
class BitsTable {
    static_assert(sizeof(Key) % sizeof(uint32_t) == 0);

public:
    const Value* find(const Key& key) const {
        if (count_ == 0) {
            return nullptr;
        }
        for (size_t index = hash(key) & mask(); slots_[index].generation == generation_; index = (index + 1) & mask()) {
            if (std::memcmp(&slots_[index].key, &key, sizeof key) == 0) {
                return &slots_[index].value;
            }
        }
        return nullptr;
    }

    void insert_or_assign(const Key& key, const Value& value) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        size_t index = hash(key) & mask();
        for (; slots_[index].generation == generation_; index = (index + 1) & mask()) {
            if (std::memcmp(&slots_[index].key, &key, sizeof key) == 0) {
                slots_[index].value = value;
                return;
            }
        }
        slots_[index] = {key, value, generation_};
        ++count_;
    }

    void clear() {
        count_ = 0;
        if (++generation_ == 0) {
            // Slots of the wrapped-round generation would read as live.
            for (Slot& slot : slots_) {
                slot.generation = 0;
            }
            generation_ = 1;
        }
    }

private:
    struct Slot {
        Key key;
        Value value;
        uint32_t generation;  // live when it is the table's
    };

    static size_t hash(const Key& key) {
        uint32_t words[sizeof key / sizeof(uint32_t)];
        std::memcpy(words, &key, sizeof key);
        return static_cast<size_t>(hash_words(words, sizeof key / sizeof(uint32_t)));
    }
    size_t mask() const { return slots_.size() - 1; }

    void grow() {
        std::vector<Slot> old(std::max<size_t>(slots_.size() * 2, 64), Slot{{}, {}, 0});
        old.swap(slots_);
        const uint32_t live = generation_;
        generation_ = 1;
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.generation == live) {
                insert_or_assign(slot.key, slot.value);
            }
        }
    }

    std::vector<Slot> slots_;
    uint32_t generation_ = 1;
    uint32_t count_ = 0;
};

// The rows each loaded quaternion came from.
BitsTable<QuaternionBits, Rows> loaded_rotations;
// The quaternion each row set of the last save was made from: a load in the
// same run gives those quaternions back exactly.
BitsTable<Rows, geometry::Quaternion> saved_rotations;
// The pair the table took last, while has_last_saved.
bool has_last_saved = false;
Rows last_saved_rows;
geometry::Quaternion last_saved_orientation;
// Most saved poses are the identity (a body's mass frame, a shape on its
// actor's centre), whose rows make the same quaternion again: they skip the
// tables while no loaded identity came from other rows and no other
// quaternion made the identity's rows.
bool loaded_identity_is_odd = false;
bool identity_rows_are_claimed = false;

QuaternionBits get_bits(const geometry::Quaternion& q) {
    return {std::bit_cast<uint32_t>(q.x), std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(q.z),
            std::bit_cast<uint32_t>(q.w)};
}

constexpr QuaternionBits identity_bits = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
constexpr Rows identity_rows = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// By bits, as the tables compare: rows with a negative zero are other rows.
bool is_identity_rows(const Rows& rows) {
    return std::memcmp(rows.data(), identity_rows.data(), sizeof rows) == 0;
}

Rows make_rows(const geometry::Quaternion& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return {1 - 2 * (yy + zz), 2 * (xy - wz),     2 * (xz + wy),  //
            2 * (xy + wz),     1 - 2 * (xx + zz), 2 * (yz - wx),  //
            2 * (xz - wy),     2 * (yz + wx),     1 - 2 * (xx + yy)};
}

bool is_rotation(const float* r) {
    for (uint32_t index = 0; index < 9; ++index) {
        if (!std::isfinite(r[index])) {
            return false;
        }
    }
    for (uint32_t a = 0; a < 3; ++a) {
        for (uint32_t b = a; b < 3; ++b) {
            const float dot = r[a * 3] * r[b * 3] + r[a * 3 + 1] * r[b * 3 + 1] + r[a * 3 + 2] * r[b * 3 + 2];
            if (std::fabs(dot - (a == b ? 1.0f : 0.0f)) > rotation_tolerance) {
                return false;
            }
        }
    }
    const float determinant =
        r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
    return determinant > 0.0f;
}

geometry::Quaternion make_quaternion(const float* r) {
    geometry::Quaternion q;
    const float trace = r[0] + r[4] + r[8];
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s, 0.25f * s};
    } else if (r[0] > r[4] && r[0] > r[8]) {
        const float s = std::sqrt(1.0f + r[0] - r[4] - r[8]) * 2.0f;
        q = {0.25f * s, (r[1] + r[3]) / s, (r[2] + r[6]) / s, (r[7] - r[5]) / s};
    } else if (r[4] > r[8]) {
        const float s = std::sqrt(1.0f + r[4] - r[0] - r[8]) * 2.0f;
        q = {(r[1] + r[3]) / s, 0.25f * s, (r[5] + r[7]) / s, (r[2] - r[6]) / s};
    } else {
        const float s = std::sqrt(1.0f + r[8] - r[0] - r[4]) * 2.0f;
        q = {(r[2] + r[6]) / s, (r[5] + r[7]) / s, 0.25f * s, (r[3] - r[1]) / s};
    }
    return geometry::normalize(q);
}

}  // namespace

void pose_to_words(const ps::Pose& pose, void* out) {
    const QuaternionBits bits = get_bits(pose.orientation);
    const float position[3] = {pose.position.x, pose.position.y, pose.position.z};
    if (bits == identity_bits && !loaded_identity_is_odd && !identity_rows_are_claimed) {
        std::memcpy(out, identity_rows.data(), sizeof identity_rows);
        std::memcpy(static_cast<uint8_t*>(out) + sizeof identity_rows, position, sizeof position);
        return;
    }
    const Rows* const loaded = loaded_rotations.find(bits);
    const Rows rows = loaded != nullptr ? *loaded : make_rows(pose.orientation);
    // Unmoved parts repeat one rotation in a row: the table holds it already.
    const bool is_last_saved = has_last_saved && std::memcmp(&rows, &last_saved_rows, sizeof rows) == 0 &&
                               bits == get_bits(last_saved_orientation);
    if (!is_last_saved) {
        saved_rotations.insert_or_assign(rows, pose.orientation);
        has_last_saved = true;
        last_saved_rows = rows;
        last_saved_orientation = pose.orientation;
        if (is_identity_rows(rows)) {
            identity_rows_are_claimed = bits != identity_bits;
        }
    }
    std::memcpy(out, rows.data(), sizeof rows);
    std::memcpy(static_cast<uint8_t*>(out) + sizeof rows, position, sizeof position);
}

bool words_to_pose(const float words[12], ps::Pose& out) {
    // The identity's rows, as most loaded poses are, skip the tables while
    // they would only give the identity back and need no entry for a save.
    if (std::memcmp(words, identity_rows.data(), sizeof identity_rows) == 0 && !identity_rows_are_claimed &&
        !loaded_identity_is_odd) {
        if (!std::isfinite(words[9]) || !std::isfinite(words[10]) || !std::isfinite(words[11])) {
            return false;
        }
        out.orientation = geometry::identity_quaternion();
        out.position = {words[9], words[10], words[11]};
        return true;
    }
    if (!is_rotation(words) || !std::isfinite(words[9]) || !std::isfinite(words[10]) || !std::isfinite(words[11])) {
        return false;
    }
    Rows rows;
    std::memcpy(rows.data(), words, sizeof(float) * 9);
    const geometry::Quaternion* const saved = saved_rotations.find(rows);
    out.orientation = saved != nullptr ? *saved : make_quaternion(words);
    out.position = {words[9], words[10], words[11]};
    const QuaternionBits bits = get_bits(out.orientation);
    loaded_rotations.insert_or_assign(bits, rows);
    if (bits == identity_bits) {
        loaded_identity_is_odd = !is_identity_rows(rows);
    }
    return true;
}

void forget_loaded_rotations() {
    loaded_rotations.clear();
    loaded_identity_is_odd = false;
}

void forget_saved_rotations() {
    saved_rotations.clear();
    has_last_saved = false;
    identity_rows_are_claimed = false;
}

}  // namespace zolt::physics::world_record

#include "zolt/physics/physx_world_record.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace zolt::physics::world_record {

namespace ps = platform::physics;

namespace {

constexpr float rotation_tolerance = 1e-3f;

using QuaternionBits = std::array<uint32_t, 4>;
using Rows = std::array<float, 9>;

struct QuaternionBitsHash {
    size_t operator()(const QuaternionBits& bits) const {
        uint64_t hash = 0x9E3779B97F4A7C15ull;
        for (const uint32_t word : bits) {
            hash = (hash ^ word) * 0x100000001B3ull;
        }
        return static_cast<size_t>(hash ^ (hash >> 29));
    }
};

struct RowBitsHash {
    size_t operator()(const Rows& rows) const {
        uint64_t hash = 0x9E3779B97F4A7C15ull;
        for (const float value : rows) {
            hash = (hash ^ std::bit_cast<uint32_t>(value)) * 0x100000001B3ull;
        }
        return static_cast<size_t>(hash ^ (hash >> 29));
    }
};

struct RowBitsEqual {
    bool operator()(const Rows& a, const Rows& b) const { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }
};

// The rows each loaded quaternion came from.
std::unordered_map<QuaternionBits, Rows, QuaternionBitsHash> loaded_rotations;
// The quaternion each row set of the last save was made from: a load in the
// same run gives those quaternions back exactly.
std::unordered_map<Rows, geometry::Quaternion, RowBitsHash, RowBitsEqual> saved_rotations;

QuaternionBits get_bits(const geometry::Quaternion& q) {
    return {std::bit_cast<uint32_t>(q.x), std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(q.z),
            std::bit_cast<uint32_t>(q.w)};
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

void pose_to_words(const ps::Pose& pose, float out[12]) {
    const auto found = loaded_rotations.find(get_bits(pose.orientation));
    const Rows rows = found != loaded_rotations.end() ? found->second : make_rows(pose.orientation);
    saved_rotations.insert_or_assign(rows, pose.orientation);
    std::memcpy(out, rows.data(), sizeof(float) * 9);
    out[9] = pose.position.x;
    out[10] = pose.position.y;
    out[11] = pose.position.z;
}

bool words_to_pose(const float words[12], ps::Pose& out) {
    if (!is_rotation(words) || !std::isfinite(words[9]) || !std::isfinite(words[10]) || !std::isfinite(words[11])) {
        return false;
    }
    Rows rows;
    std::memcpy(rows.data(), words, sizeof(float) * 9);
    const auto saved = saved_rotations.find(rows);
    out.orientation = saved != saved_rotations.end() ? saved->second : make_quaternion(words);
    out.position = {words[9], words[10], words[11]};
    loaded_rotations.insert_or_assign(get_bits(out.orientation), rows);
    return true;
}

void forget_loaded_rotations() {
    loaded_rotations.clear();
}

void forget_saved_rotations() {
    saved_rotations.clear();
}

}  // namespace zolt::physics::world_record

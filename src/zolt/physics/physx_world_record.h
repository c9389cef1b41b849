#pragma once
// What the saved physics world's writer and reader share: the sizes and
// markers of its records, and poses as saved (a rotation matrix row by row,
// then the translation). Orientations are kept as quaternions, so a
// rotation read from a save is remembered with the quaternion it became:
// saving that quaternion again writes the same rows, and a world saves to
// the same bytes it was loaded from. The rows of the last save are
// remembered with the quaternions they were made from, so that a load in
// the same run reads those back exactly. Main thread only.
#include <cstdint>

#include "platform/physics/physics_types.h"

namespace zolt::physics::world_record {

constexpr uint32_t end_of_list = 0;
constexpr uint32_t end_of_group_pairs = 0xFFFFFFFFu;
constexpr uint32_t pose_size = 48;
// An actor's pose, flags, group and whether a body follows.
constexpr uint32_t actor_head_size = pose_size + 4 + 2 + 1;
constexpr uint32_t material_size = 44;
constexpr uint32_t body_size = 132;
constexpr uint32_t shape_common_size = 84;
constexpr uint32_t controller_size = 60;
constexpr uint32_t filter_settings_size = 45;
constexpr uint32_t joint_size = 364;
// Set in a joint record's joint flags when the joint had broken; the
// joint's own flags use the low bits. Saves from before it have none.
constexpr uint32_t joint_flag_broken = 0x80000000u;
// The smallest shape entry: its type, the common part and a sphere's radius.
constexpr uint32_t smallest_shape_size = 4 + shape_common_size + 4;

// Nine rotation floats row by row, then the translation: pose_size bytes.
void pose_to_words(const platform::physics::Pose& pose, void* out);
// False when the rows are not a rotation (within a small tolerance) or a
// value is not finite.
bool words_to_pose(const float words[12], platform::physics::Pose& out);
// A load starts: the rotations of the last one are forgotten.
void forget_loaded_rotations();
// A save starts: the rotations of the last one are forgotten.
void forget_saved_rotations();

}  // namespace zolt::physics::world_record

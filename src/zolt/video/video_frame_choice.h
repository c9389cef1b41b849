#pragma once
// Which frame to decode first to reach a target frame, given the frame last
// decoded: a keyframe at or right after the target jumps there, a keyframe
// between the decoded frame and the target is a shortcut, and otherwise
// decoding goes on in order. Any thread.
#include <cstdint>

namespace zolt::video {

constexpr int32_t no_frame = -1;

// index is the checked video resource; decoded is no_frame before the first
// frame. no_frame when the target is already reached.
int32_t choose_first_frame_to_decode(const uint8_t* index, uint32_t frame_count, int32_t decoded, uint32_t target);
// The nearest keyframe from last down to first (inclusive); no_frame when none.
int32_t find_nearest_past_keyframe(const uint8_t* index, int32_t last, int32_t first);

}  // namespace zolt::video

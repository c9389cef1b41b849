/*
 * Picks the next frame to decode by trying the cheapest jump first and falling back to the frame
 * after the last decoded one.
 */
#include "zolt/video/video_frame_choice.h"

#include "zolt/video/video_resource_format.h"

namespace zolt::video {

namespace {

bool is_keyframe(const uint8_t* index, uint32_t frame) {
    return read_frame_index_entry(index, frame).keyframe;
}

}  // namespace

int32_t find_nearest_past_keyframe(const uint8_t* index, int32_t last, int32_t first) {
    for (int32_t frame = last; frame >= first && frame >= 0; --frame) {
        if (is_keyframe(index, static_cast<uint32_t>(frame))) {
            return frame;
        }
    }
    return no_frame;
}

int32_t choose_first_frame_to_decode(const uint8_t* index, uint32_t frame_count, int32_t decoded, uint32_t target) {
    const auto wanted = static_cast<int32_t>(target);
    if (is_keyframe(index, target)) {
        return wanted;
    }
    if (wanted <= decoded) {
        return no_frame;
    }
    if (wanted == decoded + 1) {
        return wanted;
    }
    // Stepping one past the target costs a single keyframe decode; the bound keeps the lookup
    // inside the index.
    if (target + 1 < frame_count && is_keyframe(index, target + 1)) {
        return wanted + 1;
    }
    // With 10 decoded and 20 wanted, 19 down to 11 are searched: a keyframe at 16 gives 16, none
    // gives 11.
    const int32_t keyframe = find_nearest_past_keyframe(index, wanted - 1, decoded + 1);
    return keyframe != no_frame ? keyframe : decoded + 1;
}

}  // namespace zolt::video

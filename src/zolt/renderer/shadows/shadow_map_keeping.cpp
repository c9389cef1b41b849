/*
 * Decides at the end of each shadow map's drawing whether its recorded calls must really draw or
 * can be replayed without drawing. Beginning opens a recording; ending compares it with what was
 * kept for the same map, replays it and keeps it for next time. Just one drawing is open at once,
 * so beginning another ends it first.
 */
#include "zolt/renderer/shadows/shadow_map_keeping.h"

#include <cstring>
#include <vector>

#include "libs/opengl/gl_call_capture.h"
#include "libs/opengl/gl_entry_state.h"
#include "libs/opengl/gl_object_stamps.h"
#include "zolt/renderer/shadows/shadow_atlas.h"

namespace zolt::renderer {

namespace {

struct KeptMap {
    bool valid = false;
    uint32_t texture_name = 0;
    // The texture's stamp once the drawing was made.
    uint64_t texture_stamp = 0;
    std::vector<uint8_t> entry_state;
    std::vector<uint8_t> calls;
};

struct Drawing {
    bool open = false;
    uint32_t map = 0;
    uint32_t texture_name = 0;
    uint64_t texture_stamp = 0;
    uint32_t size = 0;
};

KeptMap kept_maps[shadow_map_capacity];
Drawing drawing;
ShadowMapDrawingCounts counts;
// Scratch space, swapped with the kept state so that both buffers are reused.
std::vector<uint8_t> entry_state;

template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

}  // namespace

void begin_shadow_map_drawing(uint32_t map, uint32_t texture_name, uint32_t size, uint64_t texture_stamp) {
    end_shadow_map_drawing();
    if (map >= shadow_map_capacity) {
        return;
    }
    opengl::install_object_stamp_hooks();
    if (!opengl::begin_call_capture()) {
        // Without a recording there is nothing to compare next time, so the old record is dropped
        // and the drawing stays closed.
        kept_maps[map].valid = false;
        ++counts.drawn;
        return;
    }
    drawing = {true, map, texture_name, texture_stamp, size};
}

void end_shadow_map_drawing() {
    if (!drawing.open) {
        return;
    }
    drawing.open = false;
    KeptMap& kept = kept_maps[drawing.map];
    if (!opengl::end_call_capture()) {
        // Broken off: made in full as it went.
        kept.valid = false;
        ++counts.drawn;
        opengl::clear_call_log();
        return;
    }
    entry_state.clear();
    // The size leads the state bytes, so equal calls at another map size do not match.
    append(entry_state, drawing.size);
    opengl::append_entry_state(opengl::get_capture_needs(), entry_state);
    const std::vector<uint8_t>& calls = opengl::get_call_log();
    // The kept stamp dates from after the last drawing and this one from before the binding: equal
    // means nobody wrote in between.
    const bool same = kept.valid && kept.texture_name == drawing.texture_name &&
                      kept.texture_stamp == drawing.texture_stamp && kept.entry_state == entry_state &&
                      kept.calls == calls;
    opengl::replay_call_log(!same);
    ++(same ? counts.kept : counts.drawn);
    kept.valid = true;
    kept.texture_name = drawing.texture_name;
    // Read after the replay, to take in the drawing's own writes.
    kept.texture_stamp = opengl::get_texture_stamp(drawing.texture_name);
    kept.entry_state.swap(entry_state);
    kept.calls = calls;
    opengl::clear_call_log();
}

void forget_kept_shadow_maps() {
    for (KeptMap& kept : kept_maps) {
        kept.valid = false;
    }
}

ShadowMapDrawingCounts get_shadow_map_drawing_counts() {
    return counts;
}

}  // namespace zolt::renderer

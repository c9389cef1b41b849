/*
 * Decides whether a pass may count as a facing light pass by reading marks in the GLSL source
 * texts of its two shaders. The setup kinds and the blend mode are tested first, then the marks of
 * each text are merged per shader and compared with the exact set required. Answers are
 * remembered, because the test scans whole source texts, and are dropped when another library is
 * loaded.
 */
#include "zolt/renderer/shaders/shader_facing_marks.h"

#include <cstring>
#include <unordered_map>

#include "zolt/renderer/shaders/shader_library_data.h"

namespace zolt::renderer::shader_library {

namespace {

// Single bits, so the marks of several texts can be merged with a plain or.
constexpr uint32_t mark_light = 1;
constexpr uint32_t mark_surface = 2;
constexpr uint32_t mark_rigid = 4;
// Set for a text without any mark: it spoils the pass.
constexpr uint32_t mark_missing = 8;

// The generation tells which loaded library the answers belong to; record offsets mean nothing in
// another one.
struct MarkCache {
    uint64_t generation = 0;
    std::unordered_map<uint64_t, bool> passes;
};

MarkCache mark_cache;

uint32_t read_word(uint32_t offset) {
    // Copied out with memcpy, so the offset need not be aligned.
    uint32_t word;
    std::memcpy(&word, get_loaded_library().data + offset, sizeof word);
    return word;
}

// A helper or passes mark sets no bit but still counts as a mark: a text with nothing else returns
// 0, while one without a known mark returns mark_missing. Unknown words after the tag are skipped.
// The text must end in a null character.
uint32_t read_marks(const char* text) {
    uint32_t marks = 0;
    bool any = false;
    for (const char* found = std::strstr(text, "[facing] "); found != nullptr;
         found = std::strstr(found + 1, "[facing] ")) {
        const char* const word = found + std::strlen("[facing] ");
        const auto starts = [word](const char* name) { return std::strncmp(word, name, std::strlen(name)) == 0; };
        if (starts("light")) {
            marks |= mark_light;
        } else if (starts("surface")) {
            marks |= mark_surface;
        } else if (starts("rigid")) {
            marks |= mark_rigid;
        } else if (!starts("helper") && !starts("passes")) {
            continue;
        }
        any = true;
    }
    return any ? marks : mark_missing;
}

uint32_t read_record_marks(uint32_t record_offset) {
    GlslShaderRecord record;
    std::memcpy(&record, get_loaded_library().data + record_offset, sizeof record);
    // A record without sources has nothing that vouches for it, so it is treated like an unmarked
    // text.
    uint32_t marks = record.source_count == 0 ? mark_missing : 0;
    for (uint32_t index = 0; index < record.source_count; ++index) {
        const uint32_t text = read_word(record.source_list_offset + index * sizeof(uint32_t));
        marks |= read_marks(reinterpret_cast<const char*>(get_loaded_library().data + text));
    }
    return marks;
}

bool qualifies(const ShaderPass& pass) {
    // The target setup must be known to exist before its offset is read below.
    if (get_vertex_setup_kind(pass.setup_kinds) != VertexSetupKind::glsl ||
        get_pixel_setup_kind(pass.setup_kinds) != PixelSetupKind::glsl || !has_target_setup(pass.setup_kinds)) {
        return false;
    }
    const auto target = read_record<TargetSetup>(TableLocation{pass.target_setup_offset, 1}, 0);
    if (static_cast<BlendMode>(target.blend) != BlendMode::add) {
        return false;
    }
    const uint32_t vertex = read_record_marks(pass.vertex_record_offset);
    const uint32_t pixel = read_record_marks(pass.pixel_record);
    // Equality, not a bit test: one unmarked text turns rigid (4) into 12 and the pass fails. The
    // pixel side needs exactly 1 + 2 = 3, so light alone fails, and so does a stray rigid mark.
    return vertex == mark_rigid && pixel == (mark_light | mark_surface);
}

}  // namespace

bool is_facing_light_pass(const ShaderPass& pass) {
    const LoadedShaderLibrary& library = get_loaded_library();
    if (library.data == nullptr) {
        return false;
    }
    if (follow_loaded_library(mark_cache.generation)) {
        mark_cache.passes.clear();
    }
    const uint64_t key = uint64_t{pass.vertex_record_offset} << 32 | pass.pixel_record;
    const auto found = mark_cache.passes.find(key);
    if (found != mark_cache.passes.end()) {
        return found->second;
    }
    const bool result = qualifies(pass);
    mark_cache.passes.emplace(key, result);
    return result;
}

}  // namespace zolt::renderer::shader_library

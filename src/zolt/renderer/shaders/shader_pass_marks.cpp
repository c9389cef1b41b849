/*
 * Works out from the marks in a pass's GLSL texts what its additive light may be relied on not to
 * touch. Both queries go through get_pass_marks, which answers from a cache keyed by the pass's
 * two shader records, or reads the texts and stores the result. The cache follows the loaded
 * library's generation; with no library loaded both answers are false.
 */
#include "zolt/renderer/shaders/shader_pass_marks.h"

#include <cstring>
#include <unordered_map>

#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_source_marks.h"

namespace zolt::renderer::shader_library {

namespace {

struct PassMarks {
    bool facing = false;
    bool confining = false;
};

struct MarkCache {
    uint64_t generation = 0;
    std::unordered_map<uint64_t, PassMarks> passes;
};

MarkCache mark_cache;

// The marks of a shader's texts, and whether each text has a facing mark.
struct RecordMarks {
    uint32_t marks = 0;
    bool every_text_facing = false;
};

RecordMarks read_record_marks(uint32_t record_offset) {
    GlslShaderRecord record;
    std::memcpy(&record, get_loaded_library().data + record_offset, sizeof record);
    RecordMarks result;
    // A record without texts has to start as false, because the loop never runs to disprove a
    // true.
    result.every_text_facing = record.source_count != 0;
    for (uint32_t index = 0; index < record.source_count; ++index) {
        const uint32_t text = read_word(record.source_list_offset + index * sizeof(uint32_t));
        const uint32_t marks = read_source_marks(reinterpret_cast<const char*>(get_loaded_library().data + text)).marks;
        result.marks |= marks;
        result.every_text_facing = result.every_text_facing && (marks & facing_marks) != 0;
    }
    return result;
}

PassMarks read_pass_marks(const ShaderPass& pass) {
    if (get_vertex_setup_kind(pass.setup_kinds) != VertexSetupKind::glsl ||
        get_pixel_setup_kind(pass.setup_kinds) != PixelSetupKind::glsl || !has_target_setup(pass.setup_kinds)) {
        return {};
    }
    const auto target = read_record<TargetSetup>(TableLocation{pass.target_setup_offset, 1}, 0);
    // Under another blend mode a pixel output of 0 may still change the target, so no mark can
    // vouch for the pass.
    if (static_cast<BlendMode>(target.blend) != BlendMode::add) {
        return {};
    }
    const RecordMarks vertex = read_record_marks(pass.vertex_record_offset);
    const RecordMarks pixel = read_record_marks(pass.pixel_record);
    constexpr uint32_t light_and_surface = facing_light_mark | facing_surface_mark;
    PassMarks result;
    // The vertex needs the rigid mark with neither light nor surface, the pixel both of those
    // without rigid. Pixel texts that carry all three fail the compare.
    result.facing =
        vertex.every_text_facing && pixel.every_text_facing &&
        (vertex.marks & (facing_light_mark | facing_surface_mark | facing_rigid_mark)) == facing_rigid_mark &&
        (pixel.marks & (light_and_surface | facing_rigid_mark)) == light_and_surface;
    result.confining =
        (pixel.marks & (confined_light_mark | facing_surface_mark)) == (confined_light_mark | facing_surface_mark);
    return result;
}

PassMarks get_pass_marks(const ShaderPass& pass) {
    if (get_loaded_library().data == nullptr) {
        return {};
    }
    // The keys are offsets into the library's bytes, so entries of a former library would name
    // unrelated records.
    if (follow_loaded_library(mark_cache.generation)) {
        mark_cache.passes.clear();
    }
    // The vertex offset fills the high half, the pixel record the low one: 0x100 and 0x200 give
    // 0x10000000200.
    const uint64_t key = uint64_t{pass.vertex_record_offset} << 32 | pass.pixel_record;
    const auto found = mark_cache.passes.find(key);
    if (found != mark_cache.passes.end()) {
        return found->second;
    }
    const PassMarks marks = read_pass_marks(pass);
    mark_cache.passes.emplace(key, marks);
    return marks;
}

}  // namespace

bool is_facing_light_pass(const ShaderPass& pass) {
    return get_pass_marks(pass).facing;
}

bool is_confining_light_pass(const ShaderPass& pass) {
    return get_pass_marks(pass).confining;
}

}  // namespace zolt::renderer::shader_library

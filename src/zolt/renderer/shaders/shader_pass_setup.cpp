/*
 * Turns one shader pass into GL state by walking the library's binding tables from the pass's
 * first index and count. Texture and constant bindings name tags, which are looked up in the
 * tables the material resolved; fibres read from the input streams. Texture units are left alone
 * when the library's record and the texture server both agree that they already hold the right
 * textures. The program is chosen before the constants, and a GLSL program gets its cached
 * parameters after them, so the steps of setup_shader_pass cannot be reordered freely.
 */
#include "zolt/renderer/shaders/shader_pass_setup.h"

#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_constants.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_setup.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_target_setup.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer::shader_library {

namespace {

// Null stands for a missing table, a tag of 16 or more, a clear mask bit or an empty place. The
// range test comes before the shift and the array access, which both need a tag in range.
TextureObject* find_tag_texture(const ResolvedTextureTags* textures, uint32_t tag) {
    if (textures == nullptr || tag >= texture_tag_count || (textures->resolved_mask >> tag & 1) == 0) {
        return nullptr;
    }
    TextureObject* const* const place = textures->resolved[tag];
    return place != nullptr ? *place : nullptr;
}

// Same rules as for textures, with 40 tags and hence a 64-bit mask. A set bit whose value pointer
// is null also counts as unresolved, so callers may read the value of any result that is not null.
const ResolvedConstant* find_tag_constant(const ResolvedConstantTags* constants, uint32_t tag) {
    if (constants == nullptr || tag >= constant_tag_count || (constants->resolved_mask >> tag & 1) == 0) {
        return nullptr;
    }
    const ResolvedConstant& constant = constants->resolved[tag];
    return constant.value != nullptr ? &constant : nullptr;
}

// Same textures on the same units as the library last bound, and nothing
// moved them since: no unit needs to be touched.
bool texture_units_current(const ShaderPass& pass, const ResolvedTextureTags* textures) {
    for (uint32_t index = 0; index < pass.texture_unit_binding_count; ++index) {
        const auto binding = read_record<TextureUnitBinding>(get_library_header().texture_unit_bindings,
                                                             pass.first_texture_unit_binding + index);
        if (binding.texture_unit >= library_texture_binding_count) {
            return false;
        }
        const TextureObject* const texture = find_tag_texture(textures, binding.texture_tag);
        const LibraryTextureBinding& cached = get_library_texture_binding(binding.texture_unit);
        // The known flag tells a unit recorded as holding no texture from one never recorded, as
        // both have a null pointer. The texture server is asked too, because other code may have
        // bound something to the unit since.
        if (!cached.known || cached.texture != texture ||
            texture_server.get_bound_texture(binding.texture_unit) != texture) {
            return false;
        }
    }
    return true;
}

}  // namespace

void setup_texture_units(const ShaderPass& pass, const ResolvedTextureTags* textures) {
    if (pass.texture_unit_binding_count == 0 || texture_units_current(pass, textures)) {
        return;
    }
    for (uint32_t index = 0; index < pass.texture_unit_binding_count; ++index) {
        const auto binding = read_record<TextureUnitBinding>(get_library_header().texture_unit_bindings,
                                                             pass.first_texture_unit_binding + index);
        TextureObject* const texture = find_tag_texture(textures, binding.texture_tag);
        // A tag that did not resolve requests null for its unit, so the unit does not keep a
        // texture of the previous pass.
        texture_server.request_texture(binding.texture_unit, texture);
        LibraryTextureBinding& cached = get_library_texture_binding(binding.texture_unit);
        cached.texture = texture;
        cached.known = true;
    }
    const uint32_t unit_count = texture_server.get_requested_unit_count();
    // The second argument is the last unit, so 3 requested units commit 0 to 2, capped at the
    // library's own range. With a count of zero the unsigned subtraction would wrap to 0xFFFFFFFF.
    if (unit_count > 0) {
        texture_server.commit_texture_units(
            0, (unit_count < library_texture_binding_count ? unit_count : library_texture_binding_count) - 1);
    }
}

void setup_constants(const ShaderPass& pass, const ResolvedConstantTags* constants, ShaderLibraryContext& context) {
    for (uint32_t index = 0; index < pass.constant_binding_count; ++index) {
        const auto binding =
            read_record<ConstantBinding>(get_library_header().constant_bindings, pass.first_constant_binding + index);
        const ResolvedConstant* const constant = find_tag_constant(constants, binding.constant_tag & 0xFF);
        // An unresolved constant is passed over without writing a default to its target.
        if (constant == nullptr) {
            continue;
        }
        const ConstantValue* value = constant->value;
        if (constant->kind == ConstantKind::special) {
            // For a special constant the first word selects which value to compute. The result
            // lives in the one shared scratch, so it must be handed to setup_constant before the
            // next special constant overwrites it. It is passed on as floats, its kind not being
            // integers.
            resolve_special_constant_value(&context.scratch, context, value->words[0]);
            value = &context.scratch;
        }
        setup_constant(*value, constant->kind == ConstantKind::integers, binding.target_word);
    }
}

void setup_shader_pass(const ShaderPass& pass, const ShaderPassInput& input, ShaderLibraryContext& context) {
    keep_warm_up_alive_before_pass_setup();
    setup_texture_units(pass, input.textures);
    const FibreSources sources{input.streams, input.stream_count, context.fibre_tags.data, context.fibre_tags.count};
    // Immediate geometry (the warm-ups' triangle) brings its own vertices:
    // without streams there is nothing for the fibres to read.
    const uint32_t fibre_count = input.stream_count != 0 ? pass.fibre_binding_count : 0;
    for (uint32_t index = 0; index < fibre_count; ++index) {
        setup_fibre(read_record<FibreBinding>(get_library_header().fibre_bindings, pass.first_fibre_binding + index),
                    sources);
    }
    release_unused_fibres();
    setup_index_fibre(sources);
    setup_pass_program(pass);
    setup_constants(pass, input.constants, context);
    // The pointer is null when the pass runs without a GLSL program. The upload goes to the
    // current program, so it has to follow both the program switch and the constants.
    if (get_current_glsl_program() != nullptr) {
        upload_cached_lighting_state();
    }
    if (has_target_setup(pass.setup_kinds)) {
        apply_target_setup(read_record<TargetSetup>(TableLocation{pass.target_setup_offset, 1}, 0));
    }
}

}  // namespace zolt::renderer::shader_library

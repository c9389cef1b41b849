/*
 * Turns a constant tag into a value for a shader, looking first at the overrides and then at the
 * tag's word in the context's table, whose source selects where the value lives. Results are
 * pointers, either into storage kept elsewhere or to the caller's scratch, so they are to be read
 * before that storage or scratch changes. Special constants take two steps: resolve_constant_tag
 * gives a number, and resolve_special_constant_value computes the value from it. Overrides, user
 * vectors and the copy of the library's constants are state shared by all callers.
 */
#include <array>
#include <cstring>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/inherited_property.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer::shader_library {

namespace {

// The id a request's value provider is asked for.
constexpr uint32_t provided_value_id = 18;

// The flags are kept apart from the pointers so that a null override still counts as set: its tag
// then resolves to null instead of falling through to the table. The values are not copied and
// must outlive their use.
struct ConstantTagOverrides {
    const ConstantValue* first = nullptr;
    const ConstantValue* second = nullptr;
    const ConstantValue* third = nullptr;
    bool first_pair_set = false;
    bool third_set = false;
};

ConstantTagOverrides overrides;
ConstantValue user_vectors[user_vector_count];
// A copy of the loaded library's table, current as of the last refresh_library_constants.
std::vector<ConstantValue> library_constants;

// Special constants resolve to these, so the value's home names its number.
constexpr ConstantValue make_special_value(uint32_t number) {
    ConstantValue value;
    value.words[0] = number;
    return value;
}
// Entry n holds n in its first word. The table is static, so pointers to its entries stay valid
// without using scratch.
constexpr auto special_values = [] {
    std::array<ConstantValue, last_special_number + 1> values{};
    for (uint32_t number = 0; number <= last_special_number; ++number) {
        values[number] = make_special_value(number);
    }
    return values;
}();

const ConstantValue* answer_zero(ConstantValue* scratch) {
    *scratch = {};
    return scratch;
}

float get_colour_channel(uint32_t colour, uint32_t shift) {
    return static_cast<float>((colour >> shift) & 0xFF) * (1.0f / 255.0f);
}

// Writes to scratch in every case and does not return null; a property that is not found, or has a
// type not listed, gives zeros.
const ConstantValue* resolve_property_constant(ConstantValue* scratch, ConstantKind* kind, uint32_t id,
                                               const ShaderLibraryContext& context) {
    core::Property property;
    if (core::find_inherited_property(context.source_object, id, property) == nullptr) {
        return answer_zero(scratch);
    }
    // The id in the found property decides the type when it is set; the id asked for is the
    // fallback.
    const uint32_t value_type = core::get_property_value_type(property.id != 0 ? property.id : id);
    const core::Vector4 vector = property.get_vector();
    switch (value_type) {
    case core::property_type::vector2:
        scratch->set_floats(vector.x, vector.y, 0.0f, 0.0f);
        return scratch;
    case core::property_type::unsigned_integer: {
        const uint32_t colour = property.get_u32();
        // The packed colour has alpha in the top byte, then red, green and blue: 0x80FF0000
        // becomes (1, 0, 0, 0.502).
        scratch->set_floats(get_colour_channel(colour, 16), get_colour_channel(colour, 8),
                            get_colour_channel(colour, 0), get_colour_channel(colour, 24));
        return scratch;
    }
    case core::property_type::signed_integer:
        *kind = ConstantKind::integers;
        // An integer fills all four lanes, as the floating case below does, so a shader may read
        // any component.
        for (uint32_t& word : scratch->words) {
            word = property.get_u32();
        }
        return scratch;
    case core::property_type::floating:
        scratch->set_floats(vector.x, vector.x, vector.x, vector.x);
        return scratch;
    case core::property_type::vector3:
        // The missing fourth component becomes 1, whereas vector2 above is filled up with zeros.
        scratch->set_floats(vector.x, vector.y, vector.z, 1.0f);
        return scratch;
    case core::property_type::vector4:
    case core::property_type::quaternion:
        scratch->set_floats(vector.x, vector.y, vector.z, vector.w);
        return scratch;
    default:
        return answer_zero(scratch);
    }
}

}  // namespace

const ConstantValue* resolve_constant_tag(ConstantValue* scratch, ConstantKind* kind, bool* dynamic, uint32_t tag,
                                          const ShaderLibraryContext& context) {
    *kind = ConstantKind::floats;
    *dynamic = false;
    // Overrides are tested before the table's bounds, so their tags work even where the table is
    // too short to hold them.
    if (overrides.first_pair_set && tag == first_override_tag) {
        return overrides.first;
    }
    if (overrides.first_pair_set && tag == second_override_tag) {
        return overrides.second;
    }
    if (overrides.third_set && tag == third_override_tag) {
        return overrides.third;
    }
    if (tag >= context.constant_tags.count) {
        // Null tells the caller that the tag has no entry, which differs from a source that
        // answers zero.
        return nullptr;
    }
    const uint32_t word = context.constant_tags.data[tag];
    const uint32_t parameter = get_tag_parameter(word);
    switch (static_cast<ConstantSource>(get_tag_source(word))) {
    case ConstantSource::special:
        // The stored parameter is one less than the special number: parameter 0 selects number 1.
        // The bound therefore excludes last_special_number itself, as adding 1 would pass the end
        // of the table.
        if (parameter >= last_special_number) {
            ZOLT_PANIC("Unsupported special constant source %u", parameter);
        }
        *kind = ConstantKind::special;
        return &special_values[parameter + 1];
    case ConstantSource::viewport:
        // The block is filled for each view as it is drawn, so a material
        // resolved outside any view still reads the drawn view's vector.
        if (parameter >= viewport_vector_count) {
            return answer_zero(scratch);
        }
        // Points at the live block, so the value read is the one for the view being drawn at that
        // moment.
        return &get_viewport_constants().vectors[parameter];
    case ConstantSource::material:
        return parameter < context.vectors.count ? &context.vectors.data[parameter] : answer_zero(scratch);
    case ConstantSource::library:
        return parameter < library_constants.size() ? &library_constants[parameter] : answer_zero(scratch);
    case ConstantSource::property:
        *dynamic = true;
        return resolve_property_constant(scratch, kind, parameter, context);
    case ConstantSource::user_vector:
        return parameter < user_vector_count ? &user_vectors[parameter] : answer_zero(scratch);
    default:
        ZOLT_PANIC("Unsupported constant source %u for tag %u", word, tag);
    }
}

// Expects the number that resolve_constant_tag put in the value's first word, not the table's
// parameter; the panic subtracts 1 to report the parameter.
void resolve_special_constant_value(ConstantValue* scratch, const ShaderLibraryContext& context, uint32_t number) {
    if (number < first_special_number || number > last_special_number) {
        ZOLT_PANIC("Unsupported special constant source %u", number - 1);
    }
    if (number >= first_render_target_special_number && number <= last_render_target_special_number) {
        // Render target numbers are consecutive, so the distance from the first is the slot. An
        // empty slot gives zeros.
        const TextureObject* const target =
            texture_server.get_render_target_in_slot(number - first_render_target_special_number);
        if (target == nullptr) {
            *scratch = {};
            return;
        }
        const auto width = static_cast<float>(target->get_width());
        const auto height = static_cast<float>(target->get_height());
        // The size is given twice: a 1280 by 720 target yields (1280, 720, 1280, 720).
        scratch->set_floats(width, height, width, height);
        return;
    }
    // Views and visibility contexts answer as when there is none.
    switch (number) {
    case first_special_number: {
        const DisplayMode& mode = get_current_display_mode();
        scratch->set_floats(static_cast<float>(mode.width), static_cast<float>(mode.height), 0.0f, 0.0f);
        return;
    }
    case provided_value_special_number: {
        *scratch = {};
        // Zeros were stored first, so they remain when there is no request or it has no provider.
        if (context.request != nullptr && context.request->value_provider != nullptr) {
            geometry::Vector4 value;
            context.request->value_provider->get_value(&value, provided_value_id);
            scratch->set_floats(value.x, value.y, value.z, value.w);
        }
        return;
    }
    case scale_special_number:
        // Without a request the scale is 1, which leaves a multiplied quantity unchanged.
        scratch->set_floats(context.request != nullptr ? context.request->scale_value : 1.0f, 0.0f, 0.0f, 0.0f);
        return;
    default:
        *scratch = {};
        return;
    }
}

// One flag covers both tags, so passing null for one of them still hides that tag's table entry.
void set_constant_tag_overrides(const ConstantValue* first, const ConstantValue* second) {
    overrides.first = first;
    overrides.second = second;
    overrides.first_pair_set = true;
}

void set_constant_tag_override(const ConstantValue* third) {
    overrides.third = third;
    overrides.third_set = true;
}

void clear_constant_tag_overrides() {
    overrides = {};
}

void set_user_vector(uint32_t index, const ConstantValue& value) {
    if (index < user_vector_count) {
        user_vectors[index] = value;
    }
}

// An index out of range reads vector 0, while resolve_constant_tag answers zero for it and
// set_user_vector ignores it.
const ConstantValue& get_user_vector(uint32_t index) {
    return user_vectors[index < user_vector_count ? index : 0];
}

void clear_user_vectors() {
    for (ConstantValue& vector : user_vectors) {
        vector = {};
    }
}

void refresh_library_constants() {
    const LoadedShaderLibrary& library = get_loaded_library();
    const TableLocation& table = get_library_header().library_constants;
    const size_t bytes = size_t{table.count} * sizeof(ConstantValue);
    if (library.data == nullptr || bytes == 0) {
        library_constants.clear();
        return;
    }
    // Equal contents keep the existing storage, so pointers already handed out stay valid. When
    // the contents differ, the resize below may move the storage, and constants have to be
    // resolved again.
    if (library_constants.size() == table.count &&
        std::memcmp(library_constants.data(), library.data + table.offset, bytes) == 0) {
        return;
    }
    library_constants.resize(table.count);
    std::memcpy(library_constants.data(), library.data + table.offset, bytes);
}

}  // namespace zolt::renderer::shader_library

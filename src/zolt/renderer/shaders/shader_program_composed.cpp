#include "zolt/renderer/shaders/shader_program_composed.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/shader_objects.h"
#include "libs/utility/message_handler.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"

namespace zolt::renderer::shader_library {

using opengl::gl;

namespace {

constexpr int32_t no_base = -1;
constexpr uint32_t pixel_block = 0;
constexpr uint32_t vertex_block = 1;

// Everything a light's shaders name that another light's would name alike,
// its block's names besides: each light's copy takes the suffix of its
// slot, its shaders whole in shader objects of their own. Only the textures
// all passes read alike stay shared; a light's varyings are its own even
// where they are computed as another's, so that no light depends on how
// another computes them.
constexpr const char* light_local_names[] = {
    "main",
    "place_surface",
    "get_surface_normal",
    "normal",
    "tangent",
    "get_light_colour",
    "get_shadow_light",
    "shadow_depth_bias",
    "shadow_map",
    "projected_texture",
    "to_light",
    "light_space",
    "towards_light",
    "world_position",
};

// A share as the target stores it, in steps of 1/255: clamped, scaled and
// rounded half to even as the rasteriser converts a colour; the sum of the
// shares is then held at 255 as ONE/ONE blending holds it.
constexpr const char* pixel_main_head =
    "vec4 to_target_steps(vec4 colour) {\n"
    "    vec4 scaled = clamp(colour, 0.0, 1.0) * 255.0;\n"
    "    vec4 whole = floor(scaled);\n"
    "    vec4 fraction = scaled - whole;\n"
    "    vec4 odd = whole - 2.0 * floor(whole * 0.5);\n"
    "    return whole + vec4(greaterThan(fraction, vec4(0.5))) + vec4(equal(fraction, vec4(0.5))) * odd;\n"
    "}\n";

struct ComposedKey {
    int32_t base = no_base;
    uint32_t lights[max_composed_lights] = {};
    uint32_t light_count = 0;

    bool operator==(const ComposedKey& other) const {
        return base == other.base && light_count == other.light_count &&
               std::memcmp(lights, other.lights, sizeof lights) == 0;
    }
};

struct ComposedEntry {
    ComposedKey key;
    bool composable = true;
    ComposedProgram program;
    // The GL program it was built as: another one in its cache entry (or
    // none) means the cache was emptied since.
    uint32_t gl_program = 0;
};

// A fixed pool: the programs handed out stay where they are while more are
// made.
ComposedEntry composed_entries[composed_program_capacity];
uint32_t composed_entry_count = 0;

// Every lit request looks its combination up each frame: an open-addressed
// index over the pool, at most half full, holds each lookup to a probe or
// two however many combinations a warm-up made.
constexpr uint32_t composed_index_size = 2 * composed_program_capacity;
static_assert((composed_index_size & (composed_index_size - 1)) == 0, "the index wraps by a mask");
// A slot holds its entry's number plus one: zero is an empty slot.
constexpr uint16_t empty_index_slot = 0;
static_assert(composed_program_capacity < 0xFFFF, "an entry's number plus one fits an index slot");
uint16_t composed_index[composed_index_size];

// FNV-1a over the key's words.
constexpr uint32_t fnv_offset_basis = 2166136261u;
constexpr uint32_t fnv_prime = 16777619u;

uint32_t hash_key(const ComposedKey& key) {
    uint32_t hash = fnv_offset_basis;
    const auto mix = [&hash](uint32_t word) {
        hash = (hash ^ word) * fnv_prime;
    };
    mix(static_cast<uint32_t>(key.base));
    mix(key.light_count);
    for (uint32_t k = 0; k < key.light_count; ++k) {
        mix(key.lights[k]);
    }
    return hash;
}

// The index slot holding the key's entry, or the empty slot where it goes.
uint32_t find_index_slot(const ComposedKey& key) {
    constexpr uint32_t mask = composed_index_size - 1;
    uint32_t slot = hash_key(key) & mask;
    while (composed_index[slot] != empty_index_slot && !(composed_entries[composed_index[slot] - 1].key == key)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

uint64_t composed_generation = 0;
uint64_t composed_build_count = 0;

uint32_t read_source_offset(const GlslShaderRecord& record, uint32_t index) {
    return read_record<uint32_t>(TableLocation{record.source_list_offset, record.source_count}, index);
}

GlslNamedIndex read_named_index(uint32_t list_offset, uint32_t count, uint32_t index) {
    return read_record<GlslNamedIndex>(TableLocation{list_offset, count}, index);
}

bool is_light_local(const char* name) {
    for (const char* local : light_local_names) {
        if (std::strcmp(local, name) == 0) {
            return true;
        }
    }
    return false;
}

bool is_glsl_pass(const ShaderPass& pass) {
    return get_vertex_setup_kind(pass.setup_kinds) == VertexSetupKind::glsl &&
           get_pixel_setup_kind(pass.setup_kinds) == PixelSetupKind::glsl;
}

// Each light's samplers of units 14 and 15 taken apart by name, and no
// per-pass uniform names that the composed program's one record could not
// carry.
bool can_compose(const ShaderPass* base, const ShaderPass* lights, uint32_t light_count) {
    if (base != nullptr && (!is_glsl_pass(*base) || read_shader_record(base->vertex_record_offset).uniform_name_count != 0 ||
                            read_shader_record(base->pixel_record).uniform_name_count != 0)) {
        return false;
    }
    for (uint32_t k = 0; k < light_count; ++k) {
        if (!is_glsl_pass(lights[k])) {
            return false;
        }
        const GlslShaderRecord vertex = read_shader_record(lights[k].vertex_record_offset);
        const GlslShaderRecord pixel = read_shader_record(lights[k].pixel_record);
        if (vertex.uniform_name_count != 0 || pixel.uniform_name_count != 0) {
            return false;
        }
        for (uint32_t index = 0; index < vertex.sampler_count; ++index) {
            const GlslNamedIndex sampler = read_named_index(vertex.sampler_list_offset, vertex.sampler_count, index);
            if (sampler.index >= light_pass_first_unit && !is_light_local(read_text(sampler.name_offset))) {
                return false;
            }
        }
    }
    return true;
}

std::string make_rename(const char* name, const char* suffix) {
    return std::string("#define ") + name + " " + name + suffix + "\n";
}

// A light's: its own names and its block's; the base's: its main alone.
std::string make_renames(const char* suffix, bool rename_all) {
    if (!rename_all) {
        return make_rename("main", suffix);
    }
    std::string defines;
    for (const char* name : light_local_names) {
        defines += make_rename(name, suffix);
    }
    for (const auto& names : glsl_light_block_names) {
        defines += make_rename(names[0], suffix) + make_rename(names[1], suffix);
    }
    return defines;
}

std::string slot_suffix(uint32_t k) {
    return "_" + std::to_string(k);
}

// One shader object: the prelude, then the record's texts.
bool add_piece(uint32_t program, GLenum type, const std::string& prelude, const GlslShaderRecord* record) {
    std::vector<const char*> texts{prelude.c_str()};
    for (uint32_t index = 0; record != nullptr && index < record->source_count; ++index) {
        texts.push_back(read_text(read_source_offset(*record, index)));
    }
    const std::vector<std::string> sources = build_glsl_sources(texts.data(), static_cast<uint32_t>(texts.size()));
    std::vector<const char*> pointers;
    pointers.reserve(sources.size());
    for (const std::string& source : sources) {
        pointers.push_back(source.c_str());
    }
    return opengl::add_shader(program, static_cast<uint32_t>(pointers.size()), 0, pointers.data(), type);
}

std::string make_vertex_main(bool with_base, uint32_t light_count) {
    std::string text;
    std::string body;
    if (with_base) {
        text += "void main_base();\n";
        body += "    main_base();\n";
    }
    for (uint32_t k = 0; k < light_count; ++k) {
        text += "void main" + slot_suffix(k) + "();\n";
        body += "    main" + slot_suffix(k) + "();\n";
    }
    return text + "void main() {\n" + body + "}\n";
}

std::string make_pixel_main(bool with_base, uint32_t light_count) {
    std::string text = pixel_main_head;
    std::string body;
    if (with_base) {
        text += "void main_base();\n";
        body += "    main_base();\n    vec4 sum = to_target_steps(gl_FragColor);\n";
    } else {
        body += "    vec4 sum = vec4(0.0);\n";
    }
    for (uint32_t k = 0; k < light_count; ++k) {
        text += "void main" + slot_suffix(k) + "();\n";
        body += "    main" + slot_suffix(k) + "();\n    sum = min(sum + to_target_steps(gl_FragColor), 255.0);\n";
    }
    return text + "void main() {\n" + body + "    gl_FragColor = sum / 255.0;\n}\n";
}

void bind_attributes(uint32_t program, const GlslShaderRecord& record) {
    for (uint32_t index = 0; index < record.attribute_count; ++index) {
        const GlslNamedIndex attribute = read_named_index(record.attribute_list_offset, record.attribute_count, index);
        if (opengl::capabilities.gl_2_0) {
            gl.glBindAttribLocation(program, attribute.index, read_text(attribute.name_offset));
        } else {
            gl.glBindAttribLocationARB(program, attribute.index, read_text(attribute.name_offset));
        }
    }
}

uint32_t compile_and_link(const ShaderPass* base, const ShaderPass* lights, uint32_t light_count) {
    const uint32_t program = opengl::capabilities.gl_2_0 ? gl.glCreateProgram() : gl.glCreateProgramObjectARB();
    if (program == 0) {
        return 0;
    }
    bool built = add_piece(program, GL_VERTEX_SHADER, make_vertex_main(base != nullptr, light_count), nullptr) &&
                 add_piece(program, GL_FRAGMENT_SHADER, make_pixel_main(base != nullptr, light_count), nullptr);
    if (built && base != nullptr) {
        const GlslShaderRecord vertex = read_shader_record(base->vertex_record_offset);
        const GlslShaderRecord pixel = read_shader_record(base->pixel_record);
        const std::string renames = make_renames("_base", false);
        built = add_piece(program, GL_VERTEX_SHADER, renames, &vertex) &&
                add_piece(program, GL_FRAGMENT_SHADER, renames, &pixel);
        bind_attributes(program, vertex);
    }
    for (uint32_t k = 0; built && k < light_count; ++k) {
        const GlslShaderRecord vertex = read_shader_record(lights[k].vertex_record_offset);
        const GlslShaderRecord pixel = read_shader_record(lights[k].pixel_record);
        const std::string renames = make_renames(slot_suffix(k).c_str(), true);
        built = add_piece(program, GL_VERTEX_SHADER, renames, &vertex) &&
                add_piece(program, GL_FRAGMENT_SHADER, renames, &pixel);
        bind_attributes(program, vertex);
    }
    if (!built || !opengl::link_program(program)) {
        char log[opengl::program_info_log_size] = "";
        if (built) {
            opengl::get_program_info_log(program, log);
        }
        report_message(MessageKind::Warning, __PRETTY_FUNCTION__, __FILE__, __LINE__,
                       "composed GLSL program of %u lights failed to build: %s", light_count, log);
        opengl::delete_program(program);
        return 0;
    }
    return program;
}

// The light's block locations and its samplers' units, the program in use.
void bind_light_slot(uint32_t program, const ShaderPass& light, uint32_t k, uint32_t* next_unit,
                     ComposedLight* slot) {
    const std::string suffix = slot_suffix(k);
    for (const auto& names : glsl_light_block_names) {
        const int32_t pixel = opengl::get_uniform_location(program, (names[pixel_block] + suffix).c_str());
        if (pixel != no_uniform_location) {
            slot->block_locations[pixel_block] = pixel;
            slot->block_locations[vertex_block] =
                opengl::get_uniform_location(program, (names[vertex_block] + suffix).c_str());
            break;
        }
    }
    const GlslShaderRecord vertex = read_shader_record(light.vertex_record_offset);
    for (uint32_t index = 0; index < vertex.sampler_count; ++index) {
        const GlslNamedIndex sampler = read_named_index(vertex.sampler_list_offset, vertex.sampler_count, index);
        if (sampler.index < light_pass_first_unit || sampler.index >= light_pass_first_unit + light_pass_unit_count) {
            continue;
        }
        const int32_t unit = static_cast<int32_t>((*next_unit)++);
        slot->units[sampler.index - light_pass_first_unit] = static_cast<uint32_t>(unit);
        opengl::set_uniform_ints(opengl::get_uniform_location(program, (read_text(sampler.name_offset) + suffix).c_str()),
                                 1, &unit);
    }
}

bool build_entry(ComposedEntry& entry, const ShaderPass* base, const ShaderPass* lights) {
    const uint32_t index = entry.program.program_index;
    const GlslProgram& old = get_glsl_program_entry(index);
    if (old.program != 0) {
        if (get_current_glsl_program_index() == static_cast<int32_t>(index)) {
            unbind_glsl_program();
        }
        opengl::delete_program(old.program);
    }
    const uint32_t program = compile_and_link(base, lights, entry.key.light_count);
    ++composed_build_count;
    // The first light's record names the shared samplers (the base's
    // texture and the normal map) as every light's does.
    if (adopt_glsl_program(index, program, read_shader_record(lights[0].vertex_record_offset)) == nullptr) {
        return false;
    }
    entry.gl_program = program;
    if (base != nullptr) {
        const GlslShaderRecord record = read_shader_record(base->vertex_record_offset);
        for (uint32_t index = 0; index < record.sampler_count; ++index) {
            const GlslNamedIndex sampler = read_named_index(record.sampler_list_offset, record.sampler_count, index);
            const int32_t unit = static_cast<int32_t>(sampler.index);
            opengl::set_uniform_ints(opengl::get_uniform_location(program, read_text(sampler.name_offset)), 1, &unit);
        }
    }
    uint32_t next_unit = first_composed_light_unit;
    for (uint32_t k = 0; k < entry.key.light_count; ++k) {
        entry.program.lights[k] = ComposedLight{};
        bind_light_slot(program, lights[k], k, &next_unit, &entry.program.lights[k]);
    }
    return true;
}

}  // namespace

const ComposedProgram* get_composed_program(const ShaderPass* base, const ShaderPass* lights, uint32_t light_count) {
    if (follow_loaded_library(composed_generation)) {
        forget_composed_programs();
    }
    if (light_count == 0 || light_count > max_composed_lights) {
        return nullptr;
    }
    ComposedKey key;
    key.base = base != nullptr ? static_cast<int32_t>(base->program_index) : no_base;
    key.light_count = light_count;
    for (uint32_t k = 0; k < light_count; ++k) {
        key.lights[k] = lights[k].program_index;
    }
    const uint32_t slot = find_index_slot(key);
    ComposedEntry* found =
        composed_index[slot] != empty_index_slot ? &composed_entries[composed_index[slot] - 1] : nullptr;
    if (found == nullptr) {
        if (composed_entry_count == composed_program_capacity) {
            return nullptr;
        }
        composed_index[slot] = static_cast<uint16_t>(composed_entry_count + 1);
        ComposedEntry& entry = composed_entries[composed_entry_count];
        entry = ComposedEntry{};
        entry.key = key;
        entry.composable = can_compose(base, lights, light_count);
        entry.program.program_index = first_composed_program_index + composed_entry_count;
        entry.program.light_count = light_count;
        ++composed_entry_count;
        if (!entry.composable) {
            return nullptr;
        }
        found = &entry;
    } else if (!found->composable) {
        return nullptr;
    } else {
        // A failed build is tried again only once the cache was emptied, as
        // the library's own programs are.
        const GlslProgram& built = get_glsl_program_entry(found->program.program_index);
        if (built.build_failed) {
            return nullptr;
        }
        if (built.program != 0 && built.program == found->gl_program) {
            return &found->program;
        }
    }
    return build_entry(*found, base, lights) ? &found->program : nullptr;
}

uint64_t get_composed_program_build_count() {
    return composed_build_count;
}

uint32_t get_composed_program_count() {
    return composed_entry_count;
}

void forget_composed_programs() {
    composed_entry_count = 0;
    std::fill(std::begin(composed_index), std::end(composed_index), empty_index_slot);
}

}  // namespace zolt::renderer::shader_library

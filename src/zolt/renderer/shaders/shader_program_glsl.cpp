/*
 * Builds GLSL programs from the records of the loaded shader library and keeps one entry per
 * program index, holding the GL program and its uniform locations. A draw asks for its pass; the
 * entry is made, compiled, linked and bound on first use, and found again afterwards. Programs
 * linked elsewhere enter the same cache by adoption. The entries, the location pool, the index of
 * the program in use and the library generation are shared static state and are reset together.
 * The functions that look up an entry first compare generations, so a changed library empties the
 * cache before an old entry can answer.
 */
#include "zolt/renderer/shaders/shader_program_glsl.h"

#include <bitset>
#include <cstring>
#include <new>
#include <type_traits>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/shader_objects.h"
#include "libs/utility/config_variable_row.h"
#include "libs/utility/fatal_error.h"
#include "libs/utility/message_handler.h"
#include "zolt/renderer/shaders/shader_library_data.h"

namespace zolt::renderer::shader_library {

using opengl::gl;

// Read when sources are put together, so a change reaches only shaders compiled after it; programs
// already built keep the prefix they had.
bool support_nv_data_types = true;

namespace {

const ConfigVariableRow<bool> support_nv_data_types_row(112, "support_nv_data_types", &support_nv_data_types, true,
                                                        false, true, config_written_when_changed);

// Counted in locations, not bytes, as are location_pool_used and the counts given to
// allocate_locations.
constexpr uint32_t location_pool_capacity = glsl_location_pool_size / sizeof(int32_t);

// An entry is made when its program is first asked for: making all of them
// at start, and again at every reset, wrote megabytes few programs use.
alignas(GlslProgram) unsigned char program_memory[sizeof(GlslProgram) * glsl_program_slot_count];
// A set bit means the slot of that index in program_memory holds a constructed entry; the slot may
// be read as a GlslProgram only then.
std::bitset<glsl_program_slot_count> program_made;
static_assert(std::is_trivially_destructible_v<GlslProgram>, "an unmade entry is never destroyed");
// Stands in for every slot not yet made, so that reading an index does not construct its entry.
const GlslProgram unmade_program{};
// Handed out front to back; entries point into it, so runs are not given back one by one but all
// at once by the cache reset.
int32_t location_pool[location_pool_capacity];
uint32_t location_pool_used = 0;
// Mirrors the program GL has in use, by cache index and not by GL name. It lets repeated draws
// skip the GL call, and must be forgotten when something else changes the binding.
int32_t current_program_index = no_glsl_program;
// The library generation the entries were built from: a library of other
// bytes numbers its programs anew, so an entry of the old one must never
// answer for the same index.
uint64_t built_generation = 0;
// The library generation whose texts the shared shader cache holds: its keys
// are a library's numbering of its own texts, so another library's key 1 is
// another text.
uint64_t cached_shaders_generation = 0;

// The position here is the index into engine_locations, which is read by EngineUniform value, so
// the order must match that enum.
constexpr const char* engine_uniform_names[engine_uniform_count] = {
    "skinning_matrices", "animated_factors", "user_vector_0", "user_vector_1",
    "user_floats_0",     "user_floats_1",    "ambient_color", "fake_shadow_parameters",
};

const char* get_prefix() {
    return support_nv_data_types ? "\n" : "#define IGNORE_NV_DATA_TYPES\n";
}

// Copied out with memcpy, so the list needs no particular alignment inside the library's bytes.
GlslNamedIndex read_named_index(uint32_t list_offset, uint32_t index) {
    GlslNamedIndex named;
    std::memcpy(&named, get_loaded_library().data + list_offset + size_t{index} * sizeof named, sizeof named);
    return named;
}

// Gathers the record's texts from the library, adds the prefix and attaches the resulting shader
// to the program. The pointers passed on belong to the local strings in sources, which must
// outlive the add_shader call.
bool compile_record(uint32_t program, const GlslShaderRecord& record, GLenum shader_type) {
    if (follow_loaded_library(cached_shaders_generation)) {
        opengl::delete_cached_shaders();
    }
    std::vector<const char*> texts(record.source_count);
    for (uint32_t index = 0; index < record.source_count; ++index) {
        texts[index] = read_text(read_word(record.source_list_offset + index * sizeof(uint32_t)));
    }
    const std::vector<std::string> sources = build_glsl_sources(texts.data(), record.source_count);
    std::vector<const char*> source_pointers;
    source_pointers.reserve(sources.size());
    for (const std::string& source : sources) {
        source_pointers.push_back(source.c_str());
    }
    return opengl::add_shader(program, static_cast<uint32_t>(source_pointers.size()), record.cache_key,
                              source_pointers.data(), shader_type);
}

uint32_t create_program_object() {
    return opengl::capabilities.gl_2_0 ? gl.glCreateProgram() : gl.glCreateProgramObjectARB();
}

void bind_attribute_location(uint32_t program, uint32_t index, const char* name) {
    if (opengl::capabilities.gl_2_0) {
        gl.glBindAttribLocation(program, index, name);
    } else {
        gl.glBindAttribLocationARB(program, index, name);
    }
}

// The info log is fetched only when stage is exactly "link"; for other stages the message ends
// with an empty log.
void report_build_failure(uint32_t program_index, uint32_t program, const char* stage) {
    char log[opengl::program_info_log_size] = "";
    if (program != 0 && std::strcmp(stage, "link") == 0) {
        opengl::get_program_info_log(program, log);
    }
    report_message(MessageKind::Warning, __PRETTY_FUNCTION__, __FILE__, __LINE__, "GLSL program %u failed to %s: %s",
                   program_index, stage, log);
}

int32_t* allocate_locations(uint32_t count) {
    // Compared with what is left rather than by adding to the used count, so a huge count cannot
    // wrap round and pass. With 10 of 100 used, a count of 90 fits and 91 panics.
    if (count > location_pool_capacity - location_pool_used) {
        ZOLT_PANIC("GLSL location pool exhausted: %u locations wanted, %u left", count,
                   location_pool_capacity - location_pool_used);
    }
    int32_t* const locations = location_pool + location_pool_used;
    location_pool_used += count;
    return locations;
}

// Compiles the stages the pass has in GLSL, links them and fills the entry. Any failure marks the
// entry build_failed, so get_program returns null from then on instead of compiling again at each
// draw, until the cache is reset.
GlslProgram* build_program(const ShaderPass& pass, GlslProgram& entry) {
    const bool has_vertex = get_vertex_setup_kind(pass.setup_kinds) == VertexSetupKind::glsl;
    const bool has_pixel = get_pixel_setup_kind(pass.setup_kinds) == PixelSetupKind::glsl;
    const uint32_t program = create_program_object();
    if (program == 0) {
        report_build_failure(pass.program_index, 0, "be created");
        entry.build_failed = true;
        return nullptr;
    }
    const char* failed_stage = nullptr;
    // The pixel shader is not compiled once the vertex shader has failed, so the report names the
    // first stage that went wrong.
    if (has_vertex && !compile_record(program, read_shader_record(pass.vertex_record_offset), GL_VERTEX_SHADER)) {
        failed_stage = "compile its vertex shader";
    } else if (has_pixel && !compile_record(program, read_shader_record(pass.pixel_record), GL_FRAGMENT_SHADER)) {
        failed_stage = "compile its fragment shader";
    }
    // The vertex record names the program's attributes, samplers and
    // uniforms; a pixel-only program takes them from its pixel record.
    const GlslShaderRecord record = read_shader_record(has_vertex ? pass.vertex_record_offset : pass.pixel_record);
    if (failed_stage == nullptr) {
        // Attribute locations take effect at the next link, so they must be bound before
        // link_program.
        for (uint32_t index = 0; index < record.attribute_count; ++index) {
            const GlslNamedIndex attribute = read_named_index(record.attribute_list_offset, index);
            bind_attribute_location(program, attribute.index, read_text(attribute.name_offset));
        }
        if (!opengl::link_program(program)) {
            failed_stage = "link";
        }
    }
    if (failed_stage != nullptr) {
        // Reported before the program is deleted, since the link log is read from it.
        report_build_failure(pass.program_index, program, failed_stage);
        opengl::delete_program(program);
        entry.build_failed = true;
        return nullptr;
    }
    entry.program = program;
    entry.drawn_since_built = false;
    // Sampler uniforms are set on the program in use.
    opengl::use_program(program);
    // Kept in step with the use_program above, so use_glsl_program does not bind the new program a
    // second time.
    current_program_index = static_cast<int32_t>(pass.program_index);
    bind_glsl_uniforms(entry, record);
    return &entry;
}

}  // namespace

// GLSL wants #version ahead of everything but comments and white space, so the prefix goes right
// after that line. The texts "#version 120\nA" and "B" become "#version 120\n", the prefix, "A"
// and "B"; without a version line the prefix comes first.
std::vector<std::string> build_glsl_sources(const char* const* texts, uint32_t text_count) {
    std::vector<std::string> sources;
    // Splitting the first text turns one string into three, hence two more than the texts.
    sources.reserve(text_count + 2);
    uint32_t first = 0;
    if (text_count > 0 && std::strncmp(texts[0], "#version", 8) == 0) {
        const char* const line_end = std::strchr(texts[0], '\n');
        if (line_end == nullptr) {
            // The version line is the whole text here: it gets the newline it lacks, and the
            // prefix is added by the test below.
            sources.emplace_back(std::string(texts[0]) + "\n");
            first = 1;
        } else {
            sources.emplace_back(texts[0], line_end + 1);
            sources.emplace_back(get_prefix());
            sources.emplace_back(line_end + 1);
            first = 1;
        }
    }
    // True when there was no version line (first is 0) or when it was the whole first text (one
    // string so far). After a split there are three strings and the prefix is already among them.
    if (first == 0 || sources.size() == 1) {
        sources.emplace_back(get_prefix());
    }
    for (uint32_t index = first; index < text_count; ++index) {
        sources.emplace_back(texts[index]);
    }
    return sources;
}

// Shared by built and adopted programs. The program must be linked and in use already, because the
// sampler units are set on the current program.
void bind_glsl_uniforms(GlslProgram& entry, const GlslShaderRecord& record) {
    const uint32_t program = entry.program;
    for (uint32_t index = 0; index < record.sampler_count; ++index) {
        const GlslNamedIndex sampler = read_named_index(record.sampler_list_offset, index);
        // For a sampler the named index is its texture unit; for an attribute the same structure
        // carries the attribute location.
        const int32_t unit = static_cast<int32_t>(sampler.index);
        opengl::set_uniform_ints(opengl::get_uniform_location(program, read_text(sampler.name_offset)), 1, &unit);
    }
    for (uint32_t index = 0; index < engine_uniform_count; ++index) {
        entry.engine_locations[index] = opengl::get_uniform_location(program, engine_uniform_names[index]);
    }
    entry.block_locations[static_cast<uint32_t>(ParameterBlock::common_vertex)] =
        opengl::get_uniform_location(program, "common_vertex_parameters");
    entry.block_locations[static_cast<uint32_t>(ParameterBlock::common_pixel)] =
        opengl::get_uniform_location(program, "common_pixel_parameters");
    entry.block_locations[static_cast<uint32_t>(ParameterBlock::depth_rendering)] =
        opengl::get_uniform_location(program, "depth_rendering_parameters");
    // 0 means no light block; otherwise it is the position in glsl_light_block_names plus one.
    entry.light_kind = 0;
    entry.block_locations[static_cast<uint32_t>(ParameterBlock::light_pixel)] = no_uniform_location;
    entry.block_locations[static_cast<uint32_t>(ParameterBlock::light_vertex)] = no_uniform_location;
    for (uint32_t kind = 0; kind < glsl_light_kind_count; ++kind) {
        const int32_t pixel_location = opengl::get_uniform_location(program, glsl_light_block_names[kind][0]);
        // The pixel block alone decides the kind, and the first one found ends the search. The
        // vertex block may still be absent, leaving its location at no_uniform_location.
        if (pixel_location != no_uniform_location) {
            entry.light_kind = kind + 1;
            entry.block_locations[static_cast<uint32_t>(ParameterBlock::light_pixel)] = pixel_location;
            entry.block_locations[static_cast<uint32_t>(ParameterBlock::light_vertex)] =
                opengl::get_uniform_location(program, glsl_light_block_names[kind][1]);
            break;
        }
    }
    const auto present = [&entry](EngineUniform uniform) {
        return entry.engine_locations[static_cast<uint32_t>(uniform)] != no_uniform_location;
    };
    // The higher one is tested first, so a program that uses only user_vector_1 still gives 1; -1
    // means neither is there.
    entry.highest_user_vector = present(EngineUniform::user_vector_1)   ? 1
                                : present(EngineUniform::user_vector_0) ? 0
                                                                        : -1;
    entry.highest_user_floats = present(EngineUniform::user_floats_1)   ? 1
                                : present(EngineUniform::user_floats_0) ? 0
                                                                        : -1;
    // Runs parallel to the record's uniform name list: location i belongs to name i, and a name
    // the linked program lacks keeps its place.
    entry.constant_locations = allocate_locations(record.uniform_name_count);
    entry.constant_location_count = record.uniform_name_count;
    for (uint32_t index = 0; index < record.uniform_name_count; ++index) {
        const uint32_t name_offset = read_word(record.uniform_name_list_offset + index * sizeof(uint32_t));
        entry.constant_locations[index] = opengl::get_uniform_location(program, read_text(name_offset));
    }
}

namespace {

const GlslProgram& read_entry(uint32_t program_index) {
    return program_made[program_index] ? reinterpret_cast<const GlslProgram*>(program_memory)[program_index]
                                       : unmade_program;
}

// Every reader calls this first: one compare while the library stays, and
// the old library's programs deleted once it changed.
void delete_programs_of_another_library() {
    // Nothing but the compare happens while the generation is unchanged, which keeps this cheap
    // enough for every lookup.
    if (follow_loaded_library(built_generation)) {
        delete_glsl_programs();
    }
}

// Constructs the entry in its slot on first request. The slot's address is fixed, but after a
// reset the next request constructs a fresh entry there.
GlslProgram& get_made_program(uint32_t program_index) {
    auto* const entry = reinterpret_cast<GlslProgram*>(program_memory) + program_index;
    if (!program_made[program_index]) {
        ::new (static_cast<void*>(entry)) GlslProgram();
        program_made.set(program_index);
    }
    return *entry;
}

}  // namespace

// Gives the built entry, null for one that failed before, or else builds it now. A first call
// therefore compiles, links and changes the program in use.
GlslProgram* get_program(const ShaderPass& pass) {
    delete_programs_of_another_library();
    GlslProgram& entry = get_made_program(pass.program_index);
    if (entry.program != 0) {
        return &entry;
    }
    if (entry.build_failed) {
        return nullptr;
    }
    return build_program(pass, entry);
}

bool use_glsl_program(const ShaderPass& pass) {
    GlslProgram* const entry = get_program(pass);
    if (entry == nullptr) {
        return false;
    }
    if (current_program_index != static_cast<int32_t>(pass.program_index)) {
        opengl::use_program(entry->program);
        current_program_index = static_cast<int32_t>(pass.program_index);
    }
    return true;
}

// Takes over a program linked by the caller: from here on the cache deletes it along with its own.
// A program of 0 records the failure, so the slot reads as tried and not as unmade.
GlslProgram* adopt_glsl_program(uint32_t program_index, uint32_t program, const GlslShaderRecord& record) {
    delete_programs_of_another_library();
    GlslProgram& entry = get_made_program(program_index);
    entry = GlslProgram{};
    if (program == 0) {
        entry.build_failed = true;
        return nullptr;
    }
    entry.program = program;
    opengl::use_program(program);
    current_program_index = static_cast<int32_t>(program_index);
    bind_glsl_uniforms(entry, record);
    return &entry;
}

// Unlike use_glsl_program this never builds: an index that is unmade or failed gives false and
// leaves the binding as it was.
bool use_glsl_program_index(uint32_t program_index) {
    const GlslProgram& entry = get_glsl_program_entry(program_index);
    if (entry.program == 0) {
        return false;
    }
    if (current_program_index != static_cast<int32_t>(program_index)) {
        opengl::use_program(entry.program);
        current_program_index = static_cast<int32_t>(program_index);
    }
    return true;
}

// Makes no GL call when no program is recorded as in use, which includes the time after
// forget_current_glsl_program.
void unbind_glsl_program() {
    if (current_program_index != no_glsl_program) {
        opengl::use_program(0);
        current_program_index = no_glsl_program;
    }
}

// Drops only the record, not the GL binding, so the next use binds its program even if it is the
// same one.
void forget_current_glsl_program() {
    current_program_index = no_glsl_program;
}

GlslProgram* get_current_glsl_program() {
    delete_programs_of_another_library();
    return current_program_index == no_glsl_program ? nullptr : &get_made_program(current_program_index);
}

int32_t get_current_glsl_program_index() {
    delete_programs_of_another_library();
    return current_program_index;
}

// For an unmade index the reference is to the shared empty entry, so one held across a later build
// does not show the new program; ask again instead.
const GlslProgram& get_glsl_program_entry(uint32_t program_index) {
    delete_programs_of_another_library();
    return read_entry(program_index);
}

void delete_glsl_programs() {
    // Comes first because GL puts off deleting a program that is still in use.
    unbind_glsl_program();
    for (uint32_t index = 0; index < glsl_program_slot_count; ++index) {
        const GlslProgram& entry = read_entry(index);
        if (entry.program != 0) {
            opengl::delete_program(entry.program);
        }
    }
    // Comes last, since the loop reads the GL names from the entries this clears.
    reset_glsl_program_cache();
}

// Deletes no GL programs: their names are simply dropped, so a caller that wants them freed goes
// through delete_glsl_programs.
void reset_glsl_program_cache() {
    // The entries hold no resources of their own: unmade, they read as new.
    program_made.reset();
    location_pool_used = 0;
    current_program_index = no_glsl_program;
    // Marks the empty cache as belonging to the present library, so the next lookup does not take
    // it for another library's.
    built_generation = get_loaded_library().generation;
}

// Points straight into the library's bytes, so the text lasts only as long as that library stays
// loaded.
const char* read_text(uint32_t offset) {
    return reinterpret_cast<const char*>(get_loaded_library().data + offset);
}

GlslShaderRecord read_shader_record(uint32_t offset) {
    GlslShaderRecord record;
    std::memcpy(&record, get_loaded_library().data + offset, sizeof record);
    return record;
}

}  // namespace zolt::renderer::shader_library

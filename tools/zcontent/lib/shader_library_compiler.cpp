/*
 * Turns the JSON description of a shader library into the binary resource: a header, a data area
 * for texts, lists and program records, and then the tables. Programs are read first, because
 * shader passes look them up by name, followed by library tables, global conditions and entries.
 * An entry is read from the outside in, through variants, slot passes and setups to shader passes,
 * and a parent refers to its children by a first index and a count or by an index list. Readers
 * append to shared vectors as they go, so the order of the calls decides the numbering. A reader
 * that meets a problem writes one message and returns false, which its callers pass up. The
 * finished bytes must also get through check_shader_library.
 */
#include "shader_library_compiler.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "json_document.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/renderer/shaders/shader_source_marks.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

namespace library = renderer::shader_library;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// Pairs a word of the description with the value it stands for in the resource. Tables of these
// are searched by read_name and listed by list_names in its error message, so a new row is
// accepted and reported without further code.
template <typename Value>
struct Named {
    // Not owned; the tables below point it at string literals.
    const char* name;
    Value value;
};

// read_condition puts the value found here into the type word of a condition, beside the negate
// bit.
constexpr Named<library::ConditionType> condition_type_names[] = {
    {"constant_tag", library::ConditionType::constant_tag},
    {"global_flags", library::ConditionType::global_flags},
    {"glsl", library::ConditionType::glsl},
    {"arb_vertex_programs", library::ConditionType::arb_vertex_programs},
    {"arb_programs", library::ConditionType::arb_programs},
    {"texture_image_units", library::ConditionType::texture_image_units},
    {"texture_coordinates", library::ConditionType::texture_coordinates},
    {"texture_units", library::ConditionType::texture_units},
    {"fragment_uniform_components", library::ConditionType::fragment_uniform_components},
    {"vertex_uniform_components", library::ConditionType::vertex_uniform_components},
    {"varying_floats", library::ConditionType::varying_floats},
    {"arb_vertex_native_attributes", library::ConditionType::arb_vertex_native_attributes},
    {"vertex_attributes", library::ConditionType::vertex_attributes},
    {"arb_fragment_native_alu_instructions", library::ConditionType::arb_fragment_native_alu_instructions},
    {"shadow_maps", library::ConditionType::shadow_maps},
    {"never", library::ConditionType::never},
};

// Pass slots that the render layers name; the others go by number.
constexpr Named<uint32_t> pass_slot_names[] = {
    {"direct", 0}, {"depth", 1}, {"mask", 2}, {"shadow_depth", 3}, {"screen_copy", 13}, {"depth_only", 14},
};

// The values are bits: read_slot_pass ORs those of the listed names together, so naming a flag
// twice does no harm.
constexpr Named<uint32_t> pass_flag_names[] = {
    {"last_in_shadow_depth", library::pass_flag_last_in_shadow_depth},
    {"decal_layer_3", library::pass_flag_decal_layer_3},
    {"back_to_front", library::pass_flag_back_to_front},
    {"after_deferred_fog", library::pass_flag_after_deferred_fog},
};

// Numbering starts at 1 in the tables for cull, depth, blend, alpha test and stencil. A
// TargetSetup starts zeroed, so a 0 left in a field means that the description did not name that
// state, which differs from naming it "off".
constexpr Named<uint8_t> cull_names[] = {{"off", 1}, {"front", 2}, {"back", 3}};
// The mode shares its byte with depth_mode_no_writes, which read_target_setup ORs in when
// depth_write is false.
constexpr Named<uint8_t> depth_names[] = {
    {"off", 1},  {"never", 2},   {"always", 3},     {"equal", 4},         {"not_equal", 5},
    {"less", 6}, {"greater", 7}, {"less_equal", 8}, {"greater_equal", 9},
};
constexpr Named<uint8_t> blend_names[] = {
    {"off", 1}, {"alpha", 2}, {"add", 3}, {"alpha_add", 4}, {"subtract", 5}, {"alpha_subtract", 6}, {"multiply", 7},
};
constexpr Named<uint8_t> alpha_test_names[] = {{"off", 1}, {"greater", 2}, {"opaque", 3}, {"second_reference", 4}};
constexpr Named<uint8_t> stencil_names[] = {{"off", 1}, {"equal_zero", 2}, {"not_equal_zero", 3}, {"unchanged", 4}};

// The class is ORed with an index of at most 15 in read_bindings, so a class value has to leave
// the low four bits free.
constexpr Named<library::AttributeTargetClass> attribute_target_names[] = {
    {"position", library::AttributeTargetClass::position},
    {"generic", library::AttributeTargetClass::generic},
    {"normal", library::AttributeTargetClass::normal},
    {"colour", library::AttributeTargetClass::colour},
    {"texture_coordinates", library::AttributeTargetClass::texture_coordinates},
};

// The class is packed with an index and a value count by make_constant_target;
// is_constant_target_supported then decides whether that combination can be used.
constexpr Named<library::ConstantTargetClass> constant_target_names[] = {
    {"arb_vertex_local", library::ConstantTargetClass::arb_vertex_local},
    {"arb_fragment_local", library::ConstantTargetClass::arb_fragment_local},
    {"fixed_location", library::ConstantTargetClass::fixed_location},
    {"glsl_uniform", library::ConstantTargetClass::glsl_uniform},
    {"texture_coordinate_constant", library::ConstantTargetClass::texture_coordinate_constant},
    {"vertex_attribute_constant", library::ConstantTargetClass::vertex_attribute_constant},
};

// These numbers become the source part of a tag word. They are not interchangeable with those for
// textures: "material" is 3 here and 4 there, "library" 4 and 5, "property" 5 and 6. The value
// type has to stay uint32_t, since read_tag_words reads the source into one.
constexpr Named<uint32_t> constant_source_names[] = {
    {"special", 1}, {"viewport", 2}, {"material", 3}, {"library", 4}, {"property", 5}, {"user_vector", 6},
};
constexpr Named<uint32_t> texture_source_names[] = {
    {"renderer_slot", 1}, {"global_slot", 2}, {"viewport_slot", 3}, {"material", 4}, {"library", 5}, {"property", 6},
};

// Entries are stored by index with blank records in the gaps, so this also bounds the table: a
// single entry 65535 beside entry 0 makes 65536 records.
constexpr uint32_t max_entry_index = 0xFFFF;
// Inclusive, for the sampler numbers of GLSL shaders as well as for the units of texture bindings.
constexpr uint32_t max_texture_unit = 15;
// Inclusive, for the attribute numbers of GLSL shaders as well as for the targets of fibre
// bindings.
constexpr uint32_t max_attribute_index = 15;

// Joins the names for an error message; cull_names gives "off, front, back". The array is taken by
// reference so that its length is deduced.
template <typename Value, size_t count>
std::string list_names(const Named<Value> (&names)[count]) {
    std::string text;
    for (const Named<Value>& named : names) {
        // The separator is chosen before the name is added, so the first name gets none.
        text += (text.empty() ? "" : ", ") + std::string(named.name);
    }
    return text;
}

// Holds the state of one compilation. The tables, the data area and the cache key counter are not
// reset, so an object is good for one call of compile. Records are appended as the description is
// read, and lay_out joins them once nothing more can be added.
class LibraryCompiler {
public:
    // File names in the description are resolved against the folder that holds path. The error
    // string is borrowed and must outlive the compiler; it is written only on failure.
    LibraryCompiler(const std::string& path, std::string* error)
        : path_(path), folder_(std::filesystem::path(path).parent_path()), error_(error) {}

    // Runs the readers in the order their results depend on, lays out the resource and has the
    // format's own checker look at it. After a failed check the resource still holds the refused
    // bytes, which compile_shader_library clears.
    bool compile(const Json& document, Bytes* resource) {
        if (!document.is_object()) {
            return fail("description", "expected an object with \"entries\"");
        }
        if (!check_keys(document, "description",
                        {"entries", "global_conditions", "glsl_shaders", "arb_programs", "library_textures",
                         "library_constants"})) {
            return false;
        }
        // This has to come before read_entries: shader passes find programs by name in the maps
        // filled here, and constant bindings need the uniform counts of the stored records.
        if (!read_programs(document) || !read_library_tables(document)) {
            return false;
        }
        if (document.contains("global_conditions")) {
            // No condition has been read yet, so the global range starts at 0. Without the key
            // both header fields keep their zeros, an empty range.
            header_.first_global_condition = static_cast<uint32_t>(conditions_.size());
            if (!read_conditions(document["global_conditions"], "global_conditions", &header_.global_condition_count)) {
                return false;
            }
        }
        if (!read_entries(document)) {
            return false;
        }
        // Offsets and counts become final here, so nothing may be appended to data_ or to the
        // tables afterwards.
        lay_out(resource);
        library::ShaderLibraryFault fault;
        // The readers check the description piece by piece; this checks the finished bytes as a
        // whole, so a mismatch between the compiler and the format ends as an error here instead
        // of as a written library.
        if (library::check_shader_library(resource->data(), static_cast<uint32_t>(resource->size()), &fault) !=
            library::ShaderLibraryFaultKind::ok) {
            char text[256];
            library::describe_shader_library_fault(fault, text, sizeof text);
            *error_ = path_ + ": the compiled library is refused: " + text;
            return false;
        }
        return true;
    }

private:
    // Returns false so that a reader can report and leave in one statement. The message replaces
    // an earlier one, which lets a caller put a more precise text over that of a helper.
    bool fail(const std::string& element, const std::string& problem) {
        *error_ = path_ + ": " + element + ": " + problem;
        return false;
    }
    // The same for a problem with one key; the message reads path: element: "key": problem.
    bool fail(const std::string& element, const std::string& key, const std::string& problem) {
        *error_ = path_ + ": " + element + ": \"" + key + "\": " + problem;
        return false;
    }

    // Refuses a key outside the known list, so that a misspelt optional key is an error and does
    // not silently leave its default in place. The object must already be known to be a JSON
    // object.
    bool check_keys(const Json& object, const std::string& element, std::initializer_list<const char*> known) {
        for (const auto& item : object.items()) {
            if (std::find_if(known.begin(), known.end(), [&](const char* name) { return item.key() == name; }) ==
                known.end()) {
                return fail(element, item.key(), "unknown key");
            }
        }
        return true;
    }

    // Reads a number from 0 to maximum inclusive. The result is narrowed to 32 bits, so maximum
    // must not exceed UINT32_MAX. On failure number keeps its value.
    bool read_number(const Json& value, uint64_t maximum, const std::string& element, const std::string& key,
                     uint32_t* number) {
        uint64_t parsed = 0;
        if (!read_json_number(value, maximum, &parsed)) {
            return fail(element, key,
                        "expected a number from 0 to " + std::to_string(maximum) + ", not " + quote_json_value(value));
        }
        *number = static_cast<uint32_t>(parsed);
        return true;
    }
    // Leaves number as it is when the key is absent.
    bool read_optional_number(const Json& object, const char* key, uint64_t maximum, const std::string& element,
                              uint32_t* number) {
        // The test for the key has to come first: with nlohmann/json, indexing a const object by
        // an absent key is undefined.
        return !object.contains(key) || read_number(object[key], maximum, element, key, number);
    }
    // Like read_optional_number, keeps the caller's default when the key is absent. Only JSON
    // booleans count; 0 and 1 are refused.
    bool read_optional_bool(const Json& object, const char* key, const std::string& element, bool* value) {
        if (!object.contains(key)) {
            return true;
        }
        if (!object[key].is_boolean()) {
            return fail(element, key, "expected true or false, not " + quote_json_value(object[key]));
        }
        *value = object[key].get<bool>();
        return true;
    }
    // Looks a string up in one of the name tables by exact, case-sensitive comparison. A value
    // that is not a string, or a name not in the table, gets a message listing the accepted names,
    // and result is left alone.
    template <typename Value, size_t count>
    bool read_name(const Json& value, const Named<Value> (&names)[count], const std::string& element,
                   const std::string& key, Value* result) {
        if (value.is_string()) {
            for (const Named<Value>& named : names) {
                if (value.get_ref<const std::string&>() == named.name) {
                    *result = named.value;
                    return true;
                }
            }
        }
        return fail(element, key, "expected one of " + list_names(names) + ", not " + quote_json_value(value));
    }
    // Gives an absent key the same form as an empty array, so callers can loop without a special
    // case. The pointer refers into the description, or to the static empty array, and is valid
    // only while the description lives.
    bool read_array(const Json& object, const char* key, const std::string& element, const Json** array) {
        static const Json empty = Json::array();
        *array = &empty;
        if (!object.contains(key)) {
            return true;
        }
        if (!object[key].is_array()) {
            return fail(element, key, "expected an array, not " + quote_json_value(object[key]));
        }
        *array = &object[key];
        return true;
    }

    // The data area follows the header directly; records name it by offset.
    uint32_t append_data(const void* bytes, size_t size) {
        // Pads to a multiple of four so that words and records start aligned within the data area.
        // After a 6-byte text, for example, two zeros are added and the next item starts at byte
        // 8.
        while (data_.size() % 4 != 0) {
            data_.push_back(0);
        }
        // The offset counts from the start of the resource, not of data_: the first item gets
        // sizeof(ShaderLibraryHeader). An offset from here is therefore never 0, which leaves 0
        // free to mean "none".
        const auto offset = static_cast<uint32_t>(sizeof(library::ShaderLibraryHeader) + data_.size());
        const auto* first = static_cast<const uint8_t*>(bytes);
        // The insertion may reallocate data_, so bytes must not point into data_ itself.
        data_.insert(data_.end(), first, first + size);
        return offset;
    }
    // Stores the terminating zero as well, since the records keep no length for such texts: "main"
    // takes five bytes.
    uint32_t append_text(const std::string& text) { return append_data(text.c_str(), text.size() + 1); }
    // An empty list still gets an offset, that of the current aligned end; the count stored beside
    // it tells that there is nothing to read.
    uint32_t append_words(const std::vector<uint32_t>& words) {
        return append_data(words.data(), words.size() * sizeof(uint32_t));
    }

    // Loads a source text named in the description. Path normalisation here is purely textual and
    // does not look at the disk, and an absolute name replaces the folder altogether.
    bool read_text_file(const Json& name, const std::string& element, const std::string& key, std::string* text) {
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            return fail(element, key, "expected a file name, not " + quote_json_value(name));
        }
        const std::string file = (folder_ / name.get<std::string>()).lexically_normal().string();
        Bytes bytes;
        std::string problem;
        if (!read_file(file, &bytes, &problem)) {
            return fail(element, key, problem);
        }
        // GLSL sources are stored as zero-terminated texts and scanned as C strings, so a zero
        // inside would hide the rest.
        if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
            return fail(element, key, file + " holds a zero byte, which would end the text early");
        }
        text->assign(bytes.begin(), bytes.end());
        return true;
    }

    // Stores the texts, the lists and last the record that points to them, all in the data area,
    // and files the record's offset under the shader's name for read_program_side.
    bool read_glsl_shader(const std::string& name, const Json& item) {
        const std::string element = "glsl_shaders." + name;
        if (!item.is_object()) {
            return fail(element, "expected an object with \"sources\"");
        }
        if (!check_keys(item, element, {"sources", "attributes", "samplers", "uniforms"})) {
            return false;
        }
        if (!item.contains("sources") || !item["sources"].is_array() || item["sources"].empty()) {
            return fail(element, "sources", "expected an array of GLSL file names");
        }
        // Keys start at 1, so the usable ones are 1 to shader_cache_key_limit - 1.
        if (next_cache_key_ >= library::shader_cache_key_limit) {
            return fail(element, "more GLSL shaders than the shader cache has keys");
        }
        std::vector<uint32_t> sources;
        for (const Json& file : item["sources"]) {
            std::string text;
            if (!read_text_file(file, element, "sources", &text)) {
                return false;
            }
            // The returned pointer is null when the marks are all known; otherwise it points into
            // text at the unknown one, so text must stay alive until the message is built.
            if (const char* const unknown = library::read_source_marks(text.c_str()).unknown) {
                // The message quotes from the mark to the end of its line; without a line break,
                // which strpbrk reports as null, it quotes to the end of the text.
                const char* const end = std::strpbrk(unknown, "\r\n");
                return fail(element, "sources",
                            file.get<std::string>() + " has an unknown mark \"" +
                                std::string(unknown, end != nullptr ? end : unknown + std::strlen(unknown)) + "\"");
            }
            sources.push_back(append_text(text));
        }
        // Attribute and sampler lists: {index, name offset} pairs.
        std::vector<uint32_t> lists[2];
        const char* const list_keys[] = {"attributes", "samplers"};
        const uint32_t list_limits[] = {max_attribute_index, max_texture_unit};
        // Both lists have the same form and differ only in key and limit, so one loop reads them:
        // list 0 holds attributes, list 1 samplers.
        for (uint32_t list = 0; list < 2; ++list) {
            const char* key = list_keys[list];
            if (!item.contains(key)) {
                continue;
            }
            if (!item[key].is_object()) {
                return fail(element, key, "expected an object of names and numbers");
            }
            // The JSON object iterates in the order of its names, not of the file, so the stored
            // pairs are sorted by name. The explicit numbers make that order unimportant.
            for (const auto& pair : item[key].items()) {
                uint32_t number = 0;
                if (pair.key().empty()) {
                    return fail(element, key, "a name is empty");
                }
                if (!read_number(pair.value(), list_limits[list], element + "." + key, pair.key(), &number)) {
                    return false;
                }
                lists[list].push_back(number);
                lists[list].push_back(append_text(pair.key()));
            }
        }
        std::vector<uint32_t> uniforms;
        const Json* uniform_names = nullptr;
        if (!read_array(item, "uniforms", element, &uniform_names)) {
            return false;
        }
        // A uniform's position in this array is its index: constant bindings with a uniform target
        // refer to it, so reordering the names changes what existing bindings set.
        for (const Json& uniform : *uniform_names) {
            if (!uniform.is_string() || uniform.get_ref<const std::string&>().empty()) {
                return fail(element, "uniforms", "expected a uniform name, not " + quote_json_value(uniform));
            }
            uniforms.push_back(append_text(uniform.get<std::string>()));
        }
        // Built last because it holds the offsets that the append calls return. For attributes
        // {"position": 0, "uv": 2} the list has four words, 0, offset, 2, offset, so the count is
        // 2.
        library::GlslShaderRecord record{};
        // Shaders come in the order of their names, so adding one shifts the keys of those that
        // sort after it.
        record.cache_key = next_cache_key_++;
        record.source_count = static_cast<uint32_t>(sources.size());
        record.source_list_offset = append_words(sources);
        record.attribute_count = static_cast<uint32_t>(lists[0].size() / 2);
        record.attribute_list_offset = append_words(lists[0]);
        record.sampler_count = static_cast<uint32_t>(lists[1].size() / 2);
        record.sampler_list_offset = append_words(lists[1]);
        record.uniform_name_count = static_cast<uint32_t>(uniforms.size());
        record.uniform_name_list_offset = append_words(uniforms);
        glsl_records_[name] = append_data(&record, sizeof record);
        return true;
    }

    // Stores an ARB program with its number and its text. Unlike the GLSL sources, the text goes
    // in by length without a terminating zero.
    bool read_arb_program(const std::string& name, const Json& item) {
        const std::string element = "arb_programs." + name;
        if (!item.is_object()) {
            return fail(element, "expected an object with \"number\" and \"source\"");
        }
        if (!check_keys(item, element, {"number", "source"})) {
            return false;
        }
        if (!item.contains("number") || !item.contains("source")) {
            return fail(element, item.contains("number") ? "source" : "number", "missing");
        }
        library::ArbProgramRecord record{};
        std::string text;
        // The limit is exclusive and read_number's maximum inclusive, hence the - 1. The number is
        // read before the file, so a bad number is reported even when the file is missing too.
        if (!read_number(item["number"], library::arb_program_number_limit - 1, element, "number",
                         &record.program_number) ||
            !read_text_file(item["source"], element, "source", &text)) {
            return false;
        }
        record.text_offset = append_data(text.data(), text.size());
        record.text_length = static_cast<uint32_t>(text.size());
        // The map holds the offset of the record, not of the text; a shader pass stores this
        // offset as its program.
        arb_records_[name] = append_data(&record, sizeof record);
        return true;
    }

    // Reads both groups of programs, either of which may be absent.
    bool read_programs(const Json& document) {
        const char* const keys[] = {"glsl_shaders", "arb_programs"};
        for (const char* key : keys) {
            if (!document.contains(key)) {
                continue;
            }
            if (!document[key].is_object()) {
                return fail("description", key, "expected an object of named programs");
            }
            for (const auto& item : document[key].items()) {
                // Comparing pointers is enough, because key was copied out of keys.
                const bool is_glsl = key == keys[0];
                if (!(is_glsl ? read_glsl_shader(item.key(), item.value())
                              : read_arb_program(item.key(), item.value()))) {
                    return false;
                }
            }
        }
        return true;
    }

    // Reads the texture ids and constants of the library. Both tables are addressed by position,
    // so the order in the description is kept.
    bool read_library_tables(const Json& document) {
        const Json* textures = nullptr;
        const Json* constants = nullptr;
        if (!read_array(document, "library_textures", "description", &textures) ||
            !read_array(document, "library_constants", "description", &constants)) {
            return false;
        }
        for (size_t index = 0; index < textures->size(); ++index) {
            uint32_t id = 0;
            if (!read_number((*textures)[index], UINT32_MAX, "library_textures[" + std::to_string(index) + "]", "id",
                             &id)) {
                return false;
            }
            library_textures_.push_back(id);
        }
        for (size_t index = 0; index < constants->size(); ++index) {
            const std::string element = "library_constants[" + std::to_string(index) + "]";
            const Json& item = (*constants)[index];
            library::LibraryConstant constant{};
            // Four floats, or {"integers": [four integers]}.
            const bool is_integer = item.is_object() && item.size() == 1 && item.contains("integers");
            const Json& values = is_integer ? item["integers"] : item;
            if (!values.is_array() || values.size() != 4) {
                return fail(element, "expected four numbers, or {\"integers\": [four integers]}");
            }
            for (uint32_t component = 0; component < 4; ++component) {
                const Json& value = values[component];
                // Accepts the signed and the unsigned 32-bit range together, from -2147483648 to
                // 4294967295. The JSON library keeps non-negative integers as unsigned, so those
                // are compared with UINT32_MAX, while negative ones only need the lower bound.
                const bool is_32_bits = value.is_number_integer() && value.get<int64_t>() >= INT32_MIN &&
                                        (value.is_number_unsigned() ? value.get<uint64_t>() <= UINT32_MAX
                                                                    : value.get<int64_t>() <= INT32_MAX);
                if (is_integer ? !is_32_bits : !value.is_number()) {
                    return fail(element, std::string("component ") + std::to_string(component) + " is not " +
                                             (is_integer ? "a 32-bit integer" : "a number") + ": " +
                                             quote_json_value(value));
                }
                if (is_integer) {
                    // The conversion wraps modulo 2^32, so -1 and 4294967295 both become
                    // 0xFFFFFFFF.
                    constant.words[component] = static_cast<uint32_t>(value.get<int64_t>());
                } else {
                    const auto real = value.get<float>();
                    // Copies the bits of the float, not its value: 1.0 is stored as the word
                    // 0x3F800000.
                    std::memcpy(&constant.words[component], &real, sizeof real);
                }
            }
            library_constants_.push_back(constant);
        }
        return true;
    }

    // Appends exactly one condition on success, which the ranges of read_conditions rely on. An
    // absent parameter is 0 and an absent negate is false.
    bool read_condition(const Json& item, const std::string& element) {
        if (!item.is_object()) {
            return fail(element, "expected an object with \"type\"");
        }
        if (!check_keys(item, element, {"type", "parameter", "negate"})) {
            return false;
        }
        if (!item.contains("type")) {
            return fail(element, "type", "missing");
        }
        library::ConditionType type{};
        library::ShaderCondition condition{};
        bool is_negated = false;
        if (!read_name(item["type"], condition_type_names, element, "type", &type) ||
            !read_optional_number(item, "parameter", UINT32_MAX, element, &condition.parameter) ||
            !read_optional_bool(item, "negate", element, &is_negated)) {
            return false;
        }
        // Type and negation share one word, so the negate bit must lie outside the type values.
        condition.type_word = static_cast<uint32_t>(type) | (is_negated ? library::condition_negate : 0);
        conditions_.push_back(condition);
        return true;
    }
    // Appends the conditions of one array next to each other and gives their count. The caller has
    // to note conditions_.size() beforehand to know where they start.
    bool read_conditions(const Json& array, const std::string& element, uint32_t* count) {
        if (!array.is_array()) {
            return fail(element, "expected an array of conditions");
        }
        for (size_t index = 0; index < array.size(); ++index) {
            if (!read_condition(array[index], element + "[" + std::to_string(index) + "]")) {
                return false;
            }
        }
        *count = static_cast<uint32_t>(array.size());
        return true;
    }
    // Runtime conditions first, the common ones after them.
    bool read_condition_ranges(const Json& object, const std::string& element, uint32_t* first, uint32_t* runtime_count,
                               uint32_t* common_count) {
        *first = static_cast<uint32_t>(conditions_.size());
        *runtime_count = 0;
        *common_count = 0;
        // The operands run from left to right, and that fixes the layout. With 5 conditions
        // stored, 2 runtime and 3 common ones give first 5: the runtime ones are 5 and 6, the
        // common ones 7 to 9. Swapping the two halves would make the counts describe the wrong
        // conditions.
        return (!object.contains("runtime_conditions") ||
                read_conditions(object["runtime_conditions"], element + ".runtime_conditions", runtime_count)) &&
               (!object.contains("conditions") ||
                read_conditions(object["conditions"], element + ".conditions", common_count));
    }

    // Appends a list of tag words to table and gives its range. An item is a complete 32-bit word
    // or, when a table of source names is passed, an object from which the word is composed. With
    // null for sources only plain numbers are accepted.
    template <typename Source, size_t count>
    bool read_tag_words(const Json& object, const char* key, const Named<Source> (*sources)[count],
                        const std::string& element, std::vector<uint32_t>* table, uint32_t* first,
                        uint32_t* word_count) {
        const Json* array = nullptr;
        if (!read_array(object, key, element, &array)) {
            return false;
        }
        *first = static_cast<uint32_t>(table->size());
        *word_count = static_cast<uint32_t>(array->size());
        for (size_t index = 0; index < array->size(); ++index) {
            const Json& item = (*array)[index];
            const std::string where = element + "." + key + "[" + std::to_string(index) + "]";
            uint32_t word = 0;
            if (sources != nullptr && item.is_object()) {
                // {"source": name, "parameter": n}
                if (!check_keys(item, where, {"source", "parameter"})) {
                    return false;
                }
                uint32_t source = 0;
                uint32_t parameter = 0;
                if (!item.contains("source")) {
                    return fail(where, "source", "missing");
                }
                // The maximum only refuses numbers above the highest word with empty source bits.
                // A smaller number can still have source bits set: 0x10000 passes here and is
                // caught by the next test.
                if (!read_name(item["source"], *sources, where, "source", &source) ||
                    !read_optional_number(item, "parameter", UINT32_MAX & ~library::tag_source_mask, where,
                                          &parameter)) {
                    return false;
                }
                if ((parameter & library::tag_source_mask) != 0) {
                    return fail(where, "parameter", "bits 16-23 hold the source");
                }
                // The source number and the parameter are joined into one word; the check above
                // keeps the parameter from altering the source.
                word = library::make_tag_word(source, parameter);
            } else if (!read_number(item, UINT32_MAX, where, key, &word)) {
                return false;
            }
            table->push_back(word);
        }
        return true;
    }

    // Stores a list of numbers from 0 to 255 as packed bytes in the data area. An empty or absent
    // list takes no space and gets offset 0 and length 0.
    bool read_byte_list(const Json& object, const char* key, const std::string& element, uint32_t* offset,
                        uint32_t* length) {
        const Json* array = nullptr;
        if (!read_array(object, key, element, &array)) {
            return false;
        }
        Bytes bytes;
        for (const Json& item : *array) {
            uint32_t number = 0;
            if (!read_number(item, 0xFF, element, key, &number)) {
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(number));
        }
        *length = static_cast<uint32_t>(bytes.size());
        *offset = bytes.empty() ? 0 : append_data(bytes.data(), bytes.size());
        return true;
    }

    // Reads the vertex or the pixel half of a shader pass into a setup kind and a record. What
    // record means depends on the kind: the offset of a program record for GLSL and ARB, the setup
    // number for a predefined pixel setup, and 0 otherwise.
    bool read_program_side(const Json& object, bool is_vertex, const std::string& element, uint32_t* kind,
                           uint32_t* record) {
        const char* key = is_vertex ? "vertex" : "pixel";
        *kind = 0;
        *record = 0;
        if (!object.contains(key)) {
            return true;
        }
        const Json& item = object[key];
        // Gives the same result as leaving the key out: kind 0 and record 0.
        if (item.is_string() && item.get_ref<const std::string&>() == "none") {
            return true;
        }
        if (is_vertex && item.is_string() && item.get_ref<const std::string&>() == "fixed_function") {
            *kind = static_cast<uint32_t>(library::VertexSetupKind::fixed_function);
            return true;
        }
        const std::string expected = is_vertex
                                         ? "expected \"none\", \"fixed_function\", {\"glsl\": name} or {\"arb\": name}"
                                         : "expected \"none\", {\"predefined\": 1 to 4}, {\"glsl\": name} or "
                                           "{\"arb\": name}";
        // Beyond the plain words a side is an object with exactly one key, which names the form;
        // this makes begin() below valid.
        if (!item.is_object() || item.size() != 1) {
            return fail(element, key, expected + ", not " + quote_json_value(item));
        }
        const std::string form = item.begin().key();
        const Json& value = item.begin().value();
        // "predefined" exists for the pixel side only. For a vertex side it falls through to the
        // test for "glsl" and "arb" and is refused there.
        if (form == "predefined" && !is_vertex) {
            *kind = static_cast<uint32_t>(library::PixelSetupKind::predefined);
            uint32_t number = 0;
            // When read_number has already failed, its message is replaced by the one below, which
            // gives the real lower bound as well.
            if (!read_number(value, library::last_predefined_pixel_setup, element, key, &number) ||
                number < library::first_predefined_pixel_setup) {
                return fail(element, key, "a predefined pixel setup is 1 to 4, not " + quote_json_value(value));
            }
            *record = number;
            return true;
        }
        const bool is_glsl = form == "glsl";
        if (!is_glsl && form != "arb") {
            return fail(element, key, expected + ", not {\"" + form + "\": ...}");
        }
        // GLSL and ARB programs have separate name spaces, so the same name may appear in both
        // groups.
        const std::map<std::string, uint32_t>& records = is_glsl ? glsl_records_ : arb_records_;
        // The type is tested first because get<std::string>() throws on a value that is not a
        // string. Such a value is treated like an unknown name.
        const auto found = value.is_string() ? records.find(value.get<std::string>()) : records.end();
        if (found == records.end()) {
            return fail(element, key,
                        std::string("names no program of \"") + (is_glsl ? "glsl_shaders" : "arb_programs") +
                            "\": " + quote_json_value(value));
        }
        *record = found->second;
        if (is_vertex) {
            *kind =
                static_cast<uint32_t>(is_glsl ? library::VertexSetupKind::glsl : library::VertexSetupKind::arb_program);
        } else {
            *kind =
                static_cast<uint32_t>(is_glsl ? library::PixelSetupKind::glsl : library::PixelSetupKind::arb_program);
        }
        return true;
    }

    // Stores the render states of a pass as a TargetSetup in the data area. States that are not
    // named stay 0, so an empty object is valid and gives a setup of zeros.
    bool read_target_setup(const Json& item, const std::string& element, uint32_t* offset) {
        if (!item.is_object()) {
            return fail(element, "target_setup", "expected an object, not " + quote_json_value(item));
        }
        const std::string where = element + ".target_setup";
        if (!check_keys(item, where, {"cull", "depth", "depth_write", "blend", "alpha_test", "stencil"})) {
            return false;
        }
        library::TargetSetup setup{};
        bool is_depth_written = true;
        // Evaluation stops at the first reader that fails, so the message is that of the first bad
        // state in this order.
        if ((item.contains("cull") && !read_name(item["cull"], cull_names, where, "cull", &setup.cull)) ||
            (item.contains("depth") && !read_name(item["depth"], depth_names, where, "depth", &setup.depth)) ||
            (item.contains("blend") && !read_name(item["blend"], blend_names, where, "blend", &setup.blend)) ||
            (item.contains("alpha_test") &&
             !read_name(item["alpha_test"], alpha_test_names, where, "alpha_test", &setup.alpha_test)) ||
            (item.contains("stencil") &&
             !read_name(item["stencil"], stencil_names, where, "stencil", &setup.stencil)) ||
            !read_optional_bool(item, "depth_write", where, &is_depth_written)) {
            return false;
        }
        if (!is_depth_written) {
            // The no-write bit lives in the depth field. Set on a field of 0 it would make a value
            // without a depth mode, so a mode has to be named too. "depth_write": true needs none,
            // since it changes nothing.
            if (setup.depth == 0) {
                return fail(where, "depth_write", "needs a \"depth\" mode beside it");
            }
            setup.depth |= library::depth_mode_no_writes;
        }
        *offset = append_data(&setup, sizeof setup);
        return true;
    }

    // The program takes its uniform list from the vertex shader, or from the
    // pixel shader when it has no vertex shader.
    uint32_t get_program_uniform_count(const library::ShaderPass& pass) const {
        uint32_t offset = 0;
        if (library::get_vertex_setup_kind(pass.setup_kinds) == library::VertexSetupKind::glsl) {
            offset = pass.vertex_record_offset;
        } else if (library::get_pixel_setup_kind(pass.setup_kinds) == library::PixelSetupKind::glsl) {
            offset = pass.pixel_record;
        } else {
            return 0;
        }
        // Copied out with memcpy because data_ is a plain byte array. The stored offset counts
        // from the start of the resource, so the header size is taken off to get the position in
        // data_.
        library::GlslShaderRecord record;
        std::memcpy(&record, data_.data() + (offset - sizeof(library::ShaderLibraryHeader)), sizeof record);
        return record.uniform_name_count;
    }

    // Reads the three binding lists of a pass and fills in their ranges. The pass must already
    // have its setup kinds and records, because the check of constant targets looks up the
    // program's uniforms through them.
    bool read_bindings(const Json& object, const std::string& element, library::ShaderPass* pass) {
        const Json* fibres = nullptr;
        const Json* textures = nullptr;
        const Json* constants = nullptr;
        if (!read_array(object, "fibre_bindings", element, &fibres) ||
            !read_array(object, "texture_bindings", element, &textures) ||
            !read_array(object, "constant_bindings", element, &constants)) {
            return false;
        }
        // The start is noted before the loop appends. The count can be taken from the array at
        // once, since the loop adds one binding for an item or gives up the whole compilation. The
        // textures and constants below work the same way.
        pass->first_fibre_binding = static_cast<uint32_t>(fibre_bindings_.size());
        pass->fibre_binding_count = static_cast<uint32_t>(fibres->size());
        for (size_t index = 0; index < fibres->size(); ++index) {
            const Json& item = (*fibres)[index];
            const std::string where = element + ".fibre_bindings[" + std::to_string(index) + "]";
            library::FibreBinding binding{};
            library::AttributeTargetClass target{};
            uint32_t target_index = 0;
            if (!item.is_object() || !item.contains("tag") || !item.contains("target")) {
                return fail(where, "expected an object with \"tag\" and \"target\"");
            }
            if (!check_keys(item, where, {"tag", "target", "index"}) ||
                !read_number(item["tag"], UINT32_MAX, where, "tag", &binding.fibre_tag) ||
                !read_name(item["target"], attribute_target_names, where, "target", &target) ||
                !read_optional_number(item, "index", max_attribute_index, where, &target_index)) {
                return false;
            }
            // The index is at most 15 and so stays within the low four bits, next to the class.
            binding.attribute_target = static_cast<uint32_t>(target) | target_index;
            fibre_bindings_.push_back(binding);
        }
        pass->first_texture_unit_binding = static_cast<uint32_t>(texture_unit_bindings_.size());
        pass->texture_unit_binding_count = static_cast<uint32_t>(textures->size());
        for (size_t index = 0; index < textures->size(); ++index) {
            const Json& item = (*textures)[index];
            const std::string where = element + ".texture_bindings[" + std::to_string(index) + "]";
            library::TextureUnitBinding binding{};
            if (!item.is_object() || !item.contains("tag") || !item.contains("unit")) {
                return fail(where, "expected an object with \"tag\" and \"unit\"");
            }
            if (!check_keys(item, where, {"tag", "unit"}) ||
                !read_number(item["tag"], UINT32_MAX, where, "tag", &binding.texture_tag) ||
                !read_number(item["unit"], max_texture_unit, where, "unit", &binding.texture_unit)) {
                return false;
            }
            texture_unit_bindings_.push_back(binding);
        }
        pass->first_constant_binding = static_cast<uint32_t>(constant_bindings_.size());
        pass->constant_binding_count = static_cast<uint32_t>(constants->size());
        for (size_t index = 0; index < constants->size(); ++index) {
            const Json& item = (*constants)[index];
            const std::string where = element + ".constant_bindings[" + std::to_string(index) + "]";
            library::ConstantBinding binding{};
            library::ConstantTargetClass target{};
            uint32_t target_index = 0;
            // A binding without "count" uploads one value. A written 0 is within read_number's
            // range and needs the separate test below.
            uint32_t value_count = 1;
            if (!item.is_object() || !item.contains("tag") || !item.contains("target")) {
                return fail(where, "expected an object with \"tag\" and \"target\"");
            }
            if (!check_keys(item, where, {"tag", "target", "index", "count"}) ||
                !read_number(item["tag"], 0xFF, where, "tag", &binding.constant_tag) ||
                !read_name(item["target"], constant_target_names, where, "target", &target) ||
                !read_optional_number(item, "index", library::constant_target_index_mask, where, &target_index) ||
                !read_optional_number(item, "count", library::max_constant_value_count, where, &value_count)) {
                return false;
            }
            if (value_count == 0) {
                return fail(where, "count", "a binding uploads 1 to 16 values, not 0");
            }
            binding.target_word = library::make_constant_target(target, target_index, value_count);
            // Passes share shaders but differ in their programs, so the count belongs to this
            // pass. With 3 uniforms, a GLSL uniform target may use the indices 0 to 2; without a
            // GLSL shader the count is 0 and no uniform index fits.
            const uint32_t uniform_count = get_program_uniform_count(*pass);
            if (!library::is_constant_target_supported(binding.target_word, uniform_count)) {
                return fail(where, "target",
                            "cannot be set up (a uniform index must be below the " + std::to_string(uniform_count) +
                                " uniforms of the program's vertex shader, or of its pixel shader without one; "
                                "counts above 4 only go to ARB local parameters; attribute and texture "
                                "coordinate constants below 16; fixed locations 0-5 and 7-14)");
            }
            constant_bindings_.push_back(binding);
        }
        return true;
    }

    // Reads one shader pass and appends it. Programs come first, then the target setup, then the
    // bindings, which need the programs. Nothing is appended to shader_passes_ until the pass is
    // complete.
    bool read_shader_pass(const Json& item, const std::string& element) {
        if (!item.is_object()) {
            return fail(element, "expected a shader pass object");
        }
        if (!check_keys(item, element,
                        {"vertex", "pixel", "program_index", "target_setup", "fibre_bindings", "texture_bindings",
                         "constant_bindings"})) {
            return false;
        }
        library::ShaderPass pass{};
        uint32_t vertex_kind = 0;
        uint32_t pixel_kind = 0;
        if (!read_program_side(item, true, element, &vertex_kind, &pass.vertex_record_offset) ||
            !read_program_side(item, false, element, &pixel_kind, &pass.pixel_record) ||
            !read_optional_number(item, "program_index", library::program_index_limit - 1, element,
                                  &pass.program_index)) {
            return false;
        }
        // Both kinds share one word, from which get_program_uniform_count takes them apart again.
        // It must be set before read_bindings is called.
        pass.setup_kinds = vertex_kind | pixel_kind;
        // A program index is one slot of the GLSL program cache, so it must
        // always name the same pair of shaders.
        const bool is_glsl = vertex_kind == static_cast<uint32_t>(library::VertexSetupKind::glsl) ||
                             pixel_kind == static_cast<uint32_t>(library::PixelSetupKind::glsl);
        // Passes without GLSL are not registered, so they may repeat a program index freely. A
        // GLSL pass that leaves out "program_index" uses 0, so two such passes with different
        // shaders clash and need explicit numbers.
        if (is_glsl) {
            // A side that is not GLSL counts as 0, which is never the offset of a record. A GLSL
            // vertex shader with an ARB pixel program is thus the same pair as that vertex shader
            // alone.
            const std::pair<uint32_t, uint32_t> shaders = {
                vertex_kind == static_cast<uint32_t>(library::VertexSetupKind::glsl) ? pass.vertex_record_offset : 0,
                pixel_kind == static_cast<uint32_t>(library::PixelSetupKind::glsl) ? pass.pixel_record : 0};
            // emplace leaves an existing pair untouched and returns it, so the first pass to use
            // an index fixes its shaders and later ones are compared with that.
            const auto [known, is_new] = program_shaders_.emplace(pass.program_index, shaders);
            if (!is_new && known->second != shaders) {
                return fail(element, "program_index",
                            std::to_string(pass.program_index) + " already names another pair of GLSL shaders");
            }
        }
        if (item.contains("target_setup")) {
            // Marks that target_setup_offset is filled in; even an empty "target_setup" object
            // sets it.
            pass.setup_kinds |= 0x100;
            if (!read_target_setup(item["target_setup"], element, &pass.target_setup_offset)) {
                return false;
            }
        }
        if (!read_bindings(item, element, &pass)) {
            return false;
        }
        shader_passes_.push_back(pass);
        return true;
    }

    // Reads what a variant draws in one slot: conditions, flags and numbered setups. The finished
    // record is appended and its index returned, while the slot number goes back to read_variant,
    // which does the placing.
    bool read_slot_pass(const Json& item, const std::string& element, uint32_t* slot, uint32_t* index) {
        if (!item.is_object()) {
            return fail(element, "expected a slot pass object with \"slot\"");
        }
        if (!check_keys(item, element, {"slot", "conditions", "runtime_conditions", "flags", "setups"})) {
            return false;
        }
        if (!item.contains("slot")) {
            return fail(element, "slot", "missing");
        }
        // The slot is a name from pass_slot_names or a number below pass_slot_count;
        // "shadow_depth" and 3 are the same slot.
        const Json& slot_value = item["slot"];
        if (slot_value.is_string()) {
            if (!read_name(slot_value, pass_slot_names, element, "slot", slot)) {
                return false;
            }
        } else if (!read_number(slot_value, library::pass_slot_count - 1, element, "slot", slot)) {
            return false;
        }
        library::ShaderSlotPass pass{};
        if (!read_condition_ranges(item, element, &pass.first_condition, &pass.runtime_condition_count,
                                   &pass.common_condition_count)) {
            return false;
        }
        const Json* flags = nullptr;
        const Json* setups = nullptr;
        if (!read_array(item, "flags", element, &flags) || !read_array(item, "setups", element, &setups)) {
            return false;
        }
        for (const Json& flag : *flags) {
            uint32_t bit = 0;
            if (!read_name(flag, pass_flag_names, element, "flags", &bit)) {
                return false;
            }
            pass.pass_flags |= bit;
        }
        // Setup numbers are positions; null leaves a number without a setup.
        std::vector<uint32_t> setup_indices;
        // With setups [[p], null, [q, r]] the list becomes n, no_setup, n + 1, where n is the
        // number of setups stored before. Only two ShaderSetup records are added, with 1 and 2
        // shader passes.
        for (size_t number = 0; number < setups->size(); ++number) {
            const Json& setup_item = (*setups)[number];
            const std::string where = element + ".setups[" + std::to_string(number) + "]";
            if (setup_item.is_null()) {
                setup_indices.push_back(library::no_setup);
                continue;
            }
            // An empty array is allowed and differs from null: it makes a real setup with no
            // shader passes.
            if (!setup_item.is_array()) {
                return fail(where, "expected an array of shader passes, or null for no setup");
            }
            library::ShaderSetup setup{};
            // read_shader_pass appends one pass per call, so the passes of this setup follow one
            // another from here.
            setup.first_shader_pass = static_cast<uint32_t>(shader_passes_.size());
            setup.shader_pass_count = static_cast<uint32_t>(setup_item.size());
            for (size_t pass_index = 0; pass_index < setup_item.size(); ++pass_index) {
                if (!read_shader_pass(setup_item[pass_index], where + "[" + std::to_string(pass_index) + "]")) {
                    return false;
                }
            }
            setup_indices.push_back(static_cast<uint32_t>(setups_.size()));
            setups_.push_back(setup);
        }
        // Setup number k of this slot pass is found at setup_indices_[setup_index_base + k], and
        // that value is the index into setups_, or no_setup.
        pass.setup_index_base = static_cast<uint32_t>(setup_indices_.size());
        pass.setup_count = static_cast<uint32_t>(setup_indices.size());
        setup_indices_.insert(setup_indices_.end(), setup_indices.begin(), setup_indices.end());
        *index = static_cast<uint32_t>(slot_passes_.size());
        slot_passes_.push_back(pass);
        return true;
    }

    // Reads one variant and appends it after its slot passes. Its slot passes may come in any
    // order in the description, but a slot can be used only once.
    bool read_variant(const Json& item, const std::string& element) {
        if (!item.is_object()) {
            return fail(element, "expected a variant object");
        }
        if (!check_keys(
                item, element,
                {"conditions", "runtime_conditions", "variant_word", "texture_tags", "constant_tags", "passes"})) {
            return false;
        }
        library::ShaderVariant variant{};
        const Json* passes = nullptr;
        // The variant's own conditions have to be read before its passes, since the passes append
        // theirs to the same table and would otherwise land inside this range.
        if (!read_condition_ranges(item, element, &variant.first_condition, &variant.runtime_condition_count,
                                   &variant.common_condition_count) ||
            !read_optional_number(item, "variant_word", UINT32_MAX, element, &variant.variant_word) ||
            !read_byte_list(item, "texture_tags", element, &variant.texture_tag_list_offset,
                            &variant.texture_tag_list_length) ||
            !read_byte_list(item, "constant_tags", element, &variant.constant_tag_list_offset,
                            &variant.constant_tag_list_length) ||
            !read_array(item, "passes", element, &passes)) {
            return false;
        }
        // Collects the pass index for a slot until the variant is complete, because the table
        // below is written in slot order.
        uint32_t slot_passes[library::pass_slot_count] = {};
        for (size_t index = 0; index < passes->size(); ++index) {
            const std::string where = element + ".passes[" + std::to_string(index) + "]";
            uint32_t slot = 0;
            uint32_t pass = 0;
            if (!read_slot_pass((*passes)[index], where, &slot, &pass)) {
                return false;
            }
            // Without this test a second pass for the slot would silently replace the first one in
            // slot_passes.
            if ((variant.slot_mask >> slot & 1) != 0) {
                return fail(where, "slot", "the variant already has a pass for slot " + std::to_string(slot));
            }
            variant.slot_mask |= 1u << slot;
            slot_passes[slot] = pass;
        }
        variant.pass_index_base = static_cast<uint32_t>(pass_indices_.size());
        // Writes one index per slot up to the highest used one and then stops, as no mask bits are
        // left. Slots 0 and 3 give the mask 9 and four indices, so slot s is found at
        // pass_index_base + s. The unused slots 1 and 2 hold 0, which is also a real pass index,
        // so slot_mask must be consulted first.
        for (uint32_t slot = 0; slot < library::pass_slot_count && (variant.slot_mask >> slot) != 0; ++slot) {
            pass_indices_.push_back(slot_passes[slot]);
        }
        variants_.push_back(variant);
        return true;
    }

    // Fills the record at entry, which points into entries_; that vector must not change size
    // meanwhile. highest_index is the last entry of the library and limits the fallbacks.
    bool read_entry(const Json& item, const std::string& element, uint32_t highest_index, library::ShaderEntry* entry) {
        const Json* variants = nullptr;
        const Json* fallback = nullptr;
        bool must_be_usable = false;
        bool has_setup_pairs = false;
        uint32_t material_flags = 0;
        // Stands when the description gives no "default_fibre_parameter"; the zeroed record would
        // otherwise say 0.
        entry->default_fibre_parameter = -1;
        // Read before the variants for the same reason as in read_variant: the condition table is
        // shared, and the entry's range must be complete before others append.
        if (!read_condition_ranges(item, element, &entry->first_condition, &entry->runtime_condition_count,
                                   &entry->common_condition_count) ||
            !read_optional_bool(item, "must_be_usable", element, &must_be_usable) ||
            !read_optional_bool(item, "setup_pairs", element, &has_setup_pairs) ||
            !read_optional_number(item, "material_flags", UINT32_MAX, element, &material_flags) ||
            !read_array(item, "fallback", element, &fallback) || !read_array(item, "variants", element, &variants)) {
            return false;
        }
        // These two flags have keys of their own, so giving them through the raw number is
        // refused, and each has just one way to be set.
        if ((material_flags & (library::entry_flag_must_be_usable | library::entry_flag_setup_pairs)) != 0) {
            return fail(element, "material_flags",
                        "bits 0x1000000 and 0x2000000 are \"must_be_usable\" and "
                        "\"setup_pairs\"");
        }
        entry->flags = material_flags | (must_be_usable ? library::entry_flag_must_be_usable : 0) |
                       (has_setup_pairs ? library::entry_flag_setup_pairs : 0);
        if (item.contains("default_fibre_parameter")) {
            const Json& value = item["default_fibre_parameter"];
            if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX) {
                return fail(element, "default_fibre_parameter",
                            "expected a signed 32-bit number, not " + quote_json_value(value));
            }
            entry->default_fibre_parameter = static_cast<int32_t>(value.get<int64_t>());
        }
        // Texture and constant defaults accept source names, fibre defaults plain words only. With
        // a null table the template arguments cannot be deduced, so the fibre call spells them
        // out.
        if (!read_tag_words(item, "texture_tag_defaults", &texture_source_names, element, &texture_tag_defaults_,
                            &entry->first_texture_tag_default, &entry->texture_tag_default_count) ||
            !read_tag_words(item, "constant_tag_defaults", &constant_source_names, element, &constant_tag_defaults_,
                            &entry->first_constant_tag_default, &entry->constant_tag_default_count) ||
            !read_tag_words<uint32_t, 1>(item, "fibre_tag_defaults", nullptr, element, &fibre_tag_defaults_,
                                         &entry->first_fibre_tag_default, &entry->fibre_tag_default_count)) {
            return false;
        }
        // An absent or empty list leaves the offset at 0, so no list is stored.
        if (!fallback->empty()) {
            std::vector<uint32_t> list;
            for (const Json& value : *fallback) {
                uint32_t index = 0;
                // Index 0 is within read_number's range but ends the stored list, so it cannot be
                // a fallback. With entry 0 alone in the library, no fallback is possible.
                if (!read_number(value, highest_index, element, "fallback", &index) || index == 0) {
                    return fail(element, "fallback",
                                "expected entry indices from 1 to " + std::to_string(highest_index) + ", not " +
                                    quote_json_value(value));
                }
                list.push_back(index);
            }
            // The list carries no count and is closed by a zero: fallbacks 3 and 5 are stored as
            // 3, 5, 0.
            list.push_back(0);
            entry->fallback_list_offset = append_words(list);
        }
        // read_variant appends one variant per call and no other reader adds any, so the entry's
        // variants follow one another from here.
        entry->first_variant = static_cast<uint32_t>(variants_.size());
        entry->variant_count = static_cast<uint32_t>(variants->size());
        for (size_t index = 0; index < variants->size(); ++index) {
            if (!read_variant((*variants)[index], element + ".variants[" + std::to_string(index) + "]")) {
                return false;
            }
        }
        return true;
    }

    // Works in two rounds. The first checks the keys and sorts the entries by index; the second
    // reads them in that order, when the highest index is known and fallbacks can be checked
    // against it.
    bool read_entries(const Json& document) {
        if (!document.contains("entries") || !document["entries"].is_array()) {
            return fail("description", "entries", "expected an array of entries");
        }
        const Json& array = document["entries"];
        // Entries are laid out by index, so variant 0, the "none" answer of
        // selection, belongs to entry 0.
        std::map<uint32_t, size_t> by_index;
        for (size_t position = 0; position < array.size(); ++position) {
            const std::string element = "entries[" + std::to_string(position) + "]";
            const Json& item = array[position];
            if (!item.is_object()) {
                return fail(element, "expected an entry object with \"index\"");
            }
            if (!check_keys(item, element,
                            {"index", "conditions", "runtime_conditions", "fallback", "must_be_usable", "setup_pairs",
                             "material_flags", "default_fibre_parameter", "texture_tag_defaults",
                             "constant_tag_defaults", "fibre_tag_defaults", "variants"})) {
                return false;
            }
            if (!item.contains("index")) {
                return fail(element, "index", "missing");
            }
            uint32_t index = 0;
            if (!read_number(item["index"], max_entry_index, element, "index", &index)) {
                return false;
            }
            // emplace does not insert when the index is taken, which shows a second description of
            // the same entry.
            if (!by_index.emplace(index, position).second) {
                return fail(element, "index", "entry " + std::to_string(index) + " is described twice");
            }
        }
        // The map is ordered, so its first key is the lowest index.
        if (by_index.empty() || by_index.begin()->first != 0) {
            return fail("entries", "entry 0 is required: its first variant's slot 0 pass gives the default state");
        }
        const uint32_t highest = by_index.rbegin()->first;
        // Sized once, so the pointers given to read_entry stay valid. Indices 0, 2 and 5 give six
        // records, and 1, 3 and 4 remain zeroed: no variants, no conditions.
        entries_.assign(highest + 1, library::ShaderEntry{});
        for (const auto& [index, position] : by_index) {
            // Names both the position in the file and the index, because the entries may be
            // written in any order.
            const std::string element =
                "entries[" + std::to_string(position) + "] (entry " + std::to_string(index) + ")";
            if (!read_entry(array[position], element, highest, &entries_[index])) {
                return false;
            }
        }
        // The default shader pass: setup 0 of slot 0 of entry 0's first variant.
        const library::ShaderEntry& first = entries_[0];
        // The lambda is called on the spot, but only when the tests before it hold; without them
        // its table lookups could run past the end. Slot 0 is the first index at pass_index_base,
        // so no slot needs to be added.
        const bool has_default = first.variant_count > 0 && (variants_[first.first_variant].slot_mask & 1) != 0 && [&] {
            const library::ShaderSlotPass& pass =
                slot_passes_[pass_indices_[variants_[first.first_variant].pass_index_base]];
            return pass.setup_count > 0 && setup_indices_[pass.setup_index_base] != library::no_setup &&
                   setups_[setup_indices_[pass.setup_index_base]].shader_pass_count > 0;
        }();
        if (!has_default) {
            return fail("entries[" + std::to_string(by_index.begin()->second) + "] (entry 0)", "variants",
                        "the first variant needs a slot 0 pass whose setup 0 has a shader pass: it gives the "
                        "engine's default state");
        }
        return true;
    }

    // Appends a table at the current end of the resource and notes where it went. An empty table
    // gets an offset too, with count 0. Records are copied as they lie in memory, in the byte
    // order of the machine that runs the compiler.
    template <typename Record>
    void place_table(const std::vector<Record>& records, library::TableLocation* location, Bytes* resource) {
        location->offset = static_cast<uint32_t>(resource->size());
        location->count = static_cast<uint32_t>(records.size());
        const auto* first = reinterpret_cast<const uint8_t*>(records.data());
        resource->insert(resource->end(), first, first + records.size() * sizeof(Record));
    }

    // Builds the final bytes. The data area must come right after the header, since append_data
    // has already handed out offsets on that assumption.
    void lay_out(Bytes* resource) {
        header_.version = library::shader_library_version;
        // The last item may end at an odd size, and the tables behind it hold words.
        while (data_.size() % 4 != 0) {
            data_.push_back(0);
        }
        // Reserves the header's place with zeros; its table locations are not known yet.
        resource->assign(sizeof header_, 0);
        resource->insert(resource->end(), data_.begin(), data_.end());
        place_table(entries_, &header_.entries, resource);
        place_table(variants_, &header_.variants, resource);
        place_table(pass_indices_, &header_.pass_indices, resource);
        place_table(slot_passes_, &header_.slot_passes, resource);
        place_table(setup_indices_, &header_.setup_indices, resource);
        place_table(setups_, &header_.setups, resource);
        place_table(shader_passes_, &header_.shader_passes, resource);
        place_table(conditions_, &header_.conditions, resource);
        place_table(fibre_bindings_, &header_.fibre_bindings, resource);
        place_table(texture_unit_bindings_, &header_.texture_unit_bindings, resource);
        place_table(constant_bindings_, &header_.constant_bindings, resource);
        place_table(fibre_tag_defaults_, &header_.fibre_tag_defaults, resource);
        place_table(texture_tag_defaults_, &header_.texture_tag_defaults, resource);
        place_table(constant_tag_defaults_, &header_.constant_tag_defaults, resource);
        place_table(library_textures_, &header_.library_textures, resource);
        place_table(library_constants_, &header_.library_constants, resource);
        // Written last, once place_table has filled in the locations.
        std::memcpy(resource->data(), &header_, sizeof header_);
    }

    std::string path_;
    std::filesystem::path folder_;
    // Borrowed from the caller; the fail methods write to it.
    std::string* error_;
    library::ShaderLibraryHeader header_{};
    // Texts, lists, target setups and program records; append_data adds to it and returns offsets
    // into the resource.
    Bytes data_;
    // The next key for a GLSL shader; 0 is not given out.
    uint32_t next_cache_key_ = 1;
    // Offset of the GlslShaderRecord by name, counted from the start of the resource.
    std::map<std::string, uint32_t> glsl_records_;
    // Offset of the ArbProgramRecord by name, counted in the same way.
    std::map<std::string, uint32_t> arb_records_;
    // For a program index used by a GLSL pass, its vertex and pixel record offsets, with 0 for a
    // side without GLSL.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> program_shaders_;
    // Addressed by entry index, with zeroed records for unused numbers.
    std::vector<library::ShaderEntry> entries_;
    std::vector<library::ShaderVariant> variants_;
    // Indices into slot_passes_, in slot order for a variant and including the unused slots below
    // its highest one.
    std::vector<uint32_t> pass_indices_;
    std::vector<library::ShaderSlotPass> slot_passes_;
    // Indices into setups_, or no_setup, in the order of the setup numbers of a slot pass.
    std::vector<uint32_t> setup_indices_;
    std::vector<library::ShaderSetup> setups_;
    std::vector<library::ShaderPass> shader_passes_;
    // One table for the conditions of the library, entries, variants and slot passes, which hold
    // ranges of it.
    std::vector<library::ShaderCondition> conditions_;
    std::vector<library::FibreBinding> fibre_bindings_;
    std::vector<library::TextureUnitBinding> texture_unit_bindings_;
    std::vector<library::ConstantBinding> constant_bindings_;
    std::vector<uint32_t> fibre_tag_defaults_;
    std::vector<uint32_t> texture_tag_defaults_;
    std::vector<uint32_t> constant_tag_defaults_;
    std::vector<uint32_t> library_textures_;
    std::vector<library::LibraryConstant> library_constants_;
};

}  // namespace

// Compiles a description already in memory. The path is not opened: it appears in messages, and
// its folder is where source files are looked for. On failure resource is empty, so no partial
// library gets out.
bool compile_shader_library(const std::string& text, const std::string& path, std::vector<uint8_t>* resource,
                            std::string* error) {
    resource->clear();
    Json document;
    std::string problem;
    if (!parse_json_document(text, &document, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    // A new compiler for one call, as its tables are not reset.
    LibraryCompiler compiler(path, error);
    if (!compiler.compile(document, resource)) {
        // A failure in the final check comes after the layout, when the refused bytes are already
        // in resource.
        resource->clear();
        return false;
    }
    return true;
}

// Loads the description and compiles it, so its source files are found relative to its own folder.
// If the file cannot be read, resource keeps what it held before, whereas a failed compilation
// empties it.
bool compile_shader_library_file(const std::string& path, std::vector<uint8_t>* resource, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    return compile_shader_library(std::string(bytes.begin(), bytes.end()), path, resource, error);
}

}  // namespace zolt::tools

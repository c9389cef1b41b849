/*
 * Compiles shader library descriptions into a byte resource and checks it, first as data and then
 * by drawing with it. The data tests follow offsets and indices through the bytes, from entry to
 * variant, slot pass, setup and shader pass, and also give the compiler bad descriptions to check
 * what it reports. The tests on SampleLibraryPrograms need a GL context. Some of them build
 * programs straight from the records, while others install the resource in the engine, which must
 * be matched by deleting the programs and uninstalling the library at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/shader_objects.h"
#include "support/gl_context.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/content_pack.h"
#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_draw.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/renderer/shaders/shader_limits.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_pass_setup.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_tags.h"

namespace zolt::tools {
namespace {

namespace library = renderer::shader_library;
using Bytes = std::vector<uint8_t>;

// The sample is read from the source tree, and the shader texts it lists are found relative to its
// folder.
const std::string sample_description = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/shaders/library.json";

// Copies record number index out of a table. The copy avoids reading a Record through a pointer
// into plain bytes, which may not be aligned for it. With 4-byte records, index 2 is read at
// table.offset + 8. The index is not compared with table.count, so callers must keep it in range.
template <typename Record>
Record read_record(const Bytes& resource, const library::TableLocation& table, uint32_t index) {
    Record record;
    std::memcpy(&record, resource.data() + table.offset + index * sizeof(Record), sizeof record);
    return record;
}

// The header sits at offset 0, and the resource must be at least as long as it. Tests check that
// compilation succeeded before calling this.
library::ShaderLibraryHeader read_header(const Bytes& resource) {
    library::ShaderLibraryHeader header;
    std::memcpy(&header, resource.data(), sizeof header);
    return header;
}

// The first shader pass of setup 0 of the slot pass in the variant's slot.
library::ShaderPass get_first_pass(const Bytes& resource, const library::ShaderVariant& variant, uint32_t slot) {
    const library::ShaderLibraryHeader header = read_header(resource);
    // Pass indices are addressed by slot from the variant's base: base 6 and slot 2 read element
    // 8. The slot mask is not looked at here, so the slot must be one that the variant has a pass
    // for.
    const auto pass_index = read_record<uint32_t>(resource, header.pass_indices, variant.pass_index_base + slot);
    const auto slot_pass = read_record<library::ShaderSlotPass>(resource, header.slot_passes, pass_index);
    // Setups are reached through a second index list. The base is a position in setup_indices, and
    // only the value found there is a position in the setups table.
    const auto setup_index = read_record<uint32_t>(resource, header.setup_indices, slot_pass.setup_index_base);
    const auto setup = read_record<library::ShaderSetup>(resource, header.setups, setup_index);
    return read_record<library::ShaderPass>(resource, header.shader_passes, setup.first_shader_pass);
}

TEST(ShaderLibraryCompiler, TheSampleLibraryCompilesWithTheReservedEntries) {
    Bytes resource;
    std::string error;
    ASSERT_TRUE(compile_shader_library_file(sample_description, &resource, &error)) << error;
    // Checked before anything else is read, since the reads below follow offsets and indices from
    // the resource without testing them.
    ASSERT_EQ(library::check_shader_library(resource.data(), static_cast<uint32_t>(resource.size()), nullptr),
              library::ShaderLibraryFaultKind::ok);
    const library::ShaderLibraryHeader header = read_header(resource);
    EXPECT_EQ(header.version, library::shader_library_version);
    // Entry 18 is the highest one read below, so the table must hold at least 19.
    ASSERT_GT(header.entries.count, 18u);

    // Entry 0 owns variant 0, whose slot 0 pass has the default shader pass.
    const auto entry_0 = read_record<library::ShaderEntry>(resource, header.entries, 0);
    EXPECT_EQ(entry_0.first_variant, 0u);
    ASSERT_GE(entry_0.variant_count, 1u);
    const auto variant_0 = read_record<library::ShaderVariant>(resource, header.variants, 0);
    // Bit 0 stands for slot 0. get_first_pass would otherwise look up a pass the variant does not
    // have.
    ASSERT_EQ(variant_0.slot_mask & 1, 1u);
    const library::ShaderPass default_pass = get_first_pass(resource, variant_0, 0);
    EXPECT_EQ(library::get_vertex_setup_kind(default_pass.setup_kinds), library::VertexSetupKind::fixed_function);

    // The entries the engine names itself are usable in slot 0; the glow
    // (2) and fake-shadow (17) entries are GLSL only and optional, since
    // their layers draw nothing without them.
    for (uint32_t index : {3u, 10u, 13u, 18u}) {
        SCOPED_TRACE(index);
        const auto entry = read_record<library::ShaderEntry>(resource, header.entries, index);
        ASSERT_GE(entry.variant_count, 1u);
        // Variant 0 belongs to entry 0, so the variants of another entry start at 1 or later.
        EXPECT_GE(entry.first_variant, 1u);
        EXPECT_NE(entry.flags & library::entry_flag_must_be_usable, 0u);
        const auto variant = read_record<library::ShaderVariant>(resource, header.variants, entry.first_variant);
        ASSERT_EQ(variant.slot_mask & 1, 1u);
        const library::ShaderPass pass = get_first_pass(resource, variant, 0);
        EXPECT_EQ(library::get_vertex_setup_kind(pass.setup_kinds), library::VertexSetupKind::glsl);
        EXPECT_EQ(library::get_pixel_setup_kind(pass.setup_kinds), library::PixelSetupKind::glsl);
    }
    // Gaps between described entries are entries without variants.
    EXPECT_EQ(read_record<library::ShaderEntry>(resource, header.entries, 1).variant_count, 0u);
}

// Reads a whole file. One that cannot be opened gives an empty string, not an error, which is why
// the shader texts are tested for being empty after the call.
std::string read_text(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The object scale reaches the shaders as a texture coordinate constant
// that GL keeps from draw to draw: a pass whose vertex shader reads it but
// does not bind it would draw at the scale of whatever was drawn before.
// Every such pass of the sample binds set 4 to a constant tag that its
// entry's defaults resolve to the request's scale (special value 20).
TEST(ShaderLibraryCompiler, EverySamplePassThatReadsTheObjectScaleBindsIt) {
    const nlohmann::json description = nlohmann::json::parse(read_text(sample_description));
    const std::string folder = std::filesystem::path(sample_description).parent_path().string();
    // Keyed by program name. Looking up a name that is not there adds it as false, so operator[]
    // serves both to fill the map and to query it.
    std::map<std::string, bool> reads_scale;
    for (const auto& [name, shader] : description.at("glsl_shaders").items()) {
        for (const auto& source : shader.at("sources")) {
            const std::string text = read_text(folder + "/" + source.get<std::string>());
            ASSERT_FALSE(text.empty()) << source;
            // A program may be joined from several sources, and one that mentions the coordinate
            // is enough. The old value is kept in the condition so that a later source cannot turn
            // it back to false.
            reads_scale[name] = reads_scale[name] || text.find("gl_MultiTexCoord4") != std::string::npos;
        }
    }
    // Compared below as a whole JSON value, so a default with another parameter, or with an
    // additional key, does not count as the scale.
    const nlohmann::json scale_tag = {{"source", "special"}, {"parameter", 19}};
    uint32_t readers = 0;
    for (const auto& entry : description.at("entries")) {
        // Defaults belong to the entry and are indexed by tag number, whereas constant_tags is a
        // list of tag numbers that belongs to one variant. A binding needs both to be right.
        const nlohmann::json defaults = entry.value("constant_tag_defaults", nlohmann::json::array());
        for (const auto& variant : entry.at("variants")) {
            const nlohmann::json tags = variant.value("constant_tags", nlohmann::json::array());
            for (const auto& pass : variant.at("passes")) {
                for (const auto& setup : pass.at("setups")) {
                    for (const auto& shader_pass : setup) {
                        const nlohmann::json vertex = shader_pass.value("vertex", nlohmann::json());
                        // "vertex" may be absent, which gives null here, or a plain string such as
                        // "fixed_function". Only an object with "glsl" names a program, and the
                        // order of the tests keeps at() from throwing on the others.
                        if (!vertex.is_object() || !vertex.contains("glsl") ||
                            !reads_scale[vertex.at("glsl").get<std::string>()]) {
                            continue;
                        }
                        ++readers;
                        bool bound = false;
                        for (const auto& binding : shader_pass.value("constant_bindings", nlohmann::json::array())) {
                            const uint32_t tag = binding.at("tag").get<uint32_t>();
                            // One binding must meet all the conditions by itself; two bindings
                            // that each meet half do not add up. The size test comes before
                            // defaults[tag] because indexing a const JSON array past its end is
                            // undefined.
                            bound = bound ||
                                    (binding.at("target") == "texture_coordinate_constant" &&
                                     binding.at("index") == 4 && tag < defaults.size() && defaults[tag] == scale_tag &&
                                     std::find(tags.begin(), tags.end(), tag) != tags.end());
                        }
                        EXPECT_TRUE(bound) << "entry " << entry.at("index") << ", " << vertex.at("glsl");
                    }
                }
            }
        }
    }
    // Guards against a vacuous pass: if the description's layout changed so that the loops matched
    // nothing, no expectation above would run.
    EXPECT_GT(readers, 20u);
}

TEST(ShaderLibraryCompiler, AManifestPutsTheLibraryIntoItsPack) {
    const test::TemporaryFolder folder;
    folder.write_file("flat.vert", "void main() { gl_Position = ftransform(); }\n");
    // About the smallest library that compiles: entry 0 with one variant whose slot 0 pass has a
    // single shader pass. The unusual program index 3 is there to be recognised in the compiled
    // record.
    folder.write_file("library.json", R"({"glsl_shaders": {"v": {"sources": ["flat.vert"]}},
        "entries": [{"index": 0, "variants": [{"passes": [{"slot": 0, "setups": [[
            {"vertex": {"glsl": "v"}, "program_index": 3}]]}]}]}]})");
    folder.write_file("content.json", R"({"pack": {"file": "c.pack"}, "shader_library": "library.json"})");
    ContentManifest manifest;
    std::string error;
    ASSERT_TRUE(read_content_manifest(folder.get_path("content.json"), &manifest, &error)) << error;
    PackDescription description;
    ASSERT_TRUE(build_content_pack(manifest, &description, &error)) << error;
    ASSERT_EQ(description.resources.size(), 1u);
    EXPECT_EQ(description.resources[0].id, library::shader_library_resource_id);
    const Bytes& resource = description.resources[0].data;
    EXPECT_EQ(library::check_shader_library(resource.data(), static_cast<uint32_t>(resource.size()), nullptr),
              library::ShaderLibraryFaultKind::ok);
    // The library describes one shader pass, so it is record 0 of the table.
    const auto pass = read_record<library::ShaderPass>(resource, read_header(resource).shader_passes, 0);
    EXPECT_EQ(pass.program_index, 3u);
    // The description gives no "target_setup", and the compiled pass has to record that absence.
    EXPECT_FALSE(library::has_target_setup(pass.setup_kinds));

    // The same manifest with a number where a file name belongs. It is refused when the manifest
    // is read, before any library would be compiled, and the message has to quote the key.
    folder.write_file("content.json", R"({"pack": {"file": "c.pack"}, "shader_library": 7})");
    EXPECT_FALSE(read_content_manifest(folder.get_path("content.json"), &manifest, &error));
    EXPECT_NE(error.find("\"shader_library\""), std::string::npos) << error;
}

// One faulty description and a part of the message it must produce. The word ENTRY0 in entries is
// replaced by a valid entry 0 before compiling.
struct BadDescription {
    const char* name;
    const char* entries;  // the "entries" value, after a fixed set of programs
    const char* message;
};

TEST(ShaderLibraryCompiler, BadDescriptionsAreRefusedNamingTheElementAndKey) {
    const test::TemporaryFolder folder;
    folder.write_file("flat.vert", "void main() { gl_Position = ftransform(); }\n");
    // Both names use the same text but are still two programs. That is what the case giving
    // program index 5 to "v" and to "w" relies on.
    const std::string programs = R"("glsl_shaders": {"v": {"sources": ["flat.vert"]},
                                                      "w": {"sources": ["flat.vert"]}})";
    // A valid entry 0, put in front of the faulty entry so that the missing-entry refusal does not
    // hide the fault under test.
    const std::string good_entry_0 =
        R"({"index": 0, "variants": [{"passes": [{"slot": 0, "setups": [[{"vertex": "fixed_function"}]]}]}]})";
    // Messages give an entry's position in the array and, once it is known, its own index. With
    // ENTRY0 at position 0, a faulty entry of index 2 is named "entries[1] (entry 2)". Its index
    // is also the highest in the description, hence the fallback range "from 1 to 2".
    const BadDescription cases[] = {
        {"no entry 0", R"([{"index": 1}])", "entry 0 is required"},
        {"entry 0 without a default pass", R"([{"index": 0, "variants": [{}]}])",
         "entries[0] (entry 0): \"variants\": the first variant needs a slot 0 pass"},
        {"an entry given twice", R"([ENTRY0, {"index": 0}])", "entries[1]: \"index\": entry 0 is described twice"},
        {"an unknown key", R"([ENTRY0, {"index": 2, "colour": 1}])", "entries[1]: \"colour\": unknown key"},
        {"an unknown condition type",
         R"([ENTRY0, {"index": 2, "conditions": [{"type": "glsl"}, {"type": "sometimes"}]}])",
         "entries[1] (entry 2).conditions[1]: \"type\": expected one of"},
        {"a fallback to entry 0", R"([ENTRY0, {"index": 2, "fallback": [0]}])",
         "entries[1] (entry 2): \"fallback\": expected entry indices from 1 to 2"},
        {"an unknown pass slot name", R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": "sky"}]}]}])",
         "entries[1] (entry 2).variants[0].passes[0]: \"slot\": expected one of direct"},
        {"a pass slot of 32", R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 32}]}]}])",
         "entries[1] (entry 2).variants[0].passes[0]: \"slot\": expected a number from 0 to 31"},
        {"two passes for one slot", R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 4}, {"slot": 4}]}]}])",
         "variants[0].passes[1]: \"slot\": the variant already has a pass for slot 4"},
        {"an unknown program",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[{"vertex": {"glsl": "x"}}]]}]}]}])",
         "setups[0][0]: \"vertex\": names no program of \"glsl_shaders\""},
        {"program index 30000",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[{"program_index": 30000}]]}]}]}])",
         "setups[0][0]: \"program_index\": expected a number from 0 to 29999"},
        {"one program index for two programs",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[
             {"vertex": {"glsl": "v"}, "program_index": 5}, {"vertex": {"glsl": "w"}, "program_index": 5}]]}]}]}])",
         "setups[0][1]: \"program_index\": 5 already names another pair of GLSL shaders"},
        {"an unknown blend mode",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[
             {"target_setup": {"blend": "screen"}}]]}]}]}])",
         "setups[0][0].target_setup: \"blend\": expected one of off, alpha"},
        {"predefined pixel setup 5",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[{"pixel": {"predefined": 5}}]]}]}]}])",
         "setups[0][0]: \"pixel\": "},
        {"a fibre target class that does not exist",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[
             {"fibre_bindings": [{"tag": 1, "target": "tangent"}]}]]}]}]}])",
         "fibre_bindings[0]: \"target\": expected one of position"},
        {"a constant binding of 0 values",
         R"([ENTRY0, {"index": 2, "variants": [{"passes": [{"slot": 0, "setups": [[
             {"constant_bindings": [{"tag": 1, "target": "glsl_uniform", "count": 0}]}]]}]}]}])",
         "constant_bindings[0]: \"count\": a binding uploads 1 to 16 values"},
        {"a tag source that does not exist",
         R"([ENTRY0, {"index": 2, "texture_tag_defaults": [{"source": "disk", "parameter": 1}]}])",
         "texture_tag_defaults[0]: \"source\": expected one of renderer_slot"},
    };
    for (const BadDescription& bad : cases) {
        SCOPED_TRACE(bad.name);
        std::string entries = bad.entries;
        // Cases that are about entry 0 itself have no marker and are used as written.
        const size_t marker = entries.find("ENTRY0");
        if (marker != std::string::npos) {
            entries.replace(marker, 6, good_entry_0);
        }
        const std::string text = "{" + programs + ", \"entries\": " + entries + "}";
        // Starts out non-empty, so that finding it empty afterwards shows that a failed compile
        // clears the result.
        Bytes resource = {1};
        std::string error;
        // The text is passed directly and bad.json is never written. Its path supplies the start
        // of the error message and the folder in which flat.vert is found.
        EXPECT_FALSE(compile_shader_library(text, folder.get_path("bad.json"), &resource, &error));
        EXPECT_TRUE(resource.empty());
        EXPECT_EQ(error.rfind(folder.get_path("bad.json") + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(bad.message), std::string::npos) << error;
    }

    // A missing program file names the shader and the key.
    Bytes resource;
    std::string error;
    // The empty "entries" would be refused too, but the message expected is the one about the
    // sources, so the shader texts must be dealt with first.
    EXPECT_FALSE(compile_shader_library(R"({"glsl_shaders": {"v": {"sources": ["none.vert"]}}, "entries": []})",
                                        folder.get_path("bad.json"), &resource, &error));
    EXPECT_NE(error.find("glsl_shaders.v: \"sources\": "), std::string::npos) << error;
    EXPECT_NE(error.find("none.vert"), std::string::npos) << error;

    // A mark the engine does not know would leave a pass drawn the slow way
    // unseen: it is refused, naming the text and the mark.
    folder.write_file("misspelt.frag", "// [confined] ligth: 0 past the range.\nvoid main() {}\n");
    EXPECT_FALSE(compile_shader_library(R"({"glsl_shaders": {"p": {"sources": ["misspelt.frag"]}}, "entries": []})",
                                        folder.get_path("bad.json"), &resource, &error));
    // The message repeats the marked line from its bracket on, without the comment slashes, so the
    // misspelt word can be searched for in the shader.
    EXPECT_NE(error.find("glsl_shaders.p: \"sources\": misspelt.frag has an unknown mark \"[confined] ligth: 0 "
                         "past the range.\""),
              std::string::npos)
        << error;
}

TEST(ShaderLibraryCompiler, ABadLibraryWritesNoPack) {
    const test::TemporaryFolder folder;
    // Without entry 0 the library cannot compile, although the file is valid JSON.
    folder.write_file("library.json", R"({"entries": [{"index": 1}]})");
    folder.write_file("content.json", R"({"pack": {"file": "c.pack"}, "shader_library": "library.json"})");
    ContentManifest manifest;
    std::string error;
    // Reading the manifest still succeeds, so the library's fault first shows when the pack is
    // built.
    ASSERT_TRUE(read_content_manifest(folder.get_path("content.json"), &manifest, &error)) << error;
    PackDescription description;
    EXPECT_FALSE(build_content_pack(manifest, &description, &error));
    // The message must name library.json, the file to be corrected, and not the manifest that led
    // to it.
    EXPECT_NE(error.find(folder.get_path("library.json") + ": entries: entry 0 is required"), std::string::npos)
        << error;
    EXPECT_FALSE(std::filesystem::exists(folder.get_path("c.pack")));
}

// Every GLSL program of the compiled sample library, built the way the
// engine builds one: the prefix, then the record's texts; attributes bound
// from the vertex record (else the pixel record); then linked.
class SampleLibraryPrograms : public test::GlContextTest {
protected:
    // Collects the prefix and the texts of one shader record in the order in which they are
    // joined. record_offset is a byte offset from the start of the resource, not a table index.
    // The pointers returned point into the resource and to the prefix, so both must outlive them,
    // and the resource must not be resized meanwhile.
    static std::vector<const char*> get_sources(const Bytes& resource, uint32_t record_offset, const char* prefix) {
        library::GlslShaderRecord record;
        std::memcpy(&record, resource.data() + record_offset, sizeof record);
        std::vector<const char*> sources = {prefix};
        for (uint32_t index = 0; index < record.source_count; ++index) {
            // The source list holds 4-byte offsets, themselves counted from the start of the
            // resource: source 2 has its offset at source_list_offset + 8.
            uint32_t text;
            std::memcpy(&text, resource.data() + record.source_list_offset + index * 4, 4);
            sources.push_back(reinterpret_cast<const char*>(resource.data() + text));
        }
        return sources;
    }

    // Creates a program and attaches the stages that the pass gives as GLSL; at least one stage
    // must be. The new name is stored in *program before anything can fail, so the caller has a
    // program to delete even when the result is false.
    bool build_program(const Bytes& resource, const library::ShaderPass& pass, const char* prefix, uint32_t* program) {
        *program = opengl::gl.glCreateProgram();
        const bool has_vertex = library::get_vertex_setup_kind(pass.setup_kinds) == library::VertexSetupKind::glsl;
        const bool has_pixel = library::get_pixel_setup_kind(pass.setup_kinds) == library::PixelSetupKind::glsl;
        if (has_vertex) {
            const std::vector<const char*> sources = get_sources(resource, pass.vertex_record_offset, prefix);
            // No cache key: each build here is its own.
            if (!opengl::add_shader(*program, static_cast<uint32_t>(sources.size()), 0, sources.data(),
                                    GL_VERTEX_SHADER)) {
                return false;
            }
        }
        if (has_pixel) {
            const std::vector<const char*> sources = get_sources(resource, pass.pixel_record, prefix);
            if (!opengl::add_shader(*program, static_cast<uint32_t>(sources.size()), 0, sources.data(),
                                    GL_FRAGMENT_SHADER)) {
                return false;
            }
        }
        // The attributes come from one record only: the vertex record if there is one, else the
        // pixel record. With neither stage in GLSL, pixel_record would be read as an offset
        // without being one.
        library::GlslShaderRecord record;
        std::memcpy(&record, resource.data() + (has_vertex ? pass.vertex_record_offset : pass.pixel_record),
                    sizeof record);
        for (uint32_t index = 0; index < record.attribute_count; ++index) {
            library::GlslNamedIndex attribute;
            std::memcpy(&attribute, resource.data() + record.attribute_list_offset + index * sizeof attribute,
                        sizeof attribute);
            // GL applies attribute locations when a program is linked, so they must be bound
            // before the link below.
            opengl::gl.glBindAttribLocation(*program, attribute.index,
                                            reinterpret_cast<const char*>(resource.data() + attribute.name_offset));
        }
        return opengl::link_program(*program);
    }
};

TEST_F(SampleLibraryPrograms, EveryGlslProgramCompilesAndLinks) {
    Bytes resource;
    std::string error;
    ASSERT_TRUE(compile_shader_library_file(sample_description, &resource, &error)) << error;
    const library::ShaderLibraryHeader header = read_header(resource);
    uint32_t built = 0;
    // Each GLSL pass is built twice, since the shader texts must compile both with the macro
    // defined and without it. The lone newline stands for an empty prefix.
    for (const char* prefix : {"\n", "#define IGNORE_NV_DATA_TYPES\n"}) {
        for (uint32_t index = 0; index < header.shader_passes.count; ++index) {
            const auto pass = read_record<library::ShaderPass>(resource, header.shader_passes, index);
            // Passes with no GLSL stage have no shader record to read, and build_program must not
            // be called for them.
            if (library::get_vertex_setup_kind(pass.setup_kinds) != library::VertexSetupKind::glsl &&
                library::get_pixel_setup_kind(pass.setup_kinds) != library::PixelSetupKind::glsl) {
                continue;
            }
            SCOPED_TRACE("shader pass " + std::to_string(index) + " with prefix " + prefix);
            uint32_t program = 0;
            EXPECT_TRUE(build_program(resource, pass, prefix, &program));
            // Also reached when the build failed, because build_program has created the program by
            // then.
            opengl::delete_program(program);
            ++built;
        }
    }
    // Both prefixes go through the same passes, so 16 builds mean at least 8 passes with GLSL. It
    // also keeps a library without any from passing unnoticed.
    EXPECT_GE(built, 2 * 8u);
}

TEST_F(SampleLibraryPrograms, WarmUpBuildsEveryProgramOfEverySetupWithoutAGlError) {
    Bytes resource;
    std::string error;
    ASSERT_TRUE(compile_shader_library_file(sample_description, &resource, &error)) << error;
    library::install_library(resource.data(), static_cast<uint32_t>(resource.size()));
    library::reset_gl_caches();
    const library::ShaderLibraryHeader header = read_header(resource);
    // Goes through the setup table itself, not through entries and variants, so no setup is missed
    // however it is reached.
    for (uint32_t setup = 0; setup < header.setups.count; ++setup) {
        library::warm_up_setup(setup);
    }
    // GL keeps an error until it is asked for, so one query after the loop covers all the setups.
    EXPECT_EQ(opengl::gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (uint32_t index = 0; index < header.shader_passes.count; ++index) {
        const auto pass = read_record<library::ShaderPass>(resource, header.shader_passes, index);
        if (library::get_vertex_setup_kind(pass.setup_kinds) == library::VertexSetupKind::glsl) {
            SCOPED_TRACE("shader pass " + std::to_string(index));
            // Programs are looked up by the program index in the pass. Zero is GL's name for no
            // program, so a pass the warm-up skipped would show here.
            EXPECT_NE(library::get_glsl_program_entry(pass.program_index).program, 0u);
            EXPECT_FALSE(library::get_glsl_program_entry(pass.program_index).build_failed);
        }
    }
    // The programs go while the library they were built from is still installed.
    library::delete_all_programs();
    library::uninstall_library();
}

// The sample's textured entry (13) and flat entry (3) drawn through the
// engine's pass setup, once with the GLSL variant and once with GLSL off so
// that selection takes the ARB one: the same pixels both times.
TEST_F(SampleLibraryPrograms, GlslAndArbVariantsDrawTheSamePictures) {
    Bytes resource;
    std::string error;
    ASSERT_TRUE(compile_shader_library_file(sample_description, &resource, &error)) << error;
    library::install_library(resource.data(), static_cast<uint32_t>(resource.size()));
    library::reset_gl_caches();
    library::reset_transforms();
    const library::ShaderLimits detected = library::detect_shader_limits();
    // Both variants are needed for the comparison, so a context lacking one of these abilities
    // fails here and not later with a confusing picture.
    ASSERT_TRUE(detected.glsl_usable && detected.arb_vertex_programs && detected.arb_fragment_programs);

    struct Vertex {
        float position[3];
        float texture_coordinates[2];
        uint8_t colour[4];
    };
    // The corners run from -1 to 1 and the texture coordinates from 0 to 1, so each of the four
    // texels covers a quarter of the picture.
    const Vertex quad[] = {{{-1, -1, 0}, {0, 0}, {255, 255, 255, 255}},
                           {{1, -1, 0}, {1, 0}, {255, 255, 255, 255}},
                           {{1, 1, 0}, {1, 1}, {255, 255, 255, 255}},
                           {{-1, 1, 0}, {0, 1}, {255, 255, 255, 255}}};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    renderer::Stream vertices;
    renderer::Stream index_stream;
    // The stride is 24 bytes (12 for the position, 8 for the texture coordinates, 4 for the
    // colour), and four vertices make 96 bytes.
    vertices.initialize({sizeof(Vertex), 0, sizeof quad, 0}, quad);
    index_stream.initialize({renderer::stream_format_index | sizeof(uint16_t), 0, sizeof indices, 0}, indices);
    const renderer::Stream* streams[] = {&vertices, &index_stream};
    // Each format word carries the byte offset of its member within Vertex: 0 for the position, 12
    // for the texture coordinates and 20 for the colour. The count of 4 passed with this array
    // below includes the first word.
    uint32_t fibre_tags[] = {
        1u << library::fibre_source_stream_shift,
        renderer::make_fibre_format(renderer::FibreSourceFormat::float_3, offsetof(Vertex, position)),
        renderer::make_fibre_format(renderer::FibreSourceFormat::float_2, offsetof(Vertex, texture_coordinates)),
        renderer::make_fibre_format(renderer::FibreSourceFormat::unsigned_byte_4_normalised, offsetof(Vertex, colour)),
    };
    // GL takes the first row as the bottom one, so texels[3] is the top right texel, which is the
    // one sampled below.
    const uint8_t texels[4][4] = {{0, 0, 255, 255}, {255, 255, 255, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
    uint32_t texture = 0;
    opengl::gl.glGenTextures(1, &texture);
    opengl::gl.glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter uses mipmaps, and with only level 0 supplied the texture would
    // be incomplete. Nearest filtering also keeps the texel colours unblended.
    opengl::gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    opengl::gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    opengl::gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    library::ConstantValue material_colour;
    // In bytes this is 51, 153, 255, 255 (0.2 * 255 = 51 and 0.6 * 255 = 153), the colour expected
    // of entry 3 below.
    material_colour.set_floats(0.2f, 0.6f, 1.0f, 1.0f);
    library::ResolvedConstantTags constants;
    constants.resolved[0] = {&material_colour, library::ConstantKind::floats};
    constants.resolved_mask = 1;

    // Draws one entry with GLSL allowed or not and returns the pixels. The limits are set first
    // because variant selection depends on them, and the context that selection was given is then
    // passed on to the pass setup.
    const auto draw = [&](uint32_t entry_index, bool glsl) {
        // Works on a copy, so each call starts from what the context really offers and not from
        // the previous call's setting.
        library::ShaderLimits limits = detected;
        limits.glsl_usable = glsl;
        library::set_shader_limits(limits);
        library::ShaderLibraryContext context;
        const uint32_t variant_index = library::select_variant(entry_index, library::ConditionMode::runtime, context);
        const auto variant =
            read_record<library::ShaderVariant>(resource, read_header(resource).variants, variant_index);
        const library::ShaderPass pass = get_first_pass(resource, variant, 0);
        // Shows that the switch took effect. If both calls chose the same variant, the pictures
        // would match without proving anything.
        EXPECT_EQ(library::get_vertex_setup_kind(pass.setup_kinds),
                  glsl ? library::VertexSetupKind::glsl : library::VertexSetupKind::arb_program);
        context.fibre_tags = {fibre_tags, 4};
        // Starts each draw from black, so the picture of the previous call cannot be mistaken for
        // this one's.
        opengl::gl.glClearColor(0, 0, 0, 1);
        opengl::gl.glClear(GL_COLOR_BUFFER_BIT);
        library::setup_shader_pass(pass, library::ShaderPassInput{nullptr, &constants, streams, 2}, context);
        library::draw_indexed(0, 0);
        EXPECT_EQ(opengl::gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return read_colors();
    };
    for (const uint32_t entry : {13u, 3u}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const std::vector<uint8_t> through_glsl = draw(entry, true);
        const std::vector<uint8_t> through_arb = draw(entry, false);
        EXPECT_EQ(through_glsl, through_arb);
        // Three quarters along both axes, with rows counted from the bottom. For a 64 by 64
        // picture this is row 48, column 48, so byte (48 * 64 + 48) * 4 = 12480. The point lies
        // well inside its texel, away from the borders between colours.
        const uint8_t* const centre_of_top_right = &through_glsl[(height * 3 / 4 * width + width * 3 / 4) * 4];
        const std::vector<uint8_t> expected =
            entry == 13 ? std::vector<uint8_t>(texels[3], texels[3] + 4) : std::vector<uint8_t>{51, 153, 255, 255};
        for (uint32_t channel = 0; channel < 4; ++channel) {
            // The match with the other variant above is exact. One step is allowed here for
            // rounding between floats and bytes.
            EXPECT_NEAR(centre_of_top_right[channel], expected[channel], 1) << channel;
        }
    }
    // The last draw left GLSL switched off in the shared limits, so the detected ones are put
    // back. Fibres are released before the streams they were set up from are freed, and the
    // library is uninstalled last.
    library::set_shader_limits(detected);
    library::reset_state();
    library::delete_all_programs();
    library::release_all_fibres();
    vertices.free_copy(0);
    index_stream.free_copy(0);
    opengl::gl.glDeleteTextures(1, &texture);
    library::uninstall_library();
}

TEST_F(SampleLibraryPrograms, TheFlatProgramDrawsTheMaterialColour) {
    Bytes resource;
    std::string error;
    ASSERT_TRUE(compile_shader_library_file(sample_description, &resource, &error)) << error;
    const library::ShaderLibraryHeader header = read_header(resource);
    const auto entry = read_record<library::ShaderEntry>(resource, header.entries, 10);
    const auto variant = read_record<library::ShaderVariant>(resource, header.variants, entry.first_variant);
    const library::ShaderPass pass = get_first_pass(resource, variant, 0);
    uint32_t program = 0;
    ASSERT_TRUE(build_program(resource, pass, "\n", &program));

    // Constant binding 0 of the pass uploads to uniform name 0 of the
    // program's list, which its vertex shader carries.
    const auto binding =
        read_record<library::ConstantBinding>(resource, header.constant_bindings, pass.first_constant_binding);
    // target_word packs a class and an index under separate masks. The index means a uniform name
    // only when the class is glsl_uniform, so the class is checked first.
    ASSERT_EQ(binding.target_word & library::constant_target_class_mask,
              static_cast<uint32_t>(library::ConstantTargetClass::glsl_uniform));
    library::GlslShaderRecord record;
    std::memcpy(&record, resource.data() + pass.vertex_record_offset, sizeof record);
    // The index must be below the number of names, or the copy below would read past the list.
    ASSERT_GT(record.uniform_name_count, binding.target_word & library::constant_target_index_mask);
    uint32_t name;
    // As with the sources, the list holds 4-byte offsets of the names, counted from the start of
    // the resource.
    std::memcpy(&name,
                resource.data() + record.uniform_name_list_offset +
                    (binding.target_word & library::constant_target_index_mask) * 4,
                4);
    // The program must be in use before the uniform is set, because glUniform calls act on the
    // current program.
    opengl::use_program(program);
    const int32_t location =
        opengl::get_uniform_location(program, reinterpret_cast<const char*>(resource.data() + name));
    // Locations count from 0. GL answers -1 for a name that is not an active uniform, which also
    // happens when the compiler has dropped an unused one.
    ASSERT_GE(location, 0);
    const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    opengl::set_uniform_floats(location, 4, 1, colour);
    opengl::gl.glClearColor(0, 0, 0, 1);
    opengl::gl.glClear(GL_COLOR_BUFFER_BIT);
    opengl::gl.glBegin(GL_QUADS);
    opengl::gl.glVertex2f(-1, -1);
    opengl::gl.glVertex2f(1, -1);
    opengl::gl.glVertex2f(1, 1);
    opengl::gl.glVertex2f(-1, 1);
    opengl::gl.glEnd();
    // GL only marks a program for deletion while it is in use, so it is released before being
    // deleted.
    opengl::use_program(0);
    opengl::delete_program(program);
    const std::vector<uint8_t> pixels = read_colors();
    ASSERT_EQ(pixels.size(), width * height * 4u);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // Checks the centre pixel, which for 64 by 64 starts at byte (32 * 64 + 32) * 4 = 8320. A
        // tolerance of 1 is needed because 0.25 * 255 = 63.75 and 0.5 * 255 = 127.5 are not whole
        // bytes.
        EXPECT_NEAR(pixels[(height / 2 * width + width / 2) * 4 + channel], colour[channel] * 255.0f, 1.0f);
    }
}

}  // namespace
}  // namespace zolt::tools

/*
 * Builds the shader library, geometry and texture that the GL tests draw with. The JSON
 * description and the source texts are written to a temporary folder, compiled into bytes and
 * installed, after which the finders scan the pass table for a pass of the wanted kind. SetUp
 * needs a GL context before it fills the streams, and TearDown releases the GL objects while that
 * context still exists. A test usually goes from a finder to set_up_pass, draws the two quads, and
 * compares the picture with count_mismatches. The streams, the fibre tags and the library bytes
 * are fixture members shared by these steps.
 */
#include "zolt/renderer/shaders/shader_gl_test_library.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "libs/opengl/opengl_capabilities.h"
#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_pass_setup.h"
#include "zolt/renderer/shaders/shader_program_setup.h"

namespace zolt::renderer::shader_library::test {

namespace {

using opengl::gl;

// One vertex of the stream: position at byte 0, colour at 12, texture coordinates at 16. The
// assertion below keeps the record free of padding (12 + 4 + 8 = 24), since the same struct gives
// both the stream's stride and the offsets in the fibre formats.
struct Vertex {
    float position[3];
    uint8_t colour[4];
    float texture_coordinates[2];
};
static_assert(sizeof(Vertex) == 24);

// The test shaders pass positions through unchanged, so these are clip coordinates: x from -1 to 0
// is the left half of the picture, columns 0 to 31 of 64, and x from 0 to 1 the right half. The
// two vertices on the middle line appear twice because the quads differ in colour there. Each quad
// covers half of the texture's width and its full height.
const Vertex quad_vertices[] = {
    {{-1, -1, 0}, {255, 0, 0, 255}, {0.0f, 0}}, {{0, -1, 0}, {255, 0, 0, 255}, {0.5f, 0}},
    {{0, 1, 0}, {255, 0, 0, 255}, {0.5f, 1}},   {{-1, 1, 0}, {255, 0, 0, 255}, {0.0f, 1}},
    {{0, -1, 0}, {0, 255, 0, 255}, {0.5f, 0}},  {{1, -1, 0}, {0, 255, 0, 255}, {1.0f, 0}},
    {{1, 1, 0}, {0, 255, 0, 255}, {1.0f, 1}},   {{0, 1, 0}, {0, 255, 0, 255}, {0.5f, 1}},
};
// Two triangles for each quad: the first six indices draw the red one, the last six the green one.
const uint16_t quad_indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};

// The tags in fibre_bindings must agree with those get_fibre_sources fills: 1 for position, 2 for
// colour, 3 for texture coordinates. The program_index values are the ones named by the constants
// in the header, and the ARB fragment numbers 0 and 1 are what find_arb_pass looks for. Indices 3
// and 4 use the same pair of shaders, but only the first has constant bindings.
const char* const description = R"({
  "glsl_shaders": {
    "colour_vertex": {"sources": ["colour.vert"]},
    "colour_pixel": {"sources": ["colour.frag"]},
    "textured_vertex": {"sources": ["textured.vert"], "samplers": {"diffuse_texture": 0}},
    "textured_pixel": {"sources": ["textured.frag"]},
    "broken_pixel": {"sources": ["broken.frag"]},
    "constants_vertex": {"sources": ["constants.vert"], "uniforms": ["tint"]},
    "constants_pixel": {"sources": ["constants.frag"]}
  },
  "arb_programs": {
    "passing_vertex": {"number": 5, "source": "passing.vp"},
    "colour_fragment": {"number": 0, "source": "colour.fp"},
    "textured_fragment": {"number": 1, "source": "textured.fp"},
    "local_fragment": {"number": 2, "source": "local.fp"}
  },
  "entries": [
    {"index": 0, "variants": [{"passes": [{"slot": "direct", "setups": [[
      {"vertex": "fixed_function",
       "target_setup": {"cull": "off", "depth": "off", "blend": "off", "alpha_test": "off", "stencil": "off"}}
    ]]}]}]},
    {"index": 1, "variants": [{"passes": [{"slot": "direct", "setups": [[
      {"vertex": {"glsl": "colour_vertex"}, "pixel": {"glsl": "colour_pixel"}, "program_index": 1,
       "target_setup": {"cull": "off", "depth": "off", "blend": "off"},
       "fibre_bindings": [{"tag": 1, "target": "position"}, {"tag": 2, "target": "colour", "index": 0}]},
      {"vertex": {"glsl": "textured_vertex"}, "pixel": {"glsl": "textured_pixel"}, "program_index": 2,
       "target_setup": {"cull": "off", "depth": "off", "blend": "off"},
       "fibre_bindings": [{"tag": 1, "target": "position"},
                          {"tag": 3, "target": "texture_coordinates", "index": 0}]},
      {"vertex": {"arb": "passing_vertex"}, "pixel": {"arb": "colour_fragment"},
       "target_setup": {"cull": "off", "depth": "off", "blend": "off"},
       "fibre_bindings": [{"tag": 1, "target": "position"}, {"tag": 2, "target": "colour", "index": 0}]},
      {"vertex": {"arb": "passing_vertex"}, "pixel": {"arb": "textured_fragment"},
       "target_setup": {"cull": "off", "depth": "off", "blend": "off"},
       "fibre_bindings": [{"tag": 1, "target": "position"},
                          {"tag": 3, "target": "texture_coordinates", "index": 0}]},
      {"vertex": {"glsl": "colour_vertex"}, "pixel": {"glsl": "broken_pixel"}, "program_index": 9,
       "fibre_bindings": [{"tag": 1, "target": "position"}]},
      {"vertex": "fixed_function", "pixel": {"predefined": 1}},
      {"vertex": "fixed_function", "pixel": {"predefined": 2}},
      {"vertex": "fixed_function", "pixel": {"predefined": 3},
       "fibre_bindings": [{"tag": 1, "target": "position"},
                          {"tag": 3, "target": "texture_coordinates", "index": 0}]},
      {"vertex": "fixed_function", "pixel": {"predefined": 4}},
      {"vertex": {"glsl": "constants_vertex"}, "pixel": {"glsl": "constants_pixel"}, "program_index": 3,
       "target_setup": {"cull": "off", "depth": "off", "blend": "off"},
       "fibre_bindings": [{"tag": 1, "target": "position"}],
       "constant_bindings": [{"tag": 0, "target": "glsl_uniform", "index": 0, "count": 4},
                             {"tag": 1, "target": "fixed_location", "index": 3},
                             {"tag": 2, "target": "fixed_location", "index": 4},
                             {"tag": 3, "target": "fixed_location", "index": 5},
                             {"tag": 4, "target": "fixed_location", "index": 13},
                             {"tag": 5, "target": "fixed_location", "index": 2}]},
      {"vertex": {"glsl": "constants_vertex"}, "pixel": {"glsl": "constants_pixel"}, "program_index": 4,
       "fibre_bindings": [{"tag": 1, "target": "position"}]},
      {"vertex": {"arb": "passing_vertex"}, "pixel": {"arb": "local_fragment"},
       "target_setup": {"cull": "off", "depth": "off", "blend": "off"},
       "fibre_bindings": [{"tag": 1, "target": "position"}],
       "constant_bindings": [{"tag": 0, "target": "arb_fragment_local", "index": 0}]}
    ]]}]}]}
  ]
})";

// No #version line in the colour shaders: the engine's prefix goes first.
// The textured ones start with one, so the prefix must go after it.
const char* const program_files[][2] = {
    {"colour.vert", "void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }\n"},
    {"colour.frag", "void main() { gl_FragColor = gl_Color; }\n"},
    {"textured.vert", "#version 110\nvoid main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }\n"},
    {"textured.frag",
     "#version 110\nuniform sampler2D diffuse_texture;\n"
     "void main() { gl_FragColor = texture2D(diffuse_texture, gl_TexCoord[0].xy); }\n"},
    {"broken.frag", "void main() { gl_FragColor = undefined_value; }\n"},
    {"passing.vp",
     "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\n"
     "MOV result.texcoord[0], vertex.texcoord[0];\nEND\n"},
    {"colour.fp", "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n"},
    {"local.fp", "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n"},
    // Every engine uniform and block in use, so that none is optimised away;
    // the last element of each array keeps its whole length.
    {"constants.vert",
     "uniform vec4 common_vertex_parameters[8];\nuniform vec4 spot_light_parameters_vertex[5];\n"
     "varying vec4 passed;\n"
     "void main() { gl_Position = gl_Vertex; passed = common_vertex_parameters[7] + spot_light_parameters_vertex[4]; "
     "}\n"},
    {"constants.frag",
     "uniform vec4 tint;\nuniform vec4 ambient_color;\nuniform vec4 user_vector_0;\nuniform vec4 user_floats_1;\n"
     "uniform vec4 common_pixel_parameters[3];\nuniform vec4 depth_rendering_parameters[2];\n"
     "uniform vec4 spot_light_parameters_pixel[3];\nvarying vec4 passed;\n"
     "void main() { gl_FragColor = tint + ambient_color + user_vector_0 + user_floats_1 + common_pixel_parameters[2] + "
     "depth_rendering_parameters[1] + spot_light_parameters_pixel[2] + passed; }\n"},
    {"textured.fp", "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n"},
};

}  // namespace

// Writes the program files, compiles the description against them and returns the library's bytes.
// When replaced_file matches a name in program_files, replacement is written in its place and must
// not be null; a name that matches nothing leaves the library as usual.
std::vector<uint8_t> ShaderGlTest::compile_test_library(const char* replaced_file, const char* replacement) {
    // The process id keeps test processes that run at the same time from writing to, or removing,
    // one another's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("shader_gl_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& file : program_files) {
        const bool replaced = replaced_file != nullptr && std::strcmp(file[0], replaced_file) == 0;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the compiler reads it.
        std::ofstream(folder / file[0]) << (replaced ? replacement : file[1]);
    }
    std::vector<uint8_t> library;
    std::string error;
    // No library.json is ever written: the description is passed as text, together with a path
    // inside the folder that holds the sources.
    const bool compiled =
        tools::compile_shader_library(description, (folder / "library.json").string(), &library, &error);
    std::filesystem::remove_all(folder);
    // An ASSERT would need a function returning void, so a failure is recorded here and SetUp
    // stops on the empty result.
    EXPECT_TRUE(compiled) << error;
    return library;
}

void ShaderGlTest::SetUp() {
    zolt::test::GlContextTest::SetUp();
    // The base class may skip the test or fail, and this function would otherwise run on and make
    // GL calls without a context.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    library_ = compile_test_library();
    ASSERT_FALSE(library_.empty());
    // The finders take the table's location from library_ but read the records through
    // read_record, which is given no library. The installed library and library_ therefore have to
    // agree.
    install_library(library_.data(), static_cast<uint32_t>(library_.size()));
    reset_gl_caches();

    vertices_.initialize({sizeof(Vertex), 0, sizeof quad_vertices, 0}, quad_vertices);
    indices_.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof quad_indices, 0}, quad_indices);
}

void ShaderGlTest::TearDown() {
    // googletest runs TearDown even when SetUp skipped or failed, so GL calls are made only if a
    // context exists. They have to come before the base class's TearDown at the end.
    if (context_made_) {
        release_all_fibres();
        unbind_all_programs();
        if (texture_ != 0) {
            gl.glDeleteTextures(1, &texture_);
        }
        vertices_.free_copy(0);
        indices_.free_copy(0);
    }
    uninstall_library();
    zolt::test::GlContextTest::TearDown();
}

// Tries the passes in table order and returns the first match. Without a match it records a
// failure and returns pass 0, so that the caller still has a valid record and the test goes on to
// report.
ShaderPass ShaderGlTest::find_pass(const std::function<bool(const ShaderPass&)>& matches) const {
    ShaderLibraryHeader header;
    std::memcpy(&header, library_.data(), sizeof header);
    for (uint32_t index = 0; index < header.shader_passes.count; ++index) {
        const ShaderPass pass = read_record<ShaderPass>(header.shader_passes, index);
        if (matches(pass)) {
            return pass;
        }
    }
    ADD_FAILURE() << "no such shader pass";
    return read_record<ShaderPass>(header.shader_passes, 0);
}

ShaderPass ShaderGlTest::find_glsl_pass(uint32_t program_index) const {
    return find_pass([program_index](const ShaderPass& pass) {
        return get_vertex_setup_kind(pass.setup_kinds) == VertexSetupKind::glsl && pass.program_index == program_index;
    });
}

ShaderPass ShaderGlTest::find_arb_pass(bool textured) const {
    return find_pass([textured](const ShaderPass& pass) {
        // The kind has to be tested first: pixel_record is the offset of a program record for an
        // ARB program, but a plain setup number for a predefined setup, which must not be read as
        // an offset. The location with count 1 treats that single record as a table of its own.
        // Program 2, local_fragment, matches neither choice.
        return get_pixel_setup_kind(pass.setup_kinds) == PixelSetupKind::arb_program &&
               read_record<ArbProgramRecord>(TableLocation{pass.pixel_record, 1}, 0).program_number ==
                   (textured ? 1u : 0u);
    });
}

ShaderPass ShaderGlTest::find_predefined_pass(uint32_t setup) const {
    return find_pass([setup](const ShaderPass& pass) {
        // For this kind pixel_record holds the setup number itself, 1 to 4 in the description.
        return get_pixel_setup_kind(pass.setup_kinds) == PixelSetupKind::predefined && pass.pixel_record == setup;
    });
}

// Rewrites fibre_tags_ on every call, so the last index_offset given is the one in force. The
// index tag names stream 1, which is indices_ in streams_. The offset is ORed in below the stream
// number and must not reach its bits.
FibreSources ShaderGlTest::get_fibre_sources(uint32_t index_offset) {
    constexpr uint32_t index_stream = 1u << fibre_source_stream_shift;
    fibre_tags_[index_fibre_tag] = index_stream | index_offset;
    fibre_tags_[1] = make_fibre_format(FibreSourceFormat::float_3, offsetof(Vertex, position));
    fibre_tags_[2] = make_fibre_format(FibreSourceFormat::unsigned_byte_4_normalised, offsetof(Vertex, colour));
    fibre_tags_[3] = make_fibre_format(FibreSourceFormat::float_2, offsetof(Vertex, texture_coordinates));
    return {streams_, 2, fibre_tags_, 4};
}

void ShaderGlTest::set_up_pass(const ShaderPass& pass, uint32_t index_offset, const ResolvedConstantTags* constants) {
    // Called for its effect on fibre_tags_, which the context below refers to; the returned
    // sources are not needed.
    get_fibre_sources(index_offset);
    ShaderLibraryContext context;
    context.fibre_tags = {fibre_tags_, 4};
    setup_shader_pass(pass, ShaderPassInput{nullptr, constants, streams_, 2}, context);
}

void ShaderGlTest::clear_to_black() const {
    // Alpha is 1 so that untouched pixels equal the constant black, whose last byte is 255.
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
}

// Call it once in a test: texture_ keeps a single name, and that is the one TearDown deletes.
void ShaderGlTest::bind_test_texture() {
    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    // GL's default minifying filter wants mipmaps, and with just level 0 loaded the texture would
    // be incomplete. GL_NEAREST also keeps texel colours exact, so they can be compared byte for
    // byte.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
}

uint32_t ShaderGlTest::count_mismatches(const std::function<const uint8_t*(uint32_t x, uint32_t y)>& expected_colour,
                                        std::string* first) const {
    const std::vector<uint8_t> colors = read_colors();
    uint32_t count = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Four bytes a pixel, row after row: with a width of 64, pixel 1,2 starts at byte 4 *
            // (2 * 64 + 1) = 516.
            const uint8_t* const found = &colors[4 * (y * width + x)];
            // The comparison is exact, with no tolerance. The count goes up only when the bytes
            // differ, and the text is written for the first difference alone; if every pixel
            // matches, first is left as it was.
            if (std::memcmp(found, expected_colour(x, y), 4) != 0 && count++ == 0) {
                *first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(found[0]) +
                         " " + std::to_string(found[1]) + " " + std::to_string(found[2]) + " " +
                         std::to_string(found[3]);
            }
        }
    }
    return count;
}

}  // namespace zolt::renderer::shader_library::test

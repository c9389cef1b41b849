/*
 * Applies target setups and passes twice or in sequence and checks both sides of the result: the
 * GL calls that were made and the state GL then holds. A GlCallRecorder created after a first
 * setup counts what a second one still sends, while glGet and glIsEnabled queries show whether the
 * values cached on the CPU still match GL. Failed shader builds are checked for leaving the
 * previous program current. Inputs that end in a fatal error run in a child process, whose exit
 * code and error text are then compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/shader_objects.h"
#include "platform/display/egl_test_context.h"
#include "support/child_process.h"
#include "support/message_collector.h"
#include "zolt/renderer/shaders/shader_constants.h"
#include "zolt/renderer/shaders/shader_draw.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_gl_test_library.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_setup.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_target_setup.h"

namespace zolt::renderer::shader_library::test {
namespace {

using opengl::gl;
using zolt::test::GlCallRecorder;
using zolt::test::ScopedValue;

// Queries GL itself rather than the renderer's cache, so a cache that has drifted from GL shows up
// as a failed expectation. The entry point is looked up on the first call and kept in the function
// static.
bool is_enabled(GLenum capability) {
    static const auto is_enabled_function =
        reinterpret_cast<decltype(&glIsEnabled)>(platform::EglTestContext::get_proc_address("glIsEnabled"));
    return is_enabled_function(capability) == GL_TRUE;
}

GLint get_integer(GLenum name) {
    // A query that GL rejects writes nothing, so the 0 stands in that case.
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

// Texture environment state belongs to the active texture unit, so the answer is for whichever
// unit is active at the call.
GLint get_texture_environment_mode() {
    static const auto get_tex_env =
        reinterpret_cast<decltype(&glGetTexEnviv)>(platform::EglTestContext::get_proc_address("glGetTexEnviv"));
    GLint mode = 0;
    get_tex_env(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    return mode;
}

using ShaderGlCache = ShaderGlTest;

// The members of a setup are, in order, culling, depth, blending, alpha test and stencil. The rows
// follow one another without a reset, so each is applied on top of the state the row before it
// left.
TEST_F(ShaderGlCache, ARepeatedTargetSetupMakesNoGlCall) {
    const TargetSetup setups[] = {
        {2, 6 | depth_mode_no_writes, 2, 2, 2},
        {3, 8, 5, 3, 3},
        {1, 1, 7, 4, 1},
        {0, 0, 0, 0, 0},
    };
    for (const TargetSetup& setup : setups) {
        // Applied before the recorder exists: this call may change state, and only the repeat has
        // to be silent.
        apply_target_setup(setup);
        GlCallRecorder recorder;
        apply_target_setup(setup);
        // The streamed part is evaluated only when the expectation fails, which means there is at
        // least one call, so front() is not reached on an empty list.
        EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    }
    // A 0 byte means the default, which is what {1, 1, 7, 4, 1} left for all
    // but blend and alpha test.
    apply_target_setup({1, 1, 7, 4, 1});
    GlCallRecorder recorder;
    apply_target_setup({0, 0, 0, 0, 0});
    // Blend 7 and alpha test 4 were on, so their two zero bytes give one glDisable each. The total
    // of 2 below shows that the zero culling, depth and stencil bytes sent nothing.
    EXPECT_EQ(recorder.count("glDisable"), 2u);
    EXPECT_EQ(recorder.calls().size(), 2u);
}

TEST_F(ShaderGlCache, TargetSetupValuesReachGl) {
    // Depth 7 selects GL_GREATER, and the extra bit turns depth writes off without changing the
    // comparison. The expectations below check the two parts separately.
    apply_target_setup({3, 7 | depth_mode_no_writes, 6, 2, 3});
    EXPECT_TRUE(is_enabled(GL_CULL_FACE));
    EXPECT_EQ(get_integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_TRUE(is_enabled(GL_DEPTH_TEST));
    EXPECT_EQ(get_integer(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_EQ(get_integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_TRUE(is_enabled(GL_BLEND));
    EXPECT_EQ(get_integer(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_EQ(get_integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(get_integer(GL_BLEND_DST_RGB), GL_ONE);
    EXPECT_TRUE(is_enabled(GL_ALPHA_TEST));
    EXPECT_EQ(get_integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_TRUE(is_enabled(GL_STENCIL_TEST));
    EXPECT_EQ(get_integer(GL_STENCIL_FUNC), GL_NOTEQUAL);
    EXPECT_EQ(get_integer(GL_STENCIL_PASS_DEPTH_PASS), GL_KEEP);

    // Depth writes come back with a value without the bit; stencil 4 keeps
    // the stencil state.
    apply_target_setup({1, 8, 1, 1, 4});
    // Culling, blending and alpha test take 1 as off, while the missing bit in depth value 8 turns
    // the write mask back on.
    EXPECT_FALSE(is_enabled(GL_CULL_FACE));
    EXPECT_EQ(get_integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(get_integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_FALSE(is_enabled(GL_BLEND));
    EXPECT_FALSE(is_enabled(GL_ALPHA_TEST));
    // Still enabled from stencil value 3 in the first setup, because value 4 leaves stencil alone.
    // It would also pass if 4 enabled the test, but not if 4 were treated like the off value.
    EXPECT_TRUE(is_enabled(GL_STENCIL_TEST));
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderGlCache, ConsecutiveIdenticalPassesBindTheirProgramsOnce) {
    bind_test_texture();
    // The textured ARB pass has to come last: it leaves the texture coordinate array enabled,
    // which gives the check after the loop something to release.
    for (const ShaderPass& pass : {find_glsl_pass(colour_program), find_arb_pass(true)}) {
        // The first setup may bind programs and arrays. The recorder starts after it and sees only
        // the identical second one.
        set_up_pass(pass);
        GlCallRecorder recorder;
        set_up_pass(pass);
        EXPECT_EQ(recorder.count("glUseProgram"), 0u);
        EXPECT_EQ(recorder.count("glBindProgramARB"), 0u);
        EXPECT_EQ(recorder.count("glVertexPointer"), 0u);
        EXPECT_EQ(recorder.count("glEnable"), 0u);
        EXPECT_EQ(recorder.count("glDisable"), 0u);
    }
    // A fibre the next pass does not bind is released.
    set_up_pass(find_glsl_pass(colour_program));
    EXPECT_FALSE(is_enabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_TRUE(is_enabled(GL_COLOR_ARRAY));
}

// A build failure must leave GL and the cached program index naming the same, earlier program. If
// only one of them moved, a later setup could skip a bind that it needs.
TEST_F(ShaderGlCache, AGlslCompileErrorIsReportedAndBindsNoBrokenProgram) {
    zolt::test::MessageCollector collector;
    collector.register_handler();
    set_up_pass(find_glsl_pass(colour_program));
    // Read from GL after a good pass, so that the comparison after the broken pass is against a
    // real program object.
    const GLint good_program = get_integer(GL_CURRENT_PROGRAM);
    {
        // The inner scope ends this recording before the queries and the second attempt.
        GlCallRecorder recorder;
        set_up_pass(find_glsl_pass(broken_program));
        EXPECT_EQ(recorder.count("glUseProgram"), 0u);
    }
    EXPECT_EQ(get_integer(GL_CURRENT_PROGRAM), good_program);
    EXPECT_EQ(get_current_glsl_program_index(), static_cast<int32_t>(colour_program));
    // The failure is stored in the entry next to a program of 0, which tells a failed build from
    // one that has not been tried.
    EXPECT_TRUE(get_glsl_program_entry(broken_program).build_failed);
    EXPECT_EQ(get_glsl_program_entry(broken_program).program, 0u);
    bool program_named = false;
    bool driver_log_seen = false;
    for (const std::string& warning : collector.messages) {
        // The flags are or-ed over all messages, so the program number and the driver's text may
        // arrive in one warning or in separate ones.
        program_named |= warning.find("GLSL program 9 failed to compile its fragment shader") != std::string::npos;
        driver_log_seen |= warning.find("undefined_value") != std::string::npos;
    }
    EXPECT_TRUE(program_named);
    EXPECT_TRUE(driver_log_seen);

    // Not built again: no new program object.
    GlCallRecorder recorder;
    // The stored build_failed flag stops a second attempt. Without it, a broken shader would be
    // compiled again at each use.
    set_up_pass(find_glsl_pass(broken_program));
    EXPECT_EQ(recorder.count("glCreateProgram"), 0u);
    collector.unregister_handler();
}

// GLSL allows only comments and white space before #version, so defines cannot simply be put in
// front of the first text. A first text that starts with the directive is split after that line
// and the prefix goes between the halves.
TEST_F(ShaderGlCache, ThePrefixGoesAfterALeadingVersionLine) {
    struct Row {
        const char* name;
        std::vector<const char*> texts;
        std::vector<std::string> expected;
    };
    // In "version alone" the directive has no newline and nothing after it: the result gains the
    // newline, which keeps the define off the same line, and no empty body string is added. In
    // "version not first" the directive is not at the start of the text, so the text stays whole
    // behind the prefix.
    const Row rows[] = {
        {"no version", {"a\n", "b\n"}, {"#define IGNORE_NV_DATA_TYPES\n", "a\n", "b\n"}},
        {"version line",
         {"#version 120\nbody\n", "b\n"},
         {"#version 120\n", "#define IGNORE_NV_DATA_TYPES\n", "body\n", "b\n"}},
        {"version alone", {"#version 120", "b\n"}, {"#version 120\n", "#define IGNORE_NV_DATA_TYPES\n", "b\n"}},
        {"version not first", {"// x\n#version 120\n"}, {"#define IGNORE_NV_DATA_TYPES\n", "// x\n#version 120\n"}},
    };
    // The expected define belongs to this setting. The previous value returns at the end of the
    // test, so the Mesa compile below runs under it too.
    ScopedValue<bool> no_nv_types(support_nv_data_types, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build_glsl_sources(row.texts.data(), static_cast<uint32_t>(row.texts.size())), row.expected);
    }
    // What Mesa accepts: the define after #version.
    const char* const text =
        "#version 120\n#ifdef IGNORE_NV_DATA_TYPES\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    const std::vector<std::string> sources = build_glsl_sources(&text, 1);
    std::vector<const char*> pointers;
    // The pointers borrow the characters held by sources, so the loop must take references (a
    // copy's c_str() would dangle) and sources must stay unchanged until the shader is compiled.
    for (const std::string& source : sources) {
        pointers.push_back(source.c_str());
    }
    const uint32_t program = gl.glCreateProgram();
    // main exists only inside the #ifdef. If the define did not take effect, the shader would have
    // no entry point and the link below would fail.
    EXPECT_TRUE(
        opengl::add_shader(program, static_cast<uint32_t>(pointers.size()), 0, pointers.data(), GL_FRAGMENT_SHADER));
    EXPECT_TRUE(opengl::link_program(program));
    opengl::delete_program(program);
}

TEST_F(ShaderGlCache, PredefinedPixelSetupsSetTextureUnitZero) {
    struct Row {
        uint32_t setup;
        GLint mode;
        bool texture_2d;
        bool colour_sum;
    };
    const Row rows[] = {
        {1, GL_REPLACE, false, false},
        {2, GL_REPLACE, false, false},
        {3, GL_REPLACE, true, false},
        {4, GL_MODULATE, true, true},
    };
    // Ending the setup inside the loop returns unit 0 to replace mode with texture and colour sum
    // off, so no row can pass on state left by the one before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setup);
        setup_pass_program(find_predefined_pass(row.setup));
        EXPECT_EQ(get_current_predefined_pixel_setup(), row.setup);
        EXPECT_EQ(get_texture_environment_mode(), row.mode);
        EXPECT_EQ(is_enabled(GL_TEXTURE_2D), row.texture_2d);
        EXPECT_EQ(is_enabled(GL_COLOR_SUM), row.colour_sum);
        end_predefined_pixel_setup();
        EXPECT_EQ(get_texture_environment_mode(), GL_REPLACE);
        EXPECT_FALSE(is_enabled(GL_TEXTURE_2D));
        EXPECT_FALSE(is_enabled(GL_COLOR_SUM));
    }
    // Setup 3 draws the texture through fixed function.
    bind_test_texture();
    clear_to_black();
    set_up_pass(find_predefined_pass(3));
    draw_indexed(0, 0);
    const std::vector<uint8_t> colors = read_colors();
    // Byte offset of the last pixel, at four bytes a pixel. GL reads rows from the bottom up, so
    // the last pixel is the top right one; in a picture of 4 by 4 it would be 4 * (3 * 4 + 3) =
    // 60.
    const uint32_t top_right = 4 * ((picture_height - 1) * picture_width + picture_width - 1);
    EXPECT_EQ(std::vector<uint8_t>(colors.begin(), colors.begin() + 4), std::vector<uint8_t>(texels[0], texels[0] + 4));
    EXPECT_EQ(std::vector<uint8_t>(colors.begin() + top_right, colors.begin() + top_right + 4),
              std::vector<uint8_t>(texels[3], texels[3] + 4));
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderGlCache, ResetStateRestoresTheDefaultPass) {
    bind_test_texture();
    set_up_pass(find_glsl_pass(textured_program));
    // Together with the textured pass this moves the state checked below away from its default
    // first, so that the reset has something to undo.
    apply_target_setup({3, 6, 2, 2, 2});
    reset_state();
    EXPECT_EQ(get_current_glsl_program_index(), no_glsl_program);
    EXPECT_EQ(get_integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_FALSE(is_enabled(GL_CULL_FACE));
    EXPECT_FALSE(is_enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(is_enabled(GL_BLEND));
    EXPECT_FALSE(is_enabled(GL_STENCIL_TEST));
    EXPECT_FALSE(is_enabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(is_enabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(get_index_stream().stream, nullptr);
}

// A fatal error ends the process, so each body runs in a child. The bodies are plain function
// pointers, which means the lambdas cannot capture and must build their arguments themselves.
TEST_F(ShaderGlCache, UnsupportedKindsArePanics) {
    struct Row {
        const char* message;
        void (*body)();
    };
    const Row rows[] = {
        {"Unsupported fibre target type 80",
         [] {
             // The tag list is valid for tag 1, so the target type is the only thing wrong; 0x50
             // is printed in decimal as 80.
             const uint32_t tags[] = {0, 1};
             setup_fibre({1, 0x50}, {nullptr, 0, tags, 2});
         }},
        {"Fibre tag 3 does not have valid source",
         [] {
             // The list has two entries, for tags 0 and 1, so tag 3 lies beyond its end.
             const uint32_t tags[] = {0, 1};
             setup_fibre({3, 0x00}, {nullptr, 0, tags, 2});
         }},
        {"Invalid setup type 5", [] { setup_predefined_pixel_setup(5); }},
        {"Invalid setup type 0", [] { setup_predefined_pixel_setup(0); }},
        {"Unsupported blending type 9.", [] { apply_blend_mode(9); }},
        {"Unsupported alpha test type 5.", [] { apply_alpha_test_mode(5); }},
        {"Unsupported stencil testing type 5.", [] { apply_stencil_mode(5); }},
        {"Unsupported vertex setup type 2",
         [] {
             // The second member carries both setup kinds. A 2 is reported as vertex setup type 2,
             // while 0x20 in the same member is reported as pixel setup type 32, in place and not
             // shifted down.
             setup_vertex_setup(ShaderPass{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"Unsupported pixel setup type 32",
         [] {
             setup_pixel_setup(ShaderPass{0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"Unsupported constant target 6291456", [] { setup_constant(ConstantValue{}, false, 0x600000); }},
        {"Unsupported fixed location target 6",
         [] {
             setup_constant(ConstantValue{}, false, make_constant_target(ConstantTargetClass::fixed_location, 6, 1));
         }},
        {"Unsupported value count 5",
         [] {
             // A constant has four components, so a count of 5 here, or 6 below, asks for more
             // than it holds.
             setup_constant(ConstantValue{}, false,
                            make_constant_target(ConstantTargetClass::texture_coordinate_constant, 0, 5));
         }},
        {"Unsupported value count 6",
         [] {
             setup_constant(ConstantValue{}, false,
                            make_constant_target(ConstantTargetClass::vertex_attribute_constant, 0, 6));
         }},
        {"Incorrect shader light type 5", [] { get_light_pixel_parameters(static_cast<GlslLightKind>(5)); }},
        {"Unrecognized geometrical primitive type 0x5", [] { get_indices_per_primitive(GL_TRIANGLE_STRIP); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const zolt::test::ChildResult result = zolt::test::run_in_child(row.body);
        EXPECT_EQ(result.exit_code, ExitCode::crash);
        // Only part of the error output has to match, so other lines the child prints do not
        // matter.
        EXPECT_NE(result.standard_error.find(std::string("zolt: fatal error: ") + row.message), std::string::npos)
            << result.standard_error;
    }
}

}  // namespace
}  // namespace zolt::renderer::shader_library::test

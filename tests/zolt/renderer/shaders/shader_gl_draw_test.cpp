/*
 * Draws a small test picture through GLSL, ARB and fixed-function passes and compares the pixels
 * with what the shaders should give. Other tests follow the life of the programs: built at first
 * use or by warm-up, deleted by a reset or by a library with other bytes, then built again. Draw
 * calls pass through a recording function that notes the index count and still draws. The tests
 * clear the picture before drawing, so that an earlier result cannot stand in for a missing one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_config.h"
#include "platform/display/egl_test_context.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/shaders/shader_draw.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_gl_test_library.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_pass_setup.h"
#include "zolt/renderer/shaders/shader_program_arb.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_setup.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"

namespace zolt::renderer::shader_library::test {
namespace {

using opengl::gl;

// The stream's first six indices cover the left half and the last six the right, which is what
// lets the count tests see the part that was drawn.
const uint8_t* halves(uint32_t x, uint32_t) {
    return x < picture_width / 2 ? red : green;
}

// The left half keeps the black it was cleared to, showing that its indices were skipped.
const uint8_t* right_half_only(uint32_t x, uint32_t) {
    return x < picture_width / 2 ? black : green;
}

// Occurs in neither half of the colour picture, so an all-blue result can only come from the
// replacement shader.
constexpr uint8_t blue[4] = {0, 0, 255, 255};
constexpr const char* blue_pixel_text = "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";

const uint8_t* all_blue(uint32_t, uint32_t) {
    return blue;
}

// The texel index is row * 2 + column, with y counted from the bottom: the top right quarter is 1
// * 2 + 1 = 3.
const uint8_t* texture_quadrants(uint32_t x, uint32_t y) {
    const uint32_t column = x < picture_width / 2 ? 0 : 1;
    const uint32_t row = y < picture_height / 2 ? 0 : 1;
    return texels[row * 2 + column];
}

// GL still reports a deleted program as a program while it is current, so false means that it was
// deleted and is no longer in use.
bool is_gl_program(uint32_t program) {
    using IsProgram = PFNGLISPROGRAMPROC;
    static const IsProgram is_program =
        reinterpret_cast<IsProgram>(platform::EglTestContext::get_proc_address("glIsProgram"));
    return is_program(program) == GL_TRUE;
}

// The counts the draws asked GL for, beside the real draw.
std::vector<GLsizei> drawn_counts;
// Must be set from the GL table before record_draw_elements goes into that table; otherwise the
// recorder would call through null, or itself.
decltype(&::glDrawElements) real_draw_elements = nullptr;

// GL's function pointer has no room for a context argument, so the counts and the real function
// live in file-level variables.
void record_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    drawn_counts.push_back(count);
    real_draw_elements(mode, count, type, indices);
}

using ShaderGlDraw = ShaderGlTest;

TEST_F(ShaderGlDraw, GlslAndArbPassesDrawTheSamePictures) {
    bind_test_texture();
    struct Row {
        const char* name;
        ShaderPass pass;
        const uint8_t* (*expected)(uint32_t x, uint32_t y);
    };
    // The rows run in order on shared GL state, so the last one depends on the ARB pass before it
    // having been undone.
    const Row rows[] = {
        {"GLSL colour", find_glsl_pass(colour_program), &halves},
        {"ARB colour", find_arb_pass(false), &halves},
        {"GLSL textured, #version first", find_glsl_pass(textured_program), &texture_quadrants},
        {"ARB textured", find_arb_pass(true), &texture_quadrants},
        // Back to GLSL after ARB: the ARB programs must be off again.
        {"GLSL colour again", find_glsl_pass(colour_program), &halves},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Neighbouring rows can expect the same picture. Without the clear, a pass that drew
        // nothing would pass on its predecessor's pixels.
        clear_to_black();
        set_up_pass(row.pass);
        draw_indexed(0, 0);
        std::string first;
        EXPECT_EQ(count_mismatches(row.expected, &first), 0u) << first;
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The tracked state is that of the last row: no ARB vertex program, and the colour program
    // current.
    EXPECT_EQ(get_current_arb_vertex_program(), 0u);
    EXPECT_EQ(get_current_glsl_program_index(), static_cast<int32_t>(colour_program));
    EXPECT_TRUE(get_glsl_program_entry(colour_program).drawn_since_built);
}

TEST_F(ShaderGlDraw, CountZeroDrawsOnlyTheIndicesThatExist) {
    const ShaderPass pass = find_glsl_pass(colour_program);
    struct Row {
        const char* name;
        uint32_t index_offset;
        uint32_t count;
        uint32_t first;
        std::vector<GLsizei> drawn;
        const uint8_t* (*expected)(uint32_t x, uint32_t y);
    };
    // With a count of 0 the draw takes what is left of the 12 indices: 12 - 6 - 0 = 6, and 12 - 6
    // - 6 = 0. With first at 12 the difference is below zero and must not wrap to a huge unsigned
    // count. An empty drawn list means no glDrawElements call at all, not a call with a count of
    // 0.
    const Row rows[] = {
        {"whole stream", 0, 0, 0, {12}, &halves},
        {"from the fibre offset to the end", 6, 0, 0, {6}, &right_half_only},
        {"from first to the end", 0, 0, 6, {6}, &right_half_only},
        {"offset and first at the end draw nothing", 6, 0, 6, {}, [](uint32_t, uint32_t) { return black; }},
        {"offset and first past the end draw nothing", 6, 0, 12, {}, [](uint32_t, uint32_t) { return black; }},
        {"an explicit count", 0, 6, 6, {6}, &right_half_only},
    };
    // Saved before the next line replaces the table entry, which ScopedValue puts back at the end
    // of the test.
    real_draw_elements = gl.glDrawElements;
    zolt::test::ScopedValue<decltype(&::glDrawElements)> recorded(gl.glDrawElements, &record_draw_elements);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clear_to_black();
        // The fibre offset enters through pass setup and first through the draw, so the two have
        // to be added up across separate calls.
        set_up_pass(pass, row.index_offset);
        drawn_counts.clear();
        draw_indexed(row.count, row.first);
        EXPECT_EQ(drawn_counts, row.drawn);
        std::string first;
        EXPECT_EQ(count_mismatches(row.expected, &first), 0u) << first;
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ShaderGlDraw, CommandTwelveDeletesEveryProgramAndUseBuildsThemAgain) {
    bind_test_texture();
    const ShaderPass glsl_pass = find_glsl_pass(textured_program);
    const ShaderPass arb_pass = find_arb_pass(true);
    // One pass of each kind and one broken build come first, so the reset meets built programs and
    // a stored failure. The GLSL pass is last, which leaves its program current when the deletion
    // arrives.
    set_up_pass(arb_pass);
    set_up_pass(find_glsl_pass(broken_program));
    set_up_pass(glsl_pass);
    const uint32_t old_program = get_glsl_program_entry(textured_program).program;
    ASSERT_NE(old_program, 0u);
    ASSERT_TRUE(get_glsl_program_entry(broken_program).build_failed);
    // These are the program numbers the textured ARB pass uses. The assertions make sure that the
    // later checks for false record a change.
    ASSERT_TRUE(is_arb_program_created(ArbProgramKind::vertex, 5));
    ASSERT_TRUE(is_arb_program_created(ArbProgramKind::fragment, 1));

    install_shader_gl_hooks();
    ASSERT_NE(rendering_command_hooks.reset_shader_programs, nullptr);
    // Called through the hook table, the way the command reaches it, and the hooks come off again
    // right after.
    rendering_command_hooks.reset_shader_programs();
    remove_shader_gl_hooks();

    // The program was current when the reset ran, so this also shows that it was unbound.
    EXPECT_FALSE(is_gl_program(old_program));
    // Every entry reads as new again, a failed build forgotten.
    for (const uint32_t program_index : {textured_program, broken_program}) {
        const GlslProgram& entry = get_glsl_program_entry(program_index);
        EXPECT_EQ(entry.program, 0u);
        EXPECT_FALSE(entry.build_failed);
        // GL gives -1 for a uniform that a program does not have, so stale locations of the
        // deleted program cannot be used by mistake.
        EXPECT_EQ(entry.engine_locations[0], -1);
        EXPECT_EQ(entry.block_locations[0], -1);
    }
    EXPECT_FALSE(is_arb_program_created(ArbProgramKind::vertex, 5));
    EXPECT_FALSE(is_arb_program_created(ArbProgramKind::fragment, 1));
    EXPECT_EQ(get_current_glsl_program_index(), no_glsl_program);
    EXPECT_EQ(get_current_arb_fragment_program(), 0u);

    // Nothing is built explicitly here: setting up the pass must notice the empty entry and build
    // the program.
    for (const ShaderPass& pass : {glsl_pass, arb_pass}) {
        clear_to_black();
        set_up_pass(pass);
        draw_indexed(0, 0);
        std::string first;
        EXPECT_EQ(count_mismatches(&texture_quadrants, &first), 0u) << first;
    }
    EXPECT_NE(get_glsl_program_entry(textured_program).program, 0u);
    EXPECT_TRUE(is_arb_program_created(ArbProgramKind::fragment, 1));
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Another pack's library installed while the game runs: each program
// number now draws the new library's shaders, the old library's programs
// deleted, a build that failed under the old one tried again. The same
// bytes installed again at another address keep what was built.
TEST_F(ShaderGlDraw, ALibraryOfOtherBytesDrawsItsOwnProgramsUnderTheSameNumbers) {
    struct Row {
        const char* name;
        const char* file;
        const char* text;
        // Selects how the pass is found and whether the GLSL entry checks apply; ARB programs have
        // no such entry.
        bool arb;
        uint32_t program_index;
        // Null where the old library's program does not build.
        const uint8_t* (*before)(uint32_t x, uint32_t y);
    };
    const Row rows[] = {
        {"GLSL program", "colour.frag", blue_pixel_text, false, colour_program, &halves},
        {"ARB fragment program", "colour.fp", "!!ARBfp1.0\nMOV result.color, {0, 0, 1, 1};\nEND\n", true, 0, &halves},
        {"GLSL program that failed to build", "broken.frag", blue_pixel_text, false, broken_program, nullptr},
    };
    // Kept because library_ is overwritten in each round. Starting every row from these bytes
    // keeps one row's replacement shader out of the next.
    const std::vector<uint8_t> original = library_;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Looks the pass up anew at each use, because its records belong to whichever library is
        // installed at that moment.
        const auto find = [this, &row] { return row.arb ? find_arb_pass(false) : find_glsl_pass(row.program_index); };
        const auto draw = [this](const ShaderPass& pass, const uint8_t* (*expected)(uint32_t, uint32_t)) {
            clear_to_black();
            set_up_pass(pass);
            draw_indexed(0, 0);
            std::string first;
            EXPECT_EQ(count_mismatches(expected, &first), 0u) << first;
        };
        library_ = original;
        install_library(library_.data(), static_cast<uint32_t>(library_.size()));
        if (row.before != nullptr) {
            draw(find(), row.before);
        } else {
            // A program that does not build has no picture to compare, so the pass is only set up,
            // enough to store the failure that the new library must clear.
            set_up_pass(find());
            ASSERT_TRUE(get_glsl_program_entry(row.program_index).build_failed);
        }
        // Also 0 for the row whose build failed, and the deletion check below accepts that, as
        // there was nothing to delete.
        const uint32_t old_program = row.arb ? 0 : get_glsl_program_entry(row.program_index).program;

        library_ = compile_test_library(row.file, row.text);
        install_library(library_.data(), static_cast<uint32_t>(library_.size()));
        // A pass that sets no program of its own finds none of the old
        // library's current.
        setup_pixel_setup(ShaderPass{});
        EXPECT_EQ(get_current_arb_vertex_program(), 0u);
        EXPECT_EQ(get_current_arb_fragment_program(), 0u);
        EXPECT_EQ(get_current_glsl_program_index(), no_glsl_program);
        // The new shader has to be found under the old number. A program kept by number alone
        // would still draw the old picture.
        draw(find(), &all_blue);
        if (!row.arb) {
            const uint32_t new_program = get_glsl_program_entry(row.program_index).program;
            EXPECT_NE(new_program, 0u);
            EXPECT_NE(new_program, old_program);
            EXPECT_TRUE(old_program == 0 || !is_gl_program(old_program));
        }

        // Equal bytes at another address: the comparison must go by content, since a check of the
        // pointer alone would rebuild everything.
        const std::vector<uint8_t> moved = library_;
        install_library(moved.data(), static_cast<uint32_t>(moved.size()));
        {
            zolt::test::GlCallRecorder recorder;
            draw(find(), &all_blue);
            for (const char* call : {"glCreateProgram", "glCompileShader", "glDeleteProgram", "glProgramStringARB",
                                     "glDeleteProgramsARB"}) {
                // Both creation and deletion are counted, for GLSL and ARB, so a quiet delete and
                // rebuild would be noticed as well.
                EXPECT_EQ(recorder.count(call), 0u) << call;
            }
        }
        // moved is about to go out of scope, so the fixture's own copy is installed again first.
        install_library(library_.data(), static_cast<uint32_t>(library_.size()));
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// The warm-up of a level after another library came in builds that
// library's programs: none of the old ones counts as built.
TEST_F(ShaderGlDraw, WarmUpAfterALibraryOfOtherBytesBuildsItsProgramsAgain) {
    ShaderLibraryHeader header;
    // Copied out of the byte vector, which avoids reading the header through a pointer of another
    // type.
    std::memcpy(&header, library_.data(), sizeof header);
    const uint32_t setup_index = header.setups.count - 1;
    // Four programs are built under the first library, so a repeat without a change of library
    // would return 0.
    ASSERT_EQ(warm_up_setup(setup_index), 4u);
    library_ = compile_test_library("colour.frag", blue_pixel_text);
    install_library(library_.data(), static_cast<uint32_t>(library_.size()));
    // Only colour.frag differs, yet all four programs count again: a change of bytes drops the
    // whole set, not single programs.
    EXPECT_EQ(warm_up_setup(setup_index), 4u);
    clear_to_black();
    set_up_pass(find_glsl_pass(colour_program));
    draw_indexed(0, 0);
    std::string first;
    EXPECT_EQ(count_mismatches(&all_blue, &first), 0u) << first;
}

TEST_F(ShaderGlDraw, WarmUpBuildsEveryGlslProgramOfASetupWithoutDrawing) {
    ShaderLibraryHeader header;
    std::memcpy(&header, library_.data(), sizeof header);
    // The test library's setups: entry 0's, then entry 1's with every pass.
    const uint32_t setup_index = header.setups.count - 1;
    real_draw_elements = gl.glDrawElements;
    zolt::test::ScopedValue<decltype(&::glDrawElements)> recorded(gl.glDrawElements, &record_draw_elements);
    drawn_counts.clear();
    zolt::test::GlCallRecorder recorder;
    // Colour, textured and the two constants programs; the broken one fails
    // and is not counted.
    EXPECT_EQ(warm_up_setup(setup_index), 4u);
    // Building must not draw, which is checked for indexed draws by the recorded counts and for
    // array draws on the next line.
    EXPECT_TRUE(drawn_counts.empty());
    EXPECT_EQ(recorder.count("glDrawArrays"), 0u);
    EXPECT_NE(get_glsl_program_entry(colour_program).program, 0u);
    EXPECT_NE(get_glsl_program_entry(textured_program).program, 0u);
    EXPECT_TRUE(get_glsl_program_entry(broken_program).build_failed);
    // Building alone does not set the flag, so the program still counts as not yet drawn for the
    // warm-up that draws.
    EXPECT_FALSE(get_glsl_program_entry(colour_program).drawn_since_built);
    // The default pass is fixed function.
    EXPECT_EQ(get_current_glsl_program_index(), no_glsl_program);
    recorder.clear();
    // Returns 0 because the good programs exist and the broken one is remembered as failed; no new
    // program object is made for it either.
    EXPECT_EQ(warm_up_setup(setup_index), 0u);
    EXPECT_EQ(recorder.count("glCreateProgram"), 0u);
}

TEST_F(ShaderGlDraw, WarmUpDrawsOnePrimitivePerPassItWarms) {
    ShaderLibraryHeader header;
    std::memcpy(&header, library_.data(), sizeof header);
    const uint32_t slot_pass = header.slot_passes.count - 1;
    // The last setup is read for its pass count, which is the number of draws expected in the
    // final row.
    const ShaderSetup setup = read_record<ShaderSetup>(header.setups, header.setups.count - 1);
    get_fibre_sources();
    ShaderLibraryContext context;
    context.fibre_tags = {fibre_tags_, 4};
    const ShaderPassInput input{nullptr, nullptr, streams_, 2};
    real_draw_elements = gl.glDrawElements;
    zolt::test::ScopedValue<decltype(&::glDrawElements)> recorded(gl.glDrawElements, &record_draw_elements);
    uint32_t keep_alive_calls = 0;
    // The hook is a plain function pointer, so its lambda cannot capture the counter. A static can
    // be used without capture and is pointed at this test's local.
    static uint32_t* keep_alive_counter = nullptr;
    keep_alive_counter = &keep_alive_calls;
    set_warm_up_hooks({[] { ++*keep_alive_counter; }, nullptr});
    struct Row {
        const char* name;
        bool warm_up;
        bool per_constant;
        uint32_t setup_number;
        uint32_t drawn;
    };
    // The order of the rows matters. The third draws the four good programs and tries the broken
    // one, 4 + 1 = 5; the fourth then finds none left to draw. Per-constant warm-up in the last
    // row ignores that history and draws the passes again.
    const Row rows[] = {
        {"warm-up off", false, true, 0, 0},
        {"a setup the slot pass does not have", true, true, 1, 0},
        // The broken one is tried too, and fails for good.
        {"GLSL passes whose program has not drawn yet", true, false, 0, 5},
        {"none of them again", true, false, 0, 0},
        {"every pass with per-constant warm-up", true, true, 0, setup.shader_pass_count},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both flags return to their previous values after each row.
        zolt::test::ScopedValue<bool> warm_up(opengl::compatibility_fix_warmup, row.warm_up);
        zolt::test::ScopedValue<bool> per_constant(opengl::compatibility_fix_per_constant_warmup, row.per_constant);
        drawn_counts.clear();
        keep_alive_calls = 0;
        EXPECT_EQ(warm_up_draw(slot_pass, row.setup_number, input, context), row.drawn);
        // The expected list is row.drawn entries of 3 indices, so it checks the number of draws
        // and the size of each one together.
        EXPECT_EQ(drawn_counts, std::vector<GLsizei>(row.drawn, 3)) << "one triangle each";
        EXPECT_EQ(keep_alive_calls, row.drawn);
    }
    // The hook holds a pointer to a counter on this test's stack, so it is removed before the test
    // returns.
    set_warm_up_hooks({});
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With the flag, the setups come in pairs and the last argument picks the second of a pair: 3
// becomes 3 * 2 = 6, or 7 when it is true. Without the flag the number stays 3 even when the
// argument is true, and the other entry flag has no effect on the result.
TEST(ShaderSetupPairs, SetupNumbersDoubleOnlyForEntriesWithPairs) {
    EXPECT_EQ(apply_setup_pairs(0, 3, true), 3u);
    EXPECT_EQ(apply_setup_pairs(entry_flag_setup_pairs, 3, false), 6u);
    EXPECT_EQ(apply_setup_pairs(entry_flag_setup_pairs | entry_flag_must_be_usable, 3, true), 7u);
}

}  // namespace
}  // namespace zolt::renderer::shader_library::test

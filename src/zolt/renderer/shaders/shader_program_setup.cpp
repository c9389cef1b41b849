/*
 * Moves GL from one pass's programs to the next by remembering which ARB programs and which
 * predefined pixel setup are on, and calling GL only where the pass differs. setup_pass_program is
 * the full path: the vertex side, then the pixel side, each turning off what its kind excludes and
 * answering whether it wants GLSL, and last the GLSL program is bound or unbound. The remembered
 * values hold only while no other code changes the same GL state.
 */
#include "zolt/renderer/shaders/shader_program_setup.h"

#include "libs/opengl/opengl_capabilities.h"
#include "libs/utility/fatal_error.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_program_arb.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer::shader_library {

using opengl::gl;

namespace {

// Predefined pixel setups 3 and 4 texture unit 0; 4 adds the colour sum.
constexpr uint32_t textured_setup = 3;
constexpr uint32_t textured_with_colour_sum_setup = 4;

// In both program variables 0 means that the target is disabled, which is how bind_arb_program
// knows when it has to enable it.
uint32_t current_vertex_program = 0;
uint32_t current_fragment_program = 0;
uint32_t current_predefined_setup = no_predefined_pixel_setup;
// The library generation the current programs belong to.
uint64_t current_programs_generation = 0;

// Going from 0 to program 7 enables the target and binds; from 7 to 9 it only binds, and from 9 to
// 9 it makes no GL call.
void bind_arb_program(GLenum target, uint32_t id, uint32_t* current) {
    if (*current == id) {
        return;
    }
    if (*current == 0) {
        gl.glEnable(target);
    }
    gl.glBindProgramARB(target, id);
    *current = id;
}

// Disables the target but leaves the GL binding as it is; with the remembered id at 0, the next
// bind_arb_program enables and binds again, even for the same program.
void unbind_arb_program(GLenum target, uint32_t* current) {
    if (*current != 0) {
        gl.glDisable(target);
        *current = 0;
    }
}

// The texture environment mode and the GL_TEXTURE_2D enable belong to the active texture unit, so
// a predefined setup selects unit 0 both when it begins and when it ends; otherwise it would
// change another unit.
void select_texture_unit_0() {
    if (texture_server.get_active_unit() != 0) {
        texture_server.activate_texture_unit(0);
    }
}

// Another library's programs are deleted as its passes come in, so none of
// them stays current for a pass that sets no program of its own.
void unbind_programs_of_another_library() {
    if (follow_loaded_library(current_programs_generation)) {
        unbind_all_programs();
    }
}

}  // namespace

bool setup_vertex_setup(const ShaderPass& pass) {
    unbind_programs_of_another_library();
    switch (get_vertex_setup_kind(pass.setup_kinds)) {
    // Kind none keeps the ARB program of the pass before, while fixed function turns it off.
    case VertexSetupKind::none:
        return false;
    case VertexSetupKind::fixed_function:
        unbind_arb_program(GL_VERTEX_PROGRAM_ARB, &current_vertex_program);
        return false;
    case VertexSetupKind::glsl:
        unbind_arb_program(GL_VERTEX_PROGRAM_ARB, &current_vertex_program);
        return true;
    case VertexSetupKind::arb_program:
        bind_arb_program(GL_VERTEX_PROGRAM_ARB, get_arb_program(ArbProgramKind::vertex, pass.vertex_record_offset),
                         &current_vertex_program);
        return false;
    }
    // Every case above returns, so only kind bits that match none of them get here.
    ZOLT_PANIC("Unsupported vertex setup type %u", pass.setup_kinds & vertex_setup_kind_mask);
}

bool setup_pixel_setup(const ShaderPass& pass) {
    unbind_programs_of_another_library();
    switch (get_pixel_setup_kind(pass.setup_kinds)) {
    case PixelSetupKind::none:
        return false;
    case PixelSetupKind::predefined:
        // While GL_FRAGMENT_PROGRAM_ARB is enabled, the fragment program takes the place of the
        // texture environment, and the predefined setup would have no effect.
        unbind_arb_program(GL_FRAGMENT_PROGRAM_ARB, &current_fragment_program);
        setup_predefined_pixel_setup(pass.pixel_record);
        return false;
    case PixelSetupKind::glsl:
        unbind_arb_program(GL_FRAGMENT_PROGRAM_ARB, &current_fragment_program);
        end_predefined_pixel_setup();
        return true;
    case PixelSetupKind::arb_program:
        end_predefined_pixel_setup();
        bind_arb_program(GL_FRAGMENT_PROGRAM_ARB, get_arb_program(ArbProgramKind::fragment, pass.pixel_record),
                         &current_fragment_program);
        return false;
    }
    ZOLT_PANIC("Unsupported pixel setup type %u", pass.setup_kinds & pixel_setup_kind_mask);
}

void setup_predefined_pixel_setup(uint32_t setup) {
    if (setup < first_predefined_pixel_setup || setup > last_predefined_pixel_setup) {
        ZOLT_PANIC("Invalid setup type %u", setup);
    }
    if (setup == current_predefined_setup) {
        return;
    }
    // Undoing the old setup first means the code below only has to switch things on: going from 4
    // to 3 turns the colour sum off here, and GL_TEXTURE_2D off and on again.
    end_predefined_pixel_setup();
    select_texture_unit_0();
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE,
                 setup == textured_with_colour_sum_setup ? GL_MODULATE : GL_REPLACE);
    if (setup >= textured_setup) {
        gl.glEnable(GL_TEXTURE_2D);
    }
    if (setup == textured_with_colour_sum_setup) {
        gl.glEnable(GL_COLOR_SUM);
    }
    current_predefined_setup = setup;
}

void end_predefined_pixel_setup() {
    if (current_predefined_setup == no_predefined_pixel_setup) {
        return;
    }
    select_texture_unit_0();
    if (current_predefined_setup >= textured_setup) {
        gl.glDisable(GL_TEXTURE_2D);
    }
    if (current_predefined_setup == textured_with_colour_sum_setup) {
        gl.glDisable(GL_COLOR_SUM);
        // Of the setups only 4 uses GL_MODULATE; the others already leave GL_REPLACE behind.
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    current_predefined_setup = no_predefined_pixel_setup;
    current_programs_generation = get_loaded_library().generation;
}

void setup_pass_program(const ShaderPass& pass) {
    // Both calls are made before the test because each also switches state: joined by || in one
    // condition, the pixel side would be skipped whenever the vertex side wants GLSL.
    const bool vertex_wants_glsl = setup_vertex_setup(pass);
    const bool pixel_wants_glsl = setup_pixel_setup(pass);
    if (vertex_wants_glsl || pixel_wants_glsl) {
        use_glsl_program(pass);
    } else {
        unbind_glsl_program();
    }
}

void unbind_all_programs() {
    unbind_arb_program(GL_VERTEX_PROGRAM_ARB, &current_vertex_program);
    unbind_arb_program(GL_FRAGMENT_PROGRAM_ARB, &current_fragment_program);
    unbind_glsl_program();
}

uint32_t get_current_arb_vertex_program() {
    return current_vertex_program;
}

uint32_t get_current_arb_fragment_program() {
    return current_fragment_program;
}

uint32_t get_current_predefined_pixel_setup() {
    return current_predefined_setup;
}

// Calling this while the old context stays in use would leave its targets enabled:
// unbind_arb_program sees 0 and does nothing.
void reset_program_setup_cache() {
    current_vertex_program = 0;
    current_fragment_program = 0;
    current_predefined_setup = no_predefined_pixel_setup;
}

}  // namespace zolt::renderer::shader_library

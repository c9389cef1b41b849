#pragma once
// Write stamps for GL objects, so that a caller can tell a buffer, texture
// or program unchanged since it last looked: the slots that write buffers
// and textures, attach textures to frame buffers, link programs or set
// uniforms are wrapped, and every write takes a new stamp from one counter.
// A program's uniform values are kept as last set, for comparing them.
// Rendering thread only.
#include <cstdint>
#include <vector>

namespace zolt::opengl {

// Wraps every such slot that holds a function and is not wrapped yet. A
// slot loaded anew has lost its wrapping and any slot wrapped now may have
// been called unseen: the generation then moves on and every program's
// uniforms become unknown.
void install_object_stamp_hooks();
uint64_t get_object_stamp_generation();

// 0 for a name never written while the hooks were on.
uint64_t get_buffer_stamp(uint32_t name);
uint64_t get_texture_stamp(uint32_t name);
// A texture once attached to a frame buffer may be drawn into without any
// call naming it: its contents are never known unchanged.
bool is_render_target_texture(uint32_t name);
// Changes of fixed-function state that no getter reads back here (lights,
// fog, texture environment and the like) each move it on.
uint64_t get_fixed_state_epoch();
// The binding query of a texture target (a cube face gives the cube
// map's); 0 for a target that is no texture's.
uint32_t get_texture_binding_query(uint32_t target);
// What draws go to now, for remembering what a target is like: a new stamp
// whenever a frame buffer object is bound or what the bound one draws to
// changes; the window's own comes back whenever it is bound again, and
// changes only when the hooks are installed anew. 0 until they are.
uint64_t get_draw_target_stamp();
// A fresh value each call, for what must never compare equal.
uint64_t take_unique_stamp();

// The GL target binding queried for a sampler of one program.
struct ProgramSampler {
    int32_t location = -1;
    uint32_t binding_query = 0;
};

// What the hooks know of a program linked while they were on; null for any
// other (its uniforms cannot be compared then).
struct ProgramUniformState {
    uint64_t link_stamp = 0;
    std::vector<ProgramSampler> samplers;
    // The uniform calls as last made, one per location, call and count.
    std::vector<uint8_t> values;
};
const ProgramUniformState* find_program_uniform_state(uint32_t program);
// The integer last set on the location of the program (its texture unit for
// a sampler), 0 when none was, -1 when it cannot be told.
int32_t get_program_uniform_integer(const ProgramUniformState& state, int32_t location);

}  // namespace zolt::opengl

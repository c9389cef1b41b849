#pragma once
// Programs composed from several shader passes of one lit surface: its base
// pass and up to four of its light passes in one draw. Each pass's shaders
// go in whole as shader objects of their own, their main renamed, and each
// light's names taken apart by a suffix of its slot; the composed main sums
// the passes as an 8-bit target blending ONE/ONE sums them (each share
// rounded to the target's steps as the rasteriser rounds a colour, the sum
// held at the top), so the picture is the multi-pass one to the byte on
// such a target. Programs are built on first use, kept in the top of the
// GLSL program cache, and built again once that cache was emptied; a
// combination that cannot be composed is remembered as such. Rendering
// thread only.
#include <cstdint>

#include "zolt/renderer/shaders/shader_library_format.h"

namespace zolt::renderer::shader_library {

constexpr uint32_t max_composed_lights = 4;
// The two units a light pass reads its textures on (the projected texture,
// then the shadow map); a composed program gives each light units of its
// own from first_composed_light_unit up.
constexpr uint32_t light_pass_first_unit = 14;
constexpr uint32_t light_pass_unit_count = 2;
constexpr uint32_t first_composed_light_unit = 2;
constexpr uint32_t no_composed_unit = 0xFFFFFFFF;
static_assert(first_composed_light_unit + max_composed_lights * light_pass_unit_count <= light_pass_first_unit,
              "the lights' own units stay clear of the units light passes use");

struct ComposedLight {
    // The light block's vectors (pixel, then vertex); -1 when absent.
    int32_t block_locations[2] = {-1, -1};
    // The composed units in place of units 14 and 15; no_composed_unit for
    // one the light does not read.
    uint32_t units[light_pass_unit_count] = {no_composed_unit, no_composed_unit};
};

struct ComposedProgram {
    uint32_t program_index = 0;
    uint32_t light_count = 0;
    ComposedLight lights[max_composed_lights];
};

// base null: the lights' sum alone, for a target that adds it. Null when
// the passes cannot be composed, the cache is full or the program does not
// build.
const ComposedProgram* get_composed_program(const ShaderPass* base, const ShaderPass* lights, uint32_t light_count);

// How many composed programs were built (compiled and linked) since the
// process started: what shows whether a frame had to build one.
uint64_t get_composed_program_build_count();
// How many combinations the cache holds, built or found not composable.
uint32_t get_composed_program_count();

// Every composed program forgotten (their GL programs go with the GLSL
// program cache).
void forget_composed_programs();

}  // namespace zolt::renderer::shader_library

#pragma once
// The marks with which a GLSL text of the shader library vouches for what
// it does, each a tag and a word on a line of its own (in a comment), read
// by the engine to leave out or join passes and checked by the content
// builder, so that a misspelt mark is an error, not a pass quietly drawn
// the slow way. The facing marks (shader_pass_marks.h):
//   "[facing] light"    the light term is 0 wherever the pixel's normal
//                       faces away from the light;
//   "[facing] surface"  the pixel writes the light term times a finite
//                       colour, and nothing else;
//   "[facing] helper"   the text adds nothing to the colour;
//   "[facing] rigid"    the vertex normal is the placement's rotation of
//                       the stored one, interpolated as it is;
//   "[facing] passes"   the text passes such a normal on unchanged.
// The confinement mark:
//   "[confined] light"  the light term is 0 outside the light's volume (a
//                       spot light's cone and range, a point light's
//                       range), so the light needs no stencil, scissor or
//                       depth bounds to stay inside it.
#include <cstdint>

namespace zolt::renderer::shader_library {

enum SourceMark : uint32_t {
    facing_light_mark = 1,
    facing_surface_mark = 2,
    facing_rigid_mark = 4,
    facing_helper_mark = 8,
    facing_passes_mark = 16,
    confined_light_mark = 32,
};
constexpr uint32_t facing_marks =
    facing_light_mark | facing_surface_mark | facing_rigid_mark | facing_helper_mark | facing_passes_mark;

struct SourceMarkName {
    const char* tag;
    const char* word;
    SourceMark mark;
};

inline constexpr SourceMarkName source_mark_names[] = {
    {"[facing] ", "light", facing_light_mark},   {"[facing] ", "surface", facing_surface_mark},
    {"[facing] ", "rigid", facing_rigid_mark},   {"[facing] ", "helper", facing_helper_mark},
    {"[facing] ", "passes", facing_passes_mark}, {"[confined] ", "light", confined_light_mark},
};

struct SourceMarks {
    uint32_t marks = 0;
    // The first tag followed by no word of the table, null when none was;
    // it points into the text.
    const char* unknown = nullptr;
};

// The marks of one text (nul-terminated).
SourceMarks read_source_marks(const char* text);

}  // namespace zolt::renderer::shader_library

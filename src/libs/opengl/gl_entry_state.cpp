/*
 * Writes the OpenGL state that a recorded call log starts from into a flat run of bytes, so that
 * two starting points can be compared byte for byte. append_entry_state drives the work: two
 * global counters first, then fixed state, texture units, vertex attributes, programs and sampled
 * textures, in an order that must stay fixed because the fields carry no tags. CaptureNeeds
 * decides which arrays, programs and textures are looked at closely. An input that cannot be
 * compared gets a fresh unique stamp in place of its contents, which keeps the result from
 * matching another. The queries go through `gl` and are meant to run outside a capture, since a
 * call that answers something breaks one.
 */
#include "libs/opengl/gl_entry_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "libs/opengl/gl_call_capture.h"
#include "libs/opengl/gl_object_stamps.h"
#include "libs/opengl/opengl_capabilities.h"

namespace zolt::opengl {

namespace {

// Queries with up to this many values.
constexpr uint32_t most_values = 16;

// Count is how many values GL answers for the name, at most most_values. Too small a count would
// let a change in the remaining values go unnoticed.
struct Query {
    GLenum name;
    uint32_t count;
};

// The array and element buffer bindings are left out: the log names the
// buffer (and its stamp) wherever a pointer or a draw takes one of them.
constexpr Query integer_queries[] = {
    {GL_CURRENT_PROGRAM, 1},
    {GL_FRAMEBUFFER_BINDING_EXT, 1},
    {GL_DRAW_BUFFER, 1},
    {GL_ACTIVE_TEXTURE, 1},
    {GL_CLIENT_ACTIVE_TEXTURE, 1},
    {GL_MATRIX_MODE, 1},
    {GL_DEPTH_TEST, 1},
    {GL_CULL_FACE, 1},
    {GL_POLYGON_OFFSET_FILL, 1},
    {GL_POLYGON_OFFSET_LINE, 1},
    {GL_POLYGON_OFFSET_POINT, 1},
    {GL_SCISSOR_TEST, 1},
    {GL_STENCIL_TEST, 1},
    {GL_ALPHA_TEST, 1},
    {GL_BLEND, 1},
    {GL_CLIP_PLANE0, 1},
    {GL_CLIP_PLANE1, 1},
    {GL_CLIP_PLANE2, 1},
    {GL_CLIP_PLANE3, 1},
    {GL_CLIP_PLANE4, 1},
    {GL_CLIP_PLANE5, 1},
    {GL_MULTISAMPLE, 1},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, 1},
    {GL_SAMPLE_ALPHA_TO_ONE, 1},
    {GL_SAMPLE_COVERAGE, 1},
    {GL_SAMPLE_COVERAGE_INVERT, 1},
    {GL_VERTEX_PROGRAM_POINT_SIZE, 1},
    {GL_VERTEX_PROGRAM_TWO_SIDE, 1},
    {GL_LIGHTING, 1},
    {GL_FOG, 1},
    {GL_COLOR_LOGIC_OP, 1},
    {GL_POLYGON_STIPPLE, 1},
    {GL_NORMALIZE, 1},
    {GL_RESCALE_NORMAL, 1},
    {GL_COLOR_MATERIAL, 1},
    {GL_DITHER, 1},
    {GL_COLOR_SUM, 1},
    {GL_POLYGON_SMOOTH, 1},
    {GL_DEPTH_FUNC, 1},
    {GL_DEPTH_WRITEMASK, 1},
    {GL_CULL_FACE_MODE, 1},
    {GL_FRONT_FACE, 1},
    {GL_POLYGON_MODE, 2},
    {GL_VIEWPORT, 4},
    {GL_SCISSOR_BOX, 4},
    {GL_COLOR_WRITEMASK, 4},
    {GL_STENCIL_FUNC, 1},
    {GL_STENCIL_REF, 1},
    {GL_STENCIL_VALUE_MASK, 1},
    {GL_STENCIL_WRITEMASK, 1},
    {GL_STENCIL_FAIL, 1},
    {GL_STENCIL_PASS_DEPTH_FAIL, 1},
    {GL_STENCIL_PASS_DEPTH_PASS, 1},
    {GL_STENCIL_BACK_FUNC, 1},
    {GL_STENCIL_BACK_REF, 1},
    {GL_STENCIL_BACK_VALUE_MASK, 1},
    {GL_STENCIL_BACK_WRITEMASK, 1},
    {GL_STENCIL_BACK_FAIL, 1},
    {GL_STENCIL_BACK_PASS_DEPTH_FAIL, 1},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, 1},
    {GL_STENCIL_CLEAR_VALUE, 1},
    {GL_ALPHA_TEST_FUNC, 1},
    {GL_BLEND_SRC, 1},
    {GL_BLEND_DST, 1},
    {GL_BLEND_EQUATION, 1},
    {GL_LOGIC_OP_MODE, 1},
    {GL_SHADE_MODEL, 1},
    {GL_VERTEX_ARRAY, 1},
    {GL_VERTEX_ARRAY_SIZE, 1},
    {GL_VERTEX_ARRAY_TYPE, 1},
    {GL_VERTEX_ARRAY_STRIDE, 1},
    {GL_NORMAL_ARRAY, 1},
    {GL_NORMAL_ARRAY_TYPE, 1},
    {GL_NORMAL_ARRAY_STRIDE, 1},
    {GL_COLOR_ARRAY, 1},
    {GL_COLOR_ARRAY_SIZE, 1},
    {GL_COLOR_ARRAY_TYPE, 1},
    {GL_COLOR_ARRAY_STRIDE, 1},
    {GL_SECONDARY_COLOR_ARRAY, 1},
    {GL_SECONDARY_COLOR_ARRAY_SIZE, 1},
    {GL_SECONDARY_COLOR_ARRAY_TYPE, 1},
    {GL_SECONDARY_COLOR_ARRAY_STRIDE, 1},
    {GL_FOG_COORD_ARRAY, 1},
    {GL_FOG_COORD_ARRAY_TYPE, 1},
    {GL_FOG_COORD_ARRAY_STRIDE, 1},
    {GL_EDGE_FLAG_ARRAY, 1},
    {GL_INDEX_ARRAY, 1},
};

constexpr Query float_queries[] = {
    {GL_DEPTH_RANGE, 2},
    {GL_POLYGON_OFFSET_FACTOR, 1},
    {GL_POLYGON_OFFSET_UNITS, 1},
    {GL_ALPHA_TEST_REF, 1},
    {GL_SAMPLE_COVERAGE_VALUE, 1},
    {GL_DEPTH_CLEAR_VALUE, 1},
    {GL_CURRENT_COLOR, 4},
    {GL_CURRENT_NORMAL, 3},
    {GL_CURRENT_SECONDARY_COLOR, 4},
    {GL_CURRENT_FOG_COORD, 1},
    {GL_MODELVIEW_MATRIX, 16},
    {GL_PROJECTION_MATRIX, 16},
    {GL_POINT_SIZE, 1},
    {GL_LINE_WIDTH, 1},
    {GL_BLEND_COLOR, 4},
};

// A fixed-function array: its switch, buffer and pointer.
struct ClientArray {
    GLenum enabled;
    GLenum buffer;
    GLenum pointer;
};

// The position here is the slot number tested against CaptureNeeds::entry_arrays: vertex 0, normal
// 1, colour 2, secondary colour 3, fog coordinate 4. Reordering the rows would test the wrong
// bits. Size, type and stride are covered by integer_queries.
constexpr ClientArray client_arrays[] = {
    {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_BUFFER_BINDING, GL_VERTEX_ARRAY_POINTER},
    {GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_BUFFER_BINDING, GL_NORMAL_ARRAY_POINTER},
    {GL_COLOR_ARRAY, GL_COLOR_ARRAY_BUFFER_BINDING, GL_COLOR_ARRAY_POINTER},
    {GL_SECONDARY_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING, GL_SECONDARY_COLOR_ARRAY_POINTER},
    {GL_FOG_COORD_ARRAY, GL_FOG_COORD_ARRAY_BUFFER_BINDING, GL_FOG_COORD_ARRAY_POINTER},
};

// GL answers these for the active texture unit, so they mean something only after glActiveTexture
// has selected the unit being described.
constexpr GLenum unit_switches[] = {GL_TEXTURE_1D,     GL_TEXTURE_2D,      GL_TEXTURE_3D,
                                    GL_TEXTURE_CUBE_MAP, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                                    GL_TEXTURE_GEN_R,  GL_TEXTURE_GEN_Q};

// append_attributes picks results by position: the enabled switch must stay at 0 and the buffer
// binding at 5, and its value array and loop are sized for six entries.
constexpr GLenum attribute_queries[] = {GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE,
                                        GL_VERTEX_ATTRIB_ARRAY_STRIDE, GL_VERTEX_ATTRIB_ARRAY_TYPE,
                                        GL_VERTEX_ATTRIB_ARRAY_NORMALIZED,
                                        GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING};

using GetPointerFunction = void (*)(GLenum name, void** value);

// Getters the engine itself never calls, found by name.
struct Getters {
    PFNGLGETVERTEXATTRIBIVPROC attribute_integers = nullptr;
    PFNGLGETVERTEXATTRIBFVPROC attribute_floats = nullptr;
    PFNGLGETVERTEXATTRIBPOINTERVPROC attribute_pointer = nullptr;
    GetPointerFunction pointer = nullptr;
    // Set once attribute_integers is found; the other pointers may still be null then, and
    // append_entry_state tests them separately.
    bool looked_up = false;
};

Getters getters;

// Looks the getters up on first use and keeps them for later calls. While glGetVertexAttribiv is
// not found, the lookup is tried again on the next call.
const Getters& get_getters() {
    if (!getters.looked_up) {
        getters.attribute_integers =
            reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(find_entry_point_address("glGetVertexAttribiv"));
        getters.attribute_floats =
            reinterpret_cast<PFNGLGETVERTEXATTRIBFVPROC>(find_entry_point_address("glGetVertexAttribfv"));
        getters.attribute_pointer =
            reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVPROC>(find_entry_point_address("glGetVertexAttribPointerv"));
        getters.pointer = reinterpret_cast<GetPointerFunction>(find_entry_point_address("glGetPointerv"));
        getters.looked_up = getters.attribute_integers != nullptr;
    }
    return getters;
}

// Copies the object's raw bytes, so T must be trivially copyable and free of padding, whose
// contents could differ between equal values. Arrays keep their extent: a GLfloat[16] adds 64
// bytes, not a pointer.
template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Two results that reach this point differ in these bytes even when the rest agrees, which forces
// a mismatch instead of a false match.
void append_unknown(std::vector<uint8_t>& out) {
    append(out, take_unique_stamp());
}

// For names with a single value; a query answering more would write past the local. If GL rejects
// the name, the answer stays 0.
GLint get_state_integer(GLenum name) {
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

// The name alone is not enough, since the same buffer can be refilled between two logs; the stamp
// tells those cases apart.
void append_buffer(std::vector<uint8_t>& out, GLint name) {
    append(out, name);
    append(out, get_buffer_stamp(static_cast<uint32_t>(name)));
}

// Slot 70, generic attribute 6, is bit 6 of word 1. The slot must be below vertex_array_slots,
// which the callers ensure by clamping their loops.
bool is_array_needed(const CaptureNeeds& needs, uint32_t slot) {
    return (needs.entry_arrays[slot / 64] >> (slot % 64) & 1) != 0;
}

// An enabled array read from client memory holds what no stamp follows.
void append_array(std::vector<uint8_t>& out, GLint enabled, GLint buffer, const void* pointer, bool needed) {
    // The switch is written even when the array is not needed; buffer and pointer follow only for
    // an enabled array that a draw may read before the log points it anew.
    append(out, enabled);
    if (enabled == 0 || !needed) {
        return;
    }
    if (buffer == 0) {
        append_unknown(out);
        return;
    }
    append_buffer(out, buffer);
    // With a buffer bound, the pointer is a byte offset into it, so its number can be compared as
    // it is.
    append(out, reinterpret_cast<uintptr_t>(pointer));
}

// Relies on the caller having checked found.pointer, which is called here without a test.
void append_fixed_state(std::vector<uint8_t>& out, const Getters& found, const CaptureNeeds& needs) {
    for (const Query& query : integer_queries) {
        GLint values[most_values] = {};
        gl.glGetIntegerv(query.name, values);
        // Only the values the query answers are copied: GL_VIEWPORT adds 4 integers, 16 bytes, out
        // of the 16-integer scratch array.
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(values),
                   reinterpret_cast<const uint8_t*>(values + query.count));
    }
    for (const Query& query : float_queries) {
        GLfloat values[most_values] = {};
        gl.glGetFloatv(query.name, values);
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(values),
                   reinterpret_cast<const uint8_t*>(values + query.count));
    }
    for (uint32_t slot = 0; slot < std::size(client_arrays); ++slot) {
        const ClientArray& array = client_arrays[slot];
        void* pointer = nullptr;
        found.pointer(array.pointer, &pointer);
        append_array(out, get_state_integer(array.enabled), get_state_integer(array.buffer), pointer,
                     is_array_needed(needs, slot));
    }
    // Extension state is asked for only where the extension is present, because GL rejects the
    // names otherwise.
    if (is_extension_present(Extension::EXT_depth_bounds_test)) {
        append(out, get_state_integer(GL_DEPTH_BOUNDS_TEST_EXT));
        GLfloat bounds[2] = {};
        gl.glGetFloatv(GL_DEPTH_BOUNDS_EXT, bounds);
        append(out, bounds);
    }
    // A program of the old kind may still do a stage the current one lacks.
    for (const auto& [extension, target] : {std::pair{Extension::ARB_vertex_program, GL_VERTEX_PROGRAM_ARB},
                                            std::pair{Extension::ARB_fragment_program, GL_FRAGMENT_PROGRAM_ARB}}) {
        // This entry point is tested here and not in append_entry_state: its absence drops just
        // these fields, not the whole comparison.
        if (is_extension_present(extension) && gl.glGetProgramivARB != nullptr) {
            GLint bound = 0;
            gl.glGetProgramivARB(target, GL_PROGRAM_BINDING_ARB, &bound);
            append(out, get_state_integer(target));
            append(out, bound);
        }
    }
    if (is_extension_present(Extension::EXT_stencil_two_side)) {
        append(out, get_state_integer(GL_STENCIL_TEST_TWO_SIDE_EXT));
        append(out, get_state_integer(GL_ACTIVE_STENCIL_FACE_EXT));
    }
}

// Selects the units one after another, because texture matrix, current coordinates and switches
// are answered for the active unit, and the coordinate array for the client active unit. Both
// selectors therefore move together.
void append_texture_units(std::vector<uint8_t>& out, const Getters& found, const CaptureNeeds& needs) {
    const GLint active = get_state_integer(GL_ACTIVE_TEXTURE);
    const GLint client_active = get_state_integer(GL_CLIENT_ACTIVE_TEXTURE);
    // Texture coordinate slots run from 8 to 63, so at most 56 units fit before the generic
    // attributes begin. Unit 3 uses slot 11.
    const GLint units = std::min<GLint>(get_state_integer(GL_MAX_TEXTURE_COORDS),
                                        attribute_array_slot - texture_coordinate_array_slot);
    for (GLint unit = 0; unit < units; ++unit) {
        gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        gl.glClientActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        GLfloat matrix[16] = {};
        gl.glGetFloatv(GL_TEXTURE_MATRIX, matrix);
        append(out, matrix);
        GLfloat coordinates[4] = {};
        gl.glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coordinates);
        append(out, coordinates);
        for (const GLenum name : unit_switches) {
            append(out, get_state_integer(name));
        }
        append(out, get_state_integer(GL_TEXTURE_COORD_ARRAY_SIZE));
        append(out, get_state_integer(GL_TEXTURE_COORD_ARRAY_TYPE));
        append(out, get_state_integer(GL_TEXTURE_COORD_ARRAY_STRIDE));
        void* pointer = nullptr;
        found.pointer(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        append_array(out, get_state_integer(GL_TEXTURE_COORD_ARRAY),
                     get_state_integer(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING), pointer,
                     is_array_needed(needs, texture_coordinate_array_slot + static_cast<uint32_t>(unit)));
    }
    // Both selectors go back to what they were: they are part of the state recorded above, and
    // calls made later depend on them.
    gl.glActiveTexture(static_cast<GLenum>(active));
    gl.glClientActiveTexture(static_cast<GLenum>(client_active));
}

void append_attributes(std::vector<uint8_t>& out, const Getters& found, const CaptureNeeds& needs) {
    // Generic attributes own slots 64 to 127, so the count is capped at 64 to keep is_array_needed
    // inside its two words.
    const GLint count =
        std::min<GLint>(get_state_integer(GL_MAX_VERTEX_ATTRIBS), vertex_array_slots - attribute_array_slot);
    for (GLint index = 0; index < count; ++index) {
        const auto attribute = static_cast<GLuint>(index);
        GLint values[6] = {};
        for (uint32_t query = 0; query < 6; ++query) {
            found.attribute_integers(attribute, attribute_queries[query], &values[query]);
        }
        append(out, values);
        void* pointer = nullptr;
        found.attribute_pointer(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        append_array(out, values[0], values[5], pointer,
                     is_array_needed(needs, attribute_array_slot + static_cast<uint32_t>(index)));
        // Attribute 0 is skipped because compatibility GL has no current value for it and answers
        // this query with an error.
        if (index > 0) {
            GLfloat current[4] = {};
            found.attribute_floats(attribute, GL_CURRENT_VERTEX_ATTRIB, current);
            append(out, current);
        }
    }
}

// Uniform values belong to the program and outlast the log that set them, so they count as input
// along with the link stamp.
void append_programs(std::vector<uint8_t>& out, const CaptureNeeds& needs) {
    for (const uint32_t program : needs.programs) {
        append(out, program);
        const ProgramUniformState* const uniforms = find_program_uniform_state(program);
        if (uniforms == nullptr) {
            append_unknown(out);
            continue;
        }
        append(out, uniforms->link_stamp);
        // The length goes before the values so that one program's bytes cannot run into the next
        // one's and match a different split.
        append(out, static_cast<uint64_t>(uniforms->values.size()));
        out.insert(out.end(), uniforms->values.begin(), uniforms->values.end());
    }
}

// Covers textures a draw may sample through a binding made before the log. Both the texture's name
// and its write stamp are compared.
void append_textures(std::vector<uint8_t>& out, const CaptureNeeds& needs) {
    if (needs.textures.empty()) {
        return;
    }
    const GLint active = get_state_integer(GL_ACTIVE_TEXTURE);
    for (const EntryTextureNeed& need : needs.textures) {
        gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + need.unit));
        const auto name = static_cast<uint32_t>(get_state_integer(need.binding_query));
        append(out, need);
        append(out, name);
        // A render target takes a fresh stamp, so a log that samples one through an earlier
        // binding does not match another.
        append(out, is_render_target_texture(name) ? take_unique_stamp() : get_texture_stamp(name));
    }
    gl.glActiveTexture(static_cast<GLenum>(active));
}

}  // namespace

// Appends to out without clearing it, and leaves the GL selectors as it found them. Results are
// comparable only for equal needs: the numbers of programs and textures are not written, and an
// unneeded array leaves out its contents.
void append_entry_state(const CaptureNeeds& needs, std::vector<uint8_t>& out) {
    append(out, get_object_stamp_generation());
    append(out, get_fixed_state_epoch());
    const Getters& found = get_getters();
    // The helpers below call these functions unchecked, so one missing getter gives up the whole
    // comparison here. looked_up stands for attribute_integers, which is why that pointer is not
    // tested by name.
    if (needs.unknown || !capabilities.gl_2_0 || !found.looked_up || found.attribute_floats == nullptr ||
        found.attribute_pointer == nullptr || found.pointer == nullptr || gl.glActiveTexture == nullptr ||
        gl.glClientActiveTexture == nullptr || gl.glGetFloatv == nullptr) {
        append_unknown(out);
        return;
    }
    append_fixed_state(out, found, needs);
    append_texture_units(out, found, needs);
    append_attributes(out, found, needs);
    append_programs(out, needs);
    append_textures(out, needs);
}

}  // namespace zolt::opengl

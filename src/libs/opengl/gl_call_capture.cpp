/*
 * Records OpenGL calls into a byte log instead of making them, so that they can be inspected,
 * replayed or left out. Starting a capture reads the current bindings, saves the entry point table
 * and puts a stub in each filled slot; a stub appends its call and follows the state it changes.
 * Draws also note what they read that the log did not set. A call that cannot be kept ends the
 * capture: the table is restored, the log is replayed in full and the call is then made for real.
 * One global state serves all of this, without a lock.
 */
#include "libs/opengl/gl_call_capture.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "libs/opengl/gl_entry_point_slots.h"
#include "libs/opengl/gl_object_stamps.h"

namespace zolt::opengl {

namespace {

using Id = EntryPoint;

// Decides at compile time how a stub treats its entry point: whether the call can be logged, what
// data goes with it and which followed state it changes.
enum class Kind : uint8_t {
    // Ends the capture, then goes to OpenGL directly.
    unsupported,
    // The arguments are the whole call, so they are all that is logged.
    plain,
    // Writes pixels; left out of a replay without them.
    clear,
    draw_arrays,
    // Needs a bound element buffer, which makes the indices argument an offset rather than an
    // address.
    draw_elements,
    // Points an array into the bound array buffer.
    array_pointer,
    // Its last argument points at bytes the log copies.
    copy_last,
    bind_buffer,
    bind_texture,
    use_program,
    active_texture,
    // May set a sampler's texture unit, which later draws in the log look up.
    uniform_integer,
    push,
    pop,
};

// Names that match no list fall through to plain. A new entry point that returns nothing and takes
// no pointer is therefore logged unless it is added to the unsupported list; one that returns a
// value is refused by CaptureStub::call whatever its kind, as is a plain one with a pointer.
template <Id id>
constexpr Kind kind_of() {
    if (id == Id::glClear) {
        return Kind::clear;
    }
    if (id == Id::glDrawArrays) {
        return Kind::draw_arrays;
    }
    if (is_entry_point_one_of<id>({Id::glDrawElements, Id::glDrawRangeElements, Id::glDrawRangeElementsEXT})) {
        return Kind::draw_elements;
    }
    if (is_entry_point_one_of<id>({Id::glVertexPointer, Id::glNormalPointer, Id::glColorPointer, Id::glTexCoordPointer,
                                   Id::glSecondaryColorPointer, Id::glSecondaryColorPointerEXT, Id::glFogCoordPointer,
                                   Id::glFogCoordPointerEXT, Id::glVertexAttribPointer,
                                   Id::glVertexAttribPointerARB})) {
        return Kind::array_pointer;
    }
    if (is_entry_point_one_of<id>(
            {Id::glUniform1fv,          Id::glUniform1iv,          Id::glUniform2fv,         Id::glUniform2iv,
             Id::glUniform3fv,          Id::glUniform3iv,          Id::glUniform4fv,         Id::glUniform4iv,
             Id::glUniformMatrix2fv,    Id::glUniformMatrix3fv,    Id::glUniformMatrix4fv,   Id::glUniform1fvARB,
             Id::glUniform1ivARB,       Id::glUniform2fvARB,       Id::glUniform2ivARB,      Id::glUniform3fvARB,
             Id::glUniform3ivARB,       Id::glUniform4fvARB,       Id::glUniform4ivARB,      Id::glUniformMatrix2fvARB,
             Id::glUniformMatrix3fvARB, Id::glUniformMatrix4fvARB, Id::glVertexAttrib1fv,    Id::glVertexAttrib2fv,
             Id::glVertexAttrib3fv,     Id::glVertexAttrib4fv,     Id::glVertexAttrib1fvARB, Id::glVertexAttrib2fvARB,
             Id::glVertexAttrib3fvARB,  Id::glVertexAttrib4fvARB,  Id::glMultiTexCoord1fv,   Id::glMultiTexCoord2fv,
             Id::glMultiTexCoord3fv,    Id::glMultiTexCoord4fv,    Id::glVertex3fv,          Id::glColor3ubv,
             Id::glLoadMatrixf,         Id::glLoadMatrixd,         Id::glMultMatrixf,        Id::glLoadTransposeMatrixf,
             Id::glBufferData,          Id::glBufferSubData,       Id::glBufferDataARB,      Id::glBufferSubDataARB})) {
        return Kind::copy_last;
    }
    if (is_entry_point_one_of<id>({Id::glBindBuffer, Id::glBindBufferARB})) {
        return Kind::bind_buffer;
    }
    if (id == Id::glBindTexture) {
        return Kind::bind_texture;
    }
    if (is_entry_point_one_of<id>({Id::glUseProgram, Id::glUseProgramObjectARB})) {
        return Kind::use_program;
    }
    if (id == Id::glActiveTexture) {
        return Kind::active_texture;
    }
    if (is_entry_point_one_of<id>({Id::glUniform1i, Id::glUniform1iARB})) {
        return Kind::uniform_integer;
    }
    if (is_entry_point_one_of<id>({Id::glPushAttrib, Id::glPushClientAttrib, Id::glPushMatrix})) {
        return Kind::push;
    }
    if (is_entry_point_one_of<id>({Id::glPopAttrib, Id::glPopClientAttrib, Id::glPopMatrix})) {
        return Kind::pop;
    }
    // Immediate mode, display lists, queries, fences, frame buffer changes,
    // texture uploads and copies, program building and what is only
    // followed through an epoch are made for real.
    if (is_entry_point_one_of<id>({Id::glBegin,
                                   Id::glEnd,
                                   Id::glCallList,
                                   Id::glNewList,
                                   Id::glEndList,
                                   Id::glDeleteLists,
                                   Id::glBeginQuery,
                                   Id::glEndQuery,
                                   Id::glBeginQueryARB,
                                   Id::glEndQueryARB,
                                   Id::glSetFenceNV,
                                   Id::glBindFramebufferEXT,
                                   Id::glBindRenderbufferEXT,
                                   Id::glFramebufferRenderbufferEXT,
                                   Id::glRenderbufferStorageEXT,
                                   Id::glBlitFramebufferEXT,
                                   Id::glCopyTexImage2D,
                                   Id::glCopyTexSubImage2D,
                                   Id::glLinkProgram,
                                   Id::glLinkProgramARB,
                                   Id::glCompileShader,
                                   Id::glCompileShaderARB,
                                   Id::glAttachShader,
                                   Id::glDetachShader,
                                   Id::glAttachObjectARB,
                                   Id::glDetachObjectARB,
                                   Id::glDeleteProgram,
                                   Id::glDeleteShader,
                                   Id::glDeleteObjectARB,
                                   Id::glValidateProgram,
                                   Id::glValidateProgramARB,
                                   Id::glDeleteProgramsARB,
                                   Id::glTexEnvi,
                                   Id::glTexGeni,
                                   Id::glFogf,
                                   Id::glFogi,
                                   Id::glLightf,
                                   Id::glColorMaterial,
                                   Id::glLineStipple,
                                   Id::glStencilClearTagEXT,
                                   Id::glReadBuffer,
                                   Id::glDrawBuffer})) {
        return Kind::unsupported;
    }
    return Kind::plain;
}

// Bytes the last argument points at.
template <Id id, typename... A>
uint32_t copied_size(const std::tuple<A...>& args) {
    if constexpr (uniform_components<id>() != 0) {
        // A count of 3 with 4 components copies 3 * 4 * 4 = 48 bytes. A negative count copies
        // nothing, as the cast would otherwise turn it into a huge size.
        const GLsizei count = std::get<1>(args);
        return count > 0 ? static_cast<uint32_t>(count) * uniform_components<id>() * 4u : 0u;
    } else if constexpr (is_entry_point_one_of<id>(
                             {Id::glVertexAttrib1fv, Id::glVertexAttrib1fvARB, Id::glMultiTexCoord1fv})) {
        return 4;
    } else if constexpr (is_entry_point_one_of<id>(
                             {Id::glVertexAttrib2fv, Id::glVertexAttrib2fvARB, Id::glMultiTexCoord2fv})) {
        return 8;
    } else if constexpr (is_entry_point_one_of<id>({Id::glVertexAttrib3fv, Id::glVertexAttrib3fvARB,
                                                    Id::glMultiTexCoord3fv, Id::glVertex3fv})) {
        return 12;
    } else if constexpr (is_entry_point_one_of<id>(
                             {Id::glVertexAttrib4fv, Id::glVertexAttrib4fvARB, Id::glMultiTexCoord4fv})) {
        return 16;
    } else if constexpr (id == Id::glColor3ubv) {
        return 3;
    } else if constexpr (is_entry_point_one_of<id>(
                             {Id::glLoadMatrixf, Id::glMultMatrixf, Id::glLoadTransposeMatrixf})) {
        return 64;
    } else if constexpr (id == Id::glLoadMatrixd) {
        return 128;
    } else if constexpr (id == Id::glBufferData || id == Id::glBufferDataARB) {
        // Null data is legal here and only allocates storage, so there is nothing to copy and the
        // replay passes null again.
        return std::get<2>(args) != nullptr ? static_cast<uint32_t>(std::get<1>(args)) : 0u;
    } else if constexpr (id == Id::glBufferSubData || id == Id::glBufferSubDataARB) {
        return static_cast<uint32_t>(std::get<2>(args));
    } else {
        return 0;
    }
}

// Sizes beyond this are made for real rather than copied.
constexpr uint32_t largest_copy = 1u << 20;
// Tested before a record is appended, so the log may pass this size by one record.
constexpr uint32_t largest_log = 64u << 20;

// Starts each record. The parts follow without padding: the arguments in order, then copied data
// or stamps. Records are therefore unaligned and must be read and written with memcpy.
struct RecordHeader {
    uint16_t id;
    // 1 for clears and draws, which a replay without pixels skips.
    uint8_t pixels;
    // Named and set to 0, so that equal calls give equal bytes in the log.
    uint8_t pad;
    // The whole record including this header, and so the step to the next record.
    uint32_t size;
    // The argument bytes of the call; the rest of the record (copied data,
    // stamps) follows them.
    uint32_t argument_size;
};

// The bindings below start from what OpenGL reports when a capture begins and then follow the
// logged calls, since OpenGL itself does not see those calls until a replay.
struct CaptureState {
    bool on = false;
    // The real entry points. Stubs forward through this copy, because gl holds the stubs during a
    // capture.
    OpenGLEntryPoints saved;
    std::vector<uint8_t> log;
    CaptureNeeds needs;
    uint32_t array_buffer = 0;
    uint32_t element_buffer = 0;
    uint32_t program = 0;
    uint32_t active_unit = 0;
    uint32_t client_unit = 0;
    int32_t depth = 0;
    // One bit for each array slot the log has pointed: slot 5 is bit 5 of word 0.
    uint64_t pointed_arrays[vertex_array_slots / 64] = {};
    // Bindings the log made, and sampler units it set, per program.
    std::vector<EntryTextureNeed> bound;
    struct SamplerValue {
        uint32_t program;
        int32_t location;
        int32_t unit;
    };
    std::vector<SamplerValue> sampler_values;
};

CaptureState state;

using Replayer = void (*)(const uint8_t* arguments, const uint8_t* copied);
// Indexed by the id in a record's header.
Replayer replayers[entry_point_count] = {};

void install_stubs();

// Makes everything recorded so far, pixels too, and stops recording.
void break_capture() {
    if (!state.on) {
        return;
    }
    // Recording must be off and the real table back before the replay. The replay calls through
    // gl, and the stubs would otherwise append to the log while it is being walked.
    state.on = false;
    gl = state.saved;
    replay_call_log(true);
    state.log.clear();
    // The needs gathered so far no longer describe the calls that follow, and this tells their
    // reader so.
    state.needs.unknown = true;
}

template <typename T>
void append_bytes(std::vector<uint8_t>& out, const T& value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Adds 12 bytes, the name and its stamp. The replay does not read them; they make the log differ
// when the object's stamp has changed, even if the calls are the same.
void append_stamp(std::vector<uint8_t>& out, uint32_t name, uint64_t stamp) {
    append_bytes(out, name);
    append_bytes(out, stamp);
}

// Drawing can change a render target's pixels without a call that names the texture, so its own
// stamp is not relied on and a new one is taken at each bind.
uint64_t get_sampled_texture_stamp(uint32_t name) {
    return is_render_target_texture(name) ? take_unique_stamp() : get_texture_stamp(name);
}

int32_t find_sampler_unit(uint32_t program, const ProgramUniformState& uniforms, int32_t location) {
    // Searches from the newest value back, because a later glUniform1i overrides an earlier one.
    // If the log set none, the value kept for the program applies.
    for (auto value = state.sampler_values.rbegin(); value != state.sampler_values.rend(); ++value) {
        if (value->program == program && value->location == location) {
            return value->unit;
        }
    }
    return get_program_uniform_integer(uniforms, location);
}

// What a draw reads that the log itself has not set; false when it needs
// what no log can hold (no program: the fixed pipeline's state).
bool note_draw() {
    if (state.program == 0) {
        return false;
    }
    CaptureNeeds& needs = state.needs;
    for (uint32_t word = 0; word < vertex_array_slots / 64; ++word) {
        // An array the log has not pointed by now comes from the state at entry. If the log has
        // pointed slots 0 and 2, this marks the others. A bit once set stays, since pointing the
        // array later does not help this draw.
        needs.entry_arrays[word] |= ~state.pointed_arrays[word];
    }
    if (std::find(needs.programs.begin(), needs.programs.end(), state.program) == needs.programs.end()) {
        needs.programs.push_back(state.program);
    }
    const ProgramUniformState* const uniforms = find_program_uniform_state(state.program);
    // The draw stays in the log, but its textures cannot be listed, so the needs are marked as
    // incomplete.
    if (uniforms == nullptr) {
        needs.unknown = true;
        return true;
    }
    for (const ProgramSampler& sampler : uniforms->samplers) {
        const int32_t unit = find_sampler_unit(state.program, *uniforms, sampler.location);
        if (unit < 0) {
            needs.unknown = true;
            continue;
        }
        const EntryTextureNeed need{static_cast<uint32_t>(unit), sampler.binding_query};
        // A texture is needed from outside only if the log has not bound that unit and target
        // before this draw. The second search keeps the list free of duplicates.
        if (std::find(state.bound.begin(), state.bound.end(), need) == state.bound.end() &&
            std::find(needs.textures.begin(), needs.textures.end(), need) == needs.textures.end()) {
            needs.textures.push_back(need);
        }
    }
    return true;
}

// The argument a copied block is passed in: the last pointer.
template <typename... A>
constexpr size_t last_pointer_index() {
    // The trailing false keeps the array from being empty for functions without parameters. The
    // result is 0 when there is no pointer, so it means something only for calls known to have
    // one.
    constexpr bool pointers[] = {std::is_pointer_v<A>..., false};
    size_t found = 0;
    for (size_t index = 0; index < sizeof...(A); ++index) {
        if (pointers[index]) {
            found = index;
        }
    }
    return found;
}

template <Id id, typename F = typename EntryPointSlot<id>::Type>
struct CaptureStub;

// Splits the function pointer type into result and parameters, so that call has exactly the
// signature its slot expects. The functions are static and id is a template argument because a
// slot holds a bare function pointer, with no room for context.
template <Id id, typename R, typename... A>
struct CaptureStub<id, R (*)(A...)> {
    using Arguments = std::tuple<A...>;
    static constexpr Kind kind = kind_of<id>();
    static constexpr bool has_pointer = (std::is_pointer_v<A> || ...);
    static constexpr size_t copied_argument = last_pointer_index<A...>();

    static R forward(A... args) { return EntryPointSlot<id>::of(state.saved)(args...); }

    static R call(A... args) {
        // A result cannot be given before the call is made, and the size or direction of an
        // unlisted pointer is unknown, so both kinds are made for real.
        if constexpr (!std::is_void_v<R> || kind == Kind::unsupported ||
                      (has_pointer && kind != Kind::copy_last && kind != Kind::array_pointer &&
                       kind != Kind::draw_elements)) {
            break_capture();
            return forward(args...);
        } else {
            // The calls already logged must reach OpenGL before this one, hence the break first.
            // Afterwards gl holds the real functions and later calls bypass the stubs.
            if (!state.on || !record(Arguments{args...})) {
                break_capture();
                forward(args...);
            }
        }
    }

    // False when the call cannot be kept in the log.
    static bool record(const Arguments& args) {
        std::vector<uint8_t>& log = state.log;
        if (log.size() > largest_log) {
            return false;
        }
        const size_t start = log.size();
        // Reserves a zeroed header, filled in last when the sizes are known. Each failure below
        // must cut the log back to start: a header left with size 0 would keep replay_call_log
        // from advancing.
        log.resize(start + sizeof(RecordHeader));
        Arguments stored = args;
        uint32_t copy = 0;
        const void* copy_from = nullptr;
        if constexpr (kind == Kind::copy_last) {
            copy = copied_size<id>(args);
            if (copy > largest_copy) {
                log.resize(start);
                return false;
            }
            copy_from = std::get<copied_argument>(args);
            // Where the data was is no part of the call: the copy is.
            std::get<copied_argument>(stored) = nullptr;
        }
        std::apply([&](const auto&... values) { (append_bytes(log, values), ...); }, stored);
        const uint32_t argument_size = static_cast<uint32_t>(log.size() - start - sizeof(RecordHeader));
        if (copy != 0) {
            // A non-zero size without data cannot be copied, so OpenGL is left to deal with the
            // call.
            if (copy_from == nullptr) {
                log.resize(start);
                return false;
            }
            const size_t at = log.size();
            log.resize(at + copy);
            std::memcpy(log.data() + at, copy_from, copy);
        }
        // Comes after the arguments and copied data because it may append stamps, which belong at
        // the end of the record and count towards its size.
        if (!track(args, log)) {
            log.resize(start);
            return false;
        }
        const RecordHeader header{
            static_cast<uint16_t>(id),
            static_cast<uint8_t>(kind == Kind::clear || kind == Kind::draw_arrays || kind == Kind::draw_elements), 0,
            static_cast<uint32_t>(log.size() - start), argument_size};
        std::memcpy(log.data() + start, &header, sizeof(header));
        return true;
    }

    // Follows the state the call changes and appends the stamps it reads.
    static bool track(const Arguments& args, std::vector<uint8_t>& log) {
        if constexpr (kind == Kind::draw_arrays) {
            return note_draw();
        } else if constexpr (kind == Kind::draw_elements) {
            // Without an element buffer the indices lie in the caller's memory, at a length that
            // is not followed here.
            if (state.element_buffer == 0) {
                return false;
            }
            append_stamp(log, state.element_buffer, get_buffer_stamp(state.element_buffer));
            return note_draw();
        } else if constexpr (kind == Kind::array_pointer) {
            // Without an array buffer the pointer is an address in the caller's memory, which may
            // have changed by the time of a replay.
            if (state.array_buffer == 0) {
                return false;
            }
            append_stamp(log, state.array_buffer, get_buffer_stamp(state.array_buffer));
            const uint32_t slot = get_array_slot(args);
            if (slot >= vertex_array_slots) {
                return false;
            }
            state.pointed_arrays[slot / 64] |= uint64_t{1} << (slot % 64);
            return true;
        } else if constexpr (kind == Kind::bind_buffer) {
            const GLenum target = std::get<0>(args);
            const uint32_t name = std::get<1>(args);
            if (target == GL_ARRAY_BUFFER) {
                state.array_buffer = name;
            } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
                state.element_buffer = name;
            }
            // Stamped for other targets too, although only the two above are followed.
            append_stamp(log, name, get_buffer_stamp(name));
            return true;
        } else if constexpr (kind == Kind::bind_texture) {
            const uint32_t query = get_texture_binding_query(std::get<0>(args));
            const uint32_t name = std::get<1>(args);
            // A target without a binding query cannot be matched with a sampler's need, so the
            // call is refused.
            if (query == 0) {
                return false;
            }
            const EntryTextureNeed binding{state.active_unit, query};
            // Records that the unit and target were bound, not which texture: that is enough for
            // note_draw to tell that the log supplies it.
            if (std::find(state.bound.begin(), state.bound.end(), binding) == state.bound.end()) {
                state.bound.push_back(binding);
            }
            append_stamp(log, name, get_sampled_texture_stamp(name));
            return true;
        } else if constexpr (kind == Kind::use_program) {
            state.program = static_cast<uint32_t>(std::get<0>(args));
            return true;
        } else if constexpr (kind == Kind::active_texture) {
            // Turns the enum into an index: GL_TEXTURE0 + 3 becomes unit 3.
            state.active_unit = static_cast<uint32_t>(std::get<0>(args)) - GL_TEXTURE0;
            return true;
        } else if constexpr (id == Id::glClientActiveTexture) {
            state.client_unit = static_cast<uint32_t>(std::get<0>(args)) - GL_TEXTURE0;
            return true;
        } else if constexpr (kind == Kind::uniform_integer) {
            // Kept for every integer uniform, sampler or not; find_sampler_unit asks only for
            // sampler locations. The program is stored as well, since locations are private to
            // each program.
            state.sampler_values.push_back({state.program, std::get<0>(args), std::get<1>(args)});
            return true;
        } else if constexpr (kind == Kind::push) {
            ++state.depth;
            return true;
        } else if constexpr (kind == Kind::pop) {
            // Popping what the log did not push brings back state it never saw.
            return --state.depth >= 0;
        } else {
            return true;
        }
    }

    // The array a pointer call points.
    static uint32_t get_array_slot(const Arguments& args) {
        if constexpr (id == Id::glVertexAttribPointer || id == Id::glVertexAttribPointerARB) {
            // The clamp keeps a huge index from wrapping the sum round to a valid slot.
            return attribute_array_slot + std::min<uint32_t>(std::get<0>(args), vertex_array_slots);
        } else if constexpr (id == Id::glTexCoordPointer) {
            return state.client_unit < attribute_array_slot - texture_coordinate_array_slot
                       ? texture_coordinate_array_slot + state.client_unit
                       : vertex_array_slots;
        } else if constexpr (id == Id::glVertexPointer) {
            return 0;
        } else if constexpr (id == Id::glNormalPointer) {
            return 1;
        } else if constexpr (id == Id::glColorPointer) {
            return 2;
        } else if constexpr (id == Id::glSecondaryColorPointer || id == Id::glSecondaryColorPointerEXT) {
            return 3;
        } else {
            return 4;
        }
    }

    // Rebuilds the arguments in the order record wrote them and calls through gl, which must hold
    // the real functions by then.
    static void replay(const uint8_t* arguments, const uint8_t* copied) {
        Arguments args;
        size_t at = 0;
        std::apply(
            [&](auto&... values) {
                ((std::memcpy(&values, arguments + at, sizeof(values)), at += sizeof(values)), ...);
            },
            args);
        if constexpr (kind == Kind::copy_last) {
            using Copied = std::tuple_element_t<copied_argument, Arguments>;
            // The copied bytes lie inside the log, so the log must not change during the call. A
            // null pointer that had no data, as in a glBufferData that only allocates, stays null.
            if (std::get<copied_argument>(args) == nullptr && copied != nullptr) {
                std::get<copied_argument>(args) = reinterpret_cast<Copied>(copied);
            }
        }
        std::apply(EntryPointSlot<id>::of(gl), args);
    }
};

template <Id id>
void install_stub() {
    auto& slot = EntryPointSlot<id>::of(gl);
    // An empty slot stays empty, so code that tests for an entry point gets the same answer during
    // a capture.
    if (slot != nullptr) {
        slot = &CaptureStub<id>::call;
    }
}

void install_stubs() {
#define ZOLT_INSTALL_CAPTURE_STUB(name, type) install_stub<Id::name>();
    ZOLT_OPENGL_ENTRY_POINTS(ZOLT_INSTALL_CAPTURE_STUB)
#undef ZOLT_INSTALL_CAPTURE_STUB
}

// Its constructor fills replayers during static initialisation, with the same ids that record
// stores.
struct ReplayerTable {
    ReplayerTable() {
#define ZOLT_SET_REPLAYER(name, type) replayers[static_cast<uint32_t>(Id::name)] = &CaptureStub<Id::name>::replay;
        ZOLT_OPENGL_ENTRY_POINTS(ZOLT_SET_REPLAYER)
#undef ZOLT_SET_REPLAYER
    }
};
const ReplayerTable replayer_table;

uint32_t get_capture_integer(GLenum query) {
    // OpenGL leaves the value untouched when it rejects a query, so a rejected binding reads as 0,
    // nothing bound.
    GLint value = 0;
    gl.glGetIntegerv(query, &value);
    return static_cast<uint32_t>(value);
}

}  // namespace

bool begin_call_capture() {
    if (state.on || gl.glGetIntegerv == nullptr) {
        return false;
    }
    // These steps have a fixed order. The queries must run before the stubs are installed, since a
    // stubbed glGetIntegerv would break the capture, and the table must be saved before then too,
    // or the stubs would forward to themselves.
    clear_call_log();
    state.array_buffer = get_capture_integer(GL_ARRAY_BUFFER_BINDING);
    state.element_buffer = get_capture_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    state.program = get_capture_integer(GL_CURRENT_PROGRAM);
    state.active_unit = get_capture_integer(GL_ACTIVE_TEXTURE) - GL_TEXTURE0;
    state.client_unit = get_capture_integer(GL_CLIENT_ACTIVE_TEXTURE) - GL_TEXTURE0;
    state.saved = gl;
    state.on = true;
    install_stubs();
    return true;
}

bool end_call_capture() {
    // Also false when a call broke the capture on the way; the log is then empty and the needs are
    // marked unknown. On success both remain readable until the next capture or clear.
    if (!state.on) {
        return false;
    }
    state.on = false;
    gl = state.saved;
    return true;
}

bool is_call_capture_on() {
    return state.on;
}

// Refers to the live log, not a copy: a new capture, a break or a clear changes what the caller
// sees.
const std::vector<uint8_t>& get_call_log() {
    return state.log;
}

const CaptureNeeds& get_capture_needs() {
    return state.needs;
}

// Must not run while a capture is on, because the calls go through gl. The log is left as it is,
// so it can be replayed again.
void replay_call_log(bool with_pixels) {
    const std::vector<uint8_t>& log = state.log;
    for (size_t at = 0; at + sizeof(RecordHeader) <= log.size();) {
        RecordHeader header;
        std::memcpy(&header, log.data() + at, sizeof(header));
        // Skips clears and draws but still makes the state calls, so the bindings and uniforms end
        // up as after a full replay.
        if (with_pixels || header.pixels == 0) {
            const uint8_t* const arguments = log.data() + at + sizeof(header);
            // Bytes beyond the arguments are copied data or stamps. With 8-byte pointers,
            // glVertexAttrib4fv has a 12-byte header, 12 bytes of arguments and 16 copied bytes:
            // its size of 40 exceeds 24, so the data starts at offset 24. Stamps are passed on the
            // same way, but only copy_last replayers use the pointer.
            const bool copied = header.size > sizeof(header) + header.argument_size;
            replayers[header.id](arguments, copied ? arguments + header.argument_size : nullptr);
        }
        at += header.size;
    }
}

// Resets what a log accumulates. The followed bindings stay, because begin_call_capture reads them
// afresh right after this.
void clear_call_log() {
    state.log.clear();
    state.needs = CaptureNeeds{};
    state.bound.clear();
    state.sampler_values.clear();
    state.depth = 0;
    for (uint64_t& word : state.pointed_arrays) {
        word = 0;
    }
}

}  // namespace zolt::opengl

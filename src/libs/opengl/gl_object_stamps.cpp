/*
 * Swaps GL entry point slots for wrappers and notes when each buffer, texture or program was last
 * written. StampHook::call runs before, then the real function held in next, then after; those two
 * update the maps below, which the getters at the end read. One counter feeds the stamps, so they
 * compare across kinds of object. install_object_stamp_hooks has to run after the slots are
 * loaded, and again after a reload. A write that cannot be tied to an object moves generation on
 * instead, and stamps taken before that prove nothing.
 */
#include "libs/opengl/gl_object_stamps.h"

#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "libs/opengl/gl_entry_point_slots.h"

namespace zolt::opengl {

namespace {

using Id = EntryPoint;

// Raised before use, so the first stamp is 1 and 0 stays free to mean that no write was recorded.
uint64_t stamp_counter = 0;
// Equal stamps show an unchanged object only if this value was also the same at both looks.
uint64_t generation = 1;
uint64_t fixed_state_epoch = 0;
std::unordered_map<uint32_t, uint64_t> buffer_stamps;
std::unordered_map<uint32_t, uint64_t> texture_stamps;
// Names enter when attached and leave when the texture is deleted; detaching one does not take it
// out.
std::unordered_set<uint32_t> render_target_textures;
// An entry means the link was seen and the samplers were resolved. Without one, note_uniform drops
// the program's uniform calls.
std::unordered_map<uint32_t, ProgramUniformState> programs;
uint32_t current_program = 0;
// The frame buffer bound for drawing, and the stamps of what it draws to.
uint32_t draw_framebuffer = 0;
// Kept apart from draw_target_stamp so that going back to frame buffer 0 can restore the earlier
// value.
uint64_t window_target_stamp = 0;
uint64_t draw_target_stamp = 0;

uint64_t next_stamp() {
    return ++stamp_counter;
}

GLenum get_buffer_binding_query(GLenum target) {
    switch (target) {
    case GL_ARRAY_BUFFER:
        return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER:
        return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_PIXEL_PACK_BUFFER:
        return GL_PIXEL_PACK_BUFFER_BINDING;
    case GL_PIXEL_UNPACK_BUFFER:
        return GL_PIXEL_UNPACK_BUFFER_BINDING;
    default:
        return 0;
    }
}

// Gives 0 for a zero query or an empty slot, which reads the same as nothing being bound.
uint32_t query_binding(GLenum query) {
    GLint name = 0;
    if (query != 0 && gl.glGetIntegerv != nullptr) {
        gl.glGetIntegerv(query, &name);
    }
    return static_cast<uint32_t>(name);
}

// Relies on the written buffer still being bound to the target. Name 0 is no buffer object, so it
// takes no stamp.
void stamp_bound_buffer(GLenum target) {
    const GLenum query = get_buffer_binding_query(target);
    if (query == 0) {
        // A target this cannot look up: everything compared may be stale.
        ++generation;
        return;
    }
    const uint32_t name = query_binding(query);
    if (name != 0) {
        buffer_stamps[name] = next_stamp();
    }
}

// Name 0 is stamped here, unlike for buffers: in GL it is a default texture with contents of its
// own.
void stamp_bound_texture(GLenum target) {
    const GLenum query = get_texture_binding_query(target);
    if (query == 0) {
        ++generation;
        return;
    }
    texture_stamps[query_binding(query)] = next_stamp();
}

// Goes by the uniform's type rather than a texture target; a shadow sampler reads the same binding
// as the plain one.
GLenum get_sampler_binding_query(GLenum type) {
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_1D_SHADOW:
        return GL_TEXTURE_BINDING_1D;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
        return GL_TEXTURE_BINDING_2D;
    case GL_SAMPLER_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_SAMPLER_CUBE:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_SAMPLER_2D_RECT_ARB:
    case GL_SAMPLER_2D_RECT_SHADOW_ARB:
        return GL_TEXTURE_BINDING_RECTANGLE_ARB;
    default:
        return 0;
    }
}

// Accepts more types than get_sampler_binding_query maps, so that a sampler of an unmapped kind
// makes find_samplers fail instead of being passed over as an ordinary uniform. The first range
// works because GL numbers GL_SAMPLER_1D to GL_SAMPLER_2D_SHADOW consecutively.
constexpr bool is_sampler_like(GLenum type) {
    return (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_SHADOW) || type == GL_SAMPLER_2D_RECT_ARB ||
           type == GL_SAMPLER_2D_RECT_SHADOW_ARB || (type >= 0x8DC0 && type <= 0x8DD8);
}

// The samplers of a freshly linked program; false when one cannot be told
// (an array of them, a kind not looked up here), which leaves it unknown.
bool find_samplers(GLuint program, std::vector<ProgramSampler>& samplers) {
    if (gl.glGetProgramiv == nullptr || gl.glGetActiveUniform == nullptr || gl.glGetUniformLocation == nullptr) {
        return false;
    }
    GLint linked = 0;
    GLint count = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    gl.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint index = 0; index < count; ++index) {
        char name[256] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniform(program, static_cast<GLuint>(index), sizeof(name), &length, &size, &type, name);
        if (!is_sampler_like(type)) {
            continue;
        }
        const GLenum query = get_sampler_binding_query(type);
        // ProgramSampler holds a single location, but each element of a sampler array can have its
        // own texture unit. A size of 3, say, therefore makes the whole program unknown.
        if (query == 0 || size != 1) {
            return false;
        }
        samplers.push_back({gl.glGetUniformLocation(program, name), query});
    }
    return true;
}

// Erasing first drops the values of the previous link and leaves no entry if the sampler lookup
// fails. The new entry starts with empty values, which fits GL: a successful link resets uniforms
// to their initial values.
void note_link(uint32_t program) {
    programs.erase(program);
    std::vector<ProgramSampler> samplers;
    if (!find_samplers(program, samplers)) {
        return;
    }
    ProgramUniformState& state = programs[program];
    state.link_stamp = next_stamp();
    state.samplers = std::move(samplers);
}

// One kept uniform call: location, call, count, byte count, then the bytes.
struct UniformHeader {
    // The fields fill 16 bytes without gaps, so no padding gets into the byte list and lists can
    // be compared as plain bytes. A glUniform1i record takes 16 + 4 = 20 bytes.
    int32_t location;
    uint16_t call;
    uint16_t transpose;
    int32_t count;
    uint32_t size;
};

// Copies the call into the current program's byte list, overwriting the record with the same
// location, call, count and size or else appending one. Repeated sets thus do not grow the list,
// and records stay in the order of their first use. The data is copied, so the pointer need only
// last for this call.
void note_uniform(Id call, GLint location, GLsizei count, GLboolean transpose, const void* data, uint32_t size) {
    if (current_program == 0) {
        return;
    }
    const auto found = programs.find(current_program);
    if (found == programs.end()) {
        return;
    }
    std::vector<uint8_t>& values = found->second.values;
    const UniformHeader header{location, static_cast<uint16_t>(call), transpose, count, size};
    // Records differ in length, so the walk goes from header to header: a record at 0 with 8 bytes
    // of data puts the next one at 16 + 8 = 24.
    for (size_t at = 0; at < values.size();) {
        UniformHeader kept;
        std::memcpy(&kept, values.data() + at, sizeof(kept));
        if (kept.location == header.location && kept.call == header.call && kept.count == header.count &&
            kept.size == header.size) {
            // The header is written again because transpose is not part of the match and may have
            // changed.
            std::memcpy(values.data() + at, &header, sizeof(header));
            if (size != 0) {
                std::memcpy(values.data() + at + sizeof(header), data, size);
            }
            return;
        }
        at += sizeof(kept) + kept.size;
    }
    const size_t at = values.size();
    values.resize(at + sizeof(header) + size);
    std::memcpy(values.data() + at, &header, sizeof(header));
    // With a size of 0 the data may be null, which memcpy must not be given even for no bytes.
    if (size != 0) {
        std::memcpy(values.data() + at + sizeof(header), data, size);
    }
}

// Mapping and unmapping both count, since the bytes change through the mapped pointer between the
// two without a GL call.
template <Id id>
constexpr bool is_buffer_write() {
    return is_entry_point_one_of<id>({Id::glBufferData, Id::glBufferSubData, Id::glMapBuffer, Id::glUnmapBuffer,
                                      Id::glBufferDataARB, Id::glBufferSubDataARB, Id::glMapBufferARB,
                                      Id::glUnmapBufferARB});
}

// The parameter calls count too, because filtering and wrapping belong to the texture and change
// what a sampler returns.
template <Id id>
constexpr bool is_texture_write() {
    return is_entry_point_one_of<id>({Id::glTexImage2D, Id::glTexSubImage2D, Id::glTexImage3D,
                                      Id::glCompressedTexImage2D, Id::glCompressedTexImage3D, Id::glCopyTexImage2D,
                                      Id::glCopyTexSubImage2D, Id::glTexParameterf, Id::glTexParameteri});
}

// Calls that change what the bound frame buffer object draws to.
template <Id id>
constexpr bool is_draw_target_change() {
    return is_entry_point_one_of<id>({Id::glFramebufferRenderbufferEXT, Id::glFramebufferTexture2DEXT,
                                      Id::glRenderbufferStorageEXT, Id::glDeleteRenderbuffersEXT});
}

// A non-zero name takes a fresh stamp at every bind, even if it is bound already. With a window
// stamp of 7, binding 0, 5 and 0 gives 7, a new value, then 7 again.
void bind_draw_framebuffer(uint32_t name) {
    draw_framebuffer = name;
    draw_target_stamp = name == 0 ? window_target_stamp : next_stamp();
}

// This state belongs to no stamped object, so these calls move one shared epoch. Setting a value
// again to what it was moves it too.
template <Id id>
constexpr bool is_fixed_state_change() {
    return is_entry_point_one_of<id>({Id::glTexEnvi,
                                      Id::glTexGeni,
                                      Id::glTexGenfv,
                                      Id::glFogf,
                                      Id::glFogfv,
                                      Id::glFogi,
                                      Id::glLightf,
                                      Id::glLightfv,
                                      Id::glLightModelfv,
                                      Id::glMaterialfv,
                                      Id::glColorMaterial,
                                      Id::glLineStipple,
                                      Id::glPolygonStipple,
                                      Id::glClipPlane,
                                      Id::glProgramEnvParameter4fvARB,
                                      Id::glProgramLocalParameter4fvARB,
                                      Id::glProgramStringARB,
                                      Id::glNewList,
                                      Id::glEndList,
                                      Id::glDeleteLists});
}

// Has to cover each call that before or after has a branch for; one left out here keeps its plain
// slot and goes unseen.
template <Id id>
constexpr bool is_hooked() {
    return uniform_components<id>() != 0 || is_buffer_write<id>() || is_texture_write<id>() ||
           is_fixed_state_change<id>() || is_draw_target_change<id>() ||
           is_entry_point_one_of<id>({Id::glBindFramebufferEXT, Id::glDeleteFramebuffersEXT}) ||
           is_entry_point_one_of<id>({Id::glUniform1i, Id::glUniform1iARB, Id::glUseProgram, Id::glUseProgramObjectARB,
                                      Id::glLinkProgram, Id::glLinkProgramARB, Id::glDeleteProgram,
                                      Id::glDeleteObjectARB, Id::glDeleteBuffers, Id::glDeleteBuffersARB,
                                      Id::glDeleteTextures, Id::glReadPixels, Id::glFramebufferTexture2DEXT});
}

// F defaults to the slot's function pointer type, which the specialization takes apart into result
// and parameters. As id is a parameter too, entry points with equal signatures still get separate
// next pointers.
template <Id id, typename F = typename EntryPointSlot<id>::Type>
struct StampHook;

template <Id id, typename R, typename... A>
struct StampHook<id, R (*)(A...)> {
    // Set by install_hook before the slot is pointed at call, so call finds a function here.
    static inline R (*next)(A...) = nullptr;

    static R call(A... args) {
        before(args...);
        // A void result cannot be stored, so that case needs its own branch; in both, after runs
        // once the driver has returned and before the caller goes on.
        if constexpr (std::is_void_v<R>) {
            next(args...);
            after(args...);
        } else {
            R result = next(args...);
            after(args...);
            return result;
        }
    }

    // Holds the work that needs only the arguments, not the driver's outcome. The constexpr
    // branches are needed because each std::get fits only the signatures of its own calls.
    static void before(A... args) {
        const auto tuple = std::make_tuple(args...);
        if constexpr (uniform_components<id>() != 0) {
            // Vector calls take location, count and data; matrix calls add transpose before the
            // data, so four parameters mark a matrix.
            constexpr bool matrix = sizeof...(A) == 4;
            const GLint location = std::get<0>(tuple);
            const GLsizei count = std::get<1>(tuple);
            GLboolean transpose = GL_FALSE;
            if constexpr (matrix) {
                transpose = std::get<2>(tuple);
            }
            // A count of 2 with 4 components gives 2 * 4 * 4 = 32 bytes. A count of 0 or less, or
            // null data, gives 0 and records only the header.
            const void* const data = std::get<sizeof...(A) - 1>(tuple);
            const uint32_t size =
                count > 0 && data != nullptr ? static_cast<uint32_t>(count) * uniform_components<id>() * 4u : 0u;
            note_uniform(id, location, count, transpose, data, size);
        } else if constexpr (id == Id::glUniform1i || id == Id::glUniform1iARB) {
            const GLint value = std::get<1>(tuple);
            note_uniform(id, std::get<0>(tuple), 1, GL_FALSE, &value, sizeof(value));
        } else if constexpr (id == Id::glDeleteProgram || id == Id::glDeleteObjectARB) {
            programs.erase(static_cast<uint32_t>(std::get<0>(tuple)));
        } else if constexpr (id == Id::glDeleteBuffers || id == Id::glDeleteBuffersARB || id == Id::glDeleteTextures) {
            const GLsizei count = std::get<0>(tuple);
            const GLuint* const names = std::get<1>(tuple);
            // A deleted name gets a new stamp instead of losing its entry: GL may hand the name
            // out again, and a compare against the old object must then fail.
            auto& stamps = id == Id::glDeleteTextures ? texture_stamps : buffer_stamps;
            for (GLsizei index = 0; names != nullptr && index < count; ++index) {
                stamps[names[index]] = next_stamp();
                if constexpr (id == Id::glDeleteTextures) {
                    render_target_textures.erase(names[index]);
                }
            }
        } else if constexpr (is_fixed_state_change<id>()) {
            ++fixed_state_epoch;
        }
    }

    // Runs after the driver because a link has to be finished before its uniforms can be listed,
    // and because the tracked bindings should follow the call.
    static void after(A... args) {
        const auto tuple = std::make_tuple(args...);
        if constexpr (id == Id::glUseProgram || id == Id::glUseProgramObjectARB) {
            current_program = static_cast<uint32_t>(std::get<0>(tuple));
        } else if constexpr (id == Id::glLinkProgram) {
            note_link(std::get<0>(tuple));
        } else if constexpr (id == Id::glLinkProgramARB) {
            // No sampler lookup on this path: its uniforms stay unknown.
            programs.erase(static_cast<uint32_t>(std::get<0>(tuple)));
        } else if constexpr (is_buffer_write<id>()) {
            stamp_bound_buffer(std::get<0>(tuple));
        } else if constexpr (is_texture_write<id>()) {
            stamp_bound_texture(std::get<0>(tuple));
        } else if constexpr (id == Id::glReadPixels) {
            // With a pack buffer bound, glReadPixels writes into that buffer instead of client
            // memory.
            const uint32_t pack = query_binding(GL_PIXEL_PACK_BUFFER_BINDING);
            if (pack != 0) {
                buffer_stamps[pack] = next_stamp();
            }
        } else if constexpr (id == Id::glFramebufferTexture2DEXT) {
            const uint32_t texture = std::get<3>(tuple);
            if (texture != 0) {
                render_target_textures.insert(texture);
                texture_stamps[texture] = next_stamp();
            }
        } else if constexpr (id == Id::glBindFramebufferEXT) {
            if (std::get<0>(tuple) == GL_FRAMEBUFFER_EXT) {
                bind_draw_framebuffer(std::get<1>(tuple));
            }
        } else if constexpr (id == Id::glDeleteFramebuffersEXT) {
            const GLsizei count = std::get<0>(tuple);
            const GLuint* const names = std::get<1>(tuple);
            for (GLsizei index = 0; names != nullptr && index < count; ++index) {
                // GL goes back to frame buffer 0 when the bound one is deleted, without a bind
                // call that the hooks could see.
                if (names[index] == draw_framebuffer && draw_framebuffer != 0) {
                    bind_draw_framebuffer(0);
                }
            }
        }
        // Stands outside the chain above because glFramebufferTexture2DEXT needs both its own
        // branch and this one. While the window is bound its stamp stays as it is.
        if constexpr (is_draw_target_change<id>()) {
            if (draw_framebuffer != 0) {
                draw_target_stamp = next_stamp();
            }
        }
    }
};

template <Id id>
void install_hook(bool& wrapped) {
    if constexpr (is_hooked<id>()) {
        using Hook = StampHook<id>;
        auto& slot = EntryPointSlot<id>::of(gl);
        // An empty slot stays empty, so null checks on it keep working. Wrapping a slot that
        // already holds call would make next point to call itself and recurse without end.
        if (slot == nullptr || slot == &Hook::call) {
            return;
        }
        wrapped = true;
        Hook::next = slot;
        slot = &Hook::call;
    }
}

}  // namespace

// A cube map is bound as a whole, so a write to one face stamps the entire texture.
GLenum get_texture_binding_query(GLenum target) {
    switch (target) {
    case GL_TEXTURE_1D:
        return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_RECTANGLE_ARB:
        return GL_TEXTURE_BINDING_RECTANGLE_ARB;
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    default:
        return 0;
    }
}

// Visits the whole entry point list, with is_hooked picking the slots at compile time. A single
// newly wrapped slot is enough to trigger the reset below; if none was, nothing changes.
void install_object_stamp_hooks() {
    bool wrapped = false;
#define ZOLT_INSTALL_STAMP_HOOK(name, type) install_hook<Id::name>(wrapped);
    ZOLT_OPENGL_ENTRY_POINTS(ZOLT_INSTALL_STAMP_HOOK)
#undef ZOLT_INSTALL_STAMP_HOOK
    if (wrapped) {
        // Calls made through the slot before went unseen.
        ++generation;
        programs.clear();
        // Uniform calls are ignored from here until the next glUseProgram names a program.
        current_program = 0;
        // Taken to be bound still: the window at a context's start. Asking
        // GL here would call a driver not yet known to answer.
        window_target_stamp = next_stamp();
        // Passes the name already held, just to refresh draw_target_stamp.
        bind_draw_framebuffer(draw_framebuffer);
    }
}

uint64_t get_object_stamp_generation() {
    return generation;
}

uint64_t get_buffer_stamp(uint32_t name) {
    const auto found = buffer_stamps.find(name);
    return found != buffer_stamps.end() ? found->second : 0;
}

uint64_t get_texture_stamp(uint32_t name) {
    const auto found = texture_stamps.find(name);
    return found != texture_stamps.end() ? found->second : 0;
}

bool is_render_target_texture(uint32_t name) {
    return render_target_textures.count(name) != 0;
}

uint64_t get_fixed_state_epoch() {
    return fixed_state_epoch;
}

uint64_t get_draw_target_stamp() {
    return draw_target_stamp;
}

// Comes from the counter behind the object stamps, so it differs from those as well.
uint64_t take_unique_stamp() {
    return next_stamp();
}

// The pointer survives inserts of other programs, but not a relink or deletion of this one, nor an
// install that wraps a slot.
const ProgramUniformState* find_program_uniform_state(uint32_t program) {
    const auto found = programs.find(program);
    return found != programs.end() ? &found->second : nullptr;
}

// Walks the records as note_uniform does and takes the first integer of a match. A location set
// through both glUniform1i and glUniform1iv has two records and gives -1. The 0 for an unset
// location agrees with GL's initial value, so an untouched sampler reads unit 0.
int32_t get_program_uniform_integer(const ProgramUniformState& state, int32_t location) {
    int32_t value = 0;
    uint32_t found = 0;
    for (size_t at = 0; at < state.values.size();) {
        UniformHeader kept;
        std::memcpy(&kept, state.values.data() + at, sizeof(kept));
        const bool integer = kept.call == static_cast<uint16_t>(Id::glUniform1i) ||
                             kept.call == static_cast<uint16_t>(Id::glUniform1iARB) ||
                             kept.call == static_cast<uint16_t>(Id::glUniform1iv) ||
                             kept.call == static_cast<uint16_t>(Id::glUniform1ivARB);
        if (kept.location == location && integer && kept.size >= sizeof(int32_t)) {
            std::memcpy(&value, state.values.data() + at + sizeof(kept), sizeof(value));
            ++found;
        }
        at += sizeof(kept) + kept.size;
    }
    // Set by two kinds of call: which came last is not kept.
    return found > 1 ? -1 : value;
}

}  // namespace zolt::opengl

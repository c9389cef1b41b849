/*
 * Times a small lit scene in an off-screen GL target and turns the time into seconds per pixel and
 * pass. The work happens inside the callback given to run_in_probe_context, because the looked-up
 * entry points and the GL objects are only usable while that context is current. There the entry
 * points are loaded first, then the target, textures and program are built, one untimed round is
 * drawn, and the fastest of the timed rounds gives the result. A failed step leaves the optional
 * empty.
 */
#include "platform/launcher/drawing_rate_probe.h"

// Declared only for their types: every entry point is looked up in the
// probe's context.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/launcher/opengl_probe.h"

namespace zolt::platform {
namespace {

// The floor's corners land on (-1, -1), (1, -1), (-1, 1) and (1, 1) after the division by w, so it
// covers the whole target. The rate relies on this: it counts target_size * target_size pixels for
// each pass.
constexpr GLsizei target_size = 512;
constexpr GLsizei texture_size = 256;
constexpr uint32_t passes_per_round = 6;
constexpr uint32_t timed_rounds = 3;
constexpr GLfloat anisotropy = 4.0f;

// The floor: near edge at the bottom of the target, far edge four times as
// far, so that the textures are read at a slant as a floor's are.
constexpr GLfloat floor_vertices[] = {
    // clip x, y, z, w; texture s, t
    -1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 8, 0, -4, 4, 3, 4, 0, 32, 4, 4, 3, 4, 8, 32,
};

// As the game's point light over a normal-mapped surface.
constexpr const char* vertex_source = R"(
attribute vec4 position;
attribute vec2 coordinates;
varying vec2 texture_coordinates;
varying vec3 to_light;
void main() {
    gl_Position = position;
    texture_coordinates = coordinates;
    to_light = vec3(0.5 - position.x / position.w, 2.0, 1.0 - position.y / position.w);
}
)";

// The surface normal n is constant, so t comes out as (1, 0, 0) and b as (0, 1, 0), but the
// arithmetic is still written out in full for its cost. light.w is the reciprocal of the light's
// range: with 0.05 the falloff reaches 0 at distance 20, and at distance 2 it is 1 - 2 * 0.05 =
// 0.9, so the floor is lit throughout.
constexpr const char* fragment_source = R"(
uniform sampler2D diffuse_texture;
uniform sampler2D normal_texture;
uniform vec4 light;
varying vec2 texture_coordinates;
varying vec3 to_light;
void main() {
    vec3 n = vec3(0.0, 0.0, 1.0);
    vec3 t = normalize(vec3(1.0, 0.0, 0.0) - n * n.x);
    vec3 b = cross(n, t);
    vec3 m = texture2D(normal_texture, texture_coordinates).xyz * 2.0 - 1.0;
    vec3 normal = normalize(t * m.x + b * m.y + n * m.z);
    float light_distance = length(to_light);
    float falloff = clamp(1.0 - light_distance * light.w, 0.0, 1.0);
    float cosine = max(dot(normal, to_light / max(light_distance, 0.0001)), 0.0);
    vec3 diffuse = texture2D(diffuse_texture, texture_coordinates).rgb;
    gl_FragColor = vec4(light.rgb * (falloff * cosine) * diffuse, 1.0);
}
)";

// The one list of entry points, expanded once into the members of ProbeGl and once into the
// lookups of load. A function added here gets both; its name must be exact, since it is also the
// string that is looked up.
#define PROBE_GL_FUNCTIONS(X)     \
    X(glGetString)                \
    X(glGetError)                 \
    X(glGenTextures)              \
    X(glDeleteTextures)           \
    X(glBindTexture)              \
    X(glActiveTexture)            \
    X(glTexImage2D)               \
    X(glTexParameteri)            \
    X(glTexParameterf)            \
    X(glGenerateMipmap)           \
    X(glGenFramebuffers)          \
    X(glDeleteFramebuffers)       \
    X(glBindFramebuffer)          \
    X(glFramebufferTexture2D)     \
    X(glGenRenderbuffers)         \
    X(glDeleteRenderbuffers)      \
    X(glBindRenderbuffer)         \
    X(glRenderbufferStorage)      \
    X(glFramebufferRenderbuffer)  \
    X(glCheckFramebufferStatus)   \
    X(glCreateShader)             \
    X(glShaderSource)             \
    X(glCompileShader)            \
    X(glGetShaderiv)              \
    X(glDeleteShader)             \
    X(glCreateProgram)            \
    X(glAttachShader)             \
    X(glBindAttribLocation)       \
    X(glLinkProgram)              \
    X(glGetProgramiv)             \
    X(glUseProgram)               \
    X(glDeleteProgram)            \
    X(glGetUniformLocation)       \
    X(glUniform1i)                \
    X(glUniform4f)                \
    X(glVertexAttribPointer)      \
    X(glEnableVertexAttribArray)  \
    X(glDisableVertexAttribArray) \
    X(glViewport)                 \
    X(glClear)                    \
    X(glEnable)                   \
    X(glDisable)                  \
    X(glDepthFunc)                \
    X(glBlendFunc)                \
    X(glDrawArrays)               \
    X(glFinish)

// A table of function pointers named after the GL functions they hold. The leading :: in
// decltype(&::name) is needed to reach the global declaration, as the member of the same name
// would hide it.
struct ProbeGl {
#define PROBE_GL_MEMBER(name) decltype(&::name) name = nullptr;
    PROBE_GL_FUNCTIONS(PROBE_GL_MEMBER)
#undef PROBE_GL_MEMBER

    bool load(GlProcLookup get_proc) {
        // A missing entry does not stop the loop; it only turns the result false, and the caller
        // must then use none of the pointers.
        bool complete = true;
#define PROBE_GL_LOAD(name)                                      \
    name = reinterpret_cast<decltype(&::name)>(get_proc(#name)); \
    complete = complete && name != nullptr;
        PROBE_GL_FUNCTIONS(PROBE_GL_LOAD)
#undef PROBE_GL_LOAD
        return complete;
    }
};

#undef PROBE_GL_FUNCTIONS

// A texture of fine detail, so that every level of it is read.
GLuint make_texture(const ProbeGl& gl, uint32_t seed, bool is_anisotropic) {
    // size_t comes first so that the whole product is computed in that type: 256 * 256 * 4 =
    // 262144 bytes.
    std::vector<uint8_t> texels(size_t{texture_size} * texture_size * 4);
    uint32_t state = seed;
    for (uint8_t& texel : texels) {
        // A linear congruential generator that relies on unsigned wrap-around. The top byte is
        // taken because the low bits of such a generator repeat after short periods. Seed 1 gives
        // the state 1015568748 and so a first byte of 60; a seed yields the same texture on every
        // run, which keeps measurements comparable.
        state = state * 1664525u + 1013904223u;
        texel = static_cast<uint8_t>(state >> 24);
    }
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_size, texture_size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    texels.data());
    // Must follow the upload of level 0. The minifying filter below reads the smaller levels, and
    // without them the texture would be incomplete and not sampled as intended.
    gl.glGenerateMipmap(GL_TEXTURE_2D);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Without the extension this parameter is a GL error, and the error check after the timed
    // rounds would then throw the measurement away.
    if (is_anisotropic) {
        gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    return texture;
}

// Returns a shader the caller must delete, or 0, with the failed shader already deleted.
GLuint compile(const ProbeGl& gl, GLenum kind, const char* source) {
    const GLuint shader = gl.glCreateShader(kind);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint make_program(const ProbeGl& gl) {
    const GLuint vertex = compile(gl, GL_VERTEX_SHADER, vertex_source);
    const GLuint fragment = compile(gl, GL_FRAGMENT_SHADER, fragment_source);
    GLuint program = 0;
    if (vertex != 0 && fragment != 0) {
        program = gl.glCreateProgram();
        gl.glAttachShader(program, vertex);
        gl.glAttachShader(program, fragment);
        // Locations take effect at the next link, so they are bound before it. 0 and 1 are the
        // slots that measure_with feeds with positions and texture coordinates.
        gl.glBindAttribLocation(program, 0, "position");
        gl.glBindAttribLocation(program, 1, "coordinates");
        gl.glLinkProgram(program);
        GLint linked = GL_FALSE;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            gl.glDeleteProgram(program);
            program = 0;
        }
    }
    // Attached shaders live on with the program.
    for (const GLuint shader : {vertex, fragment}) {
        // One shader may have compiled while the other failed, so each is checked by itself.
        if (shader != 0) {
            gl.glDeleteShader(shader);
        }
    }
    return program;
}

// Seconds of one round: the target cleared, then the passes, each added
// over the last where the floor is no nearer than before.
double draw_round(const ProbeGl& gl) {
    const auto start = std::chrono::steady_clock::now();
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (uint32_t pass = 0; pass < passes_per_round; ++pass) {
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // GL may merely queue the draws; waiting for them to finish makes the clock cover the drawing
    // and not just its submission.
    gl.glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs a current context with every entry point loaded. Sets the state it depends on, and gives
// no value when the program, the framebuffer or any GL call before the check fails.
std::optional<double> measure_with(const ProbeGl& gl, bool is_anisotropic) {
    GLuint colour = 0, depth = 0, frame_buffer = 0;
    gl.glGenTextures(1, &colour);
    gl.glBindTexture(GL_TEXTURE_2D, colour);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target_size, target_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The target has no smaller levels, while the default minifying filter expects them.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glGenRenderbuffers(1, &depth);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, target_size, target_size);
    gl.glGenFramebuffers(1, &frame_buffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Different seeds keep the two textures from being equal. Only the first, the diffuse one,
    // gets anisotropic filtering.
    const GLuint textures[] = {make_texture(gl, 1, is_anisotropic), make_texture(gl, 2, false)};
    const GLuint program = make_program(gl);

    std::optional<double> rate;
    if (program != 0 && gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl.glViewport(0, 0, target_size, target_size);
        gl.glUseProgram(program);
        // The array order decides the units: diffuse on 0 and normal on 1, matching the sampler
        // uniforms below. Those uniforms are set on the program in use, so glUseProgram has to
        // come first.
        for (GLint unit = 0; unit < 2; ++unit) {
            gl.glActiveTexture(GL_TEXTURE0 + unit);
            gl.glBindTexture(GL_TEXTURE_2D, textures[unit]);
        }
        gl.glUniform1i(gl.glGetUniformLocation(program, "diffuse_texture"), 0);
        gl.glUniform1i(gl.glGetUniformLocation(program, "normal_texture"), 1);
        gl.glUniform4f(gl.glGetUniformLocation(program, "light"), 0.3f, 0.25f, 0.2f, 0.05f);
        constexpr GLsizei stride = 6 * sizeof(GLfloat);
        // No vertex buffer is bound, so the pointers are plain memory addresses read at each draw.
        // A vertex is 6 floats: the position starts at float 0, the texture coordinates at float
        // 4.
        gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, floor_vertices);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, floor_vertices + 4);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        gl.glEnable(GL_DEPTH_TEST);
        // Every pass draws the same depths. GL_LEQUAL lets the later ones through; with GL_LESS
        // only the first of the six would be shaded and the rate would come out too low.
        gl.glDepthFunc(GL_LEQUAL);
        gl.glEnable(GL_BLEND);
        // Adds each pass to what is there, so every pixel also costs a read of the target.
        gl.glBlendFunc(GL_ONE, GL_ONE);
        // The first round builds the driver's code for the draw.
        draw_round(gl);
        double best = draw_round(gl);
        // Starts at 1 because the first timed round is already in best, which makes three in all.
        // The minimum is kept since other work on the machine can only lengthen a round.
        for (uint32_t round = 1; round < timed_rounds; ++round) {
            best = std::min(best, draw_round(gl));
        }
        // GL keeps an error until it is asked for, so this also catches failures from building the
        // textures and the target.
        if (gl.glGetError() == GL_NO_ERROR && best > 0) {
            // 512 * 512 * 6 = 1572864 pixel passes; a best round of 0.01572864 seconds gives a
            // rate of 0.00000001.
            const double pixel_passes = double{target_size} * target_size * passes_per_round;
            rate = best / pixel_passes;
        }
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisableVertexAttribArray(0);
        gl.glDisableVertexAttribArray(1);
        gl.glUseProgram(0);
        gl.glDeleteProgram(program);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &frame_buffer);
    gl.glDeleteRenderbuffers(1, &depth);
    gl.glDeleteTextures(2, textures);
    gl.glDeleteTextures(1, &colour);
    return rate;
}

}  // namespace

std::optional<double> measure_drawing_rate() {
    std::optional<double> rate;
    // The callback runs before this call returns, so capturing rate by reference is sound. The
    // call's own result is not needed: without a context, rate simply stays empty.
    run_in_probe_context([&rate](GlProcLookup get_proc) {
        ProbeGl gl;
        if (!gl.load(get_proc)) {
            return;
        }
        const auto* extensions = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
        // The extensions come as one space-separated string; a null one counts as not having the
        // filter.
        const bool is_anisotropic =
            extensions != nullptr &&
            std::string_view(extensions).find("GL_EXT_texture_filter_anisotropic") != std::string_view::npos;
        rate = measure_with(gl, is_anisotropic);
    });
    return rate;
}

}  // namespace zolt::platform

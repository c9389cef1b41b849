/*
 * Owns one frame-buffer object and switches rendering between it and the window.
 * framebuffer_object_initialize must succeed first; choose_shadowmap_size then probes sizes and
 * formats by creating a real depth texture and attaching it through the same path that a shadow
 * pass uses. The outcome is kept in framebuffer_state, and the texture that passed waits in
 * probed_texture until it is taken or released. Both activate functions share activate_texture,
 * and framebuffer_object_deactivate undoes either.
 */
#include "libs/opengl/shadowmap_framebuffer.h"

#include <algorithm>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_config.h"
#include "libs/opengl/opengl_error.h"

namespace zolt::opengl {

namespace {

constexpr uint32_t shadowmap_attached = 2;
constexpr uint32_t colour_texture_attached = 3;
constexpr uint32_t probe_report_variant = 1;

// The attachment kind in here must follow what is really attached, because deactivation relies on
// it.
FramebufferObjectState framebuffer_state;
// Sizing the level is nearly all a probe costs (a software driver zeroes
// it), so the texture that passed is kept for the first shadow map.
GLuint probed_texture = 0;

// A complete status alone is not enough: an error raised by one of the setup calls fails the
// attachment too.
bool evaluate_fbo_setup_result(uint32_t report_variant) {
    const GLenum status = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // Two call sites, so that a report tells the size probe from a shadow pass.
    uint32_t errors = 0;
    if (report_variant == probe_report_variant) {
        errors = ZOLT_SKIP_OPENGL_ERRORS();
    } else {
        errors = ZOLT_SKIP_OPENGL_ERRORS();
    }
    return status == GL_FRAMEBUFFER_COMPLETE_EXT && errors == 0;
}

// The depth bits that a texture of the format really has, as the shadow code
// counts them: a multiple of 32 above 16 bits, the format's default when the
// driver reports less than 16.
uint32_t count_depth_bits(GLint reported_bits, uint32_t default_bits) {
    // A reported 24 gives (24 + 31) / 32 * 32 = 32, a reported 16 stays 16, and a reported 0 gives
    // the default.
    if (reported_bits > 16) {
        return (static_cast<uint32_t>(reported_bits) + 31) / 32 * 32;
    }
    if (reported_bits < 16) {
        return default_bits;
    }
    return 16;
}

// Writes depth_bits and kept only on success, when the texture passes to the caller. The failure
// paths delete whatever texture was made.
bool test_shadowmap(uint32_t size, GLenum format, uint32_t default_bits, uint32_t* depth_bits, GLuint* kept) {
    ZOLT_SKIP_OPENGL_ERRORS();
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    if (ZOLT_SKIP_OPENGL_ERRORS() > 0 || texture == 0) {
        if (texture != 0) {
            gl.glDeleteTextures(1, &texture);
        }
        return false;
    }
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 1.0f);
    // Sampling then returns the result of a depth comparison instead of the stored depth, which is
    // what ARB_shadow provides.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    const GLsizei extent = static_cast<GLsizei>(size);
    // The null data reserves the level without uploading anything. The format is a request, so the
    // depth size is read back afterwards.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), extent, extent, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                    nullptr);
    GLint reported_bits = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &reported_bits);
    const uint32_t bits = count_depth_bits(reported_bits, default_bits);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (ZOLT_SKIP_OPENGL_ERRORS() > 0) {
        gl.glDeleteTextures(1, &texture);
        return false;
    }
    // Creating the texture does not prove that it can be rendered to, so it is attached once for
    // real. Deactivating afterwards returns rendering to the window whether or not this worked.
    const bool complete = framebuffer_object_activate_shadowmap(texture, probe_report_variant);
    framebuffer_object_deactivate();
    if (!complete) {
        gl.glDeleteTextures(1, &texture);
        return false;
    }
    *depth_bits = bits;
    *kept = texture;
    return true;
}

// The state is written only after a pass, so a failed format leaves the cleared values from
// choose_shadowmap_size in place.
bool try_shadowmap_format(uint32_t size, GLenum format, uint32_t default_bits) {
    uint32_t bits = 0;
    GLuint texture = 0;
    if (!test_shadowmap(size, format, default_bits, &bits, &texture)) {
        return false;
    }
    probed_texture = texture;
    framebuffer_state.shadowmap_size = size;
    framebuffer_state.shadowmap_depth_format = format;
    framebuffer_state.shadowmap_depth_bits = bits;
    return true;
}

}  // namespace

const FramebufferObjectState& get_framebuffer_object_state() {
    return framebuffer_state;
}

// Errors are drained at the start so that the later checks see just the errors of the calls before
// them. The object is created here but gets its attachments when a texture is activated.
bool framebuffer_object_initialize() {
    ZOLT_SKIP_OPENGL_ERRORS();
    if (compatibility_fix_disable_fbo || !is_extension_present(Extension::EXT_framebuffer_object)) {
        return false;
    }
    GLint maximal_size = 0;
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maximal_size);
    if (ZOLT_SKIP_OPENGL_ERRORS() > 0 || maximal_size < 0) {
        return false;
    }
    framebuffer_state.maximal_renderbuffer_size = maximal_size;
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    if (ZOLT_SKIP_OPENGL_ERRORS() > 0 || framebuffer == 0) {
        if (framebuffer != 0) {
            gl.glDeleteFramebuffersEXT(1, &framebuffer);
        }
        return false;
    }
    framebuffer_state.framebuffer = framebuffer;
    return true;
}

// Deactivation comes first, so that the window's frame buffer is bound again and the texture
// detached before either object is deleted.
void framebuffer_object_shutdown() {
    framebuffer_object_deactivate();
    release_probed_shadowmap_texture();
    framebuffer_state.shadowmap_size = 0;
    framebuffer_state.shadowmap_depth_format = 0;
    framebuffer_state.shadowmap_depth_bits = 0;
    if (framebuffer_state.framebuffer != 0) {
        gl.glDeleteFramebuffersEXT(1, &framebuffer_state.framebuffer);
        framebuffer_state.framebuffer = 0;
    }
}

// Starts by dropping the earlier result, so a failure leaves the size at 0, the mark for
// unavailable shadow maps.
bool choose_shadowmap_size() {
    release_probed_shadowmap_texture();
    framebuffer_state.shadowmap_size = 0;
    framebuffer_state.shadowmap_depth_format = 0;
    framebuffer_state.shadowmap_depth_bits = 0;
    // The 64-bit copy keeps the comparison below signed, even against an unsigned 32-bit limit.
    const int64_t maximal_renderbuffer_size = framebuffer_state.maximal_renderbuffer_size;
    if (framebuffer_state.framebuffer == 0 || maximal_renderbuffer_size < minimal_shadowmap_size ||
        !is_extension_present(Extension::ARB_depth_texture) || !is_extension_present(Extension::ARB_shadow)) {
        return false;
    }
    uint32_t size = std::min(maximal_shadowmap_size, static_cast<uint32_t>(maximal_renderbuffer_size));
    // Size goes before precision: all formats are tried at one size before it is halved, so a
    // 16-bit map of 2048 wins over a 24-bit one of 1024. The test for a size above 0 ends the loop
    // even with a minimum of 0, as halving 0 would stay at 0.
    for (; size >= minimal_shadowmap_size && size > 0; size /= 2) {
        if (high_precision_shadowmaps && (try_shadowmap_format(size, GL_DEPTH_COMPONENT24, 32) ||
                                          try_shadowmap_format(size, GL_DEPTH_COMPONENT32, 32))) {
            return true;
        }
        if (try_shadowmap_format(size, GL_DEPTH_COMPONENT16, 16)) {
            return true;
        }
    }
    return false;
}

uint32_t take_probed_shadowmap_texture(uint32_t size, uint32_t depth_format) {
    if (probed_texture == 0 || size != framebuffer_state.shadowmap_size ||
        depth_format != framebuffer_state.shadowmap_depth_format) {
        return 0;
    }
    // Emptying the slot hands over the duty to delete; otherwise a later release would delete a
    // texture that its new owner still uses.
    const GLuint texture = probed_texture;
    probed_texture = 0;
    return texture;
}

void release_probed_shadowmap_texture() {
    if (probed_texture != 0) {
        gl.glDeleteTextures(1, &probed_texture);
        probed_texture = 0;
    }
}

namespace {

// Attaches the texture at one point and detaches the other, so that a map and
// a colour target never meet in one frame buffer.
bool activate_texture(uint32_t texture, uint32_t kind, GLenum point, GLenum other_point, GLenum buffer,
                      uint32_t report_variant) {
    if (framebuffer_state.framebuffer == 0) {
        return false;
    }
    // Starts from a detached state, so switching straight from one texture to another is allowed.
    framebuffer_object_deactivate();
    ZOLT_SKIP_OPENGL_ERRORS();
    // Set before the GL calls because framebuffer_object_deactivate returns at once when the kind
    // is 0, and the failure path below needs it to do its work.
    framebuffer_state.attachment_kind = kind;
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_state.framebuffer);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, other_point, GL_RENDERBUFFER_EXT, 0);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, texture, 0);
    // The draw and read buffers belong to the bound frame-buffer object, so they are set after
    // binding it. A shadow map passes GL_NONE, since without a colour attachment a named colour
    // buffer would make the object incomplete.
    gl.glDrawBuffer(buffer);
    gl.glReadBuffer(buffer);
    if (!evaluate_fbo_setup_result(report_variant)) {
        framebuffer_object_deactivate();
        return false;
    }
    return true;
}

}  // namespace

bool framebuffer_object_activate_shadowmap(uint32_t texture, uint32_t report_variant) {
    return activate_texture(texture, shadowmap_attached, GL_DEPTH_ATTACHMENT_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_NONE,
                            report_variant);
}

bool framebuffer_object_activate_colour(uint32_t texture, uint32_t report_variant) {
    return activate_texture(texture, colour_texture_attached, GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT,
                            GL_COLOR_ATTACHMENT0_EXT, report_variant);
}

void framebuffer_object_deactivate() {
    if (framebuffer_state.attachment_kind == 0) {
        return;
    }
    // Attaching renderbuffer 0 empties the point, also when it holds a texture.
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 0);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
    // These must run while the object is still bound: GL_COLOR_ATTACHMENT0_EXT is not a valid
    // buffer of the window's frame buffer.
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    framebuffer_state.attachment_kind = 0;
}

}  // namespace zolt::opengl

#pragma once
// The frame-buffer object that shadow maps (and colour textures drawn
// without the window, such as the glow's) are rendered into, and the choice
// of the shadow-map size and depth format made once at display start: the
// largest size from maximal_shadowmap_size down to minimal_shadowmap_size
// (halving) at which a depth texture can be attached completely. Needs
// GL_EXT_framebuffer_object, GL_ARB_depth_texture and GL_ARB_shadow. Every
// failure answers false and leaves no GL object behind; a success keeps the
// texture it attached, for the first shadow map. Rendering thread only.
#include <cstdint>

namespace zolt::opengl {

struct FramebufferObjectState {
    uint32_t framebuffer = 0;
    int32_t maximal_renderbuffer_size = 0;
    // 0 when shadow maps are unavailable.
    uint32_t shadowmap_size = 0;
    uint32_t shadowmap_depth_format = 0;
    uint32_t shadowmap_depth_bits = 0;
    // 0 nothing attached, 2 a shadow-map texture, 3 a colour texture.
    uint32_t attachment_kind = 0;
};

const FramebufferObjectState& get_framebuffer_object_state();

// Off with compatibility_fix_disable_fbo.
bool framebuffer_object_initialize();
void framebuffer_object_shutdown();
bool choose_shadowmap_size();
// The texture the chosen size was proven with, when it has this size and
// depth format: the caller owns it from now on. 0 when there is none (taken,
// released, or another size or format asked for).
uint32_t take_probed_shadowmap_texture(uint32_t size, uint32_t depth_format);
// Deletes the proven texture when nothing took it.
void release_probed_shadowmap_texture();

// Renders into the depth texture from now on, without a colour buffer.
// report_variant only chooses the source line that a GL error is reported at.
bool framebuffer_object_activate_shadowmap(uint32_t texture, uint32_t report_variant);
// Renders into the colour texture from now on, without depth or stencil: a
// pass whose result only feeds a texture then needs no copy of the window.
bool framebuffer_object_activate_colour(uint32_t texture, uint32_t report_variant);
// Back to the window's frame buffer; nothing when nothing is attached.
void framebuffer_object_deactivate();

}  // namespace zolt::opengl

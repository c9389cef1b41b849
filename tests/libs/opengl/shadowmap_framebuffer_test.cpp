/*
 * Checks how a shadow map size and depth format are probed, and how textures are attached to the
 * frame buffer object and released again. The fixture routes glTexImage2D and glGenTextures
 * through wrappers that note the widths tried and the names made, so a test can follow the probing
 * and look for textures left behind. Other replacements change what the driver answers, to force a
 * low size limit, odd depth bits or an incomplete frame buffer. Tests call
 * framebuffer_object_initialize before they choose a size or activate a texture, and read the
 * outcome from the shared FramebufferObjectState.
 */
#include "libs/opengl/shadowmap_framebuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_config.h"
#include "platform/display/egl_test_context.h"
#include "support/gl_context.h"

namespace zolt::opengl {
namespace {

using test::ScopedValue;

// Widths in upload order. Textures that a test uploads itself through gl are noted here too.
std::vector<GLsizei> tried_sizes;
std::vector<GLuint> generated_textures;
// Read at the moment of the query, so a test can change the answer without installing the function
// again.
GLint faked_depth_bits = -1;
decltype(gl.glTexImage2D) real_tex_image = nullptr;
decltype(gl.glGenTextures) real_gen_textures = nullptr;
decltype(gl.glGetIntegerv) real_get_integer = nullptr;
decltype(gl.glGetTexLevelParameteriv) real_get_level_parameter = nullptr;

void note_tex_image(GLenum target, GLint level, GLint format, GLsizei width, GLsizei height, GLint border,
                    GLenum pixel_format, GLenum type, const void* pixels) {
    tried_sizes.push_back(width);
    real_tex_image(target, level, format, width, height, border, pixel_format, type, pixels);
}

void note_gen_textures(GLsizei count, GLuint* textures) {
    // The real call fills in the names, so it has to run before they are copied.
    real_gen_textures(count, textures);
    generated_textures.insert(generated_textures.end(), textures, textures + count);
}

void get_integer_with_small_renderbuffers(GLenum name, GLint* value) {
    // The real answer is fetched first, so queries for other names keep their true values and only
    // the size limit is replaced.
    real_get_integer(name, value);
    if (name == GL_MAX_RENDERBUFFER_SIZE_EXT) {
        *value = 2048;
    }
}

void get_faked_depth_bits(GLenum target, GLint level, GLenum name, GLint* value) {
    real_get_level_parameter(target, level, name, value);
    if (name == GL_TEXTURE_DEPTH_SIZE) {
        *value = faked_depth_bits;
    }
}

// Textures are still created and attached for real; only the verdict is bad. That drives the code
// through its failure path with real objects to release.
GLenum never_complete(GLenum) {
    return GL_FRAMEBUFFER_UNSUPPORTED_EXT;
}

class ShadowmapFramebuffer : public test::GlContextTest {
protected:
    void SetUp() override {
        test::GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        tried_sizes.clear();
        generated_textures.clear();
        // The real entries are saved before any are replaced. The two query functions stay in
        // place for now, but are saved here so that a test can install a fake that forwards to
        // them.
        real_tex_image = gl.glTexImage2D;
        real_gen_textures = gl.glGenTextures;
        real_get_integer = gl.glGetIntegerv;
        real_get_level_parameter = gl.glGetTexLevelParameteriv;
        gl.glTexImage2D = &note_tex_image;
        gl.glGenTextures = &note_gen_textures;
    }

    void expect_no_texture_left() {
        const auto is_texture =
            reinterpret_cast<GLboolean (*)(GLuint)>(platform::EglTestContext::get_proc_address("glIsTexture"));
        // Names a test generated itself count as well, so it has to delete them before calling
        // this. glIsTexture also answers GL_FALSE for a name that was generated but not yet bound.
        for (GLuint texture : generated_textures) {
            EXPECT_EQ(is_texture(texture), GL_FALSE) << texture;
        }
    }

    static GLint get_integer(GLenum name) {
        // A rejected query leaves the value at zero, so a check for zero cannot tell it from a
        // real zero.
        GLint value = 0;
        gl.glGetIntegerv(name, &value);
        return value;
    }
};

TEST_F(ShadowmapFramebuffer, OnLlvmpipeTheDefaultsGive4096With16Bits) {
    ASSERT_TRUE(framebuffer_object_initialize());
    const FramebufferObjectState& state = get_framebuffer_object_state();
    EXPECT_NE(state.framebuffer, 0u);
    // This limit is the software driver's own; another driver may report a different one and fail
    // here.
    EXPECT_EQ(state.maximal_renderbuffer_size, 16384);
    ASSERT_TRUE(choose_shadowmap_size());
    EXPECT_EQ(state.shadowmap_size, 4096u);
    EXPECT_EQ(state.shadowmap_depth_format, static_cast<uint32_t>(GL_DEPTH_COMPONENT16));
    EXPECT_EQ(state.shadowmap_depth_bits, 16u);
    // The first size passes, so there is one upload and no halving.
    EXPECT_EQ(tried_sizes, std::vector<GLsizei>{4096});
    EXPECT_EQ(state.attachment_kind, 0u);
    // Probing binds the frame buffer object. If it stayed bound, later drawing would miss the
    // window.
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The texture that passed is kept for the first shadow map: given once,
    // and only for the chosen size and format.
    ASSERT_EQ(generated_textures.size(), 1u);
    // The two mismatched requests come first on purpose: they must answer 0 without giving up the
    // texture, which the matching request then still receives.
    EXPECT_EQ(take_probed_shadowmap_texture(2048, GL_DEPTH_COMPONENT16), 0u);
    EXPECT_EQ(take_probed_shadowmap_texture(4096, GL_DEPTH_COMPONENT24), 0u);
    GLuint kept = take_probed_shadowmap_texture(4096, GL_DEPTH_COMPONENT16);
    EXPECT_EQ(kept, generated_textures.front());
    EXPECT_EQ(take_probed_shadowmap_texture(4096, GL_DEPTH_COMPONENT16), 0u);
    // Taking the texture hands over its ownership, so the caller deletes it.
    gl.glDeleteTextures(1, &kept);
    expect_no_texture_left();

    // Choosing again or shutting down deletes a texture nobody took.
    ASSERT_TRUE(choose_shadowmap_size());
    ASSERT_TRUE(choose_shadowmap_size());
    // One texture from the first choice and one from each of the two repeats. The second repeat
    // has to delete what the first left, and shutdown deletes the last.
    EXPECT_EQ(generated_textures.size(), 3u);
    framebuffer_object_shutdown();
    expect_no_texture_left();
    EXPECT_EQ(state.framebuffer, 0u);
    EXPECT_EQ(state.shadowmap_size, 0u);
    EXPECT_EQ(state.shadowmap_depth_format, 0u);
}

TEST_F(ShadowmapFramebuffer, DepthBitsAreCountedAsTheShadowCodeSeesThem) {
    ScopedValue<bool> high_precision(high_precision_shadowmaps, true);
    // The size does not matter to this test, so the cap keeps the probed textures small.
    ScopedValue<uint32_t> largest(maximal_shadowmap_size, 512u);
    ASSERT_TRUE(framebuffer_object_initialize());
    const FramebufferObjectState& state = get_framebuffer_object_state();
    ASSERT_TRUE(choose_shadowmap_size());
    EXPECT_EQ(state.shadowmap_depth_format, static_cast<uint32_t>(GL_DEPTH_COMPONENT24));
    // The counts expected in this test are 16 for 16 bits, 32 for 24 and 64 for 33: the power of
    // two at or above the number the driver gives.
    EXPECT_EQ(state.shadowmap_depth_bits, 32u);

    // Installed after the first choice, which was meant to see the driver's true depth bits.
    gl.glGetTexLevelParameteriv = &get_faked_depth_bits;
    // A driver that reports zero bits gives no usable answer, so the count follows the format: 32
    // for the 24-bit one and 16 for the 16-bit one.
    faked_depth_bits = 0;
    ASSERT_TRUE(choose_shadowmap_size());
    EXPECT_EQ(state.shadowmap_depth_bits, 32u);
    // Assigned directly, as the guard at the top of the test puts the old value back at its end.
    high_precision_shadowmaps = false;
    ASSERT_TRUE(choose_shadowmap_size());
    EXPECT_EQ(state.shadowmap_depth_format, static_cast<uint32_t>(GL_DEPTH_COMPONENT16));
    EXPECT_EQ(state.shadowmap_depth_bits, 16u);
    // One bit past 32 is enough to move the count up to 64.
    faked_depth_bits = 33;
    ASSERT_TRUE(choose_shadowmap_size());
    EXPECT_EQ(state.shadowmap_depth_bits, 64u);
}

TEST_F(ShadowmapFramebuffer, FailingSizesAreHalvedDownToTheSmallestAndLeaveNothing) {
    // This must precede initialization, which stores the renderbuffer limit in the state.
    gl.glGetIntegerv = &get_integer_with_small_renderbuffers;
    ScopedValue<decltype(gl.glCheckFramebufferStatusEXT)> incomplete(gl.glCheckFramebufferStatusEXT, &never_complete);
    ASSERT_TRUE(framebuffer_object_initialize());
    EXPECT_FALSE(choose_shadowmap_size());
    // The limit of 2048 lowers the usual start of 4096. Each failure halves the size, giving 1024
    // and 512, and the next half, 256, would fall below the minimum.
    EXPECT_EQ(tried_sizes, (std::vector<GLsizei>{2048, 1024, 512}));
    EXPECT_EQ(get_framebuffer_object_state().shadowmap_size, 0u);
    EXPECT_EQ(get_framebuffer_object_state().attachment_kind, 0u);
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    expect_no_texture_left();

    // The earlier tries are forgotten so that an empty list means something. With a minimum of
    // 4096 above the limit of 2048 there is no size left to try.
    tried_sizes.clear();
    ScopedValue<uint32_t> smallest(minimal_shadowmap_size, 4096u);
    EXPECT_FALSE(choose_shadowmap_size());
    EXPECT_TRUE(tried_sizes.empty());
}

TEST_F(ShadowmapFramebuffer, NoFramebufferWhenSwitchedOffOrWithoutDepthTextures) {
    {
        // The guard ends with this block, so the initialization after it runs with frame buffers
        // allowed again.
        ScopedValue<bool> off(compatibility_fix_disable_fbo, true);
        EXPECT_FALSE(framebuffer_object_initialize());
        EXPECT_FALSE(choose_shadowmap_size());
        // No texture named 1 has been made here; the call must refuse before the name matters.
        EXPECT_FALSE(framebuffer_object_activate_shadowmap(1, 0));
        EXPECT_EQ(get_framebuffer_object_state().framebuffer, 0u);
    }
    ASSERT_TRUE(framebuffer_object_initialize());
    // Turned off after a successful initialization, which shows that choosing a size looks at the
    // extension flag itself.
    ScopedValue<bool> no_shadow(test::extension_flag(Extension::ARB_shadow), false);
    EXPECT_FALSE(choose_shadowmap_size());
    EXPECT_TRUE(tried_sizes.empty());
}

TEST_F(ShadowmapFramebuffer, AnActivatedShadowMapReceivesTheDepthAndTheWindowComesBack) {
    ASSERT_TRUE(framebuffer_object_initialize());
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 16, 16, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);

    ASSERT_TRUE(framebuffer_object_activate_shadowmap(texture, 0));
    // The values seen in these tests are 0 for nothing attached, 2 for a shadow map and 3 for a
    // colour texture.
    EXPECT_EQ(get_framebuffer_object_state().attachment_kind, 2u);
    gl.glViewport(0, 0, 16, 16);
    // Clearing is enough to write depth into the attached texture, so no geometry is needed.
    gl.glClearDepth(0.25);
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    framebuffer_object_deactivate();
    EXPECT_EQ(get_framebuffer_object_state().attachment_kind, 0u);
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    // A depth-only target has no colour buffer to draw into. The window has to draw to its back
    // buffer again, or later passes would show nothing.
    EXPECT_EQ(get_integer(GL_DRAW_BUFFER), GL_BACK);

    std::vector<float> depths(16 * 16);
    const auto get_tex_image =
        reinterpret_cast<decltype(&::glGetTexImage)>(platform::EglTestContext::get_proc_address("glGetTexImage"));
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    get_tex_image(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    // With 16 bits, 0.25 is stored as 16384 / 65535, about 0.250004, well within the tolerance.
    // The first and last texels stand for the whole map.
    EXPECT_NEAR(depths.front(), 0.25f, 1e-4f);
    EXPECT_NEAR(depths.back(), 0.25f, 1e-4f);

    // Without a depth attachment the frame buffer is incomplete.
    EXPECT_FALSE(framebuffer_object_activate_shadowmap(0, 0));
    // A failed activation has to undo its own binding, since the caller gets false and has no
    // reason to deactivate.
    EXPECT_EQ(get_framebuffer_object_state().attachment_kind, 0u);
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    gl.glDeleteTextures(1, &texture);
}

// A pass drawn into a colour texture leaves its colour there and nothing in
// the window; a shadow map activated next takes the frame buffer over whole.
TEST_F(ShadowmapFramebuffer, AnActivatedColourTextureReceivesTheColourAndTheWindowComesBack) {
    ASSERT_TRUE(framebuffer_object_initialize());
    GLuint textures[2] = {};
    gl.glGenTextures(2, textures);
    gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, textures[1]);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 16, 16, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glViewport(0, 0, 16, 16);
    // The window starts out opaque black, so any orange that leaks into it from the passes below
    // can be seen.
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    ASSERT_TRUE(framebuffer_object_activate_colour(textures[0], 0));
    EXPECT_EQ(get_framebuffer_object_state().attachment_kind, 3u);
    gl.glClearColor(1, 0.5f, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // Activated straight after the colour texture, with no deactivation between. The clear colour
    // is still orange, so a colour clear that reached the window would show in the pixel read at
    // the end.
    ASSERT_TRUE(framebuffer_object_activate_shadowmap(textures[1], 0));
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    framebuffer_object_deactivate();
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(get_integer(GL_DRAW_BUFFER), GL_BACK);

    std::vector<uint8_t> texels(16 * 16 * 4);
    const auto get_tex_image =
        reinterpret_cast<decltype(&::glGetTexImage)>(platform::EglTestContext::get_proc_address("glGetTexImage"));
    gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
    get_tex_image(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    // The last texel lies in the corner farthest from the origin. Its green value comes from 0.5 *
    // 255 = 127.5, stored as 128.
    EXPECT_EQ((std::vector<uint8_t>{texels.end() - 4, texels.end()}), (std::vector<uint8_t>{255, 128, 0, 255}));
    uint8_t window[4] = {};
    gl.glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, window);
    EXPECT_EQ((std::vector<uint8_t>{window, window + 4}), (std::vector<uint8_t>{0, 0, 0, 255}));

    EXPECT_FALSE(framebuffer_object_activate_colour(0, 0));
    EXPECT_EQ(get_framebuffer_object_state().attachment_kind, 0u);
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    gl.glDeleteTextures(2, textures);
}

}  // namespace
}  // namespace zolt::opengl

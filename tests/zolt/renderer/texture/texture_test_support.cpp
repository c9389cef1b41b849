/*
 * Builds the GL world that texture tests run in and draws their textures so that pixels can be
 * read back. A test fills fixtures, passes them to open_world, which writes the packs and
 * registers the servers, then draws and reads pixels. Two flags at file scope record what the
 * current world has set up; they outlive the fixture object, so TearDown resets them for the next
 * test. Each draw goes through the texture server's unit 0 and leaves the viewport on the whole
 * surface again.
 */
#include "zolt/renderer/texture/texture_test_support.h"

#include "libs/opengl/shadowmap_framebuffer.h"
#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/shaders/shader_library_format.h"

namespace zolt::renderer::test_support {

// With one level and one face, make_surfaces calls the filler once, for a single four-byte
// surface. Red and blue swap places on the way in: the colour {255, 0, 0, 128} is stored as 0, 0,
// 255, 128.
TextureFixture make_one_texel(uint32_t id, const uint8_t (&rgba)[4]) {
    TextureFixture fixture;
    fixture.id = id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = fixture.height = 1;
    fixture.surfaces =
        make_surfaces(fixture.format, 1, 1, 1, [&](uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* element) {
            // B, G, R, A bytes.
            element[0] = rgba[2];
            element[1] = rgba[1];
            element[2] = rgba[0];
            element[3] = rgba[3];
        });
    return fixture;
}

using opengl::gl;

namespace {

// The texels as they are, whatever state the library's default pass left.
void disable_fragment_tests() {
    // Blending would mix the texel with what is already there, and the depth, stencil or alpha
    // test could drop it, so a pixel read back would no longer equal the texel.
    for (const GLenum capability : {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE, GL_STENCIL_TEST}) {
        gl.glDisable(capability);
    }
}

}  // namespace

namespace {
// Whether the world made the shadow-map frame buffer itself, for the shader
// library's hardware check alone.
bool has_own_framebuffer = false;
bool has_library_pack = false;
}  // namespace

void TextureWorld::SetUp() {
    GlContextTest::SetUp();
    // A skip in the base class only marks the test and returns, so this override has to leave by
    // itself. io_started_ then stays false, and TearDown does not stop a thread that was never
    // started.
    if (IsSkipped()) {
        return;
    }
    io::start_io_thread();
    io_started_ = true;
}

void TextureWorld::TearDown() {
    // Undoes open_world in reverse: the texture server goes before the resource server it was
    // registered over, and the IO thread stops after both. Each step is guarded, because a test
    // may have skipped or left the texture server unregistered.
    if (texture_server.is_registered()) {
        texture_server.unregister_server();
    }
    if (core::resource_server.is_registered()) {
        core::resource_server.unregister_server();
    }
    if (io_started_) {
        io::stop_io_thread();
    }
    opengl::framebuffer_object_shutdown();
    has_own_framebuffer = false;
    has_library_pack = false;
    rendering_command_hooks = RenderingCommandHooks{};
    GlContextTest::TearDown();
}

void TextureWorld::open_world(const std::vector<TextureFixture>& textures, bool register_textures) {
    tools::PackDescription pack;
    for (const TextureFixture& texture : textures) {
        add_texture(pack, texture);
    }
    // extra_resources_ and library_override_ are read here, so a test must fill them before it
    // calls open_world.
    pack.resources.insert(pack.resources.end(), extra_resources_.begin(), extra_resources_.end());
    // Once per world: a pack listed twice would hold the library twice.
    if (!has_library_pack) {
        tools::PackDescription library_pack;
        if (library_override_.empty()) {
            add_shader_library(library_pack);
        } else {
            library_pack.resources.push_back(
                test::make_resource(shader_library::shader_library_resource_id, library_override_));
        }
        packs_.add_pack("shader_library.pack", library_pack);
        has_library_pack = true;
    }
    packs_.add_pack("textures.pack", pack);
    // Both packs and their list are written before the resource server registers.
    packs_.write_pack_list();
    core::resource_server.register_server();
    if (register_textures) {
        register_texture_server();
    }
}

void TextureWorld::add_shader_library(tools::PackDescription& pack) {
    Bytes library;
    std::string error;
    EXPECT_TRUE(tools::compile_shader_library_file(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/shaders/library.json",
                                                   &library, &error))
        << error;
    pack.resources.push_back(test::make_resource(shader_library::shader_library_resource_id, library));
}

void TextureWorld::register_texture_server() {
    // Shadow maps the test did not ask for stay without render targets.
    if (opengl::get_framebuffer_object_state().framebuffer == 0) {
        EXPECT_TRUE(opengl::framebuffer_object_initialize() && opengl::choose_shadowmap_size());
        // The flag stays set until TearDown. A second registration in the same test finds the
        // frame buffer present and skips this branch, yet still holds shadowmaps_enabled at 0.
        has_own_framebuffer = true;
    }
    test::ScopedValue<uint32_t> shadowmaps(shadowmaps_enabled, has_own_framebuffer ? 0 : shadowmaps_enabled);
    texture_server.register_server();
}

void TextureWorld::draw_texture(TextureObject* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    texture_server.request_texture(0, texture);
    texture_server.commit_texture_units(0, 0);
    // Read from the texture because fixed-function texturing has to be enabled for the target that
    // is bound. The quad spans -1 to 1 both ways, so the viewport alone places it, and texture
    // coordinate (0, 0) falls on the rectangle's lower left corner.
    const uint32_t target = texture->get_gl_target();
    gl.glViewport(x, y, width, height);
    disable_fragment_tests();
    gl.glEnable(target);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0.0f, 0.0f);
    gl.glVertex2f(-1.0f, -1.0f);
    gl.glTexCoord2f(1.0f, 0.0f);
    gl.glVertex2f(1.0f, -1.0f);
    gl.glTexCoord2f(1.0f, 1.0f);
    gl.glVertex2f(1.0f, 1.0f);
    gl.glTexCoord2f(0.0f, 1.0f);
    gl.glVertex2f(-1.0f, 1.0f);
    gl.glEnd();
    gl.glDisable(target);
    gl.glViewport(0, 0, GlContextTest::width, GlContextTest::height);
}

void TextureWorld::draw_cube_direction(TextureObject* texture, int32_t x, int32_t y, float dx, float dy, float dz) {
    texture_server.request_texture(0, texture);
    texture_server.commit_texture_units(0, 0);
    gl.glViewport(x, y, 4, 4);
    disable_fragment_tests();
    gl.glEnable(GL_TEXTURE_CUBE_MAP);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glBegin(GL_QUADS);
    for (const auto& [vx, vy] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
        // All four corners carry the same direction, so interpolation leaves it constant and the
        // whole 4 x 4 rectangle samples one spot. The direction (1, 0, 0), for example, gives the
        // centre of the +x face.
        gl.glMultiTexCoord3f(GL_TEXTURE0, dx, dy, dz);
        gl.glVertex2f(vx, vy);
    }
    gl.glEnd();
    gl.glDisable(GL_TEXTURE_CUBE_MAP);
    gl.glViewport(0, 0, GlContextTest::width, GlContextTest::height);
}

Pixel TextureWorld::read_pixel(int32_t x, int32_t y) const {
    Pixel pixel{};
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Coordinates count from the lower left corner. The bytes arrive as red, green, blue, alpha,
    // the order make_one_texel takes and not the order it stores.
    gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

void TextureWorld::run_frame(TextureObject* drawn) {
    issue_rendering_command(render_frame_command);
    // With null the frame runs without any texture being drawn.
    if (drawn != nullptr) {
        draw_texture(drawn, 0, 0, 64, 64);
    }
}

}  // namespace zolt::renderer::test_support

#pragma once
// Fonts for tests: fixture fonts written by the content builder's own font
// writer, and a GL world with the overlay, font and string servers over a
// pack that holds them.
#include <cstring>
#include <map>
#include <vector>

#include "support/child_process.h"
#include "zcontent/lib/font_resource_writer.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/renderer/backend/rendering_command.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/texture/texture_test_support.h"

namespace zolt::renderer::test_support {

constexpr uint32_t fixture_glyph_texture_id = 0x20007800;
constexpr uint32_t fixture_glyph_texture_width = 64;
constexpr uint32_t fixture_glyph_texture_height = 16;

// Every printable ASCII unit and U+007F: advance 6, a 4 x 8 white rectangle
// at (8, 4), pivot (0, 2); line height 10, ascent 8, descent 2, space 4.
// Page 1 is present with only U+0141.
struct FixtureFont {
    FontMetrics metrics{fixture_glyph_texture_id, 10, 8, 2, 4};
    uint8_t advance = 6;
    int8_t extra_advance = 0;
};

inline GlyphRecord make_fixture_glyph(const FixtureFont& font) {
    GlyphRecord record{};
    record.advance = font.advance;
    record.extra_advance = font.extra_advance;
    record.texture_width = 4;
    record.texture_height = 8;
    record.texture_x = 8;
    record.texture_y = 4;
    record.pivot_x = 0;
    record.pivot_y = 2;
    record.quad_width = 4.0f;
    record.quad_height = 8.0f;
    return record;
}

inline std::map<uint16_t, GlyphRecord> make_fixture_glyphs(const FixtureFont& font) {
    std::map<uint16_t, GlyphRecord> glyphs;
    for (uint16_t unit = 0x21; unit <= 0x7F; ++unit) {
        glyphs[unit] = make_fixture_glyph(font);
    }
    glyphs[0x0141] = make_fixture_glyph(font);
    return glyphs;
}

inline Bytes make_fixture_font(const FixtureFont& font = {}) {
    return tools::write_font_resource(font.metrics, make_fixture_glyphs(font));
}

inline TextureFixture make_glyph_texture(uint32_t id = fixture_glyph_texture_id,
                                         uint32_t width = fixture_glyph_texture_width,
                                         uint32_t height = fixture_glyph_texture_height) {
    TextureFixture fixture;
    fixture.id = id;
    fixture.format =
        make_texture_format(TexelFormat::luminance8_alpha8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = width;
    fixture.height = height;
    fixture.surfaces =
        make_surfaces(fixture.format, width, height, 1, [](uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* texel) {
            texel[0] = 255;
            texel[1] = 255;
        });
    return fixture;
}

// The GL world of the overlay with fonts: the test adds its font resources
// to extra_resources_ (and textures to textures_) before open_font_world.
class FontWorld : public TextureWorld {
protected:
    void SetUp() override {
        TextureWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        reset_display_modes();
        ASSERT_TRUE(add_display_mode({width, height, 0}));
        ASSERT_TRUE(set_display_mode(1, true));
        textures_.push_back(make_glyph_texture());
    }
    void open_font_world() {
        open_world(textures_);
        core::string_server.register_server();
        core::alias_server.register_server();
        core::dictionary_server.register_server();
        material_server.register_server();
        display_server.register_server();
        font_server.register_server();
        rendering_command_hooks.read_event_flags = [] { return output_flag_displays; };
    }
    // The servers above the fonts (texts) go first.
    virtual void unregister_above_fonts() {}
    void TearDown() override {
        rendering_command_hooks.read_event_flags = nullptr;
        unregister_above_fonts();
        for (core::ServerBase* server : std::initializer_list<core::ServerBase*>{
                 &font_server, &display_server, &material_server, &core::dictionary_server, &core::alias_server,
                 &core::string_server}) {
            if (server->is_registered()) {
                server->unregister_server();
            }
        }
        core::alias_server.clear_alias(default_material_alias);
        TextureWorld::TearDown();
        shader_library::get_library_state() = {};
        reset_display_modes();
    }

    std::vector<TextureFixture> textures_;
};

}  // namespace zolt::renderer::test_support

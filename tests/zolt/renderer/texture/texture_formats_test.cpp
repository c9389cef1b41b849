// Every texel format, uploaded from a pack through the texture server and
// drawn texel for texel, reads back as the texels the test wrote.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/renderer/backend/buffer_object_bytes.h"
#include "zolt/renderer/texture/texture_test_support.h"

namespace zolt::renderer {
namespace {

using opengl::gl;
using test_support::Pixel;
using test_support::TextureFixture;
using test_support::TextureWorld;

// The channels the test writes at a texel, as 8-bit values.
uint8_t red_at(uint32_t x, uint32_t y) {
    // Red follows the column alone, so a texel drawn in the wrong column is caught. With widths of
    // at most 8 it runs from 3 to 115; from x = 16 on it would wrap and repeat.
    return static_cast<uint8_t>(16 * x + 3);
}
uint8_t green_at(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(16 * y + 5);
}
uint8_t blue_at(uint32_t x, uint32_t y) {
    // The product can pass 255 and is masked to a byte: at (7, 7) it is 343 + 9 = 352, which is
    // stored as 96.
    return static_cast<uint8_t>((x * y * 7 + 9) & 0xFF);
}
uint8_t alpha_at(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(255 - 8 * (x + y));
}

// 16-bit channels as the 8-bit values times 257, which read back exactly.
void put16(uint8_t* element, uint32_t index, uint8_t value) {
    // 65535 is 255 * 257, so v * 257 / 65535 equals v / 255 with no rounding. For example 3
    // becomes 771, or 0x0303.
    const uint16_t wide = static_cast<uint16_t>(value * 257);
    element[2 * index] = static_cast<uint8_t>(wide);
    element[2 * index + 1] = static_cast<uint8_t>(wide >> 8);
}

// Halves whose 8-bit readings are not near a rounding tie.
constexpr uint16_t halves[] = {0x0000, 0x3400, 0x3A00, 0x3C00, 0x3000, 0x3900};
// Each entry is the half at the same index, times 255 and rounded: 0x3400 is 0.25 and gives 63.75,
// so 64; 0x3900 is 0.625 and gives 159.375, so 159. The two arrays must change together.
constexpr uint8_t half_readings[] = {0, 64, 191, 255, 32, 159};

struct FormatRow {
    const char* name;
    TexelFormat texel;
    uint32_t width;
    uint32_t height;
    // Fills one element of the surface. For uncompressed formats x and y are texel coordinates;
    // for the block formats they count 4 x 4 blocks, and element points at a whole block.
    std::function<void(uint32_t x, uint32_t y, uint8_t* element)> write;
    // Takes texel coordinates for the block formats too, so those rows map a texel back to its
    // block.
    std::function<Pixel(uint32_t x, uint32_t y)> expected;
};

Pixel rgba_at(uint32_t x, uint32_t y) {
    return {red_at(x, y), green_at(x, y), blue_at(x, y), alpha_at(x, y)};
}
Pixel luminance_at(uint32_t x, uint32_t y, uint8_t alpha) {
    // GL samples a luminance texture with L repeated in red, green and blue. Formats without
    // stored alpha pass 255.
    return {red_at(x, y), red_at(x, y), red_at(x, y), alpha};
}

const FormatRow uncompressed_rows[] = {
    {"RGBA8 as B, G, R, A bytes", TexelFormat::rgba8, 8, 8,
     [](uint32_t x, uint32_t y, uint8_t* e) {
         e[0] = blue_at(x, y), e[1] = green_at(x, y), e[2] = red_at(x, y), e[3] = alpha_at(x, y);
     },
     rgba_at},
    {"RGB8 at an odd size", TexelFormat::rgb8, 5, 3,
     [](uint32_t x, uint32_t y, uint8_t* e) { e[0] = red_at(x, y), e[1] = green_at(x, y), e[2] = blue_at(x, y); },
     [](uint32_t x, uint32_t y) {
         // No alpha is stored, and GL then reads it as 1.0, or 255. At 5 texels of 3 bytes a line
         // takes 15 bytes, which is no multiple of GL's default unpack alignment of 4.
         return Pixel{red_at(x, y), green_at(x, y), blue_at(x, y), 255};
     }},
    {"RGBA16", TexelFormat::rgba16, 4, 4,
     [](uint32_t x, uint32_t y, uint8_t* e) {
         put16(e, 0, red_at(x, y)), put16(e, 1, green_at(x, y)), put16(e, 2, blue_at(x, y)),
             put16(e, 3, alpha_at(x, y));
     },
     rgba_at},
    {"RGB16 at an odd size", TexelFormat::rgb16, 3, 5,
     [](uint32_t x, uint32_t y, uint8_t* e) {
         put16(e, 0, red_at(x, y)), put16(e, 1, green_at(x, y)), put16(e, 2, blue_at(x, y));
     },
     [](uint32_t x, uint32_t y) {
         return Pixel{red_at(x, y), green_at(x, y), blue_at(x, y), 255};
     }},
    {"LA16", TexelFormat::luminance16_alpha16, 4, 4,
     [](uint32_t x, uint32_t y, uint8_t* e) { put16(e, 0, red_at(x, y)), put16(e, 1, alpha_at(x, y)); },
     [](uint32_t x, uint32_t y) { return luminance_at(x, y, alpha_at(x, y)); }},
    {"LA8 at an odd size", TexelFormat::luminance8_alpha8, 3, 3,
     [](uint32_t x, uint32_t y, uint8_t* e) { e[0] = red_at(x, y), e[1] = alpha_at(x, y); },
     [](uint32_t x, uint32_t y) { return luminance_at(x, y, alpha_at(x, y)); }},
    {"L16", TexelFormat::luminance16, 4, 2, [](uint32_t x, uint32_t y, uint8_t* e) { put16(e, 0, red_at(x, y)); },
     [](uint32_t x, uint32_t y) { return luminance_at(x, y, 255); }},
    {"L8 at an odd size", TexelFormat::luminance8, 7, 5,
     [](uint32_t x, uint32_t y, uint8_t* e) { e[0] = red_at(x, y); },
     [](uint32_t x, uint32_t y) { return luminance_at(x, y, 255); }},
    {"RGBA16F as halves", TexelFormat::rgba16f, 4, 4,
     [](uint32_t x, uint32_t y, uint8_t* e) {
         // Neighbouring channels take neighbouring halves, so a swapped channel changes the
         // reading. Texel (2, 1) starts at index 3 and takes 0x3C00, 0x3000, 0x3900 and, wrapped,
         // 0x0000; the expected readings step the same way to 255, 32, 159, 0.
         for (uint32_t channel = 0; channel < 4; ++channel) {
             const uint16_t half = halves[(x + y + channel) % 6];
             e[2 * channel] = static_cast<uint8_t>(half), e[2 * channel + 1] = static_cast<uint8_t>(half >> 8);
         }
     },
     [](uint32_t x, uint32_t y) {
         return Pixel{half_readings[(x + y) % 6], half_readings[(x + y + 1) % 6], half_readings[(x + y + 2) % 6],
                      half_readings[(x + y + 3) % 6]};
     }},
};

// Solid 4 x 4 blocks: colours in 5-6-5 bits expand by repeating their top
// bits, so every texel's reading is known.
struct BlockColour {
    // Red in the top 5 bits, green in the middle 6, blue in the low 5. It must be above 0, because
    // write_colour_block stores 0 as colour 1 and relies on colour 0 being larger.
    uint16_t packed;
    // The alpha here is a placeholder; the expected function of each compressed row overwrites it.
    Pixel expanded;
};
// In the last entry red 16 becomes 16 << 3 | 16 >> 2 = 132, green 40 becomes 40 << 2 | 40 >> 4 =
// 162 and blue 8 becomes 8 << 3 | 8 >> 2 = 66.
constexpr BlockColour block_colours[] = {
    {31 << 11, {255, 0, 0, 0}},
    {63 << 5, {0, 255, 0, 0}},
    {31, {0, 0, 255, 0}},
    {16 << 11 | 40 << 5 | 8, {132, 162, 66, 0}},
};
constexpr uint8_t dxt3_nibbles[] = {15, 8, 4, 0};
constexpr uint8_t dxt5_alphas[] = {255, 128, 64, 7};

void write_colour_block(uint8_t* block, uint16_t colour) {
    block[0] = static_cast<uint8_t>(colour), block[1] = static_cast<uint8_t>(colour >> 8);
    block[2] = block[3] = 0;                        // colour 1 below colour 0: the four-colour mode
    block[4] = block[5] = block[6] = block[7] = 0;  // every texel takes colour 0
}

uint32_t block_of(uint32_t x, uint32_t y) {
    // Gives the index the writers use for the block with bx = x / 4 and by = y / 4. In an 8 x 8
    // texture the four blocks take 0 to 3: texel (5, 2) is in block 1 and (2, 6) in block 2.
    return (x / 4 + 2 * (y / 4)) % 4;
}

const FormatRow compressed_rows[] = {
    {"DXT1", TexelFormat::dxt1, 8, 8,
     [](uint32_t bx, uint32_t by, uint8_t* e) { write_colour_block(e, block_colours[(bx + 2 * by) % 4].packed); },
     [](uint32_t x, uint32_t y) {
         Pixel pixel = block_colours[block_of(x, y)].expanded;
         pixel[3] = 255;
         return pixel;
     }},
    {"DXT3", TexelFormat::dxt3, 8, 8,
     [](uint32_t bx, uint32_t by, uint8_t* e) {
         const uint32_t block = (bx + 2 * by) % 4;
         for (uint32_t index = 0; index < 8; ++index) {
             // n * 17 puts the nibble in both halves of the byte: 8 gives 0x88, which is also its
             // 8-bit reading, 136. Eight such bytes give the block's 16 texels one alpha.
             e[index] = static_cast<uint8_t>(dxt3_nibbles[block] * 17);
         }
         // In DXT3 and DXT5 the 8 alpha bytes come first and the colour block follows them.
         write_colour_block(e + 8, block_colours[block].packed);
     },
     [](uint32_t x, uint32_t y) {
         Pixel pixel = block_colours[block_of(x, y)].expanded;
         pixel[3] = static_cast<uint8_t>(dxt3_nibbles[block_of(x, y)] * 17);
         return pixel;
     }},
    {"DXT5", TexelFormat::dxt5, 8, 8,
     [](uint32_t bx, uint32_t by, uint8_t* e) {
         const uint32_t block = (bx + 2 * by) % 4;
         // Alpha 0 holds the wanted value and index bits of 0 select it unchanged, so no
         // interpolated alpha enters the reading.
         e[0] = dxt5_alphas[block];
         e[1] = 0;
         for (uint32_t index = 2; index < 8; ++index) {
             e[index] = 0;  // every texel takes alpha 0
         }
         write_colour_block(e + 8, block_colours[block].packed);
     },
     [](uint32_t x, uint32_t y) {
         Pixel pixel = block_colours[block_of(x, y)].expanded;
         pixel[3] = dxt5_alphas[block_of(x, y)];
         return pixel;
     }},
};

// Builds a one-level 2D fixture from a row. Nearest filtering keeps a drawn pixel equal to a
// single texel, and the lambda drops the level and face arguments, which such a texture doesn't
// need.
TextureFixture make_flat_fixture(uint32_t id, const FormatRow& row) {
    TextureFixture fixture;
    fixture.id = id;
    fixture.format = make_texture_format(row.texel, TextureTarget::texture_2d, 1, TextureFilter::nearest);
    fixture.width = row.width;
    fixture.height = row.height;
    fixture.surfaces = test_support::make_surfaces(
        fixture.format, row.width, row.height, 1,
        [&row](uint32_t, uint32_t, uint32_t x, uint32_t y, uint8_t* element) { row.write(x, y, element); });
    return fixture;
}

class TextureFormats : public TextureWorld {};

// Loads the fixtures of both tables into one world, then takes them one at a time. Textures are
// not released between rows, so the byte counter keeps growing and is compared by difference.
TEST_F(TextureFormats, EveryTexelFormatReadsBackAsWritten) {
    std::vector<const FormatRow*> rows;
    for (const FormatRow& row : uncompressed_rows) {
        rows.push_back(&row);
    }
    for (const FormatRow& row : compressed_rows) {
        rows.push_back(&row);
    }
    std::vector<TextureFixture> fixtures;
    for (size_t index = 0; index < rows.size(); ++index) {
        // Ids lie 0x100 apart because a texture takes several neighbouring ids: its header, its
        // resident levels at + 1 and its streamed levels at + 2.
        fixtures.push_back(make_flat_fixture(0x20001000 + 0x100 * static_cast<uint32_t>(index), *rows[index]));
    }
    open_world(fixtures);
    for (size_t index = 0; index < rows.size(); ++index) {
        const FormatRow& row = *rows[index];
        SCOPED_TRACE(row.name);
        TextureObject* const texture = texture_server.create_texture(fixtures[index].id);
        // Read after creation and before the upload, so the difference below belongs to this
        // upload alone.
        const uint64_t bytes_before = get_buffer_object_bytes();
        ASSERT_TRUE(texture_server.initialize_pending_textures(true));
        EXPECT_EQ(texture->get_upload_state(), TextureUploadState::complete);
        EXPECT_EQ(get_buffer_object_bytes() - bytes_before,
                  texture->estimate_texture_bytes(TextureUploadState::complete));
        // Without the clear, pixels left by the previous row could pass for this one's.
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        draw_texture(texture, 0, 0, static_cast<int32_t>(row.width), static_cast<int32_t>(row.height));
        const std::vector<uint8_t> colors = read_colors();
        for (uint32_t y = 0; y < row.height; ++y) {
            for (uint32_t x = 0; x < row.width; ++x) {
                // This width is the colour buffer's, not row.width. A pixel takes 4 bytes, so
                // texel (2, 1) starts at (width + 2) * 4.
                const uint8_t* const read = &colors[(y * width + x) * 4];
                const Pixel expected = row.expected(x, y);
                ASSERT_EQ((Pixel{read[0], read[1], read[2], read[3]}), expected) << "texel " << x << ", " << y;
            }
        }
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Gives each face its own colour and draws one patch for each axis direction, so faces uploaded in
// the wrong order show up as wrong colours.
TEST_F(TextureFormats, CubeMapFacesAreSampledAlongTheirAxes) {
    constexpr Pixel face_colours[] = {
        {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
        {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
    };
    TextureFixture fixture;
    fixture.id = 0x20002000;
    // Three levels make the full chain of a 4 x 4 face: 4, 2, 1. The writer ignores the level, so
    // the colour doesn't depend on which one is sampled.
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::cube_map, 3, TextureFilter::nearest);
    fixture.width = fixture.height = 4;
    fixture.surfaces = test_support::make_surfaces(
        fixture.format, 4, 4, 1, [&](uint32_t, uint32_t face, uint32_t, uint32_t, uint8_t* e) {
            // rgba8 is stored blue first, so the R, G, B colour is written from index 2 down.
            e[0] = face_colours[face][2], e[1] = face_colours[face][1], e[2] = face_colours[face][0], e[3] = 255;
        });
    open_world({fixture});
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    texture_server.initialize_pending_textures(true);
    ASSERT_EQ(texture->get_upload_state(), TextureUploadState::complete);
    EXPECT_EQ(texture->get_gl_target(), static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
    // +X, -X, +Y, -Y, +Z, -Z.
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t face = 0; face < 6; ++face) {
        // Face 3 is drawn at x = 24 and read back below at 25, one pixel in from the corner.
        draw_cube_direction(texture, static_cast<int32_t>(8 * face), 0, directions[face][0], directions[face][1],
                            directions[face][2]);
    }
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(read_pixel(static_cast<int32_t>(8 * face + 1), 1), face_colours[face]) << "face " << face;
    }
}

TEST_F(TextureFormats, RenderTargetsFollowTheDisplayAndAnswerTheirSize) {
    open_world({});
    // Slot 4, sized from the display with a shift of 1, which turns 640 x 480 into the 320 x 240
    // checked below.
    const uint32_t id = make_render_target_id(4, display_size_kind, 1, 0x10);
    TextureObject* const target = texture_server.create_texture(id);
    EXPECT_EQ(target->get_upload_state(), TextureUploadState::not_uploaded);
    texture_server.initialize_pending_textures(false);
    EXPECT_EQ(target->get_upload_state(), TextureUploadState::complete);
    EXPECT_NE(target->get_upload_record().name, 0u);
    EXPECT_EQ(target->get_format(), 0x10010u);
    core::Property size;
    ASSERT_TRUE(target->get_property(14, size));
    EXPECT_EQ(size.id, 0x20000000u);
    EXPECT_EQ(size.get_float(0), 320.0f);  // the 640 x 480 mode shifted once
    EXPECT_EQ(size.get_float(1), 240.0f);
    ASSERT_TRUE(target->get_property(core::property_id::texture::size, size));
    EXPECT_EQ(texture_server.find_texture(id), target);
    EXPECT_EQ(texture_server.get_render_target_in_slot(4), target);

    // One the driver refuses is state 1, and binds texture 0.
    TextureObject* const huge =
        texture_server.create_texture(make_render_target_id(7, power_of_two_size_kind, 15, 0x10));
    // This size kind takes an exponent: 2 gives the 4 x 4 target of the server tests, so 15 asks
    // for 32768 on a side. The refusal is recorded on the texture and does not stop the program.
    texture_server.initialize_pending_textures(false);
    EXPECT_EQ(huge->get_upload_state(), TextureUploadState::failed);
    EXPECT_EQ(huge->get_bound_name(), 0u);
}

}  // namespace
}  // namespace zolt::renderer

/*
 * Checks the texture pipeline from 16-bit source texels to mipmap levels, uncompressed texel bytes
 * and DXT blocks. Small images built in memory go through the library calls, and the results are
 * compared with integer arithmetic, published formulas, hand-worked bytes or a slower path that
 * must agree. Compressed blocks are unpacked by a reference decoder written here, so their error
 * is measured on visible texels and not on block bytes. One test reads the sample PNG files and
 * uses stb_dxt as the quality limit for each block. The tests share no state; the helpers at the
 * top and the decoder in the middle serve several of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_dxt.h>

#include "zcontent/lib/block_compressor.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/mipmap_builder.h"
#include "zcontent/lib/png_reader.h"
#include "zcontent/lib/texel_encoder.h"
#include "zcontent/lib/texture_builder.h"

namespace zolt::tools {
namespace {

using renderer::TexelFormat;
using Bytes = std::vector<uint8_t>;

// Texels are R, G, B, A values row by row, so the vector must hold width * height * 4 entries;
// nothing here checks that. Alpha is flagged as present even for images whose alpha is opaque
// throughout.
SourceImage make_image(uint32_t width, uint32_t height, const std::vector<uint16_t>& texels, bool is_grey = false) {
    SourceImage image;
    image.width = width;
    image.height = height;
    image.is_grey = is_grey;
    image.has_alpha = true;
    image.texels = texels;
    return image;
}

// Asks for a single level with colour handling off, which gives the stored values as floats from 0
// to 1 with no averaging.
LevelImage to_level(const SourceImage& image) {
    return build_mipmaps(image, 1, false)[0];
}

// Expected values, computed from the 16-bit source values with integers.
uint8_t to_8(uint32_t value) {
    // Adding half the divisor rounds to nearest: 0x1234 is 4660, and (4660 * 255 + 32767) / 65535
    // gives 18, or 0x12. The largest input reaches 16744192, well inside 32 bits.
    return static_cast<uint8_t>((value * 255 + 32767) / 65535);
}

// Low byte first, so 0x1234 is appended as 0x34, 0x12 whatever the byte order of the host.
void put_16(Bytes* bytes, uint32_t value) {
    bytes->push_back(static_cast<uint8_t>(value));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

TEST(ZcontentTexels, EveryUncompressedFormatWritesItsChannelsInUploadOrder) {
    // Two texels: R, G, B, A.
    const std::vector<uint16_t> values = {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0xFFFF, 0x0000, 0x8080, 0x0101};
    // The first texel has a different value in each channel, so a swapped channel or byte shows
    // up; the second reaches both ends of the range.
    const LevelImage level = to_level(make_image(2, 1, values));
    // Luminance of a colour image: 0.2126 R + 0.7152 G + 0.0722 B.
    const auto luminance = [&](uint32_t texel) {
        // Kept as an unrounded double from 0 to 1, so that each output depth can round it once by
        // itself.
        return (0.2126 * values[texel * 4] + 0.7152 * values[texel * 4 + 1] + 0.0722 * values[texel * 4 + 2]) / 65535.0;
    };
    Bytes rgba8;
    Bytes rgb8;
    Bytes rgba16;
    Bytes rgb16;
    Bytes la16;
    Bytes la8;
    Bytes l16;
    Bytes l8;
    for (uint32_t texel = 0; texel < 2; ++texel) {
        const uint16_t* v = &values[texel * 4];
        // Only the four-channel 8-bit format swaps red and blue. The three-channel one below and
        // the 16-bit ones keep R, G, B order.
        rgba8.insert(rgba8.end(), {to_8(v[2]), to_8(v[1]), to_8(v[0]), to_8(v[3])});
        rgb8.insert(rgb8.end(), {to_8(v[0]), to_8(v[1]), to_8(v[2])});
        for (uint32_t channel = 0; channel < 4; ++channel) {
            put_16(&rgba16, v[channel]);
            if (channel < 3) {
                put_16(&rgb16, v[channel]);
            }
        }
        // The 16-bit and 8-bit values are each rounded from the same unrounded luminance. Deriving
        // the 8-bit one from the 16-bit one would round twice and could land one step away.
        const auto l_16 = static_cast<uint32_t>(std::lround(luminance(texel) * 65535.0));
        const auto l_8 = static_cast<uint8_t>(std::lround(luminance(texel) * 255.0));
        put_16(&la16, l_16);
        put_16(&la16, v[3]);
        la8.insert(la8.end(), {l_8, to_8(v[3])});
        put_16(&l16, l_16);
        l8.push_back(l_8);
    }
    // Pairs a format with the bytes it must produce for both texels, with no padding between
    // texels.
    struct Case {
        TexelFormat format;
        Bytes expected;
    };
    const Case cases[] = {
        {TexelFormat::rgba8, rgba8},
        {TexelFormat::rgb8, rgb8},
        {TexelFormat::rgba16, rgba16},
        {TexelFormat::rgb16, rgb16},
        {TexelFormat::luminance16_alpha16, la16},
        {TexelFormat::luminance8_alpha8, la8},
        {TexelFormat::luminance16, l16},
        {TexelFormat::luminance8, l8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        Bytes out;
        // The output vector is new for each format, so bytes of an earlier case cannot take part
        // in the comparison.
        ASSERT_TRUE(encode_texels(level, c.format, false, &out));
        EXPECT_EQ(out, c.expected);
    }
    // The byte order of RGBA8, spelled out once: blue first.
    EXPECT_EQ(rgba8[0], 0x9A);
    EXPECT_EQ(rgba8[2], 0x12);

    Bytes out;
    // Block-compressed and depth formats have no per-texel byte layout here, so the encoder must
    // refuse them by returning false.
    EXPECT_FALSE(encode_texels(level, TexelFormat::dxt5, false, &out));
    EXPECT_FALSE(encode_texels(level, TexelFormat::depth, false, &out));
}

TEST(ZcontentTexels, LuminanceOfAGreyImageIsItsGreyExactly) {
    // 0xFFFE sits one step below full scale, where a weighted sum of three equal channels that
    // rounds slightly wrong would give a neighbouring value.
    const std::vector<uint16_t> values = {0x1357, 0x1357, 0x1357, 0xFFFF, 0xFFFE, 0xFFFE, 0xFFFE, 0x0000};
    const LevelImage level = to_level(make_image(2, 1, values, true));
    Bytes out;
    ASSERT_TRUE(encode_texels(level, TexelFormat::luminance16_alpha16, true, &out));
    // Each texel gives luminance and then alpha, low byte first: 0x1357 with alpha 0xFFFF becomes
    // 57 13 FF FF.
    EXPECT_EQ(out, (Bytes{0x57, 0x13, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}));
}

TEST(ZcontentTexels, HalfFloatsRoundToNearestEvenAndKeepSpecialValues) {
    struct Case {
        float value;
        uint16_t half;
    };
    // Half values have 10 mantissa bits, so just above 1.0 they lie 2^-10 apart. 1 + 3 * 2^-11 is
    // therefore 1.5 steps up, a tie between mantissas 1 and 2, and goes to 2. The carry case is
    // 1023 + 1/2 + 1/64 steps of 2^-24, just past a tie, and rounds to 1024, which is the smallest
    // normal number.
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {0.5f, 0x3800},
        {-2.0f, 0xC000},
        {1.0f / 3.0f, 0x3555},
        {65504.0f, 0x7BFF},                      // the largest half
        {65520.0f, 0x7C00},                      // halfway past it: infinity
        {std::ldexp(1.0f, -14), 0x0400},         // the smallest normal half
        {std::ldexp(1.0f, -24), 0x0001},         // the smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},         // a tie with zero goes to even
        {std::ldexp(3.0f, -25), 0x0002},         // a tie between 1 and 2 goes to even
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // a tie goes down to the even mantissa
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},  // and up to it
        {std::ldexp(1023.0f, -24) + std::ldexp(1.0f, -25) + std::ldexp(1.0f, -30), 0x0400},  // carries into normal
        {1e-10f, 0x0000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The bit patterns are compared, not the values, so negative zero must keep its sign bit:
        // as numbers 0x8000 and 0x0000 would be equal.
        EXPECT_EQ(convert_to_half(c.value), c.half);
    }
    // A NaN has all exponent bits set and a non-zero mantissa; with a zero mantissa it would have
    // turned into infinity. Its sign and the exact mantissa are left open.
    const uint16_t nan = convert_to_half(NAN);
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);

    // RGBA16F stores the stored values 0 to 1, each channel a little-endian half.
    const LevelImage level = to_level(make_image(1, 1, {0, 0xFFFF, 0x7FFF, 0x4000}));
    Bytes out;
    ASSERT_TRUE(encode_texels(level, TexelFormat::rgba16f, false, &out));
    // 0x7FFF / 65535 is nearer 0.5 than any other half; 0x4000 / 65535 is 0.25 + 2^-18.
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x00, 0x3C, 0x00, 0x38, 0x00, 0x34}));
}

// A reference S3TC decoder: 4 x 4 texels, R, G, B, A bytes.
struct DecodedBlock {
    // Texels run row by row from the top left, so texel 6 is column 2 of row 1.
    uint8_t rgba[16][4];
};

// Unpacks the 8 colour bytes: two little-endian 5:6:5 endpoints, then sixteen 2-bit palette
// indices. It writes all four channels, alpha included. The flag is true for DXT1 alone, where the
// order of the endpoints selects the palette.
void decode_colour_block(const uint8_t* block, bool allows_transparency, DecodedBlock* out) {
    const uint32_t c0 = block[0] | block[1] << 8;
    const uint32_t c1 = block[2] | block[3] << 8;
    const auto expand = [](uint32_t colour, uint32_t(&rgb)[3]) {
        // Scales 5 or 6 bits to 8 with truncation: 31 gives 255 and 16 gives 131.
        rgb[0] = ((colour >> 11) & 31) * 255 / 31;
        rgb[1] = ((colour >> 5) & 63) * 255 / 63;
        rgb[2] = (colour & 31) * 255 / 31;
    };
    uint32_t palette[4][4];
    uint32_t first[3];
    uint32_t second[3];
    expand(c0, first);
    expand(c1, second);
    // In DXT1, endpoints in rising order or equal select three colours plus transparent black. The
    // other formats carry alpha separately and use four colours whatever the order.
    const bool is_four_colour = c0 > c1 || !allows_transparency;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        palette[0][channel] = first[channel];
        palette[1][channel] = second[channel];
        // With endpoint values 255 and 0 the four-colour palette adds 170 and 85, while the
        // three-colour one adds only the midpoint 127.
        palette[2][channel] =
            is_four_colour ? (2 * first[channel] + second[channel]) / 3 : (first[channel] + second[channel]) / 2;
        palette[3][channel] = is_four_colour ? (first[channel] + 2 * second[channel]) / 3 : 0;
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = is_four_colour ? 255 : 0;
    // The last byte is widened to unsigned before the shift, because a byte of 128 or more moved
    // up 24 bits would reach the sign bit of an int.
    const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
    for (uint32_t texel = 0; texel < 16; ++texel) {
        // The shift binds tighter than the mask, so this reads two bits per texel from the low
        // end: texel 5 uses bits 10 and 11.
        const uint32_t index = indices >> (texel * 2) & 3;
        for (uint32_t channel = 0; channel < 4; ++channel) {
            out->rgba[texel][channel] = static_cast<uint8_t>(palette[index][channel]);
        }
    }
}

// DXT1 blocks are 8 bytes of colour alone. The others are 16 bytes, with alpha in the first half
// and colour in the second. A format other than DXT1 or DXT3 is decoded as DXT5, so callers must
// pass only these three.
void decode_block(TexelFormat format, const uint8_t* block, DecodedBlock* out) {
    if (format == TexelFormat::dxt1) {
        decode_colour_block(block, true, out);
        return;
    }
    // Colour has to come first: it fills alpha with 255, and the alpha steps below then overwrite
    // that.
    decode_colour_block(block + 8, false, out);
    if (format == TexelFormat::dxt3) {
        for (uint32_t texel = 0; texel < 16; ++texel) {
            // Even texels take the low four bits of a byte and odd ones the high four. Multiplying
            // by 17 spreads 0 to 15 evenly over 0 to 255.
            out->rgba[texel][3] = static_cast<uint8_t>((block[texel / 2] >> (texel % 2 * 4) & 15) * 17);
        }
        return;
    }
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint32_t alphas[8] = {a0, a1};
    for (uint32_t step = 1; step < 7; ++step) {
        // With the first endpoint larger, entries 2 to 7 are six values between the two. For 255
        // and 0 they start at 218 and end at 36.
        alphas[step + 1] = a0 > a1 ? ((7 - step) * a0 + step * a1) / 7 : 0;
    }
    // Otherwise only four values lie between the endpoints, and the last two entries are fixed at
    // 0 and 255. For endpoints 0 and 255 the steps are 51, 102, 153 and 204.
    if (a0 <= a1) {
        for (uint32_t step = 1; step < 5; ++step) {
            alphas[step + 1] = ((5 - step) * a0 + step * a1) / 5;
        }
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // Sixteen 3-bit indices take 48 bits and cross byte borders, as texel 2 does with bits 6 to 8,
    // so the six bytes are joined into one 64-bit number first.
    uint64_t indices = 0;
    for (uint32_t byte = 0; byte < 6; ++byte) {
        indices |= uint64_t{block[2 + byte]} << (8 * byte);
    }
    for (uint32_t texel = 0; texel < 16; ++texel) {
        out->rgba[texel][3] = static_cast<uint8_t>(alphas[indices >> (texel * 3) & 7]);
    }
}

// Decodes a whole level into R, G, B, A bytes, blocks cut at the edges.
std::vector<uint8_t> decode_level(TexelFormat format, const Bytes& blocks, uint32_t width, uint32_t height) {
    const uint32_t block_size = format == TexelFormat::dxt1 ? 8 : 16;
    const uint32_t across = (width + 3) / 4;
    const uint32_t down = (height + 3) / 4;
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and this
    // function must return a vector.
    EXPECT_EQ(blocks.size(), size_t{across} * down * block_size);
    std::vector<uint8_t> texels(size_t{across} * 4 * down * 4 * 4);
    // Rows of the result are as long as the blocks, not the image: a level 6 texels wide has rows
    // of 8. Callers must index with this padded width, which also lets them look at the padding
    // texels.
    const uint32_t stride = across * 4;
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            DecodedBlock decoded;
            decode_block(format, blocks.data() + (by * across + bx) * block_size, &decoded);
            for (uint32_t texel = 0; texel < 16; ++texel) {
                // Turns block and texel numbers into one position. With a stride of 8, texel 5 of
                // the second block in the top row is column 5 of row 1, at byte (8 + 5) * 4 = 52.
                std::memcpy(&texels[((by * 4 + texel / 4) * stride + bx * 4 + texel % 4) * 4], decoded.rgba[texel], 4);
            }
        }
    }
    return texels;
}

// A smooth image: gradients in every channel, as real textures mostly are.
SourceImage make_gradient(uint32_t width, uint32_t height) {
    std::vector<uint16_t> texels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // A multiple of 257 is an 8-bit value repeated in both bytes, so dividing by 257 later
            // recovers it exactly. Up to 8 x 8 all channels stay within 0 to 255. Wider images
            // wrap, red from x = 27 on, which does not matter to the chain test because it checks
            // only sizes.
            texels.push_back(static_cast<uint16_t>(257 * (40 + 8 * x)));
            texels.push_back(static_cast<uint16_t>(257 * (200 - 6 * y)));
            texels.push_back(static_cast<uint16_t>(257 * (90 + 3 * x + 3 * y)));
            texels.push_back(static_cast<uint16_t>(257 * (255 - 7 * x - 5 * y)));
        }
    }
    return make_image(width, height, texels);
}

TEST(ZcontentBlocks, EachDxtFormatDecodesCloseToItsSourceAndDxt1StaysOpaque) {
    const SourceImage image = make_gradient(8, 8);
    const LevelImage level = to_level(image);
    struct Case {
        TexelFormat format;
        // DXT3 alpha steps are 17 apart, so rounding to the nearest is off by at most 8. In DXT5
        // the alpha of one gradient block spans 36, about 5 per interpolated step.
        int alpha_bound;  // DXT3: 4 bits; DXT5: 8 interpolated steps
    };
    // The colours of a block lie on a line between two 5:6:5 endpoints, four
    // steps apart; these gradients leave that line by a few steps at most.
    const int colour_bound = 16;
    const double mean_colour_bound = 5.0;
    const Case cases[] = {{TexelFormat::dxt1, 0}, {TexelFormat::dxt3, 8}, {TexelFormat::dxt5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        Bytes blocks;
        ASSERT_TRUE(compress_blocks(level, c.format, &blocks));
        const std::vector<uint8_t> decoded = decode_level(c.format, blocks, 8, 8);
        int worst_colour = 0;
        int total_colour = 0;
        int worst_alpha = 0;
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                for (uint32_t channel = 0; channel < 4; ++channel) {
                    const int source = image.get(x, y, channel) / 257;
                    const int found = decoded[(y * 8 + x) * 4 + channel];
                    if (channel < 3) {
                        worst_colour = std::max(worst_colour, std::abs(found - source));
                        total_colour += std::abs(found - source);
                    } else if (c.format == TexelFormat::dxt1) {
                        // The source alpha falls to 171 here, but DXT1 output must ignore it. This
                        // also fails if a block in three-colour mode uses the transparent entry.
                        EXPECT_EQ(found, 255);
                    } else {
                        worst_alpha = std::max(worst_alpha, std::abs(found - source));
                    }
                }
            }
        }
        EXPECT_LE(worst_colour, colour_bound);
        // The mean runs over 192 colour samples, so the summed error may reach 960. It catches a
        // block that is moderately wrong everywhere yet stays under the worst-case limit.
        EXPECT_LE(total_colour / (8.0 * 8 * 3), mean_colour_bound);
        EXPECT_LE(worst_alpha, c.alpha_bound);
    }
}

TEST(ZcontentBlocks, DxtThreeStoresEachTexelsAlphaInFourBits) {
    std::vector<uint16_t> texels;
    for (uint32_t texel = 0; texel < 16; ++texel) {
        const uint32_t alpha = texel * 17;  // exactly the 4-bit steps
        texels.insert(texels.end(), {0x8080, 0x8080, 0x8080, static_cast<uint16_t>(alpha * 257)});
    }
    Bytes blocks;
    ASSERT_TRUE(compress_blocks(to_level(make_image(4, 4, texels)), TexelFormat::dxt3, &blocks));
    ASSERT_EQ(blocks.size(), 16u);
    // The first texel of each pair goes in the low four bits: alphas 0 and 1 give 0x10, and 14 and
    // 15 give 0xFE. The colour half of the block is not compared.
    EXPECT_EQ(Bytes(blocks.begin(), blocks.begin() + 8), (Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
}

TEST(ZcontentBlocks, PartialBlocksRepeatTheLastColumnAndRowAndSmallLevelsTakeOneBlock) {
    // 6 x 5: the right blocks hold two real columns, the bottom ones one real
    // row. Columns 4-5 and row 4 have their own colour, so padding with
    // anything but the edge would show in the decoded padding.
    const uint32_t width = 6;
    const uint32_t height = 5;
    std::vector<uint16_t> texels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const bool is_edge = x >= 4 || y == 4;
            texels.insert(texels.end(), {static_cast<uint16_t>(is_edge ? 0xFFFF : 0x2020), 0x4040,
                                         static_cast<uint16_t>(is_edge ? 0x1010 : 0xC0C0), 0xFFFF});
        }
    }
    const SourceImage image = make_image(width, height, texels);
    for (TexelFormat format : {TexelFormat::dxt1, TexelFormat::dxt5}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        Bytes blocks;
        ASSERT_TRUE(compress_blocks(to_level(image), format, &blocks));
        const std::vector<uint8_t> decoded = decode_level(format, blocks, width, height);
        // The padding texels (x 6-7, or y 5-7) decode like the edge texel they repeat.
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                // Real texels are skipped, because the top left block mixes nothing with padding
                // and the others are of interest only for what fills them up.
                if (x < width && y < height) {
                    continue;
                }
                // Clamping names the texel that padding must repeat: position (7, 6) stands for
                // (5, 4).
                const uint32_t edge_x = std::min(x, width - 1);
                const uint32_t edge_y = std::min(y, height - 1);
                for (uint32_t channel = 0; channel < 3; ++channel) {
                    const int source = image.get(edge_x, edge_y, channel) / 257;
                    // The tolerance is about one 5-bit colour step. Padding with the main colour
                    // would miss by 223 in red and 176 in blue, far outside it.
                    EXPECT_NEAR(decoded[(y * 8 + x) * 4 + channel], source, 8) << x << "," << y;
                }
            }
        }
    }
    // Levels below 4 texels still need a whole block, 8 bytes in DXT1 and 16 in DXT5, as the lower
    // end of a mipmap chain does.
    for (uint32_t edge : {1u, 2u, 3u}) {
        const SourceImage small = make_gradient(edge, edge);
        Bytes dxt1;
        Bytes dxt5;
        ASSERT_TRUE(compress_blocks(to_level(small), TexelFormat::dxt1, &dxt1));
        ASSERT_TRUE(compress_blocks(to_level(small), TexelFormat::dxt5, &dxt5));
        EXPECT_EQ(dxt1.size(), 8u);
        EXPECT_EQ(dxt5.size(), 16u);
    }
    Bytes out;
    EXPECT_FALSE(compress_blocks(to_level(image), TexelFormat::rgba8, &out));
}

TEST(ZcontentMipmaps, ColourIsAveragedInLinearLightAndAlphaAndDataAsStored) {
    // Three black texels and one white; alpha 0 under the black ones.
    const SourceImage image = make_image(2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    // The black texels have alpha 0 yet count fully in the average. If colour were weighted by
    // alpha, only the white texel would remain and the result would be 1.
    const std::vector<LevelImage> colour = build_mipmaps(image, 2, true);
    const std::vector<LevelImage> data = build_mipmaps(image, 2, false);
    ASSERT_EQ(colour.size(), 2u);
    ASSERT_EQ(colour[1].width, 1u);
    ASSERT_EQ(colour[1].height, 1u);
    // sRGB encoding of a quarter of the light, by the sRGB formula.
    const double encoded_quarter = 1.055 * std::pow(0.25, 1.0 / 2.4) - 0.055;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(colour[1].get(0, 0, channel), encoded_quarter, 1e-5);
        EXPECT_NEAR(data[1].get(0, 0, channel), 0.25, 1e-6);
    }
    EXPECT_NEAR(colour[1].get(0, 0, 3), 0.25, 1e-6);
    EXPECT_NEAR(data[1].get(0, 0, 3), 0.25, 1e-6);
    // Level 0 is the image as stored.
    EXPECT_EQ(colour[0].get(1, 1, 0), 1.0f);
    EXPECT_EQ(colour[0].get(0, 0, 0), 0.0f);

    // The sRGB curve both ways, against its defining formula.
    for (double value : {0.0, 0.002, 0.04, 0.2, 0.5, 0.9, 1.0}) {
        // The curve is a straight line up to 0.04045 and a power above it. The inputs 0.04 and 0.2
        // fall on either side, so both branches are used.
        const double expected = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(decode_srgb(static_cast<float>(value)), expected, 1e-6);
        EXPECT_NEAR(encode_srgb(decode_srgb(static_cast<float>(value))), value, 1e-5);
    }
}

// An odd edge does not halve evenly, so source texels are split between outputs. From 5 to 2, each
// output covers 2.5 texels with weights 0.4, 0.4 and 0.2, and the middle texel gives half its
// share to each side. The example row yields 0.16 and 0.72. Dropping the last column or row would
// shift these values.
TEST(ZcontentMipmaps, OddEdgesGiveEverySourceTexelTheSameShare) {
    // Red channel values; the other channels are 0 and alpha opaque.
    const auto make_row_image = [](uint32_t width, uint32_t height, const std::vector<double>& reds) {
        std::vector<uint16_t> texels;
        for (double red : reds) {
            // The cast truncates, so a stored red may be up to one 16-bit step low, which the 1e-4
            // tolerance below absorbs.
            texels.insert(texels.end(), {static_cast<uint16_t>(red * 65535.0), 0, 0, 0xFFFF});
        }
        return make_image(width, height, texels);
    };
    const std::vector<double> five = {0.0, 0.2, 0.4, 0.6, 1.0};
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        std::vector<double> reds;
        uint32_t level_width;
        uint32_t level_height;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"3 x 1", 3, 1, {0.0, 0.6, 0.9}, 1, 1, {0.5}},
        {"5 x 1", 5, 1, five, 2, 1, {0.4 * 0.0 + 0.4 * 0.2 + 0.2 * 0.4, 0.2 * 0.4 + 0.4 * 0.6 + 0.4 * 1.0}},
        {"1 x 2", 1, 2, {0.2, 0.6}, 1, 1, {0.4}},
        {"1 x 3", 1, 3, {0.3, 0.6, 0.9}, 1, 1, {0.6}},
        {"3 x 3", 3, 3, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, 1, 1, {0.4}},
        {"4 x 2", 4, 2, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.2, 0.2}, 2, 1, {0.5, 0.35}},
        {"3 x 2", 3, 2, {0.0, 0.3, 0.6, 0.9, 0.3, 0.3}, 1, 1, {0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Colour handling is off, so the expected values are plain weighted means of the stored
        // reds.
        const std::vector<LevelImage> levels = build_mipmaps(make_row_image(c.width, c.height, c.reds), 2, false);
        ASSERT_EQ(levels[1].width, c.level_width);
        ASSERT_EQ(levels[1].height, c.level_height);
        for (size_t index = 0; index < c.expected.size(); ++index) {
            EXPECT_NEAR(levels[1].texels[index * 4], c.expected[index], 1e-4) << index;
            EXPECT_NEAR(levels[1].texels[index * 4 + 3], 1.0, 1e-6);
        }
    }
}

TEST(ZcontentMipmaps, TheChainHalvesEachEdgeDownToOneTexel) {
    // The longer edge decides the count, and halving rounds down: 5 x 3 goes through edges 5, 2, 1
    // and has 3 levels. 16384 is 2^14, hence 15.
    EXPECT_EQ(get_full_level_count(1, 1), 1u);
    EXPECT_EQ(get_full_level_count(64, 16), 7u);
    EXPECT_EQ(get_full_level_count(5, 3), 3u);
    EXPECT_EQ(get_full_level_count(16384, 1), 15u);
    const std::vector<LevelImage> levels = build_mipmaps(make_gradient(64, 5), 7, true);
    const uint32_t widths[] = {64, 32, 16, 8, 4, 2, 1};
    // The shorter edge stays at 1 once it gets there, while the longer one goes on halving.
    const uint32_t heights[] = {5, 2, 1, 1, 1, 1, 1};
    for (uint32_t level = 0; level < 7; ++level) {
        EXPECT_EQ(levels[level].width, widths[level]);
        EXPECT_EQ(levels[level].height, heights[level]);
        EXPECT_EQ(levels[level].texels.size(), size_t{widths[level]} * heights[level] * 4);
    }
    // A uniform image stays uniform all the way down, in linear light too.
    const SourceImage flat = make_image(3, 3, std::vector<uint16_t>(36, 0x6000));
    const std::vector<LevelImage> flat_levels = build_mipmaps(flat, 2, true);
    // Uneven weights and the trip through linear light and back must both cancel out for equal
    // texels.
    EXPECT_NEAR(flat_levels[1].texels[0], 0x6000 / 65535.0, 1e-5);
}

// Built through the texture builder, every texture of the sample is as
// close to its source in each block of its top level as stb_dxt's own
// blocks of the same texels are.
TEST(ZcontentBlocks, SampleTexturesLoseNoMoreInAnyBlockThanStbDxt) {
    const std::string folder = std::string(ZOLT_TEST_SOURCE_PATH) + "/../content/textures";
    // Counts pairs of texture and format, not files: an opaque image adds two and one with alpha
    // adds one.
    uint32_t tested = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".png") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        // The builder takes a list of faces, and a flat texture is a list of one. The reference
        // taken below points into this vector, so it must not be resized while in use.
        std::vector<SourceImage> faces(1);
        std::string error;
        ASSERT_TRUE(read_png_file(entry.path().string(), max_texture_edge, &faces[0], &error)) << error;
        const SourceImage& image = faces[0];
        for (const TexelFormat format : {TexelFormat::dxt1, TexelFormat::dxt5}) {
            // DXT1 is tried only for images without alpha; DXT5 is tried for all of them.
            if (format == TexelFormat::dxt1 && image.has_alpha) {
                continue;
            }
            const bool has_alpha = format == TexelFormat::dxt5;
            ContentManifest manifest;
            ASSERT_TRUE(parse_content_manifest(std::string(R"({"pack": {"file": "t.pack"}, "textures": [)") +
                                                   R"({"id": "0x20000010", "source": "t.png", "format": ")" +
                                                   (has_alpha ? "dxt5" : "dxt1") + R"("}]})",
                                               "t.json", &manifest, &error))
                << error;
            TextureResources resources;
            ASSERT_TRUE(build_texture_from_images(manifest, manifest.textures[0], faces, &resources, &error)) << error;
            const uint32_t across = (image.width + 3) / 4;
            const uint32_t down = (image.height + 3) / 4;
            const uint32_t block_size = has_alpha ? 16 : 8;
            // The resident data may hold more than the top level, so only a minimum is required.
            // It is fatal because the next line copies that many bytes from the front.
            ASSERT_GE(resources.resident.size(), size_t{across} * down * block_size);
            const Bytes ours(resources.resident.begin(), resources.resident.begin() + across * down * block_size);
            Bytes theirs(ours.size());
            for (uint32_t block_y = 0; block_y < down; ++block_y) {
                for (uint32_t block_x = 0; block_x < across; ++block_x) {
                    uint8_t rgba[64];
                    for (uint32_t texel = 0; texel < 16; ++texel) {
                        // Repeats the last column and row for stb_dxt, which takes only full 4 x 4
                        // blocks, so both compressors face the same edge rule.
                        const uint32_t x = std::min(block_x * 4 + texel % 4, image.width - 1);
                        const uint32_t y = std::min(block_y * 4 + texel / 4, image.height - 1);
                        for (uint32_t channel = 0; channel < 4; ++channel) {
                            rgba[texel * 4 + channel] =
                                channel == 3 && !has_alpha ? 255 : to_8(image.get(x, y, channel));
                        }
                    }
                    // The alpha argument also sets the output size: 16 bytes with it and 8
                    // without, matching the block size used for the offset.
                    stb_compress_dxt_block(&theirs[(block_y * across + block_x) * block_size], rgba, has_alpha ? 1 : 0,
                                           STB_DXT_HIGHQUAL);
                }
            }
            // Both results go through the same decoder, so its rounding favours neither side.
            const std::vector<uint8_t> decoded_ours = decode_level(format, ours, image.width, image.height);
            const std::vector<uint8_t> decoded_theirs = decode_level(format, theirs, image.width, image.height);
            for (uint32_t block = 0; block < across * down; ++block) {
                uint64_t error_ours = 0;
                uint64_t error_theirs = 0;
                for (uint32_t texel = 0; texel < 16; ++texel) {
                    const uint32_t x = (block % across) * 4 + texel % 4;
                    const uint32_t y = (block / across) * 4 + texel / 4;
                    // Padding texels are never shown, so their error counts for neither side.
                    if (x >= image.width || y >= image.height) {
                        continue;
                    }
                    for (uint32_t channel = 0; channel < (has_alpha ? 4u : 3u); ++channel) {
                        const size_t at = (size_t{y} * across * 4 + x) * 4 + channel;  // decoded rows are whole blocks
                        const int source = to_8(image.get(x, y, channel));
                        error_ours += static_cast<uint64_t>((decoded_ours[at] - source) * (decoded_ours[at] - source));
                        error_theirs +=
                            static_cast<uint64_t>((decoded_theirs[at] - source) * (decoded_theirs[at] - source));
                    }
                }
                // Compared block by block, so one poor block cannot hide behind many good ones.
                EXPECT_LE(error_ours, error_theirs) << "block " << block;
            }
            ++tested;
        }
    }
    // Keeps the test from passing on a folder that holds few or no PNG files.
    EXPECT_GE(tested, 20u);
}

// The block compressor reads 8-bit levels made straight from the source and
// the linear chain; they must hold the bytes that quantizing the float
// levels gives, or built packs would change.
TEST(ZcontentMipmaps, QuantizedLevelsHoldTheBytesOfTheFloatLevels) {
    struct Case {
        uint32_t width;
        uint32_t height;
        bool is_colour;
    };
    // Covers edges that halve evenly, odd edges in both directions, stored data without colour
    // handling, and a single column where only the height shrinks.
    const Case cases[] = {{64, 64, true}, {37, 21, true}, {64, 5, false}, {1, 9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<uint16_t> texels;
        uint32_t state = 12345;
        for (uint32_t index = 0; index < c.width * c.height * 4; ++index) {
            // A fixed start makes the noise the same on each run, and unsigned overflow simply
            // wraps. The upper 16 bits are used because the low bits of such a generator repeat
            // after short periods.
            state = state * 1103515245u + 12345u;
            texels.push_back(static_cast<uint16_t>(state >> 16));
        }
        const SourceImage image = make_image(c.width, c.height, texels);
        const uint32_t count = get_full_level_count(c.width, c.height);
        const std::vector<LevelImage> floats = build_mipmaps(image, count, c.is_colour);
        const std::vector<QuantizedLevel> bytes = build_lower_quantized_mipmaps(image, count, c.is_colour);
        ASSERT_EQ(bytes.size(), floats.size());
        // Starts at 1 because only the lower levels are promised. The list still has an entry for
        // level 0, so both lists share their indices.
        for (uint32_t level = 1; level < count; ++level) {
            ASSERT_EQ(bytes[level].width, floats[level].width);
            ASSERT_EQ(bytes[level].height, floats[level].height);
            ASSERT_EQ(bytes[level].texels.size(), floats[level].texels.size());
            for (size_t index = 0; index < floats[level].texels.size(); ++index) {
                ASSERT_EQ(bytes[level].texels[index], quantize_to_8_bits(floats[level].texels[index]))
                    << "level " << level << " value " << index;
            }
        }
    }
}

// The tables answer what the formula answers, bit for bit: at and around
// every byte's first value, across the whole range, and past its ends.
TEST(ZcontentMipmaps, SrgbBytesByTableMatchTheFormula) {
    const auto reference = [](float value) { return quantize_to_8_bits(encode_srgb(value)); };
    // For positive floats, a larger bit pattern means a larger value, so counting up through
    // patterns walks the range in order. The position carries over from one byte to the next, as
    // the first values rise with the byte.
    uint32_t bits = 0;
    for (uint32_t byte = 1; byte < 256; ++byte) {
        while (reference(std::bit_cast<float>(bits)) < byte) {
            // Steps of 4096 patterns find the neighbourhood quickly; the loop below then tries
            // each pattern in the last step, with 64 more on either side.
            bits += 1u << 12;
        }
        // The first value of the byte lies in the last step.
        for (uint32_t near = bits - (1u << 12) - 64; near < bits + 64; ++near) {
            ASSERT_EQ(encode_srgb_8_bits(std::bit_cast<float>(near)), reference(std::bit_cast<float>(near))) << near;
        }
    }
    // Runs from zero to 1.125 in about a million samples. The odd step varies the low mantissa
    // bits, which a power of two would leave fixed.
    for (uint32_t sample = 0; sample <= 0x3F900000u; sample += 997) {
        ASSERT_EQ(encode_srgb_8_bits(std::bit_cast<float>(sample)), reference(std::bit_cast<float>(sample))) << sample;
    }
    // Values below zero and above one must be handled as the formula path handles them, even at
    // 1e30, far beyond any table range.
    for (const float value : {-1.0f, -0.0f, 0.0f, 1.0f, 1.5f, 1e30f}) {
        EXPECT_EQ(encode_srgb_8_bits(value), reference(value)) << value;
    }
}

// The top level is quantized from the 16-bit source without floats: every
// 16-bit value gives the blocks its float gives.
TEST(ZcontentBlocks, TheTopLevelFromTheSourceGivesTheBlocksOfItsFloatLevel) {
    std::vector<uint16_t> texels(65536 * 4);
    for (uint32_t value = 0; value < 65536; ++value) {
        // Each channel takes every 16-bit value exactly once: rising, falling, and twice
        // multiplied by an odd number, which only reorders the values when the product wraps at
        // 65536.
        texels[value * 4] = static_cast<uint16_t>(value);
        texels[value * 4 + 1] = static_cast<uint16_t>(65535 - value);
        texels[value * 4 + 2] = static_cast<uint16_t>(value * 7);
        texels[value * 4 + 3] = static_cast<uint16_t>(value * 13);
    }
    // A 4-texel-high strip: each block holds 16 consecutive values.
    const SourceImage image = make_image(16384, 4, texels);
    for (const TexelFormat format : {TexelFormat::dxt1, TexelFormat::dxt3, TexelFormat::dxt5}) {
        Bytes from_source;
        Bytes from_floats;
        ASSERT_TRUE(compress_image_blocks(image, format, &from_source));
        ASSERT_TRUE(compress_blocks(to_level(image), format, &from_floats));
        // Whole byte vectors are compared, so a single value quantized differently on one path can
        // fail the test, as can a difference in length.
        EXPECT_EQ(from_source, from_floats) << static_cast<uint32_t>(format);
    }
}

}  // namespace
}  // namespace zolt::tools

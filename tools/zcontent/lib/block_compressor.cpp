#include "block_compressor.h"

#include <algorithm>
#include <cstring>

// stb_dxt's implementation lives here; it needs memcpy declared first.
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "texel_encoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zolt::tools {
namespace {

using renderer::TexelFormat;

constexpr uint32_t block_texel_count = dxt_block_edge * dxt_block_edge;
constexpr uint32_t colour_block_size = 8;
constexpr uint32_t alpha_block_size = 8;
// Content is built once and loaded many times: take stb_dxt's better fit.
constexpr int compression_mode = STB_DXT_HIGHQUAL;

constexpr uint32_t block_row_bytes = dxt_block_edge * 4;

// quantize_to_8_bits(get_stored_value(value)) in integers: value / 257
// rounded half up (no value falls on a half), by adds and shifts alone.
uint8_t quantize_16_to_8_bits(uint16_t value) {
    const uint32_t raised = uint32_t{value} + 128;
    return static_cast<uint8_t>((raised - (raised >> 8)) >> 8);
}

// The texels of a level, 8 or 16 bits a channel, read into a block's 8-bit
// RGBA; from 16 bits each value is quantized on the way.
uint8_t to_byte(uint8_t value) {
    return value;
}

uint8_t to_byte(uint16_t value) {
    return quantize_16_to_8_bits(value);
}

// A block's row of values as bytes: 8-bit rows are copied, 16-bit ones
// quantized sixteen at a time where the processor has the instructions;
// false where the caller must quantize them one by one.
bool gather_row(const uint8_t* from, uint8_t* to) {
    std::memcpy(to, from, block_row_bytes);
    return true;
}

bool gather_row(const uint16_t* from, uint8_t* to) {
#if defined(__SSE2__)
    // quantize_16_to_8_bits in 16-bit lanes: the add saturates where it
    // would carry out, and every value there gives 255 either way.
    const auto quantize = [](__m128i values) {
        const __m128i raised = _mm_adds_epu16(values, _mm_set1_epi16(128));
        return _mm_srli_epi16(_mm_sub_epi16(raised, _mm_srli_epi16(raised, 8)), 8);
    };
    const __m128i first = quantize(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    const __m128i second = quantize(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(first, second));
    return true;
#else
    return false;
#endif
}

// Blocks inside the level read their rows whole; those past an edge repeat
// its last column and row.
template <typename Channel>
void gather_block(const Channel* texels, uint32_t width, uint32_t height, uint32_t block_x, uint32_t block_y,
                  bool is_opaque, uint8_t (&rgba)[block_texel_count * 4]) {
    const uint32_t left = block_x * dxt_block_edge;
    const uint32_t top = block_y * dxt_block_edge;
    const size_t row_values = size_t{width} * 4;
    if (left + dxt_block_edge <= width && top + dxt_block_edge <= height) {
        const Channel* from = texels + top * row_values + left * 4;
        for (uint32_t row = 0; row < dxt_block_edge; ++row) {
            if (!gather_row(from + row * row_values, rgba + row * block_row_bytes)) {
                for (uint32_t value = 0; value < block_row_bytes; ++value) {
                    rgba[row * block_row_bytes + value] = to_byte(from[row * row_values + value]);
                }
            }
        }
    } else {
        for (uint32_t row = 0; row < dxt_block_edge; ++row) {
            const uint32_t y = std::min(top + row, height - 1);
            for (uint32_t column = 0; column < dxt_block_edge; ++column) {
                const uint32_t x = std::min(left + column, width - 1);
                for (uint32_t channel = 0; channel < 4; ++channel) {
                    rgba[(row * dxt_block_edge + column) * 4 + channel] =
                        to_byte(texels[y * row_values + x * 4 + channel]);
                }
            }
        }
    }
    if (is_opaque) {
        // stb_dxt wants a constant alpha when it is not stored.
        for (uint32_t texel = 0; texel < block_texel_count; ++texel) {
            rgba[texel * 4 + 3] = 0xFF;
        }
    }
}

// Sixteen 4-bit alphas, texel 0 in the low bits of the first byte.
void put_explicit_alpha(const uint8_t (&rgba)[block_texel_count * 4], uint8_t* out) {
    for (uint32_t texel = 0; texel < block_texel_count; texel += 2) {
        const auto first = static_cast<uint8_t>((rgba[texel * 4 + 3] * 15 + 127) / 255);
        const auto second = static_cast<uint8_t>((rgba[(texel + 1) * 4 + 3] * 15 + 127) / 255);
        out[texel / 2] = static_cast<uint8_t>(first | second << 4);
    }
}

template <typename Channel>
bool compress(const Channel* texels, uint32_t width, uint32_t height, TexelFormat format, std::vector<uint8_t>* out) {
    if (format != TexelFormat::dxt1 && format != TexelFormat::dxt3 && format != TexelFormat::dxt5) {
        return false;
    }
    const uint32_t blocks_across = (width + dxt_block_edge - 1) / dxt_block_edge;
    const uint32_t blocks_down = (height + dxt_block_edge - 1) / dxt_block_edge;
    const uint32_t block_size = format == TexelFormat::dxt1 ? colour_block_size : alpha_block_size + colour_block_size;
    size_t offset = out->size();
    out->resize(offset + size_t{blocks_across} * blocks_down * block_size);
    uint8_t rgba[block_texel_count * 4];
    for (uint32_t block_y = 0; block_y < blocks_down; ++block_y) {
        for (uint32_t block_x = 0; block_x < blocks_across; ++block_x) {
            uint8_t* block = out->data() + offset;
            switch (format) {
            case TexelFormat::dxt1:
                gather_block(texels, width, height, block_x, block_y, true, rgba);
                stb_compress_dxt_block(block, rgba, 0, compression_mode);
                break;
            case TexelFormat::dxt3:
                gather_block(texels, width, height, block_x, block_y, false, rgba);
                put_explicit_alpha(rgba, block);
                for (uint32_t texel = 0; texel < block_texel_count; ++texel) {
                    rgba[texel * 4 + 3] = 0xFF;
                }
                stb_compress_dxt_block(block + alpha_block_size, rgba, 0, compression_mode);
                break;
            default:
                gather_block(texels, width, height, block_x, block_y, false, rgba);
                stb_compress_dxt_block(block, rgba, 1, compression_mode);
                break;
            }
            offset += block_size;
        }
    }
    return true;
}

}  // namespace

bool compress_blocks(const QuantizedLevel& level, TexelFormat format, std::vector<uint8_t>* out) {
    return compress(level.texels.data(), level.width, level.height, format, out);
}

bool compress_blocks(const LevelImage& level, TexelFormat format, std::vector<uint8_t>* out) {
    QuantizedLevel quantized{level.width, level.height, std::vector<uint8_t>(level.texels.size())};
    for (size_t index = 0; index < level.texels.size(); ++index) {
        quantized.texels[index] = quantize_to_8_bits(level.texels[index]);
    }
    return compress_blocks(quantized, format, out);
}

bool compress_image_blocks(const SourceImage& image, TexelFormat format, std::vector<uint8_t>* out) {
    return compress(image.texels.data(), image.width, image.height, format, out);
}

}  // namespace zolt::tools

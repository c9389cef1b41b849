#include "mipmap_builder.h"

#include <bit>
#include <cmath>
#include <iterator>

#include "texel_encoder.h"

#include "zolt/renderer/texture/texture_resource_format.h"

namespace zolt::tools {
namespace {

constexpr uint32_t colour_channel_count = 3;
constexpr uint32_t channel_count = 4;

// The source texels and weights of one new texel along one axis.
struct Taps {
    uint32_t first;
    uint32_t count;
    float weights[3];
};

Taps get_taps(uint32_t source_size, uint32_t target) {
    if (source_size == 1) {
        return {0, 1, {1.0f, 0.0f, 0.0f}};
    }
    if (source_size % 2 == 0) {
        return {target * 2, 2, {0.5f, 0.5f, 0.0f}};
    }
    // An odd edge 2n + 1 shrinks to n: texel x covers source texels 2x to
    // 2x + 2 with weights (n - x, n, x + 1) / (2n + 1).
    const float n = static_cast<float>(source_size / 2);
    const float x = static_cast<float>(target);
    const float total = static_cast<float>(source_size);
    return {target * 2, 3, {(n - x) / total, n / total, (x + 1.0f) / total}};
}

// The next level down from a level of this size whose texel values come
// from value (texel index, channel).
template <typename Value>
LevelImage shrink(uint32_t width, uint32_t height, const Value& value) {
    LevelImage level;
    level.width = renderer::get_level_dimension(width, 1);
    level.height = renderer::get_level_dimension(height, 1);
    level.texels.assign(size_t{level.width} * level.height * channel_count, 0.0f);
    if (width % 2 == 0 && height % 2 == 0) {
        // Even edges: four taps of a quarter each, summed in the order the
        // general loop sums them, so to the same bits.
        constexpr float quarter = 0.25f;
        for (uint32_t y = 0; y < level.height; ++y) {
            for (uint32_t x = 0; x < level.width; ++x) {
                const size_t top = size_t{y} * 2 * width + size_t{x} * 2;
                const size_t bottom = top + width;
                float* texel = &level.texels[(size_t{y} * level.width + x) * channel_count];
                for (uint32_t channel = 0; channel < channel_count; ++channel) {
                    texel[channel] = value(top, channel) * quarter + value(top + 1, channel) * quarter +
                                     value(bottom, channel) * quarter + value(bottom + 1, channel) * quarter;
                }
            }
        }
        return level;
    }
    for (uint32_t y = 0; y < level.height; ++y) {
        const Taps rows = get_taps(height, y);
        for (uint32_t x = 0; x < level.width; ++x) {
            const Taps columns = get_taps(width, x);
            float* texel = &level.texels[(size_t{y} * level.width + x) * channel_count];
            for (uint32_t row = 0; row < rows.count; ++row) {
                for (uint32_t column = 0; column < columns.count; ++column) {
                    const float weight = rows.weights[row] * columns.weights[column];
                    const size_t from = size_t{rows.first + row} * width + columns.first + column;
                    for (uint32_t channel = 0; channel < channel_count; ++channel) {
                        texel[channel] += value(from, channel) * weight;
                    }
                }
            }
        }
    }
    return level;
}

LevelImage shrink(const LevelImage& source) {
    return shrink(source.width, source.height,
                  [&](size_t texel, uint32_t channel) { return source.texels[texel * channel_count + channel]; });
}

void convert_colour(LevelImage* level, float (*convert)(float)) {
    for (size_t index = 0; index < level->texels.size(); index += channel_count) {
        for (uint32_t channel = 0; channel < colour_channel_count; ++channel) {
            level->texels[index + channel] = convert(level->texels[index + channel]);
        }
    }
}

// Levels 1 .. level_count - 1 in linear values, each handed to
// take(index, level) before the next is made from it. The chain is filtered
// in linear values and each level encoded on its own, so no rounding adds
// up from level to level.
template <typename Take>
void build_linear_chain(const SourceImage& image, uint32_t level_count, bool is_colour, const Take& take) {
    if (level_count <= 1) {
        return;
    }
    LevelImage linear;
    if (is_colour) {
        // Source values are 16-bit: one table decodes them all.
        static const std::vector<float> decoded = [] {
            std::vector<float> table(65536);
            for (uint32_t value = 0; value < table.size(); ++value) {
                table[value] = decode_srgb(static_cast<float>(value) / 65535.0f);
            }
            return table;
        }();
        linear = shrink(image.width, image.height, [&](size_t texel, uint32_t channel) {
            const uint16_t value = image.texels[texel * channel_count + channel];
            return channel == colour_channel_count ? get_stored_value(value) : decoded[value];
        });
    } else {
        linear = shrink(image.width, image.height, [&](size_t texel, uint32_t channel) {
            return get_stored_value(image.texels[texel * channel_count + channel]);
        });
    }
    for (uint32_t index = 1; index < level_count; ++index) {
        if (index > 1) {
            linear = shrink(linear);
        }
        take(index, linear);
    }
}

// quantize_to_8_bits(encode_srgb(x)) rises with x: byte k starts at the
// least float thresholds[k] that reaches it. Floats from 0 to 1, taken by
// their bits, fall in buckets narrower than any byte's span, so a bucket
// knows the byte at its start and at most one threshold lies within it.
constexpr uint32_t one_bits = 0x3F800000u;
constexpr uint32_t bucket_shift = 14;

uint8_t encode_srgb_reference(float value) {
    return quantize_to_8_bits(encode_srgb(value));
}

struct SrgbTables {
    float thresholds[257];  // thresholds[256] is past every value the buckets hold
    uint8_t bucket_start[(one_bits >> bucket_shift) + 1];
};

const SrgbTables& get_srgb_tables() {
    static const SrgbTables tables = [] {
        SrgbTables made;
        made.thresholds[0] = 0.0f;
        for (uint32_t byte = 1; byte < 256; ++byte) {
            uint32_t low = 0, high = one_bits;  // the answer lies in (low, high]
            while (high - low > 1) {
                const uint32_t middle = low + (high - low) / 2;
                (encode_srgb_reference(std::bit_cast<float>(middle)) >= byte ? high : low) = middle;
            }
            made.thresholds[byte] = std::bit_cast<float>(high);
        }
        made.thresholds[256] = 2.0f;
        uint32_t byte = 0;
        for (uint32_t bucket = 0; bucket < std::size(made.bucket_start); ++bucket) {
            const float start = std::bit_cast<float>(bucket << bucket_shift);
            while (byte < 255 && made.thresholds[byte + 1] <= start) {
                ++byte;
            }
            made.bucket_start[bucket] = static_cast<uint8_t>(byte);
        }
        return made;
    }();
    return tables;
}

inline uint8_t encode_srgb_8_bits(const SrgbTables& tables, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits >= one_bits) {
        return encode_srgb_reference(value);  // 1 and above, negatives, NaN
    }
    const uint8_t byte = tables.bucket_start[bits >> bucket_shift];
    return static_cast<uint8_t>(byte + (value >= tables.thresholds[byte + 1] ? 1 : 0));
}

}  // namespace

uint32_t get_full_level_count(uint32_t width, uint32_t height) {
    return static_cast<uint32_t>(std::bit_width(width > height ? width : height));
}

float get_stored_value(uint16_t value) {
    return static_cast<float>(value) / 65535.0f;
}

float decode_srgb(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float encode_srgb(float value) {
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

uint8_t encode_srgb_8_bits(float value) {
    return encode_srgb_8_bits(get_srgb_tables(), value);
}

std::vector<LevelImage> build_lower_mipmaps(const SourceImage& image, uint32_t level_count, bool is_colour) {
    std::vector<LevelImage> levels(level_count);
    if (level_count != 0) {
        levels[0].width = image.width;
        levels[0].height = image.height;
    }
    build_linear_chain(image, level_count, is_colour, [&](uint32_t index, const LevelImage& linear) {
        levels[index] = linear;
        if (is_colour) {
            convert_colour(&levels[index], encode_srgb);
        }
    });
    return levels;
}

std::vector<QuantizedLevel> build_lower_quantized_mipmaps(const SourceImage& image, uint32_t level_count,
                                                          bool is_colour) {
    std::vector<QuantizedLevel> levels(level_count);
    if (level_count != 0) {
        levels[0].width = image.width;
        levels[0].height = image.height;
    }
    build_linear_chain(image, level_count, is_colour, [&](uint32_t index, const LevelImage& linear) {
        QuantizedLevel& level = levels[index];
        level.width = linear.width;
        level.height = linear.height;
        level.texels.resize(linear.texels.size());
        const float* from = linear.texels.data();
        uint8_t* to = level.texels.data();
        const SrgbTables& tables = get_srgb_tables();
        for (size_t texel = 0; texel < linear.texels.size(); texel += channel_count) {
            for (uint32_t channel = 0; channel < colour_channel_count; ++channel) {
                to[texel + channel] = is_colour ? encode_srgb_8_bits(tables, from[texel + channel])
                                                : quantize_to_8_bits(from[texel + channel]);
            }
            to[texel + colour_channel_count] = quantize_to_8_bits(from[texel + colour_channel_count]);
        }
    });
    return levels;
}

std::vector<LevelImage> build_mipmaps(const SourceImage& image, uint32_t level_count, bool is_colour) {
    std::vector<LevelImage> levels = build_lower_mipmaps(image, level_count, is_colour);
    if (level_count == 0) {
        return levels;
    }
    std::vector<float>& top = levels[0].texels;
    top.resize(image.texels.size());
    for (size_t index = 0; index < image.texels.size(); ++index) {
        top[index] = get_stored_value(image.texels[index]);
    }
    return levels;
}

}  // namespace zolt::tools

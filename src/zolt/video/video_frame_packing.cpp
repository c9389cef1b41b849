/*
 * Turns planar 4:2:0 pictures into interleaved texels row by row, eight pixels at a time with SSE2
 * and any remainder one by one. Both paths must produce the same word layout.
 */
#include "zolt/video/video_frame_packing.h"

#include <emmintrin.h>

#include <cstring>

namespace zolt::video {

// Equal coded and picture sizes mean there is no cropped border, so the planes start at the
// picture's first pixel.
bool is_packable_stream(const TheoraStreamInfo& info, uint32_t width, uint32_t height) {
    return info.is_420 && info.picture_width == width && info.picture_height == height && info.coded_width == width &&
           info.coded_height == height;
}

namespace {

// Eight pixels: four chroma samples each taken by two neighbours.
inline void pack_eight(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lumas = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma));
    // Exactly four bytes are copied from each chroma plane, so the load neither needs alignment
    // nor reads past the eight pixels.
    uint32_t blues;
    uint32_t reds;
    std::memcpy(&blues, blue, 4);
    std::memcpy(&reds, red, 4);
    // Cb | Cr << 8 in 16-bit lanes, each twice; Y << 8 in 16-bit lanes.
    const __m128i chroma =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(blues)), _mm_cvtsi32_si128(static_cast<int>(reds)));
    const __m128i pairs = _mm_unpacklo_epi16(chroma, chroma);
    // Zero goes in the low byte, which puts Y in the top byte once these lanes become the upper
    // halves of the texels.
    const __m128i shifted = _mm_unpacklo_epi8(zero, lumas);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(pairs, shifted));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(pairs, shifted));
}

}  // namespace

void pack_video_frame(const TheoraPicture& picture, uint32_t width, uint32_t height, uint32_t* texels) {
    // Rounded down to a multiple of 8: a width of 20 gives 16 vector pixels and leaves 16 to 19 to
    // the scalar loop.
    const uint32_t vector_width = width & ~7u;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* const luma = picture.luma + static_cast<int64_t>(y) * picture.luma_stride;
        const int64_t chroma_row = static_cast<int64_t>(y / 2) * picture.chroma_stride;
        const uint8_t* const blue = picture.blue + chroma_row;
        const uint8_t* const red = picture.red + chroma_row;
        uint32_t* const out = texels + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < vector_width; x += 8) {
            pack_eight(luma + x, blue + x / 2, red + x / 2, out + x);
        }
        for (uint32_t x = vector_width; x < width; ++x) {
            out[x] = uint32_t{luma[x]} << 24 | uint32_t{red[x / 2]} << 8 | blue[x / 2];
        }
    }
}

}  // namespace zolt::video

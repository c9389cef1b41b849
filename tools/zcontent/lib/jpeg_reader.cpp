/*
 * Decodes a JPEG in memory through libjpeg into opaque RGBA texels. decode_jpeg sets up the
 * decompressor and its error hooks, decode_rows checks the header against the limits and fills a
 * byte buffer row by row, and decode_jpeg then destroys the decompressor and widens the bytes to
 * 16 bits. Errors and warnings raised while decoding jump back into decode_rows, which answers
 * false with the text left in JpegErrors, so success and failure share one cleanup.
 */
#include "jpeg_reader.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <vector>

namespace zolt::tools {
namespace {

// manager must stay the first member: libjpeg holds a pointer to it alone, and report_error casts
// that pointer back to the whole struct to reach jump and message.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit not to return, hence the jump. The text is formatted first, while the
// decoder still holds the error's code and parameters.
void report_error(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    decoder->err->format_message(decoder, errors->message);
    std::longjmp(errors->jump, 1);
}

// A damaged stream libjpeg would patch over with grey is refused: a texture
// must hold what its maker drew.
void report_warning(j_common_ptr decoder, int level) {
    // libjpeg passes -1 for a warning about corrupt data and 0 or more for trace messages, which
    // are dropped here.
    if (level < 0) {
        report_error(decoder);
    }
}

struct JpegImage {
    uint32_t width = 0;
    uint32_t height = 0;
    bool is_grey = false;
    std::vector<uint8_t>* pixels;  // RGB or grey rows
};

// libjpeg reports errors by longjmp, so this frame holds no object with a
// destructor; the buffer belongs to the caller.
bool decode_rows(jpeg_decompress_struct* decoder, JpegErrors* errors, const uint8_t* bytes, size_t size,
                 uint32_t max_edge, uint64_t max_texels, JpegImage* out) {
    // Has to come before the libjpeg calls below, which may jump here. It answers 0 when set and 1
    // when report_error returns to it.
    if (setjmp(errors->jump) != 0) {
        return false;
    }
    jpeg_mem_src(decoder, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(decoder, TRUE);
    if (decoder->image_width > max_edge || decoder->image_height > max_edge) {
        std::snprintf(errors->message, sizeof errors->message, "the image is %u x %u texels, larger than %u on an edge",
                      decoder->image_width, decoder->image_height, max_edge);
        return false;
    }
    if (uint64_t{decoder->image_width} * decoder->image_height > max_texels) {
        std::snprintf(errors->message, sizeof errors->message,
                      "the image is %u x %u texels, more than the %llu a texture may hold", decoder->image_width,
                      decoder->image_height, static_cast<unsigned long long>(max_texels));
        return false;
    }
    out->is_grey = decoder->jpeg_color_space == JCS_GRAYSCALE;
    decoder->out_color_space = out->is_grey ? JCS_GRAYSCALE : JCS_RGB;
    // libjpeg converts YCCK to CMYK but not to RGB, so both come out as four inks and decode_jpeg
    // mixes them into RGB itself.
    if (decoder->jpeg_color_space == JCS_CMYK || decoder->jpeg_color_space == JCS_YCCK) {
        decoder->out_color_space = JCS_CMYK;
    }
    jpeg_start_decompress(decoder);
    out->width = decoder->output_width;
    out->height = decoder->output_height;
    const size_t row_size = size_t{out->width} * decoder->output_components;
    out->pixels->resize(row_size * out->height);
    while (decoder->output_scanline < decoder->output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row pointer follows without a
        // counter of its own.
        JSAMPROW row = out->pixels->data() + row_size * decoder->output_scanline;
        jpeg_read_scanlines(decoder, &row, 1);
    }
    jpeg_finish_decompress(decoder);
    return true;
}

}  // namespace

bool decode_jpeg(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                 uint64_t max_texels) {
    if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        *error = "not a JPEG file";
        return false;
    }
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = report_error;
    errors.manager.emit_message = report_warning;
    jpeg_create_decompress(&decoder);
    std::vector<uint8_t> pixels;
    JpegImage decoded{0, 0, false, &pixels};
    const bool is_decoded = decode_rows(&decoder, &errors, bytes, size, max_edge, max_texels, &decoded);
    // Taken before the decompressor is destroyed. The choice mirrors the output format set in
    // decode_rows and gives the bytes per texel in pixels; after a failed decode it is not used.
    const int components = decoder.out_color_space == JCS_GRAYSCALE ? 1 : decoder.out_color_space == JCS_CMYK ? 4 : 3;
    const bool is_inverted_cmyk = decoder.saw_Adobe_marker;
    jpeg_destroy_decompress(&decoder);
    if (!is_decoded) {
        *error = std::string("broken JPEG: ") + errors.message;
        return false;
    }
    image->width = decoded.width;
    image->height = decoded.height;
    image->has_alpha = false;
    image->is_grey = components == 1;
    const size_t count = size_t{decoded.width} * decoded.height;
    image->texels.resize(count * 4);
    for (size_t index = 0; index < count; ++index) {
        const uint8_t* texel = pixels.data() + index * components;
        uint32_t rgb[3];
        if (components == 1) {
            rgb[0] = rgb[1] = rgb[2] = texel[0];
        } else if (components == 3) {
            rgb[0] = texel[0], rgb[1] = texel[1], rgb[2] = texel[2];
        } else {
            // Adobe's CMYK JPEGs store the inks inverted.
            const uint32_t k = is_inverted_cmyk ? texel[3] : 255u - texel[3];
            for (int channel = 0; channel < 3; ++channel) {
                const uint32_t ink = is_inverted_cmyk ? texel[channel] : 255u - texel[channel];
                // Here 255 means no ink, so the product of colour and black is the light left,
                // with 127 added for rounding: 200 and 128 give (25600 + 127) / 255 = 100.
                rgb[channel] = (ink * k + 127) / 255;
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            // Multiplying by 257 repeats the byte in both halves, so 255 becomes exactly 65535 and
            // 128 becomes 32896.
            image->texels[index * 4 + channel] = static_cast<uint16_t>(rgb[channel] * 257);
        }
        image->texels[index * 4 + 3] = UINT16_MAX;
    }
    return true;
}

}  // namespace zolt::tools

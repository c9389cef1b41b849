/*
 * Decodes PNG bytes held in memory into 16-bit RGBA texels. decode_png checks the signature and
 * sets up libpng, then decode_rows checks the size, asks for the expansions and reads the rows
 * into buffers that decode_png owns. One PngInput is shared by the callbacks: it holds the read
 * position and carries the error text back. The caller's image is written only after the whole
 * file has decoded, so a failure leaves it as it was.
 */
#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include "zpack/lib/pack_writer.h"

namespace zolt::tools {
namespace {

// Registered with libpng twice, as the error pointer and as the read pointer. offset never passes
// size, so size - offset in read_bytes cannot wrap round.
struct PngInput {
    const uint8_t* bytes;
    size_t size;
    size_t offset;
    char message[256];
};

// libpng does not allow an error handler to return. The text is saved first, then the jump lands
// in the setjmp of decode_rows, which returns false.
void report_error(png_structp png, png_const_charp message) {
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(input->message, sizeof input->message, "broken PNG: %s", message);
    png_longjmp(png, 1);
}

// A warning does not stop the decoding; this handler keeps libpng from printing it.
void ignore_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > input->size - input->offset) {
        png_error(png, "the file ends early");
    }
    std::memcpy(data, input->bytes + input->offset, length);
    input->offset += length;
}

// The two vectors are pointers so that their memory survives a longjmp out of decode_rows and is
// released by decode_png.
struct DecodedRows {
    uint32_t width;
    uint32_t height;
    int bit_depth;  // 8 or 16 after the expansion
    bool is_grey;
    bool has_alpha;
    // R, G, B, A; 8-bit rows are decoded into the upper half and widened.
    std::vector<uint16_t>* texels;
    std::vector<png_bytep>* rows;
};

// libpng reports errors by longjmp, so this frame holds no object with a
// destructor; the buffers belong to the caller.
bool decode_rows(png_structp png, png_infop info, uint32_t max_edge, uint64_t max_texels, DecodedRows* out,
                 char* message) {
    // setjmp returns 0 when called directly and non-zero when report_error jumps back here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    // Refused before any texel memory is taken.
    if (png_get_image_width(png, info) > max_edge || png_get_image_height(png, info) > max_edge) {
        std::snprintf(message, 256, "the image is %u x %u texels, larger than %u on an edge",
                      png_get_image_width(png, info), png_get_image_height(png, info), max_edge);
        return false;
    }
    // Widened to 64 bits before multiplying: 70000 x 70000 is 4.9 billion, which does not fit in
    // 32 bits.
    if (uint64_t{png_get_image_width(png, info)} * png_get_image_height(png, info) > max_texels) {
        std::snprintf(message, 256, "the image is %u x %u texels, more than the %llu a texture may hold",
                      png_get_image_width(png, info), png_get_image_height(png, info),
                      static_cast<unsigned long long>(max_texels));
        return false;
    }
    const int colour_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const bool has_transparent_colour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // A palette type carries the colour bit, so a palette image counts as coloured even if its
    // entries are all grey.
    out->is_grey = (colour_type & PNG_COLOR_MASK_COLOR) == 0;
    out->has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || has_transparent_colour;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (out->is_grey && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (has_transparent_colour) {
        png_set_tRNS_to_alpha(png);
    }
    if (out->is_grey) {
        png_set_gray_to_rgb(png);
    }
    if (bit_depth == 16) {
        png_set_swap(png);
    }
    // Opaque alpha is the largest value at the file's depth, so after widening it is 65535 in both
    // cases.
    if (!out->has_alpha) {
        png_set_add_alpha(png, bit_depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Applies the requests above, so they must all come before it. The getters below then describe
    // the expanded rows, not the file's.
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    const size_t row_size = size_t{out->width} * 4 * (out->bit_depth / 8);
    // The buffer is sized for four channels, so any other layout would make libpng write outside
    // the rows.
    if (png_get_rowbytes(png, info) != row_size || png_get_channels(png, info) != 4) {
        std::snprintf(message, 256, "unexpected row layout after expansion");
        return false;
    }
    // 16-bit rows, swapped to little-endian, are the texels themselves.
    const size_t count = size_t{out->width} * out->height * 4;
    out->texels->resize(count);
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(out->texels->data());
    // 8-bit rows need count bytes of the 2 x count available. A 2 x 1 image has count 8: its row
    // fills bytes 8 to 15, leaving 0 to 7 free for the widening in decode_png.
    uint8_t* const first_row = out->bit_depth == 16 ? bytes : bytes + count;
    out->rows->resize(out->height);
    for (uint32_t y = 0; y < out->height; ++y) {
        (*out->rows)[y] = first_row + row_size * y;
    }
    png_read_image(png, out->rows->data());
    // Reads on to the end chunk, so a file cut off after its pixels is refused as well.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool decode_png(const uint8_t* bytes, size_t size, uint32_t max_edge, SourceImage* image, std::string* error,
                uint64_t max_texels) {
    constexpr size_t signature_size = 8;
    // The length is tested first because png_sig_cmp reads eight bytes. They are not consumed:
    // offset starts at 0 and libpng reads them again.
    if (size < signature_size || png_sig_cmp(bytes, 0, signature_size) != 0) {
        *error = "not a PNG file";
        return false;
    }
    PngInput input{bytes, size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, report_error, ignore_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    png_set_read_fn(png, &input, read_bytes);
    std::vector<uint16_t> texels;
    std::vector<png_bytep> rows;
    DecodedRows decoded{0, 0, 0, false, false, &texels, &rows};
    const bool is_decoded = decode_rows(png, info, max_edge, max_texels, &decoded, input.message);
    // Runs before the result is looked at, so success and failure both release libpng's memory.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!is_decoded) {
        *error = input.message;
        return false;
    }
    image->width = decoded.width;
    image->height = decoded.height;
    image->is_grey = decoded.is_grey;
    image->has_alpha = decoded.has_alpha;
    if (decoded.bit_depth != 16) {
        // Front to back: texel i is written over bytes 2i and 2i + 1, never
        // past byte count + i, the next one still to be read.
        const size_t count = texels.size();
        const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(texels.data()) + count;
        for (size_t index = 0; index < count; ++index) {
            // 257 is 0x101, so the byte is repeated in both halves: 0 stays 0, 128 becomes 32896
            // and 255 becomes 65535.
            texels[index] = static_cast<uint16_t>(bytes[index] * 257);
        }
    }
    image->texels = std::move(texels);
    return true;
}

bool read_png_file(const std::string& path, uint32_t max_edge, SourceImage* image, std::string* error,
                   uint64_t max_texels) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    if (!decode_png(bytes.data(), bytes.size(), max_edge, image, error, max_texels)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace zolt::tools

// JPEG and WebP images as other tools write them, encoded here by the
// reference libraries, built into textures beside PNG.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/image_reader.h"
#include "zcontent/lib/texture_builder.h"
#include "zolt/renderer/texture/texture_resource_format.h"

namespace zolt::tools {
namespace {

using ImageBytes = std::vector<uint8_t>;

// A smooth picture with a little detail, RGBA.
ImageBytes make_rgba_picture(uint32_t width, uint32_t height, bool has_alpha) {
    // Widening to size_t first keeps the product out of 32-bit arithmetic.
    ImageBytes rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* texel = &rgba[(size_t{y} * width + x) * 4];
            // Both ramps divide by the size less one, so width and height must be at least 2. With
            // a width of 48 the last column gives 47 * 255 / 47 = 255, so each channel spans its
            // full range.
            texel[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            texel[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            // The wave stays between 28 and 228, so the cast to a byte can't wrap. The alpha below
            // it runs diagonally: x + y = 64 gives 256 % 255 + 1 = 2, and the added 1 keeps it in
            // 1 to 255.
            texel[2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15));
            // Never 0: encoders may drop the colour of invisible texels.
            texel[3] = has_alpha ? static_cast<uint8_t>(1 + (x + y) * 4 % 255) : 255;
        }
    }
    return rgba;
}

// Feeds libjpeg one RGB row at a time and returns the finished file; the alpha of the input is
// dropped, as JPEG has none. With the standard error manager a fatal encoder error ends the
// process, so there is no failure result to check.
ImageBytes encode_jpeg_picture(const ImageBytes& rgba, uint32_t width, uint32_t height, int quality, bool progressive) {
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    // Set before jpeg_create_compress, which already reports its own errors through it.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer and size 0, the library allocates the output itself and grows it as
    // needed; the caller has to free it.
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = width;
    encoder.image_height = height;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set above. They also reset quality and
    // scan script, so both are chosen only afterwards.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&encoder);
    }
    jpeg_start_compress(&encoder, TRUE);
    std::vector<uint8_t> row(size_t{width} * 3);
    // jpeg_write_scanlines advances next_scanline, which is both the loop's counter and the row to
    // read next.
    while (encoder.next_scanline < height) {
        for (uint32_t x = 0; x < width; ++x) {
            // Packs four-byte texels into three-byte ones: texel 5 of a row moves from byte 20 to
            // byte 15, without its alpha.
            std::memcpy(&row[x * 3], &rgba[(size_t{encoder.next_scanline} * width + x) * 4], 3);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&encoder, &pointer, 1);
    }
    // Flushes the last data and sets the final buffer and size, so neither may be read before this
    // call.
    jpeg_finish_compress(&encoder);
    ImageBytes bytes(buffer, buffer + size);
    jpeg_destroy_compress(&encoder);
    // Destroying the encoder leaves the memory destination's buffer allocated. It comes from
    // malloc, hence free, and only once its bytes are copied.
    std::free(buffer);
    return bytes;
}

// Encodes with libwebp's one-call functions, either lossless or lossy at quality 90. The stride is
// width * 4 because the rows are tightly packed. An encoder failure gives size 0 and so an empty
// result, which the decoding tests would then report.
ImageBytes encode_webp_picture(const ImageBytes& rgba, uint32_t width, uint32_t height, bool lossless) {
    uint8_t* output = nullptr;
    const size_t size = lossless
                            ? WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                                     static_cast<int>(width * 4), &output)
                            : WebPEncodeRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                             static_cast<int>(width * 4), 90, &output);
    ImageBytes bytes(output, output + size);
    // The buffer belongs to libwebp's allocator, so it goes back through WebPFree after the copy.
    WebPFree(output);
    return bytes;
}

// The largest and the mean difference of the colour channels, 8-bit scale.
struct ImageError {
    int largest = 0;
    double mean = 0;
};

// Compares an 8-bit picture with a decoded 16-bit image, over three channels, or four with alpha.
// The picture must hold at least one texel, since the mean divides by the number of samples, and
// the image at least as many texels as the picture.
ImageError compare_rgb(const ImageBytes& expected, const SourceImage& image, bool with_alpha) {
    ImageError result;
    const int channels = with_alpha ? 4 : 3;
    double sum = 0;
    for (size_t texel = 0; texel < expected.size() / 4; ++texel) {
        for (int channel = 0; channel < channels; ++channel) {
            // Brings 16 bits back to 8: 65535 / 257 = 255 and 32896 / 257 = 128, so a byte widened
            // by 257 returns exactly.
            const int decoded = image.texels[texel * 4 + channel] / 257;
            const int difference = std::abs(decoded - expected[texel * 4 + channel]);
            result.largest = std::max(result.largest, difference);
            sum += difference;
        }
    }
    // Evaluated from left to right, this is texels times channels: 48 x 32 with three channels
    // gives 4608 samples.
    result.mean = sum / static_cast<double>(expected.size() / 4 * channels);
    return result;
}

TEST(ZcontentImage, JpegAndWebPDecodeToTheirPicturesWithinEachFormatsError) {
    constexpr uint32_t width = 48, height = 32;
    // The cases below keep pointers to these two pictures, so both must outlive the table.
    const ImageBytes opaque = make_rgba_picture(width, height, false);
    const ImageBytes translucent = make_rgba_picture(width, height, true);
    // Each case pairs a file with the picture it was made from and the error allowed. Lossless
    // WebP must match exactly, alpha included; the lossy encodings get a bound on the worst
    // channel and a tighter one on the mean, so a single bad edge passes where a general colour
    // shift fails.
    const struct {
        const char* name;
        ImageBytes bytes;
        const ImageBytes* picture;
        bool has_alpha;
        int largest_error;
        double mean_error;
    } cases[] = {
        {"baseline JPEG", encode_jpeg_picture(opaque, width, height, 95, false), &opaque, false, 24, 2.0},
        {"progressive JPEG", encode_jpeg_picture(opaque, width, height, 95, true), &opaque, false, 24, 2.0},
        {"lossless WebP with alpha", encode_webp_picture(translucent, width, height, true), &translucent, true, 0, 0},
        {"lossy WebP", encode_webp_picture(opaque, width, height, false), &opaque, false, 40, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceImage image;
        std::string error;
        // An assertion, since the checks below mean nothing without a decoded image. 1024 is the
        // longest edge accepted.
        ASSERT_TRUE(decode_image(c.bytes.data(), c.bytes.size(), 1024, &image, &error)) << error;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.has_alpha, c.has_alpha);
        EXPECT_FALSE(image.is_grey);
        const ImageError found = compare_rgb(*c.picture, image, c.has_alpha);
        EXPECT_LE(found.largest, c.largest_error);
        EXPECT_LE(found.mean, c.mean_error);
        if (!c.has_alpha) {
            for (size_t texel = 0; texel < image.texels.size() / 4; ++texel) {
                // A source without alpha must still come out fully opaque in the four-channel
                // texels. The assertion stops at the first wrong one instead of reporting all
                // 1536.
                ASSERT_EQ(image.texels[texel * 4 + 3], UINT16_MAX);
            }
        }
    }
}

TEST(ZcontentImage, AJpegTextureHoldsItsDecodedPixelsWhateverTheFileIsCalled) {
    constexpr uint32_t width = 16, height = 16;
    const ImageBytes picture = make_rgba_picture(width, height, false);
    const ImageBytes jpeg = encode_jpeg_picture(picture, width, height, 95, false);
    const test::TemporaryFolder folder;
    // Chosen by content: a JPEG named .png is a JPEG.
    folder.write_file("photo.png", std::string(jpeg.begin(), jpeg.end()));
    ContentManifest manifest;
    std::string error;
    ASSERT_TRUE(parse_content_manifest(R"({"pack": {"file": "p.pack"}, "textures": [{"id": "0x20000040",
        "source": "photo.png", "format": "rgba8", "mipmaps": 1}]})",
                                       folder.get_path("manifest.json"), &manifest, &error))
        << error;
    TextureResources resources;
    ASSERT_TRUE(build_texture(manifest, manifest.textures[0], &resources, &error)) << error;
    // With a single mip level the resident data is just the picture: 16 * 16 * 4 = 1024 bytes.
    ASSERT_EQ(resources.resident.size(), size_t{width} * height * 4);
    SourceImage decoded;
    // Decoding the same bytes directly gives a reference that already contains the JPEG loss, so
    // the texture can be compared exactly.
    ASSERT_TRUE(decode_image(jpeg.data(), jpeg.size(), 1024, &decoded, &error)) << error;
    // rgba8 is stored blue, green, red, alpha.
    constexpr int stored_channel[4] = {2, 1, 0, 3};
    // Index 6, for example, is texel 1, stored channel 2, which maps to decoded channel 0, red.
    for (size_t index = 0; index < resources.resident.size(); ++index) {
        const size_t texel = index / 4;
        ASSERT_EQ(resources.resident[index], decoded.texels[texel * 4 + stored_channel[index % 4]] / 257) << index;
    }
    // The loop above only shows that both paths agree; this ties them to the original picture.
    const ImageError found = compare_rgb(picture, decoded, false);
    EXPECT_LE(found.largest, 24);
    EXPECT_LE(found.mean, 2.0);
}

TEST(ZcontentImage, BrokenJpegAndWebPFilesAreRefusedWithTheFileNameAndTheReason) {
    const ImageBytes picture = make_rgba_picture(40, 40, false);
    const ImageBytes jpeg = encode_jpeg_picture(picture, 40, 40, 90, false);
    const ImageBytes webp = encode_webp_picture(picture, 40, 40, false);
    ImageBytes corrupt_jpeg = jpeg;
    // Inside the scan: a marker where entropy-coded data should be.
    corrupt_jpeg[jpeg.size() - 40] = 0xFF;
    // FF D9 is JPEG's end-of-image marker, so the scan appears to end before all its blocks are
    // decoded.
    corrupt_jpeg[jpeg.size() - 39] = 0xD9;
    ImageBytes corrupt_webp = webp;
    // The RIFF header takes 12 bytes and the first chunk's header 8, so offset 20 leaves the
    // container intact and ruins only the start of the image data.
    std::memset(corrupt_webp.data() + 20, 0xFF, 12);
    // Only the width exceeds the limit of 1024; 2 is the least height make_rgba_picture can take.
    const ImageBytes wide_picture = make_rgba_picture(1100, 2, false);
    const std::string gif = "GIF89a\x01\x00\x01\x00";
    // The "start" files keep just enough bytes to be recognised, 3 for JPEG and 12 for WebP, so
    // they must fail as broken and not as an unknown format. The "huge" files are valid and fail
    // on size alone.
    const struct {
        const char* file;
        ImageBytes bytes;
        const char* reason;
    } cases[] = {
        {"empty.jpg", {}, "not a PNG, JPEG or WebP image"},
        {"gif.png", ImageBytes(gif.begin(), gif.end()), "not a PNG, JPEG or WebP image"},
        {"start.jpg", ImageBytes(jpeg.begin(), jpeg.begin() + 3), "broken JPEG"},
        {"truncated.jpg", ImageBytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)), "broken JPEG"},
        {"corrupt.jpg", corrupt_jpeg, "broken JPEG"},
        {"huge.jpg", encode_jpeg_picture(wide_picture, 1100, 2, 50, false), "larger than 1024 on an edge"},
        {"start.webp", ImageBytes(webp.begin(), webp.begin() + 12), "broken WebP"},
        {"truncated.webp", ImageBytes(webp.begin(), webp.begin() + static_cast<long>(webp.size() / 2)), "broken WebP"},
        {"corrupt.webp", corrupt_webp, "broken WebP"},
        {"huge.webp", encode_webp_picture(wide_picture, 1100, 2, true), "larger than 1024 on an edge"},
    };
    const test::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.write_file(c.file, std::string(c.bytes.begin(), c.bytes.end()));
        SourceImage image;
        std::string error;
        EXPECT_FALSE(read_image_file(path, 1024, &image, &error));
        // A search from position 0 backwards can only match at the very start, so this checks for
        // a prefix.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The manifest itself parses, because the sizes are known only once build_texture reads the
// images. Five faces are 8 x 8 and the last is 4 x 4, and the message must name that one with its
// size.
TEST(ZcontentImage, CubeFacesOfDifferentSizesAreRefusedSayingSo) {
    const test::TemporaryFolder folder;
    const ImageBytes large = encode_webp_picture(make_rgba_picture(8, 8, false), 8, 8, true);
    const ImageBytes small = encode_webp_picture(make_rgba_picture(4, 4, false), 4, 4, true);
    for (const char* face : {"px", "nx", "py", "ny", "pz"}) {
        folder.write_file(std::string(face) + ".webp", std::string(large.begin(), large.end()));
    }
    folder.write_file("nz.webp", std::string(small.begin(), small.end()));
    ContentManifest manifest;
    std::string error;
    ASSERT_TRUE(parse_content_manifest(R"({"pack": {"file": "p.pack"}, "textures": [{"id": "0x20000040",
        "target": "cube", "format": "rgb8", "source": ["px.webp", "nx.webp", "py.webp", "ny.webp", "pz.webp",
        "nz.webp"]}]})",
                                       folder.get_path("manifest.json"), &manifest, &error))
        << error;
    TextureResources resources;
    EXPECT_FALSE(build_texture(manifest, manifest.textures[0], &resources, &error));
    EXPECT_NE(error.find("the faces of a cube map must be squares of one size"), std::string::npos) << error;
    EXPECT_NE(error.find("nz.webp 4 x 4"), std::string::npos) << error;
}

}  // namespace
}  // namespace zolt::tools

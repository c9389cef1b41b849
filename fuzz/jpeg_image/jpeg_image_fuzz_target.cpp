// A JPEG file as the content builder reads a texture's image: its size read
// from the header, then decoded whole or refused with a reason, never a
// crash, a hang or texels past the limits.
#include <cstdint>
#include <string>

#include "support/fuzz_entry.h"
#include "zcontent/lib/image_reader.h"
#include "zcontent/lib/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The size read from the header alone, before a texture is decoded.
    uint32_t width = 0;
    uint32_t height = 0;
    zolt::tools::read_image_size(data, size, &width, &height);
    zolt::tools::SourceImage image;
    std::string error;
    // Small limits keep a header's claimed size from costing time.
    if (zolt::tools::decode_jpeg(data, size, 512, &image, &error, 1u << 16)) {
        zolt::fuzz::expect(image.width >= 1 && image.height >= 1 && image.width <= 512 && image.height <= 512,
                           "a decoded JPEG is outside the limits");
        zolt::fuzz::expect(image.texels.size() == size_t{image.width} * image.height * 4,
                           "a decoded JPEG's texels do not fill it");
    } else {
        zolt::fuzz::expect(!error.empty(), "a refused JPEG gives no reason");
    }
    return 0;
}

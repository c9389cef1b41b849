// A WebP file as the content builder reads a texture's image: decoded whole
// or refused with a reason, never a crash, a hang or texels past the limits.
#include <cstdint>
#include <string>

#include "support/fuzz_entry.h"
#include "zcontent/lib/webp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zolt::tools::SourceImage image;
    std::string error;
    if (zolt::tools::decode_webp(data, size, 512, &image, &error, 1u << 16)) {
        zolt::fuzz::expect(image.width >= 1 && image.height >= 1 && image.width <= 512 && image.height <= 512,
                           "a decoded WebP is outside the limits");
        zolt::fuzz::expect(image.texels.size() == size_t{image.width} * image.height * 4,
                           "a decoded WebP's texels do not fill it");
    } else {
        zolt::fuzz::expect(!error.empty(), "a refused WebP gives no reason");
    }
    return 0;
}

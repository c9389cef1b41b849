/*
 * Makes Vorbis bytes with the content tool's encoder and decodes a file through libvorbisfile. A
 * failed encoding aborts the whole process, while a file that cannot be opened decodes to an empty
 * result.
 */
#include "support/vorbis_encoder.h"

#include "zcontent/lib/vorbis_encoder.h"

#include <vorbis/vorbisfile.h>

#include <cstdlib>

namespace zolt::test {

std::vector<uint8_t> encode_vorbis(const std::vector<int16_t>& samples, uint32_t channels, uint32_t sample_rate,
                                   float quality, uint32_t serial) {
    std::vector<uint8_t> out;
    std::string problem;
    if (!tools::encode_vorbis(samples, channels, sample_rate, quality, serial, &out, &problem)) {
        std::abort();
    }
    return out;
}

std::vector<uint8_t> decode_vorbis_file(const std::string& path) {
    OggVorbis_File file;
    std::vector<uint8_t> out;
    if (ov_fopen(path.c_str(), &file) != 0) {
        return out;
    }
    char buffer[4096];
    int section = 0;
    for (;;) {
        // Asks for little-endian, 2-byte, signed samples. Zero is the end of the file and a
        // negative result an error; both keep the bytes read so far.
        const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    ov_clear(&file);
    return out;
}

}  // namespace zolt::test

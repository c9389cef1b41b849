// A Vorbis wave as the engine plays it from a bank's data: the memory stream
// opens it (after checking its Ogg pages), decodes it to its end, then
// decodes it again looping, as a looping voice does. Whatever the bytes, no
// decode runs off its buffer or past the data, and every block holds whole
// sample frames. A change inside a page fails its checksum, so the decoder
// sees only pages as an encoder wrote them: what the page check lets through
// must decode without fault. The fuzzer's changes land mostly inside pages,
// so each page walked gets its checksum made right again: the headers and
// packets behind the page check are reached as a hostile encoder would
// write them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/fuzz_entry.h"
#include "zolt/sound/resources/ogg_page_check.h"
#include "zolt/sound/resources/vorbis_memory_stream.h"

namespace {

namespace fuzz = zolt::fuzz;
using namespace zolt::sound;

// Bounds the work of one input: a looping stream never ends by itself.
constexpr uint32_t decode_calls = 48;

void decode(VorbisMemoryStream& stream, bool loop) {
    const uint32_t frame_size = 2 * get_vorbis_channels(stream);
    for (uint32_t call = 0; call < decode_calls; ++call) {
        uint32_t byte_count = 0;
        bool at_end = false;
        const uint8_t* const block = decode_vorbis_stream(stream, loop, byte_count, at_end);
        fuzz::expect(byte_count <= vorbis_decode_buffer_size, "a decode overran its buffer");
        fuzz::expect((block == nullptr) == (byte_count == 0), "a decode's block and size disagree");
        fuzz::expect(frame_size == 0 || byte_count % frame_size == 0, "a decode ended inside a sample frame");
        if (at_end || block == nullptr) {
            return;
        }
    }
}

// Walks whole pages from the start and sets each one's checksum.
void restore_checksums(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (bytes.size() - at >= 27 && std::memcmp(bytes.data() + at, "OggS", 4) == 0) {
        const size_t segment_count = bytes[at + 26];
        if (bytes.size() - at - 27 < segment_count) {
            return;
        }
        size_t page_size = 27 + segment_count;
        for (size_t segment = 0; segment < segment_count; ++segment) {
            page_size += bytes[at + 27 + segment];
        }
        if (page_size > bytes.size() - at) {
            return;
        }
        const uint32_t crc = compute_ogg_page_crc(bytes.data() + at, page_size);
        for (int byte = 0; byte < 4; ++byte) {
            bytes[at + 22 + byte] = static_cast<uint8_t>(crc >> (8 * byte));
        }
        at += page_size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    // An exactly sized copy, so the sanitizer sees any read past the data.
    std::vector<uint8_t> bytes(data, data + size);
    restore_checksums(bytes);
    VorbisMemoryStream stream;
    const char* reason = nullptr;
    if (!open_vorbis_stream(stream, bytes.data(), static_cast<uint32_t>(size), &reason)) {
        fuzz::expect(reason != nullptr && !stream.is_open, "a refused stream stays open or gives no reason");
        return 0;
    }
    const uint32_t channels = get_vorbis_channels(stream);
    fuzz::expect(channels >= 1 && get_vorbis_sample_rate(stream) >= 1, "an opened stream has no channels or rate");
    decode(stream, false);
    fuzz::expect(open_vorbis_stream(stream, bytes.data(), static_cast<uint32_t>(size), &reason),
                 "a stream that opened once does not open again");
    decode(stream, true);
    close_vorbis_stream(stream);
    return 0;
}

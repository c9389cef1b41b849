/*
 * Feeds Ogg Vorbis data in memory to the vorbisfile library through read, seek, close and tell
 * callbacks, and decodes it into one static buffer. A full open runs the page and header checks,
 * lets the library open the data, compares the links of a chain and notes the position to loop to.
 * The data is borrowed and the decoder keeps the stream's address as its source, so while a stream
 * is open its data must live and the stream must not be moved or copied.
 */
#include "zolt/sound/resources/vorbis_memory_stream.h"

#include <cstring>

#include "zolt/sound/resources/ogg_page_check.h"
#include "zolt/sound/resources/vorbis_header_check.h"

namespace zolt::sound {
namespace {

alignas(16) uint8_t decode_buffer[vorbis_decode_buffer_size];

constexpr int little_endian = 0;
constexpr int sixteen_bits = 2;
constexpr int signed_samples = 1;

// Works like fread: it copies whole elements and returns how many. With 10 bytes left and elements
// of 4, left is 2, so 8 bytes are copied and the position moves by 8.
size_t read_memory(void* destination, size_t element_size, size_t count, void* source) {
    auto* const stream = static_cast<VorbisMemoryStream*>(source);
    if (stream->data == nullptr || element_size == 0) {
        return 0;
    }
    // Cannot wrap: seek_memory and this function both keep the position at or below the size.
    const size_t left = (stream->size - stream->position) / element_size;
    if (count > left) {
        count = left;
    }
    std::memcpy(destination, stream->data + stream->position, count * element_size);
    stream->position += static_cast<uint32_t>(count * element_size);
    return count;
}

// Works like fseek: 0 on success, -1 on failure with the position unchanged. The target is signed
// and 64 bits wide, so a move to before the start shows as a negative number.
int seek_memory(void* source, ogg_int64_t offset, int whence) {
    auto* const stream = static_cast<VorbisMemoryStream*>(source);
    if (stream->data == nullptr) {
        return -1;
    }
    int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = int64_t{stream->position} + offset;
        break;
    case SEEK_END:
        target = int64_t{stream->size} + offset;
        break;
    default:
        return -1;
    }
    // A position outside the data would make the next read run off it.
    if (target < 0 || target > int64_t{stream->size}) {
        return -1;
    }
    stream->position = static_cast<uint32_t>(target);
    return 0;
}

// The library calls this from ov_clear. It only forgets the data, which belongs to the caller.
int close_memory(void* source) {
    auto* const stream = static_cast<VorbisMemoryStream*>(source);
    stream->data = nullptr;
    stream->size = 0;
    stream->position = 0;
    return 0;
}

long tell_memory(void* source) {
    const auto* const stream = static_cast<const VorbisMemoryStream*>(source);
    return stream->data == nullptr ? -1 : static_cast<long>(stream->position);
}

// Compares each later link with link 0; a file that is not chained passes without entering the
// loop.
bool have_links_one_shape(OggVorbis_File& decoder) {
    const vorbis_info* const first = ov_info(&decoder, 0);
    if (first == nullptr) {
        return false;
    }
    const long links = ov_streams(&decoder);
    for (long link = 1; link < links; ++link) {
        const vorbis_info* const info = ov_info(&decoder, static_cast<int>(link));
        if (info == nullptr || info->channels != first->channels || info->rate != first->rate) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool open_vorbis_stream(VorbisMemoryStream& stream, const uint8_t* data, uint32_t size) {
    return open_vorbis_stream(stream, data, size, nullptr);
}

bool is_well_formed_vorbis(const uint8_t* data, uint32_t size, const char** reason) {
    const char* unused = nullptr;
    const char** const why = reason != nullptr ? reason : &unused;
    return check_ogg_pages(data, size, why) && check_vorbis_headers(data, size, why);
}

bool open_vorbis_stream(VorbisMemoryStream& stream, const uint8_t* data, uint32_t size, const char** reason) {
    // Closing comes before the checks, so refused data leaves the stream closed rather than still
    // playing what it held before.
    close_vorbis_stream(stream);
    return is_well_formed_vorbis(data, size, reason) && open_checked_vorbis_stream(stream, data, size, reason);
}

bool open_checked_vorbis_stream(VorbisMemoryStream& stream, const uint8_t* data, uint32_t size, const char** reason) {
    close_vorbis_stream(stream);
    // With no reason wanted, why points at this local, so the writes below need no null test.
    const char* unused = nullptr;
    const char** const why = reason != nullptr ? reason : &unused;
    stream.data = data;
    stream.size = size;
    stream.position = 0;
    const ov_callbacks callbacks{read_memory, seek_memory, close_memory, tell_memory};
    if (ov_open_callbacks(&stream, &stream.decoder, nullptr, 0, callbacks) != 0) {
        // A failed open has already cleared the decoder.
        stream = VorbisMemoryStream{};
        *why = "the decoder refuses the data";
        return false;
    }
    // Set before the remaining checks, because close_vorbis_stream clears the decoder only when
    // is_open is set; otherwise the refusals below would leak what the library allocated.
    stream.is_open = true;
    if (!have_links_one_shape(stream.decoder)) {
        close_vorbis_stream(stream);
        *why = "the links of the chain differ in channels or rate";
        return false;
    }
    // The decoder leaves a chain at the start of its last link once it has
    // scanned them: a chain plays, and loops, from its first.
    if (ov_pcm_tell(&stream.decoder) != 0 && ov_raw_seek(&stream.decoder, 0) != 0) {
        close_vorbis_stream(stream);
        *why = "the decoder cannot go back to the start";
        return false;
    }
    const ogg_int64_t position = ov_pcm_tell(&stream.decoder);
    if (position < 0) {
        close_vorbis_stream(stream);
        *why = "the decoder finds no start position";
        return false;
    }
    stream.loop_position = position;
    return true;
}

uint32_t get_vorbis_link_count(VorbisMemoryStream& stream) {
    return stream.is_open ? static_cast<uint32_t>(ov_streams(&stream.decoder)) : 0;
}

// Gathers several ov_read results, since the library returns at most one packet's samples at a
// time. Null with at_end still false means the call ended on errors, an unusable frame size or an
// empty loop, not that the stream is finished.
const uint8_t* decode_vorbis_stream(VorbisMemoryStream& stream, bool loop, uint32_t& byte_count, bool& at_end) {
    byte_count = 0;
    at_end = false;
    if (!stream.is_open) {
        at_end = true;
        return nullptr;
    }
    const vorbis_info* const info = ov_info(&stream.decoder, -1);
    // Two bytes for each channel, so a stereo frame takes 4 bytes and the last read of a call
    // starts at byte 65532 at the latest.
    const uint32_t frame_size = info != nullptr ? 2u * static_cast<uint32_t>(info->channels) : 0u;
    if (frame_size == 0 || frame_size > vorbis_decode_buffer_size) {
        return nullptr;
    }
    uint32_t errors = 0;
    bool just_looped = false;
    while (errors < vorbis_decode_error_limit && byte_count + frame_size <= vorbis_decode_buffer_size) {
        int section = 0;
        const long got = ov_read(&stream.decoder, reinterpret_cast<char*>(decode_buffer + byte_count),
                                 static_cast<int>(vorbis_decode_buffer_size - byte_count), little_endian, sixteen_bits,
                                 signed_samples, &section);
        // The library can go on after a gap in the data, so the read is tried again until the
        // error limit.
        if (got < 0) {
            ++errors;
            ++stream.decode_errors;
            continue;
        }
        if (got > 0) {
            byte_count += static_cast<uint32_t>(got);
            just_looped = false;
            continue;
        }
        if (!loop) {
            // Samples decoded before the end are still returned, so at_end can come together with
            // a filled buffer.
            at_end = true;
            break;
        }
        // A stream that gives nothing after its loop point would otherwise
        // loop here for ever.
        if (just_looped) {
            ++stream.decode_errors;
            break;
        }
        if (ov_pcm_seek_page(&stream.decoder, stream.loop_position) != 0) {
            ++errors;
            ++stream.decode_errors;
        }
        // Set after a failed seek too: if the next read gives nothing again, the call ends.
        just_looped = true;
    }
    return byte_count != 0 ? decode_buffer : nullptr;
}

// Also works on a closed stream, where it only resets the fields.
void close_vorbis_stream(VorbisMemoryStream& stream) {
    if (stream.is_open) {
        ov_clear(&stream.decoder);
    }
    stream = VorbisMemoryStream{};
}

// Link -1 asks the library for the link now being decoded.
uint32_t get_vorbis_channels(VorbisMemoryStream& stream) {
    const vorbis_info* const info = stream.is_open ? ov_info(&stream.decoder, -1) : nullptr;
    return info != nullptr ? static_cast<uint32_t>(info->channels) : 0;
}

uint32_t get_vorbis_sample_rate(VorbisMemoryStream& stream) {
    const vorbis_info* const info = stream.is_open ? ov_info(&stream.decoder, -1) : nullptr;
    return info != nullptr ? static_cast<uint32_t>(info->rate) : 0;
}

}  // namespace zolt::sound

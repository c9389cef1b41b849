// A movie as the engine reads it from its two resources: the video resource
// checked against the packet resource, the header packets given to
// libtheora, then every frame's packet decoded and the picture packed for
// upload. The input is the video resource's size (4 bytes), the video
// resource, then the packet resource. Whatever the bytes, nothing is read
// outside the two resources, and a checked movie decodes without fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/fuzz_entry.h"
#include "zolt/renderer/texture/texture_object_video.h"
#include "zolt/video/theora_decoder.h"
#include "zolt/video/video_frame_packing.h"
#include "zolt/video/video_resource_format.h"

namespace {

namespace fuzz = zolt::fuzz;
using namespace zolt::video;

constexpr uint32_t frames_decoded = 24;

// The packet at the place, or false when its record does not hold.
bool read_packet(const std::vector<uint8_t>& packets, uint32_t position, uint32_t stored_size, TheoraPacket& out) {
    fuzz::expect(uint64_t{position} + stored_size <= packets.size(), "a checked packet lies outside its resource");
    if (!read_packet_record(packets.data() + position, stored_size, out.record)) {
        return false;
    }
    out.data = packets.data() + position + packet_record_size;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) {
        return 0;
    }
    uint32_t video_size = 0;
    std::memcpy(&video_size, data, 4);
    if (video_size > size - 4) {
        return 0;
    }
    // Exactly sized copies, so the sanitizer sees any read past either.
    const std::vector<uint8_t> video(data + 4, data + 4 + video_size);
    const std::vector<uint8_t> packets(data + 4 + video_size, data + size);
    VideoHeader header;
    std::string reason;
    if (!check_video_resource(video.data(), video_size, static_cast<uint32_t>(packets.size()), header, reason)) {
        fuzz::expect(!reason.empty(), "a refused movie gives no reason");
        return 0;
    }
    if (zolt::renderer::get_video_size_code(header.width, header.height) == zolt::renderer::no_video_size_code) {
        return 0;
    }
    TheoraPacket headers[theora_header_packet_count];
    uint32_t position = header.header_offset;
    for (uint32_t i = 0; i < theora_header_packet_count; ++i) {
        if (!read_packet(packets, position, header.header_sizes[i], headers[i])) {
            return 0;
        }
        position += header.header_sizes[i];
    }
    TheoraStreamInfo info;
    TheoraDecoder* decoder = nullptr;
    if (open_theora_decoder(headers, info, &decoder) != TheoraOpenResult::opened) {
        return 0;
    }
    if (!is_packable_stream(info, header.width, header.height)) {
        close_theora_decoder(decoder);
        return 0;
    }
    std::vector<uint32_t> texels(size_t{header.width} * header.height);
    for (uint32_t frame = 0; frame < header.frame_count && frame < frames_decoded; ++frame) {
        const FrameIndexEntry entry = read_frame_index_entry(video.data(), frame);
        TheoraPacket packet;
        if (!read_packet(packets, entry.offset, entry.size, packet) || !decode_theora_packet(decoder, packet)) {
            continue;
        }
        TheoraPicture picture;
        if (get_theora_picture(decoder, picture) && picture.width >= header.width && picture.height >= header.height) {
            pack_video_frame(picture, header.width, header.height, texels.data());
        }
    }
    close_theora_decoder(decoder);
    return 0;
}

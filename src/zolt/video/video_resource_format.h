#pragma once
// The two resources of a movie, read in place. The video resource: a 36-byte
// header (frame width and height, packet buffer size, frame duration in
// ticks of 10 microseconds, frame count, where the three Theora header
// packets start and their stored sizes) and then 8 bytes a frame (offset and
// 24-bit stored size of its packet, keyframe flag). The packet resource:
// every packet as a 32-byte record (a 32-bit data pointer slot, unused; byte
// count; begin and end of stream; 64-bit granule position and packet
// number) followed by its bytes. Stored sizes include the record. Every
// field is little-endian and read unaligned. Any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::video {

constexpr uint32_t video_resource_base_id = 0x7F000000;
constexpr uint32_t video_header_size = 36;
constexpr uint32_t frame_index_entry_size = 8;
constexpr uint32_t packet_record_size = 32;
constexpr uint32_t theora_header_packet_count = 3;
// Stored sizes are 24 bits wide.
constexpr uint32_t max_stored_packet_size = 0xFFFFFF;

constexpr uint32_t get_video_resource_id(uint32_t movie) {
    return video_resource_base_id + 4 * movie;
}
constexpr uint32_t get_packet_resource_id(uint32_t movie) {
    return get_video_resource_id(movie) + 1;
}

struct VideoHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t packet_buffer_size = 0;
    uint32_t frame_duration = 0;
    uint32_t frame_count = 0;
    uint32_t header_offset = 0;
    uint32_t header_sizes[theora_header_packet_count] = {};
};

struct FrameIndexEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
    bool keyframe = false;
};

// A stored packet's record, field by field: the native packet has wider
// fields and a pointer of its own.
struct PacketRecord {
    uint32_t bytes = 0;
    uint32_t begin_of_stream = 0;
    uint32_t end_of_stream = 0;
    int64_t granule_position = 0;
    int64_t packet_number = 0;
};

// Only the header; false when the resource is shorter than it.
bool read_video_header(const uint8_t* data, uint32_t size, VideoHeader& header);
// Entry i of an index already checked to lie inside the resource.
FrameIndexEntry read_frame_index_entry(const uint8_t* data, uint32_t index);
// The header and every index entry against the resource sizes: the index
// inside the video resource, every packet inside the packet resource, at
// least a record long and no longer than the packet buffer, a frame
// duration, and frame 0 a keyframe. False with the reason.
bool check_video_resource(const uint8_t* data, uint32_t size, uint32_t packet_resource_size, VideoHeader& header,
                          std::string& reason);
// The record of a stored packet; false when the stored size cannot hold the
// record or the byte count it gives.
bool read_packet_record(const uint8_t* stored, uint32_t stored_size, PacketRecord& record);

// Writing, for the content builder and the tests.
std::vector<uint8_t> write_video_resource(const VideoHeader& header, const std::vector<FrameIndexEntry>& frames);
void append_stored_packet(std::vector<uint8_t>& packets, const PacketRecord& record, const uint8_t* bytes);

}  // namespace zolt::video

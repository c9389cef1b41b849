/*
 * Reads, checks and writes the two byte layouts of a movie: the video resource (header, then frame
 * index) and the packets stored in the packet resource. Integers are put together byte by byte as
 * little-endian, so neither alignment nor host byte order matters. The check has to pass before
 * index entries are read freely, because the entry reader does no bounds checking. The writers
 * mirror the readers, so a change of layout must be made on both sides.
 */
#include "zolt/video/video_resource_format.h"

#include <cstring>

namespace zolt::video {

namespace {

uint32_t read_u32(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

int64_t read_s64(const uint8_t* at) {
    const uint64_t value = uint64_t{read_u32(at)} | uint64_t{read_u32(at + 4)} << 32;
    return static_cast<int64_t>(value);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void put_s64(std::vector<uint8_t>& out, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    put_u32(out, static_cast<uint32_t>(bits));
    put_u32(out, static_cast<uint32_t>(bits >> 32));
}

// A stored packet of this place and size fits the packet resource and buffer.
bool check_packet(uint64_t offset, uint32_t size, const VideoHeader& header, uint32_t packet_resource_size,
                  const char* what, uint32_t number, std::string& reason) {
    // This lower bound guarantees that the record can be read and that subtracting its size from
    // the stored size cannot wrap.
    if (size < packet_record_size) {
        reason = std::string(what) + " " + std::to_string(number) + " is shorter than its packet record";
        return false;
    }
    if (size > header.packet_buffer_size) {
        reason = std::string(what) + " " + std::to_string(number) + " is larger than the packet buffer (" +
                 std::to_string(size) + " > " + std::to_string(header.packet_buffer_size) + " bytes)";
        return false;
    }
    // The offset is 64-bit so that the sum cannot wrap: 0xFFFFFFF0 + 0x20 would be 0x10 in 32 bits
    // and pass.
    if (offset + size > packet_resource_size) {
        reason = std::string(what) + " " + std::to_string(number) + " lies outside the packet resource";
        return false;
    }
    return true;
}

}  // namespace

// Only the size is checked here; the values are taken as stored and header is left untouched on
// failure.
bool read_video_header(const uint8_t* data, uint32_t size, VideoHeader& header) {
    if (data == nullptr || size < video_header_size) {
        return false;
    }
    header.width = read_u32(data);
    header.height = read_u32(data + 4);
    header.packet_buffer_size = read_u32(data + 8);
    header.frame_duration = read_u32(data + 12);
    header.frame_count = read_u32(data + 16);
    header.header_offset = read_u32(data + 20);
    for (uint32_t i = 0; i < theora_header_packet_count; ++i) {
        header.header_sizes[i] = read_u32(data + 24 + 4 * i);
    }
    return true;
}

// The caller must keep index below the checked frame count.
FrameIndexEntry read_frame_index_entry(const uint8_t* data, uint32_t index) {
    const uint8_t* const at = data + video_header_size + index * frame_index_entry_size;
    const uint32_t second = read_u32(at + 4);
    // The second word holds the size in the bits of max_stored_packet_size, used here as a mask,
    // and the keyframe flag in bit 24.
    return {read_u32(at), second & max_stored_packet_size, (second >> 24 & 1) != 0};
}

// Stops at the first failure and sets reason only then; header may already be filled when this
// returns false.
bool check_video_resource(const uint8_t* data, uint32_t size, uint32_t packet_resource_size, VideoHeader& header,
                          std::string& reason) {
    if (!read_video_header(data, size, header)) {
        reason = "the video resource is shorter than its header";
        return false;
    }
    if (header.frame_count == 0) {
        reason = "the movie has no frames";
        return false;
    }
    // Must come before any entry is read. The product is taken in 64 bits so that a huge frame
    // count cannot wrap to a small one.
    if (video_header_size + uint64_t{header.frame_count} * frame_index_entry_size > size) {
        reason = "the frame index runs past the video resource";
        return false;
    }
    if (header.frame_duration == 0) {
        reason = "the frame duration is 0";
        return false;
    }
    // The header packets have one offset between them and lie back to back: offset 1000 with sizes
    // 100, 200 and 300 places them at 1000, 1100 and 1300.
    uint64_t offset = header.header_offset;
    for (uint32_t i = 0; i < theora_header_packet_count; ++i) {
        if (!check_packet(offset, header.header_sizes[i], header, packet_resource_size, "header packet", i + 1,
                          reason)) {
            return false;
        }
        offset += header.header_sizes[i];
    }
    for (uint32_t i = 0; i < header.frame_count; ++i) {
        const FrameIndexEntry entry = read_frame_index_entry(data, i);
        if (!check_packet(entry.offset, entry.size, header, packet_resource_size, "frame", i, reason)) {
            return false;
        }
    }
    // Decoding from the start has no earlier picture to build on, so the first frame must stand
    // alone. Entry 0 exists because a count of 0 was refused above.
    if (!read_frame_index_entry(data, 0).keyframe) {
        reason = "frame 0 is not a keyframe";
        return false;
    }
    return true;
}

// The first word of the record is skipped. The record's fields are filled even when the byte count
// turns out too large, so they may be used only after true.
bool read_packet_record(const uint8_t* stored, uint32_t stored_size, PacketRecord& record) {
    if (stored_size < packet_record_size) {
        return false;
    }
    record.bytes = read_u32(stored + 4);
    record.begin_of_stream = read_u32(stored + 8);
    record.end_of_stream = read_u32(stored + 12);
    record.granule_position = read_s64(stored + 16);
    record.packet_number = read_s64(stored + 24);
    // Comparing with the remainder avoids a sum that a huge byte count could wrap; stored bytes
    // beyond the count are allowed.
    return record.bytes <= stored_size - packet_record_size;
}

// The frame count written is the header's, not the length of frames, so the caller must keep the
// two equal.
std::vector<uint8_t> write_video_resource(const VideoHeader& header, const std::vector<FrameIndexEntry>& frames) {
    std::vector<uint8_t> out;
    out.reserve(video_header_size + frames.size() * frame_index_entry_size);
    for (const uint32_t value :
         {header.width, header.height, header.packet_buffer_size, header.frame_duration, header.frame_count,
          header.header_offset, header.header_sizes[0], header.header_sizes[1], header.header_sizes[2]}) {
        put_u32(out, value);
    }
    for (const FrameIndexEntry& frame : frames) {
        put_u32(out, frame.offset);
        // A size beyond the mask loses its high bits without an error, which keeps it from
        // spilling into the keyframe flag.
        put_u32(out, (frame.size & max_stored_packet_size) | (frame.keyframe ? 1u << 24 : 0u));
    }
    return out;
}

// Adds 32 bytes of record and then the payload; bytes must hold at least record.bytes bytes. The
// vector's size before the call is the packet's offset.
void append_stored_packet(std::vector<uint8_t>& packets, const PacketRecord& record, const uint8_t* bytes) {
    put_u32(packets, 0);
    put_u32(packets, record.bytes);
    put_u32(packets, record.begin_of_stream);
    put_u32(packets, record.end_of_stream);
    put_s64(packets, record.granule_position);
    put_s64(packets, record.packet_number);
    packets.insert(packets.end(), bytes, bytes + record.bytes);
}

}  // namespace zolt::video

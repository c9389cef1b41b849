/*
 * Splits an Ogg file into the packets of its first Theora stream and repacks them as two byte
 * arrays: the packets behind their records, and a header with a frame index. build_movie_resources
 * has demux_theora copy the packets out, then lets libtheora read the leading header packets to
 * learn the picture's size, format and rate. Only a stream that passes those checks is written.
 * The index entries hold offsets into the packet array, so the two arrays belong together.
 */
#include "movie_builder.h"

#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>

#include "zolt/renderer/texture/texture_object_video.h"
#include "zolt/video/video_resource_format.h"

namespace zolt::tools {
namespace {

// Owns a copy of the packet's bytes, since an ogg_packet only points into libogg's stream storage,
// which later pages overwrite or move.
struct StoredPacket {
    std::vector<uint8_t> bytes;
    video::PacketRecord record;
    bool keyframe = false;
};

// A Theora header packet starts with a byte whose top bit is set, then the six letters, so 7 bytes
// must be there before the compare may read them.
bool is_theora_header(const ogg_packet& packet) {
    return packet.bytes >= 7 && (packet.packet[0] & 0x80) != 0 && std::memcmp(packet.packet + 1, "theora", 6) == 0;
}

StoredPacket store(const ogg_packet& packet) {
    StoredPacket stored;
    stored.bytes.assign(packet.packet, packet.packet + packet.bytes);
    stored.record.bytes = static_cast<uint32_t>(packet.bytes);
    stored.record.begin_of_stream = packet.b_o_s != 0 ? 1 : 0;
    stored.record.end_of_stream = packet.e_o_s != 0 ? 1 : 0;
    stored.record.granule_position = packet.granulepos;
    stored.record.packet_number = packet.packetno;
    return stored;
}

// Every packet of the first Theora stream, in order.
bool demux_theora(const std::vector<uint8_t>& ogv, std::vector<StoredPacket>* packets) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* const buffer = ogg_sync_buffer(&sync, static_cast<long>(ogv.size()));
    std::memcpy(buffer, ogv.data(), ogv.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogv.size()));
    ogg_stream_state stream;
    bool has_stream = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!has_stream) {
            if (ogg_page_bos(&page) == 0) {
                continue;
            }
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_stream_pagein(&candidate, &page);
            ogg_packet first;
            // Peeking leaves the packet in the stream, so the loop below still takes it out as the
            // first stored packet.
            if (ogg_stream_packetpeek(&candidate, &first) == 1 && is_theora_header(first)) {
                // The plain struct copy hands the candidate's buffers over to stream, so only a
                // rejected candidate is cleared; clearing both would free them twice.
                stream = candidate;
                has_stream = true;
            } else {
                ogg_stream_clear(&candidate);
                continue;
            }
        } else if (ogg_page_serialno(&page) == stream.serialno) {
            ogg_stream_pagein(&stream, &page);
        } else {
            continue;
        }
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            packets->push_back(store(packet));
        }
    }
    if (has_stream) {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    return has_stream;
}

}  // namespace

bool build_movie_resources(const std::vector<uint8_t>& ogv, const std::string& name, MovieResources* out,
                           std::string* error) {
    std::vector<StoredPacket> packets;
    if (!demux_theora(ogv, &packets) || packets.size() < video::theora_header_packet_count + 1) {
        *error = name + ": no Theora stream with frames";
        return false;
    }
    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    bool headers_read = true;
    for (uint32_t i = 0; i < video::theora_header_packet_count; ++i) {
        ogg_packet packet{};
        packet.packet = packets[i].bytes.data();
        packet.bytes = static_cast<long>(packets[i].bytes.size());
        packet.b_o_s = packets[i].record.begin_of_stream;
        if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
            headers_read = false;
            break;
        }
    }
    th_setup_free(setup);
    th_comment_clear(&comment);
    // Keeps the fields past th_info_clear, which wipes info. The cleanup runs before the result is
    // judged, so the early returns below have nothing to release.
    const th_info stream = info;
    th_info_clear(&info);
    if (!headers_read) {
        *error = name + ": libtheora refuses the stream's header packets";
        return false;
    }
    if (renderer::get_video_size_code(stream.pic_width, stream.pic_height) == renderer::no_video_size_code) {
        *error = name + ": frame size " + std::to_string(stream.pic_width) + "x" + std::to_string(stream.pic_height) +
                 " is not one the engine plays (640x400, 640x480, 512x384, 800x592, 1024x768, 1280x720)";
        return false;
    }
    if (stream.frame_width != stream.pic_width || stream.frame_height != stream.pic_height || stream.pic_x != 0 ||
        stream.pic_y != 0 || stream.pixel_fmt != TH_PF_420 || stream.fps_numerator == 0) {
        *error = name + ": the picture must fill the frame, with 4:2:0 chroma and a frame rate";
        return false;
    }
    video::VideoHeader header;
    header.width = stream.pic_width;
    header.height = stream.pic_height;
    // Frame duration in units of 1/100000 second, rounded to the nearest by adding half the
    // divisor: 25/1 gives 100012 / 25 = 4000, and 30000/1001 gives 100115000 / 30000 = 3337. The
    // product is 64-bit because a large denominator would overflow 32.
    header.frame_duration = static_cast<uint32_t>(
        (uint64_t{100000} * stream.fps_denominator + stream.fps_numerator / 2) / stream.fps_numerator);
    header.frame_count = static_cast<uint32_t>(packets.size() - video::theora_header_packet_count);
    header.header_offset = 0;
    std::vector<video::FrameIndexEntry> frames;
    out->packets.clear();
    uint32_t largest = 0;
    for (uint32_t i = 0; i < packets.size(); ++i) {
        const uint64_t stored_size = uint64_t{video::packet_record_size} + packets[i].bytes.size();
        // Offsets and sizes are stored in 32 bits, so the sum is tested in 64 bits before the
        // casts below could cut it short.
        if (stored_size > video::max_stored_packet_size || out->packets.size() + stored_size > uint64_t{UINT32_MAX}) {
            *error = name + ": packet " + std::to_string(i) + " does not fit the packet resource";
            return false;
        }
        const auto offset = static_cast<uint32_t>(out->packets.size());
        video::append_stored_packet(out->packets, packets[i].record, packets[i].bytes.data());
        largest = std::max(largest, static_cast<uint32_t>(stored_size));
        if (i < video::theora_header_packet_count) {
            header.header_sizes[i] = static_cast<uint32_t>(stored_size);
            continue;
        }
        ogg_packet packet{};
        packet.packet = packets[i].bytes.data();
        packet.bytes = static_cast<long>(packets[i].bytes.size());
        frames.push_back({offset, static_cast<uint32_t>(stored_size), th_packet_iskeyframe(&packet) == 1});
    }
    // frames has an entry here, because at least one packet beyond the headers was required at the
    // start. Decoding can only begin at a keyframe.
    if (!frames[0].keyframe) {
        *error = name + ": the first frame is not a keyframe";
        return false;
    }
    // The largest packet counted with its record, headers included, so one buffer of this size
    // holds whichever packet is read.
    header.packet_buffer_size = largest;
    out->video = video::write_video_resource(header, frames);
    return true;
}

}  // namespace zolt::tools

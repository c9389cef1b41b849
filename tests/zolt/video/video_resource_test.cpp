// The movie resources as the engine reads them: the checks made when a
// movie is created, the stored packet records, the choice of the frame to
// decode, and the refusals that name the movie.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "zcontent/lib/movie_builder.h"
#include "zcontent/lib/movie_encoder.h"
#include "zolt/core/resources/resource_loader_test_support.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/video/video_frame_choice.h"
#include "zolt/video/video_server.h"
#include "zolt/video/video_soundtrack.h"

namespace zolt::video {
namespace {

// Header packets of 40 bytes at 0, 40 and 80; frame 0 (a keyframe) at 120
// and frame 1 at 170, in a packet resource of 230 bytes and a buffer of 100.
struct SmallMovie {
    // One field can be pushed past a limit at a time, because the 100-byte buffer and the 230-byte
    // packet resource hold everything here as built.
    VideoHeader header{640, 400, 100, 4000, 2, 0, {40, 40, 40}};
    // Frame 1 ends at 170 + 60 = 230, exactly the size of the packet resource, so the unchanged
    // movie also shows that ending on the limit is accepted.
    std::vector<FrameIndexEntry> frames{{120, 50, true}, {170, 60, false}};
    uint32_t packet_size = 230;
};

// Each row alters a fresh SmallMovie, serializes it and runs the check on the bytes, so the
// refusal comes from what a reader finds in the resource and not from the structs.
TEST(VideoResourceFormat, ChecksRefuseWhatDoesNotFitAndNameIt) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing and reach the
        // movie through their argument.
        void (*change)(SmallMovie&);
        const char* reason;  // empty: accepted
    };
    // Offsets and sizes are picked to cross a given limit: 200 + 60 = 260 is past the 230 bytes,
    // and so is 200 + 40 = 240 for the first header packet. The 101-byte frame would also end at
    // 170 + 101 = 271, so its expected reason requires the buffer limit to be tested before the
    // resource's end. The third header packet of 120 bytes ends at 80 + 120 = 200, inside the
    // resource, and fails on the buffer alone. A frame of 31 bytes is one short of the 32-byte
    // record.
    const Case cases[] = {
        {"as built", [](SmallMovie&) {}, ""},
        {"frame outside the packets", [](SmallMovie& m) { m.frames[1].offset = 200; },
         "frame 1 lies outside the packet resource"},
        {"frame over the buffer", [](SmallMovie& m) { m.frames[1].size = 101; },
         "frame 1 is larger than the packet buffer (101 > 100 bytes)"},
        {"frame shorter than its record", [](SmallMovie& m) { m.frames[0].size = 31; },
         "frame 0 is shorter than its packet record"},
        {"header outside the packets", [](SmallMovie& m) { m.header.header_offset = 200; },
         "header packet 1 lies outside the packet resource"},
        {"header over the buffer", [](SmallMovie& m) { m.header.header_sizes[2] = 120; },
         "header packet 3 is larger than the packet buffer"},
        {"index past the resource", [](SmallMovie& m) { m.header.frame_count = 3; },
         "the frame index runs past the video resource"},
        {"no frames", [](SmallMovie& m) { m.header.frame_count = 0; }, "the movie has no frames"},
        {"no frame duration", [](SmallMovie& m) { m.header.frame_duration = 0; }, "the frame duration is 0"},
        {"first frame not a keyframe", [](SmallMovie& m) { m.frames[0].keyframe = false; },
         "frame 0 is not a keyframe"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SmallMovie movie;
        row.change(movie);
        // Two index entries are written whatever the header says, so a frame_count of 3 claims an
        // entry that the resource does not hold.
        const std::vector<uint8_t> video = write_video_resource(movie.header, movie.frames);
        VideoHeader read;
        std::string reason;
        // An empty expected reason marks the row that must be accepted; a row with a reason must
        // be refused.
        EXPECT_EQ(
            check_video_resource(video.data(), static_cast<uint32_t>(video.size()), movie.packet_size, read, reason),
            row.reason[0] == '\0');
        // The expected text is compared with the beginning of the reason, which may go on with
        // further detail.
        EXPECT_EQ(reason.substr(0, std::strlen(row.reason)), row.reason);
    }
    VideoHeader read;
    std::string reason;
    // A null resource must be refused even when the size given with it is not 0.
    EXPECT_FALSE(check_video_resource(nullptr, 20, 230, read, reason));
}

// The values would show a field stored too narrow or without its sign: -7 must come back negative,
// and 0x123456789 needs more than 32 bits.
TEST(VideoResourceFormat, StoredRecordsKeepTheir32BytesAndBoundTheirByteCount) {
    std::vector<uint8_t> stored;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    append_stored_packet(stored, {5, 1, 0, -7, 0x123456789}, bytes);
    // The record takes 32 bytes and the packet follows without padding, 37 bytes in all.
    ASSERT_EQ(stored.size(), packet_record_size + 5);
    PacketRecord record;
    ASSERT_TRUE(read_packet_record(stored.data(), static_cast<uint32_t>(stored.size()), record));
    EXPECT_EQ(record.bytes, 5u);
    EXPECT_EQ(record.begin_of_stream, 1u);
    EXPECT_EQ(record.granule_position, -7);
    EXPECT_EQ(record.packet_number, 0x123456789);
    EXPECT_EQ(stored[packet_record_size], 1);
    // A count past the stored bytes, and a record cut short.
    EXPECT_FALSE(read_packet_record(stored.data(), packet_record_size + 4, record));
    // 20 bytes do not hold the 32-byte record itself, while the 36 bytes above hold the record but
    // only four of its five packet bytes.
    EXPECT_FALSE(read_packet_record(stored.data(), 20, record));
}

// The choice works from the last decoded frame and the wanted one. A keyframe between them lets
// decoding skip what lies before it; without one, decoding goes on with the frame after the last
// decoded.
TEST(VideoFrameChoice, KeyframesShortenTheWayToTheTarget) {
    // Keyframes at 0, 8 and 16 of 20 frames.
    VideoHeader header{640, 400, 100, 4000, 20, 0, {40, 40, 40}};
    std::vector<FrameIndexEntry> frames(20, {120, 40, false});
    for (const uint32_t key : {0u, 8u, 16u}) {
        frames[key].keyframe = true;
    }
    const std::vector<uint8_t> video = write_video_resource(header, frames);
    struct Case {
        // The value is signed because -1 stands for a movie of which nothing has been decoded yet.
        int32_t decoded;
        uint32_t target;
        int32_t first;
    };
    // From 3 to 12 the keyframe 8 saves frames 4 to 7, while from 9 to 12 the keyframe 8 is
    // already behind and decoding goes on at 10. From 3 to 7 the answer is 8, one past the target,
    // so a caller must not assume that the first frame is at or before the target.
    const Case cases[] = {
        {-1, 0, 0},        // the start
        {3, 8, 8},         // a keyframe target
        {3, 4, 4},         // the next frame
        {3, 7, 8},         // the keyframe right after the target
        {3, 12, 8},        // the keyframe before the target
        {9, 12, 10},       // no keyframe on the way: on in order
        {9, 19, 16},       // the last frame, past a keyframe
        {5, 5, no_frame},  // reached
        {5, 3, no_frame},  // behind the decoded frame
    };
    for (const Case& row : cases) {
        EXPECT_EQ(choose_first_frame_to_decode(video.data(), 20, row.decoded, row.target), row.first)
            << row.decoded << " -> " << row.target;
    }
}

// The movie number is padded to eight digits and the language to four; language 8 is written as
// 0010, while 1 keeps its own number.
TEST(VideoSoundtrack, FileNamesReadLanguageEightAsTen) {
    char path[64];
    format_soundtrack_path(path, sizeof path, 12, 8);
    EXPECT_STREQ(path, "movies/00000012_0010.ogg");
    format_soundtrack_path(path, sizeof path, 3, 1);
    EXPECT_STREQ(path, "movies/00000003_0001.ogg");
}

// A pack with movie 7 (changed by the case) and the servers to create it.
void create_movie_in_child(const tools::MovieResources& resources, uint32_t flags) {
    // Runs inside a child process, so the servers stay registered at the end and a refusal can end
    // the process without taking the test program along.
    test::PackFolder folder;
    tools::PackDescription pack{0, io::pack_engine_version, {}};
    pack.resources.push_back(test::make_resource(get_video_resource_id(7), resources.video, 2));
    pack.resources.push_back(test::make_resource(get_packet_resource_id(7), resources.packets, 0, 0, false, false));
    folder.add_pack("movies.pack", pack);
    folder.write_pack_list();
    // The pack and the pack list are on disk before the servers are registered, and the resource
    // server comes before the video server, whose movie is made of its resources.
    core::resource_server.register_server();
    video_server.register_server();
    video_server.create_object_internal(make_video_descriptor(7, 0, flags));
}

// One intact movie is encoded and built once, and each row damages a few bytes of a copy. Creating
// the movie from the damaged copy must end the child without success and leave the reason on its
// standard error.
TEST(VideoCreation, BrokenMoviesAreRefusedNamingTheMovie) {
    tools::GeneratedMovie generated;
    generated.frame_count = 4;
    std::vector<uint8_t> ogv;
    std::string error;
    ASSERT_TRUE(tools::encode_generated_movie(generated, &ogv, &error)) << error;
    tools::MovieResources good;
    ASSERT_TRUE(tools::build_movie_resources(ogv, "movie.ogv", &good, &error)) << error;
    // The intact header supplies the real buffer size, from which a row below derives one that is
    // a byte too small.
    VideoHeader header;
    ASSERT_TRUE(read_video_header(good.video.data(), static_cast<uint32_t>(good.video.size()), header));

    struct Case {
        const char* name;
        // A std::function is needed here because the lambdas capture set_word and the header.
        std::function<void(tools::MovieResources&)> change;
        const char* report;
    };
    // Copying the four bytes avoids a misaligned access, since the vector holds bytes and promises
    // no alignment for words at an arbitrary position.
    const auto set_word = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        std::memcpy(&bytes[at], &value, 4);
    };
    // Index entries are 8 bytes, so video_header_size + 3 * 8 is the first word of the last of
    // four frames. Byte 8 of the header holds the packet buffer size; the builder sets it to the
    // largest packet, so one byte less must refuse at least one, and the row leaves open which. In
    // the third row the byte after the packet's type byte is the first letter of "theora".
    const Case cases[] = {
        {"index outside the packets",
         [&](tools::MovieResources& m) { set_word(m.video, video_header_size + 3 * 8, 0x7FFFFFFF); },
         "movie 7: frame 3 lies outside the packet resource"},
        {"packet over the buffer",
         [&](tools::MovieResources& m) { set_word(m.video, 8, header.packet_buffer_size - 1); },
         "is larger than the packet buffer"},
        {"header packets refused",
         [&](tools::MovieResources& m) {
             // The identification header's magic.
             m.packets[packet_record_size + 1] = 'x';
         },
         "movie 7: Decoding of Theora video header failed."},
        {"unsupported size",
         [&](tools::MovieResources& m) {
             // Bytes 0 and 4 hold the width and the height. 720x576 is refused for the size
             // itself.
             set_word(m.video, 0, 720);
             set_word(m.video, 4, 576);
         },
         "movie 7: unsupported video dimensions 720x576"},
        {"picture other than the frame",
         [&](tools::MovieResources& m) {
             // 640x480 must pass the size check, because this row expects the later refusal that
             // compares the header with the 640x400 picture of the stream.
             set_word(m.video, 0, 640);
             set_word(m.video, 4, 480);
         },
         "movie 7: the Theora stream's 640x400 picture is not the 640x480 4:2:0 frame"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A copy per row keeps one row's damage out of the next.
        tools::MovieResources broken = good;
        row.change(broken);
        // Both ways of holding the packets must refuse the movie with the same report.
        for (const uint32_t flags : {0u, video_flag::packets_in_memory}) {
            const test::ChildResult result = test::run_in_child([&] { create_movie_in_child(broken, flags); });
            // Success would be a normal exit with code 0; an exit with another code and an end by
            // a signal both pass.
            EXPECT_FALSE(result.exited && result.exit_code == 0);
            EXPECT_NE(result.standard_error.find(row.report), std::string::npos) << result.standard_error;
            // Checked separately because the buffer row's text does not include the movie's
            // number.
            EXPECT_NE(result.standard_error.find("movie 7: "), std::string::npos) << result.standard_error;
        }
    }
}

// Walks the built packets from the start and compares each position with the header and index,
// which shows that the resource has neither gaps nor leftover bytes.
TEST(MovieBuilder, WritesTheIndexFromTheTheoraStream) {
    tools::GeneratedMovie generated;
    generated.frame_count = 20;
    // With 20 frames this puts keyframes at 0, 8 and 16.
    generated.keyframe_interval = 8;
    std::vector<uint8_t> ogv;
    std::string error;
    ASSERT_TRUE(tools::encode_generated_movie(generated, &ogv, &error)) << error;
    tools::MovieResources built;
    ASSERT_TRUE(tools::build_movie_resources(ogv, "movie.ogv", &built, &error)) << error;
    VideoHeader header;
    std::string reason;
    ASSERT_TRUE(check_video_resource(built.video.data(), static_cast<uint32_t>(built.video.size()),
                                     static_cast<uint32_t>(built.packets.size()), header, reason))
        << reason;
    EXPECT_EQ(header.width, 640u);
    EXPECT_EQ(header.height, 400u);
    EXPECT_EQ(header.frame_duration, 4000u);
    EXPECT_EQ(header.frame_count, 20u);
    EXPECT_EQ(header.header_offset, 0u);
    uint32_t largest = header.header_sizes[0];
    uint32_t position = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        PacketRecord record;
        ASSERT_TRUE(read_packet_record(&built.packets[position], header.header_sizes[i], record));
        // The sizes in the header include the 32-byte record in front of each packet.
        EXPECT_EQ(record.bytes + packet_record_size, header.header_sizes[i]);
        // Theora header packets start with the type bytes 0x80, 0x81 and 0x82, in that order.
        EXPECT_EQ(built.packets[position + packet_record_size], 0x80 + i);
        position += header.header_sizes[i];
        largest = std::max(largest, header.header_sizes[i]);
    }
    for (uint32_t frame = 0; frame < 20; ++frame) {
        const FrameIndexEntry entry = read_frame_index_entry(built.video.data(), frame);
        // The first frame begins where the third header packet ended, and each later one where its
        // predecessor ended.
        EXPECT_EQ(entry.offset, position) << frame;
        EXPECT_EQ(entry.keyframe, frame % 8 == 0) << frame;
        position += entry.size;
        largest = std::max(largest, entry.size);
    }
    EXPECT_EQ(position, built.packets.size());
    // The buffer is as large as the largest stored packet, header packets included, and no larger.
    EXPECT_EQ(header.packet_buffer_size, largest);
}

TEST(MovieBuilder, RefusesFilesTheEngineCannotPlay) {
    std::string error;
    tools::MovieResources built;
    // A file with sound alone is a valid Ogg file, yet it has no pictures to index.
    EXPECT_FALSE(tools::build_movie_resources(tools::encode_vorbis_tone(0.2, 22050, 1, 440.0, 8000.0), "tone.ogg",
                                              &built, &error));
    EXPECT_EQ(error, "tone.ogg: no Theora stream with frames");
    tools::GeneratedMovie generated;
    generated.width = 720;
    generated.height = 576;
    generated.frame_count = 2;
    std::vector<uint8_t> ogv;
    // The encoder accepts this size, so the refusal that follows comes from the builder.
    ASSERT_TRUE(tools::encode_generated_movie(generated, &ogv, &error)) << error;
    EXPECT_FALSE(tools::build_movie_resources(ogv, "big.ogv", &built, &error));
    EXPECT_NE(error.find("big.ogv: frame size 720x576 is not one the engine plays"), std::string::npos) << error;
}

}  // namespace
}  // namespace zolt::video

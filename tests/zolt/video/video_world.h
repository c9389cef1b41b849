#pragma once
// Movies for the video tests: Ogg Theora files made by the content tools
// from generated pictures, built into video and packet resources by the
// content builder, in the pack of a GL world that draws with the sample's
// shader library; the event and message servers for clocks and end
// messages, and the video server.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/theora_reference.h"
#include "zcontent/lib/movie_builder.h"
#include "zcontent/lib/movie_encoder.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/listener_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/renderer/batcher/sample_library_world.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/video/video_server.h"

namespace zolt::video::test_support {

struct TestMovie {
    std::vector<uint8_t> ogv;
    tools::MovieResources resources;
    std::vector<test::ReferenceFrame> reference;
};

inline TestMovie make_test_movie(const tools::GeneratedMovie& generated) {
    TestMovie movie;
    std::string error;
    EXPECT_TRUE(tools::encode_generated_movie(generated, &movie.ogv, &error)) << error;
    EXPECT_TRUE(tools::build_movie_resources(movie.ogv, "generated.ogv", &movie.resources, &error)) << error;
    movie.reference = test::decode_theora_reference(movie.ogv);
    return movie;
}

// The engine's texel of a reference frame.
inline uint32_t reference_texel(const test::ReferenceFrame& frame, uint32_t x, uint32_t row) {
    return uint32_t{frame.y(x, row)} << 24 | uint32_t{frame.cr(x, row)} << 8 | frame.cb(x, row);
}

// Whether the packed frame holds exactly the reference's planes; the first
// difference goes to the failure message.
inline ::testing::AssertionResult frame_equals(const uint32_t* texels, const test::ReferenceFrame& frame) {
    if (texels == nullptr) {
        return ::testing::AssertionFailure() << "no frame buffer";
    }
    for (uint32_t row = 0; row < frame.height; ++row) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint32_t texel = texels[size_t{row} * frame.width + x];
            if (texel != reference_texel(frame, x, row)) {
                return ::testing::AssertionFailure() << "texel (" << x << ", " << row << ") is " << std::hex << texel
                                                     << ", the reference " << reference_texel(frame, x, row);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class VideoWorld : public renderer::test_support::SampleLibraryWorld {
protected:
    // Movies by number; resources changed by the test through edit.
    void add_movie(uint32_t number, const tools::MovieResources& resources, bool packets_deferred = false) {
        extra_resources_.push_back(test::make_resource(get_video_resource_id(number), resources.video, 2));
        extra_resources_.push_back(test::make_resource(get_packet_resource_id(number), resources.packets, 0,
                                                       packets_deferred ? io::pool_type_deferred : 0, false, false));
    }
    void SetUp() override {
        SampleLibraryWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        core::event_server.register_server();
        core::dictionary_server.register_server();
        core::listener_server.register_server();
        core::message_server.register_server();
        video_server.register_server();
    }
    void TearDown() override {
        if (video_server.is_registered()) {
            video_server.unregister_server();
            core::message_server.unregister_server();
            core::listener_server.unregister_server();
            core::dictionary_server.unregister_server();
            core::event_server.unregister_server();
        }
        SampleLibraryWorld::TearDown();
    }

    Video* create(uint32_t movie, uint32_t flags, uint32_t slot_base = 100) {
        auto* const video =
            static_cast<Video*>(video_server.create_object_internal(make_video_descriptor(movie, slot_base, flags)));
        renderer::texture_server.update_textures();
        renderer::material_server.process_pending();
        return video;
    }
    static void set_word(Video& video, uint32_t id, uint32_t value) {
        core::Property given;
        given.set_u32(id, value);
        EXPECT_TRUE(video.set_property(id, given));
    }
    // Clock 0 at the time, then one rendered frame's movie work.
    void run_at(uint32_t time) {
        core::event_server.set_clock_time(0, time);
        renderer::texture_server.update_textures();
        renderer::material_server.process_pending();
        video_server.update_videos();
    }
    uint32_t count_messages(uint32_t id) const {
        uint32_t count = 0;
        core::ServerObject* const head = core::message_server.get_live_list().get_head();
        for (core::ServerObject* object = head; object != nullptr;) {
            count += static_cast<core::Message*>(object)->get_id() == id ? 1 : 0;
            object = core::ObjectList::get_next(object);
            object = object == head ? nullptr : object;
        }
        return count;
    }
};

}  // namespace zolt::video::test_support

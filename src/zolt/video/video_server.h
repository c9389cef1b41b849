#pragma once
// The video server (type 54, "VideoServer", 19 movies) and the renderer's
// three ways into movies: advancing every movie once a rendered frame, which
// also lists them oldest first; drawing the full-screen ones that play in
// that order, newer over older; and whether a full-screen movie plays, which
// frame pacing asks. Main (rendering) thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/video/video.h"

namespace zolt::video {

constexpr uint32_t video_capacity = 19;

class VideoServer final : public core::PooledServer<Video, video_capacity> {
public:
    VideoServer();

    const char* get_name() const override { return "VideoServer"; }
    // Installs the movie steps of the rendering commands.
    void register_server() override;
    void unregister_server() override;
    // The frame's list is rebuilt by the next update.
    void destroy_object_internal(core::ServerObject* object) override;

    void update_videos();
    void render_fullscreen_videos();
    bool is_fullscreen_video_playing() const;
    // The first movie of this frame's list, the oldest.
    Video* get_frame_list() const { return frame_list_; }

private:
    Video* frame_list_ = nullptr;
};

extern VideoServer video_server;

}  // namespace zolt::video

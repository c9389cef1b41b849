#pragma once
// A movie (server type 54): Theora packets from a video resource and its
// packet resource decoded frame by frame into one texture, or two used in
// turn, that materials draw; optionally shown as a full-screen quad. It is
// timed by its Ogg Vorbis soundtrack when it has one, else by an event
// clock, decodes at most two frames a rendered frame (jumping by keyframes
// when it falls behind), and posts its end message when the last frame is
// reached. Broken resources are refused when the movie is created, naming
// the movie; a packet the decoder refuses mid-stream leaves the previous
// frame shown. Main (rendering) thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/video/theora_decoder.h"
#include "zolt/video/video_resource_format.h"
#include "zolt/video/video_soundtrack.h"

namespace zolt::renderer {
class Material;
class TextureObject;
}  // namespace zolt::renderer

namespace zolt::video {

// Descriptor bits 24 to 27, kept as the video's flags.
namespace video_flag {
constexpr uint32_t soundtrack = 0x1, fullscreen = 0x2, packets_in_memory = 0x4, two_textures = 0x8;
}  // namespace video_flag

constexpr uint32_t make_video_descriptor(uint32_t movie, uint32_t slot_base, uint32_t flags) {
    return (movie & 0xFFFFu) | (slot_base & 0xFFu) << 16 | (flags & 0xFu) << 24;
}

namespace video_property {
constexpr uint32_t quad_position = 0x2000000B, quad_size = 0x2000000E, clock = 0x300001F, opacity = 0x5000059,
                   colour = 0x300005A, time = 0x30000A3, texture_0 = 0x30000B4, texture_1 = 0x30000B5,
                   playing = 0x3000181, fullscreen = 0x30001E6, end_message = 0x30001E8;
}  // namespace video_property

// Selects clock 0; 31 selects the clock being run.
constexpr uint32_t default_video_clock = 32;

class Video final : public core::ServerObject {
public:
    void initialize(uint32_t descriptor) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    void resources_moved() override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;

    // Once a rendered frame: the soundtrack, the frames due, the upload.
    void update();
    void draw_fullscreen();
    // From frame 0.
    void start();
    void stop();

    bool is_playing() const { return playing_; }
    bool is_fullscreen() const { return (flags_ & video_flag::fullscreen) != 0; }
    bool has_soundtrack() const { return (flags_ & video_flag::soundtrack) != 0; }
    uint32_t get_movie() const { return movie_; }
    // Ticks; 0 when not playing.
    uint32_t get_video_time() const;
    int32_t get_decoded_frame() const { return decoded_frame_; }
    const VideoHeader& get_header() const { return header_; }
    // width x height packed texels while playing, else null.
    const uint32_t* get_frame_buffer() const { return frame_buffer_; }
    renderer::TextureObject* get_texture(uint32_t index) const { return index < 2 ? textures_[index] : nullptr; }
    renderer::Material* get_material(uint32_t index) const { return index < 2 ? materials_[index] : nullptr; }
    uint32_t get_shown_texture() const { return shown_texture_; }
    const VideoSoundtrack& get_soundtrack() const { return soundtrack_; }

    // The server's list of the frame.
    Video* frame_next = nullptr;

private:
    uint32_t get_texture_count() const { return (flags_ & video_flag::two_textures) != 0 ? 2 : 1; }
    void find_resource_data();
    // Resource addresses, packet buffer, decoder and soundtrack.
    void prepare();
    void open_decoder();
    void close_decoder();
    void create_textures();
    void create_materials();
    void release_materials();
    void refresh_materials();
    TheoraPacket read_packet(uint32_t position, uint32_t stored_size, bool* valid);
    // False when the packet was refused: the previous picture stays.
    bool decode_frame(uint32_t frame);
    void pack();
    void upload();
    void finish();

    uint32_t flags_ = 0;
    uint32_t movie_ = 0;
    bool playing_ = false;
    core::ObjectHandle video_resource_ = 0;
    core::ObjectHandle packet_resource_ = 0;
    uint32_t slot_base_ = 0;
    uint32_t clock_ = default_video_clock;
    float quad_position_[2] = {};
    float quad_size_[2] = {};
    uint32_t colour_ = 0xFFFFFFFF;
    uint32_t end_message_ = 0;

    const uint8_t* video_data_ = nullptr;
    const uint8_t* packet_data_ = nullptr;
    uint32_t packet_data_size_ = 0;
    VideoHeader header_;

    renderer::TextureObject* textures_[2] = {};
    renderer::Material* materials_[2] = {};
    uint32_t shown_texture_ = 0;

    VideoSoundtrack soundtrack_;

    int32_t decoded_frame_ = -1;
    mutable uint32_t clock_elapsed_ = 0;
    mutable uint32_t clock_last_ = 0;
    bool has_new_frame_ = false;

    uint8_t* packet_buffer_ = nullptr;
    uint32_t* frame_buffer_ = nullptr;
    TheoraDecoder* decoder_ = nullptr;
};

}  // namespace zolt::video

/*
 * Plays a movie by decoding Theora packets into a pixel buffer, copying that into a texture and
 * drawing the texture through a material. update drives it: the time from the soundtrack or a game
 * clock picks a target frame, decode_frame and pack produce it, and upload hands it to GL.
 * has_new_frame_ links the last two, so a packed frame can wait until its texture is ready.
 * prepare builds what cannot be saved, the data pointers, packet buffer and decoder, and serves
 * both initialize and load. The frame buffer exists only between start and stop, while textures
 * and materials last until finalize.
 */
#include "zolt/video/video.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/utility/fatal_error.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/language.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_object_video.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/video/video_frame_choice.h"
#include "zolt/video/video_frame_packing.h"

namespace zolt::video {

namespace {

using opengl::gl;
using renderer::material_server;
using renderer::texture_server;
namespace shader_library = renderer::shader_library;

constexpr uint32_t video_shader_index = 9;
constexpr uint32_t video_material_flags = 2;

// Answers 0 for a resource that is not found, and the size then reaches check_video_resource as 0.
uint32_t get_resource_size(uint32_t id) {
    const core::ResourceInfo* const info = core::resource_server.get_loader().find_resource(id);
    return info != nullptr ? info->unpacked_size : 0;
}

// The colour holds alpha in its top byte, while the constant wants it last. 0x80FF0000 becomes
// 1.0, 0.0, 0.0 and 128 / 255, about 0.502.
shader_library::ConstantValue to_constant(uint32_t colour) {
    const auto channel = [&](uint32_t shift) { return static_cast<float>(colour >> shift & 0xFF) / 255.0f; };
    shader_library::ConstantValue value;
    value.set_floats(channel(16), channel(8), channel(0), channel(24));
    return value;
}

}  // namespace

// The descriptor packs the movie number in bits 0 to 15, the texture slot base in bits 16 to 23
// and the flags in bits 24 to 27. 0x01020003 is movie 3 with slot base 2 and flags 1.
void Video::initialize(uint32_t descriptor) {
    movie_ = descriptor & 0xFFFF;
    slot_base_ = descriptor >> 16 & 0xFF;
    flags_ = descriptor >> 24 & 0xF;
    playing_ = false;
    core::ResourceObject* const video = core::resource_server.open_resource(get_video_resource_id(movie_));
    video_resource_ = video->get_handle();
    packet_resource_ = 0;
    if ((flags_ & video_flag::packets_in_memory) != 0) {
        packet_resource_ = core::resource_server.open_resource(get_packet_resource_id(movie_))->get_handle();
    }
    // Needs the resource handles set above, and fills header_, whose width and height
    // create_textures uses.
    prepare();
    clock_ = default_video_clock;
    const renderer::DisplayMode& mode = renderer::get_current_display_mode();
    quad_position_[0] = quad_position_[1] = 0.0f;
    quad_size_[0] = static_cast<float>(mode.width);
    quad_size_[1] = static_cast<float>(mode.height);
    colour_ = 0xFFFFFFFF;
    end_message_ = 0;
    create_textures();
    create_materials();
}

// Turns the stored handles into plain pointers, which hold only until the resource data moves.
// packet_data_ stays null when the packets are read on demand, as packet_resource_ is then 0.
void Video::find_resource_data() {
    const core::ResourceObject* const video = core::find_resource_object(video_resource_);
    if (video == nullptr) {
        ZOLT_PANIC("movie %u: its video resource is not open", movie_);
    }
    video_data_ = static_cast<const uint8_t*>(video->get_data());
    packet_data_ = nullptr;
    if (const core::ResourceObject* const packets = core::find_resource_object(packet_resource_)) {
        packet_data_ = static_cast<const uint8_t*>(packets->get_data());
    }
}

// Expects movie_, flags_ and the resource handles to be set. The checks run from the outside in,
// resources, then header, then dimensions, and the decoder comes last because it reads packets by
// the checked header. Every failure ends the program.
void Video::prepare() {
    find_resource_data();
    const uint32_t packet_id = get_packet_resource_id(movie_);
    const core::ResourceInfo* const packets = core::resource_server.get_loader().find_resource(packet_id);
    if (packets == nullptr) {
        ZOLT_PANIC("movie %u: packet resource 0x%08x not found", movie_, packet_id);
    }
    if ((flags_ & video_flag::packets_in_memory) == 0 && packets->stored_size != packets->unpacked_size) {
        // Packets read on demand are read as stored.
        ZOLT_PANIC("movie %u: packet resource 0x%08x is packed and cannot be read on demand", movie_, packet_id);
    }
    // The size is taken from the resource's record and not from loaded data, so it is known even
    // when the packets are not in memory.
    packet_data_size_ = packets->unpacked_size;
    std::string reason;
    if (!check_video_resource(video_data_, get_resource_size(get_video_resource_id(movie_)), packet_data_size_, header_,
                              reason)) {
        ZOLT_PANIC("movie %u: %s", movie_, reason.c_str());
    }
    // create_textures uses this size code without a check of its own, so dimensions without one
    // must stop here.
    if (renderer::get_video_size_code(header_.width, header_.height) == renderer::no_video_size_code) {
        ZOLT_PANIC("movie %u: unsupported video dimensions %ux%u", movie_, header_.width, header_.height);
    }
    // Packets in memory are used in place; the buffer then holds nothing.
    const uint32_t buffer_size = (flags_ & video_flag::packets_in_memory) != 0 ? 0 : header_.packet_buffer_size;
    // At least one byte is asked for, because malloc may answer null for 0 bytes and that would
    // pass for a lack of memory.
    packet_buffer_ = static_cast<uint8_t*>(std::malloc(std::max(buffer_size, 1u)));
    if (packet_buffer_ == nullptr) {
        ZOLT_PANIC("out of memory");
    }
    decoded_frame_ = no_frame;
    open_decoder();
}

void Video::open_decoder() {
    // Read on demand the headers share one buffer: each is copied out first.
    TheoraPacket headers[theora_header_packet_count];
    std::vector<uint8_t> copies[theora_header_packet_count];
    uint32_t position = header_.header_offset;
    bool valid = true;
    // The headers lie one behind the other: with an offset of 100 and sizes of 50, 20 and 300 they
    // start at 100, 150 and 170. The first invalid one ends the loop, and the result below becomes
    // bad_header.
    for (uint32_t i = 0; i < theora_header_packet_count && valid; ++i) {
        headers[i] = read_packet(position, header_.header_sizes[i], &valid);
        if (valid) {
            copies[i].assign(headers[i].data, headers[i].data + headers[i].record.bytes);
            // Points the packet at its copy, since the next read_packet may overwrite
            // packet_buffer_. The copies live until this method returns, past the opening of the
            // decoder.
            headers[i].data = copies[i].data();
        }
        position += header_.header_sizes[i];
    }
    TheoraStreamInfo info;
    const TheoraOpenResult result =
        valid ? open_theora_decoder(headers, info, &decoder_) : TheoraOpenResult::bad_header;
    if (result == TheoraOpenResult::bad_header) {
        ZOLT_PANIC("movie %u: Decoding of Theora video header failed.", movie_);
    }
    if (result == TheoraOpenResult::bad_init) {
        ZOLT_PANIC("movie %u: Initialization of Theora decoder failed.", movie_);
    }
    if (!is_packable_stream(info, header_.width, header_.height)) {
        close_decoder();
        ZOLT_PANIC("movie %u: the Theora stream's %ux%u picture is not the %ux%u 4:2:0 frame of its video resource",
                   movie_, info.picture_width, info.picture_height, header_.width, header_.height);
    }
    // The flag is cleared first and comes back only when a soundtrack for the current language
    // really opens; without one the movie runs by its clock.
    if ((flags_ & video_flag::soundtrack) != 0) {
        flags_ &= ~video_flag::soundtrack;
        if (open_video_soundtrack(soundtrack_, movie_, current_language)) {
            flags_ |= video_flag::soundtrack;
        }
    }
}

void Video::close_decoder() {
    close_theora_decoder(decoder_);
    decoder_ = nullptr;
}

// stored_size counts the record in front of the packet's bytes as well. The returned data points
// into the packet resource or into packet_buffer_; in the second case the next call overwrites it,
// so a packet must be used or copied before that. When valid comes back false the packet must not
// be used.
TheoraPacket Video::read_packet(uint32_t position, uint32_t stored_size, bool* valid) {
    TheoraPacket packet;
    const uint8_t* stored = nullptr;
    if ((flags_ & video_flag::packets_in_memory) != 0) {
        stored = packet_data_ + position;
    } else {
        if (!core::resource_server.get_loader().read_resource_sync(get_packet_resource_id(movie_), packet_buffer_,
                                                                   position, stored_size)) {
            ZOLT_PANIC("movie %u: I/O error while reading video packet", movie_);
        }
        stored = packet_buffer_;
    }
    *valid = read_packet_record(stored, stored_size, packet.record);
    packet.data = stored + packet_record_size;
    return packet;
}

void Video::create_textures() {
    const auto code = static_cast<uint32_t>(renderer::get_video_size_code(header_.width, header_.height));
    for (uint32_t i = 0; i < get_texture_count(); ++i) {
        // A slot base of 2 with two textures takes the slots 2 and 3.
        textures_[i] = texture_server.create_texture(renderer::make_video_texture_id(code, slot_base_ + i));
    }
    shown_texture_ = 0;
}

// Makes one material for each texture, at the same index, so that shown_texture_ picks both. Any
// material may stay null, and draw_fullscreen then draws nothing.
void Video::create_materials() {
    if (!material_server.is_registered()) {
        return;
    }
    // A library without the video shader would end the program: no material.
    shader_library::ShaderLibraryContext context;
    if (shader_library::find_fallback(video_shader_index, shader_library::ConditionMode::runtime, context).entry ==
        shader_library::no_entry) {
        return;
    }
    for (uint32_t i = 0; i < get_texture_count(); ++i) {
        uint32_t texture_id = textures_[i]->get_id();
        shader_library::ConstantValue colour = to_constant(colour_);
        renderer::MaterialDescription description;
        description.flags = video_material_flags;
        description.shader_index = video_shader_index;
        description.textures = {&texture_id, 1};
        description.vectors = {&colour, 1};
        materials_[i] = material_server.create_material(description);
        if (materials_[i] != nullptr) {
            materials_[i]->set_source_object(get_handle());
        }
    }
}

// Each material is unlinked from the server's selection and from its texture and constant updates
// before it is released, so that no link to it remains. Without a registered server only the
// pointers are cleared.
void Video::release_materials() {
    for (renderer::Material*& material : materials_) {
        if (material != nullptr && material_server.is_registered()) {
            material_server.unlink_selection(*material);
            material_server.unlink_texture_update(*material);
            material_server.unlink_constant_update(*material);
            material_server.release_material(material);
        }
        material = nullptr;
    }
}

void Video::refresh_materials() {
    for (renderer::Material* const material : materials_) {
        if (material != nullptr) {
            // Vector 0 is the colour given to the material in create_materials.
            material->set_vector(0, to_constant(colour_));
        }
    }
}

// Materials are released before the textures they refer to, and the resources go last, after the
// decoder and the packet buffer.
void Video::finalize() {
    stop();
    release_materials();
    for (renderer::TextureObject*& texture : textures_) {
        if (texture != nullptr && texture_server.is_registered()) {
            texture_server.release_texture(texture);
        }
        texture = nullptr;
    }
    close_decoder();
    close_video_soundtrack(soundtrack_);
    std::free(packet_buffer_);
    packet_buffer_ = nullptr;
    for (core::ObjectHandle* const handle : {&packet_resource_, &video_resource_}) {
        // The handle is looked up again because the resource may already be gone; a null result is
        // passed over.
        if (core::ResourceObject* const resource = core::find_resource_object(*handle)) {
            core::resource_server.destroy_object_internal(resource);
        }
        *handle = 0;
    }
    video_data_ = packet_data_ = nullptr;
}

// Must run whenever resource data has changed its place, because decoding reads the frame index
// and packets in memory through the cached pointers.
void Video::resources_moved() {
    find_resource_data();
}

bool Video::decode_frame(uint32_t frame) {
    const FrameIndexEntry entry = read_frame_index_entry(video_data_, frame);
    bool valid = false;
    const TheoraPacket packet = read_packet(entry.offset, entry.size, &valid);
    // Set even when the packet turns out bad: playback moves on to later frames instead of trying
    // the same one at each update.
    decoded_frame_ = static_cast<int32_t>(frame);
    return valid && decode_theora_packet(decoder_, packet);
}

// Without a picture, or with one smaller than the movie's frame, the buffer keeps its former
// contents and no upload is asked for.
void Video::pack() {
    TheoraPicture picture;
    if (frame_buffer_ == nullptr || !get_theora_picture(decoder_, picture) || picture.width < header_.width ||
        picture.height < header_.height) {
        return;
    }
    pack_video_frame(picture, header_.width, header_.height, frame_buffer_);
    has_new_frame_ = true;
}

// Must not be called while playing, as the old frame buffer would be lost; set_property calls stop
// first, and load clears the pointer on a newly read object.
void Video::start() {
    // Four bytes a pixel, widened to size_t before multiplying: 640 by 480 takes 1228800 bytes.
    const size_t bytes = size_t{header_.width} * header_.height * 4;
    frame_buffer_ = static_cast<uint32_t*>(std::malloc(bytes));
    if (frame_buffer_ == nullptr) {
        ZOLT_PANIC("out of memory");
    }
    playing_ = true;
    decoded_frame_ = no_frame;
    // Frame 0 is decoded at once, before the sound or clock starts, so the time this takes does
    // not count as playing time.
    if (decode_frame(0)) {
        pack();
    }
    if (has_soundtrack()) {
        start_video_soundtrack(soundtrack_);
    } else {
        clock_elapsed_ = 0;
        // Clock numbers wrap at 32, so 33 reads clock 1.
        clock_last_ = core::event_server.get_clock_time(clock_ == 31 ? 31 : clock_ % 32);
    }
}

// Discards a frame that is packed but not yet uploaded. The textures are left alone, so the frame
// last uploaded can still be drawn.
void Video::stop() {
    if (!playing_) {
        return;
    }
    std::free(frame_buffer_);
    frame_buffer_ = nullptr;
    playing_ = false;
    has_new_frame_ = false;
    decoded_frame_ = no_frame;
    stop_video_soundtrack(soundtrack_);
}

// Without a soundtrack, each call adds the clock's advance since the call before, so reading the
// time more often does not change the sum. The unsigned difference also survives a wrap of the
// clock: from 0xFFFFFFF0 to 0x10 is 32.
uint32_t Video::get_video_time() const {
    if (!playing_) {
        return 0;
    }
    if (has_soundtrack()) {
        return get_soundtrack_time(soundtrack_);
    }
    const uint32_t now = core::event_server.get_clock_time(clock_ == 31 ? 31 : clock_ % 32);
    clock_elapsed_ += now - clock_last_;
    clock_last_ = now;
    return clock_elapsed_;
}

// Reached only when the movie runs to its end; a stop through the playing property posts no
// message. The movie is already stopped when the message goes out.
void Video::finish() {
    stop();
    if (end_message_ != 0) {
        core::post_message(end_message_, get_handle(), 0, 0);
    }
}

void Video::update() {
    if (playing_) {
        if (has_soundtrack()) {
            refill_video_soundtrack(soundtrack_);
        }
        // With a frame duration of 40, a time of 130 gives frame 3; the cap holds it at the last
        // frame however late the update comes.
        const uint32_t target = std::min(get_video_time() / header_.frame_duration, header_.frame_count - 1);
        // The target is already decoded, so there is nothing to do unless it is the last frame.
        // That one ends the movie at the first update after the one that decoded it.
        if (static_cast<int32_t>(target) <= decoded_frame_) {
            if (decoded_frame_ == static_cast<int32_t>(header_.frame_count - 1)) {
                // The last frame stays in the texture after the stop.
                upload();
                finish();
                return;
            }
        } else {
            // The choice may skip frames when playback lags, or answer no_frame when there is
            // nothing to decode in this update.
            const int32_t first =
                choose_first_frame_to_decode(video_data_, header_.frame_count, decoded_frame_, target);
            if (first != no_frame) {
                bool decoded = decode_frame(static_cast<uint32_t>(first));
                // One frame behind is caught up in the same update.
                if (first < static_cast<int32_t>(target)) {
                    // decode_frame stands before the || on purpose: the other way round, a success
                    // of the first frame would skip the second. One success of the two is enough
                    // to pack a picture.
                    decoded = decode_frame(static_cast<uint32_t>(first) + 1) || decoded;
                }
                if (decoded) {
                    pack();
                }
            }
        }
    }
    // Also runs when no frame was decoded, so a frame that had to wait for its texture gets
    // another try at each update.
    upload();
}

void Video::upload() {
    if (!has_new_frame_ || frame_buffer_ == nullptr) {
        return;
    }
    // With two textures the one not shown is written, so drawing never uses a texture while it is
    // being filled; shown 0 gives index 1, and the reverse. With one texture the index is always
    // 0.
    const uint32_t index = get_texture_count() == 2 ? 1 - shown_texture_ : 0;
    renderer::TextureObject* const texture = textures_[index];
    // A render target gets its GL texture with the texture server's first
    // uploads; until then the frame waits.
    if (texture == nullptr || texture->get_bound_name() == 0) {
        return;
    }
    shader_library::reset_state();
    // glTexSubImage2D writes to whatever texture is bound, so this one is bound to unit 0 through
    // the texture server, not directly, which would bypass the server's own record.
    texture_server.request_texture(0, texture);
    texture_server.commit_texture_units(0, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Fills only the corner the movie covers, because the texture may be larger; draw_fullscreen
    // limits its coordinates to match.
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(header_.width),
                       static_cast<GLsizei>(header_.height), GL_RGBA, GL_UNSIGNED_BYTE, frame_buffer_);
    // Switched only after the copy: while a frame waits, drawing stays on the texture that holds
    // the former one.
    shown_texture_ = index;
    has_new_frame_ = false;
}

void Video::draw_fullscreen() {
    renderer::Material* const material = materials_[shown_texture_];
    if (material == nullptr || !material->has_pass(0) || textures_[shown_texture_] == nullptr) {
        return;
    }
    // The rectangle is set by the viewport alone; the quad below covers all of it from -1 to 1
    // with identity matrices.
    renderer::set_viewport_from_rectangle(quad_position_[0], quad_position_[1], quad_size_[0], quad_size_[1]);
    shader_library::ShaderLibraryContext context;
    material->setup_pass(0, context);
    // The part of the texture that holds the movie: 640 pixels in a texture 1024 wide give 0.625,
    // and 480 rows in one 512 high give 0.9375.
    const float s = static_cast<float>(header_.width) / static_cast<float>(textures_[shown_texture_]->get_width());
    const float u = static_cast<float>(header_.height) / static_cast<float>(textures_[shown_texture_]->get_height());
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glColor4ub(255, 255, 255, 255);
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0.0f, 0.0f);
    // Texture row 0 goes to the top edge, because the frame's rows are stored from the top.
    gl.glVertex2f(-1.0f, 1.0f);
    gl.glTexCoord2f(0.0f, u);
    gl.glVertex2f(-1.0f, -1.0f);
    gl.glTexCoord2f(s, u);
    gl.glVertex2f(1.0f, -1.0f);
    gl.glTexCoord2f(s, 0.0f);
    gl.glVertex2f(1.0f, 1.0f);
    gl.glEnd();
    // Both matrices are put back, and the viewport returns to the whole display, so later drawing
    // does not inherit the movie's rectangle.
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPopMatrix();
    const renderer::DisplayMode& mode = renderer::get_current_display_mode();
    renderer::set_viewport(0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height));
    shader_library::reset_state();
}

bool Video::get_property(uint32_t id, core::Property& out) const {
    namespace p = video_property;
    if (core::names_property(id, p::quad_position)) {
        out.set_floats(p::quad_position, quad_position_, 2);
    } else if (core::names_property(id, p::quad_size)) {
        out.set_floats(p::quad_size, quad_size_, 2);
    } else if (core::names_property(id, p::clock)) {
        out.set_u32(p::clock, clock_);
    } else if (core::names_property(id, p::opacity)) {
        out.set_float(p::opacity, static_cast<float>(colour_ >> 24) / 255.0f);
    } else if (core::names_property(id, p::colour)) {
        out.set_u32(p::colour, colour_);
    } else if (core::names_property(id, p::time)) {
        out.set_u32(p::time, get_video_time());
    } else if (core::names_property(id, p::texture_0) || core::names_property(id, p::texture_1)) {
        // The comparison serves as the index, 1 for texture_1 and 0 for texture_0. Only the low 24
        // bits name the property; the bits above them hold its type.
        const renderer::TextureObject* const texture = textures_[(id & 0xFFFFFF) == (p::texture_1 & 0xFFFFFF)];
        out.set_u32(core::make_property_id(core::property_type::unsigned_integer, id & 0xFFFFFF),
                    texture != nullptr ? texture->get_handle() : 0);
    } else if (core::names_property(id, p::playing)) {
        out.set_u32(p::playing, playing_ ? 1 : 0);
    } else if (core::names_property(id, p::fullscreen)) {
        out.set_u32(p::fullscreen, is_fullscreen() ? 1 : 0);
    } else if (core::names_property(id, p::end_message)) {
        out.set_u32(p::end_message, end_message_);
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

bool Video::set_property(uint32_t id, const core::Property& value) {
    namespace p = video_property;
    switch (id) {
    case p::quad_position:
        quad_position_[0] = value.get_float(0);
        quad_position_[1] = value.get_float(1);
        return true;
    case p::quad_size:
        quad_size_[0] = value.get_float(0);
        quad_size_[1] = value.get_float(1);
        return true;
    case p::clock:
        // Refused while playing, because clock_last_ is a reading of the old clock and a
        // difference against another would make the time jump.
        if (playing_) {
            return false;
        }
        clock_ = value.get_u32();
        return true;
    case p::opacity: {
        // Also takes a value that is not a number as 0.
        const float alpha = value.get_float() >= 0.0f ? std::min(value.get_float(), 1.0f) : 0.0f;
        // Replaces the top byte of the colour and cuts off the fraction: 0.5 becomes 127, which
        // get_property answers as about 0.498.
        colour_ = (colour_ & 0xFFFFFF) | static_cast<uint32_t>(alpha * 255.0f) << 24;
        refresh_materials();
        return true;
    }
    case p::colour:
        colour_ = value.get_u32();
        refresh_materials();
        return true;
    case p::playing:
        // Stopping first makes any nonzero value a restart from frame 0, even when the movie is
        // already playing.
        stop();
        if (value.get_u32() != 0) {
            start();
        }
        return true;
    case p::fullscreen:
        flags_ = value.get_u32() != 0 ? flags_ | video_flag::fullscreen : flags_ & ~video_flag::fullscreen;
        return true;
    case p::end_message:
        end_message_ = value.get_u32();
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

// The order and number of values must match load exactly. Resources, textures and materials are
// written as handles, with 0 for none. The place within the movie is not written, only whether it
// plays.
void Video::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    for (const uint32_t value :
         {flags_, movie_, uint32_t{playing_}, video_resource_, packet_resource_, slot_base_, clock_}) {
        core::write_u32(stream, value);
    }
    for (const float value : {quad_position_[0], quad_position_[1], quad_size_[0], quad_size_[1]}) {
        core::write_f32(stream, value);
    }
    core::write_u32(stream, colour_);
    core::write_u32(stream, end_message_);
    for (const renderer::TextureObject* const texture : textures_) {
        core::write_u32(stream, texture != nullptr ? texture->get_handle() : 0);
    }
    for (const renderer::Material* const material : materials_) {
        core::write_u32(stream, material != nullptr ? material->get_handle() : 0);
    }
}

// The reads follow the order of save and stop at the first that fails. Flags, movie number and the
// playing value are then held to the ranges initialize can produce.
bool Video::load(storage::LoadStream& stream) {
    uint32_t playing = 0;
    uint32_t texture_handles[2] = {};
    uint32_t material_handles[2] = {};
    if (!ServerObject::load(stream) || !core::read_u32(stream, flags_) || !core::read_u32(stream, movie_) ||
        !core::read_u32(stream, playing) || !core::read_u32(stream, video_resource_) ||
        !core::read_u32(stream, packet_resource_) || !core::read_u32(stream, slot_base_) ||
        !core::read_u32(stream, clock_) || !core::read_f32(stream, quad_position_[0]) ||
        !core::read_f32(stream, quad_position_[1]) || !core::read_f32(stream, quad_size_[0]) ||
        !core::read_f32(stream, quad_size_[1]) || !core::read_u32(stream, colour_) ||
        !core::read_u32(stream, end_message_) || !core::read_u32(stream, texture_handles[0]) ||
        !core::read_u32(stream, texture_handles[1]) || !core::read_u32(stream, material_handles[0]) ||
        !core::read_u32(stream, material_handles[1]) || flags_ > 0xF || movie_ > 0xFFFF || playing > 1) {
        return false;
    }
    // These members are not in the save, and start expects them empty.
    playing_ = false;
    frame_buffer_ = nullptr;
    has_new_frame_ = false;
    for (uint32_t i = 0; i < 2; ++i) {
        // The handles are resolved to objects here, so the textures, materials and resources must
        // have been loaded before this video.
        textures_[i] = texture_handles[i] != 0 ? texture_server.get_typed_object(texture_handles[i]) : nullptr;
        materials_[i] = material_server.find_material(material_handles[i]);
    }
    // Missing objects refuse the load here, because prepare would end the program over a missing
    // video resource. A missing material is accepted and only leaves the movie undrawn.
    if (core::find_resource_object(video_resource_) == nullptr || textures_[0] == nullptr ||
        (get_texture_count() == 2 && textures_[1] == nullptr) ||
        ((flags_ & video_flag::packets_in_memory) != 0 && core::find_resource_object(packet_resource_) == nullptr)) {
        return false;
    }
    shown_texture_ = 0;
    prepare();
    if (playing != 0) {
        // A movie that was playing begins again at frame 0.
        start();
    }
    return true;
}

}  // namespace zolt::video

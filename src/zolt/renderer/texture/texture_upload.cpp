/*
 * Creates GL textures from resource data or as empty render targets and records them in the
 * texture object. Resource textures pass through create_gl_texture, which optionally stages the
 * data in pixel buffers, then has upload_levels walk the mip chain and upload_surface send each
 * image. Resident levels are uploaded first and kept as a low resolution copy; streamed levels
 * later produce a second, larger texture beside it. Each outcome is reported to the texture server
 * as an upload state, and the byte counter is adjusted as textures come and go.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>

#include "libs/opengl/buffer_binding.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_error.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "libs/utility/fatal_error.h"
#include "platform/system/clock.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/renderer/backend/buffer_object_bytes.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/texture/texture_config.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace {

using opengl::gl;

// The last failure returns without waiting, so a surface is retried after at most four pauses.
constexpr uint32_t surface_upload_attempts = 5;
// One segment for streamed levels and one for resident levels; it sizes the arrays in
// create_gl_texture, so a caller may not pass more.
constexpr uint32_t max_source_segments = 2;

bool is_power_of_two(uint32_t value) {
    return value != 0 && std::has_single_bit(value);
}

// While a pixel unpack buffer is bound, GL reads the data pointer as a byte offset into that
// buffer, so offsets and real addresses travel through the same parameter.
const void* to_pointer(uintptr_t address) {
    return reinterpret_cast<const void*>(address);
}

}  // namespace

// Each face is rounded up to 4 bytes before multiplying, which matches the step upload_surface
// returns per face. A face of 10 bytes counts as 12, and a cube map level of such faces as 72.
uint32_t TextureObject::get_level_size(uint32_t level) const {
    const TexelFormatInfo* const info = find_texel_format(get_texel_format_bits(format_));
    const uint32_t faces = get_texture_target_bits(format_) == static_cast<uint32_t>(TextureTarget::cube_map) ? 6u : 1u;
    return round_up_to_4(get_surface_size(*info, get_level_dimension(width_, level),
                                          get_level_dimension(height_, level), get_level_dimension(depth_, level))) *
           faces;
}

const uint8_t* TextureObject::get_resident_data() const {
    const auto* const resident = static_cast<const core::ResourceObject*>(core::get_object(resident_resource_));
    return resident != nullptr ? static_cast<const uint8_t*>(resident->get_data()) : nullptr;
}

// Returns the number of bytes to advance to the next surface in the source, or 0 when every
// attempt failed. GL is given the exact size, since a compressed image whose size differs from
// what its dimensions imply is an error; only the returned step is rounded up to 4.
uint32_t TextureObject::upload_surface(const void* data, uint32_t width, uint32_t height, uint32_t depth,
                                       uint32_t level, uint32_t target) const {
    const TexelFormatInfo* const info = find_texel_format(get_texel_format_bits(format_));
    if (info == nullptr) {
        ZOLT_PANIC("Unsupported texel format %u", get_texel_format_bits(format_));
    }
    const TextureGlParameters parameters = get_gl_parameters();
    const auto size = static_cast<uint32_t>(get_surface_size(*info, width, height, depth));
    const auto internal_format = static_cast<GLint>(parameters.internal_format);
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    const auto d = static_cast<GLsizei>(depth);
    // The six cube map face targets have consecutive values, so a range test covers them.
    const bool is_flat = target == GL_TEXTURE_2D ||
                         (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
    if (!is_flat && target != GL_TEXTURE_3D) {
        ZOLT_PANIC("Unsupported combination of texture format and compression flags.");
    }
    for (uint32_t attempt = 1;; ++attempt) {
        if (is_flat && !parameters.compressed) {
            gl.glTexImage2D(target, static_cast<GLint>(level), internal_format, w, h, 0, parameters.format,
                            parameters.type, data);
        } else if (is_flat) {
            gl.glCompressedTexImage2D(target, static_cast<GLint>(level), parameters.internal_format, w, h, 0,
                                      static_cast<GLsizei>(size), data);
        } else if (!parameters.compressed) {
            gl.glTexImage3D(target, static_cast<GLint>(level), internal_format, w, h, d, 0, parameters.format,
                            parameters.type, data);
        } else {
            gl.glCompressedTexImage3D(target, static_cast<GLint>(level), parameters.internal_format, w, h, d, 0,
                                      static_cast<GLsizei>(size), data);
        }
        if (ZOLT_CHECK_OPENGL_ERRORS() == 0) {
            return round_up_to_4(size);
        }
        if (attempt == surface_upload_attempts) {
            return 0;
        }
        // The driver may be short of memory that finished work gives back.
        gl.glFinish();
        platform::sleep_milliseconds(1);
    }
}

// Source levels run on across the segments, while GL levels start at 0. With 10 levels and 2
// skipped, source level 2 becomes GL level 0 and source level 9 becomes GL level 7. The source
// holds all faces of one level before the next level. Segments that end before the last level make
// the result false even if every surface was accepted.
bool TextureObject::upload_levels(const SourceSegment* segments, uint32_t segment_count,
                                  const StagedSegment* placements, uint32_t skipped_levels, uint32_t target) const {
    const uint32_t level_count = get_level_count();
    const uint32_t faces = target == GL_TEXTURE_CUBE_MAP ? 6u : 1u;
    uint32_t level = skipped_levels;
    for (uint32_t index = 0; index < segment_count; ++index) {
        const SourceSegment& segment = segments[index];
        const bool staged = placements[index].buffer != 0;
        // Buffer 0 is bound for a segment that was not staged, so that GL takes its address as
        // client memory.
        opengl::bind_buffer(opengl::pixel_unpack_buffer_target, placements[index].buffer);
        uintptr_t address = staged ? placements[index].offset : reinterpret_cast<uintptr_t>(segment.data);
        for (uint32_t step = 0; step < segment.level_count && level < level_count; ++step, ++level) {
            const uint32_t width = get_level_dimension(width_, level);
            const uint32_t height = get_level_dimension(height_, level);
            const uint32_t depth = get_level_dimension(depth_, level);
            for (uint32_t face = 0; face < faces; ++face) {
                const uint32_t face_target = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
                const uint32_t size =
                    upload_surface(to_pointer(address), width, height, depth, level - skipped_levels, face_target);
                if (size == 0) {
                    return false;
                }
                address += size;
            }
        }
    }
    return level == level_count;
}

// Builds a complete texture from the given segments and leaves the object's own members untouched.
// The name and byte count are written only on success, and the caller then owns the name. On
// failure the new texture is deleted and its bytes are taken off the counter again.
bool TextureObject::create_gl_texture(const SourceSegment* segments, uint32_t segment_count, uint32_t skipped_levels,
                                      uint32_t* name, uint64_t* bytes) const {
    const uint32_t target = get_gl_target();
    const uint8_t* data[max_source_segments] = {};
    uint32_t sizes[max_source_segments] = {};
    uint32_t level = skipped_levels;
    for (uint32_t index = 0; index < segment_count; ++index) {
        data[index] = segments[index].data;
        // Stops under the same conditions as the loop in upload_levels, so the staged size equals
        // the bytes that loop will walk through.
        for (uint32_t step = 0; step < segments[index].level_count && level < get_level_count(); ++step) {
            sizes[index] += get_level_size(level++);
        }
    }
    StagedSegment placements[max_source_segments] = {};
    UploadPixelBuffers& buffers = texture_server.get_upload_pixel_buffers();
    // When any of these conditions fails, the placements stay zero and upload_levels reads
    // straight from client memory.
    if (buffers.has_any() && get_in_resource_surface_element_size() % 4 == 0 &&
        (opengl::capabilities.quirk_nvidia_pixel_buffers || (is_power_of_two(width_) && is_power_of_two(height_)))) {
        buffers.stage(data, sizes, segment_count, placements);
    }
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(target, texture);
    const uint64_t estimate = estimate_level_bytes(skipped_levels);
    add_buffer_object_bytes(estimate);
    // Errors left by earlier calls would otherwise be counted against the first surface and cause
    // a needless retry.
    ZOLT_SKIP_OPENGL_ERRORS();
    const bool uploaded = upload_levels(segments, segment_count, placements, skipped_levels, target);
    // With a pixel buffer still bound, a later upload from a plain pointer, or with a null one,
    // would read from that buffer.
    opengl::bind_buffer(opengl::pixel_unpack_buffer_target, 0);
    if (uploaded) {
        // A chain that stops above 1 x 1 is complete only with its last level named.
        gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(get_level_count() - skipped_levels - 1));
        upload_filtering(target);
        upload_wrapping(target);
    }
    gl.glBindTexture(target, 0);
    // The bind above bypassed commit_texture_units and replaced whatever this target had on the
    // active unit.
    texture_server.note_target_unbound(target);
    if (!uploaded) {
        gl.glDeleteTextures(1, &texture);
        subtract_buffer_object_bytes(estimate);
        return false;
    }
    *name = texture;
    *bytes = estimate;
    return true;
}

// Sets up a render target with a single level and no initial contents. A depth texture without
// probed storage gets its name and parameters here, while its storage waits for
// allocate_deferred_storage.
void TextureObject::upload_internal_dynamic() {
    const TextureGlParameters parameters = get_texture_gl_parameters(format_, false);
    // A shadow map is sized when a pass or a shader first needs it: the
    // driver's memory for it (zeroed, on software drivers) would otherwise
    // stand between the program's start and its first picture. The size
    // probe's texture is one already sized, and the first map takes it.
    const bool is_depth = get_texel_format_bits(format_) == static_cast<uint32_t>(TexelFormat::depth);
    GLuint texture = 0;
    // Only a square map can take over the probe's texture, which is looked up by one size and the
    // internal format.
    if (is_depth && width_ == height_) {
        texture = opengl::take_probed_shadowmap_texture(width_, parameters.internal_format);
    }
    const bool is_sized = texture != 0;
    if (!is_sized) {
        gl.glGenTextures(1, &texture);
    }
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    ZOLT_SKIP_OPENGL_ERRORS();
    if (!is_depth) {
        gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(parameters.internal_format), width_, height_, 0,
                        parameters.format, parameters.type, nullptr);
    }
    if (ZOLT_CHECK_OPENGL_ERRORS() != 0) {
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        texture_server.note_target_unbound(GL_TEXTURE_2D);
        gl.glDeleteTextures(1, &texture);
        texture_server.set_upload_state(this, TextureUploadState::failed);
        return;
    }
    // The full size is counted even when the storage is deferred, so the memory total already
    // includes a shadow map that has not been used yet.
    const uint64_t bytes = estimate_texture_bytes(TextureUploadState::complete);
    add_buffer_object_bytes(bytes);
    upload_filtering(GL_TEXTURE_2D);
    upload_wrapping(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    texture_server.note_target_unbound(GL_TEXTURE_2D);
    set_gl_texture(texture, bytes);
    // Both names refer to the same GL texture, as there is no higher resolution copy of a render
    // target.
    upload_.low_resolution_name = texture;
    upload_.low_resolution_bytes = bytes;
    upload_.storage_deferred = is_depth && !is_sized;
    texture_server.set_upload_state(this, TextureUploadState::complete);
}

// Called by bind_texture_unit just before the real bind. The flag is cleared before the attempt,
// so storage is tried once per upload and a failure is not repeated at each bind.
void TextureObject::allocate_deferred_storage() {
    if (!upload_.storage_deferred) {
        return;
    }
    upload_.storage_deferred = false;
    if (upload_state_ == TextureUploadState::failed) {
        return;
    }
    const TextureGlParameters parameters = get_texture_gl_parameters(format_, false);
    gl.glBindTexture(GL_TEXTURE_2D, upload_.name);
    ZOLT_SKIP_OPENGL_ERRORS();
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(parameters.internal_format), width_, height_, 0,
                    parameters.format, parameters.type, nullptr);
    const bool allocated = ZOLT_CHECK_OPENGL_ERRORS() == 0;
    // Leaves the target empty on the active unit; the caller binds the texture again by its
    // current name, which a failure may have changed.
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    texture_server.note_target_unbound(GL_TEXTURE_2D);
    if (!allocated) {
        // As when the first upload fails: binding it binds texture 0.
        delete_gl_textures();
        texture_server.set_upload_state(this, TextureUploadState::failed);
    }
}

// The streamed segment count is also the number of top levels left out. With 10 levels and 2
// streamed, the resident data supplies 8, starting at source level 2. Without streamed segments
// this single upload makes the texture complete.
void TextureObject::upload_resident_levels() {
    const uint32_t streamed = streamed_segment_count_;
    const SourceSegment resident{get_resident_data(), get_level_count() - streamed};
    uint32_t name = 0;
    uint64_t bytes = 0;
    if (!create_gl_texture(&resident, 1, streamed, &name, &bytes)) {
        texture_server.set_upload_state(this, TextureUploadState::failed);
        return;
    }
    set_gl_texture(name, bytes);
    upload_.low_resolution_name = name;
    upload_.low_resolution_bytes = bytes;
    texture_server.set_upload_state(this,
                                    streamed == 0 ? TextureUploadState::complete : TextureUploadState::resident_levels);
}

// Builds a new texture from the streamed data followed by the resident levels, and keeps the low
// resolution one as a fallback. The data must start at level 1 for one_segment and at level 0 for
// complete.
void TextureObject::upload_streamed_levels(const uint8_t* data, TextureUploadState target) {
    // Streamed levels build on the resident copy; a texture that lost it
    // (reloaded meanwhile) takes its first upload again instead.
    if (upload_state_ != TextureUploadState::resident_levels && upload_state_ != TextureUploadState::one_segment) {
        return;
    }
    // The states are compared by value, so their order in the enumeration matters: each higher
    // state must stand for more levels. Data for a state already reached is dropped.
    if (static_cast<uint32_t>(upload_state_) >= static_cast<uint32_t>(target)) {
        return;
    }
    // An intermediate texture goes before the larger one is created, so the two never occupy
    // memory together. Its bytes must be subtracted before set_gl_texture replaces the recorded
    // amount.
    if (upload_.name != 0 && upload_.name != upload_.low_resolution_name) {
        GLuint higher = upload_.name;
        gl.glDeleteTextures(1, &higher);
        subtract_buffer_object_bytes(upload_.bytes);
        set_gl_texture(upload_.low_resolution_name, upload_.low_resolution_bytes);
    }
    const uint32_t streamed = streamed_segment_count_;
    const bool is_one_segment = target == TextureUploadState::one_segment;
    // With 10 levels and 2 streamed, one_segment takes 1 level from the data and 8 resident ones
    // with 1 level skipped, and complete takes 2 and 8 with none skipped. Either way the chain
    // ends at the last level, as upload_levels requires.
    const SourceSegment segments[max_source_segments] = {
        {data, is_one_segment ? streamed - 1 : streamed},
        {get_resident_data(), get_level_count() - streamed},
    };
    uint32_t name = 0;
    uint64_t bytes = 0;
    if (create_gl_texture(segments, max_source_segments, is_one_segment ? 1 : 0, &name, &bytes)) {
        set_gl_texture(name, bytes);
        texture_server.set_upload_state(this, target);
    } else {
        // The low resolution texture was never deleted, so the object goes back to it and stays
        // drawable.
        set_gl_texture(upload_.low_resolution_name, upload_.low_resolution_bytes);
        texture_server.set_upload_state(this, TextureUploadState::resident_levels);
        upload_.streaming_failed = true;
    }
    last_used_frame_ = read_completed_counter();
}

// Copies only the resident levels, so the result is smaller than the full texture when it has
// streamed levels. Returns 0 when there is no resource data or the upload fails.
uint32_t TextureObject::clone() const {
    const uint8_t* const data = get_resident_data();
    if (!is_resource_texture() || data == nullptr) {
        return 0;
    }
    const uint32_t streamed = streamed_segment_count_;
    const SourceSegment resident{data, get_level_count() - streamed};
    uint32_t name = 0;
    uint64_t bytes = 0;
    if (!create_gl_texture(&resident, 1, streamed, &name, &bytes)) {
        return 0;
    }
    // The caller owns the copy and deletes it itself; the counter follows
    // the server's textures only.
    subtract_buffer_object_bytes(bytes);
    return name;
}

// Copies into the lower left corner of level 0, limited to the texture's size. Going through a
// request and a commit keeps bound_ correct and also gives a deferred shadow map its storage
// before the copy writes to it.
void TextureObject::copy_from_frame_buffer(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (upload_state_ == TextureUploadState::failed) {
        return;
    }
    texture_server.request_texture(0, this);
    texture_server.commit_texture_units(0, 0);
    texture_server.activate_texture_unit(0);
    gl.glCopyTexSubImage2D(get_gl_target(), 0, 0, 0, x, y, std::min<int32_t>(width, width_),
                           std::min<int32_t>(height, height_));
}

// Sets parameters on whichever texture is bound to the target, so it must run while the new
// texture is bound.
void TextureObject::upload_filtering(uint32_t target) const {
    // A texture with one level must not get a mipmap filter: upload_internal_dynamic names no last
    // level, and GL would treat such a texture as incomplete.
    const bool is_mipmapped = get_level_count() != 1;
    const TextureFilter filter = get_texture_filter(format_);
    GLint minification = GL_NEAREST;
    GLint magnification = GL_NEAREST;
    switch (filter) {
    case TextureFilter::nearest:
        minification = is_mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
        break;
    case TextureFilter::bilinear:
        minification = is_mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
        magnification = GL_LINEAR;
        break;
    case TextureFilter::trilinear:
    case TextureFilter::anisotropic:
        minification = is_mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
        magnification = GL_LINEAR;
        break;
    }
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minification);
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magnification);
    const uint32_t mode = is_lightmap() ? lightmap_anisotropic_filtering_mode : anisotropic_filtering_mode;
    // Mode 2 applies anisotropy to every texture of the group, mode 1 only to those whose format
    // asks for it. Otherwise the amount is set to 1, which turns it off.
    const bool is_anisotropic = mode == 2 || (mode == 1 && filter == TextureFilter::anisotropic);
    if (opengl::is_extension_present(opengl::Extension::EXT_texture_filter_anisotropic)) {
        gl.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, is_anisotropic ? anisotropy_amount : 1.0f);
    }
    const bool is_depth = get_texel_format_bits(format_) == static_cast<uint32_t>(TexelFormat::depth);
    // A hint about what to keep in video memory under pressure: shadow maps first, then other
    // render targets, then resource textures, which can be uploaded again from their data.
    gl.glTexParameterf(target, GL_TEXTURE_PRIORITY, is_resource_texture() ? 0.5f : is_depth ? 1.0f : 0.75f);
    // Sampling then yields the result of comparing the depth with the R coordinate rather than the
    // depth itself.
    if (is_depth) {
        gl.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    }
}

// The flip bit inverts the mode of one axis: T normally, but R for a 3D texture, where T follows
// S. Repeat with the flip set gives S repeat and T clamp in 2D, and S and T repeat with R clamp in
// 3D.
void TextureObject::upload_wrapping(uint32_t target) const {
    const GLint first = (format_ & texture_format_wrap_repeat) != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    const GLint flipped = first == GL_REPEAT ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    const GLint second = (format_ & texture_format_second_axis_flipped) != 0 ? flipped : first;
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, first);
    if (target == GL_TEXTURE_3D) {
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, first);
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_R, second);
    } else {
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, second);
    }
}

}  // namespace zolt::renderer

/*
 * Sets a texture object up, tears it down and saves it, and answers questions about its size and
 * format. A new or loaded object gets its id first. Then setup reads its attributes, from pack
 * resources or from the bits of a render-target id, takes over GL textures the server's cache
 * still holds for that id, and links it into the server's lists. Finalize runs the other way and
 * hands the GL textures back to the cache. Content that does not match its description ends in a
 * panic, while a saved texture that does not match makes load return false.
 */
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/core/object_server/property_ids.h"

#include <cinttypes>
#include <cstring>

#include "libs/opengl/shadowmap_framebuffer.h"
#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/texture/texture_render_target_ids.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace {

// The server type is tested before the cast, so a handle to some other kind of object gives null
// instead of being read as a resource. A handle that no longer resolves gives null too.
const core::ResourceObject* get_resource_object(core::ObjectHandle handle) {
    if (core::get_handle_server_type(handle) != core::server_type::resource) {
        return nullptr;
    }
    return static_cast<const core::ResourceObject*>(core::get_object(handle));
}

// A texture whose resources do not describe it is broken content: it is
// refused before anything reads its bytes.
[[noreturn]] void refuse_texture(uint32_t id, uint32_t format, TextureResourceFault fault) {
    // Three faults have messages of their own, two of them with the offending format bits. The
    // rest share one message worded by describe_texture_resource_fault.
    switch (fault) {
    case TextureResourceFault::unknown_target:
        ZOLT_PANIC("Malformed texture, with unrecognizable format 0x%x\ntexture 0x%08" PRIx32, format, id);
    case TextureResourceFault::unknown_texel_format:
        ZOLT_PANIC("Malformed texture with unrecognized texel format 0x%x\ntexture 0x%08" PRIx32,
                   get_texel_format_bits(format), id);
    case TextureResourceFault::compressed_3d:
        ZOLT_PANIC("Unsupported combination of texture format and compression flags.\ntexture 0x%08" PRIx32, id);
    default:
        ZOLT_PANIC("Malformed texture 0x%08" PRIx32 ": %s", id, describe_texture_resource_fault(fault));
    }
}

}  // namespace

// A render-target id opens nothing and keeps both resource handles at 0, which load later demands
// of a saved render target.
void TextureObject::initialize(uint32_t id) {
    id_ = id;
    header_resource_ = 0;
    resident_resource_ = 0;
    reference_count_ = 0;
    if (is_resource_texture_id(id)) {
        core::ResourceServer& resources = core::resource_server;
        header_resource_ = resources.open_resource(id)->get_handle();
        resident_resource_ = resources.open_resource(get_resident_levels_id(id))->get_handle();
    }
    setup();
}

// Shared by initialize and load, which must have set id_ and the resource handles before. Linking
// comes last because the server's lists go by class and state, and the cache may still change the
// state.
void TextureObject::setup() {
    upload_state_ = TextureUploadState::not_uploaded;
    upload_ = {};
    // The subtraction may wrap below zero, which is harmless because ages are unsigned differences
    // too. At frame 100 the stored value is 100 - 60000 modulo 2^32, and 100 minus that gives an
    // age of 60000 again, far outside both recently-used windows.
    last_used_frame_ = read_issued_counter() - fresh_texture_age;
    if (is_resource_texture()) {
        read_resource_attributes();
    } else {
        update_dynamic_texture_attributes();
    }
    TextureUploadState cached_state{};
    TextureUploadRecord cached_upload;
    // An earlier object with this id may have left its GL textures in the cache when it was
    // finalized. Taking them with their state avoids uploading again.
    if (texture_server.get_cache().take_cached_texture(id_, &cached_state, &cached_upload)) {
        upload_state_ = cached_state;
        upload_ = cached_upload;
    }
    texture_server.link_texture(this);
}

void TextureObject::read_resource_attributes() {
    const core::ResourceObject* const header = get_resource_object(header_resource_);
    const core::ResourceObject* const resident = get_resource_object(resident_resource_);
    if (header == nullptr || resident == nullptr) {
        ZOLT_PANIC("texture 0x%08" PRIx32 " has lost its resources", id_);
    }
    TextureLayout layout;
    uint32_t format = 0;
    // The format word is copied before the header is checked, so that a refusal can print it. It
    // stays 0 when the resource is too short to hold one.
    if (header->get_info()->unpacked_size >= sizeof format) {
        std::memcpy(&format, header->get_data(), sizeof format);
    }
    TextureResourceFault fault = check_texture_header(header->get_data(), header->get_info()->unpacked_size, &layout);
    // The resident size is compared only after the header passes, because a failed check leaves
    // the layout partly filled.
    if (fault == TextureResourceFault::ok) {
        fault = check_resident_size(layout, resident->get_info()->unpacked_size);
    }
    if (fault == TextureResourceFault::ok && layout.streamed_segment_count != 0) {
        // The streamed levels are read at offsets only their layout gives.
        const core::ResourceInfo* const streamed =
            core::resource_server.get_loader().find_resource(get_streamed_levels_id(id_));
        // Only the size recorded for the streamed levels is compared here. Their bytes are not
        // read.
        if (streamed == nullptr || streamed->unpacked_size != layout.streamed_size) {
            ZOLT_PANIC("Malformed texture 0x%08" PRIx32 ": its streamed levels (resource 0x%08" PRIx32 ") are %s", id_,
                       get_streamed_levels_id(id_),
                       streamed == nullptr ? "missing" : "not the size the header describes");
        }
    }
    if (fault != TextureResourceFault::ok) {
        refuse_texture(id_, format, fault);
    }
    // The attributes are stored only once each check has passed. The segment count is at most 2,
    // so narrowing it loses nothing.
    format_ = layout.header.format;
    width_ = layout.header.width;
    height_ = layout.header.height;
    depth_ = layout.header.depth;
    streamed_segment_count_ = static_cast<uint16_t>(layout.streamed_segment_count);
}

// Everything comes from the id and the current display and shadow-map sizes, so no resource is
// read. The id's format bits may name no known texel format, hence the lookup before they are
// used.
void TextureObject::update_dynamic_texture_attributes() {
    if (!is_render_target_texture_id(id_)) {
        ZOLT_PANIC("texture id 0x%08" PRIx32 " names neither a resource texture nor a render target", id_);
    }
    format_ = get_render_target_format(id_);
    if (find_texel_format(get_texel_format_bits(format_)) == nullptr) {
        refuse_texture(id_, format_, TextureResourceFault::unknown_texel_format);
    }
    const DisplayMode& mode = get_current_display_mode();
    const RenderTargetSize size =
        get_render_target_size(id_, mode.width, mode.height, opengl::get_framebuffer_object_state().shadowmap_size);
    // The fields hold 16 bits, so a larger side is clamped: 70000 becomes 65535, where a plain
    // cast would wrap to 4464.
    width_ = static_cast<uint16_t>(size.width < 0xFFFF ? size.width : 0xFFFF);
    height_ = static_cast<uint16_t>(size.height < 0xFFFF ? size.height : 0xFFFF);
    depth_ = 1;
    streamed_segment_count_ = 0;
}

// The texture leaves the lists and the unit bindings first, while its state and GL names are still
// in place. Resources are released last.
void TextureObject::finalize() {
    texture_server.unlink_texture(this);
    texture_server.forget_unit_bindings(this);
    if (upload_.name != 0 || upload_.low_resolution_name != 0) {
        texture_server.get_cache().cache_texture(id_, upload_state_, upload_);
    }
    // This only forgets the names. The GL textures now belong to the cache and must not be deleted
    // here.
    upload_ = {};
    upload_state_ = TextureUploadState::not_uploaded;
    for (core::ObjectHandle* handle : {&header_resource_, &resident_resource_}) {
        if (core::ServerObject* const resource = core::get_object(*handle)) {
            core::resource_server.destroy_object_internal(resource);
        }
        *handle = 0;
    }
    reference_count_ = 0;
}

// The order of the fields must match load. The age is written instead of the frame number, so that
// load can count it back from whatever the frame counter is then.
void TextureObject::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, id_);
    core::write_u32(stream, header_resource_);
    core::write_u32(stream, resident_resource_);
    core::write_u32(stream, read_completed_counter() - last_used_frame_);
    core::write_u32(stream, reference_count_);
}

// Each refusal returns before setup, so a rejected texture is never linked into the server's lists
// by it. Its fields may already hold values from the stream.
bool TextureObject::load(storage::LoadStream& stream) {
    uint32_t age = 0;
    if (!ServerObject::load(stream) || !core::read_u32(stream, id_) || !core::read_u32(stream, header_resource_) ||
        !core::read_u32(stream, resident_resource_) || !core::read_u32(stream, age) ||
        !core::read_u32(stream, reference_count_)) {
        return false;
    }
    // Only what the texture itself would have made can come from a saved world.
    if (is_resource_texture_id(id_)) {
        const core::ResourceObject* const header = get_resource_object(header_resource_);
        const core::ResourceObject* const resident = get_resource_object(resident_resource_);
        if (header == nullptr || resident == nullptr || header->get_info()->id != id_ ||
            resident->get_info()->id != get_resident_levels_id(id_)) {
            return false;
        }
    } else if (!is_render_target_texture_id(id_) || header_resource_ != 0 || resident_resource_ != 0 ||
               find_texel_format(get_texel_format_bits(get_render_target_format(id_))) == nullptr) {
        return false;
    }
    if (!texture_server.can_take_loaded_texture(id_)) {
        return false;
    }
    ServerObject::make_self_owned(this);
    setup();
    // This must follow setup, which gives the texture the age of a fresh one. A saved age of 40
    // loaded at frame 1000 gives 960.
    last_used_frame_ = read_completed_counter() - age;
    return true;
}

bool TextureObject::get_property(uint32_t id, core::Property& out) const {
    // The property is accepted by its full id or by the low 24 bits alone. The top byte is passed
    // on separately with the two floats.
    if (id == core::property_id::texture::size || id == (core::property_id::texture::size & 0xFFFFFFu)) {
        const float size[2] = {static_cast<float>(width_), static_cast<float>(height_)};
        out.set_floats(core::property_id::texture::size & 0xFF000000u, size, 2);
        return true;
    }
    return ServerObject::get_property(id, out);
}

bool TextureObject::is_resource_texture() const {
    return is_resource_texture_id(id_);
}

bool TextureObject::is_lightmap() const {
    return is_lightmap_format(format_);
}

uint32_t TextureObject::get_level_count() const {
    return get_texture_level_count(format_);
}

uint32_t TextureObject::get_gl_target() const {
    return get_texture_gl_target(format_);
}

TextureGlParameters TextureObject::get_gl_parameters() const {
    return get_texture_gl_parameters(format_, is_resource_texture());
}

uint32_t TextureObject::get_assumed_texel_bit_size() const {
    return renderer::get_assumed_texel_bit_size(format_);
}

// An unknown format counts as uncompressed here, whereas get_in_resource_surface_element_size
// panics on it.
uint32_t TextureObject::get_compression_block_dimension() const {
    const TexelFormatInfo* const info = find_texel_format(get_texel_format_bits(format_));
    return info != nullptr ? info->block_dimension : 1;
}

uint32_t TextureObject::get_in_resource_surface_element_size() const {
    const TexelFormatInfo* const info = find_texel_format(get_texel_format_bits(format_));
    if (info == nullptr) {
        ZOLT_PANIC("Unsupported texel format %u", get_texel_format_bits(format_));
    }
    return info->element_bytes;
}

uint32_t TextureObject::get_bound_name() const {
    return upload_state_ == TextureUploadState::failed ? 0 : upload_.name;
}

// Each level is rounded up to whole pages of 32768 bits, which is 4096 bytes, and then multiplied
// by the faces. At 32 bits per texel, a 256 x 256 level takes 64 pages or 262144 bytes, and a 1 x
// 1 level still takes 4096, or 24576 in a cube map. Skipping every level gives 0.
uint64_t TextureObject::estimate_level_bytes(uint32_t skipped_levels) const {
    const uint64_t faces = get_texture_target_bits(format_) == static_cast<uint32_t>(TextureTarget::cube_map) ? 6 : 1;
    const bool is_3d = get_texture_target_bits(format_) == static_cast<uint32_t>(TextureTarget::texture_3d);
    const uint64_t bits = get_assumed_texel_bit_size();
    uint64_t total = 0;
    for (uint32_t level = skipped_levels; level < get_level_count(); ++level) {
        const uint64_t texels = uint64_t{get_level_dimension(width_, level)} * get_level_dimension(height_, level) *
                                (is_3d ? get_level_dimension(depth_, level) : 1u);
        total += (texels * bits + 32767) / 32768 * 4096 * faces;
    }
    return total;
}

uint64_t TextureObject::estimate_texture_bytes(TextureUploadState state) const {
    uint64_t bytes = estimate_level_bytes(get_skipped_level_count(state, streamed_segment_count_));
    // In these two states the low-resolution copy exists beside the main texture. It holds the
    // levels below the streamed ones, so those are counted a second time.
    if (state == TextureUploadState::one_segment || state == TextureUploadState::full_resolution) {
        bytes += estimate_level_bytes(streamed_segment_count_);
    }
    return bytes;
}

// The unsigned difference stays right when the frame counter wraps. The limit is exclusive: an age
// of 299 still counts for an ordinary texture, 300 does not.
bool TextureObject::is_recently_used() const {
    const uint32_t window = is_lightmap() ? recently_used_lightmap_frames : recently_used_frames;
    return read_completed_counter() - last_used_frame_ < window;
}

// Replaces the record only. The previous GL texture is not deleted here, so its name must already
// be kept or released elsewhere. Units that had it bound must bind again, which is why their
// bindings are forgotten when the name changes.
void TextureObject::set_gl_texture(uint32_t name, uint64_t bytes) {
    if (name != upload_.name) {
        texture_server.forget_unit_bindings(this);
    }
    upload_.name = name;
    upload_.bytes = bytes;
}

// Bindings are forgotten before the names are released, since GL may give a deleted name to
// another texture. The streaming failure mark is carried across the release, so losing the GL
// textures does not erase it.
void TextureObject::delete_gl_textures() {
    texture_server.forget_unit_bindings(this);
    const bool streaming_failed = upload_.streaming_failed;
    release_upload_record(upload_);
    upload_.streaming_failed = streaming_failed;
}

}  // namespace zolt::renderer

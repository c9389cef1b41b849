/*
 * Keeps the engine's texture objects shared by id and counts who uses them. Creation looks the id
 * up first and adds a reference, or makes an object once a render target's slot is free; releasing
 * the last reference only queues the texture, so a later request can take it back before the queue
 * is emptied. Each linked texture sits in an id bucket and on one ring chosen by kind and upload
 * state, and set_upload_state is what moves it between rings. Registration prepares the GL state,
 * budget and hooks before issuing the command that creates the render targets.
 */
#include "zolt/renderer/texture/texture_server.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cinttypes>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "libs/utility/fatal_error.h"
#include "libs/utility/ring_list.h"
#include "platform/display/video_memory.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/texture/texture_config.h"
#include "zolt/renderer/texture/texture_resource_format.h"

namespace zolt::renderer {

TextureServer texture_server;

namespace {

// Signed copy of the count, so the comparison with the GLint that glGetIntegerv fills in is signed
// on both sides.
constexpr GLint required_texture_unit_count = texture_unit_count;

uint32_t get_id_bucket(uint32_t id) {
    return id % texture_cache_bucket_count;
}

}  // namespace

TextureServer::TextureServer() : PooledServer(core::server_type::texture) {}

// The order matters at the end: the create-render-targets command runs through a hook, so
// install_rendering_steps has to come before it is issued.
void TextureServer::register_server() {
    ServerBase::register_server();
    texture_owner_ = 0;
    streaming_enabled_ = true;
    check_texture_units();
    video_memory_budget_ = compute_video_memory_budget(platform::query_video_memory_megabytes());
    // A limit of 0 or more is kept. A negative one is replaced by the negated budget, so it stays
    // negative and is computed afresh at the next registration. With 512 MB reported, the budget
    // is 512 - 30 = 482 and the limit becomes -482; readers take the absolute value.
    if (video_memory_limit < 0) {
        video_memory_limit = -static_cast<int32_t>(video_memory_budget_);
    }
    shader_library::detect_limits();
    shader_library::require_hardware_support();
    pixel_buffers_.initialize();
    install_rendering_steps();
    issue_rendering_command(create_render_targets_command);
}

// Clears the binding cache and puts GL into the state the cache assumes, with unit 0 active.
// active_unit_ must agree with glActiveTexture, or later binds would land on the wrong unit.
void TextureServer::check_texture_units() {
    for (uint32_t unit = 0; unit < texture_unit_count; ++unit) {
        bound_[unit] = nullptr;
        requested_[unit] = nullptr;
    }
    requested_unit_count_ = 0;
    GLint units = 0;
    opengl::gl.glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &units);
    if (units < required_texture_unit_count) {
        // Set before the error is raised, because the error ends the program and the exit code has
        // to be in place by then.
        set_fatal_exit_code(ExitCode::graphics_below_minimum);
        ZOLT_ERROR("The system claims to support only %d texture units however %u is required.", units,
                   texture_unit_count);
    }
    opengl::gl.glActiveTexture(GL_TEXTURE0);
    active_unit_ = 0;
    // Levels are read tightly packed from where they lie.
    opengl::gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Zero row length and image height make GL take the strides from the dimensions given to each
    // upload. With alignment 1, a row of three RGB8 texels is 9 bytes; GL's default alignment of 4
    // would step 12.
    opengl::gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    opengl::gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    opengl::gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    opengl::gl.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    opengl::gl.glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
}

void TextureServer::install_rendering_steps() {
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.update_textures = [] { texture_server.update_textures(); };
    hooks.dummy_draw_new_textures = [] { texture_server.dummy_draw_new_textures(); };
    hooks.destroy_queued_textures = [] { texture_server.destroy_queued_textures(); };
    hooks.create_render_targets = [] {
        // Runs twice on purpose: first for render targets already pending, then for the shadow
        // maps that create_shadowmap_textures has just added to the pending list.
        texture_server.initialize_pending_textures(false);
        texture_server.create_shadowmap_textures();
        texture_server.initialize_pending_textures(false);
        // No map took the size probe's texture: shadow maps are off.
        opengl::release_probed_shadowmap_texture();
    };
    hooks.reload_textures = [] {
        // reload_all only resets the textures. The call after it uploads the render targets at
        // once, while resource textures stay pending for update_textures.
        texture_server.reload_all();
        texture_server.initialize_pending_textures(false);
    };
}

void TextureServer::remove_rendering_steps() {
    RenderingCommandHooks& hooks = rendering_command_hooks;
    hooks.update_textures = nullptr;
    hooks.dummy_draw_new_textures = nullptr;
    hooks.destroy_queued_textures = nullptr;
    hooks.create_render_targets = nullptr;
    hooks.reload_textures = nullptr;
}

// Streaming is abandoned first so that no read is left writing into streaming_buffer_. The hooks
// go last, so a rendering command issued by the earlier steps still finds its step.
void TextureServer::unregister_server() {
    abandon_streaming();
    shader_library::unload();
    stop();
    cache_.release_all_cached();
    pixel_buffers_.release();
    remove_rendering_steps();
}

// Calls the base registration directly, not the override above, so a restart after stop() repeats
// neither the hardware checks nor the budget, and reuses the hooks and pixel buffers that stop()
// leaves in place.
void TextureServer::start() {
    abandon_streaming();
    ServerBase::register_server();
}

void TextureServer::stop() {
    abandon_streaming();
    shader_library::release_global_textures();
    ServerBase::unregister_server();
}

void TextureServer::notify_resources_moved() {
    ServerBase::notify_resources_moved();
    shader_library::reload_after_resources_moved();
}

void TextureServer::save(storage::SaveStream& stream) {
    ServerBase::save(stream);
    core::write_u32(stream, texture_owner_);
    core::write_u8(stream, streaming_enabled_ ? 1 : 0);
    shader_library::save(stream);
}

// Reads in exactly the order save() writes; the first failing read stops the rest. The destruction
// queue is not saved, so it is rebuilt here from the loaded textures whose reference count is 0.
bool TextureServer::load(storage::LoadStream& stream) {
    uint8_t streaming_enabled = 0;
    if (!ServerBase::load(stream) || !core::read_u32(stream, texture_owner_) ||
        !core::read_u8(stream, streaming_enabled) || !shader_library::load(stream)) {
        return false;
    }
    streaming_enabled_ = streaming_enabled != 0;
    const core::ObjectList& live = get_live_list();
    for (core::ServerObject* object = live.get_head(); object != nullptr;) {
        // The live list is circular, so a next object equal to the head marks the end.
        core::ServerObject* const next =
            core::ObjectList::get_next(object) != live.get_head() ? core::ObjectList::get_next(object) : nullptr;
        auto* const texture = static_cast<TextureObject*>(object);
        if (texture->reference_count_ == 0) {
            enqueue(texture);
        }
        object = next;
    }
    return true;
}

core::ServerObject* TextureServer::create_object_internal(uint32_t id) {
    if (TextureObject* const found = find_texture(id)) {
        // A texture without references is waiting on the destruction queue. It must leave before
        // being handed out, since destroy_queued_textures destroys whatever is queued without
        // looking at the count.
        if (found->reference_count_ == 0) {
            dequeue(found);
        }
        ++found->reference_count_;
        return found;
    }
    ensure_free_texture_slot(id);
    auto* const texture = static_cast<TextureObject*>(ServerBase::create_object_internal(id));
    core::ServerObject::make_self_owned(texture);
    // One reference belongs to the caller. With a live texture owner a new resource texture gets a
    // second one, so when the caller releases it the count goes from 2 to 1 and the texture is not
    // queued. A texture that was found above is not attached again.
    texture->reference_count_ = 1;
    if (is_resource_texture_id(id) && texture_owner_ != 0) {
        if (core::ServerObject* const owner = core::get_object(texture_owner_)) {
            ++texture->reference_count_;
            core::ServerObject::attach_to_owner(texture, owner);
        }
    }
    return texture;
}

void TextureServer::destroy_object_internal(core::ServerObject* object) {
    auto* const texture = static_cast<TextureObject*>(object);
    if (texture->reference_count_ == 0) {
        ServerBase::destroy_object_internal(texture);
        return;
    }
    if (--texture->reference_count_ == 0) {
        enqueue(texture);
    }
}

void TextureServer::destroy_all_objects() {
    // Issued before the base call, while the texture objects still exist for the command to work
    // on.
    issue_rendering_command(destroy_all_textures_command);
    ServerBase::destroy_all_objects();
}

TextureObject* TextureServer::find_in_id_index(uint32_t id) const {
    for (TextureObject* texture = id_buckets_[get_id_bucket(id)]; texture != nullptr; texture = texture->id_next_) {
        if (texture->id_ == id) {
            return texture;
        }
    }
    return nullptr;
}

TextureObject* TextureServer::find_texture(uint32_t id) {
    if (is_resource_texture_id(id)) {
        // The result is dropped; the call is there for its panic on an id the packs do not know.
        core::resource_server.get_loader().get_resource_info(id);
        return find_in_id_index(id);
    }
    if (is_render_target_texture_id(id)) {
        TextureObject* const holder = render_target_slots_[get_render_target_slot(id)];
        // Different ids can map to the same slot, so the holder counts only if its id matches in
        // full.
        return holder != nullptr && holder->id_ == id ? holder : nullptr;
    }
    return nullptr;
}

void TextureServer::ensure_free_texture_slot(uint32_t id) {
    if (!is_render_target_texture_id(id)) {
        return;
    }
    const uint32_t slot = get_render_target_slot(id);
    const TextureObject* const holder = render_target_slots_[slot];
    if (holder == nullptr) {
        return;
    }
    if (holder->reference_count_ > 0) {
        ZOLT_PANIC("Texture slot %u is used by live texture 0x%08" PRIx32 " while attempting to create 0x%08" PRIx32,
                   slot, holder->id_, id);
    }
    // Within a rendering command, or with no hook installed, the queue is emptied directly;
    // otherwise the work is sent as a rendering command. Either way the whole queue goes, not just
    // this slot's holder.
    if (is_inside_rendering_command() || rendering_command_hooks.destroy_queued_textures == nullptr) {
        destroy_queued_textures();
    } else {
        issue_rendering_command(collect_dead_textures_command);
    }
}

bool TextureServer::can_take_loaded_texture(uint32_t id) const {
    // Searches the index directly, because find_texture would panic on a resource id unknown to
    // the packs, and here the answer should be a plain false.
    if (find_in_id_index(id) != nullptr) {
        return false;
    }
    return !is_render_target_texture_id(id) || render_target_slots_[get_render_target_slot(id)] == nullptr;
}

bool TextureServer::destroy_queued_textures() {
    bool any = false;
    // Rereads the head on each pass, so the loop ends only because a destroyed texture leaves the
    // queue, as unlink_texture does through dequeue.
    while (TextureObject* const texture = destruction_queue_) {
        ServerBase::destroy_object_internal(texture);
        any = true;
    }
    return any;
}

void TextureServer::reload_all() {
    // Dead textures and cached GL textures go first, so that only textures still in use are reset
    // and none of them picks up an old GL texture from the cache.
    destroy_queued_textures();
    cache_.release_all_cached();
    const core::ObjectList& live = get_live_list();
    for (core::ServerObject* object = live.get_head(); object != nullptr;) {
        core::ServerObject* const next =
            core::ObjectList::get_next(object) != live.get_head() ? core::ObjectList::get_next(object) : nullptr;
        auto* const texture = static_cast<TextureObject*>(object);
        texture->delete_gl_textures();
        texture->upload_ = {};
        set_upload_state(texture, TextureUploadState::not_uploaded);
        object = next;
    }
}

core::ObjectHandle TextureServer::set_texture_owner(core::ObjectHandle owner) {
    const core::ObjectHandle previous = texture_owner_;
    texture_owner_ = owner;
    return previous;
}

void TextureServer::create_resource_textures(core::ObjectHandle owner_handle) {
    const core::ObjectHandle saved_owner = texture_owner_;
    // Cleared during the loop so that create_object_internal does not attach new textures to the
    // previous owner and take a second reference for it. The saved owner is restored at the end.
    texture_owner_ = 0;
    core::ServerObject* const owner = core::get_object(owner_handle);
    const core::ResourceLoader& loader = core::resource_server.get_loader();
    for (uint32_t index = 0; index < loader.get_resource_count(); ++index) {
        const core::ResourceInfo& info = loader.get_resource(index);
        // Passes over the level resources, whose low bits are set: 0x20000041 masks to 0x20000040
        // and is skipped, while 0x20000040 itself is a header.
        if (!is_resource_texture_id(info.id) || get_texture_header_id(info.id) != info.id ||
            !info.has_state(core::resource_state::in_memory | core::resource_state::open)) {
            continue;
        }
        TextureObject* const texture = create_texture(info.id);
        if (owner != nullptr && !core::ServerObject::is_in_owner_chain(owner, texture)) {
            core::ServerObject::attach_to_owner(texture, owner);
        }
    }
    texture_owner_ = saved_owner;
}

uint32_t TextureServer::get_resource_list(const TextureObject* texture, TextureUploadState state) const {
    // With six states per class, a lightmap in state value 2 goes to list 0 + 1 x 6 + 2 = 8; the
    // render-target lists follow at 12 and 13.
    return get_resource_list_index(texture->is_lightmap() ? TextureClass::lightmap : TextureClass::normal, state);
}

TextureObject* TextureServer::get_next_in_list(const TextureObject* texture) const {
    // The rings are circular, so reaching the head again means the end. The texture must be on a
    // list, since list_index_ is used unchecked.
    return texture->list_next_ != lists_[texture->list_index_] ? texture->list_next_ : nullptr;
}

void TextureServer::set_upload_state(TextureObject* texture, TextureUploadState state) {
    // Removal goes by the stored index, not by one worked out from the texture's present state, so
    // it always names the ring the texture is really in.
    if (texture->list_index_ != no_texture_list) {
        TextureRing::remove(lists_[texture->list_index_], texture);
    }
    texture->upload_state_ = state;
    uint32_t list = 0;
    if (texture->is_resource_texture()) {
        list = get_resource_list(texture, state);
    } else {
        list = state == TextureUploadState::not_uploaded ? pending_render_target_list : uploaded_render_target_list;
    }
    TextureRing::append(lists_[list], texture);
    texture->list_index_ = static_cast<uint8_t>(list);
}

void TextureServer::link_texture(TextureObject* texture) {
    TextureObject*& bucket = id_buckets_[get_id_bucket(texture->id_)];
    texture->id_next_ = bucket;
    bucket = texture;
    if (is_render_target_texture_id(texture->id_)) {
        render_target_slots_[get_render_target_slot(texture->id_)] = texture;
    }
    // Set before set_upload_state, which would otherwise try to remove the texture from a ring it
    // has not joined.
    texture->list_index_ = no_texture_list;
    texture->is_queued_ = false;
    set_upload_state(texture, texture->upload_state_);
}

void TextureServer::unlink_texture(TextureObject* texture) {
    if (texture->list_index_ != no_texture_list) {
        TextureRing::remove(lists_[texture->list_index_], texture);
        texture->list_index_ = no_texture_list;
    }
    dequeue(texture);
    // A request not yet committed would otherwise leave a pointer to a destroyed texture for
    // commit_texture_units.
    for (TextureObject*& requested : requested_) {
        if (requested == texture) {
            requested = nullptr;
        }
    }
    for (TextureObject** link = &id_buckets_[get_id_bucket(texture->id_)]; *link != nullptr;
         link = &(*link)->id_next_) {
        if (*link == texture) {
            *link = texture->id_next_;
            break;
        }
    }
    texture->id_next_ = nullptr;
    if (is_render_target_texture_id(texture->id_)) {
        TextureObject*& slot = render_target_slots_[get_render_target_slot(texture->id_)];
        // Cleared only if this texture still holds the slot, so another holder is left alone.
        if (slot == texture) {
            slot = nullptr;
        }
    }
    // streaming_id_ stays set, so is_streaming_pending goes on reporting the read.
    if (streaming_id_ == texture->id_) {
        // The read finishes for nobody; a texture made again with the id
        // starts from the resident levels.
        stream_request_.target = TextureUploadState::not_uploaded;
    }
}

void TextureServer::enqueue(TextureObject* texture) {
    // The flag makes queueing twice harmless; a second append would corrupt the ring's links.
    if (!texture->is_queued_) {
        QueueRing::append(destruction_queue_, texture);
        texture->is_queued_ = true;
    }
}

void TextureServer::dequeue(TextureObject* texture) {
    if (texture->is_queued_) {
        QueueRing::remove(destruction_queue_, texture);
        texture->is_queued_ = false;
    }
}

}  // namespace zolt::renderer

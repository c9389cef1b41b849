/*
 * Runs the pool of decal sets and carries their triangles to the screen. A set and its render
 * record share a slot number; the record holds the material, stream and counts that drawing reads.
 * A change lists the slot through link_changed, update copies the listed sets into their vertex
 * streams, and queue_target_requests takes what it draws from the records. A destroyed set keeps
 * its record until object_released, so its stream and constants outlast the set for the rendering
 * thread. The decal clock moves in advance_clock, and the render clock catches up with it in
 * update.
 */
#include "zolt/renderer/decals/decal_server.h"

#include <cstring>

#include "zolt/core/events/event.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/stream_pool.h"
#include "zolt/renderer/decals/decal_geometry.h"
#include "zolt/renderer/decals/decal_targets.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_tags.h"

namespace zolt::renderer {

namespace {

// Room for a full ring of triangles, so the stream a set gets on its first upload fits whatever it
// holds later.
constexpr uint32_t decal_vertex_stream_size = decal_triangle_capacity * sizeof(DecalTriangle);
constexpr uint32_t warm_up_material_flags = 3;

// The three unlinks come before the release, so that no list of the material server keeps a link
// to a released material. A handle that finds no material, 0 included, is passed over.
void destroy_material(core::ObjectHandle handle) {
    if (Material* const material = find_material(handle)) {
        material_server.unlink_selection(*material);
        material_server.unlink_texture_update(*material);
        material_server.unlink_constant_update(*material);
        material_server.release_material(material);
    }
}

// A material of a shader the library cannot serve would end the program.
bool can_serve_shader(uint32_t shader_index) {
    shader_library::ShaderLibraryContext context;
    return shader_library::find_fallback(shader_index, shader_library::ConditionMode::runtime, context).entry !=
           shader_library::no_entry;
}

void create_decal_index_stream() {
    decal_server.create_index_stream();
}

void warm_up_decals() {
    decal_server.warm_up();
}

}  // namespace

DecalServer decal_server;

// The subtraction runs on unsigned ticks before the conversion to float, so it stays right when
// the clock wraps: a time base of 4294967290 and a render clock of 10 give 16 ticks.
void DecalRender::get_value(geometry::Vector4* out, uint32_t) const {
    *out = {static_cast<float>(decal_server.get_render_clock() - time_base) * core::seconds_per_tick, lifetime,
            fade_time, 0.0f};
}

// The set must lie in this server's pool. The difference counts whole sets from slot 0, and the
// result indexes renders_ and in_changed_ring_ alike.
uint32_t DecalServer::get_slot_index(const Decal& set) const {
    // By address: a destroyed set's handle already names its next use.
    return static_cast<uint32_t>(&set - &const_cast<DecalServer*>(this)->get_slot(0));
}

void DecalServer::register_server() {
    PooledServer::register_server();
    render_clock_ = decal_clock_ = last_ageing_ = 0;
    changed_count_ = 0;
    std::memset(in_changed_ring_, 0, sizeof in_changed_ring_);
    // Covers shaders 19 to 25. An entry whose shader cannot be served, or whose material cannot be
    // made, stays 0, and the users of the table pass over it.
    for (uint32_t index = 0; index < decal_warm_up_material_count; ++index) {
        warm_up_materials_[index] = 0;
        if (material_server.is_registered() && can_serve_shader(first_decal_warm_up_shader + index)) {
            MaterialDescription description;
            description.flags = warm_up_material_flags;
            description.shader_index = first_decal_warm_up_shader + index;
            if (Material* const material = material_server.create_material(description)) {
                warm_up_materials_[index] = material->get_handle();
            }
        }
    }
    rendering_command_hooks.create_decal_index_stream = &create_decal_index_stream;
    rendering_command_hooks.warm_up_decals = &warm_up_decals;
    // A lookup set before registration is kept; only an empty one gets the default.
    if (geometry_lookup == nullptr) {
        geometry_lookup = &open_decal_target_geometry;
    }
    install_decal_target_hooks();
}

// The base class call must come before the loop over the records, which then frees what the sets
// it destroyed have left behind. The index stream is not touched here; release_index_stream gives
// it up.
void DecalServer::unregister_server() {
    for (core::ObjectHandle& material : warm_up_materials_) {
        destroy_material(material);
        material = 0;
    }
    queue_stream_release(warm_up_stream_);
    warm_up_stream_ = nullptr;
    remove_decal_target_hooks();
    PooledServer::unregister_server();
    // Sets destroyed just now are released at once: no frame uses them any more.
    for (DecalRender& render : renders_) {
        queue_stream_release(render.stream);
        destroy_material(render.material);
        render = DecalRender{};
    }
    changed_count_ = 0;
    // A hook is cleared only while it still points to this file's function, so one installed by
    // someone else in the meantime stays.
    if (rendering_command_hooks.create_decal_index_stream == &create_decal_index_stream) {
        rendering_command_hooks.create_decal_index_stream = nullptr;
    }
    if (rendering_command_hooks.warm_up_decals == &warm_up_decals) {
        rendering_command_hooks.warm_up_decals = nullptr;
    }
}

// The order is the format: the base class's part, three clocks, then seven handles, and load reads
// the same sequence. A handle whose material is gone is written as 0.
void DecalServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    core::write_u32(stream, render_clock_);
    core::write_u32(stream, decal_clock_);
    core::write_u32(stream, last_ageing_);
    for (const core::ObjectHandle material : warm_up_materials_) {
        core::write_u32(stream, find_material(material) != nullptr ? material : 0);
    }
}

bool DecalServer::load(storage::LoadStream& stream) {
    if (!PooledServer::load(stream) || !core::read_u32(stream, render_clock_) ||
        !core::read_u32(stream, decal_clock_) || !core::read_u32(stream, last_ageing_)) {
        return false;
    }
    for (core::ObjectHandle& material : warm_up_materials_) {
        if (!core::read_u32(stream, material)) {
            return false;
        }
        // The materials must be back before this runs, since a handle that finds none now is
        // dropped for good and its shader is no longer warmed up.
        if (find_material(material) == nullptr) {
            material = 0;
        }
    }
    return true;
}

// The record has no stream yet, so queue_target_requests passes over the set until link_changed
// and the next update have given it one.
void DecalServer::object_created(core::ServerObject* object) {
    get_render(*static_cast<Decal*>(object)).state = decal_set_state::live;
}

// Neither the stream nor the rest of the record is restored by load, so the record takes its
// material from the set and the set is linked for a fresh upload.
void DecalServer::object_loaded(core::ServerObject* object) {
    auto* const set = static_cast<Decal*>(object);
    DecalRender& render = get_render(*set);
    render.state = decal_set_state::live;
    if (find_material(set->material) == nullptr) {
        set->material = 0;
    }
    render.material = set->material;
    link_changed(*set);
}

// Stream and material stay in the record until object_released. The state makes update drop the
// slot from the list without uploading it.
void DecalServer::object_destroyed(core::ServerObject* object) {
    auto* const set = static_cast<Decal*>(object);
    get_render(*set).state = decal_set_state::destroyed;
    link_changed(*set);
}

void DecalServer::object_released(core::ServerObject* object) {
    auto* const set = static_cast<Decal*>(object);
    DecalRender& render = get_render(*set);
    queue_stream_release(render.stream);
    destroy_material(render.material);
    set->material = 0;
    const uint32_t slot = get_slot_index(*set);
    // A leftover entry would make update upload a free slot, because the reset record's state is
    // released and only destroyed is skipped. The list closes up in order: with slots 4, 7, 2
    // listed, releasing slot 7 leaves 4, 2.
    if (in_changed_ring_[slot]) {
        uint32_t kept = 0;
        for (uint32_t index = 0; index < changed_count_; ++index) {
            if (changed_slots_[index] != slot) {
                changed_slots_[kept++] = changed_slots_[index];
            }
        }
        changed_count_ = kept;
        in_changed_ring_[slot] = false;
    }
    render = DecalRender{};
}

// The flag keeps a slot from being listed twice, so several changes between two updates cost one
// upload.
void DecalServer::link_changed(Decal& set) {
    const uint32_t slot = get_slot_index(set);
    if (!in_changed_ring_[slot]) {
        in_changed_ring_[slot] = true;
        changed_slots_[changed_count_++] = static_cast<uint8_t>(slot);
    }
}

void DecalServer::upload(Decal& set, DecalRender& render) {
    // The renderer's start-up command runs before this server registers its
    // hook, so the first upload makes the index stream when it missed it.
    if (index_stream_ == nullptr) {
        create_index_stream();
    }
    if (render.stream == nullptr) {
        render.stream = create_stream({decal_vertex_stream_format, 0, decal_vertex_stream_size, 0}, nullptr);
        render.creation_frame = read_issued_counter();
        render.streams[0] = render.stream;
    }
    render.lifetime = static_cast<float>(set.description.lifetime) * core::seconds_per_tick;
    render.fade_time = static_cast<float>(set.description.fade_time) * core::seconds_per_tick;
    // An empty set leaves its stream as it is; a triangle count of 0 is enough to keep it from
    // being drawn.
    if (set.spawn_count == 0) {
        render.time_base = 0;
        render.triangle_count = 0;
        return;
    }
    // Taken over together with the triangles, since their spawn times count from it; a new base
    // with old vertices would show wrong ages.
    render.time_base = set.time_base;
    render.triangle_count = set.triangle_count;
    // The copy the last frame drew from is left alone.
    if (render.stream->has_two_copies()) {
        render.stream->current_copy ^= 1;
    }
    // The ring is unrolled so that the oldest triangle lands at offset 0. If the capacity were
    // 100, a head of 90 with 30 triangles would write 10 from the ring's end, then 20 from its
    // start at byte 10 * 228 = 2280.
    const uint32_t first = std::min(set.triangle_count, decal_triangle_capacity - set.triangle_head);
    if (first > 0) {
        render.stream->write(&set.triangles[set.triangle_head], first * sizeof(DecalTriangle), 0);
    }
    if (set.triangle_count > first) {
        render.stream->write(&set.triangles[0], (set.triangle_count - first) * sizeof(DecalTriangle),
                             first * sizeof(DecalTriangle));
    }
}

void DecalServer::update() {
    render_clock_ = decal_clock_;
    const uint32_t count = changed_count_;
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t slot = changed_slots_[index];
        // Cleared before the upload, so that a change linked from here on lists the slot again
        // instead of being lost.
        in_changed_ring_[slot] = false;
        DecalRender& render = renders_[slot];
        if (render.state != decal_set_state::destroyed) {
            upload(get_slot(slot), render);
        }
    }
    // Entries added after count was taken move to the front for the next update: with 3 handled
    // out of 5, entries 3 and 4 become 0 and 1.
    for (uint32_t index = count; index < changed_count_; ++index) {
        changed_slots_[index - count] = changed_slots_[index];
    }
    changed_count_ -= count;
}

void DecalServer::advance_clock(uint32_t ticks) {
    decal_clock_ += ticks;
    // Four steps of 500000 ticks from the last ageing reach 2000000 and trigger it on the fourth.
    // One large step ages the sets once, not once per interval.
    if (decal_clock_ - last_ageing_ > decal_ageing_interval) {
        age_sets();
    }
}

void DecalServer::age_sets() {
    core::for_each_live_object(this, [](core::ServerObject* object) {
        if (static_cast<Decal*>(object)->expire()) {
            core::destroy_object(object);
        }
    });
    // Set here rather than in advance_clock, so a direct call restarts the interval too.
    last_ageing_ = decal_clock_;
}

// Runs after initialize_from, as it reads the set's description and target. On failure the set
// lives on with material 0: it can hold triangles, but queue_target_requests does not draw it.
void DecalServer::create_set_material(Decal& set) {
    DecalRender& render = get_render(set);
    if (!material_server.is_registered() || !can_serve_shader(set.description.shader_index)) {
        return;
    }
    // The fourth texture is the sector's lightmap, so decals take the light
    // baked into the surface they lie on.
    uint32_t textures[4] = {set.description.textures[0], set.description.textures[1], set.description.textures[2],
                            get_decal_target_lightmap(set.get_target())};
    MaterialDescription description;
    description.shader_index = set.description.shader_index;
    description.textures = {textures, 4};
    if (Material* const material = material_server.create_material(description)) {
        material->set_source_object(set.get_handle());
        // Both copies of the handle are needed: refresh_target_materials goes by the set's,
        // drawing and release by the record's.
        set.material = material->get_handle();
        render.material = set.material;
    }
}

Decal* DecalServer::find_or_create_set(const DecalDescription& description, core::ObjectHandle target) {
    if (target == 0) {
        return nullptr;
    }
    Decal* found = nullptr;
    // The visit cannot stop early, so the null test makes the first match in creation order win.
    for_each_set_of(target, [&](Decal& set) {
        if (found == nullptr && set.matches(description)) {
            found = &set;
        }
    });
    if (found != nullptr) {
        return found;
    }
    auto* const set = static_cast<Decal*>(create_object_internal(0));
    if (set == nullptr) {
        return nullptr;
    }
    set->initialize_from(description, target, find_geometry_resource(target));
    create_set_material(*set);
    return set;
}

// The result is scratch itself, so it lasts no longer than scratch does. The unpacked size is
// handed over with the data as its extent.
const DecalSurface* DecalServer::open_surface(core::ObjectHandle geometry_resource, DecalGeometry& scratch) const {
    if (geometry_resource == 0 || !core::resource_server.is_registered()) {
        return nullptr;
    }
    const core::ResourceObject* const resource = core::resource_server.get_typed_object(geometry_resource);
    if (resource == nullptr || resource->get_info() == nullptr) {
        return nullptr;
    }
    return scratch.open(static_cast<const uint8_t*>(resource->get_data()), resource->get_info()->unpacked_size)
               ? &scratch
               : nullptr;
}

void DecalServer::create_index_stream() {
    if (index_stream_ != nullptr) {
        return;
    }
    // Decal triangles share no vertices, so the indices simply count up: triangle 2 uses 6, 7 and
    // 8. Every set's vertices start at 0, which lets one stream serve them all. The indices have
    // 16 bits, so decal_index_count must not exceed 65536.
    uint16_t indices[decal_index_count];
    for (uint32_t index = 0; index < decal_index_count; ++index) {
        indices[index] = static_cast<uint16_t>(index);
    }
    index_stream_ = create_stream({decal_index_stream_format, 0, sizeof indices, 0}, indices);
}

// The pointers are cleared so that the next create_index_stream and warm_up make new streams.
void DecalServer::release_index_stream() {
    queue_stream_release(index_stream_);
    index_stream_ = nullptr;
    queue_stream_release(warm_up_stream_);
    warm_up_stream_ = nullptr;
}

void DecalServer::warm_up() {
    if (index_stream_ == nullptr) {
        return;
    }
    if (warm_up_stream_ == nullptr) {
        // With all corners at the same point the triangle covers no pixels, yet drawing it puts
        // each material's shaders to use.
        const DecalTriangle triangle{};
        warm_up_stream_ = create_stream({decal_vertex_stream_format, 0, sizeof triangle, 0}, &triangle);
    }
    const Stream* const streams[2] = {warm_up_stream_, index_stream_};
    for (const core::ObjectHandle handle : warm_up_materials_) {
        if (Material* const material = find_material(handle)) {
            shader_library::ShaderLibraryContext context;
            render_geometry_immediately(*material, streams, 2, context);
        }
    }
}

void DecalServer::refresh_target_materials(core::ObjectHandle target, uint32_t flags) {
    for_each_set_of(target, [&](Decal& set) {
        if (Material* const material = find_material(set.material)) {
            if ((flags & requeue_dynamic_textures) != 0) {
                material_server.queue_texture_update(*material);
            }
            if ((flags & requeue_dynamic_constants) != 0) {
                material_server.queue_constant_update(*material);
            }
        }
    });
}

void DecalServer::queue_target_requests(core::ObjectHandle target, const RenderInfo& info) {
    if (index_stream_ == nullptr) {
        return;
    }
    for_each_set_of(target, [&](Decal& set) {
        DecalRender& render = get_render(set);
        Material* const material = find_material(render.material);
        if (render.triangle_count == 0 || render.stream == nullptr || material == nullptr) {
            return;
        }
        // Set anew for each request, because the index stream may have been released and made
        // again since the last one.
        render.streams[1] = index_stream_;
        RenderInfo decal_info = info;
        // The request points at the record itself, which is why a record must stay in place until
        // the frames using it are done. The info is copied because each set brings its own
        // provider.
        decal_info.value_provider = &render;
        queue_render_request(decal_info, render.streams, 2, material, 0,
                             static_cast<uint16_t>(render.triangle_count * 3));
    });
}

}  // namespace zolt::renderer

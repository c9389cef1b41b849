/*
 * Ties every pooled mesh to a render record in the same slot and gives back the streams, materials
 * and resource references that record holds. An acquire either adds a reference to a matching mesh
 * on the ring of its open resource or takes a new pool object. A loaded mesh goes on the update
 * list, and the next update copies its state into the record; meshes with a skeleton stay listed
 * so their pose is looked up each frame. Warm-up walks the live meshes and draws their sub-parts
 * through the records.
 */
#include "zolt/renderer/mesh/mesh_server.h"

#include "libs/utility/fatal_error.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/animation/skeleton_server.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/stream_pool.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/mesh/mesh_draw.h"
#include "zolt/renderer/mesh/mesh_lightmap.h"
#include "zolt/renderer/mesh/mesh_resource_format.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/view/sector_geometry_queue.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

MeshServer mesh_server;

namespace {

// Null for handle 0, for a handle of another server and for a skeleton that is gone. The result
// points at the skeleton server's own buffer, which is why update() asks again rather than keeping
// it.
const animation::PoseBuffer* find_skeleton_pose(core::ObjectHandle handle) {
    if (handle == 0 || core::get_handle_server_type(handle) != core::server_type::skeleton) {
        return nullptr;
    }
    const animation::Skeleton* const skeleton = animation::skeleton_server.find_skeleton(handle);
    return skeleton != nullptr ? &animation::skeleton_server.get_pose_buffer(*skeleton) : nullptr;
}

}  // namespace

void MeshServer::register_server() {
    // The array pool is built anew over array_region_, so pointers from an earlier registration
    // mean nothing; the loop below clears the records that could still hold them.
    arrays_.reset();
    arrays_.emplace(array_region_, mesh_array_memory_size);
    for (uint32_t slot = 0; slot < mesh_capacity; ++slot) {
        records_[slot] = MeshRender{};
        on_update_list_[slot] = 0;
    }
    for (uint32_t slot = 0; slot < core::resource_object_capacity; ++slot) {
        ring_heads_[slot] = 0;
        shared_[slot] = SharedMeshStreams{};
    }
    update_count_ = 0;
    PooledServer::register_server();
    // Other code can reach the server through the hooks from here on, so they come after the
    // tables are cleared and the pool is registered.
    set_sector_geometry_queue(&queue_sector_geometry);
    rendering_command_hooks.warm_up_meshes = [] { mesh_server.warm_up(); };
    install_mesh_draw_hooks();
    install_sector_lightmap_hooks();
}

void MeshServer::unregister_server() {
    // Hooks go first, so no draw or warm-up arrives while the meshes are being torn down.
    set_sector_geometry_queue(nullptr);
    rendering_command_hooks.warm_up_meshes = nullptr;
    remove_mesh_draw_hooks();
    remove_sector_lightmap_hooks();
    destroy_all_objects();
    release_dead_objects(true);
    PooledServer::unregister_server();
    // Sweeps up records still in use after the pool has let go of its objects. Slots already
    // released return at once from release_render.
    for (uint32_t slot = 0; slot < mesh_capacity; ++slot) {
        release_render(slot);
    }
    update_count_ = 0;
}

Mesh* MeshServer::find_mesh(core::ObjectHandle handle) {
    return core::get_handle_server_type(handle) == core::server_type::mesh ? get_typed_object(handle) : nullptr;
}

// Sharing needs an open resource, since the ring is found through the slot of its resource object,
// and a ring head without private data. If no ring member fits, a new mesh is made.
core::ServerObject* MeshServer::create_object_internal(uint32_t mesh_id) {
    if (is_shareable_mesh_id(mesh_id)) {
        const core::ResourceInfo* const info =
            core::resource_server.get_loader().find_resource(get_mesh_resource_id(mesh_id));
        if (info != nullptr && info->has_state(core::resource_state::open)) {
            const core::ObjectHandle head_handle = ring_heads_[core::get_handle_index(info->data.object->get_handle())];
            Mesh* const head = find_mesh(head_handle);
            if (head != nullptr && !head->has_private_data()) {
                Mesh* mesh = head;
                // The ring is circular, so the head is tested first and meeting it again ends the
                // walk. A next handle that no longer resolves ends it too. A mesh whose material
                // is not ready is passed over even when its id matches.
                do {
                    if (mesh->get_mesh_id() == mesh_id && !mesh->is_material_not_ready()) {
                        mesh->add_reference();
                        return mesh;
                    }
                    mesh = find_mesh(mesh->get_ring_next());
                } while (mesh != nullptr && mesh != head);
            }
        }
    }
    auto* const mesh = static_cast<Mesh*>(PooledServer::create_object_internal(mesh_id));
    mesh->add_reference();
    return mesh;
}

// With two holders the first call takes the count from 2 to 1 and returns; the second takes it to
// 0 and destroys the mesh.
void MeshServer::destroy_object_internal(core::ServerObject* object) {
    auto* const mesh = static_cast<Mesh*>(object);
    if (mesh->get_reference_count() > 1) {
        mesh->release_reference();
        return;
    }
    // A count of 0 skips the decrement, which would take it below zero, but the mesh is still
    // destroyed.
    if (mesh->get_reference_count() == 1) {
        mesh->release_reference();
    }
    PooledServer::destroy_object_internal(object);
}

void MeshServer::object_loaded(core::ServerObject* object) {
    mark_for_update(*static_cast<Mesh*>(object));
}

void MeshServer::object_released(core::ServerObject* object) {
    release_render(get_slot_of(*static_cast<Mesh*>(object)));
}

// Gives back streams, then materials, then resource objects, and resets the record last. That
// reset clears in_use, so a second call for the slot does nothing.
void MeshServer::release_render(uint32_t slot) {
    MeshRender& record = records_[slot];
    if (!record.in_use) {
        return;
    }
    // Streams of the resource's shared set go when its last user does.
    SharedMeshStreams& shared = shared_[record.resource_slot];
    if (record.streams != nullptr) {
        for (uint32_t index = 0; index < record.stream_count; ++index) {
            Stream* const stream = record.streams[index];
            // A stream is shared only if the shared set has the same pointer at the same index.
            // With a shared set of 3 and a record of 4 streams whose index 1 was replaced, streams
            // 1 and 3 are released here and 0 and 2 stay with the set.
            const bool is_shared = shared.streams != nullptr && index < shared.count && shared.streams[index] == stream;
            if (!is_shared) {
                queue_stream_release(stream);
            }
        }
        // The pool is told the size again on free, so stream_count must still be the count the
        // array was allocated with.
        free_array(record.streams, record.stream_count * sizeof(Stream*));
        // The test for users above 0 keeps the unsigned count from wrapping. A record without
        // streams does not get here and so gives up no share.
        if (shared.users > 0 && --shared.users == 0 && shared.streams != nullptr) {
            for (uint32_t index = 0; index < shared.count; ++index) {
                queue_stream_release(shared.streams[index]);
            }
            free_array(shared.streams, shared.count * sizeof(Stream*));
            shared = SharedMeshStreams{};
        }
    }
    if (record.materials != nullptr) {
        for (uint32_t index = 0; index < record.material_count; ++index) {
            // When the material server is already unregistered, the release is skipped but the
            // pointer array is still freed.
            if (record.materials[index] != nullptr && material_server.is_registered()) {
                material_server.release_material(record.materials[index]);
            }
        }
        free_array(record.materials, record.material_count * sizeof(Material*));
    }
    for (const core::ObjectHandle handle : {record.second_resource_object, record.resource_object}) {
        if (handle != 0 && core::resource_server.is_registered()) {
            // The handle is resolved again, so a resource object that has gone meanwhile is
            // skipped.
            if (core::ResourceObject* const resource = core::resource_server.get_typed_object(handle)) {
                core::resource_server.destroy_object_internal(resource);
            }
        }
    }
    record = MeshRender{};
}

// The flag admits a slot once, so the list cannot outgrow mesh_capacity however often a mesh is
// marked. Slot numbers below 5000 fit the 16-bit entries.
void MeshServer::mark_for_update(Mesh& mesh) {
    const uint32_t slot = get_slot_of(mesh);
    if (on_update_list_[slot] == 0) {
        on_update_list_[slot] = 1;
        update_list_[update_count_++] = static_cast<uint16_t>(slot);
    }
}

// Compacts the list in place: kept never passes index, so no unread entry is overwritten. With
// slots 4, 9 and 2 listed and a skeleton only on 9, the list ends as just 9.
void MeshServer::update() {
    uint32_t kept = 0;
    for (uint32_t index = 0; index < update_count_; ++index) {
        const uint32_t slot = update_list_[index];
        on_update_list_[slot] = 0;
        Mesh& mesh = get_slot(slot);
        MeshRender& record = records_[slot];
        // A mesh destroyed since it was marked, or without a record in use, drops off here. Its
        // flag is already clear, so a later mark can list the slot again.
        if (get_object_internal(mesh.get_handle()) == nullptr || !record.in_use) {
            continue;
        }
        record.renderer_word = mesh.renderer_word_;
        record.skeleton_render = find_skeleton_pose(mesh.skeleton_);
        // release_render finds the shared stream set through this slot.
        record.resource_slot = core::get_handle_index(mesh.get_resource_object());
        // The skeleton is looked up again every frame, so a destroyed one
        // leaves the identity rather than another skeleton's pose behind.
        if (mesh.skeleton_ != 0) {
            on_update_list_[slot] = 1;
            update_list_[kept++] = static_cast<uint16_t>(slot);
        }
    }
    update_count_ = kept;
}

void* MeshServer::allocate_array(uint32_t size) {
    void* const block = arrays_->allocate(size);
    if (block == nullptr) {
        ZOLT_ERROR("out of memory");
    }
    return block;
}

void MeshServer::free_array(void* block, uint32_t size) {
    arrays_->free(block, size);
}

void MeshServer::warm_up() {
    last_warm_up_ = WarmUpDraws{};
    core::for_each_live_object(this, [this](core::ServerObject* object) {
        const MeshRender& record = static_cast<Mesh*>(object)->get_render();
        for (uint32_t index = 0; index < record.material_count; ++index) {
            if (Material* const material = record.materials[index]) {
                // Pending state is resolved before the programs are warmed up and before
                // selected_entry_flags is read below.
                material->update_pending();
                material->warm_up_programs();
            }
        }
        if (!record.in_use || record.resource_data == nullptr) {
            return;
        }
        for (uint32_t sub_index = 0; sub_index < record.header.sub_part_count; ++sub_index) {
            const MeshSubPart sub_part = read_mesh_sub_part(record.resource_data, record.header, sub_index);
            Material* const material =
                sub_part.material_index < record.material_count ? record.materials[sub_part.material_index] : nullptr;
            // Indices come from the resource data, so they are checked against the record. With 4
            // streams, a sub-part starting at 3 with 2 streams reaches 5 and is skipped.
            if (material == nullptr || sub_part.first_stream + sub_part.stream_count > record.stream_count) {
                continue;
            }
            const Stream* const* const streams = record.streams + sub_part.first_stream;
            shader_library::ShaderLibraryContext context;
            material->fill_fibre_context(context);
            shader_library::warmpup_streams(streams, sub_part.stream_count, context);
            const bool pairs = (material->selected_entry_flags & shader_library::entry_flag_setup_pairs) != 0;
            // The unpaired draw always runs, the paired one only if the material has pairs, so a
            // sub-part adds 1 or 2 to sub_part_draws. Each draw starts with a fresh context.
            for (const bool paired : {false, true}) {
                if (paired && !pairs) {
                    break;
                }
                shader_library::ShaderLibraryContext draw_context;
                last_warm_up_.pass_draws +=
                    render_geometry_immediately(*material, streams, sub_part.stream_count, draw_context, paired);
                ++last_warm_up_.sub_part_draws;
            }
        }
    });
}

}  // namespace zolt::renderer

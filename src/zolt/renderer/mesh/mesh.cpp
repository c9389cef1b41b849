/*
 * Turns a mesh id into something drawable: it opens and checks the mesh's packed resource, then
 * builds the render record that mesh_server holds for it, with materials and streams. Both a new
 * mesh and a loaded one join the ring of meshes on their resource, check the data and only then
 * read its header. Meshes on one resource share stream objects through a table kept per resource
 * slot, except for independent and cloth streams. Raw data pointers are kept beside resource
 * handles, so they must be refreshed when resources move. A new mesh whose data fails a check
 * stays alive but draws nothing.
 */
#include "zolt/renderer/mesh/mesh.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libs/io/pack_format.h"
#include "libs/utility/message_handler.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/animation/skeleton_server.h"
#include "zolt/renderer/batcher/stream_pool.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/mesh/mesh_normal_cones.h"
#include "zolt/renderer/mesh/mesh_server.h"

namespace zolt::renderer {

namespace {

// Handle 0 means no resource and gives null without asking the server, so callers can pass an
// unset field and test only the result.
core::ResourceObject* find_resource_object(core::ObjectHandle handle) {
    return handle != 0 ? core::resource_server.get_typed_object(handle) : nullptr;
}

// The size is that of the unpacked data. A null resource, or one without info, counts as 0 bytes,
// so range checks see an empty block.
uint32_t get_resource_size(const core::ResourceObject* resource) {
    return resource != nullptr && resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
}

// A temporarily opened resource, closed when it goes out of scope.
struct OpenedResource {
    core::ResourceObject* object = nullptr;

    // The id is looked up first because opening a missing resource is fatal. Here absence is
    // allowed: object stays null, data() gives null and size() gives 0.
    explicit OpenedResource(uint32_t id) {
        if (core::resource_server.get_loader().find_resource(id) != nullptr) {
            object = core::resource_server.open_resource(id);
        }
    }
    ~OpenedResource() {
        if (object != nullptr) {
            core::resource_server.destroy_object_internal(object);
        }
    }
    // A copy would give the same reference back a second time in its destructor.
    OpenedResource(const OpenedResource&) = delete;
    OpenedResource& operator=(const OpenedResource&) = delete;
    const uint8_t* data() const {
        return object != nullptr ? static_cast<const uint8_t*>(object->get_data()) : nullptr;
    }
    uint32_t size() const { return get_resource_size(object); }
};

// The data resources the mesh's streams read, as the packs hold them now.
StreamSources get_stream_sources(const OpenedResource& vertex_data, const MeshRender& record) {
    // The pointers are borrowed, so vertex_data must stay open for as long as the result is used.
    // The second block's pointer comes from the record, but its size from the resource behind the
    // record's handle.
    return {vertex_data.data(), vertex_data.size(), record.second_data,
            record.second_resource_object != 0 ? get_resource_size(find_resource_object(record.second_resource_object))
                                               : 0};
}

// The bound skeleton, null when none is bound or it is gone.
animation::Skeleton* find_bound_skeleton(core::ObjectHandle handle) {
    // The server type inside the handle is tested before the lookup, so a handle to another kind
    // of object gives null.
    return handle != 0 && core::get_handle_server_type(handle) == core::server_type::skeleton
               ? animation::skeleton_server.find_skeleton(handle)
               : nullptr;
}

}  // namespace

MeshRender& Mesh::get_render() const {
    return mesh_server.get_render(*this);
}

// Any one of three things is enough: a stream created for this mesh alone, a header with bones, or
// the cloth bit in the id. The header is read only once resource_valid_ vouches for it.
bool Mesh::has_private_data() const {
    return private_streams_ != 0 || (resource_valid_ && read_mesh_header(resource_data_).bone_count != 0) ||
           (mesh_id_ & mesh_id_cloth) != 0;
}

// Sets resource_valid_, which the other methods test before they read the header from
// resource_data_. It needs resource_data_ and resource_size_, so it runs after
// open_resource_and_join_ring.
bool Mesh::check_resource() {
    std::string error;
    resource_valid_ = check_mesh_resource(mesh_id_, resource_data_, resource_size_, &error);
    if (!resource_valid_) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "%s; the mesh draws nothing", error.c_str());
    }
    return resource_valid_;
}

void Mesh::initialize(uint32_t mesh_id) {
    forget_mesh_normal_cones(this);
    mesh_id_ = mesh_id;
    renderer_word_ = 0;
    reference_count_ = 0;
    skeleton_ = 0;
    // A variant mesh gets modifiable materials: create_materials turns this into
    // material_flag_modifiable on each of them.
    variant_material_ = (mesh_id & mesh_id_variant) != 0 ? 1 : 0;
    material_not_ready_ = 0;
    private_streams_ = 0;
    // A missing mesh resource is fatal: the loader reports the id.
    core::ResourceObject* const resource = core::resource_server.open_resource(get_mesh_resource_id(mesh_id));
    // The order matters: joining sets the data pointer and size that the check reads, and the
    // record is filled according to the check's result.
    open_resource_and_join_ring(resource->get_handle());
    check_resource();
    fill_render_record();
    mesh_server.mark_for_update(*this);
}

// Despite its name it opens nothing: the handle must already name a live resource, which is used
// without a null test. The ring is circular and doubly linked through mesh handles, with one head
// per resource slot.
void Mesh::open_resource_and_join_ring(core::ObjectHandle resource_handle) {
    const core::ResourceObject* const resource = find_resource_object(resource_handle);
    resource_object_ = resource_handle;
    resource_data_ = static_cast<const uint8_t*>(resource->get_data());
    resource_size_ = get_resource_size(resource);
    core::ObjectHandle& head = mesh_server.ring_head(core::get_handle_index(resource_handle));
    // A head whose mesh can no longer be found is treated like an empty ring, and this mesh
    // becomes the new head.
    Mesh* const first = head != 0 ? mesh_server.find_mesh(head) : nullptr;
    if (first == nullptr) {
        head = get_handle();
        // A mesh alone in its ring is its own neighbour on both sides; leave_ring recognises it by
        // that.
        ring_next_ = ring_previous_ = get_handle();
        return;
    }
    // After the first mesh: the first stays the one whose streams the others
    // took.
    Mesh* const next = mesh_server.find_mesh(first->ring_next_);
    // With A as head and B joining, A and B point at each other both ways. When C joins next, it
    // goes between them and the ring runs A, C, B.
    ring_previous_ = first->get_handle();
    ring_next_ = first->ring_next_;
    first->ring_next_ = get_handle();
    (next != nullptr ? next : first)->ring_previous_ = get_handle();
}

// Needs resource_object_ to find the ring's head, so it has to run before that handle is cleared.
// Without a resource the mesh is in no ring and nothing happens.
void Mesh::leave_ring() {
    if (resource_object_ == 0) {
        return;
    }
    core::ObjectHandle& head = mesh_server.ring_head(core::get_handle_index(resource_object_));
    Mesh* const previous = mesh_server.find_mesh(ring_previous_);
    Mesh* const next = mesh_server.find_mesh(ring_next_);
    // A next mesh that cannot be found also counts as alone, which guards the write through next
    // below.
    const bool alone = ring_next_ == get_handle() || next == nullptr;
    if (!alone) {
        if (previous != nullptr) {
            previous->ring_next_ = ring_next_;
        }
        next->ring_previous_ = ring_previous_;
    }
    // When the head leaves, the next mesh takes its place, or 0 marks the ring empty. From the
    // ring A, C, B, removing A leaves C as head.
    if (head == get_handle()) {
        head = alone ? 0 : ring_next_;
    }
    ring_next_ = ring_previous_ = 0;
}

// Rebuilds the record from nothing, so whatever it held before must already have been released.
// Materials and streams are added only for a resource that passed its check.
void Mesh::fill_render_record() {
    MeshRender& record = get_render();
    record = MeshRender{};
    record.in_use = true;
    record.mesh_id = mesh_id_;
    // The record holds its own reference, so the resource outlives the mesh
    // until the renderer is done with the record.
    record.resource_object = core::resource_server.open_resource(get_mesh_resource_id(mesh_id_))->get_handle();
    record.resource_data = resource_data_;
    record.resource_slot = core::get_handle_index(resource_object_);
    record.renderer_word = renderer_word_;
    const uint32_t second_id = get_second_data_resource_id(mesh_id_);
    // The second data resource is optional. It is looked up first because opening a missing one
    // would be fatal; without it the handle and pointer keep their defaults.
    if (core::resource_server.get_loader().find_resource(second_id) != nullptr) {
        core::ResourceObject* const second = core::resource_server.open_resource(second_id);
        record.second_resource_object = second->get_handle();
        record.second_data = static_cast<const uint8_t*>(second->get_data());
    }
    // The record stays in use with a default header and neither materials nor streams, and the
    // resource's bytes are not read as a header.
    if (!resource_valid_) {
        return;
    }
    // Both steps below work from this copy. Materials come first because create_streams zeroes the
    // part counts when it fails, and create_materials reads the sub-part count to choose the
    // lighting flag.
    record.header = read_mesh_header(resource_data_);
    create_materials();
    create_streams();
}

// Creates one material for each entry of the material set that the mesh id selects. Each
// description points straight into the resource's bytes and copies no table here.
void Mesh::create_materials() {
    MeshRender& record = get_render();
    const MeshHeader& header = record.header;
    uint32_t set = get_mesh_material_set(mesh_id_);
    std::string error;
    // A set other than 0 gets a check of its own; if it fails, the mesh falls back to set 0
    // instead of losing its materials.
    if (set != 0 && !check_mesh_material_set(mesh_id_, resource_data_, resource_size_, set, &error)) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "%s; set 0 used", error.c_str());
        set = 0;
    }
    // Decided once for the whole mesh from word 2 of the vertex layout that sub-part 0 uses. With
    // no sub-parts there is no layout to read and the even flag is chosen.
    const bool odd_lighting =
        header.sub_part_count != 0 &&
        read_vertex_layout_word(resource_data_, header,
                                read_mesh_sub_part(resource_data_, header, 0).vertex_layout_index, 2) != 0;
    record.material_count = header.materials_per_set;
    if (record.material_count == 0) {
        return;
    }
    record.materials = static_cast<Material**>(mesh_server.allocate_array(record.material_count * sizeof(Material*)));
    // The const is cast away only because the description's tables take mutable pointers; nothing
    // is written through them here.
    uint8_t* const data = const_cast<uint8_t*>(resource_data_);
    for (uint32_t index = 0; index < record.material_count; ++index) {
        const StoredMaterialDescription stored = read_stored_material(resource_data_, header, set, index);
        MaterialDescription description;
        // Each material gets exactly one of the two lighting warm-up flags on top of its stored
        // flags, and the modifiable flag only in a variant mesh.
        description.flags = stored.flags |
                            (odd_lighting ? material_flag_warm_up_odd_lighting : material_flag_warm_up_even_lighting) |
                            (variant_material_ != 0 ? material_flag_modifiable : 0);
        description.shader_index = stored.shader_index;
        // Names the resource that the table pointers below lead into.
        description.resource = resource_object_;
        const auto table = [&](uint32_t kind) { return data + stored.tables[kind].offset; };
        const auto count = [&](uint32_t kind) { return stored.tables[kind].count; };
        // The stored tables come in a fixed order: 0 vectors, 1 textures, 2 constant tags, 3
        // texture tags, 4 fibre tags. Each offset counts in bytes from the start of the resource.
        description.vectors = {reinterpret_cast<shader_library::ConstantValue*>(table(0)), count(0)};
        description.textures = {reinterpret_cast<uint32_t*>(table(1)), count(1)};
        description.constant_tags = {reinterpret_cast<uint32_t*>(table(2)), count(2)};
        description.texture_tags = {reinterpret_cast<uint32_t*>(table(3)), count(3)};
        description.fibre_tags = {reinterpret_cast<uint32_t*>(table(4)), count(4)};
        record.materials[index] = material_server.create_material(description);
    }
}

// Checks the whole stream layout against its data before creating anything, then fills the record
// one stream at a time, either taking a stream from the resource's shared table or creating it.
// Both initialize and load end up here, and the record's header and second data must be set by
// then.
void Mesh::create_streams() {
    MeshRender& record = get_render();
    // Both resources are open only for the length of this call and are given back on every return
    // path.
    OpenedResource layout(get_stream_layout_resource_id(mesh_id_));
    OpenedResource vertex_data(io::set_resource_language(get_vertex_data_resource_id(mesh_id_), io::current_language));
    const StreamSources sources = get_stream_sources(vertex_data, record);
    std::string error;
    if (layout.object == nullptr ||
        !check_mesh_streams(mesh_id_, resource_data_, resource_size_, layout.data(), layout.size(), sources.vertex_data,
                            sources.vertex_data_size, sources.second, sources.second_size, &error)) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "%s; the mesh draws nothing",
                       layout.object == nullptr ? "mesh stream layout missing" : error.c_str());
        // Nothing may draw without streams.
        record.header.part_count = 0;
        record.header.sub_part_count = 0;
        return;
    }
    // The layout is a plain array of descriptions, so its length gives the stream count; with 0
    // streams no array is allocated.
    const uint32_t count = layout.size() / stream_description_size;
    record.stream_count = count;
    if (count == 0) {
        return;
    }
    record.streams = static_cast<Stream**>(mesh_server.allocate_array(count * sizeof(Stream*)));
    const bool is_cloth = (mesh_id_ & mesh_id_cloth) != 0;
    uint32_t cloth_vertices = 0, cloth_triangles = 0;
    // False when the mesh is no cloth, the physics server is not registered or it knows no sizes
    // for this mesh; the streams then keep their stored sizes.
    const bool has_cloth_sizes =
        is_cloth && physics::physx_server.is_registered() &&
        physics::physx_server.get_cloth_mesh_buffer_sizes(static_cast<uint16_t>(get_mesh_number(mesh_id_)),
                                                          &cloth_vertices, &cloth_triangles);
    SharedMeshStreams& shared = mesh_server.shared_streams(record.resource_slot);
    // The table is made by the first mesh on the resource slot and made anew if the stream count
    // differs. Null entries mean that no shared stream exists yet, so they must be cleared before
    // the loop tests them.
    if (shared.streams == nullptr || shared.count != count) {
        shared.streams = static_cast<Stream**>(mesh_server.allocate_array(count * sizeof(Stream*)));
        std::fill_n(shared.streams, count, nullptr);
        shared.count = count;
        shared.users = 0;
    }
    // Counts this mesh once, however many of its streams turn out to be shared.
    ++shared.users;
    for (uint32_t index = 0; index < count; ++index) {
        StoredStreamDescription stored = read_stream_description(layout.data(), index);
        // A cloth drives its vertices itself, and its triangles as it tears:
        // they cannot be shared.
        const bool independent = (stored.format & stream_layout_independent) != 0 || is_cloth;
        // The first mesh to reach a shareable stream creates it and later ones take the same
        // pointer. An independent stream never enters the table, so its entry stays null.
        if (!independent && shared.streams[index] != nullptr) {
            record.streams[index] = shared.streams[index];
            continue;
        }
        // A cloth's streams hold two faces of as many vertices and triangles
        // as its cloth mesh may come to, whatever the resource holds.
        if (is_cloth && has_cloth_sizes) {
            const bool is_index = (stored.format & stream_format_index) != 0;
            // Worked in 64 bits so that the product cannot wrap. With an index stride of 2, 100
            // triangles need 100 * 3 * 2 * 2 = 1200 bytes; with a vertex stride of 32, 50 vertices
            // need 32 * 50 * 2 = 3200.
            const uint64_t room = is_index
                                      ? uint64_t{cloth_triangles} * 3 * 2 * (stored.format & stream_format_stride_mask)
                                      : uint64_t{stored.format & stream_format_stride_mask} * cloth_vertices * 2;
            // Only the part beyond the stored data is extra: room for 1200 bytes over 900 stored
            // gives 300. If the stored data already fills the room, or the room does not fit in 32
            // bits, the extra is 0.
            stored.extra_size =
                room > stored.data_size && room < UINT32_MAX ? static_cast<uint32_t>(room - stored.data_size) : 0;
        }
        // The check above refused the mesh for any stream this refuses;
        // were one refused here, it would be made empty, not read.
        const uint8_t* bytes = nullptr;
        if (!find_stream_source(mesh_id_, index, stored, sources, &bytes, &error)) {
            report_message(MessageKind::Warning, nullptr, nullptr, 0, "%s; the stream is made empty", error.c_str());
        }
        // The independent and source bits matter only to the layout and are masked out before the
        // stream is created. The source offset travels in the description, since bytes points at
        // the start of the source block.
        const StreamDescription description{stored.format & ~(stream_layout_independent | stream_layout_source_mask),
                                            stored.source_offset, stored.data_size, stored.extra_size};
        Stream* const stream = create_stream(description, bytes);
        record.streams[index] = stream;
        if (independent) {
            // One such stream is enough to mark the whole mesh, which also makes has_private_data
            // true.
            private_streams_ = 1;
        } else {
            shared.streams[index] = stream;
        }
    }
    record.private_streams = private_streams_;
}

// Reads from the stored resources, not from the live stream, so changes made to a stream since its
// creation do not show. On failure it returns false and leaves out untouched.
bool Mesh::copy_stored_stream(uint32_t index, std::vector<uint8_t>* out) const {
    OpenedResource layout(get_stream_layout_resource_id(mesh_id_));
    // The missing layout is tested first; the index is then held against the number of whole
    // descriptions.
    if (layout.object == nullptr || index >= layout.size() / stream_description_size) {
        return false;
    }
    const StoredStreamDescription stored = read_stream_description(layout.data(), index);
    OpenedResource vertex_data(io::set_resource_language(get_vertex_data_resource_id(mesh_id_), io::current_language));
    const uint8_t* bytes = nullptr;
    std::string error;
    if (!find_stream_source(mesh_id_, index, stored, get_stream_sources(vertex_data, get_render()), &bytes, &error)) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "%s; its bytes are not copied", error.c_str());
        return false;
    }
    // A stream of no source has no stored bytes.
    if (bytes == nullptr) {
        return false;
    }
    // Copies the stored bytes without any extra room. An offset of 64 and a size of 256 take bytes
    // 64 to 319 of the source block.
    out->assign(bytes + stored.source_offset, bytes + stored.source_offset + stored.data_size);
    return true;
}

// Gives back only the mesh's own reference. The render record and the reference it holds are left
// alone here.
void Mesh::finalize() {
    forget_mesh_normal_cones(this);
    // Must come before resource_object_ is cleared, since the ring's head is found through that
    // handle.
    leave_ring();
    if (core::ResourceObject* const resource = find_resource_object(resource_object_)) {
        core::resource_server.destroy_object_internal(resource);
    }
    resource_object_ = 0;
    resource_data_ = nullptr;
}

// Handles stay valid when resource memory moves but raw pointers do not, so each one is fetched
// again through its handle. The mesh and its record keep separate copies of the data pointer, and
// both need it.
void Mesh::resources_moved() {
    forget_mesh_normal_cones(this);
    if (const core::ResourceObject* const resource = find_resource_object(resource_object_)) {
        resource_data_ = static_cast<const uint8_t*>(resource->get_data());
    }
    MeshRender& record = get_render();
    if (const core::ResourceObject* const resource = find_resource_object(record.resource_object)) {
        record.resource_data = static_cast<const uint8_t*>(resource->get_data());
    }
    if (const core::ResourceObject* const second = find_resource_object(record.second_resource_object)) {
        record.second_data = static_cast<const uint8_t*>(second->get_data());
    }
}

// The order and width of these writes must match the reads in load exactly. Streams are not
// written, because load creates them again from the resources.
void Mesh::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, mesh_id_);
    core::write_u32(stream, resource_object_);
    core::write_u32(stream, renderer_word_);
    core::write_u32(stream, reference_count_);
    core::write_u32(stream, skeleton_);
    core::write_u8(stream, variant_material_);
    core::write_u8(stream, material_not_ready_);
    core::write_u8(stream, private_streams_);
    const MeshRender& record = get_render();
    core::write_u8(stream, record.private_streams);
    core::write_u32(stream, record.resource_object);
    core::write_u32(stream, record.second_resource_object);
    core::write_u32(stream, record.saved_word);
    core::write_u32(stream, record.material_count);
    // Materials are written as handles, with 0 for an empty entry; their contents are not part of
    // the mesh's data.
    for (uint32_t index = 0; index < record.material_count; ++index) {
        core::write_u32(stream, record.materials[index] != nullptr ? record.materials[index]->get_handle() : 0);
    }
}

// Restores the mesh and its record from saved handles. Resources and materials are looked up, not
// opened or created, so they must already be in place when this runs. A false return can leave the
// object partly filled.
bool Mesh::load(storage::LoadStream& stream) {
    forget_mesh_normal_cones(this);
    uint8_t record_private = 0;
    uint32_t record_resource = 0;
    uint32_t second_resource = 0;
    uint32_t saved_word = 0;
    uint32_t material_count = 0;
    // The reads stop at the first failure. record_private is read only to keep the stream in step;
    // the record's flag is set again by create_streams.
    if (!ServerObject::load(stream) || !core::read_u32(stream, mesh_id_) || !core::read_u32(stream, resource_object_) ||
        !core::read_u32(stream, renderer_word_) || !core::read_u32(stream, reference_count_) ||
        !core::read_u32(stream, skeleton_) || !core::read_u8(stream, variant_material_) ||
        !core::read_u8(stream, material_not_ready_) || !core::read_u8(stream, private_streams_) ||
        !core::read_u8(stream, record_private) || !core::read_u32(stream, record_resource) ||
        !core::read_u32(stream, second_resource) || !core::read_u32(stream, saved_word) ||
        !core::read_u32(stream, material_count)) {
        return false;
    }
    const core::ResourceObject* const resource = find_resource_object(resource_object_);
    const core::ResourceObject* const record_object = find_resource_object(record_resource);
    // The saved handle must still lead to the resource that the mesh id asks for, and the mesh and
    // its record must agree on it. Otherwise the bytes would be read as another mesh's data.
    if (resource == nullptr || record_object == nullptr || resource->get_info()->id != get_mesh_resource_id(mesh_id_) ||
        record_object != resource) {
        return false;
    }
    MeshRender& record = get_render();
    record = MeshRender{};
    record.in_use = true;
    record.mesh_id = mesh_id_;
    record.resource_object = record_resource;
    // The second resource is optional, so a handle that no longer leads anywhere becomes 0 and
    // does not fail the load.
    record.second_resource_object = find_resource_object(second_resource) != nullptr ? second_resource : 0;
    if (const core::ResourceObject* const second = find_resource_object(record.second_resource_object)) {
        record.second_data = static_cast<const uint8_t*>(second->get_data());
    }
    record.saved_word = saved_word;
    // The ring links are not saved: the mesh joins again as if new, which also sets the data
    // pointer and size needed below.
    open_resource_and_join_ring(resource_object_);
    record.resource_data = resource_data_;
    record.resource_slot = core::get_handle_index(resource_object_);
    record.renderer_word = renderer_word_;
    // A mesh whose data is refused has no materials, so the load is accepted only if none were
    // saved.
    if (!check_resource()) {
        return material_count == 0;
    }
    record.header = read_mesh_header(resource_data_);
    // The handles that follow are matched to the header's materials by position, so a different
    // count cannot be used.
    if (material_count != record.header.materials_per_set) {
        return false;
    }
    record.material_count = material_count;
    if (material_count != 0) {
        record.materials = static_cast<Material**>(mesh_server.allocate_array(material_count * sizeof(Material*)));
    }
    for (uint32_t index = 0; index < material_count; ++index) {
        uint32_t handle = 0;
        if (!core::read_u32(stream, handle)) {
            return false;
        }
        // Each handle must lead to a live material, since a null entry would break the match
        // between indices and materials.
        record.materials[index] = material_server.find_material(handle);
        if (record.materials[index] == nullptr) {
            return false;
        }
    }
    // The saved value is dropped because create_streams only ever sets this to 1; it is worked out
    // afresh from the streams that are created.
    private_streams_ = 0;
    create_streams();
    mesh_server.mark_for_update(*this);
    return true;
}

bool Mesh::get_property(uint32_t id, core::Property& out) const {
    if (core::names_property(id, mesh_property::skeleton)) {
        out.set_u32(0x3000000, skeleton_);
        return true;
    }
    return ServerObject::get_property(id, out);
}

// Binds or unbinds a skeleton. Handle 0 unbinds without a check; a refused handle returns false
// and keeps the earlier binding. Other properties go to the base class.
bool Mesh::set_property(uint32_t id, const core::Property& value) {
    if (id == mesh_property::skeleton) {
        const core::ObjectHandle handle = value.get_u32();
        if (handle != 0) {
            // Palette entries name the bones of the skeleton the mesh was
            // skinned to: only one of that bone count can pose it.
            const animation::Skeleton* const skeleton = find_bound_skeleton(handle);
            // The validity test stands before the header read, so unchecked data is not consulted
            // for its bone count.
            if (skeleton == nullptr || !resource_valid_ ||
                skeleton->get_bone_count() != read_mesh_header(resource_data_).bone_count) {
                return false;
            }
        }
        skeleton_ = handle;
        // The binding changes the mesh's pose and bounds, so the server has to be told.
        mesh_server.mark_for_update(*this);
        return true;
    }
    return ServerObject::set_property(id, value);
}

// Writes the centre to out[0] to out[2] and the radius to out[3]. A bound skeleton that still
// exists takes precedence over the sphere stored in the mesh.
void Mesh::get_bounding_sphere(float out[4]) const {
    if (animation::Skeleton* const skeleton = find_bound_skeleton(skeleton_)) {
        const animation::SkeletonBounds& bounds = skeleton->get_bounds();
        out[0] = bounds.centre.x;
        out[1] = bounds.centre.y;
        out[2] = bounds.centre.z;
        out[3] = bounds.radius;
        return;
    }
    // A mesh without valid data answers with a default sphere, so out is always written.
    const MeshSphere sphere = resource_valid_ ? read_mesh_header(resource_data_).sphere : MeshSphere{};
    out[0] = sphere.x;
    out[1] = sphere.y;
    out[2] = sphere.z;
    // The stored sphere describes the vertices as stored, while private data can be posed or moved
    // away from them, so the radius is doubled: 1.5 becomes 3.
    out[3] = has_private_data() ? sphere.radius * 2 : sphere.radius;
}

// Follows the same choice as the sphere: the bound skeleton's bounds first, then the box in the
// header, then a default header when the data is not valid.
void Mesh::get_bounding_box(float minimum[3], float maximum[3]) const {
    if (animation::Skeleton* const skeleton = find_bound_skeleton(skeleton_)) {
        const animation::SkeletonBounds& bounds = skeleton->get_bounds();
        const float centre[3] = {bounds.centre.x, bounds.centre.y, bounds.centre.z};
        const float extents[3] = {bounds.extents.x, bounds.extents.y, bounds.extents.z};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // Extents are half sizes, so a centre of 2 with an extent of 0.5 spans 1.5 to 2.5 on
            // that axis.
            minimum[axis] = centre[axis] - extents[axis];
            maximum[axis] = centre[axis] + extents[axis];
        }
        return;
    }
    const MeshHeader header = resource_valid_ ? read_mesh_header(resource_data_) : MeshHeader{};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        minimum[axis] = header.box_minimum[axis];
        maximum[axis] = header.box_maximum[axis];
    }
}

}  // namespace zolt::renderer

/*
 * Ties a script-visible cloth to its simulated SDK cloth and to the mesh that draws it.
 * create_sdk_cloth makes the simulated cloth in a server scene, then update_mesh copies its
 * vertices into the mesh's moving stream and calls draw_tears when the vertex count shows new
 * tears. The saved words are handles, the event word and the user value, so a loaded cloth has no
 * simulation until create_sdk_cloth runs again. drawn_vertex_count_ and fixed_bytes_ describe one
 * pairing of SDK cloth and mesh, and forget_drawn_tears resets them together when either is
 * replaced.
 */
#include "zolt/physics/physx_cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/physics/cloth_render_layout.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/mesh/mesh_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

namespace {

// The conjugate is the inverse only for a unit quaternion, which the descriptor's orientation
// setter insists on.
Vector3 rotate_inverse(const Quaternion& q, const Vector3& v) {
    return geometry::rotate(geometry::conjugate(q), v);
}

}  // namespace

void PhysXCloth::initialize(uint32_t) {
    associated_object_ = mesh_object_ = recipient_ = 0;
    event_word_ = user_value_ = 0;
    sdk_cloth_ = nullptr;
    forget_drawn_tears();
}

// A count of zero tells the next update_mesh that nothing was drawn yet for this pairing. clear
// alone would keep the capacity, so shrink_to_fit asks for the memory back.
void PhysXCloth::forget_drawn_tears() {
    drawn_vertex_count_ = 0;
    fixed_bytes_.clear();
    fixed_bytes_.shrink_to_fit();
}

void PhysXCloth::finalize() {
    release_sdk_cloth();
}

// The cloth is released through its own scene, so that scene must still exist; when scenes go
// first, forget_sdk_cloth drops the pointer instead. A second call does nothing.
void PhysXCloth::release_sdk_cloth() {
    if (sdk_cloth_ != nullptr) {
        sdk_cloth_->get_scene().release_cloth(sdk_cloth_);
        sdk_cloth_ = nullptr;
    }
}

void PhysXCloth::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    // The order is the stream format: load reads the same five words in the same order.
    for (const uint32_t word : {associated_object_, mesh_object_, recipient_, event_word_, user_value_}) {
        core::write_u32(stream, word);
    }
}

bool PhysXCloth::load(storage::LoadStream& stream) {
    if (!ServerObject::load(stream)) {
        return false;
    }
    bool ok = true;
    // After a failed read the short circuit skips the rest, which keep their values.
    for (uint32_t* word : {&associated_object_, &mesh_object_, &recipient_, &event_word_, &user_value_}) {
        ok = ok && core::read_u32(stream, *word);
    }
    event_word_ &= event_word_mask;
    sdk_cloth_ = nullptr;
    return ok;
}

// Answers false, with the object unchanged, for an unknown scene, a cloth that already has its SDK
// cloth, or a refusal by the SDK.
bool PhysXCloth::create_sdk_cloth(uint32_t scene, const ps::ClothDescriptor& descriptor) {
    ps::Scene* const target = physx_server.get_scene(scene);
    if (target == nullptr || sdk_cloth_ != nullptr) {
        return false;
    }
    ps::Cloth* const cloth = target->create_cloth(descriptor);
    if (cloth == nullptr) {
        return false;
    }
    cloth->user_data = this;
    sdk_cloth_ = cloth;
    // Must come before update_mesh, which would otherwise compare the new cloth's vertex count
    // with that of the former one.
    forget_drawn_tears();
    update_mesh();
    return true;
}

// Positions and normals in the cloth's own frame, both faces; slots past the
// simulated vertices keep what they held.
void PhysXCloth::update_mesh() {
    if (sdk_cloth_ == nullptr || mesh_object_ == 0 || !renderer::mesh_server.is_registered()) {
        return;
    }
    renderer::Mesh* const mesh = renderer::mesh_server.find_mesh(mesh_object_);
    if (mesh == nullptr || (mesh->get_mesh_id() & renderer::mesh_id_cloth) == 0) {
        return;
    }
    const renderer::MeshRender& record = mesh->get_render();
    if (record.header.sub_part_count == 0 || record.streams == nullptr) {
        return;
    }
    const renderer::MeshSubPart sub_part = renderer::read_mesh_sub_part(record.resource_data, record.header, 0);
    if (sub_part.stream_count != cloth_stream_count ||
        sub_part.first_stream + cloth_stream_count > record.stream_count) {
        return;
    }
    renderer::Stream* const moving = record.streams[sub_part.first_stream + cloth_stream_moving];
    if (moving == nullptr || moving->get_stride() != cloth_moving_stride) {
        return;
    }
    // The front face's records fill the first half of the stream and the back face's the second.
    // With six floats, 24 bytes, a vertex, a stream of 4800 bytes has 4800 / 24 / 2 = 100 slots
    // for each face.
    const uint32_t slots = moving->size / cloth_moving_stride / 2;
    const uint32_t count = std::min(sdk_cloth_->get_vertex_count(), slots);
    // Normals from the triangles as the mesh winds them.
    static thread_local std::vector<Vector3> normals;
    normals.assign(count, Vector3{});
    for (uint32_t triangle = 0; triangle < sdk_cloth_->get_triangle_count(); ++triangle) {
        uint32_t corners[3];
        sdk_cloth_->get_triangle(triangle, corners);
        // Tearing adds vertices and may outgrow the slots; a triangle with a corner past them is
        // left out.
        if (corners[0] >= count || corners[1] >= count || corners[2] >= count) {
            continue;
        }
        const Vector3 a = sdk_cloth_->get_vertex_position(corners[0]);
        // Left unnormalized, the cross product is twice the triangle's area long, so larger
        // triangles weigh more in a vertex's normal: legs of 2 and 3 at a right angle add a length
        // of 6, legs of 1 and 1 add 1.
        const Vector3 face = geometry::cross(sdk_cloth_->get_vertex_position(corners[1]) - a,
                                             sdk_cloth_->get_vertex_position(corners[2]) - a);
        for (const uint32_t corner : corners) {
            normals[corner] = normals[corner] + face;
        }
    }
    const ps::Pose& pose = sdk_cloth_->get_descriptor().global_pose;
    static thread_local std::vector<float> bytes;
    bytes.assign(static_cast<size_t>(slots) * 2 * (cloth_moving_stride / 4), 0.0f);
    // Counted in floats, not bytes: with 100 slots the back face begins at float 600.
    const size_t back = static_cast<size_t>(slots) * (cloth_moving_stride / 4);
    for (uint32_t index = 0; index < count; ++index) {
        // Only the position has the pose's origin subtracted; the normal is a direction and is
        // just rotated.
        const Vector3 local = rotate_inverse(pose.orientation, sdk_cloth_->get_vertex_position(index) - pose.position);
        Vector3 normal = rotate_inverse(pose.orientation, normals[index]);
        const float length = geometry::length(normal);
        // A vertex without triangles, or whose faces cancel out, has no direction to scale, so it
        // gets +z instead of a division by zero.
        normal = length > 1e-12f ? normal * (1.0f / length) : Vector3{0, 0, 1};
        float* const front_vertex = &bytes[static_cast<size_t>(index) * (cloth_moving_stride / 4)];
        float* const back_vertex = front_vertex + back;
        const float values[6] = {local.x, local.y, local.z, normal.x, normal.y, normal.z};
        std::memcpy(front_vertex, values, sizeof values);
        const float turned[6] = {local.x, local.y, local.z, -normal.x, -normal.y, -normal.z};
        std::memcpy(back_vertex, turned, sizeof turned);
    }
    // The slots past the vertices sit on the first one: nothing draws there.
    for (uint32_t index = count; index < slots && count > 0; ++index) {
        std::memcpy(&bytes[static_cast<size_t>(index) * 6], &bytes[0], cloth_moving_stride);
        std::memcpy(&bytes[back + static_cast<size_t>(index) * 6], &bytes[back], cloth_moving_stride);
    }
    moving->write(bytes.data(), static_cast<uint32_t>(bytes.size() * sizeof(float)), 0);
    if (sdk_cloth_->get_vertex_count() != drawn_vertex_count_) {
        const uint32_t mesh_vertices =
            static_cast<uint32_t>(sdk_cloth_->get_cloth_mesh()->get_description().points.size());
        // On the first update an untorn cloth has as many vertices as its mesh has points, and
        // nothing more needs writing. With a mesh of 100 points, a first count of 100 is skipped,
        // while 103 means the cloth tore before this mesh was linked and is drawn.
        if (drawn_vertex_count_ != 0 || sdk_cloth_->get_vertex_count() != mesh_vertices) {
            draw_tears(*mesh, record.streams[sub_part.first_stream + cloth_stream_fixed],
                       record.streams[sub_part.first_stream + cloth_stream_index], sub_part.first_stream, slots);
        }
        drawn_vertex_count_ = sdk_cloth_->get_vertex_count();
    }
}

// Torn vertices take their records from the first end of the link they
// split, with texture coordinates halfway along it; the triangles are drawn
// as the cloth has them now, the room past them degenerate.
void PhysXCloth::draw_tears(const renderer::Mesh& mesh, renderer::Stream* fixed, renderer::Stream* index,
                            uint32_t first_stream, uint32_t slots) {
    if (fixed == nullptr || index == nullptr || fixed->get_stride() != cloth_fixed_stride ||
        index->get_stride() != sizeof(uint16_t) || fixed->size < slots * 2 * cloth_fixed_stride) {
        return;
    }
    // Read from the mesh once and then kept, because the records of earlier tears live only in
    // this copy and a later tear may have such a vertex as a parent.
    if (fixed_bytes_.empty() && !mesh.copy_stored_stream(first_stream + cloth_stream_fixed, &fixed_bytes_)) {
        return;
    }
    if (fixed_bytes_.size() < size_t{slots} * 2 * cloth_fixed_stride) {
        fixed_bytes_.clear();
        return;
    }
    const uint32_t count = std::min(sdk_cloth_->get_vertex_count(), slots);
    uint32_t first_torn = count;
    for (uint32_t vertex = drawn_vertex_count_; vertex < count; ++vertex) {
        uint32_t parents[2];
        // Parents must precede the vertex, so that their records are already filled: vertex 102
        // split from 40 and 101 reads what this loop wrote for 101.
        if (!sdk_cloth_->get_torn_vertex_parents(vertex, parents) || parents[0] >= vertex || parents[1] >= vertex) {
            continue;
        }
        first_torn = std::min(first_torn, vertex);
        for (const uint32_t face : {0u, 1u}) {
            // With 100 slots, vertex 7 is record 7 on the front and record 107 on the back.
            uint8_t* const record = &fixed_bytes_[(size_t{face} * slots + vertex) * cloth_fixed_stride];
            const uint8_t* const a = &fixed_bytes_[(size_t{face} * slots + parents[0]) * cloth_fixed_stride];
            const uint8_t* const b = &fixed_bytes_[(size_t{face} * slots + parents[1]) * cloth_fixed_stride];
            std::memcpy(record, a, cloth_fixed_stride);
            for (uint32_t lane = 0; lane < 2; ++lane) {
                const uint32_t at = cloth_fixed_texture_offset + lane * 4;
                float from_a, from_b;
                std::memcpy(&from_a, a + at, 4);
                std::memcpy(&from_b, b + at, 4);
                const float halfway = (from_a + from_b) * 0.5f;
                std::memcpy(record + at, &halfway, 4);
            }
        }
    }
    // When first_torn is still count, no record changed. Otherwise each face gets one write, from
    // the first torn vertex to the last.
    if (first_torn < count) {
        for (const uint32_t face : {0u, 1u}) {
            const uint32_t offset = (face * slots + first_torn) * cloth_fixed_stride;
            fixed->write(&fixed_bytes_[offset], (count - first_torn) * cloth_fixed_stride, offset);
        }
    }
    // Front triangles take the first half of the index stream and back triangles the second: 1200
    // indices give 1200 / 3 / 2 = 200 triangles a face.
    const uint32_t room = index->size / sizeof(uint16_t) / 3 / 2;
    static thread_local std::vector<uint16_t> corners;
    corners.assign(size_t{room} * 3 * 2, 0);
    uint32_t drawn = 0;
    for (uint32_t triangle = 0; triangle < sdk_cloth_->get_triangle_count() && drawn < room; ++triangle) {
        uint32_t corner[3];
        sdk_cloth_->get_triangle(triangle, corner);
        if (corner[0] >= count || corner[1] >= count || corner[2] >= count) {
            continue;
        }
        uint16_t* const front = &corners[size_t{drawn} * 3];
        uint16_t* const back = &corners[(size_t{room} + drawn) * 3];
        for (uint32_t at = 0; at < 3; ++at) {
            front[at] = static_cast<uint16_t>(corner[at]);
            // Keeps corner 0 and swaps the other two, which reverses the winding for the back:
            // with 100 slots, (4, 5, 6) becomes (104, 106, 105).
            back[at] = static_cast<uint16_t>(slots + corner[at == 0 ? 0 : 3 - at]);
        }
        ++drawn;
    }
    index->write(corners.data(), static_cast<uint32_t>(corners.size() * sizeof(uint16_t)), 0);
}

}  // namespace zolt::physics

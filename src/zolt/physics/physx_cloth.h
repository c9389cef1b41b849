#pragma once
// A cloth as a script object (type 22). Builtin 374 gives it an SDK cloth
// made from the lent cloth descriptor; its properties read and change the
// live cloth. A linked mesh object (a cloth mesh, id flag 0x200000) shows
// the simulated vertices: after each main step they are written into the
// mesh's vertex stream in the frame of the cloth's pose, so a visual placed
// at that pose draws the cloth where it hangs. Cloths are saved without
// their SDK cloths. Main thread only.
#include <cstdint>
#include <vector>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/physics/physx_property_table.h"

namespace zolt::platform::physics {
class Cloth;
struct ClothDescriptor;
}  // namespace zolt::platform::physics

namespace zolt::renderer {
class Mesh;
struct Stream;
}  // namespace zolt::renderer

namespace zolt::physics {

namespace cloth_property = core::property_id::cloth;

class PhysXCloth final : public TabledObject<PhysXCloth> {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool handle_message(core::Message*) override { return false; }
    // Its rows, in its properties source.
    static const PropertyTable<PhysXCloth>& get_property_table();

    platform::physics::Cloth* get_sdk_cloth() const { return sdk_cloth_; }
    core::ObjectHandle get_mesh_object() const { return mesh_object_; }
    // Builtin 374 once its checks passed.
    bool create_sdk_cloth(uint32_t scene, const platform::physics::ClothDescriptor& descriptor);
    void release_sdk_cloth();
    // The physics server is about to release its scenes.
    void forget_sdk_cloth() { sdk_cloth_ = nullptr; }
    // The simulated vertices into the linked mesh's vertex stream; once the
    // cloth has torn, its triangles into the index stream and the new
    // vertices' texture coordinates into the fixed stream too.
    void update_mesh();

private:
    void forget_drawn_tears();
    void draw_tears(const renderer::Mesh& mesh, renderer::Stream* fixed, renderer::Stream* index,
                    uint32_t first_stream, uint32_t slots);

    core::ObjectHandle associated_object_ = 0;
    core::ObjectHandle mesh_object_ = 0;
    core::ObjectHandle recipient_ = 0;
    uint32_t event_word_ = 0;
    platform::physics::Cloth* sdk_cloth_ = nullptr;
    uint32_t user_value_ = 0;
    // What the linked mesh draws of the tears: the vertex count its index
    // and fixed streams were last written for, and the fixed stream's bytes
    // with the torn vertices' records.
    uint32_t drawn_vertex_count_ = 0;
    std::vector<uint8_t> fixed_bytes_;
};

}  // namespace zolt::physics

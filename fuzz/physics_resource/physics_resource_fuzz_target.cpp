// A physics resource as the engine reads it when a script builds shapes from
// it: the entry table, the actor entry, every shape entry it names and each
// cooked mesh those name. Whatever is accepted must be safe to hand to the
// simulation: indices inside the table, finite vertices, triangle corners
// naming vertices, convex meshes within their vertex limit, and cloth meshes
// (entry 0 of a cloth's resource) with a flag word per vertex.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_entry.h"
#include "zolt/physics/physics_resource_format.h"

namespace {

namespace fuzz = zolt::fuzz;
using namespace zolt::physics;

void check_mesh(const PhysicsResourceView& resource, uint32_t index, CookedMeshKind kind) {
    CookedMesh mesh;
    std::string error;
    if (!read_cooked_mesh(resource, index, kind, &mesh, &error)) {
        fuzz::expect(error.find("entry") != std::string::npos, "a refused mesh's message names no entry");
        return;
    }
    for (const auto& vertex : mesh.vertices) {
        fuzz::expect(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z),
                     "an accepted mesh has a vertex that is not finite");
    }
    for (const uint32_t corner : mesh.indices) {
        fuzz::expect(corner < mesh.vertices.size(), "an accepted mesh names a missing vertex");
    }
    if (kind == CookedMeshKind::convex) {
        fuzz::expect(mesh.vertices.size() >= 4 && mesh.vertices.size() <= 256, "an accepted hull breaks its limit");
    } else {
        fuzz::expect(!mesh.indices.empty() && mesh.indices.size() % 3 == 0, "an accepted mesh has no triangle");
    }
    if (kind == CookedMeshKind::cloth) {
        fuzz::expect(mesh.vertex_flags.empty() || mesh.vertex_flags.size() == mesh.vertices.size(),
                     "an accepted cloth has vertex flags of another count");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    // An exactly sized copy, so the sanitizer sees any read past the resource.
    std::vector<uint8_t> bytes(data, data + size);
    const PhysicsResourceView resource{0x50090001, bytes.data(), static_cast<uint32_t>(size)};
    std::string error;
    if (!check_physics_resource(resource, &error)) {
        return 0;
    }
    const uint32_t count = get_physics_entry_count(resource);
    get_physics_resource_type(resource);
    std::vector<uint32_t> shapes;
    if (read_actor_entry(resource, &shapes, &error)) {
        for (const uint32_t shape_index : shapes) {
            fuzz::expect(shape_index < count, "an accepted actor names a missing shape entry");
            ResourceShapeEntry shape;
            if (!read_shape_entry(resource, shape_index, &shape, &error)) {
                continue;
            }
            if (shape.type == resource_shape::convex || shape.type == resource_shape::triangle_mesh) {
                fuzz::expect(shape.mesh_entry < count, "an accepted shape names a missing mesh entry");
                check_mesh(resource, shape.mesh_entry,
                           shape.type == resource_shape::convex ? CookedMeshKind::convex : CookedMeshKind::triangle);
            }
        }
    }
    // Scripts name mesh entries directly as well.
    for (uint32_t index = 0; index < count && index < 8; ++index) {
        check_mesh(resource, index, CookedMeshKind::convex);
        check_mesh(resource, index, CookedMeshKind::triangle);
        check_mesh(resource, index, CookedMeshKind::cloth);
    }
    return 0;
}

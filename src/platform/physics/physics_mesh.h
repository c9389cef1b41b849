#pragma once
// Meshes the SDK builds once and every shape on them shares: a convex hull
// (its volume and inertia computed here, so dynamic actors can carry it) and
// a triangle mesh whose bounding-volume tree is built at creation and never
// again. A cloth mesh only keeps its description for the cloth. A mesh
// counts the shapes that use it; the SDK refuses to release one in use.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics_types.h"

class btBvhTriangleMeshShape;
class btCollisionShape;
class btTriangleIndexVertexArray;

namespace zolt::platform::physics {

struct ConvexMeshDescription {
    std::vector<Vector3> points;
};

struct TriangleMeshDescription {
    std::vector<Vector3> points;
    // Three corners per triangle, each below the point count.
    std::vector<uint32_t> triangles;
    // Empty, or one material index per triangle.
    std::vector<uint16_t> materials;
};

struct ClothMeshDescription {
    std::vector<Vector3> points;
    std::vector<uint32_t> triangles;
    // Empty, or one word of cloth vertex flags per point.
    std::vector<uint32_t> vertex_flags;
    // 0x100: the cloth may tear.
    uint32_t flags = 0;
};

// A face plane of a hull: points p with dot(normal, p) <= distance are inside.
struct HullPlane {
    Vector3 normal;
    float distance = 0.0f;
};

class ConvexMesh {
public:
    // The hull's own corners, as they collide.
    const std::vector<Vector3>& get_hull_points() const { return hull_points_; }
    // The hull's faces, normals outward; rays are tested against these.
    const std::vector<HullPlane>& get_planes() const { return planes_; }
    // The corners moved in by the margin the simulation adds back around them.
    const std::vector<Vector3>& get_inner_points() const { return inner_points_; }
    float get_margin() const { return margin_; }
    float get_volume() const { return volume_; }
    Vector3 get_centroid() const { return centroid_; }
    // The inertia tensor about the centroid at density 1: xx, yy, zz, xy, xz, yz.
    const float* get_inertia() const { return inertia_; }
    uint32_t get_reference_count() const { return reference_count_; }
    void add_reference() { ++reference_count_; }
    void release_reference() { --reference_count_; }
    // The hull as it collides, its inner points placed by the pose. Bodies
    // that hold the hull in one place share one copy of the placed points,
    // as long as one of them lives: a heap of a thousand crates reads one
    // copy as it collides rather than a thousand.
    std::unique_ptr<btCollisionShape> make_placed_shape(const Pose& pose);
    // What the shapes of make_placed_shape share.
    struct PlacedPoints;

private:
    friend class PhysicsSdk;
    std::vector<std::weak_ptr<const PlacedPoints>> placed_points_;
    std::vector<Vector3> hull_points_;
    std::vector<HullPlane> planes_;
    std::vector<Vector3> inner_points_;
    float margin_ = 0.0f;
    float volume_ = 0.0f;
    Vector3 centroid_;
    float inertia_[6] = {};
    uint32_t reference_count_ = 0;
};

class TriangleMesh {
public:
    TriangleMesh();
    ~TriangleMesh();
    TriangleMesh(const TriangleMesh&) = delete;
    TriangleMesh& operator=(const TriangleMesh&) = delete;

    uint32_t get_triangle_count() const { return static_cast<uint32_t>(indices_.size() / 3); }
    uint32_t get_point_count() const { return static_cast<uint32_t>(points_.size() / 3); }
    // 0 for a mesh without materials.
    uint16_t get_triangle_material(uint32_t triangle) const {
        return triangle < materials_.size() ? materials_[triangle] : 0;
    }
    btBvhTriangleMeshShape* get_tree() const { return tree_.get(); }
    // For each triangle, the number of the description's triangle it was
    // made from: the tree keeps the description's order, so entry n is n.
    const std::vector<uint32_t>& get_remap() const { return remap_; }
    // The corners of a triangle below the count, in the mesh's frame.
    void get_triangle(uint32_t triangle, Vector3 corners[3]) const;
    uint32_t get_reference_count() const { return reference_count_; }
    void add_reference() { ++reference_count_; }
    void release_reference() { --reference_count_; }

private:
    friend class PhysicsSdk;
    std::vector<float> points_;
    std::vector<int> indices_;
    std::vector<uint16_t> materials_;
    std::vector<uint32_t> remap_;
    std::unique_ptr<btTriangleIndexVertexArray> arrays_;
    std::unique_ptr<btBvhTriangleMeshShape> tree_;
    uint32_t reference_count_ = 0;
};

class ClothMesh {
public:
    const ClothMeshDescription& get_description() const { return description_; }

private:
    friend class PhysicsSdk;
    ClothMeshDescription description_;
};

}  // namespace zolt::platform::physics

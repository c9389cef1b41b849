// The triangles of a triangle-mesh shape inside a box, found through the
// mesh's own tree, and what the mesh tells of where its triangles came from.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_queries.h"

namespace zolt::platform::physics {

namespace {

// Separating axes of a triangle and a box: the box's three, the triangle's
// normal and the nine crossings of their edges.
bool triangle_meets_box(const btVector3* corners, const btVector3& minimum, const btVector3& maximum) {
    const btVector3 centre = (minimum + maximum) * 0.5f;
    const btVector3 extent = (maximum - minimum) * 0.5f;
    const btVector3 a = corners[0] - centre, b = corners[1] - centre, c = corners[2] - centre;
    const auto separates = [&](const btVector3& axis) {
        const float pa = axis.dot(a), pb = axis.dot(b), pc = axis.dot(c);
        const float reach =
            extent.x() * std::fabs(axis.x()) + extent.y() * std::fabs(axis.y()) + extent.z() * std::fabs(axis.z());
        return std::min({pa, pb, pc}) > reach || std::max({pa, pb, pc}) < -reach;
    };
    const btVector3 box_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const btVector3 edges[3] = {b - a, c - b, a - c};
    for (const btVector3& axis : box_axes) {
        if (separates(axis)) {
            return false;
        }
    }
    const btVector3 normal = edges[0].cross(edges[1]);
    if (normal.length2() > 1e-24f && separates(normal)) {
        return false;
    }
    for (const btVector3& axis : box_axes) {
        for (const btVector3& edge : edges) {
            const btVector3 crossing = axis.cross(edge);
            if (crossing.length2() > 1e-24f && separates(crossing)) {
                return false;
            }
        }
    }
    return true;
}

// Passes the tree's candidates on in batches, the ones that meet the box.
class TriangleBatcher final : public btTriangleCallback {
public:
    TriangleBatcher(const btVector3& minimum, const btVector3& maximum, TriangleReport& report)
        : minimum_(minimum), maximum_(maximum), report_(report) {}

    void processTriangle(btVector3* corners, int, int triangle) override {
        if (stopped_ || triangle < 0 || !triangle_meets_box(corners, minimum_, maximum_)) {
            return;
        }
        found_ = true;
        batch_[count_++] = static_cast<uint32_t>(triangle);
        if (count_ == triangle_report_batch) {
            flush();
        }
    }
    void flush() {
        if (count_ > 0 && !stopped_) {
            stopped_ = !report_.on_triangles(batch_, count_);
        }
        count_ = 0;
    }
    bool found() const { return found_; }

private:
    btVector3 minimum_;
    btVector3 maximum_;
    TriangleReport& report_;
    uint32_t batch_[triangle_report_batch] = {};
    uint32_t count_ = 0;
    bool stopped_ = false;
    bool found_ = false;
};

const TriangleMesh* get_shape_mesh(const Shape& shape) {
    return shape.get_type() == ShapeType::triangle_mesh ? shape.get_descriptor().triangle_mesh : nullptr;
}

}  // namespace

bool overlap_mesh_shape_triangles(const Shape& shape, const Vector3& minimum, const Vector3& maximum,
                                  TriangleReport& report) {
    const TriangleMesh* const mesh = get_shape_mesh(shape);
    if (mesh == nullptr || mesh->get_tree() == nullptr) {
        return false;
    }
    // Shapes view their mesh's tree at scale 1: the shape's frame is the
    // mesh's.
    const btVector3 low = to_bullet(minimum), high = to_bullet(maximum);
    TriangleBatcher batcher(low, high, report);
    mesh->get_tree()->processAllTriangles(&batcher, low, high);
    batcher.flush();
    return batcher.found();
}

uint32_t get_mesh_shape_parts(const Shape& shape, TriangleRemapTable& remap) {
    remap = {};
    const TriangleMesh* const mesh = get_shape_mesh(shape);
    if (mesh == nullptr) {
        return 0;
    }
    // Every mesh is built whole, as one part.
    const std::vector<uint32_t>& table = mesh->get_remap();
    remap.entries = table.empty() ? nullptr : table.data();
    remap.count = static_cast<uint32_t>(table.size());
    remap.stride = sizeof(uint32_t);
    remap.entry_size = sizeof(uint32_t);
    return 1;
}

}  // namespace zolt::platform::physics

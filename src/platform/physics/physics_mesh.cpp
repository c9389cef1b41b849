/*
 * Builds convex, triangle and cloth meshes from descriptions and keeps them in the SDK's lists.
 * Each create call checks its input before building and returns null, with nothing stored, when a
 * check fails. The pointer it returns is borrowed: the list's unique_ptr owns the mesh until the
 * matching release call erases it. Shapes on a convex mesh get their Bullet shape from
 * make_placed_shape, which shares one set of placed points between equal poses. A triangle mesh
 * owns the arrays its Bullet tree reads, so the arrays must stay put as long as the tree lives.
 */
#include "platform/physics/physics_mesh.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_sdk.h"

namespace zolt::platform::physics {

namespace {

bool is_finite_point(const Vector3& v) {
    return is_finite(v);
}

// The margin Bullet keeps around a hull: the hull is moved in by it so that
// hulls rest on their drawn faces. Never more than a quarter of the hull's
// smallest extent.
constexpr float hull_margin = 0.02f;
constexpr float hull_margin_clamp = 0.25f;
// In cubic mesh units: a cube with sides of 0.001 sits right at this bound.
constexpr float minimum_hull_volume = 1e-9f;

std::vector<Vector3> to_points(const btAlignedObjectArray<btVector3>& vertices) {
    std::vector<Vector3> points;
    points.reserve(static_cast<size_t>(vertices.size()));
    for (int index = 0; index < vertices.size(); ++index) {
        points.push_back(from_bullet(vertices[index]));
    }
    return points;
}

// Volume, centroid and inertia of the closed hull from signed tetrahedra on
// its faces, measured from a corner so that far-away hulls keep precision.
void compute_hull_mass(const btConvexHullComputer& hull, float* volume_out, Vector3* centroid_out, float* inertia_out) {
    // The volume, weighted sum and covariance below are all relative to this corner; only the
    // centroid handed out has it added back.
    const btVector3 reference = hull.vertices[0];
    btScalar volume = 0;
    btVector3 weighted(0, 0, 0);
    btMatrix3x3 covariance(0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Second moments of the unit corner tetrahedron times 120: the integral of x squared is 2/120
    // and that of xy is 1/120. Multiplying by the corner matrix on both sides carries them over to
    // the tetrahedron at hand.
    const btMatrix3x3 canonical(2, 1, 1, 1, 2, 1, 1, 1, 2);
    for (int face = 0; face < hull.faces.size(); ++face) {
        const btConvexHullComputer::Edge* const first = &hull.edges[hull.faces[face]];
        const btVector3 a = hull.vertices[first->getSourceVertex()] - reference;
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        btVector3 b = hull.vertices[edge->getSourceVertex()] - reference;
        // Fans the face out from its first corner: a stays, b trails one corner behind c. A face
        // with corners 0, 1, 2, 3 gives the triangles 0-1-2 and 0-2-3.
        for (edge = edge->getNextEdgeOfFace(); edge != first; edge = edge->getNextEdgeOfFace()) {
            const btVector3 c = hull.vertices[edge->getSourceVertex()] - reference;
            const btMatrix3x3 corners(a.x(), b.x(), c.x(), a.y(), b.y(), c.y(), a.z(), b.z(), c.z());
            const btScalar determinant = corners.determinant();
            // The determinant is six times the signed volume of the tetrahedron from the reference
            // to a, b and c. Its centroid is (a + b + c) / 4, since the fourth corner is the
            // origin here, hence the 24 in the next step.
            volume += determinant / 6;
            weighted += (a + b + c) * (determinant / 24);
            covariance += (corners * canonical * corners.transpose()) * (determinant / 120);
            b = c;
        }
    }
    // The faces' winding decides the sign.
    if (volume < 0) {
        volume = -volume;
        weighted = -weighted;
        for (int row = 0; row < 3; ++row) {
            covariance[row] = -covariance[row];
        }
    }
    *volume_out = volume;
    // Written this way round so that a NaN volume leaves too. The centroid and inertia are then
    // not written, so the caller has to check the volume before using them.
    if (!(volume > 0)) {
        return;
    }
    const btVector3 centre = weighted / volume;
    *centroid_out = from_bullet(centre + reference);
    // Covariance about the centroid, then the inertia tensor from it.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The parallel axis step. It needs the centre relative to the reference corner, as the
            // covariance was gathered about that corner.
            covariance[row][column] -= volume * centre[row] * centre[column];
        }
    }
    // The moment about x is the covariance of y plus that of z, which is the trace less that of x.
    // A unit cube has 1/12 on each axis, a trace of 1/4 and so moments of 1/6.
    const btScalar trace = covariance[0][0] + covariance[1][1] + covariance[2][2];
    inertia_out[0] = trace - covariance[0][0];
    inertia_out[1] = trace - covariance[1][1];
    inertia_out[2] = trace - covariance[2][2];
    inertia_out[3] = -covariance[0][1];
    inertia_out[4] = -covariance[0][2];
    inertia_out[5] = -covariance[1][2];
}

// Finds the mesh by address and destroys it by erasing its owner. Pointers to the other meshes
// stay good, since the vector shifts only the unique_ptrs. False when the list does not hold the
// mesh.
template <typename Mesh>
bool erase_mesh(std::vector<std::unique_ptr<Mesh>>& meshes, Mesh* mesh) {
    for (auto it = meshes.begin(); it != meshes.end(); ++it) {
        if (it->get() == mesh) {
            meshes.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

// The pose is the key that make_placed_shape searches by; the points are in Bullet's own vector
// type so that a shape can read them in place.
struct ConvexMesh::PlacedPoints {
    Pose pose;
    btAlignedObjectArray<btVector3> points;
};

namespace {

// The placed points stay while the shape that reads them does.
class PlacedHullShape final : public btConvexPointCloudShape {
public:
    // The base is built before the member, so it reads placed before the last initialiser moves it
    // away. Bullet keeps the pointer instead of copying the points. There is a first point to
    // take: create_convex_mesh stores at least four.
    PlacedHullShape(std::shared_ptr<const ConvexMesh::PlacedPoints> placed, float margin)
        : btConvexPointCloudShape(const_cast<btVector3*>(&placed->points[0]), placed->points.size(),
                                  btVector3(1, 1, 1)),
          placed_(std::move(placed)) {
        setMargin(margin);
    }

private:
    std::shared_ptr<const ConvexMesh::PlacedPoints> placed_;
};

}  // namespace

std::unique_ptr<btCollisionShape> ConvexMesh::make_placed_shape(const Pose& pose) {
    // Dropping the dead entries first is what lets the loop below use each locked pointer without
    // a null check.
    std::erase_if(placed_points_, [](const auto& entry) { return entry.expired(); });
    std::shared_ptr<const PlacedPoints> placed;
    for (const auto& entry : placed_points_) {
        std::shared_ptr<const PlacedPoints> live = entry.lock();
        // Bit for bit, so that a shared copy holds the very points a copy of
        // its own would.
        if (std::memcmp(&live->pose, &pose, sizeof pose) == 0) {
            placed = std::move(live);
            break;
        }
    }
    if (placed == nullptr) {
        auto fresh = std::make_shared<PlacedPoints>();
        fresh->pose = pose;
        for (const Vector3& point : inner_points_) {
            fresh->points.push_back(to_bullet(pose.position + geometry::rotate(pose.orientation, point)));
        }
        // The list takes a weak reference only, so the points go with the last shape that holds
        // them.
        placed = std::move(fresh);
        placed_points_.push_back(placed);
    }
    return std::make_unique<PlacedHullShape>(std::move(placed), margin_);
}

// Defined here because the header only forward-declares the Bullet types its unique_ptrs hold.
TriangleMesh::TriangleMesh() = default;
TriangleMesh::~TriangleMesh() = default;

// Does not check the triangle number. Points are stored as flat floats: corner 1 of triangle 2 is
// indices_[7], and if that is 5 its coordinates are points_[15] to points_[17].
void TriangleMesh::get_triangle(uint32_t triangle, Vector3 corners[3]) const {
    for (uint32_t corner = 0; corner < 3; ++corner) {
        const size_t point = static_cast<size_t>(indices_[triangle * 3 + corner]) * 3;
        corners[corner] = {points_[point], points_[point + 1], points_[point + 2]};
    }
}

ConvexMesh* PhysicsSdk::create_convex_mesh(const ConvexMeshDescription& description) {
    if (description.points.size() < 4 ||
        !std::all_of(description.points.begin(), description.points.end(), is_finite_point)) {
        return nullptr;
    }
    btConvexHullComputer hull;
    // The first hull is not shrunk: volume, planes and collision corners come from the true
    // surface. A tetrahedron, the smallest solid, has four corners and four faces, so a result
    // with fewer is refused.
    hull.compute(&description.points[0].x, sizeof(Vector3), static_cast<int>(description.points.size()), 0, 0);
    if (hull.vertices.size() < 4 || hull.faces.size() < 4) {
        return nullptr;
    }
    auto mesh = std::make_unique<ConvexMesh>();
    compute_hull_mass(hull, &mesh->volume_, &mesh->centroid_, mesh->inertia_);
    if (!(mesh->volume_ > minimum_hull_volume)) {
        return nullptr;
    }
    mesh->hull_points_ = to_points(hull.vertices);
    // The centroid lies inside a convex hull, so it tells which side of each face is inward.
    const btVector3 centroid = to_bullet(mesh->centroid_);
    for (int face = 0; face < hull.faces.size(); ++face) {
        const btConvexHullComputer::Edge* const first = &hull.edges[hull.faces[face]];
        const btConvexHullComputer::Edge* const second = first->getNextEdgeOfFace();
        const btVector3 a = hull.vertices[first->getSourceVertex()];
        const btVector3 b = hull.vertices[second->getSourceVertex()];
        const btVector3 c = hull.vertices[second->getNextEdgeOfFace()->getSourceVertex()];
        btVector3 normal = (b - a).cross(c - a);
        // Three corners in line give no direction to normalise, so no plane is stored from them.
        if (normal.length2() < 1e-24f) {
            continue;
        }
        normal.normalize();
        // For a face at z = 1 with the centroid at the origin, a normal of (0, 0, -1) gives a dot
        // of 1 and is turned to (0, 0, 1), with distance 1.
        if (normal.dot(centroid - a) > 0) {
            normal = -normal;
        }
        mesh->planes_.push_back({from_bullet(normal), normal.dot(a)});
    }
    btConvexHullComputer inner;
    const btScalar margin = inner.compute(&description.points[0].x, sizeof(Vector3),
                                          static_cast<int>(description.points.size()), hull_margin, hull_margin_clamp);
    // Corners and margin must match: the margin is what compute really moved the faces by, and
    // when shrinking fails the full corners go with a margin of 0, so the hull does not grow.
    if (margin > 0 && inner.vertices.size() >= 4) {
        mesh->inner_points_ = to_points(inner.vertices);
        mesh->margin_ = margin;
    } else {
        mesh->inner_points_ = mesh->hull_points_;
        mesh->margin_ = 0.0f;
    }
    convex_meshes_.push_back(std::move(mesh));
    return convex_meshes_.back().get();
}

bool PhysicsSdk::release_convex_mesh(ConvexMesh* mesh) {
    return mesh != nullptr && mesh->get_reference_count() == 0 && erase_mesh(convex_meshes_, mesh);
}

TriangleMesh* PhysicsSdk::create_triangle_mesh(const TriangleMeshDescription& description) {
    const size_t point_count = description.points.size();
    const size_t triangle_count = description.triangles.size() / 3;
    // Corner indices are checked here once; get_triangle and the tree rely on them.
    if (point_count == 0 || triangle_count == 0 || description.triangles.size() % 3 != 0 ||
        (!description.materials.empty() && description.materials.size() != triangle_count) ||
        !std::all_of(description.points.begin(), description.points.end(), is_finite_point) ||
        !std::all_of(description.triangles.begin(), description.triangles.end(),
                     [point_count](uint32_t corner) { return corner < point_count; })) {
        return nullptr;
    }
    auto mesh = std::make_unique<TriangleMesh>();
    mesh->points_.reserve(point_count * 3);
    for (const Vector3& point : description.points) {
        mesh->points_.insert(mesh->points_.end(), {point.x, point.y, point.z});
    }
    mesh->indices_.assign(description.triangles.begin(), description.triangles.end());
    mesh->materials_ = description.materials;
    mesh->remap_.resize(triangle_count);
    std::iota(mesh->remap_.begin(), mesh->remap_.end(), 0u);
    // Holds pointers into indices_ and points_, not copies, so neither vector may be resized from
    // here on.
    mesh->arrays_ = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(triangle_count), mesh->indices_.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(point_count), mesh->points_.data(), static_cast<int>(3 * sizeof(float)));
    // The tree is built here, once; every shape on the mesh shares it.
    mesh->tree_ = std::make_unique<btBvhTriangleMeshShape>(mesh->arrays_.get(), true, true);
    triangle_meshes_.push_back(std::move(mesh));
    return triangle_meshes_.back().get();
}

bool PhysicsSdk::release_triangle_mesh(TriangleMesh* mesh) {
    return mesh != nullptr && mesh->get_reference_count() == 0 && erase_mesh(triangle_meshes_, mesh);
}

ClothMesh* PhysicsSdk::create_cloth_mesh(const ClothMeshDescription& description) {
    const size_t point_count = description.points.size();
    if (point_count == 0 || description.triangles.empty() || description.triangles.size() % 3 != 0 ||
        (!description.vertex_flags.empty() && description.vertex_flags.size() != point_count) ||
        !std::all_of(description.points.begin(), description.points.end(), is_finite_point) ||
        !std::all_of(description.triangles.begin(), description.triangles.end(),
                     [point_count](uint32_t corner) { return corner < point_count; })) {
        return nullptr;
    }
    auto mesh = std::make_unique<ClothMesh>();
    // Copies the whole description, so the caller's may go.
    mesh->description_ = description;
    cloth_meshes_.push_back(std::move(mesh));
    return cloth_meshes_.back().get();
}

bool PhysicsSdk::release_cloth_mesh(ClothMesh* mesh) {
    return mesh != nullptr && erase_mesh(cloth_meshes_, mesh);
}

}  // namespace zolt::platform::physics

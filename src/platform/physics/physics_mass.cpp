/*
 * Turns an actor's shapes into one rigid body's mass, principal moments and mass frame. Each shape
 * is first weighed by its own density times volume, then all weights are scaled by one factor to
 * meet the requested total or density. The scaled masses place the common centre, and only then
 * can the inertia tensors be summed about it. Diagonalizing that sum gives the moments and the
 * frame's rotation. A single primitive skips the tensor work, since its moments are known in
 * closed form.
 */
#include "platform/physics/physics_mass.h"

#include <LinearMath/btMatrix3x3.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_mesh.h"

namespace zolt::platform::physics {

namespace {

// Moments about the shape's own centre along its own axes.
btVector3 get_unit_inertia(const ShapeDescriptor& shape, float mass) {
    switch (shape.type) {
    case ShapeType::sphere: {
        const float moment = 0.4f * mass * shape.radius * shape.radius;
        return {moment, moment, moment};
    }
    case ShapeType::box: {
        // Half extents turn the usual 1/12 of full sides squared into 1/3: mass 3 with half
        // extents 1, 2, 3 gives 13, 10, 5.
        const Vector3& e = shape.half_extents;
        return {mass / 3.0f * (e.y * e.y + e.z * e.z), mass / 3.0f * (e.x * e.x + e.z * e.z),
                mass / 3.0f * (e.x * e.x + e.y * e.y)};
    }
    case ShapeType::capsule: {
        const float r = shape.radius;
        // The height is that of the cylinder alone, without the caps, and it runs along y. Mass is
        // split by volume: with radius 1 and height 4/3 both parts get half.
        const float h = shape.height;
        const float cylinder_volume = pi * r * r * h;
        const float sphere_volume = 4.0f / 3.0f * pi * r * r * r;
        const float cylinder_mass = mass * cylinder_volume / (cylinder_volume + sphere_volume);
        const float sphere_mass = mass - cylinder_mass;
        const float axial = 0.5f * cylinder_mass * r * r + 0.4f * sphere_mass * r * r;
        // The two caps together form a sphere, but each half sits away from the centre. The h
        // terms come from moving each hemisphere's own centroid, 3r/8 beyond the cylinder's end,
        // out to h/2 + 3r/8.
        const float across = cylinder_mass * (3.0f * r * r + h * h) / 12.0f +
                             sphere_mass * (0.4f * r * r + h * h / 4.0f + 3.0f * h * r / 8.0f);
        return {across, axial, across};
    }
    default:
        return {0, 0, 0};
    }
}

// Where the shape's mass sits in the actor frame, and its inertia tensor
// about that point in the actor's axes.
btVector3 get_mass_centre(const ShapeDescriptor& shape) {
    if (shape.type == ShapeType::convex) {
        // The centroid is in mesh space, so it has to go through the local pose; primitives are
        // centred on their pose.
        return to_bullet(shape.local_pose.position +
                         geometry::rotate(shape.local_pose.orientation, shape.convex_mesh->get_centroid()));
    }
    return to_bullet(shape.local_pose.position);
}

btMatrix3x3 get_inertia_tensor(const ShapeDescriptor& shape, float mass) {
    const btMatrix3x3 rotation(to_bullet(shape.local_pose.orientation));
    if (shape.type == ShapeType::convex) {
        const ConvexMesh& mesh = *shape.convex_mesh;
        // Six numbers of a symmetric tensor: the diagonal xx, yy, zz first, then xy, xz, yz.
        const float* i = mesh.get_inertia();
        const float per_volume = mass / mesh.get_volume();
        const btMatrix3x3 own(i[0], i[3], i[4], i[3], i[1], i[5], i[4], i[5], i[2]);
        return rotation * own.scaled(btVector3(per_volume, per_volume, per_volume)) * rotation.transpose();
    }
    // Scaling multiplies the columns, so this is R * diag(moments) * R^T.
    return rotation.scaled(get_unit_inertia(shape, mass)) * rotation.transpose();
}

}  // namespace

float get_shape_volume(const ShapeDescriptor& shape) {
    switch (shape.type) {
    case ShapeType::sphere:
        return 4.0f / 3.0f * pi * shape.radius * shape.radius * shape.radius;
    case ShapeType::box:
        return 8.0f * shape.half_extents.x * shape.half_extents.y * shape.half_extents.z;
    case ShapeType::capsule:
        return pi * shape.radius * shape.radius * shape.height +
               4.0f / 3.0f * pi * shape.radius * shape.radius * shape.radius;
    case ShapeType::convex:
        return shape.convex_mesh != nullptr ? shape.convex_mesh->get_volume() : 0.0f;
    default:
        return 0.0f;
    }
}

// A positive total_mass wins over density; otherwise density multiplies the shapes' own. Weights 2
// and 6 with a total of 4 become masses 1 and 3; with no total and density 10 they become 20 and
// 60.
MassProperties compute_mass_properties(const std::vector<ArenaPtr<Shape>>& shapes, float density,
                                       float total_mass) {
    MassProperties result;
    std::vector<float> masses;
    float weight_sum = 0.0f;
    for (const auto& shape : shapes) {
        const float weight = shape->get_descriptor().density * get_shape_volume(shape->get_descriptor());
        masses.push_back(weight);
        weight_sum += weight;
    }
    // Written as a negated test so that NaN also leaves with the default result, before the
    // division by the sum.
    if (!(weight_sum > 0.0f)) {
        return result;
    }
    const float scale = total_mass > 0.0f ? total_mass / weight_sum : density;
    btVector3 centre(0, 0, 0);
    float mass = 0.0f;
    for (size_t index = 0; index < shapes.size(); ++index) {
        masses[index] *= scale;
        mass += masses[index];
        centre += get_mass_centre(shapes[index]->get_descriptor()) * masses[index];
    }
    if (!(mass > 0.0f)) {
        return result;
    }
    centre /= mass;
    // A lone primitive's principal frame is its own pose.
    if (shapes.size() == 1 && shapes[0]->get_type() != ShapeType::convex) {
        const ShapeDescriptor& shape = shapes[0]->get_descriptor();
        result.mass = mass;
        result.inertia = from_bullet(get_unit_inertia(shape, mass));
        result.frame = shape.local_pose;
        return result;
    }
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (size_t index = 0; index < shapes.size(); ++index) {
        const ShapeDescriptor& shape = shapes[index]->get_descriptor();
        const btMatrix3x3 own = get_inertia_tensor(shape, masses[index]);
        const btVector3 d = get_mass_centre(shape) - centre;
        const btScalar d2 = d.length2();
        // Parallel axis theorem, d2 * identity - d * d^T per unit mass. An offset of (2, 0, 0)
        // with mass 3 adds 0, 12, 12 to the diagonal.
        const btMatrix3x3 shift(d2 - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(), d2 - d.y() * d.y(),
                                -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(), d2 - d.z() * d.z());
        for (int row = 0; row < 3; ++row) {
            tensor[row] += own[row] + shift[row] * masses[index];
        }
    }
    btMatrix3x3 axes;
    axes.setIdentity();
    // Bullet turns once more on rounding noise, and where two moments are
    // equal (a cube) that turn is 45 degrees: the body's bounds then grow
    // and it meets far more pairs. A tensor already diagonal keeps its axes.
    constexpr float diagonal_tolerance = 1e-6f;
    // The tolerance is relative to the diagonal's size, so light and heavy bodies are judged
    // alike. The tensor is symmetric, so three off-diagonal entries suffice.
    const float trace = std::fabs(tensor[0][0]) + std::fabs(tensor[1][1]) + std::fabs(tensor[2][2]);
    const float off_diagonal = std::max({std::fabs(tensor[0][1]), std::fabs(tensor[0][2]), std::fabs(tensor[1][2])});
    if (off_diagonal > diagonal_tolerance * trace) {
        tensor.diagonalize(axes, diagonal_tolerance, 32);
    }
    // A quaternion can't hold a reflection. Negating one column restores a right-handed set, and
    // the moments stay valid because a principal axis has no preferred sign.
    if (axes.determinant() < 0.0f) {
        for (int row = 0; row < 3; ++row) {
            axes[row][2] = -axes[row][2];
        }
    }
    btQuaternion orientation;
    axes.getRotation(orientation);
    result.mass = mass;
    // The diagonal holds the moments in either case: after diagonalizing they belong to the
    // columns of axes, otherwise to the actor's own axes with an identity rotation.
    result.inertia = {tensor[0][0], tensor[1][1], tensor[2][2]};
    result.frame = {from_bullet(centre), from_bullet(orientation.normalized())};
    return result;
}

}  // namespace zolt::platform::physics

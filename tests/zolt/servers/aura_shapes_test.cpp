// Aura shapes against formulas written out here independently: overlap of
// every pair of shapes, touching counting as overlap, and rays against a
// sphere, a box and an upright cylinder (builtins 660-662).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "zolt/servers/aura_builtins.h"
#include "zolt/servers/aura_shapes.h"

namespace zolt::servers {
namespace {

using geometry::Vector3;

// The size is given in full edge lengths around the centre p. Two boxes of edge 2 therefore touch
// when their centres are 2 apart, 1 from each.
AuraShape box(Vector3 p, Vector3 s) {
    return {aura_shape::box, p, s};
}
// Only the x of the size carries meaning for a sphere: it is the radius, not the diameter.
AuraShape sphere(Vector3 p, float r) {
    return {aura_shape::sphere, p, {r, 0, 0}};
}
// The height is the full height with p at its middle, so a cylinder of height 4 at z = 0 ends at z
// = 2. The ray builtins below take half the height instead, so the two must not be mixed up.
AuraShape cylinder(Vector3 p, float r, float height) {
    return {aura_shape::cylinder, p, {r, 0, height}};
}

TEST(AuraShapes, PairsOverlapAndTouchingCounts) {
    struct Case {
        const char* what;
        AuraShape a, b;
        bool overlap;
    };
    // The near misses bracket the exact limit from both sides. The box corner (1, 1, 1) is sqrt(3)
    // = 1.732 from (2, 2, 2), between radii 1.7 and 1.75. Seen from above, the corner is sqrt(2) =
    // 1.414 from the cylinder's axis, between 1.4 and 1.42. The sphere at the rim is 1 out and 1
    // up from it, so 1.414 again.
    const Case cases[] = {
        {"boxes sharing a face", box({0, 0, 0}, {2, 2, 2}), box({2, 0, 0}, {2, 2, 2}), true},
        {"boxes a hair apart", box({0, 0, 0}, {2, 2, 2}), box({2.001f, 0, 0}, {2, 2, 2}), false},
        {"boxes apart only in z", box({0, 0, 0}, {2, 2, 2}), box({0, 0, 3}, {2, 2, 2}), false},
        {"box and sphere touching a face", box({0, 0, 0}, {2, 2, 2}), sphere({3, 0, 0}, 2), true},
        {"box and sphere off a corner", box({0, 0, 0}, {2, 2, 2}), sphere({2, 2, 2}, 1.7f), false},
        {"box and sphere at a corner", box({0, 0, 0}, {2, 2, 2}), sphere({2, 2, 2}, 1.75f), true},
        {"box and a cylinder above it", box({0, 0, 0}, {2, 2, 2}), cylinder({0, 0, 3.5f}, 1, 2), false},
        {"box and a cylinder standing on it", box({0, 0, 0}, {2, 2, 2}), cylinder({0, 0, 2}, 1, 2), true},
        {"box and a cylinder beside its corner", box({0, 0, 0}, {2, 2, 2}), cylinder({2, 2, 0}, 1.4f, 1), false},
        {"box and a cylinder over its corner", box({0, 0, 0}, {2, 2, 2}), cylinder({2, 2, 0}, 1.42f, 1), true},
        {"spheres touching", sphere({0, 0, 0}, 1), sphere({0, 3, 0}, 2), true},
        {"spheres apart", sphere({0, 0, 0}, 1), sphere({0, 3.01f, 0}, 2), false},
        {"sphere on a cylinder's axis, touching the cap", sphere({0, 0, 3}, 1), cylinder({0, 0, 0}, 1, 4), true},
        {"sphere above a cylinder's cap", sphere({0, 0, 3.1f}, 1), cylinder({0, 0, 0}, 1, 4), false},
        {"sphere beside a cylinder, touching its side", sphere({3, 0, 1}, 2), cylinder({0, 0, 0}, 1, 4), true},
        {"sphere near a cylinder's rim", sphere({2, 0, 3}, 1.41f), cylinder({0, 0, 0}, 1, 4), false},
        {"sphere over a cylinder's rim", sphere({2, 0, 3}, 1.42f), cylinder({0, 0, 0}, 1, 4), true},
        {"cylinders side by side, touching", cylinder({0, 0, 0}, 1, 2), cylinder({3, 0, 0.5f}, 2, 2), true},
        {"cylinders stacked, touching", cylinder({0, 0, 0}, 1, 2), cylinder({0.5f, 0, 2}, 1, 2), true},
        {"cylinders stacked apart", cylinder({0, 0, 0}, 1, 2), cylinder({0, 0, 2.01f}, 1, 2), false},
        {"a shape of none", AuraShape{}, box({0, 0, 0}, {9, 9, 9}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shapes_overlap(c.a, c.b), c.overlap) << c.what;
        // Overlap has to be symmetric, so a pair of different kinds must give the same answer
        // whichever shape comes first.
        EXPECT_EQ(shapes_overlap(c.b, c.a), c.overlap) << c.what << ", swapped";
    }
}

// Sphere against cylinder is the one test with cases; sample points decide it
// independently: the distance from the centre to the nearest point of the
// cylinder, found by clamping in the cylinder's own coordinates.
TEST(AuraShapes, SphereAndCylinderAgreeWithTheNearestPointOnRandomScenes) {
    // The seed is fixed, so the round number printed by a failure names the same scene when the
    // same build runs again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-4, 4);
    std::uniform_real_distribution<float> size(0.1f, 2.5f);
    for (int round = 0; round < 4000; ++round) {
        const AuraShape s = sphere({place(random), place(random), place(random)}, size(random));
        const AuraShape c = cylinder({place(random), place(random), place(random)}, size(random), 2 * size(random));
        const float dx = s.position.x - c.position.x, dy = s.position.y - c.position.y;
        const float horizontal = std::sqrt(dx * dx + dy * dy);
        const float half = c.size.z / 2;
        // A gap is zero when the centre is within the cylinder's extent in that direction. With
        // the sphere at (2, 0, 3) and a cylinder of radius 1 and height 4 at the origin, both gaps
        // are 1 and the distance is 1.414; with the centre inside the cylinder both are 0 and the
        // shapes overlap at any positive radius.
        const float gap_r = std::max(0.0f, horizontal - c.size.x);
        const float gap_z = std::max(0.0f, std::fabs(s.position.z - c.position.z) - half);
        const double distance = std::sqrt(double{gap_r} * gap_r + double{gap_z} * gap_z);
        // Scenes this close to touching are left out, because rounding in float could tip either
        // calculation to the other side. That also makes the strict comparison below enough, as
        // equality never reaches it.
        if (std::fabs(distance - s.size.x) < 1e-4) {
            continue;
        }
        EXPECT_EQ(shapes_overlap(s, c), distance < s.size.x) << "round " << round;
    }
}

// The builtins return how many times the direction fits before the hit, not a distance: a sphere
// surface 4 away is at 2 for a direction of length 2. A miss, a shape behind the ray and unusable
// sizes give -1, and a start inside the shape gives 0.
TEST(AuraShapes, RayBuiltinsHitWhereTheFormulasSay) {
    struct Case {
        const char* what;
        float got, expected;
    };
    // Some expected values worked out: 0.6 off the axis of a cylinder of radius 1, half the chord
    // is sqrt(1 - 0.36) = 0.8, so the hit is at 5 - 0.8. The slanted ray falls from z = 3 to the
    // cap at z = 1 in 2 steps and is then at x = 5, on the axis. The diagonal ray is within the
    // box's y range from 1 but reaches its x range only at 2, and the later of the two counts.
    const Case cases[] = {
        {"sphere ahead", intersect_ray_with_sphere({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1), 4},
        {"sphere ahead, direction of length 2", intersect_ray_with_sphere({0, 0, 0}, {2, 0, 0}, {5, 0, 0}, 1), 2},
        {"sphere grazed", intersect_ray_with_sphere({0, 1, 0}, {1, 0, 0}, {5, 0, 0}, 1), 5},
        {"sphere missed", intersect_ray_with_sphere({0, 1.01f, 0}, {1, 0, 0}, {5, 0, 0}, 1), -1},
        {"inside the sphere", intersect_ray_with_sphere({5, 0.5f, 0}, {1, 0, 0}, {5, 0, 0}, 1), 0},
        {"sphere behind", intersect_ray_with_sphere({0, 0, 0}, {-1, 0, 0}, {5, 0, 0}, 1), -1},
        {"sphere of a negative radius", intersect_ray_with_sphere({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, -1), -1},
        {"sphere of no number", intersect_ray_with_sphere({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, NAN), -1},
        {"box ahead", intersect_ray_with_box({0, 0, 0}, {1, 0, 0}, {3, -1, -1}, {4, 1, 1}), 3},
        {"box diagonal", intersect_ray_with_box({0, 0, 0}, {1, 1, 0}, {2, 1, -1}, {4, 4, 1}), 2},
        {"inside the box", intersect_ray_with_box({3.5f, 0, 0}, {1, 0, 0}, {3, -1, -1}, {4, 1, 1}), 0},
        {"box behind", intersect_ray_with_box({5, 0, 0}, {1, 0, 0}, {3, -1, -1}, {4, 1, 1}), -1},
        {"box beside", intersect_ray_with_box({0, 2, 0}, {1, 0, 0}, {3, -1, -1}, {4, 1, 1}), -1},
        {"box of no number", intersect_ray_with_box({0, 0, 0}, {1, 0, 0}, {3, NAN, -1}, {4, 1, 1}), -1},
        {"cylinder's side", intersect_ray_with_cylinder({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1, 1), 4},
        {"cylinder's side, off the axis", intersect_ray_with_cylinder({0, 0.6f, 0.5f}, {1, 0, 0}, {5, 0, 0}, 1, 1),
         5 - 0.8f},
        {"cylinder's top cap from above", intersect_ray_with_cylinder({5, 0, 4}, {0, 0, -1}, {5, 0, 0}, 1, 1), 3},
        {"cylinder's bottom cap from below", intersect_ray_with_cylinder({5, 0, -4}, {0, 0, 1}, {5, 0, 0}, 1, 1), 3},
        {"cylinder's top cap, slanted", intersect_ray_with_cylinder({3, 0, 3}, {1, 0, -1}, {5, 0, 0}, 1, 1), 2},
        {"over the cylinder", intersect_ray_with_cylinder({0, 0, 1.5f}, {1, 0, 0}, {5, 0, 0}, 1, 1), -1},
        {"past the cylinder's side", intersect_ray_with_cylinder({0, 1.5f, 0}, {1, 0, 0}, {5, 0, 0}, 1, 1), -1},
        {"inside the cylinder", intersect_ray_with_cylinder({5, 0.5f, 0.5f}, {1, 0, 0}, {5, 0, 0}, 1, 1), 0},
        {"cylinder behind", intersect_ray_with_cylinder({0, 0, 0}, {-1, 0, 0}, {5, 0, 0}, 1, 1), -1},
        {"up from beside the cylinder", intersect_ray_with_cylinder({7, 0, -4}, {0, 0, 1}, {5, 0, 0}, 1, 1), -1},
        {"cylinder of a negative height", intersect_ray_with_cylinder({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1, -1), -1},
    };
    for (const Case& c : cases) {
        // A result that is not a number fails here as well, since no comparison with the tolerance
        // holds for it.
        EXPECT_NEAR(c.got, c.expected, 1e-5f) << c.what;
    }
}

// Random rays against random cylinders: where the ray is hit, the point lies
// on the cylinder's surface, and a march along the ray finds nothing inside
// before it; where it is missed, the march finds no point inside.
TEST(AuraShapes, CylinderRaysAgreeWithAMarchAlongTheRay) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-5, 5);
    std::uniform_real_distribution<float> size(0.3f, 2);
    // Here h is half the height, as the ray builtin takes it. A positive margin grows the cylinder
    // on its side and caps, a negative one shrinks it; r + margin must stay positive because it is
    // squared, which sizes from 0.3 up guarantee.
    const auto inside = [](Vector3 p, Vector3 c, float r, float h, float margin) {
        return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) <= (r + margin) * (r + margin) &&
               std::fabs(p.z - c.z) <= h + margin;
    };
    for (int round = 0; round < 3000; ++round) {
        const Vector3 origin{place(random), place(random), place(random)};
        const Vector3 centre{place(random), place(random), place(random)};
        const Vector3 direction{place(random), place(random), place(random)};
        const float r = size(random), h = size(random);
        // A start inside would give 0, a point that need not be near the surface, so the checks on
        // the entry point would not apply.
        if (inside(origin, centre, r, h, 0)) {
            continue;
        }
        const float t = intersect_ray_with_cylinder(origin, direction, centre, r, h);
        float first_inside = -1;
        // The march covers 20 lengths of the direction, which is not normalised, so s and t are in
        // the same unit. It can step over a thin clip of the rim, so finding nothing here proves
        // no miss; a reported hit is checked on its own below.
        for (int step = 0; step <= 4000; ++step) {
            const float s = step * 0.005f;
            // Only points at least 0.01 deep count, so a ray that merely grazes the surface does
            // not demand a hit.
            if (inside(origin + direction * s, centre, r, h, -0.01f)) {
                first_inside = s;
                break;
            }
        }
        if (first_inside >= 0) {
            // This must stop the test: a miss of -1 would pass the upper bound on the next line.
            ASSERT_GE(t, 0) << "round " << round;
            EXPECT_LE(t, first_inside + 1e-3f) << "round " << round;
        }
        if (t >= 0) {
            EXPECT_TRUE(inside(origin + direction * t, centre, r, h, 1e-3f)) << "round " << round;
            // A point slightly earlier on the ray must still be outside, which tells the entry
            // from the exit. For t = 2 it is taken at 1.959.
            EXPECT_FALSE(inside(origin + direction * (t * 0.98f - 1e-3f), centre, r, h, -1e-3f)) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace zolt::servers

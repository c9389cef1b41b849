#pragma once
// The builtins of auras (658-662): the detection pass, a ray cast over the
// auras, and rays against a sphere, a box and an upright cylinder. A miss,
// and a size that is negative or not a number, answer -1.0. Main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/builtins/builtin_values.h"

namespace zolt::servers {

using AuraHandle = core::BuiltinHandle<core::BuiltinKind::aura_handle>;

void bind_aura_builtins(core::BuiltinTable& table);

// 658
void detect_aura_intersections();
// 659: a hit exactly at the maximum distance counts.
AuraHandle cast_ray_against_aurae(geometry::Vector3 origin, geometry::Vector3 direction, float maximum_distance,
                                  uint32_t category_mask);
// 660: 0 when the origin is inside.
float intersect_ray_with_sphere(geometry::Vector3 origin, geometry::Vector3 direction, geometry::Vector3 centre,
                                float radius);
// 661
float intersect_ray_with_box(geometry::Vector3 origin, geometry::Vector3 direction, geometry::Vector3 box_minimum,
                             geometry::Vector3 box_maximum);
// 662
float intersect_ray_with_cylinder(geometry::Vector3 origin, geometry::Vector3 direction, geometry::Vector3 centre,
                                  float radius, float half_height);

}  // namespace zolt::servers

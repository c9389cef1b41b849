/*
 * Offers the detection pass and the ray tests to scripts and enters them in the builtin table. The
 * first two work on the aura server and do without a result while it is not registered. The other
 * three are plain geometry on the numbers given: they check their input, run the test and fold its
 * yes or no and its distance into one number.
 */
#include "zolt/servers/aura_builtins.h"

#include <cmath>

#include "libs/geometry/box.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/servers/aura_server.h"

namespace zolt::servers {

namespace {

// 0 is a real distance, given for an origin inside the sphere, so a miss needs a number below it.
constexpr float missed = -1.0f;

// NaN fails the comparison and infinity fails isfinite; a length of 0 passes.
bool is_usable_length(float value) {
    return value >= 0 && std::isfinite(value);
}

// Infinite coordinates pass and go on to the box test; NaN in one component is enough to answer a
// miss.
bool is_number(const geometry::Vector3& vector) {
    return !std::isnan(vector.x) && !std::isnan(vector.y) && !std::isnan(vector.z);
}

}  // namespace

void detect_aura_intersections() {
    if (aura_server.is_registered()) {
        aura_server.detect_intersections();
    }
}

AuraHandle cast_ray_against_aurae(geometry::Vector3 origin, geometry::Vector3 direction, float maximum_distance,
                                  uint32_t category_mask) {
    if (!aura_server.is_registered()) {
        return {0};
    }
    const Aura* const hit = aura_server.cast_ray(origin, direction, maximum_distance, category_mask);
    // Handle 0 also covers a nearest aura that lies beyond maximum_distance.
    return {hit != nullptr ? hit->get_handle() : 0};
}

float intersect_ray_with_sphere(geometry::Vector3 origin, geometry::Vector3 direction, geometry::Vector3 centre,
                                float radius) {
    float distance = 0;
    // The radius is checked first, so a bad one never reaches the test; distance is read after a
    // hit has filled it in.
    return is_usable_length(radius) && intersect_ray_sphere(origin, direction, centre, radius, distance) ? distance
                                                                                                         : missed;
}

float intersect_ray_with_box(geometry::Vector3 origin, geometry::Vector3 direction, geometry::Vector3 box_minimum,
                             geometry::Vector3 box_maximum) {
    float distance = 0;
    if (!is_number(origin) || !is_number(direction) || !is_number(box_minimum) || !is_number(box_maximum)) {
        return missed;
    }
    return geometry::intersect_ray_box(origin, direction, {box_minimum, box_maximum}, distance) ? distance : missed;
}

float intersect_ray_with_cylinder(geometry::Vector3 origin, geometry::Vector3 direction, geometry::Vector3 centre,
                                  float radius, float half_height) {
    float distance = 0;
    return is_usable_length(radius) && is_usable_length(half_height) &&
                   intersect_ray_cylinder(origin, direction, centre, radius, half_height, distance)
               ? distance
               : missed;
}

void bind_aura_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    // Id and function are template arguments, so each pairing is fixed when the program is built.
    bind_builtin<BuiltinId::detect_aura_intersections, &detect_aura_intersections>(table);
    bind_builtin<BuiltinId::cast_ray_against_aurae, &cast_ray_against_aurae>(table);
    bind_builtin<BuiltinId::intersect_ray_with_sphere, &intersect_ray_with_sphere>(table);
    bind_builtin<BuiltinId::intersect_ray_with_box, &intersect_ray_with_box>(table);
    bind_builtin<BuiltinId::intersect_ray_with_cylinder, &intersect_ray_with_cylinder>(table);
}

}  // namespace zolt::servers

/*
 * Turns a burst into live particles. emit_burst counts the burst, fixes one frame and one sampler
 * for it, then goes through it in batches: sample_points fills an array of positions and
 * create_particles takes a particle from the pool for each, draws its values and links it to the
 * generator. Points and directions are made in the emitter's own axes and moved by the frame only
 * when stored. The sampler carries the grid position from batch to batch, and an empty pool ends
 * the burst early. Random values come from one generator, so the order of draws is part of the
 * result.
 */
#include "zolt/renderer/particles/particle_emission.h"

#include <cmath>
#include <numbers>

#include "libs/geometry/vector.h"
#include "zolt/renderer/particles/particle_color.h"
#include "zolt/renderer/particles/particle_ranges.h"

namespace zolt::renderer {
namespace {

using geometry::Quaternion;
using geometry::Vector3;

// The generator's ellipsoid draw answers a point of the unit cube, so large
// radii would be cut off by the cube: the unit ball is drawn and then
// stretched, which keeps the points uniform over the whole shape.
constexpr geometry::Vector3 unit_radii{1, 1, 1};

void set_lane(Vector3& v, uint32_t lane, float value) {
    (lane == 0 ? v.x : lane == 1 ? v.y : v.z) = value;
}

// A quaternion holds half the angle, so a full turn of 2 pi enters as pi: 0.25 turns gives pi/4
// and rotates by 90 degrees. The axis must have unit length, or the result is not a pure rotation.
Quaternion turn_about(const Vector3& axis, float turns) {
    const float half = std::numbers::pi_v<float> * turns;
    const float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

// Largest extent first; ties go to the earlier axis.
void choose_grid_axes(const Vector3& e, uint32_t& major, uint32_t& minor) {
    major = 0;
    minor = 1;
    if (e.y > e.x) {
        major = 1;
        minor = 0;
    }
    // Places z among the two already ordered. For extents 1, 3, 2 the code starts with major y and
    // minor x; z is not above 3 but is above 1, so it replaces x as minor.
    const float larger = e.x > e.y ? e.x : e.y;
    const float smaller = e.x > e.y ? e.y : e.x;
    if (e.z > larger) {
        minor = major;
        major = 2;
    } else if (e.z > smaller) {
        minor = 2;
    }
}

// Picks a face with a chance proportional to its area, then a point on it, so large faces are not
// thinner covered than small ones. For extents 1, 1, 2 the areas are 2, 2, 2, 2, 1, 1; a pick of
// 4.5 out of 10 lands in the third face, which is y at -1.
Vector3 sample_box_surface(const Vector3& e, core::RandomGenerator& random) {
    const float face_areas[6] = {e.y * e.z, e.y * e.z, e.x * e.z, e.x * e.z, e.x * e.y, e.x * e.y};
    float total = 0;
    for (const float area : face_areas) {
        total += area;
    }
    const float pick = random.next_float_inclusive() * total;
    // The last face stands when the loop finds none: a pick equal to the total is never exceeded
    // by the running sum, and neither is 0 when the areas are all zero.
    uint32_t face = 5;
    float running = 0;
    for (uint32_t candidate = 0; candidate < 6; ++candidate) {
        running += face_areas[candidate];
        if (running > pick) {
            face = candidate;
            break;
        }
    }
    const Vector3 free = random.next_vector2_in_square();
    // Faces come in pairs per axis, the even one on the negative side.
    const uint32_t fixed_axis = face / 2;
    const float side = (face & 1) != 0 ? 1.0f : -1.0f;
    Vector3 point;
    uint32_t free_lane = 0;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        if (axis == fixed_axis) {
            set_lane(point, axis, side);
        } else {
            // The first axis that is not fixed takes free.x, the second free.y.
            set_lane(point, axis, free_lane++ == 0 ? free.x : free.y);
        }
    }
    return multiply(point, e);
}

// Draws of 0, 0.5 and 1 give the bottom, the middle and the top.
float sample_cylinder_height(float half_height, core::RandomGenerator& random) {
    return (2.0f * random.next_float_inclusive() - 1.0f) * half_height;
}

Vector3 sample_shape_point(SamplerKind kind, const Vector3& e, core::RandomGenerator& random) {
    switch (kind) {
    case SamplerKind::BoxVolume:
        return multiply(random.next_vector3_in_cube(), e);
    case SamplerKind::BoxSurface:
        return sample_box_surface(e, random);
    case SamplerKind::EllipsoidVolume:
        return multiply(core::random_vector3_in_ellipsoid(unit_radii, random), e);
    case SamplerKind::EllipsoidSurface:
        return multiply(core::random_unit_vector3(random), e);
    case SamplerKind::HalfEllipsoidVolume: {
        Vector3 p = multiply(core::random_vector3_in_ellipsoid(unit_radii, random), e);
        // Mirroring the lower half upwards fills the half shape without rejecting a draw.
        p.z = std::fabs(p.z);
        return p;
    }
    case SamplerKind::HalfEllipsoidSurface: {
        Vector3 p = multiply(core::random_unit_vector3(random), e);
        p.z = std::fabs(p.z);
        return p;
    }
    case SamplerKind::CylinderVolume: {
        Vector3 p = multiply(core::random_vector2_in_ellipse(1.0f, 1.0f, random), e);
        // The flat draw covers only x and y; the height is a separate draw that replaces z.
        p.z = sample_cylinder_height(e.z, random);
        return p;
    }
    case SamplerKind::CylinderSurface: {
        // Points lie on the side wall only; the end caps are not covered.
        Vector3 p = multiply(core::random_unit_vector2(random), e);
        p.z = sample_cylinder_height(e.z, random);
        return p;
    }
    default:
        return {};
    }
}

// emission_shape is a raw word, so the cast can give a value outside the enumerators; the default
// turns that into Origin.
SamplerKind get_table_sampler(const ParticleDescription& params) {
    const bool surface = params.emit_from_surface != 0;
    switch (static_cast<EmissionShape>(params.emission_shape)) {
    case EmissionShape::Box:
        return surface ? SamplerKind::BoxSurface : SamplerKind::BoxVolume;
    case EmissionShape::Ellipsoid:
        return surface ? SamplerKind::EllipsoidSurface : SamplerKind::EllipsoidVolume;
    case EmissionShape::HalfEllipsoid:
        return surface ? SamplerKind::HalfEllipsoidSurface : SamplerKind::HalfEllipsoidVolume;
    case EmissionShape::Cylinder:
        return surface ? SamplerKind::CylinderSurface : SamplerKind::CylinderVolume;
    default:
        return SamplerKind::Origin;
    }
}

// A single row has no spread to divide: it lies on the middle line.
float get_row_coordinate(uint32_t row, uint32_t grid_count) {
    if (grid_count < 2) {
        return 0.0f;
    }
    // Spreads the rows from -1 to 1 with the outer ones on the edges: 3 rows lie at -1, 0 and 1.
    return static_cast<float>(row) / static_cast<float>(grid_count - 1) * 2.0f - 1.0f;
}

// The accumulator over the burst total is the place along a row, and the row number gives the
// place across. A box runs its rows along the major axis; a cylinder turns the same place into an
// angle, so each row is a ring on the wall.
Vector3 sample_grid_point(const PointSampler& sampler, uint32_t burst_total) {
    const float place = sampler.accumulator / static_cast<float>(burst_total);
    const float across = get_row_coordinate(sampler.row, sampler.grid_count);
    const Vector3& e = sampler.extents;
    Vector3 point;
    if (sampler.kind == SamplerKind::BoxGrid) {
        set_lane(point, sampler.major_axis, (place * 2.0f - 1.0f) * geometry::get_lane(e, sampler.major_axis));
        set_lane(point, sampler.minor_axis, across * geometry::get_lane(e, sampler.minor_axis));
        return point;
    }
    const float angle = 2.0f * std::numbers::pi_v<float> * place;
    return {e.x * std::cos(angle), e.y * std::sin(angle), across * e.z};
}

}  // namespace

// Without an emitter the frame is the identity at the world origin. With a space, the emitter is
// expressed relative to it: for an unrotated space at x 10 and an emitter at x 12 the origin
// becomes 2. The conjugate undoes the rotation only for unit quaternions.
EmissionFrame build_emission_frame(const ParticleGeneratorState& state) {
    EmissionFrame frame{geometry::identity_quaternion(), {}};
    if (state.emitter_present != 0) {
        frame = {state.emitter_rotation, state.emitter_position};
    }
    if (state.space_present != 0) {
        const Quaternion inverse = geometry::conjugate(state.space_rotation);
        frame = {inverse * frame.rotation, geometry::rotate(inverse, frame.origin - state.space_position)};
    }
    return frame;
}

PointSampler choose_sampler(const ParticleDescription& params, uint32_t burst_total, core::RandomGenerator& random) {
    PointSampler sampler;
    sampler.extents = params.shape_extents;
    const auto shape = static_cast<EmissionShape>(params.emission_shape);
    // Drawn once here, so sample_points makes no further shape draws for this burst.
    if (params.one_point_per_burst != 0) {
        sampler.kind = SamplerKind::FixedPoint;
        sampler.fixed_point = sample_shape_point(get_table_sampler(params), sampler.extents, random);
        return sampler;
    }
    // A burst total of 0 must not reach the grid: the place would divide by it and the row loop in
    // sample_points would never end.
    if (params.grid_count != 0 && (shape == EmissionShape::Box || shape == EmissionShape::Cylinder) &&
        burst_total != 0) {
        sampler.kind = shape == EmissionShape::Box ? SamplerKind::BoxGrid : SamplerKind::CylinderGrid;
        sampler.grid_count = params.grid_count;
        // Starting half a step in centres the points of a row. With 10 particles in 2 rows the
        // accumulator runs 1, 3, 5, 7, 9, then 11 wraps to 1 in the next row: 5 per row at places
        // 0.1 to 0.9.
        sampler.accumulator = static_cast<float>(params.grid_count) * 0.5f;
        choose_grid_axes(sampler.extents, sampler.major_axis, sampler.minor_axis);
        return sampler;
    }
    sampler.kind = get_table_sampler(params);
    return sampler;
}

// burst_total is the size of the whole burst, not of this batch, and the sampler is changed in
// place; otherwise each batch would begin the grid again.
void sample_points(PointSampler& sampler, uint32_t burst_total, Vector3* points, uint32_t count,
                   core::RandomGenerator& random) {
    for (uint32_t index = 0; index < count; ++index) {
        switch (sampler.kind) {
        case SamplerKind::FixedPoint:
            points[index] = sampler.fixed_point;
            break;
        case SamplerKind::BoxGrid:
        case SamplerKind::CylinderGrid: {
            points[index] = sample_grid_point(sampler, burst_total);
            const auto total = static_cast<float>(burst_total);
            sampler.accumulator += static_cast<float>(sampler.grid_count);
            // A loop, because with more rows than particles one step can cross several rows.
            while (sampler.accumulator >= total) {
                sampler.accumulator -= total;
                ++sampler.row;
            }
            break;
        }
        default:
            points[index] = sample_shape_point(sampler.kind, sampler.extents, random);
            break;
        }
    }
}

// fraction is the particle's place in the burst and matters only for ConeSurfaceEven. The cone
// surface modes tilt the direction by the spread and then swing it around the original axis.
Vector3 sample_direction(const ParticleDescription& params, float fraction, core::RandomGenerator& random) {
    const Vector3& d = params.direction;
    const float spread = params.spread;
    const auto mode = static_cast<DirectionMode>(params.direction_mode);
    if (mode == DirectionMode::InsideCone) {
        if (spread >= 0.5f) {
            return core::random_unit_vector3(random);
        }
        return core::random_direction_in_cone(spread, random, d);
    }
    if (mode != DirectionMode::ConeSurfaceRandom && mode != DirectionMode::ConeSurfaceEven) {
        return {};
    }
    // Drops the smallest component and swaps the other two with one sign changed, which gives a
    // right angle to d. Leaving out the smallest keeps the vector well away from zero length
    // before it is normalised. Ties fall to the last branch: 0, 1, 0 gives -1, 0, 0.
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    Vector3 perpendicular;
    if (ax <= ay && ax < az) {
        perpendicular = {0, d.z, -d.y};
    } else if (ay < ax && ay < az) {
        perpendicular = {-d.z, 0, d.x};
    } else {
        perpendicular = {-d.y, d.x, 0};
    }
    perpendicular = geometry::normalize(perpendicular);
    const Vector3 tilted = geometry::rotate(turn_about(perpendicular, spread), d);
    const float around = mode == DirectionMode::ConeSurfaceRandom ? random.next_float() : fraction;
    return geometry::rotate(turn_about(d, around), tilted);
}

// Returns how many particles were made; fewer than count means the pool ran out. first_index
// carries the place in the burst across batches, so even spacing runs on instead of starting over.
uint32_t create_particles(ParticleGeneratorState& state, ParticlePool& pool, const EmissionFrame& frame,
                          const Vector3* points, uint32_t first_index, uint32_t burst_total, uint32_t count,
                          core::RandomGenerator& random) {
    const ParticleDescription& p = state.params;
    for (uint32_t index = 0; index < count; ++index) {
        Particle* const particle = pool.take_particle();
        if (particle == nullptr) {
            return index;
        }
        // New particles go to the front of the generator's list, so the latest one leads it.
        particle->next = state.particles;
        state.particles = particle;
        ++state.particle_count;

        // The draws down to animation_time run in a fixed order, some only when their option is
        // set. Moving one changes every later value for the same random sequence.
        const uint32_t lifetime = draw_in_range(p.lifetime, p.lifetime_range, random);
        const uint32_t start_color =
            pick_color_between(p.start_color, p.start_color_2, p.uniform_color_blend != 0, random);
        const uint32_t end_color = pick_color_between(p.end_color, p.end_color_2, p.uniform_color_blend != 0, random);
        uint32_t fade_in = draw_in_range(p.fade_in, p.fade_in_range, random);
        uint32_t fade_out = draw_in_range(p.fade_out, p.fade_out_range, random);
        const float fraction = static_cast<float>(first_index + index) / static_cast<float>(burst_total);
        const Vector3 direction = sample_direction(p, fraction, random);
        const float speed = draw_in_range(p.speed, p.speed_range, random);
        const float size = draw_in_range(p.size, p.size_range, random);
        float growth = draw_in_range(p.growth, p.growth_range, random);
        const float size_rate = draw_in_range(p.size_rate, p.size_rate_range, random);
        const float rotation = draw_in_range(p.rotation, p.rotation_range, random);
        float spin = draw_in_range(p.spin, p.spin_range, random);
        if (p.random_spin_direction != 0 && random.next_bool()) {
            spin = -spin;
        }
        const float restitution = draw_in_range(p.restitution, p.restitution_range, random);
        const float animation_time =
            p.animation_random_start != 0 ? random.next_float_inclusive() * p.animation_duration : 0.0f;

        // Fades longer than the life share it in their own proportion.
        const uint64_t fades = static_cast<uint64_t>(fade_in) + fade_out;
        if (lifetime < fades) {
            fade_in = static_cast<uint32_t>(
                std::floor(static_cast<double>(fade_in) / static_cast<double>(fades) * lifetime + 0.5));
            // Taken as the remainder, so both fades add up to the lifetime exactly despite
            // rounding. Lifetime 100 with fades 150 and 50 gives 75 and 25.
            fade_out = lifetime - fade_in;
        }
        // The logarithm below needs a positive value.
        if (growth < geometry::tiny) {
            growth = geometry::tiny;
        }
        particle->lifetime = lifetime;
        particle->age = 0;
        particle->start_color = start_color;
        particle->end_color = end_color;
        particle->color = start_color;
        particle->fade_in = fade_in;
        particle->fade_out = fade_out;
        // A position is rotated and moved, a velocity only rotated, as it has no place.
        particle->position = geometry::rotate(frame.rotation, points[index]) + frame.origin;
        particle->velocity = geometry::rotate(frame.rotation, direction * speed);
        particle->size = size;
        particle->growth = growth;
        particle->log_growth = std::log(growth);
        particle->size_rate = size_rate;
        particle->rotation = rotation;
        particle->spin = spin;
        particle->restitution = restitution;
        particle->animation_time = animation_time;
        particle->immortal = p.immortal_particles;
    }
    return count;
}

void emit_burst(ParticleGeneratorState& state, ParticlePool& pool, uint32_t count, core::RandomGenerator& random) {
    const ParticleDescription& p = state.params;
    // The count goes up before any particle is taken, so a burst cut short by an empty pool still
    // uses up one of the limit. With a limit of 3 the fourth call does nothing.
    if (p.burst_limit != 0 && state.burst_count >= p.burst_limit) {
        return;
    }
    ++state.burst_count;
    const EmissionFrame frame = build_emission_frame(state);
    PointSampler sampler = choose_sampler(p, count, random);
    Vector3 points[particle_emission_batch];
    for (uint32_t first = 0; first < count; first += particle_emission_batch) {
        // The last batch takes what is left, so points is never filled past its end.
        const uint32_t batch = count - first < particle_emission_batch ? count - first : particle_emission_batch;
        sample_points(sampler, count, points, batch, random);
        // A short batch means the pool is empty, so further batches could only fail as well.
        if (create_particles(state, pool, frame, points, first, count, batch, random) < batch) {
            return;
        }
    }
}

}  // namespace zolt::renderer

/*
 * Decides whether a directional light's pass can be skipped because the mesh part's whole cone of
 * normals points away from the light. The checks run from the request's own fields, through the
 * shader pass record and its normal fibre, to the cone itself. A failure at any step answers
 * false, which keeps the pass. The cone's axis is turned by the request's rotation before it is
 * compared with the light direction, and true answers are tallied in a counter.
 */
#include "zolt/renderer/batcher/light_facing.h"

#include <cmath>
#include <numbers>

#include "libs/geometry/matrix.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/batcher/draw_request.h"
#include "zolt/renderer/batcher/normal_cone.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_pass_marks.h"
#include "zolt/renderer/shaders/shader_library_data.h"

namespace zolt::renderer {

namespace {

namespace library = shader_library;

// Beyond a right angle by this much (radians): far more than the rounding
// of the placement's rotation and of the pixel's interpolation.
constexpr double facing_margin = 0.01;

// Counts answers, not distinct passes: asking twice about the same pass raises it twice. It has no
// lock or atomic, so it relies on staying on one thread.
uint64_t passes_left_out = 0;

// The source words of the pass's normal fibre and of its index fibre.
bool find_normal_fibre(const RenderRequest& request, const library::ShaderPass& pass, uint32_t* normal_word,
                       uint32_t* index_word) {
    // The table is indexed by fibre tag and gives the word that describes each source fibre.
    const auto& tags = request.material->effective_fibre_tags;
    const library::ShaderLibraryHeader& header = library::get_library_header();
    for (uint32_t index = 0; index < pass.fibre_binding_count; ++index) {
        const auto binding = library::read_record<library::FibreBinding>(header.fibre_bindings,
                                                                         pass.first_fibre_binding + index);
        // The upper bits of the attribute target hold its class. The tag's range is checked here
        // because the tag indexes the table just below.
        if (binding.attribute_target >> library::attribute_target_class_shift !=
                static_cast<uint32_t>(FibreTargetKind::normal) ||
            binding.fibre_tag >= tags.count) {
            continue;
        }
        *normal_word = tags.data[binding.fibre_tag];
        *index_word = tags.data[library::index_fibre_tag];
        // The first normal binding found settles the answer; later ones are not looked at. A zero
        // word means no fibre, and only three- or four-float normals are accepted. Both outputs
        // are written even when the answer is false, so use them only after true.
        const auto source = static_cast<FibreSourceFormat>((*normal_word & fibre_format_source_mask) >>
                                                           fibre_format_source_shift);
        return *normal_word != 0 && *index_word != 0 &&
               (source == FibreSourceFormat::float_3 || source == FibreSourceFormat::float_4);
    }
    return false;
}

// The cone's axis in the world, as the placement's rotation turns the
// normals the shaders read; false for a rotation that is not one.
bool turn_axis(const RenderRequest& request, const NormalCone& cone, geometry::Vector3* out) {
    // The norm is the squared length, so quaternions about 0.71 to 1.41 long pass. That much drift
    // is harmless to the axis, which is brought back to unit length below.
    const geometry::Quaternion& q = request.rotation;
    const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!geometry::is_finite(q) || norm < 0.5f || norm > 2.0f) {
        return false;
    }
    const geometry::Vector3 turned = geometry::transform_direction(cone.axis, geometry::make_rotation_matrix(q));
    const float length = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z);
    // Negated so that a NaN length fails as well as a zero one.
    if (!(length > 0.0f)) {
        return false;
    }
    *out = {turned.x / length, turned.y / length, turned.z / length};
    return true;
}

}  // namespace

bool pass_adds_nothing(const RenderRequest& request, uint32_t slot, uint32_t setup,
                       const geometry::Vector3& towards_light) {
    // Scaled and mirrored placements keep their passes; without the object
    // transform hook the shaders' placement is not the request's rotation.
    if (request.mesh == nullptr || request.streams == nullptr || request.material == nullptr ||
        request.scale_value != 1.0f || render_view_hooks.get_normal_cone == nullptr ||
        render_view_hooks.set_object_matrix == nullptr) {
        return false;
    }
    // The light vector need not be a unit vector, as the cosine is divided by this length. One
    // shorter than 1e-6 has no usable direction.
    const double light_length = std::sqrt(double{towards_light.x} * towards_light.x +
                                          double{towards_light.y} * towards_light.y +
                                          double{towards_light.z} * towards_light.z);
    if (!std::isfinite(light_length) || light_length < 1e-6) {
        return false;
    }
    library::ShaderSetup found;
    // Exactly one shader pass is required, because only the first is examined and it could not
    // vouch for others.
    if (!find_request_setup(request, slot, setup, &found, nullptr) || found.shader_pass_count != 1) {
        return false;
    }
    const auto pass =
        library::read_record<library::ShaderPass>(library::get_library_header().shader_passes, found.first_shader_pass);
    uint32_t normal_word = 0;
    uint32_t index_word = 0;
    if (!library::is_facing_light_pass(pass) || !find_normal_fibre(request, pass, &normal_word, &index_word)) {
        return false;
    }
    NormalCone cone;
    geometry::Vector3 axis;
    // The order matters: the hook fills the cone whose axis turn_axis then reads.
    if (!render_view_hooks.get_normal_cone(request, normal_word, index_word, &cone) ||
        !turn_axis(request, cone, &axis)) {
        return false;
    }
    const double cosine =
        (axis.x * double{towards_light.x} + axis.y * double{towards_light.y} + axis.z * double{towards_light.z}) /
        light_length;
    // Rounding can push a cosine slightly past 1 or -1, where acos returns NaN, so it is clamped
    // first.
    const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, cosine)));
    const double spread = std::acos(std::fmax(-1.0, std::fmin(1.0, double{cone.spread_cosine})));
    // The angle less the spread is that of the cone's normal nearest the light. With a spread of
    // 30 degrees (0.524) and an axis 130 degrees away (2.269), it is 1.745, above the limit of
    // 1.581, so the pass is left out. At 115 degrees it is 1.484 and the pass stays.
    if (angle - spread <= std::numbers::pi / 2 + facing_margin) {
        return false;
    }
    ++passes_left_out;
    return true;
}

uint64_t get_passes_left_out() {
    return passes_left_out;
}

}  // namespace zolt::renderer

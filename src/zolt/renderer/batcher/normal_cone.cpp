/*
 * Finds the cone in two passes over the indexed normals: the first sums them as unit vectors and
 * takes the sum's direction as the axis, the second finds the smallest cosine to that axis. The
 * result is written only on success, so a caller's cone is unchanged when the answer is false.
 */
#include "zolt/renderer/batcher/normal_cone.h"

#include <cmath>
#include <cstring>

namespace zolt::renderer {

namespace {

bool read_unit_normal(const uint8_t* vertices, uint32_t vertex_bytes, uint32_t stride, uint32_t normal_offset,
                      uint16_t index, double out[3]) {
    // Worked out in 64 bits so that a large stride cannot wrap past the bounds test. Index 2 with
    // stride 32 and offset 12 starts at 76 and needs 88 bytes.
    const uint64_t start = uint64_t{index} * stride + normal_offset;
    if (start + 3 * sizeof(float) > vertex_bytes) {
        return false;
    }
    float values[3];
    std::memcpy(values, vertices + start, sizeof values);
    const double length = std::sqrt(double{values[0]} * values[0] + double{values[1]} * values[1] +
                                    double{values[2]} * values[2]);
    if (!std::isfinite(length) || length < 1e-6) {
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        out[axis] = values[axis] / length;
    }
    return true;
}

}  // namespace

bool make_normal_cone(const uint8_t* vertices, uint32_t vertex_bytes, uint32_t stride, uint32_t normal_offset,
                      const uint16_t* indices, uint32_t count, NormalCone* out) {
    if (count == 0 || stride == 0) {
        return false;
    }
    double sum[3] = {};
    for (uint32_t k = 0; k < count; ++k) {
        double normal[3];
        if (!read_unit_normal(vertices, vertex_bytes, stride, normal_offset, indices[k], normal)) {
            return false;
        }
        for (int axis = 0; axis < 3; ++axis) {
            sum[axis] += normal[axis];
        }
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Opposite normals cancel and leave no axis; the threshold grows with count as the sum does.
    if (length < 1e-6 * count) {
        return false;
    }
    const double axis[3] = {sum[0] / length, sum[1] / length, sum[2] / length};
    double smallest = 1.0;
    for (uint32_t k = 0; k < count; ++k) {
        double normal[3];
        // The answer can be ignored: the first loop has already read each of these normals with
        // success.
        read_unit_normal(vertices, vertex_bytes, stride, normal_offset, indices[k], normal);
        smallest = std::fmin(smallest, normal[0] * axis[0] + normal[1] * axis[1] + normal[2] * axis[2]);
    }
    // Normals along x and y give an axis halfway between them and a cosine of about 0.707, which
    // passes.
    if (smallest <= 0.0) {
        return false;
    }
    out->axis = {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])};
    out->spread_cosine = static_cast<float>(smallest);
    return true;
}

}  // namespace zolt::renderer

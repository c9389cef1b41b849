#pragma once
// Generated navigation meshes for the query tests, the Detour comparisons
// and the benchmarks: a grid of squares cut into two triangles each over a
// gently rolling floor, with some squares left out as holes, and a small
// fixture of two stacked floors.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zolt/navigation/navigation_mesh_builder.h"

namespace zolt::test {

inline float get_rolling_height(float x, float y) {
    return 0.3f * std::sin(0.37f * x) + 0.2f * std::cos(0.29f * y);
}

struct GridMeshShape {
    uint32_t columns = 10;
    uint32_t rows = 10;
    float spacing = 1.0f;
    // Chance that a square is a hole.
    float hole_chance = 0.1f;
    uint32_t seed = 1;
    bool rolling = true;
    float cell_size = 2.0f;
};

inline navigation::NavigationMeshDescription make_grid_navigation_mesh(const GridMeshShape& shape) {
    navigation::NavigationMeshDescription mesh;
    mesh.cell_size = shape.cell_size;
    for (uint32_t y = 0; y <= shape.rows; ++y) {
        for (uint32_t x = 0; x <= shape.columns; ++x) {
            const float px = float(x) * shape.spacing, py = float(y) * shape.spacing;
            mesh.vertices.push_back({px, py, shape.rolling ? get_rolling_height(px, py) : 0.0f});
        }
    }
    std::mt19937 random(shape.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto vertex = [&](uint32_t x, uint32_t y) { return y * (shape.columns + 1) + x; };
    for (uint32_t y = 0; y < shape.rows; ++y) {
        for (uint32_t x = 0; x < shape.columns; ++x) {
            if (unit(random) < shape.hole_chance) {
                continue;
            }
            const uint32_t a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x + 1, y + 1), d = vertex(x, y + 1);
            if (((x + y) & 1u) == 0) {
                mesh.polygons.push_back({{a, b, c}, 0});
                mesh.polygons.push_back({{a, c, d}, 0});
            } else {
                mesh.polygons.push_back({{a, b, d}, 0});
                mesh.polygons.push_back({{b, c, d}, 0});
            }
        }
    }
    return mesh;
}

inline std::vector<uint8_t> build_mesh_bytes(uint32_t number, const navigation::NavigationMeshDescription& mesh) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!navigation::build_navigation_mesh(number, mesh, &bytes, &error)) {
        bytes.clear();
    }
    return bytes;
}

// Two square floors of 4 x 4, at z 0 and z 3, over the same ground, each a
// single quad.
inline navigation::NavigationMeshDescription make_stacked_floors() {
    navigation::NavigationMeshDescription mesh;
    for (float z : {0.0f, 3.0f}) {
        const auto base = static_cast<uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({0, 0, z});
        mesh.vertices.push_back({4, 0, z});
        mesh.vertices.push_back({4, 4, z});
        mesh.vertices.push_back({0, 4, z});
        mesh.polygons.push_back({{base, base + 1, base + 2, base + 3}, 0});
    }
    return mesh;
}

}  // namespace zolt::test

// One view's pass over 1000 sprites spread before a camera: the sprite
// server's walk with its distance fades, near shrink, roll, culling and
// corner maths, against a plain loop computing the same corners from an
// array of the same records. The sprites have no material, so neither side
// appends to the quad batcher, which needs a GL context.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "libs/geometry/culling.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/view/visibility_context.h"

namespace {

using namespace zolt;
using geometry::Vector3;

constexpr uint32_t sprite_count = 1000;

// Holds the scene that both benchmarks use, so they see the same positions and the same camera.
// Placements are registered before the sprites that refer to them, and the destructor unregisters
// in the opposite order.
struct SpriteField {
    SpriteField() {
        core::placement_server.register_server();
        renderer::sprite_server.register_server();
        for (uint32_t index = 0; index < sprite_count; ++index) {
            auto* const sprite = static_cast<renderer::Sprite*>(renderer::sprite_server.create_object_internal(0));
            core::Placement* const placement = core::placement_server.create_placement();
            // Lays out 25 rows of 40: x runs from -20 to 19, y from 5 to 53 in steps of 2, and z
            // cycles through -3 to 3. The rows therefore cover the near shrink, full size and far
            // fade ranges set below.
            const Vector3 position{static_cast<float>(index % 40) - 20, 5 + static_cast<float>(index / 40) * 2,
                                   static_cast<float>(index % 7) - 3};
            placement->set_world_position(position);
            positions.push_back(position);
            set_word(*sprite, renderer::sprite_property::placement, placement->get_handle());
            set_real(*sprite, renderer::sprite_property::width, 1);
            set_real(*sprite, renderer::sprite_property::height, 1);
            // The plain loop repeats these settings as literals (30, 50, 8 and 0.01, and a half
            // size of 0.5), so a change here has to be made there too.
            set_real(*sprite, renderer::sprite_property::far_fade_start, 30);
            set_real(*sprite, renderer::sprite_property::far_fade_end, 50);
            set_real(*sprite, renderer::sprite_property::near_shrink_distance, 8);
            set_real(*sprite, renderer::sprite_property::roll_rate, 0.01f);
        }
        // Runs once outside the timing, after all properties are set; the benchmark then times
        // queue_sprites alone.
        renderer::sprite_server.update();
        renderer::CameraSnapshot camera;
        camera.valid = 1;
        camera.rotation = geometry::identity_quaternion();
        camera.horizontal_field_of_view = 0.25f;
        camera.near = 0.1f;
        camera.far = 100;
        context.target_width = 1280;
        context.target_height = 720;
        context.set_screen_rectangle(1, {0, 0, 0}, {1280, 720, 0});
        context.set_camera_view(camera);
    }
    ~SpriteField() {
        renderer::sprite_server.unregister_server();
        core::placement_server.unregister_server();
    }
    static void set_word(renderer::Sprite& sprite, uint32_t id, uint32_t value) {
        core::Property given;
        given.set_u32(id, value);
        sprite.set_property(id, given);
    }
    static void set_real(renderer::Sprite& sprite, uint32_t id, float value) {
        core::Property given;
        given.set_float(id, value);
        sprite.set_property(id, given);
    }

    // Copies of the placements' positions, which let the plain loop read a flat array without
    // going through any server.
    std::vector<Vector3> positions;
    renderer::VisibilityContext context;
};

void sprite_queue_zolt(benchmark::State& state) {
    SpriteField field;
    for (auto _ : state) {
        renderer::sprite_server.queue_sprites(field.context, 0, 0, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sprite_count);
}

void sprite_queue_plain_loop(benchmark::State& state) {
    SpriteField field;
    const renderer::VisibilityContext& view = field.context;
    // Each sprite owns four fixed slots. A skipped sprite leaves its slots as they were, so the
    // output is not compacted.
    std::vector<Vector3> corners(field.positions.size() * 4);
    for (auto _ : state) {
        for (size_t index = 0; index < field.positions.size(); ++index) {
            const Vector3 to = field.positions[index] - view.eye;
            const float depth = geometry::dot(to, view.axes.forward);
            const float dist = geometry::length(to);
            // The distance is never less than the depth along a unit axis, so a sprite rejected
            // here would have faded out completely anyway.
            if (depth > 50) {
                continue;
            }
            // Fades linearly with distance from 30 to 50: at 40 it is (50 - 40) / 20 = 0.5.
            const float fade = dist >= 30 ? std::clamp((50 - dist) / 20, 0.0f, 1.0f) : 1.0f;
            float half = 0.5f;
            // Shrinks smoothly towards the camera. At depth 4 the factor is (16 - 4) * 4 / 64 =
            // 0.75, and at 8 it reaches exactly 1, so there is no jump in size at the limit.
            if (depth < 8) {
                half *= (16 - depth) * depth / 64;
            }
            Vector3 sphere = field.positions[index];
            // The frustum test takes the radius from w.
            sphere.w = half;
            if (fade <= 0 || !geometry::sphere_in_frustum(sphere, view.frustum.planes)) {
                continue;
            }
            // The roll is 0.01 turns per unit of depth, so a sprite at depth 25 is turned by a
            // quarter.
            const float angle = 6.2831853f * 0.01f * depth;
            // u and v are the camera's right and up axes turned by the roll and scaled to half the
            // sprite's size, so they stay perpendicular.
            const Vector3 u = (view.axes.right * std::cos(angle) + view.axes.up * std::sin(angle)) * half;
            const Vector3 v = (view.axes.up * std::cos(angle) - view.axes.right * std::sin(angle)) * half;
            Vector3* const out = &corners[index * 4];
            // The corners go round the quad: -u-v, -u+v, +u+v, +u-v.
            out[0] = field.positions[index] - (v + u);
            out[1] = field.positions[index] + (v - u);
            out[2] = field.positions[index] + (v + u);
            out[3] = field.positions[index] - (v - u);
        }
        // Makes the corners count as used, so the compiler cannot drop the loop that writes them.
        benchmark::DoNotOptimize(corners.data());
        benchmark::ClobberMemory();
    }
    // Counts culled sprites too, as the other benchmark does, so the rates compare whole passes.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sprite_count);
}

BENCHMARK(sprite_queue_zolt)->Name("sprite_queue/zolt/1000_sprites")->Unit(benchmark::kMicrosecond);
BENCHMARK(sprite_queue_plain_loop)->Name("sprite_queue/plain_loop/1000_sprites")->Unit(benchmark::kMicrosecond);

}  // namespace

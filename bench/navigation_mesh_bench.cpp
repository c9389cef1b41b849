// The navigation mesh queries on a generated floor of about 10000 triangles
// (a 71 x 71 grid of squares, a tenth of them holes) beside Detour's
// equivalents on the same geometry: locating a point (findNearestPoly with
// a tiny box), the nearest place in a box of half size 2 and 20
// (findNearestPoly), and straight walks of up to 30 units between located
// places (raycast from a known polygon). Reported per query, over 1024
// seeded queries taken in turn.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "support/detour_mesh.h"
#include "support/navigation_mesh_fixtures.h"

namespace zolt {
namespace {

// Being a power of two, it divides the range of the 32-bit counters below, so the turn of queries
// stays in step even when a counter wraps to zero.
constexpr uint32_t query_count = 1024;

// The floor, the Detour mesh and the seeded queries shared by all the benchmarks here. The surface
// holds pointers into bytes, states and marks, so those vectors must not be resized and the object
// must not be copied once it is built.
struct BenchFloor {
    BenchFloor() {
        bytes = test::build_mesh_bytes(0, test::make_grid_navigation_mesh({71, 71, 1.0f, 0.1f, 17, false}));
        surface.view = navigation::NavigationMeshView(bytes.data());
        // One byte for each triangle, all zero; the marks get the same length.
        states.assign(surface.view.get_triangle_count(), 0);
        marks.assign(states.size(), 0);
        surface.states = states.data();
        surface.marks = marks.data();
        // Built from the same view as the engine's surface, so that both sides search the same
        // geometry.
        detour.build(surface.view);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> range(0, 71), lift(0, 0.2f), length(5, 30), angle(0, 6.2831853f);
        while (points.size() < query_count) {
            // These points are not tested against the mesh, so some may lie over a hole and find
            // nothing; that case is part of the measurement. Values in braces are evaluated from
            // left to right, which fixes the order of the draws.
            points.push_back({range(random), range(random), lift(random)});
        }
        // Draws candidates until enough are usable. One is dropped when either end finds no
        // triangle or when Detour finds no polygon at the start. For example x = 60 with a length
        // of 30 at angle 0 ends at x = 90, beyond the 71 units the points are drawn from.
        while (walks.size() < query_count) {
            const float x = range(random), y = range(random), a = angle(random), d = length(random);
            const navigation::MeshHit from = navigation::locate(surface, {x, y, 0.1f});
            const navigation::MeshHit to =
                navigation::locate(surface, {x + d * std::cos(a), y + d * std::sin(a), 0.1f});
            dtPolyRef ref = 0;
            geometry::Vector3 on;
            if (from.triangle == navigation::no_triangle || to.triangle == navigation::no_triangle ||
                !detour.find_nearest(from.position, 0.01f, 1.0f, &on, &ref)) {
                continue;
            }
            walks.push_back({from, to, ref});
        }
    }

    struct Walk {
        navigation::MeshHit from, to;
        // Found in advance so that the raycast starts from a known polygon, just as the engine's
        // walk starts from a known triangle.
        dtPolyRef detour_start;
    };
    std::vector<uint8_t> bytes, states, marks;
    navigation::MeshSurface surface;
    test::DetourMesh detour;
    std::vector<geometry::Vector3> points;
    std::vector<Walk> walks;
};

BenchFloor& get_floor() {
    // Built on the first call and kept for the rest of the run. The benchmarks call this ahead of
    // their timed loops, so the building is not measured.
    static BenchFloor floor;
    return floor;
}

void locate_zolt(benchmark::State& state) {
    BenchFloor& floor = get_floor();
    uint32_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(navigation::locate(floor.surface, floor.points[next++ % query_count]));
    }
}

void locate_detour(benchmark::State& state) {
    BenchFloor& floor = get_floor();
    uint32_t next = 0;
    geometry::Vector3 on;
    for (auto _ : state) {
        // A box of 0.01 to the side turns the nearest search into a lookup of the polygon at the
        // point itself, which is what locate answers.
        benchmark::DoNotOptimize(floor.detour.find_nearest(floor.points[next++ % query_count], 0.01f, 1.0f, &on));
    }
}

void nearest_zolt(benchmark::State& state) {
    BenchFloor& floor = get_floor();
    // The half size comes from the registered argument, 2 or 20, and the Detour benchmark reads it
    // the same way.
    const auto half = static_cast<float>(state.range(0));
    uint32_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            navigation::find_nearest_in_box(floor.surface, floor.points[next++ % query_count], half, 10, 255));
    }
}

void nearest_detour(benchmark::State& state) {
    BenchFloor& floor = get_floor();
    const auto half = static_cast<float>(state.range(0));
    uint32_t next = 0;
    geometry::Vector3 on;
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor.detour.find_nearest(floor.points[next++ % query_count], half, 10, &on));
    }
}

void walk_zolt(benchmark::State& state) {
    BenchFloor& floor = get_floor();
    uint32_t next = 0;
    for (auto _ : state) {
        const BenchFloor::Walk& walk = floor.walks[next++ % query_count];
        benchmark::DoNotOptimize(navigation::walk_straight(floor.surface, walk.from.triangle, walk.from.position,
                                                           walk.to.triangle, walk.to.position, false));
    }
}

void walk_detour(benchmark::State& state) {
    BenchFloor& floor = get_floor();
    uint32_t next = 0;
    dtPolyRef path[256];
    for (auto _ : state) {
        const BenchFloor::Walk& walk = floor.walks[next++ % query_count];
        // Detour takes y as the height while the engine uses z, so the last two coordinates change
        // places.
        const float start[3] = {walk.from.position.x, walk.from.position.z, walk.from.position.y};
        const float end[3] = {walk.to.position.x, walk.to.position.z, walk.to.position.y};
        float t = 0, normal[3];
        int count = 0;
        // The path array has room for 256 polygons, and the last argument keeps the raycast from
        // writing more.
        floor.detour.get_query()->raycast(walk.detour_start, start, end, &floor.detour.get_filter(), &t, normal, path,
                                          &count, 256);
        benchmark::DoNotOptimize(t);
    }
}

BENCHMARK(locate_zolt)->Name("navigation_locate/zolt");
BENCHMARK(locate_detour)->Name("navigation_locate/detour");
BENCHMARK(nearest_zolt)->Name("navigation_nearest_in_box/zolt")->Arg(2)->Arg(20);
BENCHMARK(nearest_detour)->Name("navigation_nearest_in_box/detour")->Arg(2)->Arg(20);
BENCHMARK(walk_zolt)->Name("navigation_walk_straight/zolt");
BENCHMARK(walk_detour)->Name("navigation_walk_straight/detour");

}  // namespace
}  // namespace zolt

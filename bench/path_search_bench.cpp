// Path queries on a 100 x 100 floor with box obstacles: the engine's
// best-first search over a graph of one node per free cell (four-way
// neighbours, about 10000 nodes), beside a plain binary-heap A* over the
// same graph and beside Detour's findPath + findStraightPath on a mesh of
// the same floor (two triangles per free cell). 200 seeded queries between
// reachable cells, taken in turn; reported per query.
#include <benchmark/benchmark.h>

#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "support/detour_mesh.h"
#include "support/navigation_mesh_fixtures.h"
#include "zolt/navigation/navigation_graph.h"
#include "zolt/navigation/path_search.h"

namespace zolt {
namespace {

// Cells are numbered row by row as y * side + x, so cell 205 is x = 5, y = 2.
constexpr uint32_t side = 100;
constexpr uint32_t bench_query_count = 200;
// Points a route may have; a route on the floor has at most one a cell.
constexpr uint32_t route_capacity = side * side;

// The floor, its graph and mesh, the queries and both searches' working memory. The constructor's
// order matters: graph and mesh read blocked, the flood reads the links from build_graph, and the
// queries need the components. The graph itself is the engine's global one, so only one maze can
// be in use at a time.
struct BenchMaze {
    BenchMaze() {
        std::mt19937 random(11);
        // A corner is at most 92 and a size at most 7, so a box ends at 99 at the latest and never
        // leaves the floor. Boxes may overlap.
        std::uniform_int_distribution<uint32_t> corner(0, side - 8), size(2, 7);
        blocked.assign(side * side, false);
        for (int box = 0; box < 60; ++box) {
            const uint32_t x0 = corner(random), y0 = corner(random), w = size(random), h = size(random);
            for (uint32_t y = y0; y < y0 + h; ++y) {
                for (uint32_t x = x0; x < x0 + w; ++x) {
                    blocked[y * side + x] = true;
                }
            }
        }
        build_graph();
        build_mesh();
        component.assign(side * side, -1);
        int next = 0;
        // Gives each connected group of free cells its own number; -1 marks cells not reached yet,
        // and blocked cells keep it.
        for (uint32_t c = 0; c < side * side; ++c) {
            if (!blocked[c] && component[c] < 0) {
                flood(c, next++);
            }
        }
        std::uniform_int_distribution<uint32_t> cell(0, side * side - 1);
        // Draws pairs until enough are usable: different free cells in one component, so every
        // query has a route. The same pair may come up twice.
        while (queries.size() < bench_query_count) {
            const uint32_t a = cell(random), b = cell(random);
            if (a != b && !blocked[a] && !blocked[b] && component[a] == component[b]) {
                queries.push_back({a, b});
            }
        }
    }

    geometry::Vector3 centre(uint32_t c) const { return {float(c % side) + 0.5f, float(c / side) + 0.5f, 0}; }

    void build_graph() {
        navigation::navigation_graph.clear();
        // Blocked cells keep a null node, which is how the linking below recognises them.
        nodes.assign(side * side, nullptr);
        out.assign(side * side, {});
        for (uint32_t c = 0; c < side * side; ++c) {
            if (!blocked[c]) {
                nodes[c] = navigation::navigation_graph.allocate_node();
                nodes[c]->position = centre(c);
            }
        }
        for (uint32_t c = 0; c < side * side; ++c) {
            const uint32_t right = c + 1, up = c + side;
            // Looking only right and up meets each neighbouring pair once. For cell 99, right is
            // 100, which starts the next row and is rejected by the remainder; for cell 9950, up
            // is 10050 and off the floor. The range test must come before nodes[n] is read.
            for (const uint32_t n : {right, up}) {
                if (nodes[c] == nullptr || n >= side * side || (n == right && right % side == 0) ||
                    nodes[n] == nullptr) {
                    continue;
                }
                // The cost equals the distance between the two centres, so the straight-line
                // heuristic never overestimates.
                navigation::navigation_graph.make_edge(nodes[c], nodes[n], true)->cost = 1.0f;
                // The peer's own adjacency list, kept in both directions; the flood uses it too.
                out[c].push_back(n);
                out[n].push_back(c);
            }
        }
    }

    void build_mesh() {
        navigation::NavigationMeshDescription mesh;
        mesh.cell_size = 2.0f;
        for (uint32_t y = 0; y <= side; ++y) {
            for (uint32_t x = 0; x <= side; ++x) {
                mesh.vertices.push_back({float(x), float(y), 0});
            }
        }
        // A row has one more vertex than cells, so the vertex at x = 0, y = 1 is number 101.
        const auto vertex = [](uint32_t x, uint32_t y) { return y * (side + 1) + x; };
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                if (blocked[y * side + x]) {
                    continue;
                }
                // The two triangles share the diagonal from the lower left to the upper right
                // corner, and both wind counter-clockwise seen from above.
                mesh.polygons.push_back({{vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1)}, 0});
                mesh.polygons.push_back({{vertex(x, y), vertex(x + 1, y + 1), vertex(x, y + 1)}, 0});
            }
        }
        // Kept in a member, since the view only points into it. It is declared before detour and
        // so is destroyed after it.
        bytes = test::build_mesh_bytes(0, mesh);
        detour.build(navigation::NavigationMeshView(bytes.data()));
    }

    void flood(uint32_t from, int id) {
        std::vector<uint32_t> stack{from};
        component[from] = id;
        while (!stack.empty()) {
            const uint32_t c = stack.back();
            stack.pop_back();
            for (const uint32_t n : out[c]) {
                if (component[n] < 0) {
                    // Marked when pushed rather than when popped, so no cell enters the stack
                    // twice.
                    component[n] = id;
                    stack.push_back(n);
                }
            }
        }
    }

    // The peer: A* with a binary heap and the same straight-line heuristic;
    // the route's points from the goal back, and the number of them (0 when
    // none).
    uint32_t find_with_binary_heap(uint32_t start, uint32_t goal, geometry::Vector3* points, uint32_t capacity,
                                   float* cost_out = nullptr) {
        g.assign(side * side, 1e30f);
        closed.assign(side * side, 0);
        // Old entries may stay: one is read only for a cell that this query has reached and
        // written. g and closed do need the reset, and its time is part of the query.
        came_from.resize(side * side);
        using Item = std::pair<float, uint32_t>;
        // std::greater puts the smallest estimate on top; equal estimates go by the lower cell
        // number.
        std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
        const geometry::Vector3 target = centre(goal);
        g[start] = 0;
        open.push({geometry::length(centre(start) - target), start});
        while (!open.empty()) {
            const uint32_t c = open.top().second;
            open.pop();
            // A cheaper way to a cell pushes a second entry instead of changing the first, so
            // outdated ones surface later and are dropped here.
            if (closed[c] != 0) {
                continue;
            }
            if (c == goal) {
                if (cost_out != nullptr) {
                    *cost_out = g[c];
                }
                uint32_t count = 0;
                // Follows came_from back to the start and writes both ends. A route of three moves
                // gives four points; a full buffer cuts off the start's side.
                for (uint32_t at = goal; count < capacity; at = came_from[at]) {
                    points[count++] = centre(at);
                    if (at == start) {
                        break;
                    }
                }
                return count;
            }
            closed[c] = 1;
            for (const uint32_t n : out[c]) {
                const float cost = g[c] + 1.0f;
                if (cost < g[n]) {
                    g[n] = cost;
                    came_from[n] = c;
                    open.push({cost + geometry::length(centre(n) - target), n});
                }
            }
        }
        return 0;
    }

    // The engine's search from one cell to another; the route's points
    // from the goal back, and the number of them (0 when none).
    uint32_t find_with_engine(uint32_t a, uint32_t b, geometry::Vector3* points, uint32_t capacity,
                              float* cost_out = nullptr) {
        search.open.clear();
        // The nodes are not reset between queries here; each search gets a new id instead,
        // counting from 1.
        search.id = ++search_id;
        search.goal_position = nodes[b]->position;
        // The goal is marked on the node itself, before the start is pushed, and unmarked after
        // the search so that the next query has only its own goal marked.
        nodes[b]->goal = 1;
        navigation::push_start(nodes[a], search);
        const navigation::GraphNode* const goal = navigation::step_search(0, search);
        nodes[b]->goal = 0;
        uint32_t count = 0;
        // Ends at the node without a predecessor. When no goal was returned the loop does not run,
        // and the count stays 0.
        for (const navigation::GraphNode* node = goal; node != nullptr && count < capacity; node = node->predecessor) {
            points[count++] = node->position;
        }
        if (cost_out != nullptr && goal != nullptr) {
            *cost_out = goal->g;
        }
        return count;
    }

    // Whether both searches find every query at the same cost.
    bool costs_agree() {
        std::vector<geometry::Vector3> points(route_capacity);
        for (const auto& [a, b] : queries) {
            // The starting values differ, so a query that neither search solves counts as a
            // disagreement.
            float engine = -1, peer = -2;
            find_with_engine(a, b, points.data(), route_capacity, &engine);
            find_with_binary_heap(a, b, points.data(), route_capacity, &peer);
            // Comparing floats exactly works here: each move costs 1, and a float holds whole
            // numbers of this size without rounding.
            if (engine != peer) {
                return false;
            }
        }
        return true;
    }

    std::vector<bool> blocked;
    std::vector<navigation::GraphNode*> nodes;
    std::vector<std::vector<uint32_t>> out;
    std::vector<int> component;
    std::vector<std::pair<uint32_t, uint32_t>> queries;
    std::vector<uint8_t> bytes;
    test::DetourMesh detour;
    std::vector<float> g;
    std::vector<uint8_t> closed;
    std::vector<uint32_t> came_from;
    navigation::SearchRecord search;
    uint32_t search_id = 0;
};

BenchMaze& get_maze() {
    // Built on the first call and shared by all three benchmarks, so they answer the same queries
    // on the same floor.
    static BenchMaze maze;
    return maze;
}

void path_search_zolt(benchmark::State& state) {
    BenchMaze& maze = get_maze();
    // Checked before the timed loop, so the comparison costs no measured time.
    if (!maze.costs_agree()) {
        state.SkipWithError("the engine and the binary heap found routes of different costs");
        return;
    }
    std::vector<geometry::Vector3> points(route_capacity);
    uint32_t next = 0;
    for (auto _ : state) {
        // Wraps around after the last query; the peers start at query 0 and go in the same order.
        const auto [a, b] = maze.queries[next++ % bench_query_count];
        benchmark::DoNotOptimize(maze.find_with_engine(a, b, points.data(), route_capacity));
        benchmark::ClobberMemory();
    }
}

void path_search_binary_heap(benchmark::State& state) {
    BenchMaze& maze = get_maze();
    std::vector<geometry::Vector3> points(route_capacity);
    uint32_t next = 0;
    for (auto _ : state) {
        const auto [a, b] = maze.queries[next++ % bench_query_count];
        benchmark::DoNotOptimize(maze.find_with_binary_heap(a, b, points.data(), route_capacity));
        benchmark::ClobberMemory();
    }
}

void path_search_detour(benchmark::State& state) {
    BenchMaze& maze = get_maze();
    uint32_t next = 0;
    // Three floats for each of at most 256 points. Detour's straight path lists corners rather
    // than every cell, so it needs far less room than route_capacity.
    float points[3 * 256];
    for (auto _ : state) {
        const auto [a, b] = maze.queries[next++ % bench_query_count];
        benchmark::DoNotOptimize(maze.detour.find_straight_path(maze.centre(a), maze.centre(b), points, 256));
    }
}

}  // namespace

BENCHMARK(path_search_zolt)->Name("path_search/zolt");
BENCHMARK(path_search_binary_heap)->Name("path_search/binary_heap");
BENCHMARK(path_search_detour)->Name("path_search/detour");

}  // namespace zolt

// The best-first search against a Dijkstra written here, on random graphs
// whose costs are at least the straight distance, with and without edges
// that fail their validation, and run in slices of 1, 10 and 100
// expansions; then the rules for stale edges, obstacles and ties.
#include "zolt/navigation/path_search.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <queue>
#include <random>
#include <vector>

#include "zolt/navigation/dynamic_obstacle.h"

namespace zolt::navigation {
namespace {

struct SearchEdge {
    uint32_t from, to;
    float cost;
    bool usable;
};

// Cheapest cost from any start to any goal over the usable edges; FLT_MAX
// when none is reachable.
float find_dijkstra_cost(uint32_t node_count, const std::vector<SearchEdge>& edges, const std::vector<uint32_t>& starts,
                         const std::vector<bool>& goals) {
    std::vector<std::vector<std::pair<uint32_t, float>>> out(node_count);
    for (const SearchEdge& e : edges) {
        if (e.usable) {
            out[e.from].push_back({e.to, e.cost});
        }
    }
    std::vector<double> best(node_count, 1e30);
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (uint32_t s : starts) {
        best[s] = 0;
        queue.push({0, s});
    }
    while (!queue.empty()) {
        const auto [d, n] = queue.top();
        queue.pop();
        if (d > best[n]) {
            continue;
        }
        if (goals[n]) {
            return static_cast<float>(d);
        }
        for (const auto& [to, cost] : out[n]) {
            if (d + cost < best[to]) {
                best[to] = d + cost;
                queue.push({best[to], to});
            }
        }
    }
    return FLT_MAX;
}

class PathSearchGraph : public ::testing::Test {
protected:
    void TearDown() override {
        search_.open.clear();
        navigation_graph.clear();
    }

    // Random points in a 20 x 20 x 2 box, each joined to a few near ones;
    // some edges one-way, some failing their walk test.
    void build(std::mt19937& random, uint32_t count, float failing_share) {
        navigation_graph.clear();
        nodes_.clear();
        edges_.clear();
        std::uniform_real_distribution<float> coordinate(0, 20), height(0, 2), unit(0, 1);
        for (uint32_t i = 0; i < count; ++i) {
            GraphNode* const node = navigation_graph.allocate_node();
            node->position = {coordinate(random), coordinate(random), height(random)};
            nodes_.push_back(node);
        }
        // Odd sizes are sparse, so that some goals cannot be reached.
        const int degree = count % 2 == 0 ? 4 : 1;
        for (uint32_t i = 0; i < count; ++i) {
            for (int k = 0; k < degree; ++k) {
                const uint32_t j = random() % count;
                if (j == i) {
                    continue;
                }
                const bool both = unit(random) < 0.7f;
                GraphEdge* const edge = navigation_graph.make_edge(nodes_[i], nodes_[j], both);
                edge->cost = geometry::length(nodes_[i]->position - nodes_[j]->position) * (1 + unit(random));
                // Nodes on no mesh fail every walk test.
                const bool fails = unit(random) < failing_share;
                edge->walk_test = fails ? 1 : 0;
                edge->walk_once = fails && unit(random) < 0.5f ? 1 : 0;
                edges_.push_back({i, j, edge->cost, !fails});
                if (both) {
                    edges_.push_back({j, i, edge->cost, !fails});
                }
            }
        }
    }

    // Runs one query to its end; the goal reached or null.
    GraphNode* run(const std::vector<uint32_t>& starts, const std::vector<uint32_t>& goals, uint32_t budget) {
        search_.open.clear();
        search_.id = ++search_id_;
        search_.goal_position = nodes_[goals[0]]->position;
        for (GraphNode* node : nodes_) {
            node->goal = 0;
            node->carried_mask = 0;
        }
        for (uint32_t g : goals) {
            nodes_[g]->goal = 1;
        }
        for (uint32_t s : starts) {
            push_start(nodes_[s], search_);
        }
        for (int calls = 0; calls < 1000000; ++calls) {
            if (GraphNode* const goal = step_search(budget, search_)) {
                return goal;
            }
            if (search_.open.empty()) {
                return nullptr;
            }
        }
        ADD_FAILURE() << "the search never ended";
        return nullptr;
    }

    // The route back to a start, checking that every step follows the edge
    // it names and adds up to the goal's cost.
    std::vector<GraphNode*> trace(GraphNode* goal) {
        std::vector<GraphNode*> route;
        double cost = 0;
        for (GraphNode* node = goal; node != nullptr; node = node->predecessor) {
            route.push_back(node);
            if (node->predecessor != nullptr) {
                const GraphEdge* const edge = node->reached_by->edge;
                EXPECT_TRUE((edge->a == node->predecessor && edge->b == node) ||
                            (edge->b == node->predecessor && edge->a == node));
                EXPECT_EQ(edge->walk_test == 1 && edge->closure == 0, false);
                cost += edge->cost;
            }
        }
        EXPECT_NEAR(cost, goal->g, 1e-3 * (1 + cost));
        return route;
    }

    std::vector<GraphNode*> nodes_;
    std::vector<SearchEdge> edges_;
    SearchRecord search_;
    uint32_t search_id_ = 0;
};

TEST_F(PathSearchGraph, FoundPathsCostWhatDijkstraFinds) {
    std::mt19937 random(17);
    int found = 0, unreachable = 0;
    for (const float failing : {0.0f, 0.25f}) {
        for (int graph = 0; graph < 30; ++graph) {
            build(random, 60 + random() % 200, failing);
            const auto count = static_cast<uint32_t>(nodes_.size());
            for (int query = 0; query < 15; ++query) {
                std::vector<uint32_t> starts{static_cast<uint32_t>(random() % count)};
                if (query % 3 == 0) {
                    starts.push_back(random() % count);
                }
                // One goal: the heuristic aims at one position.
                const std::vector<uint32_t> goals{static_cast<uint32_t>(random() % count)};
                std::vector<bool> goal_flags(count, false);
                for (uint32_t g : goals) {
                    goal_flags[g] = true;
                }
                const float expected = find_dijkstra_cost(count, edges_, starts, goal_flags);
                GraphNode* const goal = run(starts, goals, 0);
                if (expected == FLT_MAX) {
                    EXPECT_EQ(goal, nullptr);
                    ++unreachable;
                    continue;
                }
                ASSERT_NE(goal, nullptr) << "graph " << graph << " query " << query;
                EXPECT_NEAR(goal->g, expected, 1e-3f * (1 + expected)) << "graph " << graph << " query " << query;
                trace(goal);
                ++found;
            }
        }
    }
    EXPECT_GT(found, 400);
    EXPECT_GT(unreachable, 0);
}

TEST_F(PathSearchGraph, SlicedRunsEndWithTheSamePathAsOneRun) {
    std::mt19937 random(3);
    for (int graph = 0; graph < 8; ++graph) {
        build(random, 300, 0.2f);
        for (int query = 0; query < 10; ++query) {
            const std::vector<uint32_t> starts{static_cast<uint32_t>(random() % 300)};
            const std::vector<uint32_t> goals{static_cast<uint32_t>(random() % 300)};
            GraphNode* const whole = run(starts, goals, 0);
            const std::vector<GraphNode*> route = whole != nullptr ? trace(whole) : std::vector<GraphNode*>();
            for (const uint32_t budget : {1u, 10u, 100u}) {
                GraphNode* const sliced = run(starts, goals, budget);
                ASSERT_EQ(sliced, whole) << budget;
                if (sliced != nullptr) {
                    EXPECT_EQ(trace(sliced), route) << budget;
                }
            }
        }
    }
}

// A chain 0 - 1 - 2 - ... along x, each edge costing its length.
class PathSearchChain : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            GraphNode* const node = navigation_graph.allocate_node();
            node->position = {float(i), 0, 0};
            nodes_.push_back(node);
        }
        for (int i = 0; i + 1 < 6; ++i) {
            navigation_graph.make_edge(nodes_[i], nodes_[i + 1], true)->cost = 1;
        }
        search_.id = 1;
    }
    void TearDown() override {
        search_.open.clear();
        navigation_graph.clear();
    }
    void begin(GraphNode* start, GraphNode* goal) {
        goal->goal = 1;
        search_.goal_position = goal->position;
        push_start(start, search_);
    }

    std::vector<GraphNode*> nodes_;
    SearchRecord search_;
};

TEST_F(PathSearchChain, EachSliceExpandsNoMoreThanItsBudget) {
    begin(nodes_[0], nodes_[5]);
    for (int expanded = 1; expanded <= 5; ++expanded) {
        ASSERT_EQ(step_search(1, search_), nullptr);
        // One more node reached per expansion along the chain.
        EXPECT_TRUE(is_reached(*nodes_[expanded], search_)) << expanded;
        if (expanded < 5) {
            EXPECT_FALSE(is_reached(*nodes_[expanded + 1], search_)) << expanded;
        }
    }
    EXPECT_EQ(step_search(1, search_), nodes_[5]);
    // The goal stays at the front: asking again answers it again.
    EXPECT_EQ(step_search(0, search_), nodes_[5]);
}

TEST_F(PathSearchChain, ASliceOfSeveralNodesStopsAtItsBudget) {
    begin(nodes_[0], nodes_[5]);
    ASSERT_EQ(step_search(2, search_), nullptr);
    EXPECT_TRUE(is_reached(*nodes_[2], search_));
    EXPECT_FALSE(is_reached(*nodes_[3], search_));
    ASSERT_EQ(step_search(2, search_), nullptr);
    EXPECT_TRUE(is_reached(*nodes_[4], search_));
    EXPECT_FALSE(is_reached(*nodes_[5], search_));
    // A budget far past what is left ends at the goal all the same.
    EXPECT_EQ(step_search(0xFFFFFFFFu, search_), nodes_[5]);
}

TEST_F(PathSearchChain, EdgesMadeOrDestroyedBetweenSlicesCountFromTheNextSlice) {
    begin(nodes_[0], nodes_[5]);
    ASSERT_EQ(step_search(2, search_), nullptr);
    // A cheap bridge from a reached node straight to the goal.
    navigation_graph.make_edge(nodes_[2], nodes_[5], false)->cost = 0.5f;
    // Node 2 is open: its bridge is taken when it is expanded.
    GraphNode* goal = step_search(0, search_);
    ASSERT_EQ(goal, nodes_[5]);
    EXPECT_EQ(goal->predecessor, nodes_[2]);
    EXPECT_FLOAT_EQ(goal->g, 2.5f);

    // The other way round: the edge ahead goes mid-search, so the goal is
    // out of reach.
    nodes_[5]->goal = 0;
    search_.open.clear();
    search_.id = 2;
    begin(nodes_[0], nodes_[4]);
    ASSERT_EQ(step_search(1, search_), nullptr);
    // Node 1 is reached, not yet expanded; everything past it hangs on 1 - 2.
    for (GraphEdgeInstance* entry = nodes_[1]->adjacency; entry != nullptr; entry = entry->next) {
        if (entry->target == nodes_[2]) {
            navigation_graph.destroy_edge(entry->edge);
            break;
        }
    }
    EXPECT_EQ(step_search(0, search_), nullptr);
    EXPECT_FALSE(is_reached(*nodes_[2], search_));
}

TEST_F(PathSearchChain, ClosedStartsAndBlockedRoutesEndWithNothing) {
    nodes_[0]->closure = 1;
    begin(nodes_[0], nodes_[5]);
    EXPECT_TRUE(search_.open.empty());
    nodes_[0]->closure = 0;
    nodes_[3]->closure = 1;
    begin(nodes_[0], nodes_[5]);
    EXPECT_EQ(step_search(0, search_), nullptr);
    EXPECT_TRUE(search_.open.empty());
}

TEST_F(PathSearchChain, AGoalReachedByAStaleEdgeIsReopenedThroughAValidOne) {
    // A short cut 0 -> 5 that fails its walk test, beside a detour 0 -> 4
    // that holds.
    GraphEdge* const stale = navigation_graph.make_edge(nodes_[0], nodes_[5], false);
    stale->cost = 5;
    stale->walk_test = stale->walk_once = 1;
    GraphEdge* const detour = navigation_graph.make_edge(nodes_[0], nodes_[4], false);
    detour->cost = 4.5f;
    nodes_[3]->closure = 1;
    begin(nodes_[0], nodes_[5]);
    GraphNode* const goal = step_search(0, search_);
    ASSERT_EQ(goal, nodes_[5]);
    EXPECT_EQ(goal->predecessor, nodes_[4]);
    EXPECT_FLOAT_EQ(goal->g, 5.5f);
    // Walk-once: the failed edge is closed for every later search.
    EXPECT_EQ(stale->closure, 1);
}

TEST_F(PathSearchChain, EqualFMakesTheLaterInsertionTheFront) {
    // Two starts with equal f (same distance to the goal), the later first.
    GraphNode* const twin = navigation_graph.allocate_node();
    twin->position = {5, 0, 0};
    nodes_[5]->goal = 1;
    search_.goal_position = {2.5f, 10, 0};
    push_start(nodes_[0], search_);
    push_start(twin, search_);
    EXPECT_EQ(search_.open.top(), &twin->open_entry);
}

class PathSearchObstacle : public PathSearchChain {
protected:
    void SetUp() override {
        PathSearchChain::SetUp();
        box_.initialize(0);
        box_.set_extents({1.4f, 1, 1});
        obstacles_[0] = &box_;
        search_.obstacles = obstacles_;
        search_.obstacle_count = 1;
        for (GraphNode* node : nodes_) {
            node->obstacle_mask = 1;
        }
        for (GraphEdgeInstance* e = nodes_[0]->adjacency; e != nullptr; e = e->next) {
            e->edge->obstacle_mask = 1;
        }
        for (int i = 1; i < 6; ++i) {
            for (GraphEdgeInstance* e = nodes_[i]->adjacency; e != nullptr; e = e->next) {
                e->edge->obstacle_mask = 1;
            }
        }
    }

    DynamicObstacle box_;
    DynamicObstacle* obstacles_[1] = {};
};

TEST_F(PathSearchObstacle, ARouteMayLeaveTheBoxItStartsInButNotEnterOne) {
    // Box around x 3 (2.3 .. 3.7): node 3 inside, edges 2-3 and 3-4 touch it.
    box_.set_position({3, 0, 0});
    begin(nodes_[0], nodes_[5]);
    EXPECT_EQ(step_search(0, search_), nullptr);
    EXPECT_TRUE(is_reached(*nodes_[3], search_));
    EXPECT_FALSE(is_open(*nodes_[3]));

    // Starting inside at node 3: out to 4 and on to 5. Node 2's edge touches
    // the box too but the carried bit allows it.
    search_.open.clear();
    search_.id = 2;
    nodes_[3]->carried_mask = 1;
    begin(nodes_[3], nodes_[5]);
    GraphNode* const goal = step_search(0, search_);
    ASSERT_EQ(goal, nodes_[5]);
    EXPECT_EQ(goal->predecessor, nodes_[4]);
    // Once a segment left the box, the allowance is gone.
    EXPECT_EQ(nodes_[5]->carried_mask, 0u);

    // A box over the segment 4-5 only: once out of the start box (around
    // node 0), entering the second one blocks.
    search_.open.clear();
    search_.id = 3;
    DynamicObstacle second;
    second.initialize(0);
    second.set_extents({0.2f, 1, 1});
    second.set_position({4.5f, 0, 0});
    box_.set_position({0, 0, 0});
    DynamicObstacle* both[2] = {&box_, &second};
    search_.obstacles = both;
    search_.obstacle_count = 2;
    for (int i = 0; i < 6; ++i) {
        for (GraphEdgeInstance* e = nodes_[i]->adjacency; e != nullptr; e = e->next) {
            e->edge->obstacle_mask = 3;
        }
    }
    nodes_[0]->carried_mask = 1;
    begin(nodes_[0], nodes_[5]);
    EXPECT_EQ(step_search(0, search_), nullptr);
    EXPECT_TRUE(is_reached(*nodes_[4], search_));
    search_.obstacles = obstacles_;
    search_.obstacle_count = 1;
}

}  // namespace
}  // namespace zolt::navigation

// Paths: the current point as points come and go, search results joined
// onto a path, the point pool running dry, and the saved record.
#include "zolt/navigation/path.h"

#include <gtest/gtest.h>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/navigation/navigation_graph.h"

namespace zolt::navigation {
namespace {

// Exercises paths made by the global path server, whose points come from one shared pool. Each
// test starts with an empty path_ and builds on it through append_row, which gives every point an
// x equal to its place in the row, so current_x tells which point is current even after the
// indices shift. Search results are imitated by linking nodes of the global navigation graph by
// hand, without running a search. Both globals outlive a test, so TearDown unregisters the server
// and clears the graph.
class PathPoints : public ::testing::Test {
protected:
    void SetUp() override {
        path_server.register_server();
        path_ = path_server.create_path();
    }
    void TearDown() override {
        path_server.unregister_server();
        navigation_graph.clear();
    }
    void append_row(int count) {
        for (int i = 0; i < count; ++i) {
            NavigationLocation location;
            // The count is read before the append, so six calls on an empty path give x = 0 to 5.
            location.position = {float(path_->get_point_count()), 0, 0};
            // A failed ASSERT here returns from append_row only; the calling test carries on.
            ASSERT_TRUE(path_->append_location(10 + i, 20 + i, location));
        }
    }
    float current_x() const { return path_->get_current_point()->position.x; }

    Path* path_ = nullptr;
};

TEST_F(PathPoints, TheCurrentPointStaysPutAsPointsGo) {
    append_row(6);
    path_->set_current_index(3);
    // Dropping x = 0 lowers the index from 3 to 2, which keeps x = 3 current.
    path_->remove_first_point();
    EXPECT_EQ(path_->get_current_index(), 2u);
    EXPECT_FLOAT_EQ(current_x(), 3);
    path_->set_current_index(0);
    // Here the current point itself goes: index 0 stays and now means the next point, x = 2.
    path_->remove_first_point();
    EXPECT_EQ(path_->get_current_index(), 0u);
    EXPECT_FLOAT_EQ(current_x(), 2);
    // Four points are left (x = 2 to 5), so 99 is clamped to the last index, 3.
    path_->set_current_index(99);
    EXPECT_EQ(path_->get_current_index(), 3u);
    EXPECT_FLOAT_EQ(current_x(), 5);
    // Each point carries the kind of the step to the next; the last none.
    EXPECT_EQ(path_->get_first_point()->link_kind, 13u);
    EXPECT_EQ(path_->get_last_point()->link_kind, 0u);
    EXPECT_FLOAT_EQ(path_->get_length(), 3);

    core::Property out;
    ASSERT_TRUE(path_->get_property(0x23F, out));
    EXPECT_EQ(out.get_u32(), 4u);
    ASSERT_TRUE(path_->get_property(core::property_id::path::position, out));
    EXPECT_FLOAT_EQ(out.get_float(0), 5);
    core::Property index;
    index.set_u32(0x3000000, 1);
    ASSERT_TRUE(path_->set_property(core::property_id::path::current_index, index));
    EXPECT_FLOAT_EQ(current_x(), 3);

    path_->clear();
    EXPECT_FALSE(path_->get_property(core::property_id::path::triangle, out));
    ASSERT_TRUE(path_->get_property(core::property_id::path::empty, out));
    EXPECT_EQ(out.get_u32(), 1u);
    append_row(1);
    EXPECT_FLOAT_EQ(path_->get_length(), 0);
    // Only the new point is out of the pool, so clear() gave back the earlier four.
    EXPECT_EQ(path_server.get_free_point_count(), path_point_capacity - 1);
}

TEST_F(PathPoints, ASearchResultContinuesThePathFromStartToGoal) {
    append_row(2);
    GraphNode* chain[3];
    for (int i = 0; i < 3; ++i) {
        chain[i] = navigation_graph.allocate_node();
        chain[i]->position = chain[i]->location.position = {10.0f + float(i), 1, 0};
    }
    GraphEdge* const first = navigation_graph.make_edge(chain[0], chain[1], false);
    first->kind = 3;
    first->data = 33;
    GraphEdge* const second = navigation_graph.make_edge(chain[1], chain[2], false);
    second->kind = 1;
    // Predecessors lead from goal to start, so the append has to reverse the chain to give x = 10,
    // 11, 12.
    chain[1]->predecessor = chain[0];
    chain[1]->reached_by = first->a_to_b;
    chain[2]->predecessor = chain[1];
    chain[2]->reached_by = second->a_to_b;
    ASSERT_TRUE(path_->append_search_result(chain[2], 5, 6));
    ASSERT_EQ(path_->get_point_count(), 5u);
    // This is the old last point; the 5 and 6 passed in describe its step to the first node.
    const PathPoint* point = path_->get_first_point()->next;
    EXPECT_EQ(point->link_kind, 5u);
    EXPECT_EQ(point->link_data, 6u);
    // A node's reached_by describes the step into it, so its kind belongs on the point before: 3
    // on x = 10, 1 on x = 11, and 0 on the goal.
    const uint32_t kinds[] = {3, 1, 0};
    for (int i = 0; i < 3; ++i) {
        point = point->next;
        EXPECT_FLOAT_EQ(point->position.x, 10.0f + float(i));
        EXPECT_EQ(point->link_kind, kinds[i]);
    }
    EXPECT_EQ(point->link_data, 0u);
    EXPECT_EQ(path_->get_current_index(), 0u);
}

TEST_F(PathPoints, AnEmptyPoolRefusesWithoutLosingWhatIsThere) {
    Path* const hog = path_server.create_path();
    NavigationLocation location;
    // One point is left over for append_row, which then empties the pool.
    while (path_server.get_free_point_count() > 1) {
        ASSERT_TRUE(hog->append_location(0, 0, location));
    }
    append_row(1);
    EXPECT_FALSE(path_->append_location(0, 0, location));
    EXPECT_EQ(path_->get_point_count(), 1u);
    GraphNode* const a = navigation_graph.allocate_node();
    GraphNode* const b = navigation_graph.allocate_node();
    b->predecessor = a;
    b->reached_by = navigation_graph.make_edge(a, b, false)->a_to_b;
    EXPECT_FALSE(path_->append_search_result(b, 0, 0));
    EXPECT_EQ(path_->get_point_count(), 1u);
    hog->clear();
    // With hog cleared, path_'s single point is the only one still taken.
    EXPECT_EQ(path_server.get_free_point_count(), path_point_capacity - 1);
}

TEST_F(PathPoints, TheSavedRecordBringsBackPointsAndTheCurrentOne) {
    append_row(4);
    path_->set_current_index(2);
    {
        storage::MemorySaveStream save;
        ASSERT_TRUE(save.open(2));
        path_->save(save);
        ASSERT_TRUE(save.finish());
    }
    Path* const copy = path_server.create_path();
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(2));
    uint32_t handle = 0;
    // The record begins with a handle word that load() does not read, so it must be taken off the
    // stream first.
    ASSERT_TRUE(core::read_u32(load, handle));
    ASSERT_TRUE(copy->load(load));
    EXPECT_EQ(copy->get_point_count(), 4u);
    EXPECT_EQ(copy->get_current_index(), 2u);
    EXPECT_FLOAT_EQ(copy->get_current_point()->position.x, 2);
    // The first point's link data came with the second append, 20 + 1.
    EXPECT_EQ(copy->get_first_point()->link_data, 21u);
}

}  // namespace
}  // namespace zolt::navigation

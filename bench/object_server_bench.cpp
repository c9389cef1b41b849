/*
 * Times two jobs on a pooled object server of 15000 slots: turning handles into objects, and
 * creating and destroying objects in batches of 64. The same lookups also run through an
 * unordered_map and a plain pointer array, and the same batch pattern through malloc and free, so
 * that each figure has a baseline. Handles and lookup tables are built before the timed loops.
 * get_object is given just a handle and no server, which is why the filled server is registered
 * for the length of a run.
 */
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "zolt/core/object_server/pooled_server.h"

namespace {

class BenchObject final : public zolt::core::ServerObject {
public:
    // Keeps the creation argument, so that a lookup has a field in the object's own memory to
    // read.
    void initialize(uint32_t argument) override { value = argument; }
    void finalize() override {}
    uint32_t value = 0;
};

class BenchServer final : public zolt::core::PooledServer<BenchObject, 15000> {
public:
    BenchServer() : PooledServer(zolt::core::server_type::placement) {}
    const char* get_name() const override { return "BenchServer"; }
};

// The server of 15000 live objects for one benchmark, registered in the
// placement server's place only while it runs.
class FilledBenchServer {
public:
    FilledBenchServer() : server_(std::make_unique<BenchServer>()) {
        server_->register_server();
        for (uint32_t index = 0; index < 15000; ++index) {
            server_->create_object_internal(index);
        }
    }
    // The destructor body runs before server_ is destroyed, so the server is unregistered while it
    // still exists.
    ~FilledBenchServer() { server_->unregister_server(); }
    FilledBenchServer(const FilledBenchServer&) = delete;
    FilledBenchServer& operator=(const FilledBenchServer&) = delete;

    BenchServer& get() const { return *server_; }

private:
    std::unique_ptr<BenchServer> server_;
};

std::vector<uint32_t> make_lookup_order(bool random_order) {
    std::vector<uint32_t> order(4096);
    // The fixed seed gives every benchmark the same order, so their figures compare like with
    // like.
    std::mt19937 random(5);
    for (size_t index = 0; index < order.size(); ++index) {
        // The plain order repeats slots 0 to 15, 256 times over the 4096 entries, and so stays on
        // a few objects; the random one draws from all 15000.
        order[index] = random_order ? random() % 15000 : static_cast<uint32_t>(index % 16);
    }
    return order;
}

// Handles as scripts hold them: the live handle of each slot.
std::vector<uint32_t> make_handles(BenchServer& server, const std::vector<uint32_t>& order) {
    std::vector<uint32_t> handles;
    for (uint32_t slot : order) {
        handles.push_back(server.get_slot(slot).get_handle());
    }
    return handles;
}

void resolve_zolt(benchmark::State& state) {
    const FilledBenchServer server;
    const auto handles = make_handles(server.get(), make_lookup_order(state.range(0) != 0));
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t handle : handles) {
            sum += static_cast<BenchObject*>(zolt::core::get_object(handle))->value;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void resolve_unordered_map(benchmark::State& state) {
    const FilledBenchServer server;
    const auto handles = make_handles(server.get(), make_lookup_order(state.range(0) != 0));
    std::unordered_map<uint32_t, BenchObject*> map;
    // Every slot is entered, so the unchecked find in the timed loop cannot miss.
    for (uint32_t slot = 0; slot < 15000; ++slot) {
        BenchObject& object = server.get().get_slot(slot);
        map[object.get_handle()] = &object;
    }
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t handle : handles) {
            sum += map.find(handle)->second->value;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void resolve_array_index(benchmark::State& state) {
    const FilledBenchServer filled;
    const auto order = make_lookup_order(state.range(0) != 0);
    std::vector<BenchObject*> array(15000);
    // Indexed by slot number instead of handle: the cost of the memory reads with no handle to
    // decode or hash.
    for (uint32_t slot = 0; slot < 15000; ++slot) {
        array[slot] = &filled.get().get_slot(slot);
    }
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t slot : order) {
            sum += array[slot]->value;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void create_destroy_zolt(benchmark::State& state) {
    const FilledBenchServer filled;
    BenchServer& server = filled.get();
    // Filling took all 15000 slots, so 64 are given back to make room for the timed batch.
    for (uint32_t index = 0; index < 64; ++index) {
        server.destroy_object_internal(server.get_live_list().get_tail());
    }
    zolt::core::ServerObject* objects[64];
    for (auto _ : state) {
        // The whole batch is created before any of it is destroyed, and each iteration ends with
        // the 14936 live objects it began with.
        for (auto*& object : objects) {
            object = server.create_object_internal(1);
        }
        for (auto* object : objects) {
            server.destroy_object_internal(object);
        }
    }
}

void create_destroy_malloc(benchmark::State& state) {
    void* objects[64];
    for (auto _ : state) {
        for (void*& object : objects) {
            object = std::malloc(sizeof(BenchObject));
            // Makes the pointer count as used, so that the malloc and free pair is not optimized
            // away.
            benchmark::DoNotOptimize(object);
        }
        for (void* object : objects) {
            std::free(object);
        }
    }
}

BENCHMARK(resolve_zolt)->Name("handle_resolve/zolt")->Arg(0)->Arg(1);
BENCHMARK(resolve_unordered_map)->Name("handle_resolve/unordered_map")->Arg(0)->Arg(1);
BENCHMARK(resolve_array_index)->Name("handle_resolve/array_index")->Arg(0)->Arg(1);
BENCHMARK(create_destroy_zolt)->Name("create_destroy/zolt");
BENCHMARK(create_destroy_malloc)->Name("create_destroy/malloc");

}  // namespace

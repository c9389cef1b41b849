/*
 * Times the engine's property dictionary against std::unordered_map on four workloads: lookup,
 * overwrite, fill then empty, and churn at a constant size. Both sides of a pair take their ids
 * from make_ids with the same count, and the lookup and overwrite pairs also share the order from
 * make_lookups, so they do the same operations on the same keys. The engine side works through the
 * global dictionary_server, which each engine benchmark registers first and unregisters on return.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "zolt/core/script_objects/dictionary_server.h"

namespace {

using zolt::core::Dictionary;
using zolt::core::dictionary_server;
using zolt::core::Property;

// Scalar property ids with keys spread over the 16 bits, as scripts use them.
std::vector<uint32_t> make_ids(int64_t count) {
    std::vector<uint32_t> ids;
    for (uint32_t index = 0; index < count; ++index) {
        // The product wraps modulo 2^32, and the shift and mask keep its bits 9 to 24 as the key:
        // index 1 gives 0x9E3779B1 >> 9 = 0x4F1BBC, masked to 0x1BBC, so the id is 0x3001BBC. No
        // two ids coincide for the counts used here, 400 at most, and the churn benchmarks rely on
        // that to hold their size.
        ids.push_back(0x3000000u | ((index * 2654435761u >> 9) & 0xFFFFu));
    }
    return ids;
}

// Lookups in the order a mixed workload asks them.
std::vector<uint32_t> make_lookups(const std::vector<uint32_t>& ids) {
    // Every lookup is drawn from ids, so it names a property that was set. An empty ids would make
    // the modulo divide by zero. The fixed seed repeats the same order for both sides.
    std::mt19937 random(5);
    std::vector<uint32_t> lookups(4096);
    for (uint32_t& id : lookups) {
        id = ids[random() % ids.size()];
    }
    return lookups;
}

// Ties the server's registration to one benchmark's scope. Declare it before the first
// create_dictionary call, so that registration comes first and is undone on every way out.
class RegisteredServer {
public:
    RegisteredServer() { dictionary_server.register_server(); }
    ~RegisteredServer() { dictionary_server.unregister_server(); }
};

// Stores each id as its own value. The caller holds a RegisteredServer first, because the
// dictionary comes from the global server.
Dictionary* make_filled_dictionary(const std::vector<uint32_t>& ids) {
    Dictionary* dictionary = dictionary_server.create_dictionary(0);
    Property value;
    for (uint32_t id : ids) {
        value.set_u32(id, id);
        dictionary->set_property(id, value);
    }
    return dictionary;
}

void dictionary_get_zolt(benchmark::State& state) {
    RegisteredServer server;
    const std::vector<uint32_t> ids = make_ids(state.range(0));
    const std::vector<uint32_t> lookups = make_lookups(ids);
    const Dictionary* dictionary = make_filled_dictionary(ids);
    size_t next = 0;
    Property out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dictionary->get_property(lookups[next], out));
        // Consumes the value read as well as the call's result, so the write into out counts as
        // used.
        benchmark::DoNotOptimize(out.value[0]);
        next = (next + 1) % lookups.size();
    }
}

void dictionary_get_unordered_map(benchmark::State& state) {
    const std::vector<uint32_t> ids = make_ids(state.range(0));
    const std::vector<uint32_t> lookups = make_lookups(ids);
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t id : ids) {
        map[id] = id;
    }
    size_t next = 0;
    for (auto _ : state) {
        const auto found = map.find(lookups[next]);
        // Each lookup id was inserted above, so the 0 is never chosen.
        benchmark::DoNotOptimize(found != map.end() ? found->second : 0);
        next = (next + 1) % lookups.size();
    }
}

void dictionary_set_zolt(benchmark::State& state) {
    RegisteredServer server;
    const std::vector<uint32_t> ids = make_ids(state.range(0));
    const std::vector<uint32_t> lookups = make_lookups(ids);
    Dictionary* dictionary = make_filled_dictionary(ids);
    size_t next = 0;
    Property value;
    for (auto _ : state) {
        // The id is already present, so this times overwriting and not growth.
        value.set_u32(lookups[next], static_cast<uint32_t>(next));
        benchmark::DoNotOptimize(dictionary->set_property(lookups[next], value));
        next = (next + 1) % lookups.size();
    }
}

void dictionary_set_unordered_map(benchmark::State& state) {
    const std::vector<uint32_t> ids = make_ids(state.range(0));
    const std::vector<uint32_t> lookups = make_lookups(ids);
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t id : ids) {
        map[id] = id;
    }
    size_t next = 0;
    for (auto _ : state) {
        map[lookups[next]] = static_cast<uint32_t>(next);
        // Makes the compiler treat the map's memory as read here, so the store cannot be dropped.
        benchmark::ClobberMemory();
        next = (next + 1) % lookups.size();
    }
}

// Set n new properties, then remove them all: growth and the rebuild on
// every removal.
void dictionary_fill_and_empty_zolt(benchmark::State& state) {
    RegisteredServer server;
    const std::vector<uint32_t> ids = make_ids(state.range(0));
    Dictionary* dictionary = dictionary_server.create_dictionary(0);
    Property value;
    for (auto _ : state) {
        // One iteration is n sets and then n removals in the same order, and the reported time
        // covers all 2n operations.
        for (uint32_t id : ids) {
            value.set_u32(id, id);
            dictionary->set_property(id, value);
        }
        for (uint32_t id : ids) {
            dictionary->remove_property(id);
        }
    }
}

void dictionary_fill_and_empty_unordered_map(benchmark::State& state) {
    const std::vector<uint32_t> ids = make_ids(state.range(0));
    std::unordered_map<uint32_t, uint32_t> map;
    for (auto _ : state) {
        for (uint32_t id : ids) {
            map[id] = id;
        }
        for (uint32_t id : ids) {
            map.erase(id);
        }
        benchmark::ClobberMemory();
    }
}

// A dictionary that stays at n properties while they change: each step
// removes the oldest and sets a new one. Nothing reads the stored block, but
// it is brought up to date every so often, and each removal and growth
// replayed then costs the whole table.
void dictionary_churn_zolt(benchmark::State& state) {
    RegisteredServer server;
    // Twice n ids form a ring with n of them present. With n = 8, positions 0 to 7 start present;
    // the first step removes 0 and sets 8, and the ninth removes 8 and sets 0, which has been
    // absent since the first step.
    const std::vector<uint32_t> ids = make_ids(state.range(0) * 2);
    Dictionary* dictionary = dictionary_server.create_dictionary(0);
    Property value;
    for (int64_t index = 0; index < state.range(0); ++index) {
        value.set_u32(ids[index], ids[index]);
        dictionary->set_property(ids[index], value);
    }
    size_t oldest = 0;
    for (auto _ : state) {
        const size_t newest = (oldest + state.range(0)) % ids.size();
        dictionary->remove_property(ids[oldest]);
        value.set_u32(ids[newest], ids[newest]);
        dictionary->set_property(ids[newest], value);
        oldest = (oldest + 1) % ids.size();
    }
}

void dictionary_churn_unordered_map(benchmark::State& state) {
    const std::vector<uint32_t> ids = make_ids(state.range(0) * 2);
    std::unordered_map<uint32_t, uint32_t> map;
    for (int64_t index = 0; index < state.range(0); ++index) {
        map[ids[index]] = ids[index];
    }
    size_t oldest = 0;
    for (auto _ : state) {
        const size_t newest = (oldest + state.range(0)) % ids.size();
        // Erasing before inserting takes the count to n - 1 and back to n, as in the zolt loop.
        map.erase(ids[oldest]);
        map[ids[newest]] = ids[newest];
        benchmark::ClobberMemory();
        oldest = (oldest + 1) % ids.size();
    }
}

BENCHMARK(dictionary_get_zolt)->Name("dictionary_get/zolt")->Arg(8)->Arg(64)->Arg(200);
BENCHMARK(dictionary_get_unordered_map)->Name("dictionary_get/unordered_map")->Arg(8)->Arg(64)->Arg(200);
BENCHMARK(dictionary_set_zolt)->Name("dictionary_set/zolt")->Arg(8)->Arg(64)->Arg(200);
BENCHMARK(dictionary_set_unordered_map)->Name("dictionary_set/unordered_map")->Arg(8)->Arg(64)->Arg(200);
BENCHMARK(dictionary_fill_and_empty_zolt)->Name("dictionary_fill_and_empty/zolt")->Arg(8)->Arg(64)->Arg(200);
BENCHMARK(dictionary_fill_and_empty_unordered_map)
    ->Name("dictionary_fill_and_empty/unordered_map")
    ->Arg(8)
    ->Arg(64)
    ->Arg(200);
BENCHMARK(dictionary_churn_zolt)->Name("dictionary_churn/zolt")->Arg(8)->Arg(64)->Arg(200);
BENCHMARK(dictionary_churn_unordered_map)->Name("dictionary_churn/unordered_map")->Arg(8)->Arg(64)->Arg(200);

}  // namespace

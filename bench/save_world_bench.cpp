/*
 * Times saving and loading a world of 10000 objects through the save manager, beside stdio moving
 * the same bytes. Each benchmark first builds a BenchWorld, which registers the global servers,
 * points the save manager at a temporary folder and creates the objects; its destructor undoes
 * this. Since servers and save manager are shared, only one such world may exist at a time. The
 * benchmarks other than save_world_zolt write one save before timing, as they need its bytes or
 * its size.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script/state_machine.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/storage_server.h"
#include "zolt/storage/save_manager.h"

namespace {

using namespace zolt;

constexpr uint32_t save_id = 0x00010001;

// A world of the servers with plain records, holding count objects: a third
// placements in parent chains, a third dictionaries with a property each,
// then storage blocks, arrays and more dictionaries.
class BenchWorld {
public:
    // The servers are registered before the loop because it creates objects in them from its first
    // step.
    explicit BenchWorld(uint32_t count) {
        for (core::ServerBase* server : servers_) {
            server->register_server();
        }
        // The process number keeps two benchmark processes apart. Worlds within one process use
        // the same folder one after another.
        folder_ = (std::filesystem::temp_directory_path() / ("zolt_bench_saves_" + std::to_string(getpid()))).string();
        storage::save_manager.set_save_folder(folder_.c_str());
        core::Property value;
        core::Placement* parent = nullptr;
        for (uint32_t index = 0; index < count; ++index) {
            switch (index % 3) {
            case 0: {
                core::Placement* const placement = core::placement_server.create_placement();
                // Placements fall on every third index, so a new chain at each multiple of 12
                // makes chains of four: 0 is a root, 3 hangs from 0, 6 from 3, 9 from 6, and 12
                // starts again.
                if (parent != nullptr && index % 12 != 0) {
                    value.set_u32(core::placement_property::parent, parent->get_handle());
                    placement->set_property(core::placement_property::parent, value);
                }
                parent = placement;
                break;
            }
            case 1: {
                core::Dictionary* const dictionary = core::dictionary_server.create_dictionary(5);
                // The index as value gives each of these dictionaries different contents.
                value.set_u32(0x03000100, index);
                dictionary->set_property(0x03000100, value);
                break;
            }
            default:
                // Takes the kinds in turn as they fill up: blocks to their full capacity, then
                // arrays to half of theirs, then dictionaries for the rest, so that the total
                // still reaches count.
                if (core::storage_server.get_live_count() < core::storage_capacity) {
                    core::storage_server.create_block();
                } else if (core::array_server.get_live_count() < core::array_capacity / 2) {
                    core::array_server.create_array(8)->set_length(8);
                } else {
                    core::dictionary_server.create_dictionary(5);
                }
                break;
            }
        }
    }
    ~BenchWorld() {
        // Unregisters in the reverse of the order of registration, so the dictionary server,
        // registered first, goes last.
        for (auto server = std::rbegin(servers_); server != std::rend(servers_); ++server) {
            (*server)->unregister_server();
        }
        std::filesystem::remove_all(folder_);
    }
    // A copy would unregister the servers and delete the folder a second time.
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    // The file name is written out here and must stay the one write_save uses for save_id; a
    // change to the id needs a change here too.
    std::string get_save_path() const { return folder_ + "/s00100001.zsv"; }

private:
    core::ServerBase* const servers_[5] = {&core::dictionary_server, &core::storage_server, &core::array_server,
                                           &core::placement_server, &core::state_machine_server};
    std::string folder_;
};

// file_size throws when the file does not exist, so a missing save stops here before fopen.
std::vector<char> read_whole(const std::string& path) {
    std::vector<char> bytes(std::filesystem::file_size(path));
    FILE* const file = std::fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// The whole world through the save stream into its save file: a temporary
// file that reaches the disk and then replaces the save.
void save_world_zolt(benchmark::State& state) {
    BenchWorld world(static_cast<uint32_t>(state.range(0)));
    bool saved = true;
    for (auto _ : state) {
        // The call stands left of && so that it runs in every iteration; the other way round, one
        // failure would skip all later saves and time an empty loop.
        saved = storage::save_manager.write_save(save_id) && saved;
    }
    if (!saved) {
        state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(world.get_save_path())));
}

// The same bytes written with stdio and brought to the disk the same way:
// under a temporary name, flushed, renamed over the target and the folder
// flushed, so a crash keeps the previous file.
void save_world_stdio(benchmark::State& state) {
    BenchWorld world(static_cast<uint32_t>(state.range(0)));
    storage::save_manager.write_save(save_id);
    const std::vector<char> bytes = read_whole(world.get_save_path());
    const std::string path = world.get_save_path() + ".stdio";
    const std::string temporary = path + ".tmp";
    const std::string folder = std::filesystem::path(path).parent_path().string();
    for (auto _ : state) {
        FILE* const file = std::fopen(temporary.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // fflush hands stdio's buffer to the system and fsync then brings it to the disk. In the
        // other order the buffered bytes would miss the sync.
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        std::rename(temporary.c_str(), path.c_str());
        // The rename changes the folder's entries and not the file, so the folder needs a sync of
        // its own.
        const int folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(folder_descriptor);
        ::close(folder_descriptor);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Loading it back: size and CRC checks, the header, a snapshot of the running
// world, and every server's records.
void load_world_zolt(benchmark::State& state) {
    BenchWorld world(static_cast<uint32_t>(state.range(0)));
    storage::save_manager.write_save(save_id);
    bool loaded = true;
    for (auto _ : state) {
        // As in saving, the call comes first so that a failed load does not stop later ones from
        // running.
        loaded = storage::save_manager.load_game(save_id) && loaded;
    }
    if (!loaded) {
        state.SkipWithError("the load failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(world.get_save_path())));
}

// The same bytes read back with stdio.
void load_world_stdio(benchmark::State& state) {
    BenchWorld world(static_cast<uint32_t>(state.range(0)));
    storage::save_manager.write_save(save_id);
    const size_t size = std::filesystem::file_size(world.get_save_path());
    // Allocated once, so the loop times only opening, reading and closing.
    std::vector<char> bytes(size);
    for (auto _ : state) {
        FILE* const file = std::fopen(world.get_save_path().c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, size, file));
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Waiting for the disk uses little processor time, so real time is what is measured. Both sides
// need the same unit and options, as RatioReporter compares their times and names as they are.
BENCHMARK(save_world_zolt)->Name("save_world/zolt")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(save_world_stdio)->Name("save_world/stdio")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load_world_zolt)->Name("load_world/zolt")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load_world_stdio)->Name("load_world/stdio")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

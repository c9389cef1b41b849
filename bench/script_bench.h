#pragma once
// A script world for the interpreter benchmarks: one code resource with an
// entry per program, loaded from a pack of its own, and the servers a task
// needs registered over it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/system/clock.h"
#include "zasm/lib/code_assembler.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script/task_wake_events.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zpack/lib/pack_writer.h"

#ifdef ZOLT_BENCH_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

// A program is registered on zolt and then on Lua side by side, each run
// repeated: the two sides of its ratio are measured seconds apart rather
// than minutes, and the ratio table takes each side's median.
#define ZOLT_PROGRAM_BENCHMARK(function, name) \
    BENCHMARK(function)->Name(name)->Unit(benchmark::kMillisecond)->Repetitions(zolt::bench::program_repetitions)
#ifdef ZOLT_BENCH_HAVE_LUA
#define ZOLT_LUA_PROGRAM_BENCHMARK(function, name) ZOLT_PROGRAM_BENCHMARK(function, name)
#else
#define ZOLT_LUA_PROGRAM_BENCHMARK(function, name) static_assert(true)
#endif

namespace zolt::bench {

constexpr int program_repetitions = 5;

// One code resource with an entry per program, in a pack of its own folder,
// and the servers a task needs registered over it.
class ScriptBench {
public:
    explicit ScriptBench(const std::string& source) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zolt_interpreter_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        std::vector<zolt::tools::AssembledCode> codes;
        std::string error;
        zolt::tools::PackDescription description;
        if (!zolt::tools::assemble_code(source, "bench.zasm", &codes, &error) || codes.size() != 1) {
            std::fprintf(stderr, "interpreter bench: %s\n", error.c_str());
            return;
        }
        description.resources.push_back(zolt::tools::make_code_pack_resource(codes[0]));
        std::vector<uint8_t> pack;
        std::string list_text;
        const std::string pack_path = (folder_ / "code.pack").string();
        list_path_ = (folder_ / "pack.list").string();
        if (!zolt::tools::build_pack(description, &pack, &error) ||
            !zolt::tools::write_file(pack_path, pack.data(), pack.size(), &error) ||
            !zolt::tools::format_pack_list({pack_path}, &list_text, &error) ||
            !zolt::tools::write_file(list_path_, list_text.data(), list_text.size(), &error)) {
            std::fprintf(stderr, "interpreter bench: %s\n", error.c_str());
            return;
        }
        saved_pack_list_ = zolt::pack_list;
        zolt::pack_list = list_path_.c_str();
        zolt::core::resource_server.register_server();
        zolt::core::code_server.register_server();
        zolt::core::string_server.register_server();
        zolt::core::array_server.register_server();
        zolt::core::task_server.register_server();
        ready_ = true;
    }
    ~ScriptBench() {
        if (ready_) {
            zolt::core::task_server.unregister_server();
            zolt::core::array_server.unregister_server();
            zolt::core::string_server.unregister_server();
            zolt::core::code_server.unregister_server();
            zolt::core::resource_server.unregister_server();
            zolt::pack_list = saved_pack_list_;
        }
        // The slice test after a builtin call, with another thread waiting,
        // starts the clock's ticker; the benchmarks after this one run
        // without it, as they would alone.
        zolt::platform::stop_recent_clock();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    ScriptBench(const ScriptBench&) = delete;
    ScriptBench& operator=(const ScriptBench&) = delete;

    bool is_ready() const { return ready_; }

    // Runs entry `entry` to its end from a run of the wake events, as the
    // engine runs tasks; answers r0 as it ends.
    uint32_t run(uint32_t entry) {
        constexpr uint32_t clock_0_selector = 0x20;
        zolt::core::task_server.start_task(0x4000 + entry, clock_0_selector, 0);
        while (zolt::core::run_stand_in_wake_events() != 0) {
        }
        return zolt::core::task_server.get_context().registers[0];
    }

private:
    std::filesystem::path folder_;
    std::string list_path_;
    const char* saved_pack_list_ = nullptr;
    bool ready_ = false;
};

#ifdef ZOLT_BENCH_HAVE_LUA

// Lua with its standard libraries, `prepare` run on it and then `source`:
// the same programs written plainly. Null, with the benchmark skipped on
// Lua's message, when the source does not load.
inline lua_State* open_lua(benchmark::State& state, const std::string& source, void (*prepare)(lua_State*) = nullptr) {
    lua_State* const lua = luaL_newstate();
    luaL_openlibs(lua);
    if (prepare != nullptr) {
        prepare(lua);
    }
    if (luaL_dostring(lua, source.c_str()) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return nullptr;
    }
    return lua;
}

// Calls the global function `function` without arguments; answers its number.
inline double call_lua(lua_State* lua, const char* function) {
    lua_getglobal(lua, function);
    lua_call(lua, 0, 1);
    const double answer = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
    return answer;
}

// Times `function` over the benchmark's iterations, then closes the state.
inline void time_lua(benchmark::State& state, lua_State* lua, const char* function) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(call_lua(lua, function));
    }
    lua_close(lua);
}

#endif

}  // namespace zolt::bench

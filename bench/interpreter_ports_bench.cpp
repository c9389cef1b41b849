// Well-known small benchmark programs, each written once in bytecode shaped
// as a script compiler emits it and once in plain Lua, with the same
// algorithm: code the interpreter's fused runs were not written for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script_bench.h"

namespace {

using zolt::bench::ScriptBench;

// Arrays live in a 512 KiB pool.
constexpr int sieve_limit = 50000;
// Starts below 10000 climb no higher than 27,114,424 (from 9663), so 3 * n + 1 stays well inside
// 32 signed bits in the bytecode as in C++. A much larger limit would need that checked again.
constexpr int collatz_limit = 10000;
// Points along each side of the grid: 100 gives 10,000 points, and with the iteration cap at most
// 500,000 passes of the inner loop a run.
constexpr int mandelbrot_size = 100;
// The bytecode takes this as the operand of push_byte, where the other limits go through
// push_word, so it has to stay small enough for a byte.
constexpr int mandelbrot_iterations = 50;
// Both numbers of a pair run from 1 to this, so 300 means 90,000 pairs. No divisor exceeds 300,
// which keeps the sum below 27,000,001.
constexpr int gcd_limit = 300;

// Every function takes its arguments on the stack (argument 0 pushed
// last), reserves its locals, answers in r0 and is called through a code
// reference. Loops test their condition at the top.
// clang-format off
const std::string ports_source =
    ".code 0 1\n"
    ".entry sieve_start\n.entry sieve\n.entry collatz_start\n.entry collatz\n"
    ".entry mandelbrot_start\n.entry mandelbrot\n.entry gcd_start\n.entry gcd_sum\n"
    // sieve(n): the primes up to n; locals flags, i, count, k.
    "sieve_start:\n"
    "    push_word " + std::to_string(sieve_limit) + "\n    call code(sieve)\n    drop1\n    end_task\n"
    "sieve:\n"
    "    reserve 4\n"
    "    set_r0 7\n    push_argument1 0\n    push_one\n    add\n    pop_r2\n    create_object\n"
    "    push_r0\n    pop_local1 0\n"
    "    push_zero\n    pop_local1 1\n"
    "sieve_fill_next:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_positive sieve_scan\n"
    "    push_one\n    push_local1 0\n    pop_r0\n    append_element\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump sieve_fill_next\n"
    "sieve_scan:\n"
    "    push_zero\n    pop_local1 2\n    push_byte 2\n    pop_local1 1\n"
    "sieve_scan_next:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_positive sieve_done\n"
    "    push_local1 1\n    push_local1 0\n    pop_r0\n    get_element\n"
    "    push_r0\n    jump_if_zero sieve_scan_step\n"
    "    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
    "    push_local1 1\n    push_local1 1\n    add\n    pop_local1 3\n"
    "sieve_cross_next:\n"
    "    push_local1 3\n    push_argument1 0\n    compare_signed\n    jump_if_positive sieve_scan_step\n"
    "    push_zero\n    push_local1 3\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_local1 3\n    push_local1 1\n    add\n    pop_local1 3\n"
    "    jump sieve_cross_next\n"
    "sieve_scan_step:\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump sieve_scan_next\n"
    "sieve_done:\n"
    "    push_local1 0\n    pop_r0\n    destroy_object\n"
    "    push_local1 2\n    pop_r0\n    return_to_caller\n"
    // collatz(limit): the most steps any start up to limit takes to reach
    // 1; locals best, i, n, steps.
    "collatz_start:\n"
    "    push_word " + std::to_string(collatz_limit) + "\n    call code(collatz)\n    drop1\n    end_task\n"
    "collatz:\n"
    "    reserve 4\n"
    "    push_zero\n    pop_local1 0\n    push_one\n    pop_local1 1\n"
    "collatz_next:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_positive collatz_done\n"
    "    push_local1 1\n    pop_local1 2\n    push_zero\n    pop_local1 3\n"
    "collatz_step:\n"
    "    push_local1 2\n    push_one\n    compare_signed\n    jump_if_zero collatz_counted\n"
    "    push_local1 2\n    push_byte 2\n    modulo_signed\n    push_zero\n    compare_signed\n"
    "    jump_if_not_zero collatz_odd\n"
    "    push_local1 2\n    push_byte 2\n    divide_signed\n    pop_local1 2\n"
    "    jump collatz_stepped\n"
    "collatz_odd:\n"
    "    push_byte 3\n    push_local1 2\n    multiply_signed\n    push_one\n    add\n    pop_local1 2\n"
    "collatz_stepped:\n"
    "    push_local1 3\n    push_one\n    add\n    pop_local1 3\n"
    "    jump collatz_step\n"
    "collatz_counted:\n"
    "    push_local1 3\n    push_local1 0\n    compare_signed\n    jump_if_not_positive collatz_kept\n"
    "    push_local1 3\n    pop_local1 0\n"
    "collatz_kept:\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump collatz_next\n"
    "collatz_done:\n"
    "    push_local1 0\n    pop_r0\n    return_to_caller\n"
    // mandelbrot(size): the iterations of every point of a size x size
    // grid, summed; locals count, y, x, cr, ci, zr, zi, iteration, t.
    "mandelbrot_start:\n"
    "    push_word " + std::to_string(mandelbrot_size) + "\n    call code(mandelbrot)\n    drop1\n    end_task\n"
    "mandelbrot:\n"
    "    reserve 9\n"
    "    push_zero\n    pop_local1 0\n    push_zero\n    pop_local1 1\n"
    "mandelbrot_row:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative mandelbrot_done\n"
    "    push_word 2.0\n    push_local1 1\n    signed_to_float\n    multiply_float\n"
    "    push_argument1 0\n    signed_to_float\n    divide_float\n    push_word 1.0\n    subtract_float\n"
    "    pop_local1 4\n"
    "    push_zero\n    pop_local1 2\n"
    "mandelbrot_column:\n"
    "    push_local1 2\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative mandelbrot_row_done\n"
    "    push_word 2.0\n    push_local1 2\n    signed_to_float\n    multiply_float\n"
    "    push_argument1 0\n    signed_to_float\n    divide_float\n    push_word 1.5\n    subtract_float\n"
    "    pop_local1 3\n"
    "    push_word 0.0\n    pop_local1 5\n    push_word 0.0\n    pop_local1 6\n    push_zero\n    pop_local1 7\n"
    "mandelbrot_iterate:\n"
    "    push_local1 7\n    push_byte " + std::to_string(mandelbrot_iterations) + "\n    compare_signed\n"
    "    jump_if_not_negative mandelbrot_point_done\n"
    "    push_local1 5\n    push_local1 5\n    multiply_float\n    push_local1 6\n    push_local1 6\n"
    "    multiply_float\n    add_float\n    push_word 4.0\n    compare_float\n"
    "    jump_if_positive mandelbrot_point_done\n"
    "    push_local1 5\n    push_local1 5\n    multiply_float\n    push_local1 6\n    push_local1 6\n"
    "    multiply_float\n    subtract_float\n    push_local1 3\n    add_float\n    pop_local1 8\n"
    "    push_word 2.0\n    push_local1 5\n    multiply_float\n    push_local1 6\n    multiply_float\n"
    "    push_local1 4\n    add_float\n    pop_local1 6\n"
    "    push_local1 8\n    pop_local1 5\n"
    "    push_local1 7\n    push_one\n    add\n    pop_local1 7\n"
    "    jump mandelbrot_iterate\n"
    "mandelbrot_point_done:\n"
    "    push_local1 0\n    push_local1 7\n    add\n    pop_local1 0\n"
    "    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
    "    jump mandelbrot_column\n"
    "mandelbrot_row_done:\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump mandelbrot_row\n"
    "mandelbrot_done:\n"
    "    push_local1 0\n    pop_r0\n    return_to_caller\n"
    // gcd_sum(n): the greatest common divisors of all pairs up to n,
    // summed, by Euclid's remainders; locals sum, i, j, a, b.
    "gcd_start:\n"
    "    push_word " + std::to_string(gcd_limit) + "\n    call code(gcd_sum)\n    drop1\n    end_task\n"
    "gcd_sum:\n"
    "    reserve 5\n"
    "    push_zero\n    pop_local1 0\n    push_one\n    pop_local1 1\n"
    "gcd_row:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_positive gcd_done\n"
    "    push_one\n    pop_local1 2\n"
    "gcd_column:\n"
    "    push_local1 2\n    push_argument1 0\n    compare_signed\n    jump_if_positive gcd_row_done\n"
    "    push_local1 1\n    push_local1 2\n    pop_local1 4\n    pop_local1 3\n"
    "gcd_step:\n"
    "    push_local1 4\n    jump_if_zero gcd_found\n"
    "    push_local1 4\n    push_local1 3\n    push_local1 4\n    modulo_signed\n    pop_local1 4\n    pop_local1 3\n"
    "    jump gcd_step\n"
    "gcd_found:\n"
    "    push_local1 0\n    push_local1 3\n    add\n    pop_local1 0\n"
    "    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
    "    jump gcd_column\n"
    "gcd_row_done:\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump gcd_row\n"
    "gcd_done:\n"
    "    push_local1 0\n    pop_r0\n    return_to_caller\n";
// clang-format on

// What the programs answer, computed here the same way, so that a program
// that faulted early cannot pass for a fast one.
uint32_t sieve(int limit) {
    // One slot more than limit, because the loops index up to limit itself. The flags are the
    // reverse of the bytecode's and Lua's, which set an entry while the number may still be prime
    // and clear it when it is crossed out.
    std::vector<bool> composite(limit + 1, false);
    uint32_t count = 0;
    // Going upwards matters: by the time i is reached, each smaller prime has crossed out its
    // multiples, so an unmarked i is prime. For a limit of 10, the numbers 2, 3, 5 and 7 are left
    // and the count is 4.
    for (int i = 2; i <= limit; ++i) {
        if (!composite[i]) {
            ++count;
            // Starts at 2 * i as the two scripts do, not at i * i, so that all three cross out the
            // same entries the same number of times. For i above limit / 2 the loop has nothing to
            // do.
            for (int k = i + i; k <= limit; k += i) {
                composite[k] = true;
            }
        }
    }
    return count;
}

// Walks each start down to 1 and keeps only the length of the longest walk, not the start it came
// from. Nothing is remembered between starts, so the work is the full sum of all the walks. A
// limit below 1 gives 0.
uint32_t collatz(int limit) {
    int32_t best = 0;
    for (int32_t i = 1; i <= limit; ++i) {
        int32_t n = i;
        int32_t steps = 0;
        // A start of 1 is already there and counts 0 steps. A start of 6 goes 3, 10, 5, 16, 8, 4,
        // 2, 1, which is 8 steps.
        while (n != 1) {
            // n stays positive, so the signed remainder is 0 or 1 and the halving is exact; the
            // bytecode uses signed division and modulo for the same step.
            n = n % 2 == 0 ? n / 2 : 3 * n + 1;
            ++steps;
        }
        best = steps > best ? steps : best;
    }
    return static_cast<uint32_t>(best);
}

// Sums the iteration counts in place of drawing a picture, so one number covers the whole grid.
// All the arithmetic is in float, as in the bytecode, because run_port compares the sum exactly
// and a point near the set's edge can change its count with the last bit of a rounding.
uint32_t mandelbrot(int size) {
    uint32_t count = 0;
    for (int y = 0; y < size; ++y) {
        // The order of operations follows the bytecode: double, divide, then subtract. For a size
        // of 100, row 0 gives -1, row 50 gives 0 and row 99 gives 0.98.
        const float ci = 2.0f * static_cast<float>(y) / static_cast<float>(size) - 1.0f;
        for (int x = 0; x < size; ++x) {
            // The same scale moved half a unit to the left: columns 0 to 99 cover -1.5 to 0.48.
            const float cr = 2.0f * static_cast<float>(x) / static_cast<float>(size) - 1.5f;
            float zr = 0.0f;
            float zi = 0.0f;
            int iteration = 0;
            // The cap is tested before the distance, and a point on the circle of radius 2 still
            // goes on. The corner (-1.5, -1) moves to itself, at squared length 3.25, then to
            // (-0.25, 2), at 4.0625, and stops with a count of 2.
            while (iteration < mandelbrot_iterations && zr * zr + zi * zi <= 4.0f) {
                // The new real part waits in t because the next line still needs the old zr;
                // assigning zr here would give a different sequence.
                const float t = zr * zr - zi * zi + cr;
                zi = 2.0f * zr * zi + ci;
                zr = t;
                ++iteration;
            }
            // A point that does not escape adds the full mandelbrot_iterations, so the points
            // inside the set make up much of the sum and of the running time.
            count += static_cast<uint32_t>(iteration);
        }
    }
    return count;
}

// Takes ordered pairs, so (4, 6) and (6, 4) both count. A limit of 2 adds 1, 1, 1 and 2 for a
// result of 5.
uint32_t gcd_sum(int limit) {
    uint32_t sum = 0;
    for (int i = 1; i <= limit; ++i) {
        for (int j = 1; j <= limit; ++j) {
            int a = i;
            int b = j;
            // j starts at 1, so b is not zero at the first division. When a is the smaller, the
            // first pass only swaps the two: (4, 6) becomes (6, 4), then (4, 2), then (2, 0), and
            // a holds the answer 2.
            while (b != 0) {
                // The remainder has to be taken before a is overwritten. The bytecode gets the
                // same effect by pushing b and the remainder and popping them in reverse.
                const int rest = a % b;
                a = b;
                b = rest;
            }
            sum += static_cast<uint32_t>(a);
        }
    }
    return sum;
}

// Checks one answer against the C++ one, then times repeated runs of the same entry. The entry
// number is a position in the .entry list at the top of ports_source, counted from 0: each program
// has its start routine at an even number and the function taking an argument right after it. A
// new program belongs at the end of that list, or the numbers below shift.
void run_port(benchmark::State& state, uint32_t entry, uint32_t expected) {
    // Assembles all four programs whichever one is timed. This happens before the timed loop, so
    // it does not count towards the result.
    ScriptBench bench(ports_source);
    if (!bench.is_ready()) {
        state.SkipWithError("the script world did not start");
        return;
    }
    // This run is outside the timing as well, so whatever a first run has to set up is done before
    // the loop starts. The comparison is exact, for the float program too.
    if (bench.run(entry) != expected) {
        state.SkipWithError("the program's result is wrong");
        return;
    }
    for (auto _ : state) {
        // Using the result keeps the compiler from dropping the call as unneeded.
        benchmark::DoNotOptimize(bench.run(entry));
    }
}

void interp_sieve_zolt(benchmark::State& state) {
    // The expected value is worked out before run_port is entered, and so before any timing. There
    // are 5133 primes up to 50000.
    run_port(state, 0, sieve(sieve_limit));
}
void interp_collatz_zolt(benchmark::State& state) {
    // The longest walk for a start up to 10000 is 261 steps, from 6171.
    run_port(state, 2, collatz(collatz_limit));
}
void interp_mandelbrot_zolt(benchmark::State& state) {
    run_port(state, 4, mandelbrot(mandelbrot_size));
}
void interp_gcd_zolt(benchmark::State& state) {
    run_port(state, 6, gcd_sum(gcd_limit));
}

#ifdef ZOLT_BENCH_HAVE_LUA

// clang-format off
const std::string ports_lua_source =
    "local function sieve(n)\n"
    "  local flags = {}\n"
    "  for i = 0, n do flags[i + 1] = true end\n"
    "  local count = 0\n"
    "  for i = 2, n do\n"
    "    if flags[i + 1] then\n"
    "      count = count + 1\n"
    "      for k = i + i, n, i do flags[k + 1] = false end\n"
    "    end\n"
    "  end\n"
    "  return count\n"
    "end\n"
    "function sieve_start() return sieve(" + std::to_string(sieve_limit) + ") end\n"
    "local function collatz(limit)\n"
    "  local best = 0\n"
    "  for i = 1, limit do\n"
    "    local n, steps = i, 0\n"
    "    while n ~= 1 do\n"
    "      if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end\n"
    "      steps = steps + 1\n"
    "    end\n"
    "    if steps > best then best = steps end\n"
    "  end\n"
    "  return best\n"
    "end\n"
    "function collatz_start() return collatz(" + std::to_string(collatz_limit) + ") end\n"
    "local function mandelbrot(size)\n"
    "  local count = 0\n"
    "  for y = 0, size - 1 do\n"
    "    local ci = 2.0 * y / size - 1.0\n"
    "    for x = 0, size - 1 do\n"
    "      local cr = 2.0 * x / size - 1.5\n"
    "      local zr, zi, iteration = 0.0, 0.0, 0\n"
    "      while iteration < " + std::to_string(mandelbrot_iterations) + " and zr * zr + zi * zi <= 4.0 do\n"
    "        local t = zr * zr - zi * zi + cr\n"
    "        zi = 2.0 * zr * zi + ci\n"
    "        zr = t\n"
    "        iteration = iteration + 1\n"
    "      end\n"
    "      count = count + iteration\n"
    "    end\n"
    "  end\n"
    "  return count\n"
    "end\n"
    "function mandelbrot_start() return mandelbrot(" + std::to_string(mandelbrot_size) + ") end\n"
    "local function gcd_sum(n)\n"
    "  local sum = 0\n"
    "  for i = 1, n do\n"
    "    for j = 1, n do\n"
    "      local a, b = i, j\n"
    "      while b ~= 0 do a, b = b, a % b end\n"
    "      sum = sum + a\n"
    "    end\n"
    "  end\n"
    "  return sum\n"
    "end\n"
    "function gcd_start() return gcd_sum(" + std::to_string(gcd_limit) + ") end\n";
// clang-format on

void run_lua_port(benchmark::State& state, const char* function, double expected) {
    // Opens a Lua state with all four programs loaded, checks one answer and times the named
    // function. Without a state there is nothing to check or close, so it just returns.
    lua_State* const lua = zolt::bench::open_lua(state, ports_lua_source);
    if (lua == nullptr) {
        return;
    }
    const double answer = zolt::bench::call_lua(lua, function);
    // Lua's doubles may take a step more or less than floats near the set's
    // edge; the answer only has to be the same program's.
    if (answer < expected * 0.99 || answer > expected * 1.01) {
        // The margin is one percent either way and holds for the integer programs too: for an
        // expected 261, answers from 258.39 to 263.61 pass.
        state.SkipWithError("the Lua program's result is wrong");
        // This path does not reach time_lua, so the state is closed here.
        lua_close(lua);
        return;
    }
    zolt::bench::time_lua(state, lua, function);
}

void interp_sieve_lua(benchmark::State& state) {
    // The name has to be that of a global Lua function. The sieve itself is local to the chunk and
    // can only be reached through its start function, which supplies the limit. The expected count
    // turns from uint32_t into double without loss.
    run_lua_port(state, "sieve_start", sieve(sieve_limit));
}
void interp_collatz_lua(benchmark::State& state) {
    run_lua_port(state, "collatz_start", collatz(collatz_limit));
}
void interp_mandelbrot_lua(benchmark::State& state) {
    run_lua_port(state, "mandelbrot_start", mandelbrot(mandelbrot_size));
}
void interp_gcd_lua(benchmark::State& state) {
    run_lua_port(state, "gcd_start", gcd_sum(gcd_limit));
}

#endif

// The two benchmarks of a program share the name before the slash. The Lua lines stand outside the
// ZOLT_BENCH_HAVE_LUA block that defines their functions, so in a build without Lua
// ZOLT_LUA_PROGRAM_BENCHMARK must not refer to its first argument.
ZOLT_PROGRAM_BENCHMARK(interp_sieve_zolt, "interp_sieve/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_sieve_lua, "interp_sieve/lua");
ZOLT_PROGRAM_BENCHMARK(interp_collatz_zolt, "interp_collatz/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_collatz_lua, "interp_collatz/lua");
ZOLT_PROGRAM_BENCHMARK(interp_mandelbrot_zolt, "interp_mandelbrot/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_mandelbrot_lua, "interp_mandelbrot/lua");
ZOLT_PROGRAM_BENCHMARK(interp_gcd_zolt, "interp_gcd/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_gcd_lua, "interp_gcd/lua");

}  // namespace

// One counted loop per class of instruction (integer and float arithmetic,
// division and remainder, conversions, comparisons and branches, locals,
// the context's registers as globals, array elements as tables, calls),
// each written once in bytecode as a script compiler emits a plain loop and
// once in Lua: what every program pays for the instructions of each class.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>

#include "script_bench.h"

namespace {

using zolt::bench::ScriptBench;

// Times nine small counted loops in the script interpreter and, where Lua is built in, the same
// loops in Lua. The bytecode and the Lua text are strings put together once at start-up, and a C++
// function repeats each loop to find the answer both must give. A benchmark hands that answer to a
// runner together with an entry number or a Lua function name, and the runner checks one untimed
// run before it starts the timed loop. The iteration count below goes into the bytecode, the Lua
// text and the C++ loops, so changing it here moves all three together.
constexpr int class_loop_count = 300000;
// Objects at namespace scope in one file are initialised in the order they are written.
// classes_source calls counted_loop during its own initialisation, and that reads this string, so
// the definition has to stay above both program sources.
const std::string count_text = std::to_string(class_loop_count);

// `function name(n)` with `locals` locals, the counter in local `counter`
// running from 0 below n with the test at the top, answering local
// `answer`: the frame a compiler gives a counted loop around `body`.
std::string counted_loop(const std::string& name, int locals, int counter, int answer, const std::string& start,
                         const std::string& body, const std::string& finish = "") {
    // `start` runs before the counter is zeroed, so it may borrow the counter's slot: the table
    // program fills its array with local 1 as the index, and the frame then sets that local back
    // to 0.
    const std::string i = std::to_string(counter);
    // For the name `integer` this gives `integer_start`, which pushes 300000, calls `integer`,
    // drops the argument and ends the task, and then `integer` itself. The test comes before the
    // body, so n = 0 would skip it and the body sees 0 to 299999. `body` must leave the stack as
    // deep as it found it, or the surplus would pile up once per iteration. The labels are made
    // from `name`, so a name can be used only once in a source. `finish` runs once after the loop,
    // before the answer is pushed.
    return name + "_start:\n"
                  "    push_word " +
           count_text + "\n    call code(" + name + ")\n    drop1\n    end_task\n" + name +
           ":\n"
           "    reserve " +
           std::to_string(locals) + "\n" + start + "    push_zero\n    pop_local1 " + i + "\n" + name +
           "_next:\n"
           "    push_local1 " +
           i + "\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative " + name + "_done\n" + body +
           "    push_local1 " + i + "\n    push_one\n    add\n    pop_local1 " + i + "\n    jump " + name +
           "_next\n" + name +
           "_done:\n" + finish +
           "    push_local1 " +
           std::to_string(answer) + "\n    pop_r0\n    return_to_caller\n";
}

// clang-format off
const std::string classes_source =
    ".code 0 1\n"
    ".entry integer_start\n.entry float_start\n.entry division_start\n.entry conversion_start\n"
    ".entry branch_start\n.entry locals_start\n.entry globals_start\n.entry table_start\n.entry calls_start\n"
    ".entry integer\n.entry float\n.entry division\n.entry conversion\n.entry branch\n.entry locals\n"
    ".entry globals\n.entry table\n.entry calls\n.entry add_masked\n"
    // s = (s * 3 + i - 7) & 0xFFFFF; locals s, i.
    + counted_loop("integer", 2, 1, 0,
        "    push_byte 5\n    pop_local1 0\n",
        "    push_local1 0\n    push_byte 3\n    multiply_signed\n    push_local1 1\n    add\n"
        "    push_byte 7\n    subtract\n    push_word 1048575\n    bitwise_and\n    pop_local1 0\n")
    // x = x * 0.999 + y * 0.001; y = y - x * 0.0001 + 0.5; locals x, y, i.
    + counted_loop("float", 3, 2, 0,
        "    push_word 0.0\n    pop_local1 0\n    push_word 1.0\n    pop_local1 1\n",
        "    push_local1 0\n    push_word 0.999\n    multiply_float\n    push_local1 1\n    push_word 0.001\n"
        "    multiply_float\n    add_float\n    pop_local1 0\n"
        "    push_local1 1\n    push_local1 0\n    push_word 0.0001\n    multiply_float\n    subtract_float\n"
        "    push_word 0.5\n    add_float\n    pop_local1 1\n")
    // s = (s + i % 7 + i / 13) % 100003; locals s, i.
    + counted_loop("division", 2, 1, 0,
        "    push_zero\n    pop_local1 0\n",
        "    push_local1 0\n    push_local1 1\n    push_byte 7\n    modulo_signed\n    add\n"
        "    push_local1 1\n    push_byte 13\n    divide_signed\n    add\n"
        "    push_word 100003\n    modulo_signed\n    pop_local1 0\n")
    // f = float(i) * 0.375; k = k ^ int(f); locals k, f, i.
    + counted_loop("conversion", 3, 2, 0,
        "    push_zero\n    pop_local1 0\n",
        "    push_local1 2\n    signed_to_float\n    push_word 0.375\n    multiply_float\n    pop_local1 1\n"
        "    push_local1 0\n    push_local1 1\n    float_to_signed\n    bitwise_xor\n    pop_local1 0\n")
    // x = x + 37; if x >= 100 then x = x - 100 end;
    // if x < 50 then a = a + 1 else b = b + 2 end;
    // y = y + 0.25; if y > 10.0 then y = 0.0 end; locals x, a, b, y, i.
    + counted_loop("branch", 5, 4, 1,
        "    push_zero\n    pop_local1 0\n    push_zero\n    pop_local1 1\n    push_zero\n    pop_local1 2\n"
        "    push_word 0.0\n    pop_local1 3\n",
        "    push_local1 0\n    push_byte 37\n    add\n    pop_local1 0\n"
        "    push_local1 0\n    push_byte 100\n    compare_signed\n    jump_if_negative branch_kept\n"
        "    push_local1 0\n    push_byte 100\n    subtract\n    pop_local1 0\n"
        "branch_kept:\n"
        "    push_local1 0\n    push_byte 50\n    compare_signed\n    jump_if_not_negative branch_else\n"
        "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n    jump branch_joined\n"
        "branch_else:\n"
        "    push_local1 2\n    push_byte 2\n    add\n    pop_local1 2\n"
        "branch_joined:\n"
        "    push_local1 3\n    push_word 0.25\n    add_float\n    pop_local1 3\n"
        "    push_local1 3\n    push_word 10.0\n    compare_float\n    jump_if_not_positive branch_low\n"
        "    push_word 0.0\n    pop_local1 3\n"
        "branch_low:\n"
        "    push_local1 1\n    push_local1 2\n    add\n    pop_local1 1\n"
        "    push_local1 1\n    push_word 65535\n    bitwise_and\n    pop_local1 1\n")
    // a, b, c, d = b, c, d, a + 1; locals a, b, c, d, i, answer.
    + counted_loop("locals", 6, 4, 5,
        "    push_one\n    pop_local1 0\n    push_byte 2\n    pop_local1 1\n    push_byte 3\n    pop_local1 2\n"
        "    push_byte 4\n    pop_local1 3\n",
        "    push_local1 1\n    push_local1 2\n    push_local1 3\n    push_local1 0\n    push_one\n    add\n"
        "    pop_local1 3\n    pop_local1 2\n    pop_local1 1\n    pop_local1 0\n"
        "    push_local1 0\n    push_local1 3\n    subtract\n    pop_local1 5\n")
    // The context's registers as globals: g = (g + h) & 0xFFFFF; h = h + 3
    // with g in r1 and h in r3; locals i, answer.
    + counted_loop("globals", 2, 0, 1,
        "    set_r1 0\n    set_r3 1\n",
        "    push_r1\n    push_r3\n    add\n    push_word 1048575\n    bitwise_and\n    pop_r1\n"
        "    push_r3\n    push_byte 3\n    add\n    pop_r3\n"
        "    push_r1\n    pop_local1 1\n")
    // t[i & 63] = (t[(i + 7) & 63] + i) & 0xFFFF over an array of 64
    // words, answering t[5] once the array is destroyed; locals t, i, answer.
    + counted_loop("table", 3, 1, 2,
        "    set_r0 7\n    push_byte 64\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 0\n"
        "    push_zero\n    pop_local1 1\n"
        "table_fill:\n"
        "    push_local1 1\n    push_byte 64\n    compare_signed\n    jump_if_not_negative table_filled\n"
        "    push_zero\n    push_local1 0\n    pop_r0\n    append_element\n"
        "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n    jump table_fill\n"
        "table_filled:\n",
        "    push_local1 1\n    push_byte 7\n    add\n    push_byte 63\n    bitwise_and\n"
        "    push_local1 0\n    pop_r0\n    get_element\n"
        "    push_r0\n    push_local1 1\n    add\n    push_word 65535\n    bitwise_and\n"
        "    push_local1 1\n    push_byte 63\n    bitwise_and\n"
        "    push_local1 0\n    pop_r0\n    set_element\n",
        "    push_byte 5\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 2\n"
        "    push_local1 0\n    pop_r0\n    destroy_object\n")
    // s = add(s, i) with add(a, b) = (a + b) & 0xFFFF; locals s, i.
    + counted_loop("calls", 2, 1, 0,
        "    push_zero\n    pop_local1 0\n",
        "    push_local1 1\n    push_local1 0\n    call code(add_masked)\n    drop2\n    push_r0\n    pop_local1 0\n")
    + "add_masked:\n"
      "    push_argument1 0\n    push_argument1 1\n    add\n    push_word 65535\n    bitwise_and\n    pop_r0\n"
      "    return_to_caller\n";
// clang-format on

// What the programs answer, computed here the same way.
uint32_t integer_answer() {
    // The same start as the bytecode's push_byte 5. The first steps give 5 * 3 + 0 - 7 = 8, then
    // 18, then 49.
    uint32_t s = 5;
    for (uint32_t i = 0; i < class_loop_count; ++i) {
        // The mask keeps s below 2^20, so s * 3 + i is at most 3145725 + 299999 and never wraps in
        // 32 bits. Lua's 64-bit integers therefore arrive at the same number.
        s = (s * 3 + i - 7) & 1048575;
    }
    return s;
}

uint32_t float_answer() {
    float x = 0.0f;
    float y = 1.0f;
    for (int i = 0; i < class_loop_count; ++i) {
        // The result is compared bit for bit, so the order of operations and the roundings must
        // follow the bytecode. Without the f suffixes the expression would be worked out in double
        // and rounded once at the end.
        x = x * 0.999f + y * 0.001f;
        // Uses the x stored one line above, as the bytecode does. The pair settles near x = y =
        // 5000, where x * 0.0001 cancels the 0.5, so small rounding differences do not grow with
        // the iteration count.
        y = y - x * 0.0001f + 0.5f;
    }
    // run_class compares words, so the bits of the float are returned; a numeric conversion would
    // lose the fraction.
    return std::bit_cast<uint32_t>(x);
}

uint32_t division_answer() {
    int32_t s = 0;
    for (int32_t i = 0; i < class_loop_count; ++i) {
        // At i = 20 the two terms are 20 % 7 = 6 and 20 / 13 = 1. No operand is negative, so
        // truncating division here agrees with Lua's flooring `//` and `%`. Before the last
        // remainder the sum is at most 100002 + 6 + 23076, far inside int32_t.
        s = (s + i % 7 + i / 13) % 100003;
    }
    return static_cast<uint32_t>(s);
}

uint32_t conversion_answer() {
    int32_t k = 0;
    for (int32_t i = 0; i < class_loop_count; ++i) {
        // Exact in a float: 0.375 is 3/8 and 3 * i stays below 2^24. Lua's doubles hold the same
        // products, which is why the Lua twin can ask for an equal answer.
        const float f = static_cast<float>(i) * 0.375f;
        // The cast drops the fraction: i = 5 gives 1.875 and xors in 1. For values from zero up
        // this equals `f // 1` in the Lua text, a float that Lua accepts in `~` because it is a
        // whole number.
        k ^= static_cast<int32_t>(f);
    }
    return static_cast<uint32_t>(k);
}

uint32_t branch_answer() {
    int32_t x = 0;
    int32_t a = 0;
    int32_t b = 0;
    float y = 0.0f;
    for (int i = 0; i < class_loop_count; ++i) {
        x += 37;
        // x comes in below 100 and grows by 37, so it is at most 136 and one subtraction is
        // enough: 37, 74, 111 to 11, 48, 85, 122 to 22.
        if (x >= 100) {
            x -= 100;
        }
        if (x < 50) {
            a += 1;
        } else {
            b += 2;
        }
        y += 0.25f;
        // Steps of 0.25 are exact, so y is exactly 10.0 after 40 additions, which does not pass,
        // and 10.25 after the 41st, which resets it. The bytecode's jump_if_not_positive treats
        // equality the same way. y takes no part in the answer.
        if (y > 10.0f) {
            y = 0.0f;
        }
        // Folds b into a, so that both arms of the branch show in the answer. The first three
        // rounds leave a at 1, 3 and 6.
        a = (a + b) & 65535;
    }
    return static_cast<uint32_t>(a);
}

uint32_t locals_answer() {
    uint32_t a = 1, b = 2, c = 3, d = 4, answer = 0;
    for (int i = 0; i < class_loop_count; ++i) {
        // Saved first because a is overwritten on the next line. The bytecode needs no temporary:
        // it pushes b, c, d and a + 1, then pops them in reverse into d, c, b and a.
        const uint32_t next_d = a + 1;
        a = b;
        b = c;
        c = d;
        d = next_d;
        // From 1, 2, 3, 4 the steps give 2, 3, 4, 2, then 3, 4, 2, 3, then 4, 2, 3, 4, answering 0
        // each time, and then 2, 3, 4, 5, answering -3. The pattern repeats every four steps and
        // 300000 is a multiple of four, so the loop ends on -3, held here as 4294967293.
        answer = a - d;
    }
    return answer;
}

uint32_t globals_answer() {
    uint32_t g = 0;
    uint32_t h = 1;
    for (int i = 0; i < class_loop_count; ++i) {
        // g takes the old h, and h moves afterwards: the pair goes 0, 1 to 1, 4 to 5, 7 to 12, 10.
        // Only g is masked; h ends at 900001, so the sum stays below 2^21.
        g = (g + h) & 1048575;
        h += 3;
    }
    return g;
}

uint32_t table_answer() {
    // Must start as zeros, like the 64 zeros the bytecode appends, because the first 57 iterations
    // read slots that the loop has not written yet.
    uint32_t t[64] = {};
    for (uint32_t i = 0; i < class_loop_count; ++i) {
        // Reads the slot seven ahead, which was last written 57 iterations earlier. So i = 1
        // stores 1 in t[1], and i = 58 reads it back and stores 1 + 58 = 59 in t[58].
        t[i & 63] = (t[(i + 7) & 63] + i) & 65535;
    }
    // Lua's table is indexed from 1, so the same element is t[6] there.
    return t[5];
}

uint32_t calls_answer() {
    uint32_t s = 0;
    for (uint32_t i = 0; i < class_loop_count; ++i) {
        // Masking at each step equals masking the full sum once: 299999 * 300000 / 2 leaves 14352
        // in its low 16 bits. In the bytecode i is pushed before s, which makes s argument 0.
        s = (s + i) & 65535;
    }
    return s;
}

void run_class(benchmark::State& state, uint32_t entry, uint32_t expected) {
    ScriptBench bench(classes_source);
    if (!bench.is_ready()) {
        state.SkipWithError("the script world did not start");
        return;
    }
    // `entry` counts the `.entry` lines of classes_source from 0, so integer_start is 0 and
    // calls_start is 8. Reordering those lines means renumbering the callers below.
    if (bench.run(entry) != expected) {
        state.SkipWithError("the program's result is wrong");
        return;
    }
    // The same bench serves all iterations, so a program has to set up its own state and clear it
    // away: `globals` sets r1 and r3 at its start, and `table` destroys its array at its end, or
    // each run would leave another one behind.
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(entry));
    }
}

void interp_class_integer_zolt(benchmark::State& state) {
    run_class(state, 0, integer_answer());
}
void interp_class_float_zolt(benchmark::State& state) {
    run_class(state, 1, float_answer());
}
void interp_class_division_zolt(benchmark::State& state) {
    run_class(state, 2, division_answer());
}
void interp_class_conversion_zolt(benchmark::State& state) {
    run_class(state, 3, conversion_answer());
}
void interp_class_branch_zolt(benchmark::State& state) {
    run_class(state, 4, branch_answer());
}
void interp_class_locals_zolt(benchmark::State& state) {
    run_class(state, 5, locals_answer());
}
void interp_class_globals_zolt(benchmark::State& state) {
    run_class(state, 6, globals_answer());
}
void interp_class_table_zolt(benchmark::State& state) {
    run_class(state, 7, table_answer());
}
void interp_class_calls_zolt(benchmark::State& state) {
    run_class(state, 8, calls_answer());
}

#ifdef ZOLT_BENCH_HAVE_LUA

// clang-format off
const std::string classes_lua_source =
    "local n = " + count_text + "\n"
    "function integer_start()\n"
    "  local s = 5\n"
    "  for i = 0, n - 1 do s = (s * 3 + i - 7) & 1048575 end\n"
    "  return s\n"
    "end\n"
    "function float_start()\n"
    "  local x, y = 0.0, 1.0\n"
    "  for i = 0, n - 1 do\n"
    "    x = x * 0.999 + y * 0.001\n"
    "    y = y - x * 0.0001 + 0.5\n"
    "  end\n"
    "  return x\n"
    "end\n"
    "function division_start()\n"
    "  local s = 0\n"
    "  for i = 0, n - 1 do s = (s + i % 7 + i // 13) % 100003 end\n"
    "  return s\n"
    "end\n"
    "function conversion_start()\n"
    "  local k = 0\n"
    "  for i = 0, n - 1 do\n"
    "    local f = i * 0.375\n"
    "    k = k ~ (f // 1)\n"
    "  end\n"
    "  return k\n"
    "end\n"
    "function branch_start()\n"
    "  local x, a, b, y = 0, 0, 0, 0.0\n"
    "  for i = 0, n - 1 do\n"
    "    x = x + 37\n"
    "    if x >= 100 then x = x - 100 end\n"
    "    if x < 50 then a = a + 1 else b = b + 2 end\n"
    "    y = y + 0.25\n"
    "    if y > 10.0 then y = 0.0 end\n"
    "    a = (a + b) & 65535\n"
    "  end\n"
    "  return a\n"
    "end\n"
    "function locals_start()\n"
    "  local a, b, c, d, answer = 1, 2, 3, 4, 0\n"
    "  for i = 0, n - 1 do\n"
    "    a, b, c, d = b, c, d, a + 1\n"
    "    answer = a - d\n"
    "  end\n"
    "  return answer\n"
    "end\n"
    "function globals_start()\n"
    "  g, h = 0, 1\n"
    "  local answer = 0\n"
    "  for i = 0, n - 1 do\n"
    "    g = (g + h) & 1048575\n"
    "    h = h + 3\n"
    "    answer = g\n"
    "  end\n"
    "  return answer\n"
    "end\n"
    "function table_start()\n"
    "  local t = {}\n"
    "  for i = 1, 64 do t[i] = 0 end\n"
    "  for i = 0, n - 1 do t[(i & 63) + 1] = (t[((i + 7) & 63) + 1] + i) & 65535 end\n"
    "  return t[6]\n"
    "end\n"
    "local function add_masked(a, b) return (a + b) & 65535 end\n"
    "function calls_start()\n"
    "  local s = 0\n"
    "  for i = 0, n - 1 do s = add_masked(s, i) end\n"
    "  return s\n"
    "end\n";
// clang-format on

// Lua's integers are 64-bit and its floats double: the integer programs
// answer as ours do, the float ones only nearly.
void run_lua_class(benchmark::State& state, const char* function, double expected, double tolerance) {
    lua_State* const lua = zolt::bench::open_lua(state, classes_lua_source);
    if (lua == nullptr) {
        return;
    }
    const double answer = zolt::bench::call_lua(lua, function);
    // With a tolerance of 0.0 this asks for equality, which is fair because a double holds any
    // uint32_t exactly.
    if (answer < expected - tolerance || answer > expected + tolerance) {
        state.SkipWithError("the Lua program's result is wrong");
        // Closed here because this path ends early; on the normal path the state is passed on to
        // time_lua and not closed in this function.
        lua_close(lua);
        return;
    }
    zolt::bench::time_lua(state, lua, function);
}

void interp_class_integer_lua(benchmark::State& state) {
    run_lua_class(state, "integer_start", integer_answer(), 0.0);
}
void interp_class_float_lua(benchmark::State& state) {
    // Turns the bits back into a number before comparing. x ends near 5000, so the one percent
    // window is about 50 to either side.
    const float x = std::bit_cast<float>(float_answer());
    run_lua_class(state, "float_start", x, x * 0.01);
}
void interp_class_division_lua(benchmark::State& state) {
    run_lua_class(state, "division_start", division_answer(), 0.0);
}
void interp_class_conversion_lua(benchmark::State& state) {
    run_lua_class(state, "conversion_start", conversion_answer(), 0.0);
}
void interp_class_branch_lua(benchmark::State& state) {
    run_lua_class(state, "branch_start", branch_answer(), 0.0);
}
void interp_class_locals_lua(benchmark::State& state) {
    // Lua answers -3, while the unsigned word would turn into 4294967293.0. The cast brings the
    // sign back before the conversion to double.
    run_lua_class(state, "locals_start", static_cast<int32_t>(locals_answer()), 0.0);
}
void interp_class_globals_lua(benchmark::State& state) {
    run_lua_class(state, "globals_start", globals_answer(), 0.0);
}
void interp_class_table_lua(benchmark::State& state) {
    run_lua_class(state, "table_start", table_answer(), 0.0);
}
void interp_class_calls_lua(benchmark::State& state) {
    run_lua_class(state, "calls_start", calls_answer(), 0.0);
}

#endif

ZOLT_PROGRAM_BENCHMARK(interp_class_integer_zolt, "interp_class_integer/zolt");
// The Lua functions are defined only under ZOLT_BENCH_HAVE_LUA, but these registrations stand
// outside the #ifdef. The macro therefore has to discard its arguments when Lua is absent, or the
// file would not compile.
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_integer_lua, "interp_class_integer/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_float_zolt, "interp_class_float/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_float_lua, "interp_class_float/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_division_zolt, "interp_class_division/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_division_lua, "interp_class_division/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_conversion_zolt, "interp_class_conversion/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_conversion_lua, "interp_class_conversion/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_branch_zolt, "interp_class_branch/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_branch_lua, "interp_class_branch/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_locals_zolt, "interp_class_locals/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_locals_lua, "interp_class_locals/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_globals_zolt, "interp_class_globals/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_globals_lua, "interp_class_globals/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_table_zolt, "interp_class_table/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_table_lua, "interp_class_table/lua");
ZOLT_PROGRAM_BENCHMARK(interp_class_calls_zolt, "interp_class_calls/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_class_calls_lua, "interp_class_calls/lua");

}  // namespace

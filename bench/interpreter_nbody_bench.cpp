// n-body: the five outer planets' orbits stepped with the classic
// pairwise update, then their energy, written once in bytecode as a script
// compiler emits it (a float array per coordinate, read and written
// through r0) and once in plain Lua with the same algorithm.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "script_bench.h"

namespace {

using zolt::bench::ScriptBench;

// Sizes the arrays, bounds every pair loop and is emitted as a push_byte operand, so it has to fit
// that operand. make_bodies() needs a row for each body: a missing row would be zero-filled and
// sit at the sun's position, giving a zero distance to divide by.
constexpr int body_count = 5;
constexpr int nbody_steps = 400;
constexpr float step_time = 0.01f;

// The bodies as the program starts them, with the sun's momentum already
// offset: x, y, z, vx, vy, vz, mass.
constexpr int coordinate_count = 7;
constexpr double pi = 3.141592653589793;
// With the mass scaled like this the update needs no separate gravitational constant, and
// days_per_year turns the table's per-day velocities into per-year ones to match.
constexpr double solar_mass = 4 * pi * pi;
constexpr double days_per_year = 365.24;

// Indexed by coordinate first and body second, the transpose of the table in make_bodies(), so
// each row is one whole array as the script programs hold it.
struct Bodies {
    float values[coordinate_count][body_count];
};

// Works in double and narrows to float only at the end. The C++ reference, the bytecode and the
// Lua source all take their starting values from here, so they begin from the same floats.
Bodies make_bodies() {
    const double start[body_count][coordinate_count] = {
        {0, 0, 0, 0, 0, 0, solar_mass},
        {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
         1.66007664274403694e-03 * days_per_year, 7.69901118419740425e-03 * days_per_year,
         -6.90460016972063023e-05 * days_per_year, 9.54791938424326609e-04 * solar_mass},
        {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
         -2.76742510726862411e-03 * days_per_year, 4.99852801234917238e-03 * days_per_year,
         2.30417297573763929e-05 * days_per_year, 2.85885980666130812e-04 * solar_mass},
        {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
         2.96460137564761618e-03 * days_per_year, 2.37847173959480950e-03 * days_per_year,
         -2.96589568540237556e-05 * days_per_year, 4.36624404335156298e-05 * solar_mass},
        {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
         2.68067772490389322e-03 * days_per_year, 1.62824170038242295e-03 * days_per_year,
         -9.51592254519715870e-05 * days_per_year, 5.15138902046611451e-05 * solar_mass},
    };
    // The sun's own velocity is zero in the table, so its row adds nothing and the sum is the
    // planets' momentum alone.
    double momentum[3] = {0, 0, 0};
    for (const auto& body : start) {
        for (int axis = 0; axis < 3; ++axis) {
            momentum[axis] += body[3 + axis] * body[6];
        }
    }
    Bodies bodies{};
    for (int b = 0; b < body_count; ++b) {
        for (int c = 0; c < coordinate_count; ++c) {
            double value = start[b][c];
            // Only the sun's three velocity columns are replaced, with column 4 taking
            // momentum[1], for example. The sun then carries the opposite of the planets' momentum
            // and the total is zero apart from rounding.
            if (b == 0 && c >= 3 && c < 6) {
                value = -momentum[c - 3] / solar_mass;
            }
            bodies.values[c][b] = static_cast<float>(value);
        }
    }
    return bodies;
}

// What the program answers, computed here in the same order: the energy's
// bits after the steps.
uint32_t nbody_energy() {
    Bodies bodies = make_bodies();
    // Bound by reference, so the steps below write into bodies. The seven names also tie this line
    // to coordinate_count: another count would not compile.
    auto& [x, y, z, vx, vy, vz, m] = bodies.values;
    for (int step = 0; step < nbody_steps; ++step) {
        for (int i = 0; i < body_count; ++i) {
            // Starting at i + 1 visits each pair once, ten pairs for five bodies, and both
            // partners are updated from the same distance.
            for (int j = i + 1; j < body_count; ++j) {
                const float dx = x[i] - x[j];
                const float dy = y[i] - y[j];
                const float dz = z[i] - z[j];
                const float d2 = dx * dx + dy * dy + dz * dz;
                // The step time over the distance cubed. Multiplying by dx later restores one
                // power, leaving the inverse square. With d2 = 4 this is 0.01 / (4 * 2) = 0.00125.
                const float mag = step_time / (d2 * std::sqrt(d2));
                // Each body is pulled in proportion to the other's mass, so bm is recomputed
                // before the second half, where the sign flips as well.
                float bm = m[j] * mag;
                vx[i] = vx[i] - dx * bm;
                vy[i] = vy[i] - dy * bm;
                vz[i] = vz[i] - dz * bm;
                bm = m[i] * mag;
                vx[j] = vx[j] + dx * bm;
                vy[j] = vy[j] + dy * bm;
                vz[j] = vz[j] + dz * bm;
            }
        }
        // Positions move only after every pair has been handled, so all the distances of a step
        // come from the same positions, and the move uses the new velocities.
        for (int i = 0; i < body_count; ++i) {
            x[i] = x[i] + step_time * vx[i];
            y[i] = y[i] + step_time * vy[i];
            z[i] = z[i] + step_time * vz[i];
        }
    }
    float e = 0.0f;
    for (int i = 0; i < body_count; ++i) {
        e = e + 0.5f * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
        for (int j = i + 1; j < body_count; ++j) {
            const float dx = x[i] - x[j];
            const float dy = y[i] - y[j];
            const float dz = z[i] - z[j];
            e = e - m[i] * m[j] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    // The bits are returned because the bytecode's answer is compared exactly. Regrouping any sum
    // or product above, even harmlessly in algebra, can change the last bit and fail that check
    // unless the emitted code changes with it.
    return std::bit_cast<uint32_t>(e);
}

// Writes a float as the decimal value of its bits, so no rounding happens on the way through the
// source text: 0.5f becomes 1056964608.
std::string word_of(float value) {
    return std::to_string(std::bit_cast<uint32_t>(value));
}

// The locals of nbody(steps): the seven coordinate arrays first.
constexpr int local_step = 7;
constexpr int local_i = 8;
constexpr int local_j = 9;
// dx, dy and dz have to stay consecutive, since the emitters reach them as local_dx + axis.
constexpr int local_dx = 10;
constexpr int local_dy = 11;
constexpr int local_dz = 12;
constexpr int local_d2 = 13;
constexpr int local_mag = 14;
constexpr int local_bm = 15;
constexpr int local_e = 16;
// One more than the highest local number. It is the operand of reserve, so a new local needs this
// raised too.
constexpr int local_count = 17;

std::string local(int number) {
    return std::to_string(number);
}

// array[index] pushed, as a compiler emits an element read.
std::string get(int array, int index) {
    // Both parameters are numbers of locals, not values. The arrays fill locals 0 to 6, so a
    // coordinate's number is also its array's local: get(6, local_j) reads m[j]. The index stays
    // on the stack while the array goes through r0, and r0 then brings back the element.
    return "    push_local1 " + local(index) + "\n    push_local1 " + local(array) +
           "\n    pop_r0\n    get_element\n    push_r0\n";
}

// array[index] = the word on top.
std::string set(int array, int index) {
    // The value must already be on the stack, below the index pushed here.
    return "    push_local1 " + local(index) + "\n    push_local1 " + local(array) + "\n    pop_r0\n    set_element\n";
}

std::string push(int number) {
    return "    push_local1 " + local(number) + "\n";
}

std::string store(int number) {
    return "    pop_local1 " + local(number) + "\n";
}

// dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
std::string differences() {
    std::string text;
    for (int axis = 0; axis < 3; ++axis) {
        // The i element is pushed first, making it the left operand. Axis 1 gives y[i] - y[j] in
        // local 11.
        text += get(axis, local_i) + get(axis, local_j) + "    subtract_float\n" + store(local_dx + axis);
    }
    return text;
}

// dx * dx + dy * dy + dz * dz pushed.
std::string squared_distance() {
    // The first add comes before dz is squared, giving (dx * dx + dy * dy) + dz * dz, the grouping
    // C++ uses in nbody_energy().
    return push(local_dx) + push(local_dx) + "    multiply_float\n" + push(local_dy) + push(local_dy) +
           "    multiply_float\n    add_float\n" + push(local_dz) + push(local_dz) + "    multiply_float\n    add_float\n";
}

// A counted loop over `counter` from its start below body_count.
std::string loop_head(const std::string& label, int counter, const std::string& done) {
    // The test sits at the top and the caller sets the counter beforehand. The loop is left once
    // the counter reaches body_count, so with i = 4 an inner loop starting at 5 runs no times.
    return label + ":\n" + push(counter) + "    push_byte " + std::to_string(body_count) +
           "\n    compare_signed\n    jump_if_not_negative " + done + "\n";
}

std::string loop_tail(const std::string& label, int counter) {
    // Takes the same label and counter as the matching loop_head(). The exit label is not written
    // here; the caller has to emit it next.
    return push(counter) + "    push_one\n    add\n" + store(counter) + "    jump " + label + "\n";
}

std::string make_nbody_source() {
    const Bodies bodies = make_bodies();
    const std::string dt = "    push_word " + word_of(step_time) + "\n";
    std::string text = ".code 0 1\n.entry nbody_start\n.entry nbody\n"
                       "nbody_start:\n    push_word " +
                       std::to_string(nbody_steps) +
                       "\n    call code(nbody)\n    drop1\n    end_task\n"
                       "nbody:\n    reserve " +
                       std::to_string(local_count) + "\n";
    for (int c = 0; c < coordinate_count; ++c) {
        // The length is passed in r2 and the new array comes back in r0, from where it is kept in
        // local c.
        text += "    set_r0 7\n    push_byte " + std::to_string(body_count) + "\n    pop_r2\n    create_object\n" +
                "    push_r0\n" + store(c);
        // The starting values are stored by the program itself, so every run begins from the same
        // state and these stores are part of the timed work. The index is a constant here, which
        // is why set() is not used.
        for (int b = 0; b < body_count; ++b) {
            text += "    push_word " + word_of(bodies.values[c][b]) + "\n    push_byte " + std::to_string(b) +
                    "\n    push_local1 " + local(c) + "\n    pop_r0\n    set_element\n";
        }
    }
    // The steps.
    text += "    push_zero\n" + store(local_step);
    // Written out by hand because the bound is the argument of nbody, while loop_head() always
    // compares with body_count.
    text += "step:\n" + push(local_step) + "    push_argument1 0\n    compare_signed\n    jump_if_not_negative steps_done\n";
    text += "    push_zero\n" + store(local_i);
    text += loop_head("pair_i", local_i, "pairs_done");
    text += push(local_i) + "    push_one\n    add\n" + store(local_j);
    text += loop_head("pair_j", local_j, "pair_i_next");
    text += differences();
    text += squared_distance() + store(local_d2);
    // d2 is pushed twice and only the upper copy is rooted. For d2 = 4 the stack goes 0.01, 4, 4,
    // then 0.01, 4, 2, then 0.01, 8, then 0.00125.
    text += dt + push(local_d2) + push(local_d2) + "    square_root\n    multiply_float\n    divide_float\n" +
            store(local_mag);
    // Side 0 updates body i with m[j] and subtracts; side 1 updates body j with m[i] and adds.
    // Keeping this order matches the reference.
    for (int side = 0; side < 2; ++side) {
        const int self = side == 0 ? local_i : local_j;
        const int other = side == 0 ? local_j : local_i;
        text += get(6, other) + push(local_mag) + "    multiply_float\n" + store(local_bm);
        for (int axis = 0; axis < 3; ++axis) {
            text += get(3 + axis, self) + push(local_dx + axis) + push(local_bm) + "    multiply_float\n" +
                    (side == 0 ? "    subtract_float\n" : "    add_float\n") + set(3 + axis, self);
        }
    }
    text += loop_tail("pair_j", local_j);
    text += "pair_i_next:\n" + loop_tail("pair_i", local_i);
    text += "pairs_done:\n    push_zero\n" + store(local_i);
    text += loop_head("move", local_i, "move_done");
    for (int axis = 0; axis < 3; ++axis) {
        text += get(axis, local_i) + dt + get(3 + axis, local_i) + "    multiply_float\n    add_float\n" +
                set(axis, local_i);
    }
    text += loop_tail("move", local_i);
    text += "move_done:\n" + push(local_step) + "    push_one\n    add\n" + store(local_step) + "    jump step\n";
    // The energy.
    text += "steps_done:\n    push_word 0\n" + store(local_e) + "    push_zero\n" + store(local_i);
    text += loop_head("energy_i", local_i, "energy_done");
    // e waits at the bottom of the stack while 0.5 * m[i] is formed above it, then the squared
    // speed. The closing multiply and add fold all three into the new e.
    text += push(local_e) + "    push_word " + word_of(0.5f) + "\n" + get(6, local_i) + "    multiply_float\n";
    for (int axis = 0; axis < 3; ++axis) {
        text += get(3 + axis, local_i) + get(3 + axis, local_i) + "    multiply_float\n";
        if (axis > 0) {
            text += "    add_float\n";
        }
    }
    text += "    multiply_float\n    add_float\n" + store(local_e);
    text += push(local_i) + "    push_one\n    add\n" + store(local_j);
    text += loop_head("energy_j", local_j, "energy_i_next");
    text += differences();
    // Stack order gives e - (m[i] * m[j]) / sqrt(d2). The fresh differences() just before are
    // needed because the bodies have moved since the locals were last set.
    text += push(local_e) + get(6, local_i) + get(6, local_j) + "    multiply_float\n" + squared_distance() +
            "    square_root\n    divide_float\n    subtract_float\n" + store(local_e);
    text += loop_tail("energy_j", local_j);
    text += "energy_i_next:\n" + loop_tail("energy_i", local_i);
    text += "energy_done:\n";
    // The arrays are created anew in each run, so without this repeated runs would pile them up.
    for (int c = 0; c < coordinate_count; ++c) {
        text += push(c) + "    pop_r0\n    destroy_object\n";
    }
    // The energy goes into r0 only now, because each destroy_object above takes its array through
    // r0.
    text += push(local_e) + "    pop_r0\n    return_to_caller\n";
    return text;
}

void interp_nbody_zolt(benchmark::State& state) {
    ScriptBench bench(make_nbody_source());
    if (!bench.is_ready()) {
        state.SkipWithError("the script world did not start");
        return;
    }
    // One untimed run checks the answer bit for bit. SkipWithError() does not leave the function
    // by itself, hence the return.
    if (bench.run(0) != nbody_energy()) {
        state.SkipWithError("the program's result is wrong");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(0));
    }
}

#ifdef ZOLT_BENCH_HAVE_LUA

std::string make_nbody_lua_source() {
    const Bodies bodies = make_bodies();
    const char* const names[coordinate_count] = {"x", "y", "z", "vx", "vy", "vz", "m"};
    // std::to_string prints six decimals, so 0.01f is written as 0.010000 and Lua steps with the
    // double nearest 0.01. A step time under a millionth would lose its value here.
    std::string text = "local n, dt = " + std::to_string(body_count) + ", " + std::to_string(step_time) + "\n";
    text += "local function nbody(steps)\n";
    for (int c = 0; c < coordinate_count; ++c) {
        text += std::string("  local ") + names[c] + " = {";
        for (int b = 0; b < body_count; ++b) {
            char number[32];
            // Nine significant digits are enough to identify any float, so Lua starts from the
            // same values as the bytecode. The longest such text is well under 32 characters.
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(bodies.values[c][b]));
            text += std::string(b > 0 ? ", " : "") + number;
        }
        text += "}\n";
    }
    // clang-format off
    text +=
        "  for step = 1, steps do\n"
        "    for i = 1, n do\n"
        "      for j = i + 1, n do\n"
        "        local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]\n"
        "        local d2 = dx * dx + dy * dy + dz * dz\n"
        "        local mag = dt / (d2 * math.sqrt(d2))\n"
        "        local bm = m[j] * mag\n"
        "        vx[i] = vx[i] - dx * bm\n"
        "        vy[i] = vy[i] - dy * bm\n"
        "        vz[i] = vz[i] - dz * bm\n"
        "        bm = m[i] * mag\n"
        "        vx[j] = vx[j] + dx * bm\n"
        "        vy[j] = vy[j] + dy * bm\n"
        "        vz[j] = vz[j] + dz * bm\n"
        "      end\n"
        "    end\n"
        "    for i = 1, n do\n"
        "      x[i] = x[i] + dt * vx[i]\n"
        "      y[i] = y[i] + dt * vy[i]\n"
        "      z[i] = z[i] + dt * vz[i]\n"
        "    end\n"
        "  end\n"
        "  local e = 0.0\n"
        "  for i = 1, n do\n"
        "    e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])\n"
        "    for j = i + 1, n do\n"
        "      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]\n"
        "      e = e - m[i] * m[j] / math.sqrt(dx * dx + dy * dy + dz * dz)\n"
        "    end\n"
        "  end\n"
        "  return e\n"
        "end\n"
        "function nbody_start() return nbody(" + std::to_string(nbody_steps) + ") end\n";
    // clang-format on
    return text;
}

void interp_nbody_lua(benchmark::State& state) {
    lua_State* const lua = zolt::bench::open_lua(state, make_nbody_lua_source());
    if (lua == nullptr) {
        return;
    }
    // Doubles against floats: the same energy to a few digits.
    const double expected = std::bit_cast<float>(nbody_energy());
    const double answer = zolt::bench::call_lua(lua, "nbody_start");
    // Lua's rounding differs from float rounding at every step, so only closeness can be asked
    // for. The gap may grow with nbody_steps, which makes this limit depend on that count.
    if (std::fabs(answer - expected) > 1e-4) {
        state.SkipWithError("the Lua program's result is wrong");
        lua_close(lua);
        return;
    }
    zolt::bench::time_lua(state, lua, "nbody_start");
}

#endif

ZOLT_PROGRAM_BENCHMARK(interp_nbody_zolt, "interp_nbody/zolt");
// Stands outside the #ifdef, so without ZOLT_BENCH_HAVE_LUA the macro must expand to something
// that does not use interp_nbody_lua, which is then undefined.
ZOLT_LUA_PROGRAM_BENCHMARK(interp_nbody_lua, "interp_nbody/lua");

}  // namespace

// More well-known benchmark programs, each written once in bytecode as a
// script compiler emits it and once in plain Lua with the same algorithm:
// spectral-norm (float arithmetic, calls and array reads), binary-trees
// (allocation), fannkuch-redux (array shuffling) and a string builder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "script_bench.h"

namespace {

using zolt::bench::ScriptBench;

// Times four longer programs in the script interpreter and, where Lua is built in, the same
// algorithms in Lua. The sizes below are pasted into the bytecode and the Lua text when those
// strings are built, and are passed to the C++ functions that work out the expected answers, so
// the versions stay in step. A runner makes one untimed run, compares its answer with the expected
// word and only then enters the timed loop. The spectral norm travels as the bits of a float, the
// other answers as integers. The C++ functions supply answers only and are not timed themselves.
constexpr int spectral_size = 60;
// Written into the bytecode after push_byte, like the tree depth, the fannkuch size and the number
// of builder rounds, so these four have to fit in a byte. spectral_size and builder_pieces go
// through push_word.
constexpr int spectral_rounds = 5;
// Arrays live in a pool of 2000: the deepest tree has 511 nodes.
constexpr int trees_depth = 8;
// Must be at least 3, because fannkuch swaps elements 2 and 3 and returns only from inside a loop
// that begins at 3. The work grows with the factorial: 7 means 5040 permutations, 8 would mean
// 40320.
constexpr int fannkuch_size = 7;
// Strings live in a 100,000-byte pool.
constexpr int builder_rounds = 20;
// The numbers 0 to 199 with their commas take 10 * 2 + 90 * 3 + 100 * 4 = 690 bytes. The furthest
// character read is at 19 + 10 = 29, so the text must stay longer than builder_rounds + 9.
constexpr int builder_pieces = 200;

// Every function takes its arguments on the stack (argument 0 pushed
// last), reserves its locals, answers in r0 and is called through a code
// reference. An array element is read as `index; array; pop_r0;
// get_element; push_r0` and written as `value; index; array; pop_r0;
// set_element`.
// clang-format off
const std::string classic_source =
    ".code 0 1\n"
    ".entry spectral_start\n.entry trees_start\n.entry fannkuch_start\n.entry builder_start\n"
    ".entry spectral\n.entry spectral_a\n.entry spectral_av\n.entry spectral_atv\n.entry spectral_atav\n"
    ".entry trees\n.entry tree_make\n.entry tree_check\n.entry fannkuch\n.entry builder\n"
    // spectral(n): the spectral norm of the infinite matrix A cut to n x n,
    // by `rounds` power steps; locals u, v, t, k, i, vbv, vv.
    "spectral_start:\n"
    "    push_word " + std::to_string(spectral_size) + "\n    call code(spectral)\n    drop1\n    end_task\n"
    // spectral_a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1); local ij.
    "spectral_a:\n"
    "    reserve 1\n"
    "    push_argument1 0\n    push_argument1 1\n    add\n    pop_local1 0\n"
    "    push_word 1.0\n"
    "    push_local1 0\n    push_local1 0\n    push_one\n    add\n    multiply_signed\n    push_byte 2\n    divide_signed\n"
    "    push_argument1 0\n    add\n    push_one\n    add\n    signed_to_float\n"
    "    divide_float\n    pop_r0\n    return_to_caller\n"
    // spectral_av(x, y, n): y = A x; locals i, j, a.
    "spectral_av:\n"
    "    reserve 3\n"
    "    push_zero\n    pop_local1 0\n"
    "spectral_av_row:\n"
    "    push_local1 0\n    push_argument1 2\n    compare_signed\n    jump_if_not_negative spectral_av_done\n"
    "    push_word 0.0\n    pop_local1 2\n    push_zero\n    pop_local1 1\n"
    "spectral_av_column:\n"
    "    push_local1 1\n    push_argument1 2\n    compare_signed\n    jump_if_not_negative spectral_av_row_done\n"
    "    push_local1 2\n"
    "    push_local1 1\n    push_argument1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_local1 1\n    push_local1 0\n    call code(spectral_a)\n    drop2\n    push_r0\n"
    "    multiply_float\n    add_float\n    pop_local1 2\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump spectral_av_column\n"
    "spectral_av_row_done:\n"
    "    push_local1 2\n    push_local1 0\n    push_argument1 1\n    pop_r0\n    set_element\n"
    "    push_local1 0\n    push_one\n    add\n    pop_local1 0\n"
    "    jump spectral_av_row\n"
    "spectral_av_done:\n"
    "    return_to_caller\n"
    // spectral_atv(x, y, n): y = transposed A x; locals i, j, a.
    "spectral_atv:\n"
    "    reserve 3\n"
    "    push_zero\n    pop_local1 0\n"
    "spectral_atv_row:\n"
    "    push_local1 0\n    push_argument1 2\n    compare_signed\n    jump_if_not_negative spectral_atv_done\n"
    "    push_word 0.0\n    pop_local1 2\n    push_zero\n    pop_local1 1\n"
    "spectral_atv_column:\n"
    "    push_local1 1\n    push_argument1 2\n    compare_signed\n    jump_if_not_negative spectral_atv_row_done\n"
    "    push_local1 2\n"
    "    push_local1 1\n    push_argument1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_local1 0\n    push_local1 1\n    call code(spectral_a)\n    drop2\n    push_r0\n"
    "    multiply_float\n    add_float\n    pop_local1 2\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump spectral_atv_column\n"
    "spectral_atv_row_done:\n"
    "    push_local1 2\n    push_local1 0\n    push_argument1 1\n    pop_r0\n    set_element\n"
    "    push_local1 0\n    push_one\n    add\n    pop_local1 0\n"
    "    jump spectral_atv_row\n"
    "spectral_atv_done:\n"
    "    return_to_caller\n"
    // spectral_atav(x, y, t, n): y = transposed A A x, through t.
    "spectral_atav:\n"
    "    push_argument1 3\n    push_argument1 2\n    push_argument1 0\n    call code(spectral_av)\n    drop3\n"
    "    push_argument1 3\n    push_argument1 1\n    push_argument1 2\n    call code(spectral_atv)\n    drop3\n"
    "    return_to_caller\n"
    "spectral:\n"
    "    reserve 7\n"
    "    set_r0 7\n    push_argument1 0\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 0\n"
    "    set_r0 7\n    push_argument1 0\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 1\n"
    "    set_r0 7\n    push_argument1 0\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 2\n"
    "    push_zero\n    pop_local1 4\n"
    "spectral_fill:\n"
    "    push_local1 4\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative spectral_filled\n"
    "    push_word 1.0\n    push_local1 4\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_word 0.0\n    push_local1 4\n    push_local1 1\n    pop_r0\n    set_element\n"
    "    push_word 0.0\n    push_local1 4\n    push_local1 2\n    pop_r0\n    set_element\n"
    "    push_local1 4\n    push_one\n    add\n    pop_local1 4\n"
    "    jump spectral_fill\n"
    "spectral_filled:\n"
    "    push_zero\n    pop_local1 3\n"
    "spectral_round:\n"
    "    push_local1 3\n    push_byte " + std::to_string(spectral_rounds) + "\n    compare_signed\n"
    "    jump_if_not_negative spectral_rounds_done\n"
    "    push_argument1 0\n    push_local1 2\n    push_local1 1\n    push_local1 0\n    call code(spectral_atav)\n    drop4\n"
    "    push_argument1 0\n    push_local1 2\n    push_local1 0\n    push_local1 1\n    call code(spectral_atav)\n    drop4\n"
    "    push_local1 3\n    push_one\n    add\n    pop_local1 3\n"
    "    jump spectral_round\n"
    "spectral_rounds_done:\n"
    "    push_word 0.0\n    pop_local1 5\n    push_word 0.0\n    pop_local1 6\n    push_zero\n    pop_local1 4\n"
    "spectral_sum:\n"
    "    push_local1 4\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative spectral_summed\n"
    "    push_local1 4\n    push_local1 1\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 3\n"
    "    push_local1 5\n"
    "    push_local1 4\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_local1 3\n    multiply_float\n    add_float\n    pop_local1 5\n"
    "    push_local1 6\n    push_local1 3\n    push_local1 3\n    multiply_float\n    add_float\n    pop_local1 6\n"
    "    push_local1 4\n    push_one\n    add\n    pop_local1 4\n"
    "    jump spectral_sum\n"
    "spectral_summed:\n"
    "    push_local1 0\n    pop_r0\n    destroy_object\n"
    "    push_local1 1\n    pop_r0\n    destroy_object\n"
    "    push_local1 2\n    pop_r0\n    destroy_object\n"
    "    push_local1 5\n    push_local1 6\n    divide_float\n    square_root\n    pop_r0\n    return_to_caller\n"
    // trees(depth): binary-trees, counting the nodes of every tree made;
    // locals total, d, k, iterations, tree.
    "trees_start:\n"
    "    push_byte " + std::to_string(trees_depth) + "\n    call code(trees)\n    drop1\n    end_task\n"
    // tree_make(depth): a node of two children, each a tree one level
    // shallower, or a leaf at depth 0; local node.
    "tree_make:\n"
    "    reserve 1\n"
    "    set_r0 7\n    push_byte 2\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 0\n"
    "    push_argument1 0\n    jump_if_zero tree_made\n"
    "    push_argument1 0\n    push_one\n    subtract\n    call code(tree_make)\n    drop1\n"
    "    push_r0\n    push_zero\n    push_local1 0\n    pop_r0\n    set_child_element\n"
    "    push_argument1 0\n    push_one\n    subtract\n    call code(tree_make)\n    drop1\n"
    "    push_r0\n    push_one\n    push_local1 0\n    pop_r0\n    set_child_element\n"
    "tree_made:\n"
    "    push_local1 0\n    pop_r0\n    return_to_caller\n"
    // tree_check(node): the nodes of the tree; local count.
    "tree_check:\n"
    "    reserve 1\n"
    "    push_zero\n    push_argument1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 0\n"
    "    push_local1 0\n    jump_if_not_zero tree_check_children\n"
    "    push_one\n    pop_r0\n    return_to_caller\n"
    "tree_check_children:\n"
    "    push_local1 0\n    call code(tree_check)\n    drop1\n    push_r0\n    pop_local1 0\n"
    "    push_one\n    push_argument1 0\n    pop_r0\n    get_element\n    push_r0\n    call code(tree_check)\n    drop1\n"
    "    push_local1 0\n    push_r0\n    add\n    push_one\n    add\n    pop_r0\n    return_to_caller\n"
    "trees:\n"
    "    reserve 5\n"
    "    push_zero\n    pop_local1 0\n    push_byte 4\n    pop_local1 1\n"
    "trees_depth:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_positive trees_done\n"
    "    push_one\n    push_argument1 0\n    push_local1 1\n    subtract\n    push_byte 4\n    add\n    shift_left\n"
    "    pop_local1 3\n"
    "    push_zero\n    pop_local1 2\n"
    "trees_iteration:\n"
    "    push_local1 2\n    push_local1 3\n    compare_signed\n    jump_if_not_negative trees_depth_done\n"
    "    push_local1 1\n    call code(tree_make)\n    drop1\n    push_r0\n    pop_local1 4\n"
    "    push_local1 4\n    call code(tree_check)\n    drop1\n"
    "    push_local1 0\n    push_r0\n    add\n    pop_local1 0\n"
    "    push_local1 4\n    pop_r0\n    destroy_object\n"
    "    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
    "    jump trees_iteration\n"
    "trees_depth_done:\n"
    "    push_local1 1\n    push_byte 2\n    add\n    pop_local1 1\n"
    "    jump trees_depth\n"
    "trees_done:\n"
    "    push_local1 0\n    pop_r0\n    return_to_caller\n"
    // fannkuch(n): fannkuch-redux over the permutations of 1..n in arrays
    // indexed from 1, answering checksum * 256 + the most flips; locals
    // p, q, s, sign, most, sum, i, q1, flips, qq, j, t, sx.
    "fannkuch_start:\n"
    "    push_byte " + std::to_string(fannkuch_size) + "\n    call code(fannkuch)\n    drop1\n    end_task\n"
    "fannkuch:\n"
    "    reserve 13\n"
    "    set_r0 7\n    push_argument1 0\n    push_one\n    add\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 0\n"
    "    set_r0 7\n    push_argument1 0\n    push_one\n    add\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 1\n"
    "    set_r0 7\n    push_argument1 0\n    push_one\n    add\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 2\n"
    "    push_one\n    pop_local1 3\n    push_zero\n    pop_local1 4\n    push_zero\n    pop_local1 5\n"
    "    push_one\n    pop_local1 6\n"
    "fannkuch_fill:\n"
    "    push_local1 6\n    push_argument1 0\n    compare_signed\n    jump_if_positive fannkuch_next\n"
    "    push_local1 6\n    push_local1 6\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_local1 6\n    push_local1 6\n    push_local1 1\n    pop_r0\n    set_element\n"
    "    push_local1 6\n    push_local1 6\n    push_local1 2\n    pop_r0\n    set_element\n"
    "    push_local1 6\n    push_one\n    add\n    pop_local1 6\n"
    "    jump fannkuch_fill\n"
    "fannkuch_next:\n"
    "    push_one\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 7\n"
    "    push_local1 7\n    push_one\n    compare_signed\n    jump_if_zero fannkuch_permute\n"
    "    push_byte 2\n    pop_local1 6\n"
    "fannkuch_copy:\n"
    "    push_local1 6\n    push_argument1 0\n    compare_signed\n    jump_if_positive fannkuch_copied\n"
    "    push_local1 6\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_local1 6\n    push_local1 1\n    pop_r0\n    set_element\n"
    "    push_local1 6\n    push_one\n    add\n    pop_local1 6\n"
    "    jump fannkuch_copy\n"
    "fannkuch_copied:\n"
    "    push_one\n    pop_local1 8\n"
    "fannkuch_flip:\n"
    "    push_local1 7\n    push_local1 1\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 9\n"
    "    push_local1 9\n    push_one\n    compare_signed\n    jump_if_not_zero fannkuch_flip_on\n"
    "    push_local1 5\n    push_local1 3\n    push_local1 8\n    multiply_signed\n    add\n    pop_local1 5\n"
    "    push_local1 8\n    push_local1 4\n    compare_signed\n    jump_if_not_positive fannkuch_permute\n"
    "    push_local1 8\n    pop_local1 4\n"
    "    jump fannkuch_permute\n"
    "fannkuch_flip_on:\n"
    "    push_local1 7\n    push_local1 7\n    push_local1 1\n    pop_r0\n    set_element\n"
    "    push_local1 7\n    push_byte 4\n    compare_signed\n    jump_if_negative fannkuch_flipped\n"
    "    push_byte 2\n    pop_local1 6\n    push_local1 7\n    push_one\n    subtract\n    pop_local1 10\n"
    "fannkuch_swap:\n"
    "    push_local1 6\n    push_local1 1\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 11\n"
    "    push_local1 10\n    push_local1 1\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_local1 6\n    push_local1 1\n    pop_r0\n    set_element\n"
    "    push_local1 11\n    push_local1 10\n    push_local1 1\n    pop_r0\n    set_element\n"
    "    push_local1 6\n    push_one\n    add\n    pop_local1 6\n"
    "    push_local1 10\n    push_one\n    subtract\n    pop_local1 10\n"
    "    push_local1 6\n    push_local1 10\n    compare_signed\n    jump_if_negative fannkuch_swap\n"
    "fannkuch_flipped:\n"
    "    push_local1 9\n    pop_local1 7\n"
    "    push_local1 8\n    push_one\n    add\n    pop_local1 8\n"
    "    jump fannkuch_flip\n"
    "fannkuch_permute:\n"
    "    push_local1 3\n    push_one\n    compare_signed\n    jump_if_not_zero fannkuch_odd\n"
    "    push_one\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 11\n"
    "    push_byte 2\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_one\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_local1 11\n    push_byte 2\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_word -1\n    pop_local1 3\n"
    "    jump fannkuch_next\n"
    "fannkuch_odd:\n"
    "    push_byte 2\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 11\n"
    "    push_byte 3\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_byte 2\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_local1 11\n    push_byte 3\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_one\n    pop_local1 3\n"
    "    push_byte 3\n    pop_local1 6\n"
    "fannkuch_count:\n"
    "    push_local1 6\n    push_argument1 0\n    compare_signed\n    jump_if_positive fannkuch_next\n"
    "    push_local1 6\n    push_local1 2\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 12\n"
    "    push_local1 12\n    push_one\n    compare_signed\n    jump_if_zero fannkuch_rotate\n"
    "    push_local1 12\n    push_one\n    subtract\n    push_local1 6\n    push_local1 2\n    pop_r0\n    set_element\n"
    "    jump fannkuch_next\n"
    "fannkuch_rotate:\n"
    "    push_local1 6\n    push_argument1 0\n    compare_signed\n    jump_if_zero fannkuch_done\n"
    "    push_local1 6\n    push_local1 6\n    push_local1 2\n    pop_r0\n    set_element\n"
    "    push_one\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 11\n"
    "    push_one\n    pop_local1 10\n"
    "fannkuch_shift:\n"
    "    push_local1 10\n    push_local1 6\n    compare_signed\n    jump_if_positive fannkuch_shifted\n"
    "    push_local1 10\n    push_one\n    add\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
    "    push_local1 10\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_local1 10\n    push_one\n    add\n    pop_local1 10\n"
    "    jump fannkuch_shift\n"
    "fannkuch_shifted:\n"
    "    push_local1 11\n    push_local1 6\n    push_one\n    add\n    push_local1 0\n    pop_r0\n    set_element\n"
    "    push_local1 6\n    push_one\n    add\n    pop_local1 6\n"
    "    jump fannkuch_count\n"
    "fannkuch_done:\n"
    "    push_local1 0\n    pop_r0\n    destroy_object\n"
    "    push_local1 1\n    pop_r0\n    destroy_object\n"
    "    push_local1 2\n    pop_r0\n    destroy_object\n"
    "    push_local1 5\n    push_word 256\n    multiply_signed\n    push_local1 4\n    add\n    pop_r0\n    return_to_caller\n"
    // builder(rounds): builds "0,1,2,...," of `pieces` numbers into one
    // string each round, summing the unit at round + 10; locals s, round,
    // i, total.
    "builder_start:\n"
    "    push_byte " + std::to_string(builder_rounds) + "\n    call code(builder)\n    drop1\n    end_task\n"
    "builder:\n"
    "    reserve 4\n"
    "    set_r0 8\n    set_r2 0\n    create_object\n    push_r0\n    pop_local1 0\n"
    "    push_zero\n    pop_local1 3\n    push_zero\n    pop_local1 1\n"
    "builder_round:\n"
    "    push_local1 1\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative builder_done\n"
    "    push_local1 0\n    pop_r0\n    clear_string\n"
    "    push_zero\n    pop_local1 2\n"
    "builder_piece:\n"
    "    push_local1 2\n    push_word " + std::to_string(builder_pieces) + "\n    compare_signed\n"
    "    jump_if_not_negative builder_built\n"
    "    push_local1 0\n    pop_r0\n    push_zero\n    push_local1 2\n    append_signed\n"
    "    append_text \",\"\n"
    "    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
    "    jump builder_piece\n"
    "builder_built:\n"
    "    push_local1 1\n    push_byte 10\n    add\n    push_local1 0\n    call builtin(character_at)\n    drop2\n"
    "    push_local1 3\n    push_r0\n    add\n    pop_local1 3\n"
    "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
    "    jump builder_round\n"
    "builder_done:\n"
    "    push_local1 0\n    pop_r0\n    destroy_object\n"
    "    push_local1 3\n    pop_r0\n    return_to_caller\n";
// clang-format on

// What the programs answer, computed here the same way, so that a program
// that faulted early cannot pass for a fast one.
float spectral_a(int i, int j) {
    // Kept as an integer, as in the bytecode's only local, so that the denominator is exact before
    // it becomes a float.
    const int ij = i + j;
    // ij and ij + 1 are neighbours, one of them even, so the halving loses nothing. Row 1, column
    // 0 gives 1 / (1 + 1 + 1) = 1/3, while row 0, column 1 gives 1 / (1 + 0 + 1) = 1/2. The matrix
    // is therefore not symmetric, and the order of the arguments matters. With indexes from 0 the
    // denominator is at least 1.
    return 1.0f / static_cast<float>(ij * (ij + 1) / 2 + i + 1);
}

// Does the work of both spectral_av and spectral_atv in the bytecode, which differ only in the
// order they push the two indexes for spectral_a. x and y must be different vectors: y[i] is
// stored while later rows still have to read the whole of x. y needs at least as many elements as
// x, whose size sets n.
void spectral_av(const std::vector<float>& x, std::vector<float>& y, bool transposed) {
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
        float a = 0.0f;
        for (int j = 0; j < n; ++j) {
            // Adds from column 0 upwards, one float product at a time, in the bytecode's order.
            // Another order could round differently, and the answer is checked bit for bit.
            a = a + x[j] * (transposed ? spectral_a(j, i) : spectral_a(i, j));
        }
        y[i] = a;
    }
}

uint32_t spectral(int n) {
    // Only the ones in u matter to the result; t and v are each filled by a product before
    // anything reads them.
    std::vector<float> u(n, 1.0f), v(n, 0.0f), t(n, 0.0f);
    // One round is two power steps, u through t into v and then v through t back into u. Each of
    // the four products calls spectral_a 60 * 60 = 3600 times, so five rounds make 72000 calls,
    // which is where the bytecode's cost of calling shows.
    for (int k = 0; k < spectral_rounds; ++k) {
        spectral_av(u, t, false);
        // t is scratch: each plain product overwrites it and the transposed product after it reads
        // it at once, so one buffer serves both halves of the round. The two calls together are
        // what the bytecode's spectral_atav does.
        spectral_av(t, v, true);
        spectral_av(v, t, false);
        spectral_av(t, u, true);
    }
    float vbv = 0.0f;
    float vv = 0.0f;
    for (int i = 0; i < n; ++i) {
        // After the last round u is the transposed matrix times the matrix applied to v. So u.v
        // over v.v estimates the largest eigenvalue of that product, and its square root is the
        // norm. The bytecode keeps v[i] in local 3 here, the slot of its round counter, which is
        // no longer needed once the rounds are over.
        vbv = vbv + u[i] * v[i];
        vv = vv + v[i] * v[i];
    }
    // The matrix and the starting vector hold only positive values, so vv is above zero and the
    // root is real. The float's bits are returned because run_classic compares whole words with
    // what the script leaves.
    return std::bit_cast<uint32_t>(std::sqrt(vbv / vv));
}

// Finds by formula what the scripts find by building trees and walking them. A tree of depth d has
// 2^(d + 1) - 1 nodes, since tree_make gives each node above depth 0 two children. A depth below 4
// answers 0 here and in the bytecode, whose first test already leaves the loop.
uint32_t trees(int depth) {
    uint32_t total = 0;
    // In the bytecode tree_check looks only at child 0 to recognise a leaf, which works because
    // tree_make sets both children or neither. Each tree's root is destroyed after its check and
    // before the next tree is made.
    for (int d = 4; d <= depth; d += 2) {
        // For depth 8 this adds 256 trees of 31 nodes, 64 of 127 and 16 of 511: 7936 + 8128 + 8176
        // = 24240. The number of trees falls fourfold as the trees grow about fourfold, so the
        // depths cost nearly the same.
        total += (1u << (depth - d + 4)) * ((2u << d) - 1);
    }
    return total;
}

// Visits the n! orders of 1 to n and, for each, keeps reversing as many leading elements as the
// first one says until 1 is in front. `sum` adds the numbers of flips with alternating sign and
// `most` keeps the largest. For n = 3 the flips are 0, 1, 2, 1, 2, 0 with signs starting at plus,
// so sum is 2, most is 2 and the answer is 2 * 256 + 2 = 514.
uint32_t fannkuch(int n) {
    // p is the current order, q a copy that the flips may scramble, and s a countdown for each
    // position. Index 0 is left unused so that positions, like the values, start at 1; a value can
    // then serve directly as a position.
    std::vector<int> p(n + 2), q(n + 2), s(n + 2);
    int sign = 1;
    int most = 0;
    int sum = 0;
    for (int i = 1; i <= n; ++i) {
        p[i] = q[i] = s[i] = i;
    }
    for (;;) {
        int q1 = p[1];
        // With 1 already in front there are no flips, which would change neither sum nor most, so
        // the copy and the flip loop are skipped.
        if (q1 != 1) {
            // Starts at 2 because the front value is held in q1 while flipping. q[1] is not kept
            // up to date and is not read again.
            for (int i = 2; i <= n; ++i) {
                q[i] = p[i];
            }
            // Counts the flip about to be made, so it starts at 1: any front value other than 1
            // needs at least one.
            for (int flips = 1;; ++flips) {
                // Position q1 is the far end of the stretch to reverse, so its value is the next
                // front. If that is 1, this flip is the last and the reversal need not be carried
                // out.
                const int qq = q[q1];
                if (qq == 1) {
                    sum += sign * flips;
                    most = std::max(most, flips);
                    break;
                }
                // The old front value lands at the far end, which is the position of its own
                // number. From 3 1 2, q1 is 3 and qq is 2; q[3] becomes 3, and the new front 2
                // then finds 1 in position 2, making two flips in all.
                q[q1] = q1;
                // Positions 2 to q1 - 1 are what remains of the stretch: nothing for 2 and a
                // single element for 3, so there is no pair to swap. From 4 on there is at least
                // one pair, and the bytecode depends on that, since its swap loop tests i < j only
                // after the first swap.
                if (q1 >= 4) {
                    for (int i = 2, j = q1 - 1; i < j; ++i, --j) {
                        std::swap(q[i], q[j]);
                    }
                }
                q1 = qq;
            }
        }
        // sign does two jobs: it weights the flip count above, and it chooses the next step. Steps
        // from an order with sign 1 only swap the first two elements; the others do the longer
        // work below.
        if (sign == 1) {
            std::swap(p[1], p[2]);
            sign = -1;
        } else {
            // Alternating this swap with the one above runs through the six orders of the first
            // three elements: 123, 213, 231, 321, 312, 132. One more swap here leads back to 123,
            // and that is when the countdown for position 3 has run out.
            std::swap(p[2], p[3]);
            sign = 1;
            for (int i = 3; i <= n; ++i) {
                // s[i] starts at i. For position 3 it reads 3, then 2, which are only counted
                // down, and then 1, which means that the orders of the first three elements are
                // used up and a longer prefix has to move.
                const int sx = s[i];
                if (sx != 1) {
                    s[i] = sx - 1;
                    break;
                }
                // The last countdown has run out, so the orders have all been seen. The test must
                // come before the rotation, which for i = n would write p[n + 1], one past the
                // values.
                if (i == n) {
                    // Packs two results into one word; most has to stay below 256 for them to
                    // remain apart. For n = 7 the checksum is 228 and the most flips 16, which
                    // gives 228 * 256 + 16 = 58384.
                    return static_cast<uint32_t>(sum * 256 + most);
                }
                // Starts the countdown again, because the shorter prefix will go through its
                // orders once more after the rotation.
                s[i] = i;
                const int t = p[1];
                // Turns the first i + 1 elements left by one: with i = 3, 1 2 3 4 becomes 2 3 4 1,
                // so a new set of values stands in the first three places. The outer loop then
                // moves on to position i + 1 and takes one from its countdown, or rotates again if
                // that has run out too.
                for (int j = 1; j <= i; ++j) {
                    p[j] = p[j + 1];
                }
                p[i + 1] = t;
            }
        }
    }
}

uint32_t builder(int rounds) {
    uint32_t total = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new string each round, where the bytecode clears and refills one string object and Lua
        // joins a table of parts. The text is the same in every round; only the character picked
        // from it moves.
        std::string text;
        for (int i = 0; i < builder_pieces; ++i) {
            text += std::to_string(i) + ",";
        }
        // Round 0 reads index 10 of "0,1,2,3,4,5,", the digit 5 with code 53, and round 1 the
        // comma after it, 44; twenty rounds add up to 970. Going through uint8_t avoids a negative
        // value where char is signed. Lua's byte counts from 1, so its text uses round + 11.
        total += static_cast<uint8_t>(text[round + 10]);
    }
    return total;
}

void run_classic(benchmark::State& state, uint32_t entry, uint32_t expected) {
    // Built before the timed loop, like the expected answer the caller passes in, so neither is
    // part of the measured time.
    ScriptBench bench(classic_source);
    if (!bench.is_ready()) {
        state.SkipWithError("the script world did not start");
        return;
    }
    // `entry` counts the `.entry` lines of classic_source from 0: spectral_start, trees_start,
    // fannkuch_start, builder_start. The plain functions are listed after these four; an entry put
    // in front of them would shift the numbers passed below.
    if (bench.run(entry) != expected) {
        state.SkipWithError("the program's result is wrong");
        return;
    }
    // The programs run over and over in one bench, so each has to destroy the arrays, trees or
    // string it made. Leftovers from one run would add up over the iterations until a pool was
    // full.
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(entry));
    }
}

void interp_spectral_norm_zolt(benchmark::State& state) {
    run_classic(state, 0, spectral(spectral_size));
}
void interp_binary_trees_zolt(benchmark::State& state) {
    run_classic(state, 1, trees(trees_depth));
}
void interp_fannkuch_zolt(benchmark::State& state) {
    run_classic(state, 2, fannkuch(fannkuch_size));
}
void interp_string_builder_zolt(benchmark::State& state) {
    run_classic(state, 3, builder(builder_rounds));
}

#ifdef ZOLT_BENCH_HAVE_LUA

// clang-format off
const std::string classic_lua_source =
    "local function spectral_a(i, j)\n"
    "  local ij = i + j\n"
    "  return 1.0 / (ij * (ij + 1) // 2 + i + 1)\n"
    "end\n"
    "local function spectral_av(x, y, n)\n"
    "  for i = 0, n - 1 do\n"
    "    local a = 0.0\n"
    "    for j = 0, n - 1 do a = a + x[j] * spectral_a(i, j) end\n"
    "    y[i] = a\n"
    "  end\n"
    "end\n"
    "local function spectral_atv(x, y, n)\n"
    "  for i = 0, n - 1 do\n"
    "    local a = 0.0\n"
    "    for j = 0, n - 1 do a = a + x[j] * spectral_a(j, i) end\n"
    "    y[i] = a\n"
    "  end\n"
    "end\n"
    "local function spectral_atav(x, y, t, n)\n"
    "  spectral_av(x, t, n)\n"
    "  spectral_atv(t, y, n)\n"
    "end\n"
    "local function spectral(n)\n"
    "  local u, v, t = {}, {}, {}\n"
    "  for i = 0, n - 1 do u[i], v[i], t[i] = 1.0, 0.0, 0.0 end\n"
    "  for k = 1, " + std::to_string(spectral_rounds) + " do\n"
    "    spectral_atav(u, v, t, n)\n"
    "    spectral_atav(v, u, t, n)\n"
    "  end\n"
    "  local vbv, vv = 0.0, 0.0\n"
    "  for i = 0, n - 1 do\n"
    "    local vi = v[i]\n"
    "    vbv = vbv + u[i] * vi\n"
    "    vv = vv + vi * vi\n"
    "  end\n"
    "  return math.sqrt(vbv / vv)\n"
    "end\n"
    "function spectral_start() return spectral(" + std::to_string(spectral_size) + ") end\n"
    "local function tree_make(depth)\n"
    "  if depth == 0 then return {} end\n"
    "  return { tree_make(depth - 1), tree_make(depth - 1) }\n"
    "end\n"
    "local function tree_check(node)\n"
    "  local left = node[1]\n"
    "  if not left then return 1 end\n"
    "  return tree_check(left) + tree_check(node[2]) + 1\n"
    "end\n"
    "local function trees(depth)\n"
    "  local total = 0\n"
    "  for d = 4, depth, 2 do\n"
    "    for k = 1, 1 << (depth - d + 4) do total = total + tree_check(tree_make(d)) end\n"
    "  end\n"
    "  return total\n"
    "end\n"
    "function trees_start() return trees(" + std::to_string(trees_depth) + ") end\n"
    "local function fannkuch(n)\n"
    "  local p, q, s, sign, most, sum = {}, {}, {}, 1, 0, 0\n"
    "  for i = 1, n do p[i], q[i], s[i] = i, i, i end\n"
    "  while true do\n"
    "    local q1 = p[1]\n"
    "    if q1 ~= 1 then\n"
    "      for i = 2, n do q[i] = p[i] end\n"
    "      local flips = 1\n"
    "      while true do\n"
    "        local qq = q[q1]\n"
    "        if qq == 1 then\n"
    "          sum = sum + sign * flips\n"
    "          if flips > most then most = flips end\n"
    "          break\n"
    "        end\n"
    "        q[q1] = q1\n"
    "        if q1 >= 4 then\n"
    "          local i, j = 2, q1 - 1\n"
    "          repeat q[i], q[j] = q[j], q[i]; i = i + 1; j = j - 1 until i >= j\n"
    "        end\n"
    "        q1 = qq\n"
    "        flips = flips + 1\n"
    "      end\n"
    "    end\n"
    "    if sign == 1 then\n"
    "      p[2], p[1] = p[1], p[2]\n"
    "      sign = -1\n"
    "    else\n"
    "      p[2], p[3] = p[3], p[2]\n"
    "      sign = 1\n"
    "      for i = 3, n do\n"
    "        local sx = s[i]\n"
    "        if sx ~= 1 then s[i] = sx - 1; break end\n"
    "        if i == n then return sum * 256 + most end\n"
    "        s[i] = i\n"
    "        local t = p[1]\n"
    "        for j = 1, i do p[j] = p[j + 1] end\n"
    "        p[i + 1] = t\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "end\n"
    "function fannkuch_start() return fannkuch(" + std::to_string(fannkuch_size) + ") end\n"
    "local function builder(rounds)\n"
    "  local total = 0\n"
    "  for round = 0, rounds - 1 do\n"
    "    local parts = {}\n"
    "    for i = 0, " + std::to_string(builder_pieces - 1) + " do\n"
    "      parts[#parts + 1] = i\n"
    "      parts[#parts + 1] = ','\n"
    "    end\n"
    "    local text = table.concat(parts)\n"
    "    total = total + text:byte(round + 11)\n"
    "  end\n"
    "  return total\n"
    "end\n"
    "function builder_start() return builder(" + std::to_string(builder_rounds) + ") end\n";
// clang-format on

void run_lua_classic(benchmark::State& state, const char* function, double expected, double tolerance) {
    lua_State* const lua = zolt::bench::open_lua(state, classic_lua_source);
    // Leaves without reporting anything here; open_lua was given the benchmark state, and there is
    // no Lua state to close.
    if (lua == nullptr) {
        return;
    }
    const double answer = zolt::bench::call_lua(lua, function);
    // A tolerance of 0.0 makes this a test for equality, which suits the three integer programs:
    // their answers fit a double exactly. Only the spectral norm needs a real window.
    if (answer < expected - tolerance || answer > expected + tolerance) {
        state.SkipWithError("the Lua program's result is wrong");
        // The early return has to close the state itself. On the normal path it is handed to
        // time_lua and this function does not touch it again.
        lua_close(lua);
        return;
    }
    zolt::bench::time_lua(state, lua, function);
}

void interp_spectral_norm_lua(benchmark::State& state) {
    // Doubles against floats: the same norm to a few digits.
    run_lua_classic(state, "spectral_start", std::bit_cast<float>(spectral(spectral_size)), 1e-4);
}
void interp_binary_trees_lua(benchmark::State& state) {
    run_lua_classic(state, "trees_start", trees(trees_depth), 0.0);
}
void interp_fannkuch_lua(benchmark::State& state) {
    // The checksum for 7 is positive, so the unsigned word and Lua's signed integer are the same
    // number. A size with a negative checksum would need a cast to int32_t first, since Lua would
    // answer below zero.
    run_lua_classic(state, "fannkuch_start", fannkuch(fannkuch_size), 0.0);
}
void interp_string_builder_lua(benchmark::State& state) {
    run_lua_classic(state, "builder_start", builder(builder_rounds), 0.0);
}

#endif

ZOLT_PROGRAM_BENCHMARK(interp_spectral_norm_zolt, "interp_spectral_norm/zolt");
// Names a function that exists only under ZOLT_BENCH_HAVE_LUA, from outside the #ifdef, so the
// macro must drop its arguments in a build without Lua. The part of the name before the slash is
// shared with the zolt benchmark, so a filter on it selects both.
ZOLT_LUA_PROGRAM_BENCHMARK(interp_spectral_norm_lua, "interp_spectral_norm/lua");
ZOLT_PROGRAM_BENCHMARK(interp_binary_trees_zolt, "interp_binary_trees/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_binary_trees_lua, "interp_binary_trees/lua");
ZOLT_PROGRAM_BENCHMARK(interp_fannkuch_zolt, "interp_fannkuch/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_fannkuch_lua, "interp_fannkuch/lua");
ZOLT_PROGRAM_BENCHMARK(interp_string_builder_zolt, "interp_string_builder/zolt");
ZOLT_LUA_PROGRAM_BENCHMARK(interp_string_builder_lua, "interp_string_builder/lua");

}  // namespace

/*
 * Turns a typed function into the untyped adapter a BuiltinTable holds, leaving the type work to
 * the compiler. bind_builtin has Body compare the function's types with the row, through the kind
 * in each Value, and then stores Body's run. When a script makes the call, run goes to call, which
 * reads each argument at a depth fixed at compile time, runs the body and hands its result to
 * Value's write. No state is kept here; all data passes through the ScriptContext.
 */
#pragma once
// Binds a typed body to its builtin id. A body is a plain function whose
// parameters are the row's arguments in the row's order (top of the stack
// first), optionally after a ScriptContext&, and whose return type is the
// row's result. bind_builtin<BuiltinId::name, &body>(table) checks at compile
// time that the body's types are the row's kinds, then binds an adapter that
// reads each argument in place (a vector's x uppermost) and writes the result
// registers. Main thread only.
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "libs/geometry/quaternion.h"
#include "libs/geometry/vector.h"
#include "zolt/core/builtins/builtin_helpers.h"
#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/builtins/builtin_values.h"

namespace zolt::core {

namespace builtin_binding {

// What each C++ type is as a kind, and how it is read from the stack and
// written to the result registers.
template <class T>
struct Value;

template <>
struct Value<uint32_t> {
    static constexpr BuiltinKind kind = BuiltinKind::u32;
    static uint32_t read(const ScriptContext& context, uint32_t depth) { return get_stack_word(context, depth); }
    static void write(ScriptContext& context, uint32_t value) { set_result(context, value); }
};

// The cast on writing keeps the bits, so -1 goes out as 0xFFFFFFFF.
template <>
struct Value<int32_t> {
    static constexpr BuiltinKind kind = BuiltinKind::s32;
    static int32_t read(const ScriptContext& context, uint32_t depth) { return get_stack_s32(context, depth); }
    static void write(ScriptContext& context, int32_t value) { set_result(context, static_cast<uint32_t>(value)); }
};

template <>
struct Value<float> {
    static constexpr BuiltinKind kind = BuiltinKind::f32;
    static float read(const ScriptContext& context, uint32_t depth) { return get_stack_float(context, depth); }
    static void write(ScriptContext& context, float value) { set_float_result(context, value); }
};

// Any non-zero word reads as true, so 2 is true, but only 1 or 0 is written.
template <>
struct Value<bool> {
    static constexpr BuiltinKind kind = BuiltinKind::boolean;
    static bool read(const ScriptContext& context, uint32_t depth) { return get_stack_word(context, depth) != 0; }
    static void write(ScriptContext& context, bool value) { set_result(context, value ? 1 : 0); }
};

template <>
struct Value<char16_t> {
    static constexpr BuiltinKind kind = BuiltinKind::unit;
    static char16_t read(const ScriptContext& context, uint32_t depth) {
        return static_cast<char16_t>(get_stack_word(context, depth));
    }
    static void write(ScriptContext& context, char16_t value) { set_result(context, value); }
};

// The colour is one word like uint32_t, but needs a struct of its own: a plain alias would select
// Value<uint32_t> and lose the colour kind.
template <>
struct Value<BuiltinColour> {
    static constexpr BuiltinKind kind = BuiltinKind::colour;
    static BuiltinColour read(const ScriptContext& context, uint32_t depth) { return {get_stack_word(context, depth)}; }
    static void write(ScriptContext& context, BuiltinColour value) { set_result(context, value.value); }
};

// Covers every handle kind at once. Each kind is a separate type, so swapping two handle
// parameters of different kinds fails the row check, although both are single words on the stack.
template <BuiltinKind handle_kind>
struct Value<BuiltinHandle<handle_kind>> {
    static constexpr BuiltinKind kind = handle_kind;
    static BuiltinHandle<handle_kind> read(const ScriptContext& context, uint32_t depth) {
        return {get_stack_word(context, depth)};
    }
    static void write(ScriptContext& context, BuiltinHandle<handle_kind> value) { set_result(context, value.value); }
};

template <>
struct Value<ScriptVector2> {
    static constexpr BuiltinKind kind = BuiltinKind::vector2;
    static ScriptVector2 read(const ScriptContext& context, uint32_t depth) {
        return {get_stack_float(context, depth), get_stack_float(context, depth + 1)};
    }
    // The lanes go to registers 0 and 2, not to neighbouring ones; no other register is written.
    static void write(ScriptContext& context, const ScriptVector2& value) {
        context.registers[0] = float_to_word(value.x);
        context.registers[2] = float_to_word(value.y);
    }
};

template <>
struct Value<geometry::Vector3> {
    static constexpr BuiltinKind kind = BuiltinKind::vector3;
    static geometry::Vector3 read(const ScriptContext& context, uint32_t depth) {
        return {get_stack_float(context, depth), get_stack_float(context, depth + 1),
                get_stack_float(context, depth + 2)};
    }
    static void write(ScriptContext& context, const geometry::Vector3& value) {
        set_vector_result(context, value.x, value.y, value.z);
    }
};

template <>
struct Value<geometry::Vector4> {
    static constexpr BuiltinKind kind = BuiltinKind::vector4;
    static geometry::Vector4 read(const ScriptContext& context, uint32_t depth) {
        return {get_stack_float(context, depth), get_stack_float(context, depth + 1),
                get_stack_float(context, depth + 2), get_stack_float(context, depth + 3)};
    }
    static void write(ScriptContext& context, const geometry::Vector4& value) {
        set_vector_result(context, value.x, value.y, value.z);
        // set_vector_result takes three lanes, so w is written separately, to register 6.
        context.registers[6] = float_to_word(value.w);
    }
};

// Laid out like Vector4 on the stack and in the registers, but with its own kind, so a body cannot
// take one where its row names the other.
template <>
struct Value<geometry::Quaternion> {
    static constexpr BuiltinKind kind = BuiltinKind::quaternion;
    static geometry::Quaternion read(const ScriptContext& context, uint32_t depth) {
        return {get_stack_float(context, depth), get_stack_float(context, depth + 1),
                get_stack_float(context, depth + 2), get_stack_float(context, depth + 3)};
    }
    static void write(ScriptContext& context, const geometry::Quaternion& value) {
        set_vector_result(context, value.x, value.y, value.z);
        context.registers[6] = float_to_word(value.w);
    }
};

// Strips const and references, so a body may take const geometry::Vector3& and still use
// Value<geometry::Vector3>. The argument is then a temporary that ends with the call, so the body
// must not keep its address. A type with no Value specialisation does not compile.
template <class T>
using ValueOf = Value<std::remove_cvref_t<T>>;

template <class T>
constexpr BuiltinKind get_result_kind() {
    // void needs its own branch because there is no Value<void> to ask for a kind.
    if constexpr (std::is_void_v<T>) {
        return BuiltinKind::none;
    } else {
        return ValueOf<T>::kind;
    }
}

template <class... Arguments>
constexpr bool are_row_arguments(std::string_view row_arguments) {
    const BuiltinSignature signature = parse_builtin_arguments(row_arguments);
    // The count is checked before the kinds, so the comparison below stays within the arguments
    // the row really has.
    if (!signature.valid || signature.count != sizeof...(Arguments)) {
        return false;
    }
    uint32_t index = 0;
    // Runs left to right and stops at the first difference, which keeps index in step with the
    // types. The final true lets an empty parameter list match a row without arguments.
    return ((signature.kinds[index++] == ValueOf<Arguments>::kind) && ... && true);
}

// The depth of each argument's first word below the top.
template <class... Arguments>
constexpr std::array<uint32_t, sizeof...(Arguments)> get_argument_depths() {
    // Each depth is the sum of the words before it: for uint32_t, Vector3, float with sizes 1, 3
    // and 1, the depths are 0, 1 and 4. The words in builtin_kinds must agree with what each Value
    // reads, or later arguments come from the wrong place.
    std::array<uint32_t, sizeof...(Arguments)> depths{};
    uint32_t depth = 0;
    uint32_t index = 0;
    ((depths[index++] = depth, depth += builtin_kinds[static_cast<uint32_t>(ValueOf<Arguments>::kind)].words), ...);
    return depths;
}

// Only plain function pointers have a Body. A lambda object or a noexcept function has a different
// type, matches neither specialisation and does not compile.
template <class Function>
struct Body;

template <class Result, class... Arguments>
struct Body<Result (*)(Arguments...)> {
    using ResultType = Result;
    static constexpr bool takes_context = false;

    static constexpr bool matches(const BuiltinRow& row) {
        return row.result == get_result_kind<Result>() && are_row_arguments<Arguments...>(row.arguments);
    }

    template <auto body, size_t... index>
    static void call(ScriptContext& context, std::index_sequence<index...>) {
        // C++ does not fix the order in which call arguments are evaluated. Depths worked out
        // beforehand make each read independent of the others, which a running counter inside the
        // call would not.
        constexpr std::array<uint32_t, sizeof...(Arguments)> depths = get_argument_depths<Arguments...>();
        if constexpr (std::is_void_v<Result>) {
            body(ValueOf<Arguments>::read(context, depths[index])...);
        } else {
            ValueOf<Result>::write(context, body(ValueOf<Arguments>::read(context, depths[index])...));
        }
    }

    // Has the one signature shared by all adapters, whatever the body's types, and makes the index
    // list that pairs each argument with its depth.
    template <auto body>
    static void run(ScriptContext& context) {
        call<body>(context, std::index_sequence_for<Arguments...>{});
    }
};

// Chosen over the form above when the first parameter is ScriptContext&, being the more
// specialised match. The context is left out of Arguments, so it is not compared with the row and
// the first real argument is still at depth 0.
template <class Result, class... Arguments>
struct Body<Result (*)(ScriptContext&, Arguments...)> {
    static constexpr bool matches(const BuiltinRow& row) {
        return row.result == get_result_kind<Result>() && are_row_arguments<Arguments...>(row.arguments);
    }

    template <auto body, size_t... index>
    static void call(ScriptContext& context, std::index_sequence<index...>) {
        constexpr std::array<uint32_t, sizeof...(Arguments)> depths = get_argument_depths<Arguments...>();
        if constexpr (std::is_void_v<Result>) {
            body(context, ValueOf<Arguments>::read(context, depths[index])...);
        } else {
            // The result is written after the body returns, so it replaces anything the body
            // itself put in those registers through context.
            ValueOf<Result>::write(context, body(context, ValueOf<Arguments>::read(context, depths[index])...));
        }
    }

    template <auto body>
    static void run(ScriptContext& context) {
        call<body>(context, std::index_sequence_for<Arguments...>{});
    }
};

}  // namespace builtin_binding

// True when the body's parameter and result types are the row's kinds.
template <BuiltinId id, auto body>
constexpr bool does_body_match_row() {
    return builtin_binding::Body<decltype(body)>::matches(get_builtin_row(id));
}

template <BuiltinId id, auto body>
void bind_builtin(BuiltinTable& table) {
    // The adapter checks no types when it runs, so this is where a wrong body is caught. A body
    // returning float from a uint32_t and a Vector3 needs a row with u32, vector3 in that order
    // and an f32 result.
    static_assert(does_body_match_row<id, body>(),
                  "the body's parameters (top of the stack first) and result must be the kinds of its row");
    // The word template is required because Body depends on a template parameter; without it the <
    // after run would be parsed as less-than.
    table.bind(id, &builtin_binding::Body<decltype(body)>::template run<body>);
}

}  // namespace zolt::core

#pragma once
// Each entry point's slot and function type by its id, for code that wraps
// or records calls generically.
#include <cstdint>
#include <initializer_list>

#include "libs/opengl/opengl_capabilities.h"

namespace zolt::opengl {

template <EntryPoint id>
struct EntryPointSlot;

#define ZOLT_DECLARE_ENTRY_POINT_SLOT_TRAITS(name, type)                 \
    template <>                                                          \
    struct EntryPointSlot<EntryPoint::name> {                            \
        using Type = type;                                               \
        static Type& of(OpenGLEntryPoints& slots) { return slots.name; } \
    };
ZOLT_OPENGL_ENTRY_POINTS(ZOLT_DECLARE_ENTRY_POINT_SLOT_TRAITS)
#undef ZOLT_DECLARE_ENTRY_POINT_SLOT_TRAITS

// Whether the entry point is one of ids.
template <EntryPoint id>
constexpr bool is_entry_point_one_of(std::initializer_list<EntryPoint> ids) {
    for (const EntryPoint candidate : ids) {
        if (candidate == id) {
            return true;
        }
    }
    return false;
}

// The values one element of a vector or matrix uniform call passes; 0 for
// any other entry point.
template <EntryPoint id>
constexpr uint32_t uniform_components() {
    using Id = EntryPoint;
    switch (id) {
    case Id::glUniform1fv:
    case Id::glUniform1iv:
    case Id::glUniform1fvARB:
    case Id::glUniform1ivARB:
        return 1;
    case Id::glUniform2fv:
    case Id::glUniform2iv:
    case Id::glUniform2fvARB:
    case Id::glUniform2ivARB:
        return 2;
    case Id::glUniform3fv:
    case Id::glUniform3iv:
    case Id::glUniform3fvARB:
    case Id::glUniform3ivARB:
        return 3;
    case Id::glUniform4fv:
    case Id::glUniform4iv:
    case Id::glUniform4fvARB:
    case Id::glUniform4ivARB:
    case Id::glUniformMatrix2fv:
    case Id::glUniformMatrix2fvARB:
        return 4;
    case Id::glUniformMatrix3fv:
    case Id::glUniformMatrix3fvARB:
        return 9;
    case Id::glUniformMatrix4fv:
    case Id::glUniformMatrix4fvARB:
        return 16;
    default:
        return 0;
    }
}

}  // namespace zolt::opengl

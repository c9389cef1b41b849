#pragma once
// Each entry point's slot and function type by its id, for code that wraps
// or records calls generically.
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

}  // namespace zolt::opengl

#pragma once
// Array words as the interpreter's fast paths reach them. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script_objects/array_object.h"

namespace zolt::core {

// The array a handle names, found through the array pool's table alone, so
// that a body reading it makes no call; nullptr for anything else, which
// takes the general path.
inline ArrayObject* find_array(uint32_t handle) {
    if (get_handle_server_type(handle) != server_type::array) {
        return nullptr;
    }
    const detail::ObjectArrayLookup& lookup = detail::object_array_table[server_type::array];
    if (lookup.array == nullptr) {
        return nullptr;
    }
    return static_cast<ArrayObject*>(detail::find_pooled_object(lookup, handle));
}

}  // namespace zolt::core

/*
 * Fills an empty array element with a new child object, stopping fatally if the element is already
 * in use.
 */
#include "zolt/core/builtins/builtin_helpers.h"

#include "libs/utility/fatal_error.h"

namespace zolt::core {

ServerObject* create_object_at_array_element(ServerObject* array, uint32_t element_index, ServerBase* server) {
    // Checked before anything is created, so an occupied element leaves no new object without an
    // owner.
    if (array->get_element(element_index) != 0) {
        ZOLT_PANIC("The array 0x%08x contains nonzero value at %u element", array->get_handle(), element_index);
    }
    ServerObject* const object = server->create_object_internal(0);
    // The element still holds 0 here, so the array is unchanged when creation fails.
    if (object == nullptr) {
        return nullptr;
    }
    // Ownership is set first, so the handle stored in the element belongs to an object that is
    // already the array's child.
    ServerObject::attach_to_owner(object, array);
    array->set_element(element_index, object->get_handle());
    return object;
}

}  // namespace zolt::core

/*
 * Formats the error text for refused resources and runs a byte check on an open one. The check is
 * called only once data and info are both present, and its answer is passed on unchanged.
 */
#include "zolt/renderer/animation/format_fault.h"

#include <cinttypes>
#include <cstdio>

#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"

namespace zolt::animation {

bool fail_format(std::string* error, const char* kind, uint32_t id, const char* what, int64_t index) {
    if (error != nullptr) {
        // snprintf cuts longer text to 159 characters plus the terminator.
        char text[160];
        if (index >= 0) {
            std::snprintf(text, sizeof text, "%s 0x%08" PRIx32 ": %s %" PRId64, kind, id, what, index);
        } else {
            std::snprintf(text, sizeof text, "%s 0x%08" PRIx32 ": %s", kind, id, what);
        }
        *error = text;
    }
    return false;
}

bool check_open_resource(const core::ResourceObject* resource, ResourceCheck check, std::string* error) {
    // The null test comes first because the other two go through the pointer.
    if (resource == nullptr || resource->get_data() == nullptr || resource->get_info() == nullptr) {
        *error = "not open";
        return false;
    }
    return check(resource->get_info()->id, static_cast<const uint8_t*>(resource->get_data()),
                 resource->get_info()->unpacked_size, error);
}

}  // namespace zolt::animation

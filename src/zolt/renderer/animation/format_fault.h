#pragma once
// The one wording of a refused animation or skeleton resource:
// "<kind> 0x<id>: <what>[ <index>]". Any thread.
#include <cstdint>
#include <string>

namespace zolt::core {
class ResourceObject;
}

namespace zolt::animation {

// Writes the text when error is set; always false, so a check can return it.
bool fail_format(std::string* error, const char* kind, uint32_t id, const char* what, int64_t index = -1);

using ResourceCheck = bool (*)(uint32_t id, const uint8_t* data, uint32_t size, std::string* error);

// "not open" for a resource without data, else what check says of its bytes.
bool check_open_resource(const core::ResourceObject* resource, ResourceCheck check, std::string* error);

}  // namespace zolt::animation

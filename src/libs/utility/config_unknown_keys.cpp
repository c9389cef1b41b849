/*
 * Keeps leftover settings and unread lines packed end to end in one fixed buffer. The setting a =
 * 5 takes four bytes, a, NUL, 5, NUL, while a kept line begins with the NUL of an empty name. set
 * and keep_line both add through append, and lookups walk the entries from offset 0 up to used_.
 */
#include "libs/utility/config_unknown_keys.h"

#include <cstring>

#include "libs/utility/message_handler.h"
#include "libs/utility/text_conversion.h"

namespace zolt {

const char* ConfigUnknownKeys::skip_text(const char* text) {
    return text + std::strlen(text) + 1;
}

uint32_t ConfigUnknownKeys::find_offset(const char* name) const {
    uint32_t offset = 0;
    while (offset < used_) {
        const char* key = storage_ + offset;
        if (key[0] != 0 && equals_ignoring_case(key, name)) {
            break;
        }
        offset = static_cast<uint32_t>(skip_text(skip_text(key)) - storage_);
    }
    return offset;
}

void ConfigUnknownKeys::set(const char* name, const char* value) {
    // A setting without a name could not be written back.
    if (name[0] == 0) {
        return;
    }
    const uint32_t offset = find_offset(name);
    // The old entry is closed up first, so its bytes count as room for the new one, and the key
    // then stands last. Source and target can overlap, hence memmove.
    if (offset < used_) {
        const auto end = static_cast<uint32_t>(skip_text(skip_text(storage_ + offset)) - storage_);
        std::memmove(storage_ + offset, storage_ + end, used_ - end);
        used_ -= end - offset;
    }
    if (!append(name, value)) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "no room to keep the unknown configuration key %.64s",
                       name);
    }
}

void ConfigUnknownKeys::keep_line(const char* line) {
    if (!append("", line)) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "no room to keep the configuration line %.64s", line);
    }
}

bool ConfigUnknownKeys::append(const char* name, const char* value) {
    const size_t name_size = std::strlen(name) + 1;
    const size_t value_size = std::strlen(value) + 1;
    // used_ never exceeds capacity, so the subtraction cannot wrap.
    if (name_size + value_size > capacity - used_) {
        return false;
    }
    std::memcpy(storage_ + used_, name, name_size);
    std::memcpy(storage_ + used_ + name_size, value, value_size);
    used_ += static_cast<uint32_t>(name_size + value_size);
    return true;
}

// The result points into storage_, where a later set may move the bytes under it.
const char* ConfigUnknownKeys::find(const char* name) const {
    const uint32_t offset = find_offset(name);
    return offset < used_ ? skip_text(storage_ + offset) : nullptr;
}

// Kept lines are not counted.
uint32_t ConfigUnknownKeys::get_count() const {
    uint32_t count = 0;
    for_each([&count](const char*, const char*) { ++count; });
    return count;
}

}  // namespace zolt

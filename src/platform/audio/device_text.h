#pragma once
// The audio library's device strings: UTF-16 in a fixed array, ended by a
// NUL unless the array is full.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/utility/utf8.h"

namespace zolt::platform {

template <size_t size>
std::string convert_device_text(const int16_t (&text)[size]) {
    static_assert(sizeof(int16_t) == sizeof(char16_t));
    size_t length = 0;
    while (length < size && text[length] != 0) {
        ++length;
    }
    return convert_utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

}  // namespace zolt::platform

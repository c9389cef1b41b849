#pragma once
// UTF-8 as the program's text keeps it: one encoder and one decoder, so
// names typed, stored, sent and drawn agree on every byte. Anything that is
// no Unicode scalar value (a surrogate, a value past U+10FFFF, a malformed
// sequence) becomes U+FFFD rather than bytes another reader would refuse.
// Any thread may call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolt {

constexpr uint32_t replacement_character = 0xFFFD;

// The code point's one to four bytes at the end of text.
void append_utf8(std::string& text, uint32_t code_point);

// The code point that starts at *index, moving *index past it. What is no
// whole, shortest-form sequence of a scalar value (a stray or missing
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF)
// gives one U+FFFD for its lead and the continuation bytes after it.
// *index must be inside the text.
uint32_t decode_utf8(std::string_view text, size_t* index);

// UTF-16 units, surrogate pairs joined; an unpaired half becomes U+FFFD.
std::string convert_utf16_to_utf8(std::u16string_view units);

// The code point's one unit or surrogate pair at the end of units.
void append_utf16(std::u16string& units, uint32_t code_point);

// Whole, shortest-form sequences of scalar values and nothing else.
bool is_valid_utf8(std::string_view text);

// How many bytes of text (up to its first NUL) fit in limit bytes without
// cutting a character: a cut backs off to the lead byte of the sequence it
// would split, so valid text stays valid however short the room.
size_t fit_utf8(std::string_view text, size_t limit);
// The same into a field of size bytes, NUL-terminated; size must be above 0.
void copy_utf8(char* field, size_t size, std::string_view text);

}  // namespace zolt

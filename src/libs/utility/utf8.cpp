/*
 * Converts between UTF-8, UTF-16 and code points, and cuts UTF-8 to a size without splitting a
 * sequence. Reading goes through decode, which moves the index past one sequence and reports
 * whether it was well formed. Malformed input becomes the replacement character instead of
 * stopping the conversion. The append functions apply the same substitution to surrogates and
 * values above 0x10FFFF, so they do not encode them.
 */
#include "libs/utility/utf8.h"

namespace zolt {
namespace {

bool is_surrogate(uint32_t code_point) {
    return code_point >= 0xD800 && code_point <= 0xDFFF;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// A malformed sequence is one replacement: its lead and the continuation
// bytes after it, at most three.
uint32_t skip_malformed(std::string_view text, size_t* index) {
    size_t end = *index + 1;
    while (end < text.size() && end - *index < 4 && is_continuation(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    *index = end;
    return replacement_character;
}

// The index must be below the text's size, and it moves by at least one byte, so loops over a text
// end. is_whole tells a replacement for malformed bytes from a replacement character that the text
// really contains.
uint32_t decode(std::string_view text, size_t* index, bool* is_whole) {
    *is_whole = false;
    const auto lead = static_cast<unsigned char>(text[*index]);
    uint32_t length = 0;
    uint32_t code_point = 0;
    // The smallest value each length may carry: below it the form is overlong.
    uint32_t smallest = 0;
    if (lead < 0x80) {
        ++*index;
        *is_whole = true;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1Fu;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0Fu;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07u;
        smallest = 0x10000;
    } else {
        // The lead is a stray continuation byte or 0xF8 and above, which start no sequence.
        return skip_malformed(text, index);
    }
    if (text.size() - *index < length) {
        return skip_malformed(text, index);
    }
    for (uint32_t offset = 1; offset < length; ++offset) {
        const auto next = static_cast<unsigned char>(text[*index + offset]);
        if (!is_continuation(next)) {
            // The index still points at the lead, so the byte that broke the sequence is kept: E2
            // 41 gives one replacement, and the next call reads 41 as 'A'.
            return skip_malformed(text, index);
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code_point = code_point << 6 | (next & 0x3Fu);
    }
    // Overlong forms end here: C0 80 decodes to 0, below 0x80, and both bytes become one
    // replacement.
    if (code_point < smallest || code_point > 0x10FFFF || is_surrogate(code_point)) {
        return skip_malformed(text, index);
    }
    *index += length;
    *is_whole = true;
    return code_point;
}

}  // namespace

uint32_t decode_utf8(std::string_view text, size_t* index) {
    bool is_whole = false;
    return decode(text, index, &is_whole);
}

void append_utf8(std::string& text, uint32_t code_point) {
    if (is_surrogate(code_point) || code_point > 0x10FFFF) {
        code_point = replacement_character;
    }
    if (code_point < 0x80) {
        text.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string convert_utf16_to_utf8(std::u16string_view units) {
    std::string text;
    // A lower bound: a single unit yields one to three bytes and a pair four, so the string may
    // still grow.
    text.reserve(units.size());
    for (size_t index = 0; index < units.size(); ++index) {
        uint32_t code_point = units[index];
        if (code_point >= 0xD800 && code_point < 0xDC00 && index + 1 < units.size() && units[index + 1] >= 0xDC00 &&
            units[index + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment consumes the
            // low half; an unpaired half skips this branch and is replaced in append_utf8.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[++index] - 0xDC00u);
        }
        append_utf8(text, code_point);
    }
    return text;
}

void append_utf16(std::u16string& units, uint32_t code_point) {
    if (is_surrogate(code_point) || code_point > 0x10FFFF) {
        code_point = replacement_character;
    }
    if (code_point >= 0x10000) {
        // What remains is 20 bits, ten for each half: 0x1F600 leaves 0xF600, which gives D83D and
        // DE00.
        code_point -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(code_point));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (size_t index = 0; index < text.size();) {
        bool is_whole = false;
        decode(text, &index, &is_whole);
        if (!is_whole) {
            return false;
        }
    }
    return true;
}

// Returns how many bytes to keep, at most limit, counting only the text before its first NUL.
size_t fit_utf8(std::string_view text, size_t limit) {
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) {
        text = text.substr(0, end);
    }
    if (text.size() <= limit) {
        return text.size();
    }
    // A sequence is at most four bytes: stray continuation bytes further
    // back are malformed text whatever the cut.
    size_t length = limit;
    // text[length] is the first byte cut off; while it is a continuation byte the cut moves back
    // towards its lead. For 61 E2 82 AC and limit 3 it goes from 3 to 1, dropping the whole
    // three-byte sequence.
    while (length > 0 && limit - length < 3 && is_continuation(static_cast<unsigned char>(text[length]))) {
        --length;
    }
    return length;
}

// The size counts the terminating NUL and must be at least 1, since size - 1 is unsigned. Bytes of
// the field after the NUL keep their old contents.
void copy_utf8(char* field, size_t size, std::string_view text) {
    const size_t length = fit_utf8(text, size - 1);
    text.copy(field, length);
    field[length] = '\0';
}

}  // namespace zolt

#pragma once
// The characters with a meaning of their own in displayed text, and the
// inline control codes U+E000-U+E017 with their operands: a byte operand is
// the low byte of one code unit, a measure the low bytes of two units, high
// byte first. Every unit read past the end of a string reads as U+2029.
#include <cstdint>

namespace zolt::renderer {

namespace text_unit {
constexpr char16_t tab = 0x0009;
constexpr char16_t line_feed = 0x000A;
constexpr char16_t space = 0x0020;
constexpr char16_t no_break_space = 0x00A0;
constexpr char16_t zero_width_space = 0x200B;
constexpr char16_t paragraph_separator = 0x2029;
// Drawn in place of a unit the font has no glyph for.
constexpr char16_t missing_glyph = 0x007F;
// Drawn with their own colours: red, green and blue forced to 255.
constexpr char16_t first_own_colour_glyph = 0xF000;
constexpr char16_t last_own_colour_glyph = 0xF014;
}  // namespace text_unit

enum class TextControlCode : char16_t {
    font = 0xE000,               // byte: font number
    colour = 0xE001,             // 3 bytes: red, green, blue
    alpha = 0xE002,              // byte
    alignment = 0xE003,          // byte: alignment byte
    horizontal_offset = 0xE004,  // signed byte
    vertical_offset = 0xE005,    // signed byte
    line_height = 0xE006,        // measure of the font's line height
    line_spacing = 0xE007,       // signed measure of the font's line height
    paragraph_spacing = 0xE008,  // signed measure of the font's line height
    letter_spacing = 0xE009,     // signed measure of the font's space width
    left_indent = 0xE00A,        // measure of the wrap width
    right_indent = 0xE00B,       // measure of the wrap width
    first_line_indent = 0xE00C,  // signed measure of the wrap width
    reset_font = 0xE00D,         // the rest restore the text's own value
    reset_colour = 0xE00E,
    reset_alpha = 0xE00F,
    reset_alignment = 0xE010,
    reset_line_height = 0xE011,
    reset_line_spacing = 0xE012,
    reset_paragraph_spacing = 0xE013,
    reset_letter_spacing = 0xE014,
    reset_left_indent = 0xE015,
    reset_right_indent = 0xE016,
    reset_first_line_indent = 0xE017,
};

constexpr char16_t first_text_control_code = 0xE000;
constexpr char16_t last_text_control_code = 0xE017;

constexpr bool is_text_control_code(char16_t unit) {
    return unit >= first_text_control_code && unit <= last_text_control_code;
}

// The operand units that follow a control code.
constexpr uint32_t get_text_control_operand_count(char16_t code) {
    switch (static_cast<TextControlCode>(code)) {
    case TextControlCode::font:
    case TextControlCode::alpha:
    case TextControlCode::alignment:
    case TextControlCode::horizontal_offset:
    case TextControlCode::vertical_offset:
        return 1;
    case TextControlCode::colour:
        return 3;
    case TextControlCode::line_height:
    case TextControlCode::line_spacing:
    case TextControlCode::paragraph_spacing:
    case TextControlCode::letter_spacing:
    case TextControlCode::left_indent:
    case TextControlCode::right_indent:
    case TextControlCode::first_line_indent:
        return 2;
    default:
        return 0;
    }
}

// Bit 15: none; bit 14: per mille of the reference; else pixels.
constexpr int32_t decode_text_measure(uint32_t value, int32_t reference) {
    if ((value & 0x8000u) != 0) {
        return 0;
    }
    const auto amount = static_cast<int32_t>(value & 0x3FFFu);
    return (value & 0x4000u) != 0 ? amount * reference / 1000 : amount;
}

// Bit 15 makes the amount negative.
constexpr int32_t decode_signed_text_measure(uint32_t value, int32_t reference) {
    auto amount = static_cast<int32_t>(value & 0x3FFFu);
    if ((value & 0x4000u) != 0) {
        amount = amount * reference / 1000;
    }
    return (value & 0x8000u) != 0 ? -amount : amount;
}

// The units of a string, U+2029 past its end.
struct TextUnits {
    const char16_t* units;
    uint32_t length;

    char16_t read(uint32_t position) const {
        return position < length ? units[position] : text_unit::paragraph_separator;
    }
    uint8_t read_byte(uint32_t position) const { return static_cast<uint8_t>(read(position)); }
    uint32_t read_measure(uint32_t position) const {
        return static_cast<uint32_t>(read_byte(position)) << 8 | read_byte(position + 1);
    }
};

}  // namespace zolt::renderer

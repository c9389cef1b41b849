#pragma once
// Text layout: a UTF-16 string with inline control codes becomes at most 32
// lines. Breaks fall at spaces and zero-width spaces, never after a
// one-letter word when an earlier break on the line avoids it; each line is
// measured with the fonts used on it, given a baseline and aligned left,
// right, centred, justified or at its first tab. Fixed records, no
// allocation. A font number that is not open lays out with no glyphs and no
// metrics; a switch to one is ignored.
#include <cstdint>

#include "zolt/renderer/text/text_control_codes.h"

namespace zolt::renderer {

constexpr uint32_t text_line_capacity = 32;

// What the text itself gives the layout (its properties, in pixels).
struct TextStyle {
    uint32_t font_number = 0;
    uint16_t wrap_width = 0;   // 0: never wrapped
    uint16_t line_height = 0;  // 0: the font's
    int16_t line_spacing = 0;
    int16_t paragraph_spacing = 0;
    int16_t letter_spacing = 0;
    int16_t first_line_indent = 0;
    uint16_t left_indent = 0;
    uint16_t right_indent = 0;
    uint8_t alignment = 0;  // low nibble: wrapped lines; high nibble: a paragraph's last
    bool fixed_width = false;
};

struct TextBreakInfo {
    uint32_t length = 0;  // code units, the break character excluded
    int32_t width = 0;
    int32_t space_width = 0;
    int32_t left_margin = 0;
    int32_t right_margin = 0;
    int32_t tab_anchor = -1;
    int32_t max_line_height = 0;
    int32_t max_above = 0;
    int32_t max_below = 0;
    int32_t max_ascent = 0;
    int32_t max_descent = 0;
    int32_t spacing_after = 0;
    int32_t vertical_offset = 0;  // at the line's start
    uint32_t alignment = 0;       // 0 left, 1 right, 2 centre, 3 justified
};

struct TextLineRecord {
    uint16_t length = 0;
    uint16_t baseline_y = 0;  // upward from the bottom of the text box
    int16_t x = 0;            // from the box's left edge
    uint16_t natural_space_width = 0;
    uint16_t distributed_space_width = 0;
};

struct TextLayoutResult {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t first_line_ascent = 0;
    uint16_t last_line_descent = 0;
    uint16_t line_count = 0;
    TextLineRecord lines[text_line_capacity];
};

// The lines' breaks and measures; the number of lines (1 to 32).
uint32_t compute_line_breaks(TextUnits text, const TextStyle& style, TextBreakInfo (&lines)[text_line_capacity]);

// Breaks, baselines and alignment of every line, and the text's extent.
void lay_out_text(TextUnits text, const TextStyle& style, TextLayoutResult* result);

}  // namespace zolt::renderer

/*
 * Turns a string with inline codes into positioned line records in two stages. The first walks the
 * units with one running state, copies it at usable break points and goes back to the copy when a
 * glyph no longer fits, so codes read after the break are read again for the next line. The second
 * finds the box width, stacks the baselines and only then fills in the records, since x and y
 * depend on the finished width and height. It indexes the first and last line, which relies on the
 * first stage giving at least one.
 */
#include "zolt/renderer/text/text_layout.h"

#include <algorithm>

#include "zolt/renderer/font/font_server.h"

namespace zolt::renderer {

namespace {

// Everything a break point saves, so that a line can end there.
struct BreakState {
    uint32_t position = 0;
    uint32_t font_number = 0;
    const Font* font = nullptr;
    uint8_t alignment = 0;
    int32_t line_height = 0;
    int32_t line_spacing = 0;
    int32_t paragraph_spacing = 0;
    int32_t letter_spacing = 0;
    int32_t left_indent = 0;
    int32_t right_indent = 0;
    int32_t first_line_indent = 0;
    // Advance owed before the next glyph: spaces, letter spacing, extra advance and horizontal
    // offsets. It joins width only when a glyph follows, so whatever trails the last glyph is not
    // measured.
    int32_t pending_advance = 0;
    int32_t vertical_offset = 0;
    uint32_t glyph_history = 0;  // bit 0: the last character was a glyph
    char16_t last_glyph = 0;
    // The line so far.
    int32_t width = 0;
    int32_t space_width = 0;
    int32_t tab_anchor = -1;
    int32_t max_line_height = 0;
    int32_t max_above = 0;
    int32_t max_below = 0;
    int32_t max_ascent = 0;
    int32_t max_descent = 0;
    // Cleared by a new line or a font switch. A line height code that comes after the line's first
    // character therefore counts only from the next line or font switch.
    bool metrics_folded = false;
    // Once set, the margins hold for the whole line, and indent codes met later act from the next
    // line on.
    bool margins_fixed = false;
    int32_t left_margin = 0;
    int32_t right_margin = 0;
};

uint32_t clamp_alignment(uint32_t nibble) {
    // A nibble past the four alignments comes from script data: it is
    // justified, the last of them, rather than an end of the game.
    return std::min<uint32_t>(nibble, 3);
}

int32_t font_line_height(const Font* font) {
    return font != nullptr ? font->get_metrics().line_height : 0;
}

int32_t font_space_width(const Font* font) {
    return font != nullptr ? font->get_metrics().space_width : 0;
}

void select_state_font(BreakState& state, uint32_t font_number) {
    state.font_number = font_number;
    state.font = select_font(font_number);
    state.metrics_folded = false;
}

// Spreads the line height beyond ascent and descent around the glyphs, with the odd pixel above.
// Line height 20, ascent 12 and descent 3 give total 20, below 3 + 5 / 2 = 5 and above 15. The
// maxima are kept apart, so each font on a mixed line pushes only the side where it needs more.
void fold_font_metrics(BreakState& state) {
    const FontMetrics none{};
    const FontMetrics& metrics = state.font != nullptr ? state.font->get_metrics() : none;
    const int32_t line_height = state.line_height != 0 ? state.line_height : metrics.line_height;
    const int32_t ascent = metrics.ascent;
    const int32_t descent = metrics.descent;
    const int32_t total = std::max(line_height, ascent + descent);
    const int32_t below = descent + (total - (ascent + descent)) / 2;
    const int32_t above = total - below;
    state.max_line_height = std::max(state.max_line_height, line_height);
    state.max_above = std::max(state.max_above, above);
    state.max_below = std::max(state.max_below, below);
    state.max_ascent = std::max(state.max_ascent, ascent);
    state.max_descent = std::max(state.max_descent, descent);
    state.metrics_folded = true;
}

// Reads the control code's operands at position and applies what it means
// to the layout; position moves past them.
void apply_control_code(char16_t code, TextUnits text, const TextStyle& style, BreakState& state) {
    const uint32_t at = state.position;
    state.position += get_text_control_operand_count(code);
    const int32_t wrap_width = style.wrap_width;
    switch (static_cast<TextControlCode>(code)) {
    case TextControlCode::font:
        // A font that is not open is no font to switch to.
        if (select_font(text.read_byte(at)) != nullptr) {
            select_state_font(state, text.read_byte(at));
        }
        break;
    case TextControlCode::alignment:
        state.alignment = text.read_byte(at);
        break;
    case TextControlCode::horizontal_offset:
        state.pending_advance += static_cast<int8_t>(text.read_byte(at));
        break;
    case TextControlCode::vertical_offset:
        state.vertical_offset += static_cast<int8_t>(text.read_byte(at));
        break;
    case TextControlCode::line_height:
        // Per mille values are worked out against the font in force now, so a later font switch
        // leaves the result as it is: 0x41F4 on a font line height of 20 gives 500 * 20 / 1000 =
        // 10.
        state.line_height = decode_text_measure(text.read_measure(at), font_line_height(state.font));
        break;
    case TextControlCode::line_spacing:
        state.line_spacing = decode_signed_text_measure(text.read_measure(at), font_line_height(state.font));
        break;
    case TextControlCode::paragraph_spacing:
        state.paragraph_spacing = decode_signed_text_measure(text.read_measure(at), font_line_height(state.font));
        break;
    case TextControlCode::letter_spacing:
        state.letter_spacing = decode_signed_text_measure(text.read_measure(at), font_space_width(state.font));
        break;
    case TextControlCode::left_indent:
        state.left_indent = decode_text_measure(text.read_measure(at), wrap_width);
        break;
    case TextControlCode::right_indent:
        state.right_indent = decode_text_measure(text.read_measure(at), wrap_width);
        break;
    case TextControlCode::first_line_indent:
        state.first_line_indent = decode_signed_text_measure(text.read_measure(at), wrap_width);
        break;
    case TextControlCode::reset_font:
        select_state_font(state, style.font_number);
        break;
    case TextControlCode::reset_alignment:
        state.alignment = style.alignment;
        break;
    case TextControlCode::reset_line_height:
        state.line_height = style.line_height;
        break;
    case TextControlCode::reset_line_spacing:
        state.line_spacing = style.line_spacing;
        break;
    case TextControlCode::reset_paragraph_spacing:
        state.paragraph_spacing = style.paragraph_spacing;
        break;
    case TextControlCode::reset_letter_spacing:
        state.letter_spacing = style.letter_spacing;
        break;
    case TextControlCode::reset_left_indent:
        state.left_indent = style.left_indent;
        break;
    case TextControlCode::reset_right_indent:
        state.right_indent = style.right_indent;
        break;
    case TextControlCode::reset_first_line_indent:
        state.first_line_indent = style.first_line_indent;
        break;
    default:  // drawing only: colour and alpha
        break;
    }
}

// With a tab, each side of it is weighed against its own margin instead of being added to it.
// Margins 10 and 20, a tab at 40 and width 100 need max(10, 40) + max(60, 20) = 100, not 130. The
// anchor includes pending advance that width lacks until a glyph follows, hence the floor of 0.
int32_t get_needed_width(const BreakState& state) {
    if (state.tab_anchor < 0) {
        return state.left_margin + state.width + state.right_margin;
    }
    return std::max(state.left_margin, state.tab_anchor) +
           std::max(std::max(state.width - state.tab_anchor, 0), state.right_margin);
}

// Font, indents, alignment, spacings and vertical offset stay, as codes hold across lines. The
// margins need no clearing, because the line's first character sets them anew.
void reset_line(BreakState& state) {
    state.width = 0;
    state.pending_advance = 0;
    state.space_width = 0;
    state.max_line_height = state.max_above = state.max_below = state.max_ascent = state.max_descent = 0;
    state.tab_anchor = -1;
    state.metrics_folded = false;
    state.margins_fixed = false;
}

}  // namespace

// Runs until the string's end or the last free slot; text past the last slot gets no line. An
// empty string reads U+2029 at once and gives one empty line.
uint32_t compute_line_breaks(TextUnits text, const TextStyle& style, TextBreakInfo (&lines)[text_line_capacity]) {
    BreakState state;
    select_state_font(state, style.font_number);
    state.alignment = style.alignment;
    state.line_height = style.line_height;
    state.line_spacing = style.line_spacing;
    state.paragraph_spacing = style.paragraph_spacing;
    state.letter_spacing = style.letter_spacing;
    state.left_indent = style.left_indent;
    state.right_indent = style.right_indent;
    state.first_line_indent = style.first_line_indent;
    bool starts_paragraph = true;
    uint32_t line_count = 0;
    bool reached_end = false;
    while (!reached_end && line_count < text_line_capacity) {
        const uint32_t line_start = state.position;
        const int32_t offset_at_start = state.vertical_offset;
        reset_line(state);
        BreakState saved;
        bool has_break = false;
        bool has_strong_break = false;
        char16_t ending = text_unit::paragraph_separator;
        uint32_t break_position = 0;
        for (;;) {
            const uint32_t at = state.position++;
            const char16_t unit = text.read(at);
            if (unit == text_unit::tab) {
                // Only the first tab anchors the line. Neither tabs nor codes touch the glyph
                // history, so they do not split a word.
                if (state.tab_anchor < 0) {
                    state.tab_anchor = state.width + state.pending_advance;
                }
                continue;
            }
            if (is_text_control_code(unit)) {
                apply_control_code(unit, text, style, state);
                continue;
            }
            // Done before the break test, so that a line holding nothing but its ending still gets
            // a height and margins.
            if (!state.metrics_folded) {
                fold_font_metrics(state);
            }
            if (!state.margins_fixed) {
                state.left_margin =
                    starts_paragraph ? std::max(state.left_indent + state.first_line_indent, 0) : state.left_indent;
                state.right_margin = state.right_indent;
                state.margins_fixed = true;
            }
            const uint32_t history = state.glyph_history;
            state.glyph_history <<= 1;
            if (unit == text_unit::line_feed || unit == text_unit::paragraph_separator) {
                state.vertical_offset = 0;
                ending = unit;
                break_position = at;
                // Tells the end of the string, which also reads as U+2029, from a separator inside
                // it. A line feed as the last unit therefore still opens one more, empty line if a
                // slot is free.
                reached_end = at >= text.length;
                break;
            }
            const bool previous_is_glyph = (history & 1) != 0;
            const bool one_before_is_glyph = (history & 2) != 0;
            // A space after a one-letter word is a weak break, taken only while the line has no
            // strong one; after a single digit it counts as strong. In "go a mile" the space after
            // "a" is passed over, so if "mile" does not fit, the line ends after "go". Only the
            // first space of a run can be a break.
            if (unit == text_unit::space) {
                if (previous_is_glyph && !one_before_is_glyph) {
                    const bool is_digit = state.last_glyph >= u'0' && state.last_glyph <= u'9';
                    if (is_digit || !has_strong_break) {
                        // Copied before the space is added to the totals, so a line that ends here
                        // does not count it, while position already points past it.
                        saved = state;
                        has_break = true;
                        has_strong_break = has_strong_break || is_digit;
                    }
                } else if (previous_is_glyph && one_before_is_glyph) {
                    saved = state;
                    has_break = has_strong_break = true;
                }
            }
            if (unit == text_unit::space || unit == text_unit::no_break_space) {
                const int32_t space = font_space_width(state.font);
                state.space_width += space;
                state.pending_advance += space + state.letter_spacing;
                continue;
            }
            if (unit == text_unit::zero_width_space) {
                if (previous_is_glyph) {
                    saved = state;
                    has_break = true;
                }
                continue;
            }
            state.glyph_history |= 1;
            state.last_glyph = unit;
            GlyphRecord record{};
            bool found = state.font != nullptr && state.font->find_glyph(unit, &record) && record.advance != 0;
            if (!found) {
                found = state.font != nullptr && state.font->find_glyph(text_unit::missing_glyph, &record);
            }
            state.width += state.pending_advance + (found ? record.advance : 0);
            state.pending_advance = (found ? record.extra_advance : 0) + state.letter_spacing;
            // Without an earlier break the line runs past the wrap width, as words are not cut; it
            // then ends at the next break found, once another glyph follows.
            if (style.wrap_width > 0 && has_break && get_needed_width(state) > style.wrap_width) {
                // The break character is the one just before the saved position.
                state = saved;
                ending = text.read(state.position - 1);
                break_position = state.position - 1;
                break;
            }
        }
        TextBreakInfo& line = lines[line_count++];
        // Operands read past the end never make a line reach beyond the string.
        line.length = std::min(break_position, text.length) - std::min(line_start, text.length);
        line.width = std::max(state.width, 0);
        line.space_width = state.space_width;
        line.left_margin = state.left_margin;
        line.right_margin = state.right_margin;
        line.tab_anchor = state.tab_anchor;
        line.max_line_height = state.max_line_height;
        line.max_above = state.max_above;
        line.max_below = state.max_below;
        line.max_ascent = state.max_ascent;
        line.max_descent = state.max_descent;
        // Only the offset carried in from earlier lines is kept, because drawing applies this
        // line's own offset codes itself; counting them here would apply them twice.
        line.vertical_offset = offset_at_start;
        // The string's end counts as a paragraph's end. A line feed ends a line as a wrap does:
        // low nibble, no paragraph spacing, no first-line indent after it.
        if (ending == text_unit::paragraph_separator) {
            line.spacing_after = state.paragraph_spacing + state.line_spacing;
            line.alignment = clamp_alignment(state.alignment >> 4);
            starts_paragraph = true;
        } else {
            line.spacing_after = state.line_spacing;
            line.alignment = clamp_alignment(state.alignment & 0xFu);
            starts_paragraph = false;
        }
        state.position = break_position + 1;
    }
    return line_count;
}

void lay_out_text(TextUnits text, const TextStyle& style, TextLayoutResult* result) {
    TextBreakInfo lines[text_line_capacity];
    const uint32_t count = compute_line_breaks(text, style, lines);
    int32_t box_width = style.fixed_width ? style.wrap_width : 0;
    for (uint32_t index = 0; index < count; ++index) {
        const TextBreakInfo& line = lines[index];
        int32_t needed = line.right_margin + line.left_margin + line.width;
        if (line.tab_anchor >= 0) {
            const int32_t t = line.tab_anchor;
            const int32_t after = std::max(line.width - t, 0);
            if (line.alignment < 2) {
                needed = std::max(line.left_margin, t) + std::max(line.right_margin, after);
            } else {
                // The tab sits at the centre, so both halves take the wider side: with small
                // margins, 30 before it and 50 after need 100, not 80.
                const int32_t half = std::max(t, after);
                needed = std::max(line.left_margin, half) + std::max(line.right_margin, half);
            }
        }
        box_width = std::max(box_width, needed);
    }
    int32_t baselines[text_line_capacity];
    baselines[0] = lines[0].max_above;
    for (uint32_t index = 1; index < count; ++index) {
        // Baselines count down from the top. With above 15, below 5, descent 3, ascent 12, line
        // height 20 and spacing 2, the second lies at 15 + 2 + max(20, 15) = 37 and the height is
        // 42. The records, turned upward from the bottom, then hold 27 and 5.
        baselines[index] =
            baselines[index - 1] + lines[index - 1].spacing_after +
            std::max(lines[index].max_line_height, lines[index - 1].max_descent + lines[index].max_ascent);
    }
    const int32_t height = std::max(0, baselines[count - 1] + lines[count - 1].max_below);
    result->width = static_cast<uint16_t>(std::clamp(box_width, 0, 0xFFFF));
    result->height = static_cast<uint16_t>(std::min(height, 0xFFFF));
    result->first_line_ascent = static_cast<uint16_t>(lines[0].max_above);
    result->last_line_descent = static_cast<uint16_t>(lines[count - 1].max_below);
    result->line_count = static_cast<uint16_t>(count);
    for (uint32_t index = 0; index < count; ++index) {
        const TextBreakInfo& line = lines[index];
        TextLineRecord& record = result->lines[index];
        record.length = static_cast<uint16_t>(line.length);
        // Offsets can push a line past the box; the record keeps it inside.
        record.baseline_y =
            static_cast<uint16_t>(std::clamp(height - (baselines[index] - line.vertical_offset), 0, 0xFFFF));
        record.natural_space_width = static_cast<uint16_t>(line.space_width);
        record.distributed_space_width = static_cast<uint16_t>(line.space_width);
        int32_t x = 0;
        if (line.tab_anchor < 0) {
            switch (line.alignment) {
            case 0:
                x = line.left_margin;
                break;
            case 1:
                x = box_width - line.width - line.right_margin;
                break;
            case 2:
                x = (line.left_margin + box_width - line.width - line.right_margin) >> 1;
                break;
            default:
                x = line.left_margin;
                record.distributed_space_width = static_cast<uint16_t>(
                    std::max(line.space_width + box_width - line.width - line.right_margin - line.left_margin, 0));
                break;
            }
        } else {
            // x is the pen's start, so subtracting the anchor puts the tab itself on the left
            // margin, the right margin or the centre; justified counts as centred here. Left
            // margin 60 and anchor 40 give x 20.
            switch (line.alignment) {
            case 0:
                x = line.left_margin - line.tab_anchor;
                break;
            case 1:
                x = box_width - line.right_margin - line.tab_anchor;
                break;
            default:
                x = ((line.left_margin + box_width - line.right_margin) >> 1) - line.tab_anchor;
                break;
            }
        }
        record.x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
    }
}

}  // namespace zolt::renderer

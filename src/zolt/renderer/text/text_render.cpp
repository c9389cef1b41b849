// Drawing one text record: its lines over the frame's copy of its string,
// following the control codes that change drawing (font, colour, alpha,
// offsets, letter spacing), spreading the extra width of justified lines
// over their spaces, one overlay quad per glyph.
#include <cmath>

#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/text/text_control_codes.h"
#include "zolt/renderer/text/text_server.h"

namespace zolt::renderer {

namespace {

// What the codes change while drawing. It runs on from line to line, while the pen and the space
// totals start afresh on each.
struct DrawState {
    const Font* font;
    PackedColor color;
    int32_t letter_spacing;
};

// Fully transparent glyphs are skipped, but the caller still moves the pen. The font's draw takes
// no colour, so it is set on the display server beforehand.
void draw_glyph(const TextRender& record, const Font& font, char16_t unit, Vector2 position, PackedColor color) {
    if ((color >> 24) == 0) {
        return;
    }
    display_server.set_current_color(color);
    if (record.snap != 0) {
        position = {std::floor(position.x), std::floor(position.y)};
    }
    font.draw_glyph(unit, position, record.material);
}

// Alpha stays in the top byte: 0x80FFFFFF with 0x10, 0x20 and 0x30 gives 0x80102030.
PackedColor with_rgb(PackedColor color, uint8_t red, uint8_t green, uint8_t blue) {
    return (color & 0xFF000000u) | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

}  // namespace

// Walks the string by the lengths in the line records, so the string has to be the one they were
// laid out from. Codes that only matter to layout are skipped, as the records already hold their
// effect; the others must be decoded as in layout, or glyphs drift from the measured width.
void TextRender::render_self() const {
    display_server.set_clip_rectangle(clip_size, clip_origin);
    // A font that is not open draws nothing; a switch to one is ignored.
    DrawState state{select_font(font_number), color, letter_spacing};
    uint32_t start = 0;
    for (uint32_t line_index = 0; line_index < line_count && start < string_length; ++line_index) {
        const TextLineRecord& line = lines[line_index];
        const uint32_t end = std::min<uint32_t>(start + line.length, string_length);
        // Operands never reach past the line.
        const TextUnits units{string, end};
        int32_t pen_x = line.x;
        // Already holds the vertical offset left over from earlier lines; codes on this line add
        // to it.
        int32_t pen_y = line.baseline_y;
        int32_t natural = line.natural_space_width;
        int32_t distributed = line.distributed_space_width;
        for (uint32_t at = start; at < end;) {
            const char16_t unit = string[at++];
            switch (unit) {
            // A tab moves nothing, because line.x already puts the anchor in its place.
            case text_unit::tab:
            case text_unit::line_feed:
            case text_unit::zero_width_space:
            case text_unit::paragraph_separator:
                continue;
            case text_unit::space:
            case text_unit::no_break_space: {
                const int32_t space = state.font != nullptr ? state.font->get_metrics().space_width : 0;
                if (natural <= 0) {
                    // A font without a space width has nothing to spread.
                    pen_x += space + state.letter_spacing;
                    continue;
                }
                // Each space takes its share of what remains, so rounding losses pass on to later
                // spaces and the total comes out exact. Three spaces of 5 sharing 25 get 5 * 25 /
                // 15 = 8, 5 * 17 / 10 = 8 and 5 * 9 / 5 = 9. Unjustified lines have equal totals
                // and keep the space's own width.
                const int32_t share = space * distributed / natural;
                pen_x += share + state.letter_spacing;
                natural -= space;
                distributed -= share;
                continue;
            }
            default:
                break;
            }
            if (is_text_control_code(unit)) {
                switch (static_cast<TextControlCode>(unit)) {
                case TextControlCode::font:
                    if (const Font* const font = select_font(units.read_byte(at))) {
                        state.font = font;
                    }
                    break;
                case TextControlCode::colour:
                    state.color =
                        with_rgb(state.color, units.read_byte(at), units.read_byte(at + 1), units.read_byte(at + 2));
                    break;
                case TextControlCode::alpha:
                    state.color = (state.color & 0x00FFFFFFu) | uint32_t{units.read_byte(at)} << 24;
                    break;
                case TextControlCode::horizontal_offset:
                    pen_x += static_cast<int8_t>(units.read_byte(at));
                    break;
                case TextControlCode::vertical_offset:
                    pen_y += static_cast<int8_t>(units.read_byte(at));
                    break;
                case TextControlCode::letter_spacing:
                    state.letter_spacing = decode_signed_text_measure(
                        units.read_measure(at), state.font != nullptr ? state.font->get_metrics().space_width : 0);
                    break;
                case TextControlCode::reset_font:
                    state.font = select_font(font_number);
                    break;
                case TextControlCode::reset_colour:
                    // Colour and alpha are reset apart, each leaving the other as it stands.
                    state.color = (state.color & 0xFF000000u) | (color & 0x00FFFFFFu);
                    break;
                case TextControlCode::reset_alpha:
                    state.color = (state.color & 0x00FFFFFFu) | (color & 0xFF000000u);
                    break;
                case TextControlCode::reset_letter_spacing:
                    state.letter_spacing = letter_spacing;
                    break;
                default:
                    break;
                }
                // Also steps over the operands of codes ignored above, which would otherwise be
                // read as characters.
                at += get_text_control_operand_count(unit);
                continue;
            }
            if (state.font == nullptr) {
                continue;
            }
            char16_t drawn = unit;
            GlyphRecord glyph{};
            // The same test as in layout: a glyph without advance gives way to the missing glyph,
            // so both move the pen alike.
            bool found = state.font->find_glyph(unit, &glyph) && glyph.advance != 0;
            if (!found) {
                drawn = text_unit::missing_glyph;
                found = state.font->find_glyph(drawn, &glyph);
            }
            // Tests the unit in the string, not the glyph drawn, so a missing glyph shown for such
            // a unit is forced to 255 as well.
            const bool own_colour =
                unit >= text_unit::first_own_colour_glyph && unit <= text_unit::last_own_colour_glyph;
            const PackedColor glyph_color = own_colour ? (state.color | 0x00FFFFFFu) : state.color;
            draw_glyph(*this, *state.font, drawn,
                       {position.x + static_cast<float>(pen_x), position.y + static_cast<float>(pen_y)}, glyph_color);
            // Layout holds the last two parts back until a glyph follows; here they are added at
            // once, which puts the next glyph in the same place.
            pen_x += (found ? glyph.advance + glyph.extra_advance : 0) + state.letter_spacing;
        }
        start += line.length + 1;
    }
}

}  // namespace zolt::renderer

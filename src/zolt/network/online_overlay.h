#pragma once
// The overlay of the online services as the engine shows it: a panel over
// the whole frame in pages. Shift+Tab opens the player's page: the
// achievements as a grid of cells (lit when unlocked) and, below it, lines of
// text in the game's font 0: how many achievements are unlocked and their
// names, the stats that hold a value and the scores the service confirmed
// this run (time trials in seconds). Each dialog the scripts open has a page
// of its own: achievements (with the cells), stats and scores, the players of
// the network game, the friends with their state, the invitations waiting
// with the friends to invite, a user; the others show their title. On the
// friends' pages Up and Down choose a friend, I invites the one chosen
// into the player's lobby or game, and A adds a friend by the name typed.
// A waiting invitation heads every page. It opens only while a back
// end that has one is reached: offline there is no overlay. Open and closed
// are known from callback 331.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/renderer/display/solid_panel.h"

namespace zolt::renderer {
class Font;
}  // namespace zolt::renderer

namespace zolt::network {

constexpr uint32_t overlay_panel_columns = 10;
constexpr uint32_t overlay_achievement_rows = 5;
// The font the text is drawn in; without it open only the cells show.
constexpr uint32_t overlay_font_number = 0;

// One line of text: its pen at the left end of its baseline, in overlay
// coordinates (pixels, y up).
struct OverlayLine {
    int32_t x = 0;
    int32_t baseline_y = 0;
    std::string text;
};

struct OverlayLayout {
    // The background first, then on the player's and the achievements'
    // pages one cell per achievement (number n at column (n - 1) % 10, row
    // (n - 1) / 10 from the top).
    std::vector<renderer::SolidRectangle> rectangles;
    // Top to bottom, as many as fit below the cells.
    std::vector<OverlayLine> lines;
};

enum class OverlayPage : uint32_t {
    player,
    achievements,
    stats,
    players,
    invitations,
    user,
    friends,
    // A dialog of the platform's that the engine has nothing of: its title.
    title,
};

// Shift+Tab: opens the overlay on the player's page, or closes it when open.
void toggle_online_overlay();
// The page the next opening shows: builtin 63's dialog by its number,
// builtin 64's user by its kind and id.
void choose_online_overlay_dialog(uint32_t dialog);
void choose_online_overlay_user(uint32_t kind, uint64_t user);
OverlayPage get_online_overlay_page();
// Enter while the overlay is shown: the player accepts the oldest
// invitation it lists, which becomes the pending connect request, and the
// overlay closes. False when it is not shown or lists none.
bool accept_online_invitation();
// A key pressed while the overlay is shown (its virtual key code); true
// when the page used it. F on the player's page shows the friends' page;
// there A starts typing a friend's name, which Enter sends to be added
// (Backspace and Escape as usual).
bool handle_online_overlay_key(uint32_t virtual_key);
// A character typed while the overlay is shown (a Unicode code point);
// true when it went into a friend's name.
bool type_online_overlay_character(uint32_t code_point);
// The text lines the overlay shows for the current values, top to bottom.
std::vector<std::string> list_online_overlay_text();
// The panel for a display of that size from the current values, its text
// lines line_height apart.
OverlayLayout layout_online_overlay(uint32_t width, uint32_t height, uint32_t line_height);
// The code units a line of UTF-8 text is drawn with in the font: one per
// code point, and '?' for one the font has no glyph for (malformed bytes
// and code points past the basic plane included), so a name in letters
// the font lacks shows as many marks as it has letters.
std::u16string get_overlay_glyph_units(std::string_view text, const renderer::Font& font);
// The frame's last drawing step while the overlay is shown.
void draw_online_overlay();

constexpr renderer::PackedColor overlay_panel_color = 0xFF202830u;
constexpr renderer::PackedColor overlay_unlocked_color = 0xFF30C040u;
constexpr renderer::PackedColor overlay_locked_color = 0xFF505050u;
constexpr renderer::PackedColor overlay_text_color = 0xFFFFFFFFu;

}  // namespace zolt::network

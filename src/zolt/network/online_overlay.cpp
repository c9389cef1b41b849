/*
 * Keeps which page the online overlay shows and turns it into colored cells and lines of text on
 * the screen. Scripts, keys and typed characters change one shared choice; drawing reads it back
 * together with the current achievements, stats, friends and invitation. Data flows one way per
 * frame: the page's text is listed, layout places it below the cells and cuts what does not fit,
 * and the draw step paints rectangles first and text over them. Whether the overlay is open is not
 * held here but asked of the services, so a choice can be set before the overlay opens and remains
 * after it closes.
 */
#include "zolt/network/online_overlay.h"

#include <algorithm>

#include "libs/utility/utf8.h"
#include "online_service/protocol/directory_protocol.h"
#include "online_service/protocol/user_names.h"
#include "platform/online/online_client.h"
#include "zolt/network/connection.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/network/user_stats.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/text/text_control_codes.h"
#include "zolt/renderer/text/text_server.h"

namespace zolt::network {

namespace {

// Draws one line through the overlay batch the texts use, clipped to the
// panel.
void draw_line(const OverlayLine& line, const renderer::SolidRectangle& panel, const renderer::Font& font) {
    // The record below only points into this string, so it has to stay alive until render_self has
    // run.
    const std::u16string units = get_overlay_glyph_units(line.text, font);
    renderer::TextRender record;
    record.font_number = overlay_font_number;
    record.color = overlay_text_color;
    record.clip_origin = {static_cast<float>(panel.x), static_cast<float>(panel.y)};
    record.clip_size = {static_cast<float>(panel.width), static_cast<float>(panel.height)};
    record.position = {static_cast<float>(line.x), static_cast<float>(line.baseline_y)};
    record.snap = 1;
    record.line_count = 1;
    // The line's length field has 16 bits: a longer text is cut at 65535 units, where a plain cast
    // of 65536 would wrap to 0.
    record.lines[0].length = static_cast<uint16_t>(std::min<size_t>(units.size(), UINT16_MAX));
    record.string = units.data();
    record.string_length = record.lines[0].length;
    record.render_self();
}

// Time trials keep milliseconds: shown as seconds.
std::string format_milliseconds(int32_t milliseconds) {
    // Widened first, because negating the lowest int32_t would overflow in 32 bits.
    const int64_t value = milliseconds;
    const int64_t magnitude = value < 0 ? -value : value;
    std::string fraction = std::to_string(magnitude % 1000);
    // Padded to three digits, so 61005 gives "61.005 s" and not "61.5 s". The sign is put on
    // separately below because the whole seconds can be 0: -250 gives "-0.250 s".
    fraction.insert(0, 3 - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction + " s";
}

// What the overlay shows and what the player is doing on that page. The default values are a valid
// state, the player's page with nothing typed, so assigning {} is how the functions below start
// afresh; a new field needs a default that suits this.
struct OverlayChoice {
    OverlayPage page = OverlayPage::player;
    std::string title;
    uint32_t user_kind = 0;
    uint64_t user = 0;
    // The friend chosen on the friends' pages.
    uint32_t chosen_friend = 0;
    // A friend's name being typed there (A starts it, Enter sends it).
    bool typing = false;
    std::string typed_name;
    // The character of the key that started typing comes after the key
    // itself and is no part of the name.
    bool drops_starting_character = false;
};

// Shared by the key, character, layout and text functions without a lock, so they have to run on
// the same thread.
OverlayChoice choice;

void list_achievements(std::vector<std::string>& text) {
    uint32_t unlocked = 0;
    // Achievements are numbered from 1 to achievement_count inclusive, as leaderboards are below;
    // stats count from 0.
    for (uint32_t achievement = 1; achievement <= achievement_count; ++achievement) {
        unlocked += get_current_achievement(achievement) ? 1 : 0;
    }
    text.push_back("Achievements: " + std::to_string(unlocked) + " of " + std::to_string(achievement_count));
    for (uint32_t achievement = 1; achievement <= achievement_count; ++achievement) {
        if (get_current_achievement(achievement)) {
            text.emplace_back(find_achievement_name(achievement));
        }
    }
}

void list_stats(std::vector<std::string>& text) {
    for (uint32_t stat = 0; stat < stat_count; ++stat) {
        if (get_current_stat(stat) != 0) {
            text.push_back(std::string(find_stat_name(stat)) + ": " + std::to_string(get_current_stat(stat)));
        }
    }
    for (uint32_t leaderboard = 1; leaderboard <= leaderboard_count; ++leaderboard) {
        int32_t score = 0;
        // Shown by whether a score was confirmed and not by its value, so a confirmed score of 0
        // is listed while a stat of 0 is left out.
        if (get_confirmed_leaderboard_score(leaderboard, &score)) {
            text.push_back(std::string(find_leaderboard_name(leaderboard)) + ": " +
                           (is_time_leaderboard(leaderboard) ? format_milliseconds(score) : std::to_string(score)));
        }
    }
}

// The joined players of the network game with their scores.
void list_players(std::vector<std::string>& text) {
    const NetworkGame& game = get_network_game();
    uint32_t joined = 0;
    for (uint32_t slot = 0; slot < player_slot_count; ++slot) {
        // The same slot number indexes the game's slots and the connections, so the state is
        // checked here before the connection's name and score are read.
        if (game.slots[slot].state != SlotState::joined) {
            continue;
        }
        ++joined;
        const Connection& player = get_connection(slot);
        text.push_back(std::string(player.get_persona_name()) + ": " + std::to_string(player.get_score()));
    }
    if (joined == 0) {
        text.emplace_back("No network game");
    }
}

void list_user(std::vector<std::string>& text) {
    const std::string name = platform::get_online_client().get_friend_persona_name(choice.user);
    const std::string who = name.empty() ? "user " + std::to_string(choice.user) : name;
    // The kind has a name here: choose_online_overlay_user, which alone selects this page, turns
    // away kinds for which the lookup gives null, and a std::string must not be built from null.
    text.push_back(std::string(find_overlay_user_kind_name(choice.user_kind)) + ": " + who);
}

const char* describe_state(platform::FriendState state) {
    switch (state) {
    case platform::FriendState::offline:
        return "offline";
    case platform::FriendState::online:
        return "online";
    case platform::FriendState::in_lobby:
        return "in a lobby";
    case platform::FriendState::in_game:
        return "in a game";
    case platform::FriendState::not_added_back:
        return "has not added you";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new state is not handled.
    return "unknown";
}

// A user as players tell them apart: the handle, which no other user
// shares, and the code of each letter outside ASCII, so that look-alike
// names ("alice", "al\u0131ce") never draw alike.
std::string shown_user(const std::string& name, platform::OnlineId user) {
    if (name.empty()) {
        return "user " + std::to_string(user);
    }
    const std::string unusual = online_protocol::describe_unusual_letters(name);
    return online_protocol::friend_handle(name, user) + (unusual.empty() ? "" : " (" + unusual + ")");
}

// The friends, the chosen one marked, and how the last invitation went.
void list_friends(std::vector<std::string>& text, const char* heading) {
    platform::OnlineClient& client = platform::get_online_client();
    const std::vector<platform::OnlineFriend> friends = client.get_friends();
    text.emplace_back(heading);
    if (friends.empty()) {
        text.emplace_back("No friends");
    }
    // The mark goes by position in the list as it is at this moment. When the list has become
    // shorter than that position, no row is marked.
    for (size_t index = 0; index < friends.size(); ++index) {
        const platform::OnlineFriend& known = friends[index];
        text.push_back(std::string(index == choice.chosen_friend ? "> " : "  ") + shown_user(known.name, known.user) +
                       ": " + describe_state(known.state));
    }
    if (choice.typing) {
        text.push_back("Friend's name: " + choice.typed_name + "_");
    }
    if (const std::string status = client.get_friends_status_text(); !status.empty()) {
        text.push_back(status);
    }
}

bool lists_friends(OverlayPage page) {
    return page == OverlayPage::friends || page == OverlayPage::invitations;
}

// Decides both whether layout adds the cells and how far down the text starts, so the two agree.
bool has_cells(OverlayPage page) {
    return page == OverlayPage::player || page == OverlayPage::achievements;
}

// Drops the last UTF-8 sequence of the name.
void erase_last_character(std::string& name) {
    while (!name.empty() && (static_cast<uint8_t>(name.back()) & 0xC0u) == 0x80u) {
        name.pop_back();
    }
    if (!name.empty()) {
        name.pop_back();
    }
}

// While a name is typed the page's keys edit it: Enter sends it, Backspace
// takes a character back, Escape gives up.
bool handle_typing_key(uint32_t virtual_key) {
    constexpr uint32_t backspace_key = 8;
    constexpr uint32_t enter_key = 13;
    constexpr uint32_t escape_key = 27;
    // Another key has come, so the next character belongs to it and not to the A that started
    // typing, even if that A brought no character.
    choice.drops_starting_character = false;
    switch (virtual_key) {
    case enter_key:
        choice.typing = false;
        // Enter on an empty name just ends the typing; no request is sent.
        if (!choice.typed_name.empty()) {
            platform::get_online_client().add_friend_named(choice.typed_name);
        }
        break;
    case backspace_key:
        erase_last_character(choice.typed_name);
        break;
    case escape_key:
        choice.typing = false;
        break;
    default:
        break;
    }
    // Reported as used for keys without an effect here too, since a letter's text arrives
    // separately through type_online_overlay_character.
    return true;
}

}  // namespace

void choose_online_overlay_dialog(uint32_t dialog) {
    constexpr struct {
        uint32_t dialog;
        OverlayPage page;
    } pages[] = {
        {0, OverlayPage::friends}, {2, OverlayPage::players},      {4, OverlayPage::invitations},
        {6, OverlayPage::stats},   {7, OverlayPage::achievements},
    };
    const char* const title = find_overlay_dialog_name(dialog);
    // A number without a name leaves the present choice untouched, hence the check before the
    // reset.
    if (title == nullptr) {
        return;
    }
    choice = {};
    // The fallback for a dialog that has a name but no row in the table; a matching row replaces
    // it below.
    choice.page = OverlayPage::title;
    choice.title = title;
    for (const auto& row : pages) {
        if (row.dialog == dialog) {
            choice.page = row.page;
        }
    }
    if (lists_friends(choice.page)) {
        // The list as it is now: friends come and go between openings.
        platform::get_online_client().request_friends();
    }
}

bool handle_online_overlay_key(uint32_t virtual_key) {
    constexpr uint32_t up_key = 38;
    constexpr uint32_t down_key = 40;
    constexpr uint32_t invite_key = 'I';
    constexpr uint32_t add_key = 'A';
    constexpr uint32_t friends_key = 'F';
    constexpr uint32_t friends_dialog = 0;
    if (!is_overlay_shown()) {
        return false;
    }
    // The player's page leads to the friends' one, which games need not
    // open themselves.
    if (choice.page == OverlayPage::player && virtual_key == friends_key) {
        choose_online_overlay_dialog(friends_dialog);
        return true;
    }
    if (!lists_friends(choice.page)) {
        return false;
    }
    if (choice.typing) {
        return handle_typing_key(virtual_key);
    }
    platform::OnlineClient& client = platform::get_online_client();
    const std::vector<platform::OnlineFriend> friends = client.get_friends();
    switch (virtual_key) {
    case up_key:
        if (choice.chosen_friend > 0) {
            --choice.chosen_friend;
        }
        return true;
    case down_key:
        // Adding on the left keeps an empty list right: 1 < 0 is false, whereas size() - 1 would
        // wrap to a huge number.
        if (choice.chosen_friend + 1 < friends.size()) {
            ++choice.chosen_friend;
        }
        return true;
    case invite_key:
        // Guards the index: the list may be empty, or shorter than when the friend was chosen.
        if (choice.chosen_friend < friends.size()) {
            client.invite_friend(friends[choice.chosen_friend].user);
        }
        return true;
    case add_key:
        choice.typing = true;
        choice.typed_name.clear();
        choice.drops_starting_character = true;
        return true;
    default:
        return false;
    }
}

bool type_online_overlay_character(uint32_t code_point) {
    if (!is_overlay_shown() || !lists_friends(choice.page) || !choice.typing) {
        return false;
    }
    const bool starting = choice.drops_starting_character;
    choice.drops_starting_character = false;
    // Only the first character after the A key can be dropped, and only when it is that letter.
    // Pressing A twice thus leaves "a" as the name; a different first character is kept.
    if (starting && (code_point == 'a' || code_point == 'A')) {
        return true;
    }
    // Control characters and what is no character at all stay out of names.
    const bool printable = code_point >= 0x20 && code_point != 0x7F && code_point <= 0x10FFFF &&
                           (code_point < 0xD800 || code_point > 0xDFFF);
    std::string longer = choice.typed_name;
    append_utf8(longer, code_point);
    if (printable && longer.size() <= online_protocol::max_name_size) {
        choice.typed_name = std::move(longer);
    }
    return true;
}

void choose_online_overlay_user(uint32_t kind, uint64_t user) {
    // Turned away before the reset, so an unknown kind keeps the present page; list_user relies on
    // this check.
    if (find_overlay_user_kind_name(kind) == nullptr) {
        return;
    }
    choice = {};
    choice.page = OverlayPage::user;
    choice.user_kind = kind;
    choice.user = user;
}

OverlayPage get_online_overlay_page() {
    return choice.page;
}

void toggle_online_overlay() {
    if (!is_steam_available()) {
        return;
    }
    platform::OnlineClient& client = platform::get_online_client();
    if (client.is_overlay_open()) {
        client.close_overlay();
    } else {
        // The reset selects the player's page. The name passed below is that of dialog 7, the
        // achievements' in the table above, but the page drawn follows choice.page.
        choice = {};
        client.activate_overlay(find_overlay_dialog_name(7));
    }
}

bool accept_online_invitation() {
    platform::OnlineClient& client = platform::get_online_client();
    // The order matters: an invitation is accepted only while the overlay is shown, and the
    // overlay closes only once one was accepted.
    if (!is_overlay_shown() || !client.accept_invitation()) {
        return false;
    }
    client.close_overlay();
    return true;
}

std::vector<std::string> list_online_overlay_text() {
    std::vector<std::string> text;
    // Put first because layout drops lines from the end when space runs out, so the invitation is
    // the last to go.
    const std::string invitation = platform::get_online_client().get_invitation_text();
    if (!invitation.empty()) {
        text.push_back(invitation);
    }
    switch (choice.page) {
    case OverlayPage::player:
        // Whose records these are: the name the directory knows the player by.
        // Its handle is what friends add the player by.
        if (const char* name = platform::get_online_client().get_persona_name(); name != nullptr && name[0] != '\0') {
            text.push_back("Player: " + shown_user(name, platform::get_online_client().get_user_id()));
        }
        list_achievements(text);
        list_stats(text);
        break;
    case OverlayPage::achievements:
        list_achievements(text);
        break;
    case OverlayPage::stats:
        list_stats(text);
        break;
    case OverlayPage::players:
        list_players(text);
        break;
    case OverlayPage::invitations:
        if (invitation.empty()) {
            text.emplace_back("No invitations");
        }
        list_friends(text, "Invite a friend to your game: Up and Down choose, I invites, A adds a friend");
        break;
    case OverlayPage::friends:
        list_friends(text, "Friends: Up and Down choose, I invites to your game, A adds a friend");
        break;
    case OverlayPage::user:
        list_user(text);
        break;
    case OverlayPage::title:
        text.push_back(choice.title);
        break;
    }
    return text;
}

std::u16string get_overlay_glyph_units(std::string_view text, const renderer::Font& font) {
    constexpr char16_t missing_glyph = u'?';
    // The text system reads these as its control codes, not as letters.
    constexpr uint32_t first_private_use = 0xE000;
    constexpr uint32_t last_private_use = 0xF8FF;
    std::u16string units;
    units.reserve(text.size());
    // The loop has no step of its own: decode_utf8 moves index past the bytes it read.
    for (size_t index = 0; index < text.size();) {
        const uint32_t code_point = decode_utf8(text, &index);
        // The range is tested before the glyph lookup because the cast keeps 16 bits: U+10041
        // would otherwise be looked up as U+0041, the letter A. A space passes without a lookup,
        // so it does not turn into '?' in a font without a glyph for it.
        const bool drawn = code_point == renderer::text_unit::space ||
                           (code_point <= 0xFFFF && (code_point < first_private_use || code_point > last_private_use) &&
                            font.has_glyph(static_cast<uint16_t>(code_point)));
        units.push_back(drawn ? static_cast<char16_t>(code_point) : missing_glyph);
    }
    return units;
}

OverlayLayout layout_online_overlay(uint32_t width, uint32_t height, uint32_t line_height) {
    // Ten cells and a margin across; down, a margin, five rows of cells and
    // the text to a margin above the bottom, as large as the display allows.
    const auto pitch = static_cast<int32_t>(std::max(4u, std::min(width / 12, height / 12)));
    const int32_t gap = std::max(1, pitch / 8);
    const int32_t panel_width = pitch * (overlay_panel_columns + 1);
    const int32_t panel_height = static_cast<int32_t>(height) - 2 * pitch;
    const int32_t left = (static_cast<int32_t>(width) - panel_width) / 2;
    const int32_t bottom = pitch;
    const int32_t top = bottom + panel_height;
    // Gives the lower left corner, with rows counted down from the top while y goes up. In the
    // 1280 by 720 example achievement 13 has index 12, so column 2 and row 1: x = 310 + 30 + 120 +
    // 7 = 467, y = 660 - 30 - 120 + 7 = 517, with sides of 46.
    const auto cell = [&](uint32_t column, uint32_t row, renderer::PackedColor color) {
        return renderer::SolidRectangle{left + pitch / 2 + static_cast<int32_t>(column) * pitch + gap,
                                        top - pitch / 2 - static_cast<int32_t>(row + 1) * pitch + gap, pitch - 2 * gap,
                                        pitch - 2 * gap, color};
    };
    OverlayLayout layout;
    // Must stay the first rectangle: the cells are painted over it, and draw_online_overlay clips
    // the text to rectangles[0].
    layout.rectangles.push_back({left, bottom, panel_width, panel_height, overlay_panel_color});
    const bool cells = has_cells(choice.page);
    for (uint32_t index = 0; cells && index < achievement_count; ++index) {
        layout.rectangles.push_back(
            cell(index % overlay_panel_columns, index / overlay_panel_columns,
                 get_current_achievement(index + 1) ? overlay_unlocked_color : overlay_locked_color));
    }
    // Without a font the line height is 0; a step of at least 1 still keeps the baselines apart.
    const auto step = static_cast<int32_t>(std::max(1u, line_height));
    const int32_t rows = cells ? static_cast<int32_t>(overlay_achievement_rows) : 0;
    int32_t baseline = top - pitch / 2 - rows * pitch - step;
    for (std::string& text : list_online_overlay_text()) {
        if (baseline < bottom + step / 2) {
            break;
        }
        layout.lines.push_back({left + pitch / 2, baseline, std::move(text)});
        baseline -= step;
    }
    return layout;
}

void draw_online_overlay() {
    if (!is_overlay_shown()) {
        return;
    }
    const renderer::DisplayMode& mode = renderer::get_current_display_mode();
    const renderer::Font* const font = renderer::select_font(overlay_font_number);
    // The font may be missing; the layout is still needed then for the panel and the cells.
    const OverlayLayout layout =
        layout_online_overlay(mode.width, mode.height, font != nullptr ? font->get_metrics().line_height : 0);
    renderer::draw_solid_rectangles(layout.rectangles.data(), layout.rectangles.size());
    if (font == nullptr || !renderer::display_server.is_registered()) {
        return;
    }
    // The text records of draw_line go between begin_2d and end_2d, after the rectangles, so that
    // the text lies on top of the panel.
    renderer::display_server.begin_2d();
    for (const OverlayLine& line : layout.lines) {
        draw_line(line, layout.rectangles[0], *font);
    }
    renderer::display_server.end_2d();
}

}  // namespace zolt::network

#include "zolt/network/online_overlay.h"

#include <algorithm>

#include "platform/online/online_client.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/network/user_stats.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/text/text_server.h"

namespace zolt::network {

namespace {

// Draws one line through the overlay batch the texts use, clipped to the
// panel.
void draw_line(const OverlayLine& line, const renderer::SolidRectangle& panel) {
    std::u16string units(line.text.begin(), line.text.end());
    renderer::TextRender record;
    record.font_number = overlay_font_number;
    record.color = overlay_text_color;
    record.clip_origin = {static_cast<float>(panel.x), static_cast<float>(panel.y)};
    record.clip_size = {static_cast<float>(panel.width), static_cast<float>(panel.height)};
    record.position = {static_cast<float>(line.x), static_cast<float>(line.baseline_y)};
    record.snap = 1;
    record.line_count = 1;
    record.lines[0].length = static_cast<uint16_t>(std::min<size_t>(units.size(), UINT16_MAX));
    record.string = units.data();
    record.string_length = record.lines[0].length;
    record.render_self();
}

// Time trials keep milliseconds: shown as seconds.
std::string format_milliseconds(int32_t milliseconds) {
    const int64_t value = milliseconds;
    const int64_t magnitude = value < 0 ? -value : value;
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction + " s";
}

}  // namespace

void toggle_online_overlay() {
    if (!is_steam_available()) {
        return;
    }
    platform::OnlineClient& client = platform::get_online_client();
    if (client.is_overlay_open()) {
        client.close_overlay();
    } else {
        client.activate_overlay(find_overlay_dialog_name(7));
    }
}

bool accept_online_invitation() {
    platform::OnlineClient& client = platform::get_online_client();
    if (!is_overlay_shown() || !client.accept_invitation()) {
        return false;
    }
    client.close_overlay();
    return true;
}

std::vector<std::string> list_online_overlay_text() {
    std::vector<std::string> text;
    const std::string invitation = platform::get_online_client().get_invitation_text();
    if (!invitation.empty()) {
        text.push_back(invitation);
    }
    uint32_t unlocked = 0;
    for (uint32_t achievement = 1; achievement <= achievement_count; ++achievement) {
        unlocked += get_current_achievement(achievement) ? 1 : 0;
    }
    text.push_back("Achievements: " + std::to_string(unlocked) + " of " + std::to_string(achievement_count));
    for (uint32_t achievement = 1; achievement <= achievement_count; ++achievement) {
        if (get_current_achievement(achievement)) {
            text.emplace_back(find_achievement_name(achievement));
        }
    }
    for (uint32_t stat = 0; stat < stat_count; ++stat) {
        if (get_current_stat(stat) != 0) {
            text.push_back(std::string(find_stat_name(stat)) + ": " + std::to_string(get_current_stat(stat)));
        }
    }
    for (uint32_t leaderboard = 1; leaderboard <= leaderboard_count; ++leaderboard) {
        int32_t score = 0;
        if (get_confirmed_leaderboard_score(leaderboard, &score)) {
            text.push_back(std::string(find_leaderboard_name(leaderboard)) + ": " +
                           (is_time_leaderboard(leaderboard) ? format_milliseconds(score) : std::to_string(score)));
        }
    }
    return text;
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
    const auto cell = [&](uint32_t column, uint32_t row, renderer::PackedColor color) {
        return renderer::SolidRectangle{left + pitch / 2 + static_cast<int32_t>(column) * pitch + gap,
                                        top - pitch / 2 - static_cast<int32_t>(row + 1) * pitch + gap, pitch - 2 * gap,
                                        pitch - 2 * gap, color};
    };
    OverlayLayout layout;
    layout.rectangles.push_back({left, bottom, panel_width, panel_height, overlay_panel_color});
    for (uint32_t index = 0; index < achievement_count; ++index) {
        layout.rectangles.push_back(
            cell(index % overlay_panel_columns, index / overlay_panel_columns,
                 get_current_achievement(index + 1) ? overlay_unlocked_color : overlay_locked_color));
    }
    const auto step = static_cast<int32_t>(std::max(1u, line_height));
    int32_t baseline = top - pitch / 2 - static_cast<int32_t>(overlay_achievement_rows) * pitch - step;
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
    const OverlayLayout layout =
        layout_online_overlay(mode.width, mode.height, font != nullptr ? font->get_metrics().line_height : 0);
    renderer::draw_solid_rectangles(layout.rectangles.data(), layout.rectangles.size());
    if (font == nullptr || !renderer::display_server.is_registered()) {
        return;
    }
    renderer::display_server.begin_2d();
    for (const OverlayLine& line : layout.lines) {
        draw_line(line, layout.rectangles[0]);
    }
    renderer::display_server.end_2d();
}

}  // namespace zolt::network

#include "zolt/network/online_overlay.h"

#include <algorithm>

#include "platform/online/online_client.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/network/user_stats.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt::network {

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

std::vector<renderer::SolidRectangle> layout_online_overlay(uint32_t width, uint32_t height) {
    // Ten cells and a margin across, five achievement rows, a stat row and a
    // margin down, as large as the display allows.
    const auto pitch = static_cast<int32_t>(std::max(4u, std::min(width / 12, height / 8)));
    const int32_t gap = std::max(1, pitch / 8);
    const int32_t panel_width = pitch * (overlay_panel_columns + 1);
    const int32_t panel_height = pitch * (overlay_achievement_rows + 2);
    const int32_t left = (static_cast<int32_t>(width) - panel_width) / 2;
    const int32_t bottom = (static_cast<int32_t>(height) - panel_height) / 2;
    const int32_t top = bottom + panel_height;
    const auto cell = [&](uint32_t column, uint32_t row, renderer::PackedColor color) {
        return renderer::SolidRectangle{left + pitch / 2 + static_cast<int32_t>(column) * pitch + gap,
                                        top - pitch / 2 - static_cast<int32_t>(row + 1) * pitch + gap, pitch - 2 * gap,
                                        pitch - 2 * gap, color};
    };
    std::vector<renderer::SolidRectangle> rectangles;
    rectangles.push_back({left, bottom, panel_width, panel_height, overlay_panel_color});
    for (uint32_t index = 0; index < achievement_count; ++index) {
        rectangles.push_back(cell(index % overlay_panel_columns, index / overlay_panel_columns,
                                  get_current_achievement(index + 1) ? overlay_unlocked_color : overlay_locked_color));
    }
    uint32_t shown = 0;
    for (uint32_t stat = 0; stat < stat_count && shown < overlay_panel_columns; ++stat) {
        if (get_current_stat(stat) != 0) {
            rectangles.push_back(cell(shown++, overlay_achievement_rows, overlay_stat_color));
        }
    }
    return rectangles;
}

void draw_online_overlay() {
    if (!is_overlay_shown()) {
        return;
    }
    const renderer::DisplayMode& mode = renderer::get_current_display_mode();
    const std::vector<renderer::SolidRectangle> rectangles = layout_online_overlay(mode.width, mode.height);
    renderer::draw_solid_rectangles(rectangles.data(), rectangles.size());
}

}  // namespace zolt::network

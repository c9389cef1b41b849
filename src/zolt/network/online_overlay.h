#pragma once
// The overlay of the online services as the engine shows it: a panel over
// the whole frame with the player's achievements (lit when unlocked) and the
// stats that hold a value. It opens through the overlay builtins or
// Shift+Tab and only while a back end that has one is reached: offline there
// is no overlay. Open and closed are known from callback 331.
#include <cstdint>
#include <vector>

#include "zolt/renderer/display/solid_panel.h"

namespace zolt::network {

constexpr uint32_t overlay_panel_columns = 10;
constexpr uint32_t overlay_achievement_rows = 5;

// Shift+Tab: opens the overlay, or closes it when open.
void toggle_online_overlay();
// The panel's rectangles for a display of that size from the current values:
// the background first, then one cell per achievement (number n at column
// (n - 1) % 10, row (n - 1) / 10 from the top), then one cell per stat
// holding a value, in stat order, on the bottom row.
std::vector<renderer::SolidRectangle> layout_online_overlay(uint32_t width, uint32_t height);
// The frame's last drawing step while the overlay is shown.
void draw_online_overlay();

constexpr renderer::PackedColor overlay_panel_color = 0xFF202830u;
constexpr renderer::PackedColor overlay_unlocked_color = 0xFF30C040u;
constexpr renderer::PackedColor overlay_locked_color = 0xFF505050u;
constexpr renderer::PackedColor overlay_stat_color = 0xFF3070D0u;

}  // namespace zolt::network

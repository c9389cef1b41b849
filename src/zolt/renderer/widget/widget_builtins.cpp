/*
 * Connects the widget builtins to the widget server and to the widgets' own hit test, and enters
 * both functions in the builtin table under their ids.
 */
#include "zolt/renderer/widget/widget_builtins.h"

#include <cmath>

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/renderer/widget/widget_server.h"

namespace zolt::renderer {

void update_widgets() {
    if (widget_server.is_registered()) {
        widget_server.update_widgets();
    }
}

WidgetHandle find_widget_at_point(WidgetHandle handle, core::ScriptVector2 point) {
    Widget* const widget = find_widget(handle.value);
    // The point is refused before the search starts, because the search would first bring a stale
    // layout up to date.
    if (widget == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y)) {
        return {};
    }
    const Widget* const hit = widget->find_at_point(point.x, point.y);
    return {hit != nullptr ? hit->get_handle() : 0};
}

void bind_widget_builtins(core::BuiltinTable& table) {
    core::bind_builtin<core::BuiltinId::update_widgets, &update_widgets>(table);
    core::bind_builtin<core::BuiltinId::find_widget_at_point, &find_widget_at_point>(table);
}

}  // namespace zolt::renderer

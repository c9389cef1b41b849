#pragma once
// The widget builtins (649, 650), arguments in stack order from the top.
// Main thread only.
#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/builtins/builtin_values.h"

namespace zolt::renderer {

using WidgetHandle = core::BuiltinHandle<core::BuiltinKind::widget_handle>;

void bind_widget_builtins(core::BuiltinTable& table);

// 649: every tree laid out where stale and its changed widgets painted.
void update_widgets();
// 650: the topmost hit-testable visible widget under the point in the tree
// below the widget, 0 when none, for a handle that is not a live widget and
// for a point that is not a number.
WidgetHandle find_widget_at_point(WidgetHandle widget, core::ScriptVector2 point);

}  // namespace zolt::renderer

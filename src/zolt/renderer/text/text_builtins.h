#pragma once
// The text builtins (567, 568), arguments in stack order from the top. Both
// bring the layout up to date first; a handle that names no live text reads
// as a text without string and without lines (0). Main thread only.
#include <cstdint>

#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/builtins/builtin_values.h"

namespace zolt::renderer {

using TextHandle = core::BuiltinHandle<core::BuiltinKind::text_handle>;

void bind_text_builtins(core::BuiltinTable& table);

// 567: the code-unit offset of the line's first unit; the string's length
// for a line at or past the line count.
uint32_t get_text_line_offset(TextHandle text, uint32_t line);
// 568: the line's code units, 0 at or past the line count.
uint32_t get_text_line_length(TextHandle text, uint32_t line);

}  // namespace zolt::renderer

#pragma once
// The font builtin (566), arguments in stack order from the top. A handle
// that names no live font reads 0. Main thread only.
#include <cstdint>

#include "zolt/core/builtins/builtin_table.h"
#include "zolt/core/builtins/builtin_values.h"

namespace zolt::renderer {

using FontHandle = core::BuiltinHandle<core::BuiltinKind::font_handle>;

void bind_font_builtins(core::BuiltinTable& table);

// 566: whether the font has a glyph of its own for the code unit.
bool font_has_character(FontHandle font, uint32_t code_unit);

}  // namespace zolt::renderer

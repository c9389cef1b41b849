#pragma once
// Lays out a font resource from its metrics and glyph records, in the
// engine's own format (zolt/renderer/font/font_format.h): the header, the
// page table, then one page for each high byte that has a glyph, in order.
#include <cstdint>
#include <map>
#include <vector>

#include "zolt/renderer/font/font_format.h"

namespace zolt::tools {

std::vector<uint8_t> write_font_resource(const renderer::FontMetrics& metrics,
                                         const std::map<uint16_t, renderer::GlyphRecord>& glyphs);

}  // namespace zolt::tools

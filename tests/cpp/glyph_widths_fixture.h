// Layered glyph widths (ZelGlyphWidths) in tests: the whole map that a
// font's lookups see, and widths that are stated alone for interpreter
// fixtures.
#pragma once

#include <memory>
#include <utility>

#include "fonts/font_program.h"
#include "fonts/font_types.h"

namespace zeltest {

// Every code's width as find_glyph_width gives it: the stated widths, then
// the program's (read now, if the font has a program), then the standard
// widths that come after them.
inline ZelExtract::GlyphWidthMap all_glyph_widths(const ZelExtract::ZelGlyphWidths& widths) {
  ZelExtract::GlyphWidthMap all = widths.stated;
  if (widths.program != nullptr)
    for (const auto& [code, width] : ZelExtract::read_program_widths(*widths.program)) all.emplace(code, width);
  for (const auto& [code, width] : widths.after_program) all.emplace(code, width);
  return all;
}

// Widths that a font states, without a program.
inline ZelExtract::GlyphWidthsPtr stated_widths(ZelExtract::GlyphWidthMap map) {
  ZelExtract::ZelGlyphWidths widths;
  widths.stated = std::move(map);
  return std::make_shared<const ZelExtract::ZelGlyphWidths>(std::move(widths));
}

}  // namespace zeltest

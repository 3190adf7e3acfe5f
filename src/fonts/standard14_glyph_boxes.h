// The ink of the glyphs of the 14 standard fonts: each glyph's bounding box
// and width from Adobe's AFM files (a generated table). Viewers draw a font
// that is not embedded with a standard font's glyphs, so these boxes are
// where its glyphs put their ink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fonts/standard14_widths.h"

namespace ZelExtract {

// One glyph, in 1/1000 em: its advance and its bounding box from the
// glyph's origin (all four 0 for a glyph without ink, such as the space).
struct Standard14GlyphBox {
  const char* name;
  uint16_t width;
  int16_t x0, y0, x1, y1;
};

// One font's glyphs in byte order of their names.
struct Standard14GlyphBoxes {
  const char* font;
  const Standard14GlyphBox* glyphs;
  size_t count;
};

// Generated (standard14_glyph_boxes_table.cpp): the 14 fonts in the order of
// standard14_fonts.
extern const std::array<Standard14GlyphBoxes, kStandard14FontCount> standard14_glyph_boxes;

// The glyph `glyph` of `font` (one of standard14_fonts); null when the font
// has no such glyph.
const Standard14GlyphBox* standard14_glyph_box(const Standard14Font& font, std::string_view glyph);

}  // namespace ZelExtract

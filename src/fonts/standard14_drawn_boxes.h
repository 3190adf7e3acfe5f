// Where PDFium draws the glyphs of the 14 standard fonts when a document does
// not embed them: faces of its own, whose glyphs do not always lie inside the
// AFM boxes (fonts/standard14_glyph_boxes.h). Courier's colon, for one,
// reaches 0.12 em above its AFM box. A generated table, measured through
// PDFium's text page (tools/gen_standard14_drawn_boxes.py).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fonts/standard14_glyph_boxes.h"
#include "fonts/standard14_widths.h"

namespace ZelExtract {

// One glyph's box in 1/1000 em from its origin; all 0 where PDFium draws
// nothing for it.
struct Standard14DrawnBox {
  int16_t x0, y0, x1, y1;
};

// One font's glyphs, in the order of its standard14_glyph_boxes entry.
struct Standard14DrawnBoxes {
  const Standard14DrawnBox* boxes;
  size_t count;
};

// Generated (standard14_drawn_boxes_table.cpp), the fonts in the order of
// standard14_fonts.
extern const std::array<Standard14DrawnBoxes, kStandard14FontCount> standard14_drawn_boxes;

// The box PDFium draws `glyph` (an entry of `font`'s standard14_glyph_boxes)
// in; null when it draws nothing for it.
const Standard14DrawnBox* standard14_drawn_box(const Standard14Font& font, const Standard14GlyphBox* glyph);

}  // namespace ZelExtract

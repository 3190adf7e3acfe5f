/*
 * Finds PDFium's drawn box for a glyph by its position. The font's AFM entry is found by name, and
 * the glyph pointer's offset into that entry's array is the index into the drawn table at the same
 * font slot.
 */
#include "fonts/standard14_drawn_boxes.h"

#include <string_view>

namespace ZelExtract {

const Standard14DrawnBox* standard14_drawn_box(const Standard14Font& font, const Standard14GlyphBox* glyph) {
  if (glyph == nullptr) return nullptr;
  for (size_t k = 0; k < standard14_glyph_boxes.size(); ++k) {
    const Standard14GlyphBoxes& afm = standard14_glyph_boxes[k];
    if (std::string_view(afm.font) != font.name) continue;
    if (glyph < afm.glyphs || glyph >= afm.glyphs + afm.count) return nullptr;
    const size_t index = static_cast<size_t>(glyph - afm.glyphs);
    const Standard14DrawnBoxes& drawn = standard14_drawn_boxes[k];
    if (index >= drawn.count) return nullptr;
    const Standard14DrawnBox* box = drawn.boxes + index;
    // An empty or inverted box, such as the all-zero one, means nothing is drawn.
    return box->x1 > box->x0 && box->y1 > box->y0 ? box : nullptr;
  }
  return nullptr;
}

}  // namespace ZelExtract

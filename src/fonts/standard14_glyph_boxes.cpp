/*
 * Looks up a glyph's AFM box by finding the named font among the fourteen, then binary-searching
 * its glyphs, which are kept in byte order of their names.
 */
#include "fonts/standard14_glyph_boxes.h"

#include <algorithm>

namespace ZelExtract {

const Standard14GlyphBox* standard14_glyph_box(const Standard14Font& font, std::string_view glyph) {
  for (const Standard14GlyphBoxes& boxes : standard14_glyph_boxes) {
    if (std::string_view(boxes.font) != font.name) continue;
    const Standard14GlyphBox* const end = boxes.glyphs + boxes.count;
    const Standard14GlyphBox* const found = std::lower_bound(
        boxes.glyphs, end, glyph,
        [](const Standard14GlyphBox& entry, std::string_view name) { return std::string_view(entry.name) < name; });
    // Only an exact name matches; anything else gives null.
    return found != end && std::string_view(found->name) == glyph ? found : nullptr;
  }
  return nullptr;
}

}  // namespace ZelExtract

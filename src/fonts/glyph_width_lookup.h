// The width of one code in a font's layered widths (ZelGlyphWidths,
// fonts/font_types.h): the hot path of text showing looks in the stated
// widths alone; the embedded program is read only when a code misses them.
#pragma once

#include <cstdint>

#include "fonts/font_types.h"

namespace ZelExtract {

// The widths past the stated ones: the program's (read now if no thread has
// read them yet), then the standard widths that come after them.
bool find_glyph_width_past_stated(const ZelGlyphWidths& widths, int32_t key, float& width);

// The width `widths` gives `key`, into `width`; false when no layer has one
// (the caller then uses the font's default). Never blocks once the font's
// program has been read; the document must still be open.
inline bool find_glyph_width(const ZelGlyphWidths& widths, int32_t key, float& width) {
  const auto stated = widths.stated.find(key);
  if (stated != widths.stated.end()) {
    width = stated->second;
    return true;
  }
  return widths.program != nullptr && find_glyph_width_past_stated(widths, key, width);
}

}  // namespace ZelExtract

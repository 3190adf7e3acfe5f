// The ink of any font's glyphs, as redaction tests them against its
// rectangles: a Type 3 font's by what its procedures paint
// (content/type3_ink.h), every other font's by its program's outlines or
// the standard font it is drawn with (fonts/glyph_ink.h).
#pragma once

#include <memory>

#include "fonts/glyph_ink.h"
#include "pdf/document.h"

namespace ZelExtract {

// The ink of font object `font_number`, kept in the document: measured by
// the first thread that asks, then shared. Null when the font gives none to
// measure (fonts/glyph_ink.h, content/type3_ink.h).
std::shared_ptr<ZelFontInk> font_ink(ZelPdfDocument& doc, int font_number);

}  // namespace ZelExtract

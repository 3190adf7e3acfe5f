// Where a Type 3 font's glyphs put their ink: the bounds of what each
// glyph's procedure paints (content/glyph_procedure_bounds.h), under the
// font matrix. Renderers draw the procedure, so a "d1" box smaller than
// what it paints does not hold the glyph's ink; the box a procedure states
// with "d1" (its font's /FontBBox with "d0") stands only for a glyph whose
// procedure paints nothing the pass can bound, and widens one that also
// paints what the pass does not bound (text, a shading outside any clip).
// PDFium draws a procedure whose stream dictionary has a /Matrix under that
// matrix, poppler without it: the ink covers both places.
#pragma once

#include <memory>

#include "fonts/glyph_ink.h"
#include "pdf/document.h"

namespace ZelExtract {

// The ink of Type 3 font `font`, each code's procedure measured once (codes
// sharing a procedure share its ink, and fonts sharing it with the same
// resources share what it paints); null when none of its glyphs has ink.
std::shared_ptr<ZelFontInk> type3_font_ink(ZelPdfDocument& doc, const ZelIndirectObject& font);

}  // namespace ZelExtract

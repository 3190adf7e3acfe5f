// The ink of a simple font that is not embedded: viewers draw its glyphs
// with a standard font's, so each glyph's ink is where they draw that
// standard glyph, found by the glyph name the font's encoding gives the
// code: its box in Adobe's AFM file (fonts/standard14_glyph_boxes.h), where
// poppler draws it, and the box of PDFium's own face
// (fonts/standard14_drawn_boxes.h), each placed as either reader may place
// it for the width the font gives the code.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "fonts/glyph_ink.h"
#include "fonts/standard14_widths.h"
#include "pdf/document.h"

namespace ZelExtract {

// The ink of simple font object `font_number` as the standard font it is
// drawn with draws it: each glyph's AFM box and the box PDFium's face draws,
// at the glyph's origin, and, where the width the font gives its code
// differs from the glyph's own, also stretched or narrowed to that width
// (a font whose name is not plain, or that viewers choose by its flags) and,
// for a name with a subset tag ("ABCDEF+Helvetica"), narrowed to a smaller
// width or centred in a larger one, as PDFium draws those; null when no
// code's glyph name names a glyph with ink in that font.
std::shared_ptr<ZelFontInk> standard_font_ink(ZelPdfDocument& doc, int font_number, const ZelIndirectObject& font);

}  // namespace ZelExtract

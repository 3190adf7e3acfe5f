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

// The standard font a simple font without a program is drawn with.
struct ZelStandardFontChoice {
  const Standard14Font* font = nullptr;
  // The font's name is a standard font's or one viewers take for one (Arial
  // for Helvetica, Times New Roman for Times, Courier New for Courier):
  // viewers draw its glyphs as the standard font's, whatever /Widths says.
  // Otherwise they stretch or narrow a substitute's glyphs to /Widths.
  bool by_name = false;
  // The name is a standard font's or an alias's with no more than its
  // style ("Arial,Bold", "TimesNewRomanPS-BoldItalicMT"). PDFium draws any
  // other, "Helvetica-Narrow" and "Arial-Black" among them, with a
  // substitute stretched or narrowed to /Widths.
  bool plain = false;
};

// The choice for base font name `base_font_name` (subset tag removed) and
// the descriptor's /Flags and /FontWeight. A name whose family, before the
// first "," or "-", is Helvetica, Arial, ArialMT, Times, TimesNewRoman,
// TimesNewRomanPS, TimesNewRomanPSMT, Courier, CourierNew, CourierNewPS,
// CourierNewPSMT, Symbol or ZapfDingbats (spaces and case aside) is that
// family, bold when the rest of the name says "bold", italic when it says
// "italic" or "oblique". Any other name takes Courier for a fixed-pitch
// font, else Times for a serif one, else Helvetica; bold with the ForceBold
// flag, a weight of 700 or more or "bold" in the rest of its name; italic
// with the Italic flag or "italic" or "oblique" there.
ZelStandardFontChoice standard_font_drawn_for(std::string_view base_font_name, int32_t flags, float weight);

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

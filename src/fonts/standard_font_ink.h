// The ink of a simple font that is not embedded: viewers draw its glyphs
// with a standard font's, so each glyph's ink is that standard glyph's
// bounding box (fonts/standard14_glyph_boxes.h), found by the glyph name
// the font's encoding gives the code.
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
// drawn with draws it, each glyph's box widened or narrowed by the width the
// font gives its code where viewers stretch the glyph to it; null when no
// code's glyph name names a glyph with ink in that font.
std::shared_ptr<ZelFontInk> standard_font_ink(ZelPdfDocument& doc, int font_number, const ZelIndirectObject& font);

}  // namespace ZelExtract

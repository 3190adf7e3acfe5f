// The 14 standard fonts: which one a font without a program of its own is
// drawn with, read from its name and descriptor by one rule for every
// standard-font table (the widths here, the glyph boxes of
// fonts/standard14_glyph_boxes.h and fonts/standard14_drawn_boxes.h), and
// their widths as viewers place their glyphs when a font dictionary states
// none: by the glyph name a code has after the font's encoding and
// /Differences, from Adobe's metrics (a generated table). Text extraction
// and redaction both take a simple font's missing widths from here, so both
// measure such text where viewers draw it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fonts/encodings.h"

namespace ZelExtract {

struct Standard14GlyphWidth {
  const char* name;
  uint16_t width;  // 1/1000 em
};

// One standard font: its glyphs in byte order of their names.
struct Standard14Font {
  const char* name;
  const Standard14GlyphWidth* glyphs;
  size_t count;
};

inline constexpr size_t kStandard14FontCount = 14;

// Generated (standard14_widths_table.cpp): the 14 fonts, Courier,
// Courier-Bold, ..., ZapfDingbats in byte order of their names, and the
// built-in encodings of the two symbolic fonts.
extern const std::array<Standard14Font, kStandard14FontCount> standard14_fonts;
extern const GlyphNameTable symbol_builtin_encoding;
extern const GlyphNameTable zapfdingbats_builtin_encoding;

// The font of a family ("Courier", "Helvetica", "Times", "Symbol" or
// "ZapfDingbats") in a style: Courier, Helvetica and Times in their four
// styles, Symbol and ZapfDingbats in their one.
const Standard14Font& standard14_styled_font(std::string_view family, bool bold, bool italic);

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

// The standard font a base font name (raw or normalised: a subset tag is
// removed) stands for on its own, with no descriptor: standard_font_drawn_for
// with no flags and a weight of 400.
const Standard14Font& standard14_font_for_name(std::string_view base_font_name);

// True when the font is Symbol or ZapfDingbats, whose codes follow their
// built-in encodings whatever base encoding a dictionary names.
bool standard14_font_is_symbolic(const Standard14Font& font);

// The width of `glyph` per unit of font size; false when the font has no
// such glyph.
bool standard14_glyph_width(const Standard14Font& font, std::string_view glyph, float& width);

// Glyph names of the codes 0..255 (empty: none) of a simple font shown with
// `font`: the built-in encoding of Symbol and ZapfDingbats, else the base
// encoding named `base_encoding` (StandardEncoding, the Latin fonts' own,
// when it names none of the four), with the /Differences of
// `encoding_dict_text` laid over it.
using SimpleFontGlyphNames = std::array<std::string, 256>;
SimpleFontGlyphNames simple_font_glyph_names(const Standard14Font& font, std::string_view base_encoding,
                                             std::string_view encoding_dict_text);

}  // namespace ZelExtract

// The widths of the 14 standard fonts as viewers place their glyphs when a
// font dictionary states none: by the glyph name a code has after the
// font's encoding and /Differences, from Adobe's metrics (a generated
// table). Text extraction and redaction both take a simple font's missing
// widths from here, so both measure such text where viewers draw it.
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

// The standard font a base font name (raw or normalised) stands for. The
// family is chosen by the words the approximate widths use, first match:
// "courier", "times", "zapfdingbats", "symbol", else Helvetica (Arial and
// every other name). Bold: "bold", "black", "heavy", "demi", "-bd" or
// "bdmt" in the name; italic: "italic" or "oblique". Symbol and
// ZapfDingbats have one style.
const Standard14Font& standard14_font_for_name(std::string_view base_font_name);

// The font of a family ("Courier", "Helvetica", "Times", "Symbol" or
// "ZapfDingbats") in a style: Courier, Helvetica and Times in their four
// styles, Symbol and ZapfDingbats in their one.
const Standard14Font& standard14_styled_font(std::string_view family, bool bold, bool italic);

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

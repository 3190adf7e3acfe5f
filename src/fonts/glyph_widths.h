// Glyph widths of a font, assembled in a fixed order from what the PDF offers:
// /Widths of simple fonts, /DW and /W of CID fonts, the descriptor's
// /MissingWidth, the embedded font program and, for simple fonts, the widths
// of the standard fonts by glyph name (fonts/standard14_widths.h), with
// approximations for glyphs those fonts lack. CID fonts also give their /W2
// vertical metrics. The per-page loaders are members of ZelPdfDocument.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "fonts/font_types.h"
#include "pdf/document.h"

namespace ZelExtract {

// Approximate Helvetica widths of the codes 0..127 (per unit of font size);
// 0.0 for 128..255.
extern const std::array<float, 256> helvetica_width_table;

// The widths of one font object; its embedded program, if any, is not read
// yet. A CID font's /W2 entries go into `w2` (left untouched for a simple
// font); `to_unicode` (may be null) helps find program glyphs. The stated
// widths keep a key -1 only when its value is above 0, except for Type3
// fonts, which always hold -1 (0 unless /Widths named it), and CID fonts,
// whose /DW of 0 stays. Widths the file declares come before the program's:
// a CID font with a descendant has /W and /DW (1000 when absent) for every
// code and no program widths; a simple font with /Widths and a declared
// /MissingWidth has that width for every code outside /FirstChar../LastChar.
ZelGlyphWidths compute_font_widths(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                   const ToUnicodeMap* to_unicode, W2MetricsMap& w2);

// Adds the entries of a /W array text: "c [w1 w2 ...]" and "c1 c2 w". Each
// width is divided by 1000. A range fills at most the CID space 0..65535.
void parse_cid_widths(std::string_view array_text, GlyphWidthMap& widths);

// Adds the entries of a /W2 array text: "c [w1y vx vy ...]" and
// "c1 c2 w1y vx vy", each value divided by 1000. A range fills at most the
// CID space 0..65535.
void parse_cid_vertical_widths(std::string_view array_text, W2MetricsMap& metrics);

// The descriptor's /MissingWidth / 1000 (a Type0 font without a descriptor of
// its own: its first descendant's); -1 when there is none or it is not above 0.
float missing_width(ZelPdfDocument& doc, const ZelIndirectObject& font);

// The first number of the font's /FontMatrix; 1 when there is none.
float type3_width_scale(ZelPdfDocument& doc, const ZelIndirectObject& font);

// a * b in single precision.
float multiply_float(float a, float b);

// Approximate width of a code in a standard font, chosen by family words in
// the base font name (Courier, Times, Symbol/ZapfDingbats, else Helvetica):
// what a code gets whose glyph the standard font's metrics do not list.
float standard_font_glyph_width(std::string_view base_font_name, int32_t code);

}  // namespace ZelExtract

// A font's vertical metrics and style: how far its glyphs reach above and
// below the baseline, its base name, descriptor flags and weight, the bold,
// italic, serif and mono flags, and its writing mode. Sources in order: the
// standard family table, the font descriptor, a Type3 font's /FontBBox, the
// font program; the result is then kept within fixed bounds.
#pragma once

#include <string>
#include <string_view>

#include "fonts/font_types.h"
#include "pdf/document.h"

namespace ZelExtract {

// The record of one font object as the page loader computes it. `matrix` is
// the font's matrix (only a Type3 font's /FontBBox uses it); null stands for
// a font without one in the page's table (b 0, d 0.001, f 0).
ZelFontVerticalMetrics compute_font_vertical_metrics(ZelPdfDocument& doc, const ZelIndirectObject& font,
                                                     const FontMatrix* matrix);

// Ascent and descent by standard family (Courier, Times, Symbol, Dingbats,
// anything else); the other fields keep their defaults, base_font empty.
ZelFontVerticalMetrics standard_font_vertical_metrics(std::string_view base_font_name);

// Reads /Ascent, /Descent, /Flags and /FontWeight from a descriptor text.
// True when ascent or descent was usable (finite, magnitude above 0.001).
// An empty text returns false and changes nothing.
bool descriptor_metrics(std::string_view descriptor_text, ZelFontVerticalMetrics& metrics);

// The same for /Ascent and /Descent only.
bool descriptor_ascent_descent(std::string_view descriptor_text, ZelFontVerticalMetrics& metrics);

// Sets bold, italic, serif and mono from flags, weight and base_font.
void classify_font_name(ZelFontVerticalMetrics& metrics);

// Ascent not finite or at most 0.01 becomes 0.8, descent not finite or at
// least -0.01 becomes -0.2; then ascent is at most 3 and descent at least -3.
void bound_vertical_metrics(ZelFontVerticalMetrics& metrics);

}  // namespace ZelExtract

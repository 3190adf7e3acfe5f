// Where one shown glyph stands as text extraction measures it: the width of
// its code, its vertical metrics, its text rendering matrix and its box. The
// box is the quad get_rawdict reports for the glyph's character; redaction
// tests its rectangles against the same box, made by the same functions, so
// that a rectangle drawn round a character's reported box takes exactly that
// character.
#pragma once

#include <array>
#include <cstdint>

#include "fonts/font_types.h"

namespace ZelExtract {

using ZelGlyphMatrix = std::array<float, 6>;  // a b c d e f
using ZelGlyphQuad = std::array<float, 8>;    // ul ur ll lr, each x y

// The width of a code with no width of its own: the font's -1 entry when
// `widths` has one, else 0.55.
float font_default_width(const ZelGlyphWidths* widths);

// A code's horizontal advance per unit of font size: its width in the font's
// layers, else the font's -1 entry, else 0.33 for the code 32 and 0.55 for
// every other code (`widths` may be null).
float glyph_width_of_code(const ZelGlyphWidths* widths, uint32_t code);

// A code's /W2 metrics: its own entry, else the map's -1 entry, else
// (w1y -1, vx default_width / 2, vy 0.88) (`w2` may be null).
ZelW2Metrics glyph_vertical_metrics(const W2MetricsMap* w2, float default_width, uint32_t code);

// The glyph's text rendering matrix: [size·th 0 0 size 0 rise] × Tm × CTM
// for horizontal writing; for vertical writing [size 0 0 size −vx·size
// −vy·size + rise] × Tm × CTM, its origin the glyph's vertical origin.
ZelGlyphMatrix horizontal_glyph_matrix(float size, float th, float rise, const ZelGlyphMatrix& tm,
                                       const ZelGlyphMatrix& ctm);
ZelGlyphMatrix vertical_glyph_matrix(float size, float rise, const ZelW2Metrics& metrics, const ZelGlyphMatrix& tm,
                                     const ZelGlyphMatrix& ctm);

// The glyph's quad. Horizontal: from `descent` to `ascent` (units of the
// matrix's second axis) across, `width` along the first axis from the
// origin. Vertical: one unit along the first axis, `width` (the advance
// down the column, −w1y) along the second axis up from the origin.
ZelGlyphQuad glyph_quad(const ZelGlyphMatrix& trm, float width, bool vertical, float ascent, float descent);

}  // namespace ZelExtract

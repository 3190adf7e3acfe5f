// Glyph outlines of a font's embedded program, read through FreeType: the
// shapes that text in a clipping render mode adds to the clip. Outlines are
// taken the way renderers take them for text paths: unhinted, at 64 pixels
// to the em in 26.6 fixed point, so their points are those a renderer
// clips with.
#pragma once

#include <cstdint>
#include <vector>

namespace ZelExtract {

class ZelPdfDocument;

// One glyph's outline in glyph space (units of the font size): closed
// contours, each a move followed by lines and cubic curves.
struct ZelGlyphOutline {
  enum Op : uint8_t { kMove, kLine, kCubic };
  std::vector<Op> ops;
  std::vector<float> points;  // x y pairs: one for a move or a line, three for a cubic
};

// The outlines of `codes` (character codes of font object `font_number`),
// in their order. False, with `outlines` unchanged, when the font has no
// embedded program that FreeType opens (standard fonts and Type3 fonts
// included) or its codes cannot be mapped to glyphs the way renderers map
// them (a composite font whose encoding is not Identity-H or Identity-V).
// A code without a glyph gets the program's glyph 0, as renderers draw it.
bool read_glyph_outlines(ZelPdfDocument& doc, int font_number, const std::vector<uint32_t>& codes,
                         std::vector<ZelGlyphOutline>& outlines);

}  // namespace ZelExtract

// Glyph outlines of a font's embedded program, read through FreeType: the
// shapes that text in a clipping render mode adds to the clip. Outlines are
// taken the way renderers take them for text paths: unhinted, at 64 pixels
// to the em in 26.6 fixed point, so their points are those a renderer
// clips with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/font_program.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

class ZelPdfDocument;

// How a font's codes reach the glyphs of its embedded program, the way
// renderers map them.
struct ZelGlyphMapping {
  bool type0 = false;
  CidToGidMap map;                     // Type0 fonts
  ZelFontRecordPtr record;             // simple fonts: their code-to-Unicode map
  std::array<std::string, 256> names;  // simple fonts: the glyph names /Differences gives codes
};

// The object number of the embedded program of font object `font_number`,
// with its mapping; 0 when the font has none (standard fonts and Type3
// fonts included) or its codes cannot be mapped the way renderers map them
// (a composite font whose encoding is not Identity-H or Identity-V).
int glyph_program_of_font(ZelPdfDocument& doc, int font_number, ZelGlyphMapping& mapping);

// Opens program `file_number` on `library` at 64 pixels to the em; false when FreeType does not.
bool open_glyph_face(ZelPdfDocument& doc, int file_number, FT_Library library, ZelGlyphFace& out);

// The glyph a code draws: through the CID-to-glyph map of a composite
// font; for a simple font through the glyph name /Differences gives it
// (in a program that names its glyphs), then through the code's Unicode
// value (which FreeType maps through glyph names for Type 1 programs),
// then the code in the face's own charmaps, a symbolic TrueType charmap at
// 0xF000 + code included. A code without a glyph, or past the program's
// glyphs, gets glyph 0, as renderers draw it.
FT_UInt glyph_of_code(FT_Face face, const ZelGlyphMapping& mapping, uint32_t code);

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

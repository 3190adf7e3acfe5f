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

// A font's embedded program open in FreeType, with what maps its codes to
// glyphs the way renderers map them. The face is closed with it; the bytes
// it reads in place live as long.
struct ZelGlyphFace {
  std::shared_ptr<const Bytes> program;
  FT_Face face = nullptr;
  bool type0 = false;
  CidToGidMap map;             // Type0 fonts
  ZelFontRecordPtr record;     // simple fonts: their code-to-Unicode map
  std::array<std::string, 256> names;  // simple fonts: the glyph names /Differences gives codes
  ZelGlyphFace() = default;
  ZelGlyphFace(const ZelGlyphFace&) = delete;
  ZelGlyphFace& operator=(const ZelGlyphFace&) = delete;
  ~ZelGlyphFace();
};

// Opens the embedded program of font object `font_number` on `library`, at
// 64 pixels to the em. False when the font has no embedded program that
// FreeType opens (standard fonts and Type3 fonts included) or its codes
// cannot be mapped to glyphs the way renderers map them (a composite font
// whose encoding is not Identity-H or Identity-V).
bool open_glyph_face(ZelPdfDocument& doc, int font_number, FT_Library library, ZelGlyphFace& out);

// The glyph a code draws: through the CID-to-glyph map of a composite
// font; for a simple font through the glyph name /Differences gives it
// (in a program that names its glyphs), then through the code's Unicode
// value (which FreeType
// maps through glyph names for Type 1 programs), then the code in the
// face's own charmaps, a symbolic TrueType charmap at 0xF000 + code
// included. A code without a glyph, or past the program's glyphs, gets
// glyph 0, as renderers draw it.
FT_UInt glyph_of_code(const ZelGlyphFace& face, uint32_t code);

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

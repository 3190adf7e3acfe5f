// Where a font's glyphs put their ink: the bounds of each glyph's outline
// in its embedded program (read through FreeType, unhinted, as renderers
// draw it), or, for a simple font that is not embedded, the bounding box of
// the standard font's glyph viewers draw in its place
// (fonts/standard_font_ink.h). Type 3 glyphs are measured by what their
// procedures paint (content/type3_ink.h). Redaction takes a glyph away when
// its ink meets a rectangle: a font's box, from its descent to its ascent,
// reaches well into the lines above and below where lines are set tight,
// and far past a large glyph's ink.
//
// Kept per document, by font object and by program: the bounds of a glyph
// are measured once, by whichever thread meets it first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "fonts/glyph_outlines.h"
#include "pdf/document.h"

namespace ZelExtract {

// A glyph's ink in text space per unit of font size, x0 y0 x1 y1 from the
// glyph's origin (the font matrix of a Type 3 font applied).
struct ZelInkBox {
  float x0 = 0.f, y0 = 0.f, x1 = 0.f, y1 = 0.f;
};

// A program's glyphs as their ink is measured: the face, open for the
// glyphs not measured yet, and each glyph's ink (fonts/glyph_ink.cpp).
struct ZelInkProgram;

struct ZelFontInk {
  // How far below and above the baseline the ink of any of the font's
  // glyphs may reach (units of font size): a line whose band from the
  // font's descent and ascent, widened to these, meets no rectangle keeps
  // every glyph.
  float lowest = 0.f;
  float highest = 0.f;

  // The ink of each one-byte code of a simple or Type 3 font, measured
  // when the font is first met and only read afterwards, so that the
  // workers redacting pages at once never wait for each other; none for a
  // glyph without ink to measure.
  std::vector<std::optional<ZelInkBox>> by_byte;
  // A composite font's program and how its codes reach the glyphs, and the
  // ink of each code met so far.
  std::shared_ptr<ZelInkProgram> program;
  ZelGlyphMapping mapping;
  std::shared_mutex mutex;  // guards by_code (shared to read it); taken before the program's
  std::unordered_map<uint32_t, std::optional<ZelInkBox>> by_code;
};

// The ink of font object `font` (number `font_number`), not a Type 3 font:
// its embedded program's outlines where FreeType opens the program; else,
// for a simple font, the standard font's glyphs it is drawn with. Null when
// it gives none to measure: a composite font without a program or whose
// codes do not map to glyphs as renderers map them, a simple font none of
// whose codes names a standard glyph with ink.
std::shared_ptr<ZelFontInk> outline_font_ink(ZelPdfDocument& doc, int font_number, const ZelIndirectObject& font);

// Sets the font's reach below and above the baseline from the ink of its
// one-byte codes; false when none of them has ink.
bool measure_ink_reach(ZelFontInk& ink);

// The ink box of `code`; false for a glyph with no ink to measure: an
// empty outline (a space, the glyphs of the fonts OCR tools write invisible
// text in), a glyph the program cannot load, a standard glyph without ink
// or a name the standard font lacks, a Type 3 glyph that paints nothing
// and states no box.
bool glyph_ink_box(ZelFontInk& ink, uint32_t code, ZelInkBox& box);

}  // namespace ZelExtract

// The last check of a redaction, as a renderer reads the result: each
// redacted page of the input and of the result is read by another reader's
// text page (PDFium's, read in src/pdfium/), and the two readings are
// compared here. The result leaks when the reader still finds a glyph under
// a rectangle; it is damaged when a glyph well clear of every rectangle is
// gone or has moved. Where our own reading of a page differs from the
// renderer's, this is what turns the difference into an error instead of a
// leak. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page_results/display_space.h"

namespace Zelvarn {

// One character of the reader's text page, in the page's user space.
struct TextPageChar {
  uint32_t code_point = 0;
  bool generated = false;  // made up by the reader (a space between words, a line end), not drawn
  Box4 tight{};            // x0 y0 x1 y1 around the glyph's outline
  Box4 loose{};            // around its advance, the font's ascent and descent
  float origin_x = 0.f, origin_y = 0.f;
  // The x axis of the glyph's text rendering matrix: the line's direction,
  // and how much one unit of font size measures along it.
  float axis_x = 1.f, axis_y = 0.f;
  float font_size = 0.f;
  float stroke_reach = 0.f;       // how far its stroke reaches past its outline, if it strokes
  bool tight_box_stated = false;  // its tight box is one its font states (a Type 3 glyph's), not its outline's
};

// A page as the reader shows it.
struct TextPageReading {
  Box4 page_box{0.f, 0.f, 0.f, 0.f};  // what it shows of the page: the media box cut by the crop box
  int quarter_turns = 0;              // clockwise, 0 to 3 (any other value: none)
  std::vector<TextPageChar> chars;
};

// A character the check weighs, in display space (the page box's top-left
// corner at the origin, y down, the page's turn applied).
struct CheckedGlyph {
  uint32_t code_point = 0;
  Box4 tight{};
  Box4 loose{};
  // Where it may paint past its tight box: its loose box too where the
  // tight box is one its font states, and the reach of its stroke.
  bool tight_box_stated = false;
  float stroke_reach = 0.f;
  float origin_x = 0.f, origin_y = 0.f;
  float along_x = 1.f, along_y = 0.f;  // unit vector along the line
  float em = 0.f;                      // the font size along the line, in points
  bool advances = true;                // false: the glyph leaves the pen where it found it
};

// kLeak: a glyph left under a rectangle; kDamage: a glyph clear of them
// gone from its place; kStray: a glyph where the input held none like it
// (moved, added, or changed in size).
enum class GlyphFault { kLeak, kDamage, kStray };

struct GlyphFinding {
  GlyphFault fault = GlyphFault::kLeak;
  uint32_t code_point = 0;
  Box4 box{};  // the glyph's tight box, display space
};

// Characters the reader made up, and spaces, say nothing of what is
// drawn. Control codes stay: glyphs without Unicode text show as them.
bool skipped_by_redaction_check(uint32_t code_point, bool generated);

// The characters of `page` the check weighs, in display space.
std::vector<CheckedGlyph> checked_glyphs(const TextPageReading& page);

// The first glyph of the result whose tight box's centre (its origin, for a
// glyph that does not advance the pen) lies under a rectangle, or whose
// tight box, within its loose box and shrunk by half a point on every side,
// meets one (a Type 3 glyph's tight box is the box it states, and only its
// centre counts; so does only the origin of a glyph that does not advance,
// and only the centre of a glyph on a line that runs along no page axis).
std::optional<GlyphFinding> find_leaked_glyph(const std::vector<CheckedGlyph>& result, const std::vector<Box4>& rects);

// The first glyph of the input that lies clear of the rectangles (where it
// may paint, grown by half a point, meets none) and that no glyph of the result
// matches (kDamage); else the first glyph of the result that no glyph of the
// input matches (kStray). Glyphs match one to one, of the same text, their
// tight boxes within a tenth of a point on every edge, and further along
// the line by a thousandth of an em for each glyph removed before the
// input's there (the reader rounds the widths of the glyphs whose place the
// redaction keeps to whole units). The reader may order lines differently
// once text goes, so the match takes no order into account.
std::optional<GlyphFinding> find_damaged_glyph(const std::vector<CheckedGlyph>& input,
                                               const std::vector<CheckedGlyph>& result,
                                               const std::vector<Box4>& rects);

// "redaction check failed: page N: the redaction would ..." naming what it
// would do to the glyph, its text, code point and box.
std::string redaction_check_message(int page_index, const GlyphFinding& finding);

}  // namespace Zelvarn

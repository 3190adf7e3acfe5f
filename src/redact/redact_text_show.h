// One shown string rewritten for redaction: every glyph whose box meets a
// redaction rectangle is left out, and a TJ displacement takes the place of
// the removed glyphs so that the glyphs after them stay where they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/font_types.h"
#include "redact/redact_geometry.h"

namespace ZelExtract {

// One element of a rewritten text show.
struct TJElement {
  uint8_t kind = 0;            // 0 kept string bytes, 1 number
  std::vector<uint8_t> bytes;  // codes of consecutive kept glyphs, as they stood
  float number = 0.f;          // TJ displacement, thousandths of text space
};

// What a font of vertical writing needs beyond its widths: the default
// vertical metrics (/DW2: position vy of the vertical origin and advance w1,
// in units of the font size) and its /W2 entries by code.
struct RedactVerticalFont {
  float vy = 0.88f;
  float w1 = -1.f;
  W2MetricsMapPtr w2;
};
using RedactVerticalFontTable = std::unordered_map<std::string, RedactVerticalFont>;

// The per-font tables in force, by font resource name; any may be null.
struct RedactFontTables {
  const FontWidthTable* widths = nullptr;
  const FontCodeBytesTable* code_bytes = nullptr;
  const FontCodeSpaceTable* codespaces = nullptr;
  const FontMatrixTable* font_matrices = nullptr;  // carried into forms, not read
  const FontVerticalMetricsTable* vertical_metrics = nullptr;
  const RedactVerticalFontTable* vertical_fonts = nullptr;  // fonts of writing mode 1
  const FontW2Table* w2 = nullptr;  // /W2 as extraction reads it: the glyph boxes of vertical writing
};

// True when the font's vertical metrics give writing mode 1.
bool redact_font_is_vertical(const RedactFontTables& fonts, const std::string& font_name);

// Rewrites the glyphs of `bytes` shown with the text state; advances the
// text matrix over every glyph, kept or removed. `removed` (may be null)
// gets the number of glyphs left out.
std::vector<TJElement> rewrite_text_show(const std::vector<uint8_t>& bytes, RedactTextState& state,
                                         const RedactMatrix& ctm, const std::vector<RedactRect>& rects,
                                         const RedactFontTables& fonts, size_t* removed = nullptr);

// Moves the text position by the TJ number `n` (thousandths of text space):
// along the text matrix's first axis, scaled horizontally, or along its
// second axis for vertical writing.
void apply_tj_number(RedactTextState& state, double n, bool vertical);

// "[", the elements joined by single spaces (kept bytes in hexadecimal,
// numbers formatted), "] TJ" and a line feed; nothing for no elements.
void write_text_show(std::string& out, const std::vector<TJElement>& elements);

}  // namespace ZelExtract

// One shown string rewritten for redaction: every glyph whose box meets a
// redaction rectangle is left out, and a TJ displacement takes the place of
// the removed glyphs so that the glyphs after them stay where they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/stroke_reach.h"
#include "fonts/extgstate_fonts.h"
#include "fonts/font_types.h"
#include "fonts/glyph_ink.h"
#include "redact/rewrite/geometry.h"

namespace ZelExtract {

// One element of a rewritten text show.
struct TJElement {
  uint8_t kind = 0;            // 0 kept string bytes, 1 number
  std::vector<uint8_t> bytes;  // codes of consecutive kept glyphs, as they stood; none: an empty string of the show
  float number = 0.f;          // TJ displacement, thousandths of text space
  bool removal = false;        // a number that stands for removed glyphs
  std::string text;            // a number of the show: its bytes as written (empty for one of ours)
  bool glued = false;          // that number continues the bytes of the number before it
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

struct ZelFormXObject;

// The per-font tables in force, by font resource name; any may be null.
struct RedactFontTables {
  const FontWidthTable* widths = nullptr;
  const FontCodeBytesTable* code_bytes = nullptr;
  const FontCodeSpaceTable* codespaces = nullptr;
  const FontMatrixTable* font_matrices = nullptr;  // carried into forms, not read
  const FontVerticalMetricsTable* vertical_metrics = nullptr;
  const RedactVerticalFontTable* vertical_fonts = nullptr;  // fonts of writing mode 1
  const FontW2Table* w2 = nullptr;  // /W2 as extraction reads it: the glyph boxes of vertical writing
  const GStateFontTable* gs_fonts = nullptr;  // what "gs" sets (the fonts stand in the tables above)
  // Where the names come from, for finding a font's object: the page's
  // resources (page_index), or the form's own on top of `enclosing`.
  int page_index = -1;
  const ZelFormXObject* owner = nullptr;
  const RedactFontTables* enclosing = nullptr;
};

// The font tables of any record that holds them under these names (a
// page's gathered tables, a form's shared ones); where the names come from
// and the fonts of vertical writing are the caller's to set.
template <typename Holder>
RedactFontTables redact_font_tables_of(const Holder& holder) {
  RedactFontTables fonts;
  fonts.widths = &holder.widths;
  fonts.code_bytes = &holder.code_bytes;
  fonts.codespaces = &holder.codespaces;
  fonts.font_matrices = &holder.font_matrices;
  fonts.vertical_metrics = &holder.vertical_metrics;
  fonts.gs_fonts = &holder.gs_fonts;
  fonts.w2 = &holder.w2;
  return fonts;
}

// One glyph shown in a clipping render mode: its code, the matrix from its
// glyph space (units of the font size) into the space of the rectangles,
// whether it was removed, and which font of its text object it is in (set
// by the caller).
struct RedactClipGlyph {
  uint32_t code = 0;
  RedactMatrix trm{};
  bool removed = false;
  uint32_t font = 0;
};

// True when the font's vertical metrics give writing mode 1.
bool redact_font_is_vertical(const RedactFontTables& fonts, const std::string& font_name);

// The tables the state's font is looked up in: its own, else `running`,
// those of the stream that runs.
inline const RedactFontTables& redact_state_fonts(const RedactTextState& state, const RedactFontTables& running) {
  return state.font_tables != nullptr ? *state.font_tables : running;
}

// What a rewrite of text shown with values of a form's "Do" depends on: the
// font's data, its size and the character and word spacing. Two placements
// of a form with different keys cannot share one rewrite of such text.
struct RedactTextStateKey {
  const void* widths = nullptr;
  const void* ranges = nullptr;
  int longest_code = 1;
  float ascent = 0.f;
  float descent = 0.f;
  bool vertical = false;
  float vy = 0.f;
  float w1 = 0.f;
  const void* w2 = nullptr;
  float size = 0.f;
  float tc = 0.f;
  float tw = 0.f;

  friend bool operator==(const RedactTextStateKey&, const RedactTextStateKey&) = default;
};
RedactTextStateKey redact_text_state_key(const RedactTextState& state, const RedactFontTables& running);
// True when the keys agree in the values that the kRedact...FromDo bits
// `used` name.
bool redact_text_states_agree(const RedactTextStateKey& a, const RedactTextStateKey& b, uint8_t used);

// Decides which glyphs go in place of the rectangles, from each glyph's box
// (as the rectangles would be tested against it), where one glyph of the
// stream stands for many drawn copies: the cell of a tiling pattern.
struct RedactGlyphJudge {
  bool (*remove)(void* context, const RedactRect& box) = nullptr;
  void* context = nullptr;
};

// Rewrites the glyphs of `bytes` shown with the text state; advances the
// text matrix over every glyph, kept or removed. A glyph goes when its ink
// (`ink`, the font's, fonts/glyph_ink.h) meets a rectangle, in a render mode
// that strokes (1, 2, 5 and 6) its ink grown all round by the reach of the
// graphics state's stroke (`stroke`, in user space: content/stroke_reach.h); a glyph without ink to
// measure (no `ink`, or an empty outline) when its box, from the font's
// descent to its ascent and shrunk by a tenth, does. `removed` (may be
// null) gets the number of glyphs left out; `clip_glyphs` (may be null)
// gets every glyph appended. A `judge` (may be null) decides in place of the
// rectangles.
std::vector<TJElement> rewrite_text_show(const std::vector<uint8_t>& bytes, RedactTextState& state,
                                         const RedactMatrix& ctm, const std::vector<RedactRect>& rects,
                                         const RedactFontTables& fonts, size_t* removed = nullptr,
                                         std::vector<RedactClipGlyph>* clip_glyphs = nullptr,
                                         const RedactGlyphJudge* judge = nullptr, ZelFontInk* ink = nullptr,
                                         const ZelStrokeStyle& stroke = ZelStrokeStyle{});

// Each run of numbers between kept strings that holds a number standing for
// removed glyphs becomes one number, their sum (none when that is 0), and
// the run's empty strings follow it: the widths of the glyphs removed and
// the spacing between them (which could spell them out) give way to the
// run's whole advance. Runs without removed glyphs stay as they are.
void merge_removal_runs(std::vector<TJElement>& elements);

// Moves the text position by the TJ number `n` (thousandths of text space):
// along the text matrix's first axis, scaled horizontally, or along its
// second axis for vertical writing.
void apply_tj_number(RedactTextState& state, double n, bool vertical);

// "[", the elements joined by single spaces (kept bytes in hexadecimal, a
// number of the show as written, glued ones without the space, numbers of
// our own formatted), "] TJ" and a line feed; nothing for no elements.
void write_text_show(std::string& out, const std::vector<TJElement>& elements);

}  // namespace ZelExtract

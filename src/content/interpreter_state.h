// The state of one run of the content interpreter over one content stream,
// shared by the interpreter loop, text showing and marked content.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/colorspace.h"
#include "content/content_lexer.h"
#include "content/form_xobject.h"
#include "content/text_page.h"
#include "fonts/extgstate_fonts.h"
#include "fonts/font_types.h"

namespace ZelExtract {

using ZelMatrix = std::array<float, 6>;  // a b c d e f
using ZelRect = std::array<float, 4>;    // x0 y0 x1 y1

inline constexpr ZelMatrix kIdentityMatrix{1.f, 0.f, 0.f, 1.f, 0.f, 0.f};

// The font name of text shown before any "Tf".
const std::string& unknown_font_name();

// The text state. The font name points at a string that outlives the run
// (the text page's copy, or the "Unknown" default), so that q/Q copy it
// without allocating.
struct ZelTextState {
  ZelMatrix tm = kIdentityMatrix;   // text matrix
  ZelMatrix tlm = kIdentityMatrix;  // text line matrix
  float font_size = 12.f;
  const std::string* font_name = &unknown_font_name();
  float char_spacing = 0.f;          // Tc
  float word_spacing = 0.f;          // Tw
  float horizontal_scaling = 100.f;  // Tz, in percent
  float leading = 0.f;               // TL
  float rise = 0.f;                  // Ts
  int wmode = 0;                     // 0 horizontal, 1 vertical
  // How much further than without it the text state puts the next glyph
  // (text space, horizontal scaling applied): the tracking after the glyph
  // shown last, with the word spacing after a space glyph; 0 once a
  // positioning operator has set the text matrix anew.
  float spacing_before_next = 0.f;
};

// The current font's tables (null when the font has none) and values; the
// tables belong to the font tables the run was given.
struct ZelCurrentFont {
  const ToUnicodeMap* tounicode = nullptr;
  const ZelGlyphWidths* widths = nullptr;
  const W2MetricsMap* w2 = nullptr;
  const CodeSpaceRanges* codespaces = nullptr;
  int code_bytes = 1;
  float default_width = 0.55f;
  uint8_t italic = 0;
  uint8_t bold = 0;
  uint8_t serif = 1;
  uint8_t mono = 0;
  float ascent = 0.8f;
  float descent = -0.2f;
};

// What font selection gives for one font resource name. The name points at
// the text page's copy.
struct ZelSelectedFont {
  ZelCurrentFont font;
  int wmode = 0;
  const std::string* font_name = nullptr;
};

// One element of the q/Q stack.
struct ZelGraphicsState {
  ZelMatrix ctm = kIdentityMatrix;
  uint8_t clip_valid = 0;
  ZelRect clip{};
  ZelTextState text;
  ZelCurrentFont font;
  int direction = 0;
  uint32_t fill_color = 0;
  uint32_t stroke_color = 0;
  ZelColorSpaceDef fill_space;
  ZelColorSpaceDef stroke_space;
  int render_mode = 0;
};

// The per-font tables one run reads (a page's, or a form's own).
struct ZelFontTables {
  const FontToUnicodeTable* tounicode = nullptr;
  const FontWidthTable* widths = nullptr;
  const FontCodeBytesTable* code_bytes = nullptr;
  const FontCodeSpaceTable* codespaces = nullptr;
  const FontMatrixTable* font_matrices = nullptr;
  const FontVerticalMetricsTable* vertical_metrics = nullptr;
  const FontW2Table* w2 = nullptr;
  const GStateFontTable* gs_fonts = nullptr;  // what "gs" sets; may be null
};

// A view of the seven per-font tables of any record that holds them under
// these names (a page's gathered inputs, a form's shared tables).
template <typename Holder>
ZelFontTables font_tables_view(const Holder& holder) {
  ZelFontTables tables;
  tables.tounicode = &holder.tounicode;
  tables.widths = &holder.widths;
  tables.code_bytes = &holder.code_bytes;
  tables.codespaces = &holder.codespaces;
  tables.font_matrices = &holder.font_matrices;
  tables.vertical_metrics = &holder.vertical_metrics;
  tables.w2 = &holder.w2;
  if constexpr (requires { holder.gs_fonts; }) tables.gs_fonts = &holder.gs_fonts;
  return tables;
}

// One glyph of a shown string while the string is processed. Its code
// points (never none) are `count` entries of the run's code-point buffer
// from `first_index` on.
struct ZelShownGlyph {
  int32_t first_cp = 0;
  uint32_t first_index = 0;
  uint32_t count = 0;
  float width = 0.f;  // advance along the writing vector: the glyph width, or -w1 in vertical writing
  ZelMatrix trm{};    // glyph space (units of the font size) to device space
  uint8_t outside_clip = 0;
  // The spacing the text state put between the glyph shown before it and
  // this one, in the units of `width` (ZelGlyphStyle::spacing_before).
  float spacing_before = 0.f;
};

// A visible glyph shown inside a marked-content sequence with /ActualText,
// kept until the sequence gives its text: where it stands and how it looks
// (the direction is worked out when the text is given).
struct ZelCoveredGlyph {
  ZelMatrix trm{};
  float width = 0.f;  // as ZelShownGlyph's
  // The glyph's own text: `own_count` code points of its entry's
  // `own_text` from `own_first` on.
  uint32_t own_first = 0;
  uint32_t own_count = 0;
  ZelGlyphStyle style;
};

// One open marked-content sequence: its /ActualText (empty when it has
// none; it never changes once pushed), the number the page gave that text,
// and, until the text is given, the visible glyphs shown inside. The text
// replaces everything shown inside the sequence and is given once: when the
// sequence ends, or earlier when a nested text or "DP" needs the place;
// glyphs shown inside after that add nothing.
struct ZelActualTextEntry {
  std::vector<int32_t> text;
  uint32_t id = 0;
  bool given = false;
  bool shown = false;  // a glyph was shown inside, visible or not
  std::vector<ZelCoveredGlyph> glyphs;
  std::vector<int32_t> own_text;
};

// Path state: the device-space bounding box of the current path.
struct ZelPathState {
  bool box_valid = false;
  ZelRect box{};
  bool point_valid = false;
  std::array<float, 2> point{};
  std::array<float, 2> subpath_start{};
  bool clip_pending = false;
};

// Everything one run keeps. Inputs are referenced, never changed.
struct ZelInterpreterState {
  ZelTextPage* page = nullptr;
  ZelFontTables fonts;
  const ZelColorSpaceMap* color_spaces = nullptr;

  ZelGraphicsState gs;  // the current values of every saved field
  bool in_text = false;
  ZelPathState path;
  ZelOperandStack operands;
  std::vector<ZelGraphicsState> stack;
  // "q" beyond the saved-state cap: counted, and matched by "Q" first.
  int unsaved_saves = 0;
  std::vector<ZelActualTextEntry> actual_text;  // innermost last
  // Positions in `actual_text` of entries that had text when pushed, in push
  // order. An entry gains text only when pushed, so the innermost entry with
  // text is found by dropping, from the end, positions whose entry is gone
  // (each position is dropped once), not by walking every open sequence:
  // thousands of "BMC" before thousands of strings made that walk quadratic.
  std::vector<size_t> actual_text_positions;

  // What "Tf" made current, by font resource name, for the run.
  std::unordered_map<std::string, ZelSelectedFont> selected_fonts;

  // While one text-showing operator ("Tj", "TJ", "'", '"') runs, the
  // tracking of its glyphs: the spacing the text state adds after each of
  // them that no TJ offset of the operator takes back (text space,
  // horizontal scaling applied; see begin_text_operator).
  float operator_tracking = 0.f;

  // Scratch space of text showing, reused from string to string.
  std::vector<ZelShownGlyph> glyphs;
  std::vector<int32_t> glyph_cps;
};

// The colour characters take: the stroke colour in render modes 1 and 5.
inline uint32_t text_color(const ZelGraphicsState& gs) {
  return (gs.render_mode == 1 || gs.render_mode == 5) ? gs.stroke_color : gs.fill_color;
}

// M x N: M applied first, then N. Inline: every shown glyph takes two.
inline ZelMatrix multiply_matrix(const ZelMatrix& m, const ZelMatrix& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// The text rendering matrix of the current text position in the horizontal
// form [size*Th, 0, 0, size, 0, Ts] x Tm x CTM.
ZelMatrix horizontal_text_rendering_matrix(const ZelGraphicsState& gs);

}  // namespace ZelExtract

// Line layout and shaping of inserted text: bidirectional fragments, runs of
// one script and one font, HarfBuzz shaping in the slot a resolver chooses,
// the text each glyph stands for, line breaking at line feeds and (with a
// width) greedily at spaces, and every line put into visual order.
//
// Entry point: layout_text_lines(text, resolver, size, max_width), called
// with font_cache().shaping_mutex held (it reads and writes shared slots).
//
// The text of a glyph: HarfBuzz groups the glyphs of one cluster (a
// ligature, a letter with its marks, a reordered vowel sign) and tells which
// code points the cluster covers. Each glyph of a cluster gets its share of
// them: a glyph alone in its cluster the whole cluster, several glyphs each
// the code point whose own glyph they are (the font's cmap), the rest in
// logical order. The recording pass keeps one share per glyph id for the
// ToUnicode map (a single code point wins over a longer text); the content
// writer compares each glyph's share with that map to find the clusters that
// the map alone cannot read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "insert_text/font_choice.h"
#include "insert_text/font_slot.h"

namespace Zelvarn {

// The width callers pass for single-line requests: only line feeds break.
inline constexpr float kUnlimitedLineWidth = 1e9f;

// Clusters up to this many code points have their shares in a mask.
inline constexpr uint32_t kShareMaskBits = 32;

// One shaped glyph in logical order. Advances and offsets are in points for
// the requested size; offsets grow upward as HarfBuzz gives them.
struct ShapedGlyph {
  uint32_t glyph_id = 0;
  float x_advance = 0, y_advance = 0;
  float x_offset = 0, y_offset = 0;
  int32_t level = 0;
  uint32_t cluster = 0;  // index into the code points of the whole text
  const std::string* name = nullptr;  // the slot's resource_name as it reads when written
  FontSlot* slot = nullptr;
  uint32_t cluster_end = 0;  // the cluster covers code points [cluster, cluster_end)
  uint32_t share_count = 0;  // code points of the cluster this glyph stands for
  uint32_t share_first = 0;  // index of the first of them (the only one when share_count is 1)
  // Which ones: bit k is code point cluster + k. 0 when the cluster is
  // longer than the mask (the share is then unknown).
  uint32_t share_mask = 0;
};

// One glyph of a finished line.
struct PositionedGlyph {
  uint32_t glyph_id = 0;
  float x_advance = 0, y_advance = 0;
  float x_offset = 0, y_offset = 0;
  const std::string* name = nullptr;
  FontSlot* slot = nullptr;
  int32_t level = 0;
  uint32_t cluster = 0;
  uint32_t cluster_end = 0;
  uint32_t share_count = 0;
  uint32_t share_first = 0;
  uint32_t share_mask = 0;
};

// A line in visual order, left to right; width is what line breaking counted.
// `ends_inside_word` marks a line broken to the width where no space was
// left to break at: a word wider than the width goes on on the next line.
struct LayoutLine {
  std::vector<PositionedGlyph> glyphs;
  float width = 0;
  bool ends_inside_word = false;
};

// What one layout call shares with its fragment callback.
struct ShapingContext {
  const std::vector<uint32_t>& code_points;
  std::vector<ShapedGlyph>& glyphs;
  SlotResolver resolver;
  float size;
  CodePointSlots chosen_alone;  // code points resolved on their own in this call
  // Shares go into the slots' glyph_text (the resolve pass); the page
  // workers only read them, so the map stays as its ToUnicode was written.
  bool record_glyph_text = true;
};

// Lines of `text` (UTF-8, already prepared) at `size` points, broken to
// `max_width` (kUnlimitedLineWidth for single-line requests). Empty text
// gives no lines. A line never ends inside a cluster. With
// `record_glyph_text` false the slots' glyph_text maps are left unchanged.
std::vector<LayoutLine> layout_text_lines(const std::string& text, SlotResolver resolver, float size,
                                          float max_width, bool record_glyph_text = true);

// The fragment callback of bidi_fragment_text: splits the fragment into
// script runs and font runs and appends their glyphs, in logical order, to
// the context's list. `fragment` points into the context's code points.
void shape_script_run(const uint32_t* fragment, size_t length, int level, int script, void* context);

// Rule L2 of UAX #9 over the glyphs' levels.
LayoutLine reorder_line_by_levels(const std::vector<ShapedGlyph>& glyphs, float width);

}  // namespace Zelvarn

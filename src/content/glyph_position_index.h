// Where the characters of a page under construction stand, by code point and
// grid cell of their origin, so that the duplicate test looks only at
// characters near a glyph instead of scanning the whole page for every glyph.
//
// The index is a pure accelerator: it never decides a match itself. It hands
// out the characters that could match, each numbered in page order, and the
// caller applies the exact test; the earliest character that passes is the
// one a scan in page order finds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/glyph_cell_grid.h"

namespace ZelExtract {

struct ZelTextBlock;

struct ZelGlyphPositionIndex {
  // One indexed character: its place in the page lists and its origin.
  struct Entry {
    float x = 0.f, y = 0.f;
    float size = 0.f;
    uint32_t block = 0, line = 0, index = 0;
  };

  // The next character to index: block, line and character index. The page's
  // lists only grow at their ends while the page is built, so everything
  // before this position is indexed.
  size_t block = 0, line = 0, chars = 0;
  // Entries in page order; a character whose origin has no grid cell (far
  // out or not a number) gets no entry.
  std::vector<Entry> entries;
  ZelGlyphCellGrid grid;
  // False once the page holds more characters than entry numbers can name;
  // the duplicate test then scans.
  bool usable = true;
  // Set by an indexed character whose size is not a finite number.
  bool odd_size = false;
};

void clear_glyph_index(ZelGlyphPositionIndex& index);

// Brings the index up to date with the page's lists; rebuilds it when the
// lists are shorter than what was indexed (a page started again).
void sync_glyph_index(ZelGlyphPositionIndex& index, const std::vector<ZelTextBlock>& blocks);

}  // namespace ZelExtract

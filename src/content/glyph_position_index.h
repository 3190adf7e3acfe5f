// Where the characters of a page under construction stand, by code point and
// coarse grid cell of their origin, so that the duplicate test looks only at
// characters near a glyph instead of scanning the whole page for every glyph.
//
// The index is a pure accelerator: it never decides a match itself. It hands
// out the characters that could match, each identified by its position in page
// order, and the caller applies the exact test; the earliest character that
// passes is the same one a scan in page order finds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ZelExtract {

struct ZelTextBlock;

struct ZelGlyphPositionIndex {
  // One indexed character: its place in the page lists and its origin.
  struct Entry {
    float x = 0.f, y = 0.f;
    uint32_t block = 0, line = 0, index = 0;
    uint32_t next = 0;  // next entry of the same cell (entries.size() ends the chain)
  };
  struct CellKey {
    int64_t cx = 0, cy = 0;
    int32_t cp = 0;
    bool operator==(const CellKey&) const = default;
  };
  struct CellKeyHash {
    size_t operator()(const CellKey& key) const noexcept;
  };
  struct Chain {
    uint32_t head = 0, tail = 0;
  };

  // The next character to index: block, line and character index. The page's
  // lists only grow at their ends while the page is built, so everything
  // before this position is indexed.
  size_t block = 0, line = 0, chars = 0;
  // Entries in page order; a character whose origin is far out (or not a
  // number) gets no entry but still counts toward `block/line/chars`.
  std::vector<Entry> entries;
  std::unordered_map<CellKey, Chain, CellKeyHash> cells;
  // False once the page holds more characters than entry numbers can name;
  // the duplicate test then scans.
  bool usable = true;
};

// Grid cell size in page units: a glyph of size 10 looks at one to four cells.
inline constexpr double kGlyphCellSize = 16.0;
// Origins this far from zero (or not finite) are left out of the grid; a
// query near them falls back to the scan.
inline constexpr double kGlyphIndexLimit = 1e12;

void clear_glyph_index(ZelGlyphPositionIndex& index);

// Brings the index up to date with the page's lists; rebuilds it when the
// lists are shorter than what was indexed (a page started again).
void sync_glyph_index(ZelGlyphPositionIndex& index, const std::vector<ZelTextBlock>& blocks);

}  // namespace ZelExtract

// A coarse grid over the page for finding characters of one code point near
// a place: per code point and cell, a chain of item numbers in the order the
// items were added. Open addressing keeps the table in one allocation. The
// grid only narrows the search; callers apply their exact tests to what it
// hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ZelExtract {

inline constexpr uint32_t kNoGlyphItem = std::numeric_limits<uint32_t>::max();
// Cell size in page units: a glyph of size 10 looks at one to four cells.
inline constexpr double kGlyphCellSize = 16.0;
// Places this far from zero (or not finite) have no cell; cell numbers then
// fit 32 bits.
inline constexpr double kGlyphGridLimit = 1e10;
// A query touching more cells than this is better served by a scan.
inline constexpr int64_t kMaxQueryCells = 64;

struct ZelGlyphCellGrid {
  struct Slot {
    int32_t cx = 0, cy = 0;
    int32_t cp = 0;
    uint32_t head = kNoGlyphItem;  // kNoGlyphItem: the slot is free
    uint32_t tail = kNoGlyphItem;
  };
  std::vector<Slot> slots;  // power-of-two size, or empty
  int shift = 64;           // 64 - log2(slots.size())
  size_t used = 0;
};

// The cells a query reaching `reach` around (x, y) touches.
struct ZelCellRange {
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

void clear_cell_grid(ZelGlyphCellGrid& grid);
// Room for `items` chains without growing (an empty grid only).
void reserve_cell_grid(ZelGlyphCellGrid& grid, size_t items);

// The cell of a place; false when the place is not finite or beyond
// kGlyphGridLimit.
bool cell_of_place(double x, double y, int32_t& cx, int32_t& cy);

// Adds item `id` at the end of the chain of (cx, cy, cp) and returns the
// chain's previous last item (kNoGlyphItem for a new chain), which the caller
// links to `id`.
uint32_t append_to_cell(ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp, uint32_t id);

// The first item of the chain of (cx, cy, cp), or kNoGlyphItem.
uint32_t first_in_cell(const ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp);

// The cells within `reach` of (x, y). False when the grid cannot answer: the
// place is not well inside the grid limit, the reach is not a number or too
// wide, or more than kMaxQueryCells cells are touched. Every place within
// `reach` of (x, y) then lies in a cell of the range, so every item there is
// found.
bool cells_within(double x, double y, double reach, ZelCellRange& range);

}  // namespace ZelExtract

// A coarse grid over the page for finding characters of one code point near
// a place: per code point and cell, a chain of item numbers in the order the
// items were added. Open addressing keeps the table in one allocation. The
// grid only narrows the search; callers apply their exact tests to what it
// hands out.
#pragma once

#include <cmath>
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

// Doubles the table (used by append_to_cell when it is half full).
void grow_cell_grid(ZelGlyphCellGrid& grid);

// The helpers below run once or more per glyph, so they live here to be
// inlined.

// Multiplicative hashing: the slot is the top bits of the mixed key.
inline size_t cell_slot(const ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp) {
  uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(cp)) * 0xC2B2AE3D27D4EB4Full;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h >> grid.shift);
}

// Floor of v / kGlyphCellSize for |v| within twice the grid limit (the
// division by a power of two is exact).
inline int32_t cell_index(double v) {
  const double q = v / kGlyphCellSize;
  auto i = static_cast<int32_t>(q);
  if (q < static_cast<double>(i)) --i;
  return i;
}

// The cell of a place; false when the place is not finite or beyond
// kGlyphGridLimit.
inline bool cell_of_place(double x, double y, int32_t& cx, int32_t& cy) {
  if (!(std::fabs(x) < kGlyphGridLimit && std::fabs(y) < kGlyphGridLimit)) return false;
  cx = cell_index(x);
  cy = cell_index(y);
  return true;
}

// Adds item `id` at the end of the chain of (cx, cy, cp) and returns the
// chain's previous last item (kNoGlyphItem for a new chain), which the caller
// links to `id`.
inline uint32_t append_to_cell(ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp, uint32_t id) {
  // At most half full, so probing always meets a free slot quickly.
  if (2 * (grid.used + 1) > grid.slots.size()) grow_cell_grid(grid);
  const size_t mask = grid.slots.size() - 1;
  size_t at = cell_slot(grid, cx, cy, cp);
  for (;;) {
    ZelGlyphCellGrid::Slot& slot = grid.slots[at];
    if (slot.head == kNoGlyphItem) {
      slot = {cx, cy, cp, id, id};
      ++grid.used;
      return kNoGlyphItem;
    }
    if (slot.cx == cx && slot.cy == cy && slot.cp == cp) {
      const uint32_t previous = slot.tail;
      slot.tail = id;
      return previous;
    }
    at = (at + 1) & mask;
  }
}

// The first item of the chain of (cx, cy, cp), or kNoGlyphItem.
inline uint32_t first_in_cell(const ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp) {
  if (grid.slots.empty()) return kNoGlyphItem;
  const size_t mask = grid.slots.size() - 1;
  size_t at = cell_slot(grid, cx, cy, cp);
  for (;;) {
    const ZelGlyphCellGrid::Slot& slot = grid.slots[at];
    if (slot.head == kNoGlyphItem) return kNoGlyphItem;
    if (slot.cx == cx && slot.cy == cy && slot.cp == cp) return slot.head;
    at = (at + 1) & mask;
  }
}

// The cells within `reach` of (x, y). False when the grid cannot answer: the
// place is not well inside the grid limit, the reach is not a number or too
// wide, or more than kMaxQueryCells cells are touched. Every place within
// `reach` of (x, y) then lies in a cell of the range, so every item there is
// found.
inline bool cells_within(double x, double y, double reach, ZelCellRange& range) {
  // A place within a tenth of the limit and a reach below it keep every
  // place within reach inside the grid limit, so those places have cells.
  constexpr double kInner = kGlyphGridLimit / 10;
  if (!(std::fabs(x) < kInner && std::fabs(y) < kInner && reach >= 0.0 && reach < kInner)) return false;
  range.x0 = cell_index(x - reach);
  range.x1 = cell_index(x + reach);
  range.y0 = cell_index(y - reach);
  range.y1 = cell_index(y + reach);
  return (int64_t{range.x1} - range.x0 + 1) * (int64_t{range.y1} - range.y0 + 1) <= kMaxQueryCells;
}

}  // namespace ZelExtract

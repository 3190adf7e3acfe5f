#include "content/glyph_cell_grid.h"

#include <cmath>

namespace ZelExtract {

namespace {

size_t hash_cell(int64_t cx, int64_t cy, int32_t cp) {
  uint64_t h = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<uint64_t>(cy) + 0x7F4A7C159E3779B9ull) * 0xBF58476D1CE4E5B9ull;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(cp)) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h ^ (h >> 31));
}

// Floor of v / kGlyphCellSize for |v| within the grid limit (the division by
// a power of two is exact).
int64_t cell_index(double v) {
  const double q = v / kGlyphCellSize;
  auto i = static_cast<int64_t>(q);
  if (q < static_cast<double>(i)) --i;
  return i;
}

void grow(ZelGlyphCellGrid& grid) {
  std::vector<ZelGlyphCellGrid::Slot> old;
  old.swap(grid.slots);
  grid.slots.assign(old.empty() ? 256 : old.size() * 2, ZelGlyphCellGrid::Slot{});
  const size_t mask = grid.slots.size() - 1;
  for (const auto& slot : old) {
    if (slot.head == kNoGlyphItem) continue;
    size_t at = hash_cell(slot.cx, slot.cy, slot.cp) & mask;
    while (grid.slots[at].head != kNoGlyphItem) at = (at + 1) & mask;
    grid.slots[at] = slot;
  }
}

}  // namespace

void clear_cell_grid(ZelGlyphCellGrid& grid) {
  grid.slots.clear();
  grid.used = 0;
}

bool cell_of_place(double x, double y, int64_t& cx, int64_t& cy) {
  if (!(std::fabs(x) < kGlyphGridLimit && std::fabs(y) < kGlyphGridLimit)) return false;
  cx = cell_index(x);
  cy = cell_index(y);
  return true;
}

uint32_t append_to_cell(ZelGlyphCellGrid& grid, int64_t cx, int64_t cy, int32_t cp, uint32_t id) {
  // At most half full, so probing always meets a free slot quickly.
  if (2 * (grid.used + 1) > grid.slots.size()) grow(grid);
  const size_t mask = grid.slots.size() - 1;
  size_t at = hash_cell(cx, cy, cp) & mask;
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

uint32_t first_in_cell(const ZelGlyphCellGrid& grid, int64_t cx, int64_t cy, int32_t cp) {
  if (grid.slots.empty()) return kNoGlyphItem;
  const size_t mask = grid.slots.size() - 1;
  size_t at = hash_cell(cx, cy, cp) & mask;
  for (;;) {
    const ZelGlyphCellGrid::Slot& slot = grid.slots[at];
    if (slot.head == kNoGlyphItem) return kNoGlyphItem;
    if (slot.cx == cx && slot.cy == cy && slot.cp == cp) return slot.head;
    at = (at + 1) & mask;
  }
}

bool cells_within(double x, double y, double reach, ZelCellRange& range) {
  // A place within a tenth of the limit and a reach below it keep every
  // place within reach inside the grid limit, so those places have cells.
  constexpr double kInner = kGlyphGridLimit / 10;
  if (!(std::fabs(x) < kInner && std::fabs(y) < kInner && reach >= 0.0 && reach < kInner)) return false;
  range.x0 = cell_index(x - reach);
  range.x1 = cell_index(x + reach);
  range.y0 = cell_index(y - reach);
  range.y1 = cell_index(y + reach);
  return (range.x1 - range.x0 + 1) * (range.y1 - range.y0 + 1) <= kMaxQueryCells;
}

}  // namespace ZelExtract

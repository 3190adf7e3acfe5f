#include "content/glyph_cell_grid.h"

#include <bit>
#include <cmath>

namespace ZelExtract {

namespace {

// Multiplicative hashing: the slot is the top bits of the mixed key.
size_t slot_of(const ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp) {
  uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(cp)) * 0xC2B2AE3D27D4EB4Full;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h >> grid.shift);
}

// Floor of v / kGlyphCellSize for |v| within the grid limit (the division by
// a power of two is exact).
int32_t cell_index(double v) {
  const double q = v / kGlyphCellSize;
  auto i = static_cast<int32_t>(q);
  if (q < static_cast<double>(i)) --i;
  return i;
}

void grow(ZelGlyphCellGrid& grid, size_t size) {
  std::vector<ZelGlyphCellGrid::Slot> old;
  old.swap(grid.slots);
  grid.slots.assign(size, ZelGlyphCellGrid::Slot{});
  grid.shift = 64 - std::countr_zero(size);
  const size_t mask = size - 1;
  for (const auto& slot : old) {
    if (slot.head == kNoGlyphItem) continue;
    size_t at = slot_of(grid, slot.cx, slot.cy, slot.cp);
    while (grid.slots[at].head != kNoGlyphItem) at = (at + 1) & mask;
    grid.slots[at] = slot;
  }
}

}  // namespace

void clear_cell_grid(ZelGlyphCellGrid& grid) {
  grid.slots.clear();
  grid.shift = 64;
  grid.used = 0;
}

void reserve_cell_grid(ZelGlyphCellGrid& grid, size_t items) {
  if (!grid.slots.empty()) return;
  size_t size = 1024;
  while (size < 2 * items && size < (size_t{1} << 40)) size *= 2;
  grow(grid, size);
}

bool cell_of_place(double x, double y, int32_t& cx, int32_t& cy) {
  if (!(std::fabs(x) < kGlyphGridLimit && std::fabs(y) < kGlyphGridLimit)) return false;
  cx = cell_index(x);
  cy = cell_index(y);
  return true;
}

uint32_t append_to_cell(ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp, uint32_t id) {
  // At most half full, so probing always meets a free slot quickly.
  if (2 * (grid.used + 1) > grid.slots.size()) grow(grid, grid.slots.empty() ? 1024 : grid.slots.size() * 2);
  const size_t mask = grid.slots.size() - 1;
  size_t at = slot_of(grid, cx, cy, cp);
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

uint32_t first_in_cell(const ZelGlyphCellGrid& grid, int32_t cx, int32_t cy, int32_t cp) {
  if (grid.slots.empty()) return kNoGlyphItem;
  const size_t mask = grid.slots.size() - 1;
  size_t at = slot_of(grid, cx, cy, cp);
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
  return (int64_t{range.x1} - range.x0 + 1) * (int64_t{range.y1} - range.y0 + 1) <= kMaxQueryCells;
}

}  // namespace ZelExtract

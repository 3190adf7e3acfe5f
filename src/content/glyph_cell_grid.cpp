#include "content/glyph_cell_grid.h"

#include <algorithm>
#include <bit>

namespace ZelExtract {

namespace {

void grow(ZelGlyphCellGrid& grid, size_t size) {
  std::vector<ZelGlyphCellGrid::Slot> old;
  old.swap(grid.slots);
  grid.slots.assign(size, ZelGlyphCellGrid::Slot{});
  grid.shift = 64 - std::countr_zero(size);
  const size_t mask = size - 1;
  for (const auto& slot : old) {
    if (slot.head == kNoGlyphItem) continue;
    size_t at = cell_slot(grid, slot.tier, slot.cx, slot.cy, slot.cp);
    while (grid.slots[at].head != kNoGlyphItem) at = (at + 1) & mask;
    grid.slots[at] = slot;
  }
}

// A short page's grid stays at the first size; past it the table jumps to
// what a full page of text needs, then doubles.
void grow_cell_grid(ZelGlyphCellGrid& grid) {
  const size_t size = grid.slots.size();
  grow(grid, size == 0 ? 1024 : (size == 1024 ? 8192 : size * 2));
}

// Adds item `id` at the end of the chain of (tier, cx, cy, cp) and returns
// the chain's previous last item (kNoGlyphItem for a new chain), which the
// caller links to `id`.
uint32_t append_to_cell(ZelGlyphCellGrid& grid, int32_t tier, int64_t cx, int64_t cy, int32_t cp, uint32_t id) {
  // At most half full, so probing always meets a free slot quickly.
  if (2 * (grid.used + 1) > grid.slots.size()) grow_cell_grid(grid);
  const size_t mask = grid.slots.size() - 1;
  size_t at = cell_slot(grid, tier, cx, cy, cp);
  for (;;) {
    ZelGlyphCellGrid::Slot& slot = grid.slots[at];
    if (slot.head == kNoGlyphItem) {
      slot = {cx, cy, cp, tier, id, id};
      ++grid.used;
      return kNoGlyphItem;
    }
    if (slot.cx == cx && slot.cy == cy && slot.cp == cp && slot.tier == tier) {
      const uint32_t previous = slot.tail;
      slot.tail = id;
      return previous;
    }
    at = (at + 1) & mask;
  }
}

}  // namespace

void clear_cell_grid(ZelGlyphCellGrid& grid) {
  grid.slots.clear();
  grid.shift = 64;
  grid.used = 0;
  grid.links.clear();
  grid.levels = {};
  grid.largest = {};
}

void reserve_cell_grid(ZelGlyphCellGrid& grid, size_t items) {
  if (!grid.slots.empty()) return;
  // Up to two chains per item: its own cell's and its coarse cell's.
  size_t size = 1024;
  while (size < 4 * items && size < (size_t{1} << 40)) size *= 2;
  grow(grid, size);
  grid.links.reserve(items);
}

int glyph_level(float size) {
  if (!(size > 0.f) || !std::isfinite(size)) return kCoarseGlyphLevel;
  return std::clamp(std::ilogb(size), kFinestGlyphLevel, kCoarsestGlyphLevel);
}

bool add_to_cell_grid(ZelGlyphCellGrid& grid, uint32_t id, int32_t cp, double x, double y, float size) {
  if (!(std::fabs(x) < kGlyphGridLimit && std::fabs(y) < kGlyphGridLimit)) return false;
  const int level = glyph_level(size);
  const auto index = static_cast<size_t>(level - kFinestGlyphLevel);
  grid.levels[index / 64] |= uint64_t{1} << (index % 64);
  if (std::isfinite(size)) grid.largest[index] = std::max(grid.largest[index], size);
  if (grid.links.size() <= id) grid.links.resize(static_cast<size_t>(id) + 1);

  const uint32_t previous =
      append_to_cell(grid, cell_tier(level, false), cell_index(x, level), cell_index(y, level), cp, id);
  if (previous != kNoGlyphItem) grid.links[previous].own = id;
  if (level < kCoarseGlyphLevel) {
    const uint32_t before = append_to_cell(grid, cell_tier(level, true), cell_index(x, kCoarseGlyphLevel),
                                           cell_index(y, kCoarseGlyphLevel), cp, id);
    if (before != kNoGlyphItem) grid.links[before].coarse = id;
  }
  return true;
}

}  // namespace ZelExtract

/*
 * Keeps the table behind the cell grid sized and in step. Growing rehashes each occupied slot into
 * a larger power-of-two table. Clearing resets every part of the grid, reserving sizes an empty
 * table once, and coarse chaining replays a level's kept small items.
 */
#include "content/glyph_cell_grid.h"

#include <algorithm>
#include <bit>

namespace ZelExtract {

namespace {

void grow(ZelGlyphCellGrid& grid, size_t size) {
  std::vector<ZelGlyphCellGrid::Slot> old;
  old.swap(grid.slots);
  grid.slots.assign(size, ZelGlyphCellGrid::Slot{});
  // cell_slot keeps the top log2(size) bits of the hash, so 1024 slots give a shift of 54; it must
  // be set before the rehash below.
  grid.shift = 64 - std::countr_zero(size);
  const size_t mask = size - 1;
  for (const auto& slot : old) {
    if (slot.head == kNoGlyphItem) continue;
    // Whole slots move, head and tail included, so the chains kept in links need no change.
    size_t at = cell_slot(grid, slot.tier, slot.cx, slot.cy, slot.cp);
    while (grid.slots[at].head != kNoGlyphItem) at = (at + 1) & mask;
    grid.slots[at] = slot;
  }
}

}  // namespace

// A short page's grid stays at the first size; past it the table jumps to
// what a full page of text needs, then doubles.
void grow_cell_grid(ZelGlyphCellGrid& grid) {
  const size_t size = grid.slots.size();
  grow(grid, size == 0 ? 1024 : (size == 1024 ? 8192 : size * 2));
}

void clear_cell_grid(ZelGlyphCellGrid& grid) {
  grid.slots.clear();
  grid.shift = 64;
  grid.used = 0;
  grid.links.clear();
  grid.small_print.clear();
  grid.levels = {};
  grid.coarse_levels = {};
  grid.largest = {};
}

void reserve_cell_grid(ZelGlyphCellGrid& grid, size_t items) {
  if (!grid.slots.empty()) return;
  size_t size = 1024;
  while (size < 2 * items && size < (size_t{1} << 40)) size *= 2;
  grow(grid, size);
  grid.links.reserve(items);
}

void chain_level_in_coarse_cells(ZelGlyphCellGrid& grid, int level) {
  // With the bit set, add_to_cell_grid chains the level's later items itself; the loop covers
  // those already added.
  set_level_bit(grid.coarse_levels, level);
  for (const ZelGlyphCellGrid::SmallItem& item : grid.small_print)
    if (item.level == level) chain_in_coarse_cell(grid, item);
}

}  // namespace ZelExtract

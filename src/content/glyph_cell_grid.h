// A grid over the page for finding characters of one code point near a
// place: per code point and cell, a chain of item numbers in the order the
// items were added. Open addressing keeps the table in one allocation. The
// grid only narrows the search; callers apply their exact tests to what it
// hands out.
//
// Cells are matched to the items' sizes: an item of size s lies in a cell
// of its level, 2^level units wide with 2^level <= s < 2^(level + 1), so
// text set at a fraction of a point does not crowd thousands of characters
// of one code point into one cell, where every query would walk them all.
// An item of a level finer than the coarse cells (kGlyphCellSize) lies in
// a coarse cell of its level as well: a query that reaches across many of
// its own cells (a large glyph over small print) walks those instead.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ZelExtract {

inline constexpr uint32_t kNoGlyphItem = std::numeric_limits<uint32_t>::max();
// Coarse cell size in page units: a glyph of size 10 looks at one to four cells.
inline constexpr double kGlyphCellSize = 16.0;
inline constexpr int kCoarseGlyphLevel = 4;  // 2^4 == kGlyphCellSize
// The levels an item can take. At the finest, every place within the grid
// limit still has a cell number in 64 bits.
inline constexpr int kFinestGlyphLevel = -28;
inline constexpr int kCoarsestGlyphLevel = 64;
inline constexpr int kGlyphLevels = kCoarsestGlyphLevel - kFinestGlyphLevel + 1;
// Places this far from zero (or not finite) have no cell.
inline constexpr double kGlyphGridLimit = 1e10;
// A query touching more cells than this at a level is better served another way.
inline constexpr int64_t kMaxQueryCells = 64;

struct ZelGlyphCellGrid {
  struct Slot {
    int64_t cx = 0, cy = 0;
    int32_t cp = 0;
    int32_t tier = 0;  // 2 * (level - kFinestGlyphLevel), plus 1 for the level's coarse cells
    uint32_t head = kNoGlyphItem;  // kNoGlyphItem: the slot is free
    uint32_t tail = kNoGlyphItem;
  };
  // The next item after an item in the chain of its own cell, and in that
  // of its coarse cell.
  struct Links {
    uint32_t own = kNoGlyphItem;
    uint32_t coarse = kNoGlyphItem;
  };
  std::vector<Slot> slots;  // power-of-two size, or empty
  int shift = 64;           // 64 - log2(slots.size())
  size_t used = 0;
  std::vector<Links> links;  // by item number
  // The levels that hold items (bit level - kFinestGlyphLevel), and the
  // largest finite size among each level's items.
  std::array<uint64_t, 2> levels{};
  std::array<float, kGlyphLevels> largest{};
};

static_assert(kGlyphLevels <= 128, "the level bits are two words");

// The cells of one tier that a query touches.
struct ZelCellRange {
  int32_t tier = 0;
  int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

// What a query walks: one range per level that holds items.
struct ZelCellQuery {
  std::array<ZelCellRange, kGlyphLevels> ranges;
  int count = 0;
};

void clear_cell_grid(ZelGlyphCellGrid& grid);
// Room for the chains of `items` items without growing (an empty grid only).
void reserve_cell_grid(ZelGlyphCellGrid& grid, size_t items);

// The level of an item of `size`: a size that is not a positive number
// takes the coarse level.
int glyph_level(float size);

// Adds item `id` of code point `cp` at (x, y), whose size sets its level,
// to the chains of its cells. Items are added in rising number order, so
// each chain runs in that order. False, adding nothing, when the place is
// not finite or beyond kGlyphGridLimit.
bool add_to_cell_grid(ZelGlyphCellGrid& grid, uint32_t id, int32_t cp, double x, double y, float size);

// The cells within reach of (x, y) for each level that holds items, the
// reach of a level being reach_of(the largest size of its items): the
// level's own cells when at most kMaxQueryCells of them are touched, else
// its coarse cells. Every item within that reach lies in a cell of the
// query, so every such item is found. False when the grid cannot answer:
// the place is not well inside the grid limit, a reach (reach_of(0)
// included, whatever levels hold items) is not a number or too wide, or a
// level would need more than kMaxQueryCells of either kind.
template <class ReachOf>
bool plan_cell_query(const ZelGlyphCellGrid& grid, double x, double y, ReachOf reach_of, ZelCellQuery& query);

// Calls visit(id) for every item of code point `cp` in the query's cells,
// chain by chain, each chain in rising item order; visit returns false to
// leave the rest of its chain.
template <class Visit>
void visit_cell_query(const ZelGlyphCellGrid& grid, const ZelCellQuery& query, int32_t cp, Visit visit);

// The helpers below run once or more per glyph, so they live here to be
// inlined.

// Multiplicative hashing: the slot is the top bits of the mixed key.
inline size_t cell_slot(const ZelGlyphCellGrid& grid, int32_t tier, int64_t cx, int64_t cy, int32_t cp) {
  uint64_t h = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full) >> 7;
  h ^= ((static_cast<uint64_t>(static_cast<uint32_t>(cp)) << 32) | static_cast<uint32_t>(tier)) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<size_t>(h >> grid.shift);
}

// Floor of v / 2^level, for |v| within twice the grid limit (the scaling by
// a power of two is exact).
inline int64_t cell_index(double v, int level) {
  const double q = std::ldexp(v, -level);
  auto i = static_cast<int64_t>(q);
  if (q < static_cast<double>(i)) --i;
  return i;
}

inline int32_t cell_tier(int level, bool coarse) { return 2 * (level - kFinestGlyphLevel) + (coarse ? 1 : 0); }

// The first item of the chain of (tier, cx, cy, cp), or kNoGlyphItem.
inline uint32_t first_in_cell(const ZelGlyphCellGrid& grid, int32_t tier, int64_t cx, int64_t cy, int32_t cp) {
  if (grid.slots.empty()) return kNoGlyphItem;
  const size_t mask = grid.slots.size() - 1;
  size_t at = cell_slot(grid, tier, cx, cy, cp);
  for (;;) {
    const ZelGlyphCellGrid::Slot& slot = grid.slots[at];
    if (slot.head == kNoGlyphItem) return kNoGlyphItem;
    if (slot.cx == cx && slot.cy == cy && slot.cp == cp && slot.tier == tier) return slot.head;
    at = (at + 1) & mask;
  }
}

// The cells of `level` (its coarse ones when `coarse`) within `reach` of
// (x, y); false when more than kMaxQueryCells are touched.
inline bool level_cells_within(double x, double y, double reach, int level, bool coarse, ZelCellRange& range) {
  const int cell_level = coarse ? kCoarseGlyphLevel : level;
  range.tier = cell_tier(level, coarse);
  range.x0 = cell_index(x - reach, cell_level);
  range.x1 = cell_index(x + reach, cell_level);
  range.y0 = cell_index(y - reach, cell_level);
  range.y1 = cell_index(y + reach, cell_level);
  const int64_t columns = range.x1 - range.x0 + 1;
  const int64_t rows = range.y1 - range.y0 + 1;
  return columns <= kMaxQueryCells && rows <= kMaxQueryCells && columns * rows <= kMaxQueryCells;
}

template <class ReachOf>
bool plan_cell_query(const ZelGlyphCellGrid& grid, double x, double y, ReachOf reach_of, ZelCellQuery& query) {
  // A place within a tenth of the limit and a reach below it keep every
  // place within reach inside the grid limit, so those places have cells.
  constexpr double kInner = kGlyphGridLimit / 10;
  query.count = 0;
  if (!(std::fabs(x) < kInner && std::fabs(y) < kInner)) return false;
  // Items without a cell (far out) must lie beyond the reach, whatever
  // levels hold items.
  const double least_reach = reach_of(0.f);
  if (!(least_reach >= 0.0 && least_reach < kInner)) return false;
  for (size_t word = 0; word < grid.levels.size(); ++word) {
    for (uint64_t bits = grid.levels[word]; bits != 0; bits &= bits - 1) {
      const size_t index = 64 * word + static_cast<size_t>(__builtin_ctzll(bits));
      const int level = kFinestGlyphLevel + static_cast<int>(index);
      const double reach = reach_of(grid.largest[index]);
      if (!(reach >= 0.0 && reach < kInner)) return false;
      ZelCellRange& range = query.ranges[static_cast<size_t>(query.count)];
      if (!level_cells_within(x, y, reach, level, false, range) &&
          !(level < kCoarseGlyphLevel && level_cells_within(x, y, reach, level, true, range)))
        return false;
      ++query.count;
    }
  }
  return true;
}

template <class Visit>
void visit_cell_query(const ZelGlyphCellGrid& grid, const ZelCellQuery& query, int32_t cp, Visit visit) {
  for (int r = 0; r < query.count; ++r) {
    const ZelCellRange& range = query.ranges[static_cast<size_t>(r)];
    const bool coarse = (range.tier & 1) != 0;
    for (int64_t cy = range.y0; cy <= range.y1; ++cy) {
      for (int64_t cx = range.x0; cx <= range.x1; ++cx) {
        for (uint32_t id = first_in_cell(grid, range.tier, cx, cy, cp); id != kNoGlyphItem;) {
          if (!visit(id)) break;
          const ZelGlyphCellGrid::Links& next = grid.links[id];
          id = coarse ? next.coarse : next.own;
        }
      }
    }
  }
}

}  // namespace ZelExtract

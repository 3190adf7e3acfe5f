// A grid over the page for finding characters of one code point near a
// place: per code point and cell, a chain of item numbers in the order the
// items were added. Open addressing keeps the table in one allocation. The
// grid only narrows the search; callers apply their exact tests to what it
// hands out.
//
// Cells are matched to the items' sizes. Sizes fall into levels by powers
// of four (level k: 4^k <= s < 4^(k + 1)), and an item lies in a cell of its
// level as wide as the largest size of the level, so text set at a fraction
// of a point does not crowd thousands of characters of one code point into
// one cell, where every query would walk them all, while text of 4 to 16
// points (most of any page) shares one level of cells as large as the
// coarse cells, and a query looks at one or two levels on most pages. For a
// query that reaches across many cells of a level smaller than a point (a
// large glyph over small print), the level's items are chained in coarse
// cells (kGlyphCellSize) as well, from the first such query on. Text of 1
// to 4 points has no coarse cells: a query reaching across more than 64 of
// its cells (a glyph of 140 points or more over it) is left to the
// caller's scan.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ZelExtract {

inline constexpr uint32_t kNoGlyphItem = std::numeric_limits<uint32_t>::max();
// Coarse cell size in page units: a glyph of size 10 looks at one to four cells.
inline constexpr double kGlyphCellSize = 16.0;
inline constexpr int kCoarseCellLevel = 4;  // 2^4 == kGlyphCellSize
// The levels an item can take. Sizes below 2^-30 share the finest, whose
// cells (2^-28 wide) still give every place within the grid limit a cell
// number in 64 bits.
inline constexpr int kFinestGlyphLevel = -15;
inline constexpr int kCoarsestGlyphLevel = 63;
inline constexpr int kGlyphLevels = kCoarsestGlyphLevel - kFinestGlyphLevel + 1;
// The level of sizes that are not a positive number: 4 to 16, whose cells
// are the coarse ones.
inline constexpr int kCoarseGlyphLevel = 1;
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
  // An item of a level with coarse cells, kept to chain it in them later.
  struct SmallItem {
    float x = 0, y = 0;
    int32_t cp = 0;
    int32_t level = 0;
    uint32_t id = 0;
  };
  std::vector<Slot> slots;  // power-of-two size, or empty
  int shift = 64;           // 64 - log2(slots.size())
  size_t used = 0;
  std::vector<Links> links;           // by item number
  std::vector<SmallItem> small_print;  // in item number order
  // The levels that hold items and those whose items are chained in coarse
  // cells (bit level - kFinestGlyphLevel), and the largest finite size among
  // each level's items.
  std::array<uint64_t, 2> levels{};
  std::array<uint64_t, 2> coarse_levels{};
  std::array<float, kGlyphLevels> largest{};
};

static_assert(kGlyphLevels <= 128, "the level bits are two words");

// The cells of one tier that a query touches. Plain values: a query's
// ranges are written before they are read, never cleared.
struct ZelCellRange {
  int32_t tier;
  int64_t x0, x1, y0, y1;
};

// What a query walks: one range per level that holds items.
struct ZelCellQuery {
  std::array<ZelCellRange, kGlyphLevels> ranges;
  int count = 0;
};

void clear_cell_grid(ZelGlyphCellGrid& grid);
// Room for the chains of `items` items without growing
// (an empty grid only).
void reserve_cell_grid(ZelGlyphCellGrid& grid, size_t items);
// Doubles the table (used by append_to_cell when it is half full).
void grow_cell_grid(ZelGlyphCellGrid& grid);
// Chains every item of `level` in the level's coarse cells, and the level's
// later items as they come.
void chain_level_in_coarse_cells(ZelGlyphCellGrid& grid, int level);

// The level of an item of `size`: a size that is not a positive number
// takes kCoarseGlyphLevel.
inline int glyph_level(float size);

// Adds item `id` of code point `cp` at (x, y), whose size sets its level,
// to the chains of its cells. Items are added in rising number order, so
// each chain runs in that order. False, adding nothing, when the place is
// not finite or beyond kGlyphGridLimit.
inline bool add_to_cell_grid(ZelGlyphCellGrid& grid, uint32_t id, int32_t cp, float x, float y, float size);

// The cells within reach of (x, y) for each level that holds items, the
// reach of a level being reach_of(the largest size of its items): the
// level's own cells when at most kMaxQueryCells of them are touched, else
// its coarse cells. Every item within that reach lies in a cell of the
// query, so every such item is found. False when the grid cannot answer:
// the place is not well inside the grid limit, a reach (reach_of(0)
// included, whatever levels hold items) is not a number or too wide, or a
// level would need more than kMaxQueryCells of either kind.
template <class ReachOf>
bool plan_cell_query(ZelGlyphCellGrid& grid, double x, double y, ReachOf reach_of, ZelCellQuery& query);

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

// The width of a level's own cells as a power of two, and whether its items
// lie in coarse cells as well (cells of a unit or less).
inline int own_cell_level(int level) { return 2 * (level + 1); }
inline bool has_coarse_cells(int level) { return own_cell_level(level) <= 0; }

// 2^-cell_level, exactly (cell levels lie well inside the double exponents).
inline double cell_scale(int cell_level) {
  return std::bit_cast<double>(static_cast<uint64_t>(1023 - cell_level) << 52);
}

// Floor of v / 2^cell_level given `scale` = cell_scale(cell_level), for
// |v| within twice the grid limit (the scaling by a power of two is exact).
inline int64_t cell_index(double v, double scale) {
  const double q = v * scale;
  auto i = static_cast<int64_t>(q);
  if (q < static_cast<double>(i)) --i;
  return i;
}

inline int32_t cell_tier(int level, bool coarse) { return 2 * (level - kFinestGlyphLevel) + (coarse ? 1 : 0); }

inline int glyph_level(float size) {
  if (!(size > 0.f) || !std::isfinite(size)) return kCoarseGlyphLevel;
  // The binary exponent from the bits (a subnormal size reads as -127),
  // halved downward.
  const int exponent = static_cast<int>((std::bit_cast<uint32_t>(size) >> 23) & 0xFF) - 127;
  return std::clamp(exponent, 2 * kFinestGlyphLevel, 2 * kCoarsestGlyphLevel + 1) >> 1;
}

// Adds item `id` at the end of the chain of (tier, cx, cy, cp) and returns
// the chain's previous last item (kNoGlyphItem for a new chain), which the
// caller links to `id`.
inline uint32_t append_to_cell(ZelGlyphCellGrid& grid, int32_t tier, int64_t cx, int64_t cy, int32_t cp,
                               uint32_t id) {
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

inline bool level_bit(const std::array<uint64_t, 2>& bits, int level) {
  const auto index = static_cast<size_t>(level - kFinestGlyphLevel);
  return (bits[index / 64] >> (index % 64)) & 1;
}

inline void set_level_bit(std::array<uint64_t, 2>& bits, int level) {
  const auto index = static_cast<size_t>(level - kFinestGlyphLevel);
  bits[index / 64] |= uint64_t{1} << (index % 64);
}

// Adds a small item to the chain of its coarse cell.
inline void chain_in_coarse_cell(ZelGlyphCellGrid& grid, const ZelGlyphCellGrid::SmallItem& item) {
  const double coarse = cell_scale(kCoarseCellLevel);
  const uint32_t before = append_to_cell(grid, cell_tier(item.level, true), cell_index(item.x, coarse),
                                         cell_index(item.y, coarse), item.cp, item.id);
  if (before != kNoGlyphItem) grid.links[before].coarse = item.id;
}

inline bool add_to_cell_grid(ZelGlyphCellGrid& grid, uint32_t id, int32_t cp, float x, float y, float size) {
  if (!(std::fabs(x) < kGlyphGridLimit && std::fabs(y) < kGlyphGridLimit)) return false;
  const int level = glyph_level(size);
  set_level_bit(grid.levels, level);
  float& largest = grid.largest[static_cast<size_t>(level - kFinestGlyphLevel)];
  if (std::isfinite(size) && size > largest) largest = size;
  if (grid.links.size() < id) grid.links.resize(id);
  grid.links.emplace_back();

  const double own = cell_scale(own_cell_level(level));
  const uint32_t previous =
      append_to_cell(grid, cell_tier(level, false), cell_index(x, own), cell_index(y, own), cp, id);
  if (previous != kNoGlyphItem) grid.links[previous].own = id;
  if (has_coarse_cells(level)) {
    grid.small_print.push_back({x, y, cp, level, id});
    if (level_bit(grid.coarse_levels, level)) chain_in_coarse_cell(grid, grid.small_print.back());
  }
  return true;
}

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
  const double scale = cell_scale(coarse ? kCoarseCellLevel : own_cell_level(level));
  range.tier = cell_tier(level, coarse);
  range.x0 = cell_index(x - reach, scale);
  range.x1 = cell_index(x + reach, scale);
  range.y0 = cell_index(y - reach, scale);
  range.y1 = cell_index(y + reach, scale);
  const int64_t columns = range.x1 - range.x0 + 1;
  const int64_t rows = range.y1 - range.y0 + 1;
  return columns <= kMaxQueryCells && rows <= kMaxQueryCells && columns * rows <= kMaxQueryCells;
}

template <class ReachOf>
bool plan_cell_query(ZelGlyphCellGrid& grid, double x, double y, ReachOf reach_of, ZelCellQuery& query) {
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
      if (!level_cells_within(x, y, reach, level, false, range)) {
        if (!has_coarse_cells(level) || !level_cells_within(x, y, reach, level, true, range)) return false;
        if (!level_bit(grid.coarse_levels, level)) chain_level_in_coarse_cells(grid, level);
      }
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

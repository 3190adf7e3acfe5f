// Duplicate glyphs across the whole page. The rule compares every later
// candidate of the same code point with each remaining earlier one; a grid of
// candidates by code point and origin cell finds the same pairs without the
// quadratic scan, and the exact test of the rule decides every pair.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "bindings/page_extraction.h"

namespace Zelvarn {

namespace {

constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
// Cell size in page units, and the distance from zero beyond which origins
// are left out of the grid (they are still found through their code point).
constexpr double kCellSize = 16.0;
constexpr double kGridLimit = 1e12;

struct Candidate {
  size_t block, line, index;
  int32_t cp;
  float x, y, size;
  uint32_t next_in_cell = kEnd;     // later candidate of the same cell and code point
  uint32_t next_same_cp = kEnd;     // later candidate of the same code point
};

struct CellKey {
  int64_t cx, cy;
  int32_t cp;
  bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
  size_t operator()(const CellKey& key) const noexcept {
    uint64_t h = static_cast<uint64_t>(key.cx) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(key.cy) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(key.cp)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct Chain {
  uint32_t head, tail;
};

int64_t cell_of(double v) { return static_cast<int64_t>(std::floor(v / kCellSize)); }

bool is_space_like(const ZelExtract::ZelTextChar& ch) { return ch.cp == 0x20 || ch.synthetic; }

}  // namespace

void remove_duplicate_chars(ZelExtract::PageText& page) {
  std::vector<Candidate> candidates;
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    if (page.blocks[b].kind != 0) continue;
    for (size_t l = 0; l < page.blocks[b].lines.size(); ++l) {
      const auto& chars = page.blocks[b].lines[l].chars;
      for (size_t c = 0; c < chars.size(); ++c) {
        if (chars[c].cp == 0x20 || chars[c].synthetic) continue;
        candidates.push_back({b, l, c, chars[c].cp, chars[c].origin[0], chars[c].origin[1], chars[c].size});
      }
    }
  }
  // More candidates than chain links can name cannot occur in memory; such
  // a page keeps its characters.
  if (candidates.size() >= kEnd) return;

  // Chains in page order: per cell and code point, and per code point.
  std::unordered_map<CellKey, Chain, CellKeyHash> cells;
  std::unordered_map<int32_t, Chain> by_cp;
  cells.reserve(candidates.size());
  for (size_t k = 0; k < candidates.size(); ++k) {
    Candidate& c = candidates[k];
    const auto id = static_cast<uint32_t>(k);
    auto [cp_it, cp_new] = by_cp.try_emplace(c.cp, Chain{id, id});
    if (!cp_new) {
      candidates[cp_it->second.tail].next_same_cp = id;
      cp_it->second.tail = id;
    }
    if (!(std::fabs(c.x) < kGridLimit && std::fabs(c.y) < kGridLimit)) continue;
    auto [it, fresh] = cells.try_emplace(CellKey{cell_of(c.x), cell_of(c.y), c.cp}, Chain{id, id});
    if (!fresh) {
      candidates[it->second.tail].next_in_cell = id;
      it->second.tail = id;
    }
  }

  std::vector<char> removed(candidates.size(), 0);
  bool any_removed = false;
  auto try_remove = [&](const Candidate& ci, float limit, uint32_t j) {
    if (removed[j]) return;
    const Candidate& cj = candidates[j];
    if (limit > std::fabs(ci.x - cj.x) && limit > std::fabs(ci.y - cj.y)) {
      removed[j] = 1;
      any_removed = true;
    }
  };
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (removed[i]) continue;
    const Candidate& ci = candidates[i];
    const float limit = 0.1f * ci.size;
    if (!(limit > 0.f) || !std::isfinite(ci.x) || !std::isfinite(ci.y)) continue;
    // A slightly wider reach than the rule, so float rounding of the bounds
    // cannot hide a pair; the exact test decides.
    const double reach = static_cast<double>(limit) * 1.001 + 1e-30;
    const double x = ci.x, y = ci.y;
    const int64_t cx0 = cell_of(x - reach), cx1 = cell_of(x + reach);
    const int64_t cy0 = cell_of(y - reach), cy1 = cell_of(y + reach);
    const bool use_grid = std::fabs(x) < kGridLimit / 10 && std::fabs(y) < kGridLimit / 10 &&
                          reach < kGridLimit / 10 && (cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= 64;
    if (!use_grid) {
      for (uint32_t j = ci.next_same_cp; j != kEnd; j = candidates[j].next_same_cp) try_remove(ci, limit, j);
      continue;
    }
    for (int64_t cy = cy0; cy <= cy1; ++cy) {
      for (int64_t cx = cx0; cx <= cx1; ++cx) {
        auto it = cells.find(CellKey{cx, cy, ci.cp});
        if (it == cells.end()) continue;
        for (uint32_t j = it->second.head; j != kEnd; j = candidates[j].next_in_cell)
          if (j > i) try_remove(ci, limit, j);
      }
    }
  }
  if (!any_removed) return;

  std::vector<std::vector<std::vector<char>>> drop(page.blocks.size());
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    drop[b].resize(page.blocks[b].lines.size());
    for (size_t l = 0; l < page.blocks[b].lines.size(); ++l)
      drop[b][l].assign(page.blocks[b].lines[l].chars.size(), 0);
  }
  for (size_t i = 0; i < candidates.size(); ++i)
    if (removed[i]) drop[candidates[i].block][candidates[i].line][candidates[i].index] = 1;

  std::vector<ZelExtract::ZelTextBlock> kept_blocks;
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    ZelExtract::ZelTextBlock& block = page.blocks[b];
    if (block.kind != 0) {
      kept_blocks.push_back(std::move(block));
      continue;
    }
    std::vector<ZelExtract::ZelTextLine> kept_lines;
    for (size_t l = 0; l < block.lines.size(); ++l) {
      ZelExtract::ZelTextLine& line = block.lines[l];
      std::vector<ZelExtract::ZelTextChar> kept_chars;
      for (size_t c = 0; c < line.chars.size(); ++c)
        if (!drop[b][l][c]) kept_chars.push_back(std::move(line.chars[c]));
      line.chars = std::move(kept_chars);
      if (std::any_of(line.chars.begin(), line.chars.end(), [](const auto& ch) { return !is_space_like(ch); }))
        kept_lines.push_back(std::move(line));
    }
    block.lines = std::move(kept_lines);
    if (!block.lines.empty()) kept_blocks.push_back(std::move(block));
  }
  page.blocks = std::move(kept_blocks);
}

}  // namespace Zelvarn

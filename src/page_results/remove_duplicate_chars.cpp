// Duplicate glyphs across the whole page. The rule compares every later
// candidate of the same code point with each remaining earlier one; a grid of
// candidates by code point and origin cell finds the same pairs without the
// quadratic scan, and the exact test of the rule decides every pair. Only
// characters that came to the page alike are a pair
// (ZelExtract::can_be_printed_twice): an /ActualText may put several letters
// at one place (the "ffi" of a ligature glyph), repeated letters among them,
// and the last letter of a ligature stands where the next glyph starts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "page_results/page_extraction.h"
#include "content/glyph_cell_grid.h"

namespace Zelvarn {

namespace {

struct Candidate {
  size_t block, line, index;
  int32_t cp;
  float x, y, size;
  uint32_t actual_text;
  uint8_t attached;
  uint32_t next_same_cp = ZelExtract::kNoGlyphItem;  // later candidate of the same code point
};

bool is_space_like(const ZelExtract::ZelTextChar& ch) { return ch.cp == 0x20 || ch.synthetic; }

}  // namespace

void remove_duplicate_chars(ZelExtract::PageText& page) {
  // Placement watched every pair this removal compares and saw none close.
  if (!page.may_hold_duplicates) return;
  using ZelExtract::kNoGlyphItem;
  std::vector<Candidate> candidates;
  size_t total = 0;
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines) total += line.chars.size();
  candidates.reserve(total);
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    if (page.blocks[b].kind != 0) continue;
    for (size_t l = 0; l < page.blocks[b].lines.size(); ++l) {
      const auto& chars = page.blocks[b].lines[l].chars;
      for (size_t c = 0; c < chars.size(); ++c) {
        if (chars[c].cp == 0x20 || chars[c].synthetic) continue;
        candidates.push_back({b, l, c, chars[c].cp, chars[c].origin[0], chars[c].origin[1], chars[c].size,
                              chars[c].actual_text, chars[c].attached});
      }
    }
  }
  // More candidates than chain links can name cannot occur in memory; such
  // a page keeps its characters.
  if (candidates.size() >= kNoGlyphItem) return;

  // Chains in page order per cell and code point, in cells matched to the
  // candidates' sizes; per code point alone only when a candidate's reach is
  // too wide for the grid.
  ZelExtract::ZelGlyphCellGrid grid;
  ZelExtract::reserve_cell_grid(grid, candidates.size());
  for (size_t k = 0; k < candidates.size(); ++k) {
    const Candidate& c = candidates[k];
    ZelExtract::add_to_cell_grid(grid, static_cast<uint32_t>(k), c.cp, c.x, c.y, c.size);
  }

  bool cp_chains_built = false;
  auto build_cp_chains = [&] {
    std::unordered_map<int32_t, uint32_t> last_of_cp;
    for (size_t k = 0; k < candidates.size(); ++k) {
      const auto id = static_cast<uint32_t>(k);
      auto [last, fresh] = last_of_cp.try_emplace(candidates[k].cp, id);
      if (!fresh) {
        candidates[last->second].next_same_cp = id;
        last->second = id;
      }
    }
    cp_chains_built = true;
  };

  std::vector<char> removed(candidates.size(), 0);
  bool any_removed = false;
  auto try_remove = [&](const Candidate& ci, float limit, uint32_t j) {
    if (removed[j]) return;
    const Candidate& cj = candidates[j];
    if (!ZelExtract::can_be_printed_twice(ci.attached, ci.actual_text, cj.attached, cj.actual_text)) return;
    if (limit > std::fabs(ci.x - cj.x) && limit > std::fabs(ci.y - cj.y)) {
      removed[j] = 1;
      any_removed = true;
    }
  };
  ZelExtract::ZelCellQuery query;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (removed[i]) continue;
    const Candidate& ci = candidates[i];
    const float limit = 0.1f * ci.size;
    if (!(limit > 0.f) || !std::isfinite(ci.x) || !std::isfinite(ci.y)) continue;
    // A slightly wider reach than the rule, so float rounding of the bounds
    // cannot hide a pair; the exact test decides.
    const double reach = static_cast<double>(limit) * 1.001 + 1e-30;
    if (!ZelExtract::plan_cell_query(grid, ci.x, ci.y, [reach](float) { return reach; }, query)) {
      if (!cp_chains_built) build_cp_chains();
      for (uint32_t j = ci.next_same_cp; j != kNoGlyphItem; j = candidates[j].next_same_cp) try_remove(ci, limit, j);
      continue;
    }
    ZelExtract::visit_cell_query(grid, query, ci.cp, [&](uint32_t j) {
      if (j > i) try_remove(ci, limit, j);
      return true;
    });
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

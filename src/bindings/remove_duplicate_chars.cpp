// Duplicate glyphs across the whole page. The rule compares every later
// candidate of the same code point with each remaining earlier one; an index
// of candidates by x per code point finds the same pairs without the
// quadratic scan, and the exact test of the rule decides every pair.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "bindings/page_extraction.h"

namespace Zelvarn {

namespace {

struct Candidate {
  size_t block, line, index;
  int32_t cp;
  float x, y, size;
};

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

  // Per code point, candidate indices sorted by x (NaN x can never match).
  std::unordered_map<int32_t, std::vector<size_t>> by_cp;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (!std::isnan(candidates[i].x)) by_cp[candidates[i].cp].push_back(i);
  for (auto& [cp, list] : by_cp)
    std::sort(list.begin(), list.end(), [&](size_t a, size_t b) {
      return candidates[a].x < candidates[b].x || (candidates[a].x == candidates[b].x && a < b);
    });

  std::vector<char> removed(candidates.size(), 0);
  bool any_removed = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (removed[i]) continue;
    const Candidate& ci = candidates[i];
    const float limit = 0.1f * ci.size;
    if (!(limit > 0.f) || std::isnan(ci.x) || std::isnan(ci.y)) continue;
    auto it = by_cp.find(ci.cp);
    if (it == by_cp.end()) continue;
    const std::vector<size_t>& list = it->second;
    // A slightly wider window than the rule, so float rounding of the bounds
    // cannot hide a pair; the exact test below decides.
    const float reach = limit * 1.001f + 1e-6f;
    auto first = std::lower_bound(list.begin(), list.end(), ci.x - reach,
                                  [&](size_t a, float x) { return candidates[a].x < x; });
    for (auto p = first; p != list.end() && candidates[*p].x <= ci.x + reach; ++p) {
      const size_t j = *p;
      if (j <= i || removed[j]) continue;
      const Candidate& cj = candidates[j];
      if (limit > std::fabs(ci.x - cj.x) && limit > std::fabs(ci.y - cj.y)) {
        removed[j] = 1;
        any_removed = true;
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

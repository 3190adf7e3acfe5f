#include "content/glyph_position_index.h"

#include <cmath>
#include <limits>

#include "content/text_page.h"

namespace ZelExtract {

size_t ZelGlyphPositionIndex::CellKeyHash::operator()(const CellKey& key) const noexcept {
  uint64_t h = static_cast<uint64_t>(key.cx) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(key.cy) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(key.cp)) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h ^ (h >> 29));
}

void clear_glyph_index(ZelGlyphPositionIndex& index) {
  index.block = index.line = index.chars = 0;
  index.entries.clear();
  index.cells.clear();
  index.usable = true;
}

namespace {

void add_entry(ZelGlyphPositionIndex& index, const ZelTextChar& ch, size_t b, size_t l, size_t c) {
  const double x = ch.origin[0], y = ch.origin[1];
  // Not finite or far out: no entry (a query near such an origin scans).
  if (!(std::fabs(x) < kGlyphIndexLimit && std::fabs(y) < kGlyphIndexLimit)) return;
  if (index.entries.size() >= std::numeric_limits<uint32_t>::max() - 1 ||
      b > std::numeric_limits<uint32_t>::max() || l > std::numeric_limits<uint32_t>::max() ||
      c > std::numeric_limits<uint32_t>::max()) {
    index.usable = false;
    return;
  }
  const auto id = static_cast<uint32_t>(index.entries.size());
  ZelGlyphPositionIndex::Entry entry;
  entry.x = ch.origin[0];
  entry.y = ch.origin[1];
  entry.block = static_cast<uint32_t>(b);
  entry.line = static_cast<uint32_t>(l);
  entry.index = static_cast<uint32_t>(c);
  entry.next = std::numeric_limits<uint32_t>::max();
  index.entries.push_back(entry);
  const ZelGlyphPositionIndex::CellKey key{static_cast<int64_t>(std::floor(x / kGlyphCellSize)),
                                           static_cast<int64_t>(std::floor(y / kGlyphCellSize)), ch.cp};
  auto [it, inserted] = index.cells.try_emplace(key, ZelGlyphPositionIndex::Chain{id, id});
  if (!inserted) {
    index.entries[it->second.tail].next = id;
    it->second.tail = id;
  }
}

bool lists_shrank(const ZelGlyphPositionIndex& index, const std::vector<ZelTextBlock>& blocks) {
  if (index.block == 0 && blocks.empty()) return index.line != 0 || index.chars != 0;
  if (index.block >= blocks.size()) return true;
  const auto& lines = blocks[index.block].lines;
  if (index.line > lines.size()) return true;
  if (index.line == lines.size()) return index.chars != 0;
  return index.chars > lines[index.line].chars.size();
}

}  // namespace

void sync_glyph_index(ZelGlyphPositionIndex& index, const std::vector<ZelTextBlock>& blocks) {
  if (lists_shrank(index, blocks)) clear_glyph_index(index);
  while (index.block < blocks.size()) {
    const ZelTextBlock& block = blocks[index.block];
    if (index.line < block.lines.size()) {
      const std::vector<ZelTextChar>& chars = block.lines[index.line].chars;
      for (; index.chars < chars.size(); ++index.chars)
        add_entry(index, chars[index.chars], index.block, index.line, index.chars);
      if (index.line + 1 < block.lines.size()) {
        ++index.line;
        index.chars = 0;
        continue;
      }
    }
    if (index.block + 1 >= blocks.size()) return;
    ++index.block;
    index.line = 0;
    index.chars = 0;
  }
}

}  // namespace ZelExtract

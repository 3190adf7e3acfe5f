/*
 * Keeps the glyph position index in step with a page's block, line and character lists.
 * sync_glyph_index adds characters from the remembered position onward, with a fast path when only
 * the last line grew, and clears and rebuilds when the lists are shorter than that position. Each
 * added character gets the next entry number, which is also its item number in the cell grid, so
 * entries and grid chains name the same characters.
 */
#include "content/glyph_position_index.h"

#include <cmath>
#include <limits>

#include "content/text_page.h"

namespace ZelExtract {

void clear_glyph_index(ZelGlyphPositionIndex& index) {
  index.block = index.line = index.chars = 0;
  index.entries.clear();
  clear_cell_grid(index.grid);
  index.usable = true;
  index.odd_size = false;
}

namespace {

void add_entry(ZelGlyphPositionIndex& index, const ZelTextChar& ch, size_t b, size_t l, size_t c) {
  if (!std::isfinite(ch.size)) index.odd_size = true;
  constexpr size_t kMaxNumber = std::numeric_limits<uint32_t>::max() - 1;
  // Numbers must fit in uint32 and stay below kNoGlyphItem, the grid's end-of-chain mark; past
  // that the duplicate test stops trusting the index.
  if (index.entries.size() >= kMaxNumber || b > kMaxNumber || l > kMaxNumber || c > kMaxNumber) {
    index.usable = false;
    return;
  }
  const auto id = static_cast<uint32_t>(index.entries.size());
  // A character whose origin has no cell takes no number, so the next character reuses it and
  // entries stay indexed by item number.
  if (!add_to_cell_grid(index.grid, id, ch.cp, ch.origin[0], ch.origin[1], ch.size)) return;
  if (id == 0) index.entries.reserve(1024);
  ZelGlyphPositionIndex::Entry entry;
  entry.x = ch.origin[0];
  entry.y = ch.origin[1];
  entry.size = ch.size;
  entry.block = static_cast<uint32_t>(b);
  entry.line = static_cast<uint32_t>(l);
  entry.index = static_cast<uint32_t>(c);
  index.entries.push_back(entry);
}

bool lists_shrank(const ZelGlyphPositionIndex& index, const std::vector<ZelTextBlock>& blocks) {
  // An empty page matches only a position at the very start.
  if (index.block == 0 && blocks.empty()) return index.line != 0 || index.chars != 0;
  if (index.block >= blocks.size()) return true;
  const auto& lines = blocks[index.block].lines;
  if (index.line > lines.size()) return true;
  // A position just past a block's last line is valid only with no characters counted.
  if (index.line == lines.size()) return index.chars != 0;
  return index.chars > lines[index.line].chars.size();
}

}  // namespace

void sync_glyph_index(ZelGlyphPositionIndex& index, const std::vector<ZelTextBlock>& blocks) {
  // The usual case: the page still ends in the line indexed last, which has
  // grown by a character or two.
  if (index.block + 1 == blocks.size()) {
    const std::vector<ZelTextLine>& lines = blocks[index.block].lines;
    if (index.line + 1 == lines.size()) {
      const std::vector<ZelTextChar>& chars = lines[index.line].chars;
      if (index.chars <= chars.size()) {
        for (; index.chars < chars.size(); ++index.chars)
          add_entry(index, chars[index.chars], index.block, index.line, index.chars);
        return;
      }
    }
  }
  // Clearing sets the position back to the start, so the loop below adds every character again.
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
    // The position stays in the last block, so the fast path can take over when that block's last
    // line grows.
    if (index.block + 1 >= blocks.size()) return;
    ++index.block;
    index.line = 0;
    index.chars = 0;
  }
}

}  // namespace ZelExtract

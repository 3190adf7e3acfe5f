// Which clusters the ToUnicode map reads back, and the /ActualText value of
// those it does not: tables of glyphs, maps and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insert_text/cluster_read_back.h"

using namespace Zelvarn;

namespace {

// A glyph of cluster [cluster, cluster_end) standing for `share_count` code
// points from `share_first`.
PositionedGlyph glyph(FontSlot* slot, uint32_t id, uint32_t cluster, uint32_t cluster_end, uint32_t share_count,
                      uint32_t share_first) {
  PositionedGlyph g;
  g.glyph_id = id;
  g.slot = slot;
  g.cluster = cluster;
  g.cluster_end = cluster_end;
  g.share_count = share_count;
  g.share_first = share_first;
  // Bit k of share_mask marks code point cluster + k, so the bits start at share_first - cluster.
  // For example, glyph(&slot, 2, 0, 2, 1, 1) sets only bit 1 (0b10). A share_count of 0 sets no
  // bit, which is how the tables build a glyph standing for nothing.
  for (uint32_t k = 0; k < share_count; ++k) g.share_mask |= uint32_t{1} << (share_first - cluster + k);
  return g;
}

// The same with the code points given by a mask over the cluster.
PositionedGlyph masked(FontSlot* slot, uint32_t id, uint32_t cluster, uint32_t cluster_end, uint32_t mask) {
  // Starting from a share of zero code points leaves the mask empty and share_first at the cluster
  // start, so both come only from `mask` below.
  PositionedGlyph g = glyph(slot, id, cluster, cluster_end, 0, cluster);
  g.share_mask = mask;
  // Counts the set bits and takes share_first from the lowest one. Mask 0b101 over cluster 0 gives
  // share_count 2 and share_first 0 although bit 1 is clear, so only the mask tells which code
  // points the glyph holds.
  for (uint32_t k = 0; k < 32; ++k)
    if (mask & (uint32_t{1} << k)) {
      if (g.share_count++ == 0) g.share_first = cluster + k;
    }
  return g;
}

// Only glyphs in text order, each with a share of one code point equal to its map text, read back.
// A reordered sign, a ligature, a glyph for two code points, a glyph missing from glyph_text or
// without a slot, and a cluster past the six code points do not.
TEST(ClusterReadBack, TheMapReadsAClusterBackOnlyGlyphForCodePointInTextOrder) {
  FontSlot slot;
  // Glyph 1 is 'a', 2 'b', 3 the ligature "ff", 4 stands for 'x' (and is
  // shown here for 'y' as well).
  slot.glyph_text = {{1, {'a'}}, {2, {'b'}}, {3, {'f', 'f'}}, {4, {'x'}}};
  // Index 4 holds 'y' and index 5 'x', so glyph 4, mapped to 'x', fails at cluster 4 and passes at
  // cluster 5.
  const std::vector<uint32_t> text = {'a', 'b', 'f', 'f', 'y', 'x'};
  const struct {
    const char* what;
    std::vector<PositionedGlyph> glyphs;
    bool right_to_left;
    bool reads_back;
  } cases[] = {
      {"one glyph, one code point", {glyph(&slot, 1, 0, 1, 1, 0)}, false, true},
      {"two glyphs in text order", {glyph(&slot, 1, 0, 2, 1, 0), glyph(&slot, 2, 0, 2, 1, 1)}, false, true},
      {"a sign drawn before its letter", {glyph(&slot, 2, 0, 2, 1, 1), glyph(&slot, 1, 0, 2, 1, 0)}, false, false},
      {"a ligature", {glyph(&slot, 3, 2, 4, 2, 2)}, false, false},
      {"one glyph for two code points", {glyph(&slot, 1, 0, 2, 2, 0)}, false, false},
      {"a glyph the map gives another text", {glyph(&slot, 4, 4, 5, 1, 4)}, false, false},
      {"the same glyph for the text the map gives", {glyph(&slot, 4, 5, 6, 1, 5)}, false, true},
      {"a glyph the map does not name", {glyph(&slot, 9, 0, 1, 1, 0)}, false, false},
      {"a glyph standing for nothing", {glyph(&slot, 1, 0, 1, 1, 0), glyph(&slot, 2, 0, 1, 0, 0)}, false, false},
      {"a glyph without a slot", {glyph(nullptr, 1, 0, 1, 1, 0)}, false, false},
      {"a cluster beyond the text", {glyph(&slot, 1, 6, 7, 1, 6)}, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reads_back_through_map(c.glyphs.data(), c.glyphs.size(), text, c.right_to_left), c.reads_back)
        << c.what;
  EXPECT_FALSE(reads_back_through_map(nullptr, 0, text, false));
}

// In right-to-left clusters the letters may come last first and marks may be drawn before their
// letter in any order among themselves. Every code point still has to be covered, with each map
// text matching its glyph's share, and a ligature or left-to-right letter order fails.
TEST(ClusterReadBack, RightToLeftLettersMayCarryTheirMarksButNoLigature) {
  FontSlot slot;
  // 1 SHIN, 2 QAMATS, 3 SHIN DOT, 4 SHIN with its dot, 5 LAMED, 6 ALEF,
  // 7 the lam-alef ligature, 8 stands for LAMED elsewhere.
  slot.glyph_text = {{1, {0x5E9}},         {2, {0x5B8}},         {3, {0x5C1}}, {4, {0x5E9, 0x5C1}},
                     {5, {0x644}},         {6, {0x627}},         {7, {0x644, 0x627}}, {8, {0x5DC}}};
  // SHIN QAMATS SHIN-DOT | LAM ALEF | SHIN
  const std::vector<uint32_t> text = {0x5E9, 0x5B8, 0x5C1, 0x644, 0x627, 0x5E9};
  // Mask 0b101 over cluster 0 gives glyph 4 the SHIN and SHIN DOT at indices 0 and 2, leaving
  // QAMATS to glyph 2. Mask 0b001 gives it only the SHIN, shorter than its two-code-point map
  // text, so that case fails.
  const struct {
    const char* what;
    std::vector<PositionedGlyph> glyphs;  // visual order: the last letter first
    bool reads_back;
  } cases[] = {
      {"a letter and its marks, marks drawn first", {glyph(&slot, 3, 0, 3, 1, 2), glyph(&slot, 2, 0, 3, 1, 1),
                                                     glyph(&slot, 1, 0, 3, 1, 0)}, true},
      {"marks in another order among themselves", {glyph(&slot, 2, 0, 3, 1, 1), glyph(&slot, 3, 0, 3, 1, 2),
                                                   glyph(&slot, 1, 0, 3, 1, 0)}, true},
      {"a letter with its dot in one glyph, then a mark", {glyph(&slot, 2, 0, 3, 1, 1), masked(&slot, 4, 0, 3, 0b101)},
       true},
      {"two letters in the order drawn", {glyph(&slot, 6, 3, 5, 1, 4), glyph(&slot, 5, 3, 5, 1, 3)}, true},
      {"two letters in text order from the left", {glyph(&slot, 5, 3, 5, 1, 3), glyph(&slot, 6, 3, 5, 1, 4)}, false},
      {"a ligature of two letters", {glyph(&slot, 7, 3, 5, 2, 3)}, false},
      {"a mark left out", {glyph(&slot, 3, 0, 3, 1, 2), glyph(&slot, 1, 0, 3, 1, 0)}, false},
      {"a glyph whose map text is another letter", {glyph(&slot, 8, 5, 6, 1, 5)}, false},
      {"a map text longer than the glyph's share", {masked(&slot, 4, 0, 3, 0b001)}, false},
      {"one letter", {glyph(&slot, 1, 5, 6, 1, 5)}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reads_back_through_map(c.glyphs.data(), c.glyphs.size(), text, true), c.reads_back) << c.what;
}

// Clusters are gathered in text order with repeats merged, and each kept code point becomes
// big-endian UTF-16 hex after FEFF inside angle brackets. When nothing is kept the value is the
// empty string, not a bare byte order mark.
TEST(ClusterReadBack, ActualTextIsUtf16InHexWithItsByteOrderMark) {
  // Indices 5 to 7 hold a lone surrogate, U+0000 and 0x110000, all dropped. U+1F600 at index 4
  // becomes the pair D83D DE00, and the cluster {10, 14} keeps only the one code point at index
  // 10.
  const std::vector<uint32_t> text = {'f', 'f', 0x915, 0x93F, 0x1F600, 0xD800, 0, 0x110000, '(', ')', '\\'};
  const struct {
    const char* what;
    std::vector<ClusterRange> clusters;
    std::string value;
  } cases[] = {
      {"a ligature", {{0, 2}}, "<FEFF00660066>"},
      {"clusters given right to left come in text order", {{2, 4}, {0, 2}}, "<FEFF006600660915093F>"},
      {"a cluster named by each of its glyphs comes once", {{2, 4}, {2, 4}}, "<FEFF0915093F>"},
      {"outside the basic plane: a surrogate pair", {{4, 5}}, "<FEFFD83DDE00>"},
      {"a lone surrogate, U+0000 and values beyond Unicode are left out", {{4, 8}}, "<FEFFD83DDE00>"},
      {"string syntax is only ever hexadecimal digits", {{8, 11}}, "<FEFF00280029005C>"},
      {"nothing left", {{5, 8}}, ""},
      {"no cluster", {}, ""},
      {"a cluster past the text's end", {{10, 14}}, "<FEFF005C>"},
  };
  for (const auto& c : cases) EXPECT_EQ(actual_text_string(text, c.clusters), c.value) << c.what;
}

}  // namespace


// Lines whose glyphs do not simply run left to right: vertical columns of an
// Identity-V font, mirrored glyphs set one by one, right-to-left letters
// drawn leftward. Each comes out as one line in reading order, with spaces
// and new lines only where the gaps are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/page_text.h"
#include "content_fixture.h"

using namespace ZelExtract;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// A composite font over a ToUnicode CMap that maps the codes 0041..0046 to
// "A".."F" and 0001..0003 to Hebrew alef, bet, gimel; /DW 500 for the
// horizontal one.
std::string type0_fonts() {
  return "100 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Column /Encoding /Identity-V"
         " /DescendantFonts [101 0 R] /ToUnicode 102 0 R >>\nendobj\n"
         "101 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Column /DW 1000"
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>\nendobj\n"
         "102 0 obj\n<< /Length # >>\nstream\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
         "1 beginbfrange <0041> <0046> <0041> endbfrange\n"
         "3 beginbfchar <0001> <05D0> <0002> <05D1> <0003> <05D2> endbfchar\n"
         "endstream\nendobj\n"
         "103 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Hebrew /Encoding /Identity-H"
         " /DescendantFonts [104 0 R] /ToUnicode 102 0 R >>\nendobj\n"
         "104 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hebrew /DW 500"
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>\nendobj\n"
         "105 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
}

const char* kResources = "<< /Font << /V 100 0 R /H 103 0 R /F1 105 0 R >> >>";

PageText page_of(const std::string& content) {
  auto doc = pages_doc({TestPage{kResources, content}}, type0_fonts());
  return build_page_text(*doc, 0);
}

std::vector<std::string> line_texts(const PageText& page) {
  std::vector<std::string> lines;
  for (const ZelTextBlock& block : page.blocks) {
    for (const ZelTextLine& line : block.lines) {
      std::vector<ZelTextChar> chars(line.chars.begin(), line.chars.end());
      lines.push_back(zeltest::chars_text(chars));
    }
  }
  return lines;
}

// The x extent of a character's quad.
std::pair<float, float> x_extent(const ZelTextChar& ch) {
  float lo = ch.quad[0], hi = ch.quad[0];
  for (int k = 2; k < 8; k += 2) {
    lo = std::min(lo, ch.quad[static_cast<size_t>(k)]);
    hi = std::max(hi, ch.quad[static_cast<size_t>(k)]);
  }
  return {lo, hi};
}

// Each synthetic space of the line lies between its two neighbours.
void expect_spaces_between_neighbours(const ZelTextLine& line) {
  for (size_t i = 0; i < line.chars.size(); ++i) {
    if (!line.chars[i].synthetic) continue;
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, line.chars.size());
    const auto space = x_extent(line.chars[i]);
    const auto before = x_extent(line.chars[i - 1]);
    const auto after = x_extent(line.chars[i + 1]);
    const float left = std::min(before.second, after.second);
    const float right = std::max(before.first, after.first);
    EXPECT_NEAR(space.first, left, 1e-3) << "space " << i;
    EXPECT_NEAR(space.second, right, 1e-3) << "space " << i;
  }
}

}  // namespace

TEST(WritingDirection, IdentityVColumnIsOneLineTopToBottom) {
  // Glyphs of 20 (one em) down the column; "E" by a string of its own, then
  // a gap of half an em (still the column), then "F" three ems lower.
  const PageText page = page_of(
      "BT /V 20 Tf 1 0 0 1 300 700 Tm <0041004200430044> Tj <0045> Tj 1 0 0 1 300 590 Tm <0046> Tj"
      " 1 0 0 1 300 510 Tm <0041> Tj 1 0 0 1 270 700 Tm <00420043> Tj ET");
  EXPECT_EQ(line_texts(page), (std::vector<std::string>{"ABCDEF", "A", "BC"}));
  const ZelTextLine& column = page.blocks[0].lines[0];
  EXPECT_EQ(column.wmode, 1);
  for (size_t i = 1; i < column.chars.size(); ++i) {
    EXPECT_LT(column.chars[i].origin[1], column.chars[i - 1].origin[1]) << i;
  }
  // Three ems further down, and the next column one and a half ems to the
  // left, are new lines of the block.
  EXPECT_EQ(page.blocks.size(), 1u);
  EXPECT_EQ(text_page_to_plain(page), "ABCDEF\nA\nBC");
}

TEST(WritingDirection, MirroredGlyphsSetOneByOneJoinOneLine) {
  // Each glyph flipped by a -1 0 0 1 text matrix at the right end of its
  // own cell, the cells set left to right: the glyphs advance against the
  // line's direction (-1, 0). "Wether" then, after a gap, "it".
  std::string content = "BT /F1 20 Tf";
  float x = 100.f;
  const std::pair<char, float> glyphs[] = {{'W', 0.944f}, {'e', 0.556f}, {'t', 0.278f}, {'h', 0.556f},
                                           {'e', 0.556f},  {'r', 0.333f}, {' ', 0.278f}, {'i', 0.222f},
                                           {'t', 0.278f}};
  for (const auto& [c, width] : glyphs) {
    x += width * 20.f;
    if (c != ' ') content += " -1 0 0 1 " + std::to_string(x) + " 500 Tm (" + std::string(1, c) + ") Tj";
  }
  content += " ET";
  const PageText page = page_of(content);
  EXPECT_EQ(line_texts(page), (std::vector<std::string>{"Wether it"}));
  const ZelTextLine& line = page.blocks[0].lines[0];
  EXPECT_FLOAT_EQ(line.dir[0], -1.f);
  ASSERT_EQ(line.chars.size(), 9u);
  EXPECT_EQ(line.chars[6].synthetic, 1);
  expect_spaces_between_neighbours(line);
}

TEST(WritingDirection, HebrewDrawnLeftwardKeepsItsSpacesBetweenTheLetters) {
  // Letters of 5 (half an em at 10) placed right to left: 12 apart, a gap of
  // 0.7 em before each; then a word whose letters touch.
  const PageText page = page_of(
      "BT /H 10 Tf 1 0 0 1 300 500 Tm <0001> Tj 1 0 0 1 288 500 Tm <0002> Tj"
      " 1 0 0 1 276 500 Tm <0003> Tj"
      " 1 0 0 1 300 400 Tm <0001> Tj 1 0 0 1 295 400 Tm <0002> Tj 1 0 0 1 290 400 Tm <0003> Tj ET");
  EXPECT_EQ(line_texts(page), (std::vector<std::string>{"\u05D0 \u05D1 \u05D2", "\u05D0\u05D1\u05D2"}));
  expect_spaces_between_neighbours(page.blocks[0].lines[0]);
  EXPECT_EQ(text_page_to_plain(page), "\u05D0 \u05D1 \u05D2\n\u05D0\u05D1\u05D2");
}

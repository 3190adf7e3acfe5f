#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "content/text_page.h"
#include "font_name_fixture.h"

using namespace ZelExtract;

namespace {

struct Style {
  float size = 10.f;
  int32_t dir = 0;
  bool first = true;
  std::string font = "F";
  int32_t color = 0;
  uint8_t bold = 0;
  int32_t wmode = 0;
  uint32_t actual_text = 0;
  float spacing = 0.f;  // character spacing before the glyph, in units of its size
};

// Drives a text page the way the content interpreter does: one code point
// at a time with an upright matrix of the given size at (x, y).
struct Pen {
  ZelTextPage page = init_text_page();
  Pen() { begin_text_page(page, 600.f, 800.f); }

  void glyph(int32_t cp, float x, float y, float width = 0.5f, const Style& st = {}) {
    glyph_m(cp, {st.size, 0.f, 0.f, st.size, x, y}, width, st);
  }
  void glyph_m(int32_t cp, const ZelTextMatrix& trm, float width, const Style& st = {}) {
    ZelGlyphStyle style;
    style.font_name = zeltest::font_name(st.font);
    style.font_size = st.size;
    style.color = st.color;
    style.bold = st.bold;
    style.wmode = st.wmode;
    style.direction = st.dir;
    style.actual_text = st.actual_text;
    style.spacing_before = st.spacing;
    add_text_char(page, cp, width, trm, style, st.first);
  }
  // A run of left-to-right glyphs of width 0.5 placed edge to edge.
  void word(const std::u32string& text, float x, float y) {
    for (char32_t c : text) {
      glyph(static_cast<int32_t>(c), x, y);
      x += 5.f;
    }
  }
};

std::u32string cps(const ZelTextLine& line) {
  std::u32string s;
  for (const ZelTextChar& ch : line.chars) s += static_cast<char32_t>(ch.cp);
  return s;
}

std::u32string all_cps(const ZelTextPage& page) {
  std::u32string s;
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines) s += cps(line);
  return s;
}

size_t line_count(const ZelTextPage& page) {
  size_t n = 0;
  for (const auto& block : page.blocks) n += block.lines.size();
  return n;
}

size_t line_count(const PageText& page) {
  size_t n = 0;
  for (const auto& block : page.blocks) n += block.lines.size();
  return n;
}

// A run drawn as cairo draws right-to-left text: its glyphs (one size wide)
// in logical order, each to the left of the one before, from `right` on.
void leftward(Pen& pen, const std::u32string& text, float right, float y = 0.f, int32_t dir = 1) {
  for (char32_t c : text) {
    right -= 10.f;
    pen.glyph(static_cast<int32_t>(c), right, y, 1.f, {.dir = dir});
  }
}

// A run drawn in visual order, glyphs one size wide, from `left` on.
void rightward(Pen& pen, const std::u32string& visual, float left, float y = 0.f, int32_t dir = 0) {
  for (char32_t c : visual) {
    pen.glyph(static_cast<int32_t>(c), left, y, 1.f, {.dir = dir});
    left += 10.f;
  }
}

std::vector<int32_t> levels_of(const ZelTextLine& line) {
  std::vector<int32_t> levels;
  for (const ZelTextChar& ch : line.chars) levels.push_back(ch.bidi);
  return levels;
}

}  // namespace

// ---------------------------------------------------------------- model

TEST(TextPageModel, CharacterTests) {
  struct Case {
    int32_t cp;
    bool hyphen, letter_like, bullet;
  };
  const Case cases[] = {
      {0x0020, false, false, false}, {0x002D, true, true, false},  {0x00AD, true, true, false},
      {0x002A, false, true, true},   {0x0041, false, true, false}, {-5, false, true, false},
      {0x06FF, false, true, false},  {0x0700, false, false, false}, {0x2000, false, true, false},
      {0x2022, false, true, true},   {0x2015, true, true, false},  {0x20CF, false, true, false},
      {0x20D0, false, false, false}, {0x2212, true, false, false}, {0xFE63, true, false, false},
      {0xFF0D, true, false, false},  {0xFFFD, false, false, true}, {0x4E00, false, false, false},
      {0xFFFF, false, false, false},
      // Beyond U+FFFF every character is letter-like: a math letter, an
      // emoji, an ideograph of Extension B.
      {0x10000, false, true, false}, {0x1D45F, false, true, false}, {0x1F449, false, true, true},
      {0x1F44A, false, true, false}, {0x20000, false, true, false}, {0x10FFFF, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(is_hyphen_char(c.cp), c.hyphen);
    EXPECT_EQ(is_letter_like_char(c.cp), c.letter_like);
    EXPECT_EQ(is_bullet_char(c.cp), c.bullet);
  }
  int bullets = 0, hyphens = 0;
  for (int32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    bullets += is_bullet_char(cp);
    hyphens += is_hyphen_char(cp);
  }
  EXPECT_EQ(bullets, 53);
  EXPECT_EQ(hyphens, 11);
}

TEST(TextPageModel, BeginResetsStateButKeepsOptions) {
  Pen pen;
  pen.page.keep_ligatures = true;
  pen.glyph('a', 0, 0);
  pen.glyph('-', 5, 0);
  begin_text_page(pen.page, 300.f, 400.f);
  EXPECT_TRUE(pen.page.blocks.empty());
  EXPECT_EQ(pen.page.last_cp, 32);
  EXPECT_TRUE(pen.page.last_dropped);
  EXPECT_EQ(pen.page.prev_line_block, -1);
  EXPECT_TRUE(pen.page.keep_ligatures);
  PageText done = finish_text_page(pen.page);
  EXPECT_TRUE(done.blocks.empty());
  EXPECT_EQ(done.rect, (std::array<float, 4>{0.f, 0.f, 300.f, 400.f}));
  EXPECT_EQ(text_page_to_plain(done), "");
}

// ---------------------------------------------------------------- intake

TEST(TextPageIntake, LigaturesPresentationFormsAndSpaces) {
  struct Case {
    int32_t cp;
    bool keep_ligatures, keep_whitespace;
    std::u32string expected;
  };
  const Case cases[] = {
      {0xFB00, false, false, U"ff"},
      {0xFB01, false, false, U"fi"},
      {0xFB01, true, false, U"\uFB01"},
      {0xFB03, false, false, U"ffi"},
      {0xFB04, false, false, U"ffl"},
      {0xFB05, false, false, U"st"},
      {0xFB06, false, false, U"st"},
      {0xFEFC, false, false, U"\u0644\u0627"},  // lam-alef final form
      {0xFEFC, true, false, U"\uFEFC"},
      {0xFB20, false, false, U"\u05E2"},         // wide ayin, a one-piece mapping
      {0x00A0, false, false, U" "},
      {0x00A0, false, true, U"\u00A0"},
      {0x0009, false, false, U" "},
      {0x2003, false, false, U" "},
      {0x3000, false, false, U" "},
      {0x200B, false, false, U"\u200B"},         // zero width space is not space-like
      {0x000A, false, false, U""},
      {0x000D, false, false, U""},
      {-1, false, false, U""},
      {0xFB1D, false, false, U"\u05D9\u05B4"},   // canonical mapping, also expanded
      {0xFE82, false, false, U"\u0622"},
      {0xFEFF, false, false, U"\uFEFF"},         // past the presentation forms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    Pen pen;
    pen.page.keep_ligatures = c.keep_ligatures;
    pen.page.keep_whitespace = c.keep_whitespace;
    pen.page.detect_duplicates = false;
    pen.glyph(c.cp, 0, 0);
    EXPECT_EQ(all_cps(pen.page), c.expected);
  }
}

TEST(TextPageIntake, LongestDecompositionArrivesWhole) {
  Pen pen;
  pen.glyph(0xFDFA, 0, 0, 3.f);
  const std::u32string text = all_cps(pen.page);
  ASSERT_EQ(text.size(), 18u);
  EXPECT_EQ(text.front(), U'\u0635');
  EXPECT_EQ(line_count(pen.page), 1u);
}

TEST(TextPageIntake, LigaturePiecesFollowTheFirstAtItsEnd) {
  Pen pen;
  pen.glyph(0xFB01, 0, 0, 0.6f);
  ASSERT_EQ(line_count(pen.page), 1u);
  const ZelTextLine& line = pen.page.blocks[0].lines[0];
  ASSERT_EQ(cps(line), U"fi");
  // "f" carries the glyph's width, "i" sits at its end with none.
  EXPECT_FLOAT_EQ(line.chars[0].quad[2], 6.f);
  EXPECT_FLOAT_EQ(line.chars[1].origin[0], 6.f);
  EXPECT_FLOAT_EQ(line.chars[1].quad[0], 6.f);
  EXPECT_FLOAT_EQ(line.chars[1].quad[2], 6.f);
  EXPECT_FLOAT_EQ(line.chars[1].quad[1], 8.f);   // ascent 0.8 at size 10
  EXPECT_FLOAT_EQ(line.chars[1].quad[5], -2.f);  // descent -0.2
}

// ---------------------------------------------------------------- placement

TEST(TextPagePlacement, GapsAlongTheLine) {
  // "A" at x 0 ends at x 5 (width 0.5, size 10); along = (x - 5) / 10.
  struct Case {
    float x;
    int32_t first_cp;
    size_t lines;
    std::u32string text;
  };
  const Case cases[] = {
      {6.f, 'A', 1, U"AB"},           // along 0.1
      {7.f, 'A', 1, U"A B"},          // along 0.2: synthetic space
      {12.9f, 'A', 1, U"A B"},        // along 0.79
      {13.f, 'A', 2, U"AB"},          // along 0.8: new line
      {14.f, 'A', 2, U"AB"},          // along 0.9
      {4.f, 'A', 1, U"AB"},           // along -0.1
      {0.f, 'A', 1, U"AB"},           // along -0.5: overlap stays
      // Drawn before "A", against the line's direction: "B" ends at x + 5,
      // measured from the start of "A".
      {-4.f, 'A', 1, U"AB"},          // ends 0.1 past it
      {-5.f, 'A', 1, U"AB"},          // ends where it starts
      {-7.f, 'A', 1, U"A B"},         // 0.2 before it: synthetic space
      {-12.9f, 'A', 1, U"A B"},       // 0.79 before it
      {-13.1f, 'A', 2, U"AB"},        // 0.81 before it: new line
      {-30.f, 'A', 2, U"AB"},
      {7.f, 0x4E00, 1, U"\u4E00B"},   // no word gap after an ideograph
      {7.f, 0x1D45F, 1, U"\U0001D45F B"},  // a math letter beyond U+FFFF is a letter
      {7.f, 0x1F600, 1, U"\U0001F600 B"},  // and so is an emoji
      {7.f, 0x06FF, 1, U"\u06FF B"},  // letter-like up to U+06FF
      {7.f, ' ', 1, U" B"},           // none after a space
      {7.f, 0x2014, 1, U"\u2014 B"},  // general punctuation is letter-like
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    SCOPED_TRACE(c.first_cp);
    Pen pen;
    pen.glyph(c.first_cp, 0, 0);
    pen.glyph('B', c.x, 0);
    EXPECT_EQ(pen.page.blocks.size(), 1u);
    EXPECT_EQ(line_count(pen.page), c.lines);
    EXPECT_EQ(all_cps(pen.page), c.text);
  }
}

TEST(TextPagePlacement, SyntheticSpaceRecord) {
  Pen pen;
  pen.glyph('A', 0, 0);
  pen.glyph('B', 7, 0, 0.5f, {.color = 0x112233, .bold = 1});
  const ZelTextLine& line = pen.page.blocks[0].lines[0];
  ASSERT_EQ(cps(line), U"A B");
  const ZelTextChar& space = line.chars[1];
  EXPECT_EQ(space.synthetic, 1);
  EXPECT_EQ(line.chars[0].synthetic, 0);
  EXPECT_EQ(space.color, 0x112233);  // styled like the piece after it
  EXPECT_EQ(space.bold, 1);
  EXPECT_FLOAT_EQ(space.origin[0], 5.f);
  EXPECT_EQ(space.quad, (std::array<float, 8>{5, 8, 7, 8, 5, -2, 7, -2}));
}

TEST(TextPagePlacement, NoSyntheticSpaceWhenSwitchedOffOrVertical) {
  Pen off;
  off.page.no_space_insertion = true;
  off.glyph('A', 0, 0);
  off.glyph('B', 7, 0);
  EXPECT_EQ(all_cps(off.page), U"AB");

  // Vertical: the matrix origin is the glyph's end; the next glyph starts
  // 2 units below the previous end (along 0.2).
  Pen vertical;
  vertical.glyph('A', 0, 100, 0.5f, {.wmode = 1});
  vertical.glyph('B', 0, 93, 0.5f, {.wmode = 1});
  EXPECT_EQ(line_count(vertical.page), 1u);
  EXPECT_EQ(all_cps(vertical.page), U"AB");
}

TEST(TextPagePlacement, LinesAndBlocksAcrossTheLine) {
  struct Case {
    const char* name;
    int32_t first_cp;
    float x, y;
    size_t blocks, lines;
  };
  const Case cases[] = {
      {"perp 1.2 below", 'A', 0.f, -12.f, 1, 2},
      {"perp 1.2 and indented", 'A', 1.f, -12.f, 2, 2},
      {"perp 1.2, indented, after a bullet line", 0x2022, 1.f, -12.f, 1, 2},
      {"perp 0.8", 'A', 0.f, -8.f, 1, 2},
      {"perp 1.5", 'A', 0.f, -15.f, 1, 2},
      {"perp 2.0", 'A', 0.f, -20.f, 2, 2},
      {"perp 2.0 after a bullet", 0x2022, 0.f, -20.f, 2, 2},
      {"perp 0.7 is the same line", 'A', 6.f, -7.f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen;
    pen.glyph(c.first_cp, 0, 0);
    pen.glyph('B', c.x, c.y);
    EXPECT_EQ(pen.page.blocks.size(), c.blocks);
    EXPECT_EQ(line_count(pen.page), c.lines);
  }
}

TEST(TextPagePlacement, IndentIsMeasuredFromTheLineStart) {
  Pen pen;
  pen.word(U"Ab", 0, 0);      // the line starts at x 0
  pen.glyph('c', 0.25f, -12);  // 0.25 to its right: a new line
  pen.glyph('d', 0.75f, -24);  // 0.5 right of the line "c" starts: a new line
  pen.glyph('e', 2.f, -36);    // 1.25 right of the line "d" starts: a new block
  ASSERT_EQ(pen.page.blocks.size(), 2u);
  EXPECT_EQ(pen.page.blocks[0].lines.size(), 3u);
  EXPECT_EQ(cps(pen.page.blocks[1].lines[0]), U"e");
}

TEST(TextPagePlacement, DirectionChangeOpensBlock) {
  Pen pen;
  pen.glyph('A', 0, 0);
  pen.glyph_m('B', {0.f, 10.f, -10.f, 0.f, 5.f, 0.f}, 0.5f);  // rotated a quarter turn
  pen.glyph_m('C', {0.f, 10.f, -10.f, 0.f, 5.f, 5.f}, 0.5f);  // continues the rotated line
  ASSERT_EQ(pen.page.blocks.size(), 2u);
  EXPECT_EQ(cps(pen.page.blocks[1].lines[0]), U"BC");
  EXPECT_FLOAT_EQ(pen.page.blocks[1].lines[0].dir[0], 0.f);
  EXPECT_FLOAT_EQ(pen.page.blocks[1].lines[0].dir[1], 1.f);

  Pen modes;
  modes.glyph('A', 0, 0);
  modes.glyph('B', 5, 0, 0.5f, {.wmode = 1});
  EXPECT_EQ(modes.page.blocks.size(), 2u);
}

TEST(TextPagePlacement, MarksAttachToThePreviousCharacter) {
  Pen pen;
  pen.glyph('e', 0, 0);
  pen.glyph(0x0301, 1, 0, 0.3f);  // drawn back over the "e", Mn
  const ZelTextLine& line = pen.page.blocks[0].lines[0];
  ASSERT_EQ(cps(line), U"e\u0301");
  const ZelTextChar& mark = line.chars[1];
  EXPECT_FLOAT_EQ(mark.origin[0], 5.f);
  EXPECT_EQ(mark.quad, (std::array<float, 8>{5, 8, 5, 8, 5, -2, 5, -2}));
  // The next letter is measured from the end of the "e", not of the mark.
  pen.glyph('x', 5, 0);
  EXPECT_EQ(cps(line), U"e\u0301x");
}

TEST(TextPagePlacement, CharacterSpacingMakesNoWordGap) {
  // "A" at x 0 ends at x 5 (width 0.5, size 10); "B" stands `spacing` (in
  // units of the size) further, plus a gap of its own.
  struct Case {
    float spacing;
    float gap;
    size_t lines;
    std::u32string text;
  };
  const Case cases[] = {
      {0.15f, 0.f, 1, U"AB"},   // letter-spaced: no word gap
      {0.3f, 0.f, 1, U"AB"},
      {1.f, 0.f, 1, U"AB"},     // as wide as the size: still one word, one line
      {-0.2f, 0.f, 1, U"AB"},   // tightened
      {0.3f, 0.3f, 1, U"A B"},  // a move between words still separates them
      {1.f, 0.3f, 1, U"A B"},
      {0.3f, 0.9f, 2, U"AB"},   // and a move as far as a new line is one
      {0.f, 0.3f, 1, U"A B"},   // without spacing as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    SCOPED_TRACE(c.gap);
    Pen pen;
    pen.glyph('A', 0, 0);
    pen.glyph('B', 5.f + 10.f * (c.spacing + c.gap), 0, 0.5f, {.spacing = c.spacing});
    EXPECT_EQ(line_count(pen.page), c.lines);
    EXPECT_EQ(all_cps(pen.page), c.text);
  }
  // The spacing runs along the glyph's writing vector: scaled and turned
  // with the matrix as the advance is.
  Pen turned;
  turned.glyph_m('A', {0.f, 10.f, -10.f, 0.f, 50.f, 0.f}, 0.5f);
  turned.glyph_m('B', {0.f, 10.f, -10.f, 0.f, 50.f, 9.f}, 0.5f, {.spacing = 0.4f});
  EXPECT_EQ(all_cps(turned.page), U"AB");
}

TEST(TextPagePlacement, AMarkWithItsOwnAdvanceMovesTheLettersEnd) {
  // "a" ends at x 5; the acute set there has an advance of 0.3 of its own,
  // and "b" follows it at x 8.
  Pen pen;
  pen.glyph('a', 0, 0);
  pen.glyph(0x0301, 5, 0, 0.3f);
  pen.glyph('b', 8, 0);
  EXPECT_EQ(all_cps(pen.page), U"a\u0301b");
  // A real gap after the mark still separates words.
  Pen gap;
  gap.glyph('a', 0, 0);
  gap.glyph(0x0301, 5, 0, 0.3f);
  gap.glyph('b', 11, 0);
  EXPECT_EQ(all_cps(gap.page), U"a\u0301 b");
  // "e" and its acute drawn twice for fake bold, the copy a little to the
  // right, then "x" after the copy's mark.
  Pen bold;
  bold.glyph('e', 0, 0);
  bold.glyph(0x0301, 5, 0, 0.3f);
  bold.glyph('e', 0.3f, 0);
  bold.glyph(0x0301, 5.3f, 0, 0.3f);
  bold.glyph('x', 8.3f, 0);
  EXPECT_EQ(all_cps(bold.page), U"e\u0301x");
}

TEST(TextPagePlacement, MarkWithoutALineStandsOnItsOwn) {
  Pen pen;
  pen.glyph(0x0301, 20, 0, 0.3f);
  ASSERT_EQ(pen.page.blocks.size(), 1u);
  const ZelTextChar& mark = pen.page.blocks[0].lines[0].chars[0];
  EXPECT_FLOAT_EQ(mark.origin[0], 20.f);
  EXPECT_FLOAT_EQ(mark.quad[2], 23.f);
}

// ---------------------------------------------------------------- duplicates

TEST(TextPageDuplicates, OverprintedGlyphRecoloursAndBolds) {
  Pen pen;
  pen.word(U"AB", 0, 0);
  pen.glyph('A', 0.5f, 0, 0.5f, {.color = 0xFF0000});  // 0.05 size away
  ASSERT_EQ(all_cps(pen.page), U"AB");
  const ZelTextChar& a = pen.page.blocks[0].lines[0].chars[0];
  EXPECT_EQ(a.color, 0xFF0000);
  EXPECT_EQ(a.bold, 1);
  EXPECT_EQ(pen.page.blocks[0].lines[0].chars[1].bold, 0);
}

TEST(TextPageDuplicates, WhatIsNotADuplicate) {
  struct Case {
    const char* name;
    float x, y;
    std::string font;
  };
  const Case cases[] = {
      {"another font", 0.f, 0.f, "G"},
      {"a tenth of the size away in x", 1.f, 0.f, "F"},
      {"a tenth of the size away in y", 0.f, 1.f, "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen;
    pen.word(U"AB", 0, 0);
    pen.glyph('A', c.x, c.y, 0.5f, {.font = c.font, .color = 0xFF0000});
    EXPECT_EQ(pen.page.blocks[0].lines[0].chars[0].color, 0);
    EXPECT_EQ(all_cps(pen.page), U"ABA");
  }
}

TEST(TextPageDuplicates, SpaceTakesBoldOnlyFromBoldNeighbours) {
  for (uint8_t neighbour_bold : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(neighbour_bold));
    Pen pen;
    pen.glyph('A', 0, 0, 0.5f, {.bold = neighbour_bold});
    pen.glyph(' ', 5, 0);
    pen.glyph('B', 10, 0);
    pen.glyph(' ', 5, 0, 0.5f, {.color = 0x00FF00});
    const ZelTextLine& line = pen.page.blocks[0].lines[0];
    ASSERT_EQ(cps(line), U"A B");
    EXPECT_EQ(line.chars[1].color, 0x00FF00);
    EXPECT_EQ(line.chars[1].bold, neighbour_bold);
  }
}

TEST(TextPageDuplicates, EveryPieceOfARepeatedLigatureIsDropped) {
  Pen pen;
  pen.glyph(0xFB01, 0, 0, 0.6f);
  pen.glyph(0xFB01, 0, 0, 0.6f);
  EXPECT_EQ(all_cps(pen.page), U"fi");
  // A later glyph that is no duplicate takes its pieces again.
  pen.glyph(0xFB02, 6, 0, 0.6f);
  EXPECT_EQ(all_cps(pen.page), U"fifl");
}

TEST(TextPageDuplicates, MarksGoWithTheirLetters) {
  // A mark drawn as a glyph of no advance back over its letter is set at the
  // letter's end. The same mark on the next letter may be drawn within a
  // tenth of its size of that place: it is no copy. A letter drawn again
  // takes the marks drawn on it along.
  struct Glyph {
    int32_t cp;
    float x, width;
  };
  const struct {
    const char* name;
    std::vector<Glyph> glyphs;
    std::u32string text;
  } cases[] = {
      {"the same mark on two letters", {{'a', 0, 0.5f}, {0x301, 4.6f, 0}, {'b', 5, 0.5f}, {0x301, 5.3f, 0}},
       U"a\u0301b\u0301"},
      {"two marks on one letter", {{'a', 0, 0.5f}, {0x301, 4.6f, 0}, {0x302, 4.6f, 0}}, U"a\u0301\u0302"},
      {"a letter and its mark drawn again",
       {{'e', 0, 0.5f}, {0x301, 4.6f, 0}, {'e', 0.3f, 0.5f}, {0x301, 4.9f, 0}, {'x', 5, 0.5f}}, U"e\u0301x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen;
    for (const Glyph& g : c.glyphs) pen.glyph(g.cp, g.x, 0, g.width);
    EXPECT_EQ(all_cps(pen.page), c.text);
  }
}

TEST(TextPageDuplicates, FollowUpBeforeAnyGlyphIsDropped) {
  Pen on;
  on.glyph('x', 0, 0, 0.f, {.first = false});
  EXPECT_TRUE(on.page.blocks.empty());

  Pen off;
  off.page.detect_duplicates = false;
  off.glyph('x', 0, 0, 0.f, {.first = false});
  EXPECT_EQ(all_cps(off.page), U"x");
}

TEST(TextPageDuplicates, RepeatedGlyphDroppedEvenWithoutDetection) {
  Pen pen;
  pen.page.detect_duplicates = false;
  pen.glyph('A', 0, 0);
  pen.glyph('A', 0.5f, 0, 0.5f, {.color = 0xFF0000});
  ASSERT_EQ(all_cps(pen.page), U"A");
  EXPECT_EQ(pen.page.blocks[0].lines[0].chars[0].color, 0);
  EXPECT_EQ(pen.page.blocks[0].lines[0].chars[0].bold, 0);
  // Not the same code point: kept.
  pen.glyph('B', 0.5f, 0);
  EXPECT_EQ(all_cps(pen.page), U"AB");
}

// ---------------------------------------------------------------- right to left

TEST(TextPageRightToLeft, PlacementDirections) {
  // Drawn leftward, each glyph's end meets the previous one's start.
  Pen leftward;
  leftward.glyph(0x05D0, 100, 0, 1.f, {.dir = 1});
  leftward.glyph(0x05D1, 90, 0, 1.f, {.dir = 1});
  leftward.glyph(0x05D2, 80, 0, 1.f, {.dir = 1});
  ASSERT_EQ(line_count(leftward.page), 1u);
  for (const ZelTextChar& ch : leftward.page.blocks[0].lines[0].chars) EXPECT_EQ(ch.bidi, 1);

  // Drawn rightward in visual order.
  Pen rightward;
  rightward.glyph(0x05D2, 80, 0, 1.f, {.dir = 1});
  rightward.glyph(0x05D1, 90, 0, 1.f, {.dir = 1});
  rightward.glyph(0x05D0, 100, 0, 1.f, {.dir = 1});
  ASSERT_EQ(line_count(rightward.page), 1u);
  const auto& chars = rightward.page.blocks[0].lines[0].chars;
  EXPECT_EQ(chars[0].bidi, 1);
  EXPECT_EQ(chars[1].bidi, 3);
  EXPECT_EQ(chars[2].bidi, 3);
}

TEST(TextPageRightToLeft, HebrewComesOutInLogicalOrder) {
  for (bool drawn_leftward : {true, false}) {
    SCOPED_TRACE(drawn_leftward);
    Pen pen;
    const int32_t word[] = {0x05D0, 0x05D1, 0x05D2};  // logical order
    for (int i = 0; i < 3; ++i) {
      const float x = drawn_leftward ? 100.f - 10.f * i : 80.f + 10.f * i;
      pen.glyph(word[drawn_leftward ? i : 2 - i], x, 0, 1.f, {.dir = 1});
    }
    PageText done = finish_text_page(pen.page);
    EXPECT_EQ(text_page_to_plain(done), "\u05D0\u05D1\u05D2");
    for (const ZelTextChar& ch : done.blocks[0].lines[0].chars) EXPECT_EQ(ch.bidi, 1);
  }
}

TEST(TextPageRightToLeft, LatinInsideHebrewKeepsItsOrder) {
  // The logical line "א ab ג" in a right-to-left paragraph, drawn in
  // visual order from the left: ג, space, a, b, space, א.
  Pen pen;
  struct G {
    int32_t cp, dir;
  };
  const G visual[] = {{0x05D2, 1}, {' ', 1}, {'a', 0}, {'b', 0}, {' ', 0}, {0x05D0, 1}};
  float x = 0.f;
  for (const G& g : visual) {
    pen.glyph(g.cp, x, 0, 1.f, {.dir = g.dir});
    x += 10.f;
  }
  ASSERT_EQ(line_count(pen.page), 1u);
  PageText done = finish_text_page(pen.page);
  EXPECT_EQ(text_page_to_plain(done), "\u05D0 ab \u05D2");
  std::vector<int32_t> levels;
  for (const ZelTextChar& ch : done.blocks[0].lines[0].chars) levels.push_back(ch.bidi);
  EXPECT_EQ(levels, (std::vector<int32_t>{1, 1, 2, 2, 1, 1}));
}

TEST(TextPageRightToLeft, LineIsSortedByLeftEdgeBeforeLevels) {
  // Hebrew drawn out of order on one line: the sort by x decides.
  Pen pen;
  pen.page.no_space_insertion = true;
  pen.glyph(0x05D1, 10, 0, 1.f, {.dir = 1});
  pen.glyph(0x05D2, 0, 0, 1.f, {.dir = 1});
  pen.glyph(0x05D0, 15, 0, 1.f, {.dir = 1});  // half a size right of the last end
  ASSERT_EQ(line_count(pen.page), 1u);
  PageText done = finish_text_page(pen.page);
  EXPECT_EQ(text_page_to_plain(done), "\u05D0\u05D1\u05D2");
}

TEST(TextPageRightToLeft, AttachedCharactersStayWithTheirGlyph) {
  // "\u0633\u0644\u0627\u0645": the middle glyph is the lam-alef ligature, one
  // glyph whose text is lam then alef. Its alef is attached at the glyph's
  // end, where the seen (the previous letter) begins; it must still follow
  // the lam.
  for (bool drawn_leftward : {true, false}) {
    SCOPED_TRACE(drawn_leftward);
    Pen pen;
    struct G {
      int32_t cp;
      float x;
    };
    const G glyphs[] = {{0x0633, 100}, {0x0644, 90}, {0x0645, 80}};
    for (int i = 0; i < 3; ++i) {
      const G& g = glyphs[drawn_leftward ? i : 2 - i];
      pen.glyph(g.cp, g.x, 0, 1.f, {.dir = 1});
      if (g.cp == 0x0644) pen.glyph(0x0627, g.x, 0, 0.f, {.dir = 1, .first = false});
    }
    PageText done = finish_text_page(pen.page);
    EXPECT_EQ(text_page_to_plain(done), "\u0633\u0644\u0627\u0645");
  }

  // A Hebrew letter with a point (a nonspacing mark, attached at the
  // letter's end) followed by the next letter, drawn leftward.
  Pen pointed;
  pointed.glyph(0x05E9, 100, 0, 1.f, {.dir = 1});
  pointed.glyph(0x05C1, 100, 0, 0.f, {.dir = 1});
  pointed.glyph(0x05DC, 90, 0, 1.f, {.dir = 1});
  EXPECT_EQ(text_page_to_plain(finish_text_page(pointed.page)), "\u05E9\u05C1\u05DC");

  // The same letters drawn in visual order from the left, the point drawn
  // ahead of its letter (and so attached at the end of the letter to the
  // left), the letter starting a hair before that end.
  Pen visual;
  visual.glyph(0x05DC, 80, 0, 1.f, {.dir = 1});
  visual.glyph(0x05C1, 90, 0, 0.f, {.dir = 1});
  visual.glyph(0x05E9, 89.99f, 0, 1.f, {.dir = 1});
  ASSERT_EQ(visual.page.blocks[0].lines[0].chars[2].bidi, 3);
  EXPECT_EQ(text_page_to_plain(finish_text_page(visual.page)), "\u05E9\u05C1\u05DC");

  // Drawn in visual order from the left, each letter before its point, the
  // two given by one /ActualText: the point stays with its letter, not with
  // the letter drawn after it.
  Pen sequences;
  sequences.glyph(0x05DC, 80, 0, 1.f, {.dir = 1, .actual_text = 1});
  sequences.glyph(0x05B8, 84, -2, 0.f, {.dir = 1, .actual_text = 1});
  sequences.glyph(0x05E9, 89.99f, 0, 1.f, {.dir = 1, .actual_text = 2});
  sequences.glyph(0x05C1, 98, 0, 0.f, {.dir = 1, .actual_text = 2});
  EXPECT_EQ(text_page_to_plain(finish_text_page(sequences.page)), "\u05E9\u05C1\u05DC\u05B8");
  // Without them the qamats goes with the letter after it, as a point drawn
  // ahead of its letter would.
  Pen ahead;
  ahead.glyph(0x05DC, 80, 0, 1.f, {.dir = 1});
  ahead.glyph(0x05B8, 84, -2, 0.f, {.dir = 1});
  ahead.glyph(0x05E9, 89.99f, 0, 1.f, {.dir = 1});
  ahead.glyph(0x05C1, 98, 0, 0.f, {.dir = 1});
  EXPECT_EQ(text_page_to_plain(finish_text_page(ahead.page)), "\u05E9\u05C1\u05B8\u05DC");

  // A letter and its point drawn as one glyph (whose text is the two), in
  // visual order from the left: the point stays with its letter, not with
  // the letter drawn after it (here a letter with a point of its own, the
  // two given by one /ActualText).
  Pen one_glyph;
  one_glyph.glyph(0x05DD, 70, 0, 0.8f, {.dir = 1});
  one_glyph.glyph(0x05D9, 78, 0, 0.2f, {.dir = 1});
  one_glyph.glyph(0x05B4, 78, 0, 0.f, {.dir = 1, .first = false});
  one_glyph.glyph(0x05DE, 80, 0, 0.8f, {.dir = 1, .actual_text = 1});
  one_glyph.glyph(0x05B7, 80.5f, 0, 0.f, {.dir = 1, .actual_text = 1});
  EXPECT_EQ(text_page_to_plain(finish_text_page(one_glyph.page)), "\u05DE\u05B7\u05D9\u05B4\u05DD");

  // A Latin ligature inside a right-to-left line keeps its pieces in order.
  Pen mixed;
  mixed.glyph(0x05D1, 0, 0, 1.f, {.dir = 1});
  mixed.glyph(' ', 10, 0, 1.f, {.dir = 1});
  mixed.glyph(0xFB01, 20, 0, 1.f);
  mixed.glyph(' ', 30, 0, 1.f);
  mixed.glyph(0x05D0, 40, 0, 1.f, {.dir = 1});
  EXPECT_EQ(text_page_to_plain(finish_text_page(mixed.page)), "\u05D0 fi \u05D1");
}

TEST(TextPageRightToLeft, ATurnedLineIsOrderedAlongItsDirection) {
  // "\u05D0\u05D1\u05D2" on a page shown upside down: the reader's left is
  // user space's right, so the glyphs, drawn for the reader from the left
  // (gimel first), stand at falling x, each turned half round.
  for (const float turn : {1.f, -1.f}) {
    SCOPED_TRACE(turn);
    Pen pen;
    const int32_t visual[] = {0x05D2, 0x05D1, 0x05D0};
    for (int i = 0; i < 3; ++i) {
      const float x = turn > 0 ? 80.f + 10.f * i : 100.f - 10.f * i;
      pen.glyph_m(visual[i], {10.f * turn, 0.f, 0.f, 10.f * turn, x, 50.f}, 1.f, {.dir = 1});
    }
    ASSERT_EQ(line_count(pen.page), 1u);
    EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), "\u05D0\u05D1\u05D2");
  }
}

TEST(TextPageRightToLeft, AMirroredLineReadsInTheOrderShown) {
  // An OCR layer's words: each in logical order under a mirrored matrix, so
  // its letters advance leftward from the word's right end, a space glyph
  // last; the next word starts further left. Numbers and Latin words come
  // in the order recognised, as the peers read them.
  struct Word {
    std::u32string text;
  };
  const std::u32string words[] = {U"\u05D1\u05E9\u05E2\u05D4 ", U"10 ", U"\u05D1\u05D7\u05D3\u05E8 ", U"IBM"};
  Pen pen;
  float x = 500.f;
  for (const std::u32string& word : words) {
    for (char32_t c : word) {
      const int32_t dir = (c >= 0x0590 && c < 0x0600) ? 1 : 0;
      pen.glyph_m(static_cast<int32_t>(c), {-10.f, 0.f, 0.f, 10.f, x, 50.f}, 0.5f, {.dir = dir});
      x -= 5.f;
    }
    x -= 3.f;
  }
  ASSERT_EQ(line_count(pen.page), 1u);
  const PageText page = finish_text_page(pen.page);
  EXPECT_EQ(text_page_to_plain(page), "\u05D1\u05E9\u05E2\u05D4 10 \u05D1\u05D7\u05D3\u05E8 IBM");
  // The characters keep their embedding levels.
  const ZelTextLine& line = page.blocks[0].lines[0];
  EXPECT_EQ(line.chars[0].bidi, 1);
  EXPECT_EQ(line.chars[5].bidi, 2);  // the "1" of "10"
}

TEST(TextPageRightToLeft, AMarkThatStartsTheLineGoesWithTheLetterAfterIt) {
  // Visual order from the left: the damma of the last letter, the meem it
  // sits on (starting left of the mark), then the lam before it.
  Pen pen;
  pen.glyph(0x064F, 82, 0, 0.f, {.dir = 1});
  pen.glyph(0x0645, 80, 0, 1.f, {.dir = 1});
  pen.glyph(0x0644, 90, 0, 1.f, {.dir = 1});
  ASSERT_EQ(line_count(pen.page), 1u);
  EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), "\u0644\u0645\u064F");
  // Anything but a mark there keeps its own place.
  Pen letter;
  letter.glyph(0x05D1, 82, 0, 0.f, {.dir = 1});
  letter.glyph(0x0645, 80, 0, 1.f, {.dir = 1});
  letter.glyph(0x0644, 90, 0, 1.f, {.dir = 1});
  EXPECT_EQ(text_page_to_plain(finish_text_page(letter.page)), "\u0644\u05D1\u0645");
}

TEST(TextPageRightToLeft, AMarkThatStartsALineNeverJoinsTheLineBefore) {
  // Two right-to-left lines shown from their left ends, each mark before its
  // letter: the second line starts with the kasra of its last letter. It
  // stands a line below the end of the first line, or far ahead of other
  // text on the same baseline, and starts a line of its own.
  const struct {
    const char* what;
    float x, y;  // where the second line's kasra is drawn
  } cases[] = {
      {"a line below", 84.f, -12.f},
      {"ahead on one baseline", 200.f, 0.f},
  };
  for (const auto& c : cases) {
    Pen pen;
    pen.glyph(0x0645, 80, 0, 1.f, {.dir = 1});
    pen.glyph(0x0644, 90, 0, 1.f, {.dir = 1});
    pen.glyph(0x0650, c.x, c.y - 2.f, 0.f, {.dir = 1});  // below its letter
    pen.glyph(0x0646, c.x - 2.f, c.y, 1.f, {.dir = 1});
    pen.glyph(0x0628, c.x + 8.f, c.y, 1.f, {.dir = 1});
    EXPECT_EQ(line_count(pen.page), 2u) << c.what;
    EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), "\u0644\u0645\n\u0628\u0646\u0650") << c.what;
  }
  // Marks over their letter, above it or drawn back over letters already
  // shown, stay with the character before them.
  Pen stacked;
  stacked.glyph('a', 0, 0);
  stacked.glyph(0x0301, 1, 7.f, 0.f);
  stacked.glyph(0x0300, -20.f, 0.f, 0.f);
  EXPECT_EQ(line_count(stacked.page), 1u);
  EXPECT_EQ(text_page_to_plain(finish_text_page(stacked.page)), "a\u0301\u0300");
}

TEST(TextPageRightToLeft, NaNPositionsKeepEveryCharacter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Pen pen;
  pen.page.detect_duplicates = false;
  pen.glyph(0x05D0, 20, 0, 1.f, {.dir = 1});
  ZelTextLine& line = pen.page.blocks[0].lines[0];
  // Hand-made line with NaN corners among ordinary ones.
  for (int i = 0; i < 40; ++i) {
    ZelTextChar ch = line.chars[0];
    ch.cp = i % 3 == 0 ? 0x05D1 : 'a';
    ch.quad[4] = i % 2 ? nan : static_cast<float>(40 - i);
    line.chars.push_back(ch);
  }
  PageText done = finish_text_page(pen.page);
  EXPECT_EQ(done.blocks[0].lines[0].chars.size(), 41u);
}

TEST(TextPageRightToLeft, NonFiniteMatrixIsPlacedWithoutHarm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Pen pen;
  pen.glyph('a', 0, 0);
  pen.glyph_m('b', {nan, 0.f, 0.f, nan, 5.f, 0.f}, 0.5f);
  pen.glyph_m('c', {inf, 0.f, 0.f, 10.f, 5.f, 0.f}, 0.5f);
  pen.glyph_m(0x05D0, {10.f, 0.f, 0.f, 10.f, nan, nan}, 0.5f, {.dir = 1});
  pen.glyph('d', 5, 0);
  EXPECT_EQ(all_cps(pen.page), U"abc\u05D0d");
  // The NaN size fell back to the font size.
  EXPECT_FLOAT_EQ(pen.page.blocks[1].lines[0].chars[0].size, 10.f);
  PageText done = finish_text_page(pen.page);
  EXPECT_EQ(text_page_to_plain(done), "a\nb\nc\n\u05D0\nd");
}

TEST(TextPageRightToLeft, PiecesOfOneBaselineThatMeetAreOneLine) {
  // The Hebrew run "\u05D0\u05D1" drawn leftward over x 20..40 (size 10),
  // then a second piece. Placement opens a line for it (it starts far from
  // the glyph drawn last); finishing joins the two when they meet end to
  // end within 0.15 of the size and one of them is right-to-left.
  struct Case {
    const char* name;
    std::u32string second;  // logical text
    float left, y;          // where the second piece starts
    bool second_leftward;   // drawn as cairo draws right-to-left runs
    int32_t dir;
    std::vector<std::string> lines;  // plain text after finishing
  };
  const Case cases[] = {
      {"period touching its right", U".", 40.f, 0.f, false, 1, {".\u05D0\u05D1"}},
      {"period 0.14 to its right", U".", 41.4f, 0.f, false, 1, {".\u05D0\u05D1"}},
      {"period 0.16 to its right", U".", 41.6f, 0.f, false, 1, {"\u05D0\u05D1", "."}},
      {"period overlapping by 0.14", U".", 38.6f, 0.f, false, 1, {".\u05D0\u05D1"}},
      {"period overlapping by 0.16", U".", 38.4f, 0.f, false, 1, {"\u05D0\u05D1", "."}},
      {"period 0.7 of a size lower", U".", 40.f, -7.f, false, 1, {".\u05D0\u05D1"}},
      {"second run touching its right", U"\u05D2\u05D3", 40.f, 0.f, true, 1, {"\u05D2\u05D3\u05D0\u05D1"}},
      {"second run drawn in visual order touching its left", U"\u05D3\u05D2", 0.f, 0.f, false, 1,
       {"\u05D0\u05D1\u05D2\u05D3"}},
      {"second run 0.16 left of it", U"\u05D3\u05D2", -1.6f, 0.f, false, 1, {"\u05D0\u05D1", "\u05D2\u05D3"}},
      // Across the line: a new block, or a new line of another baseline.
      {"period 0.9 of a size lower", U".", 40.f, -9.f, false, 1, {"\u05D0\u05D1", "."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen;
    leftward(pen, U"\u05D0\u05D1", 40.f);
    if (c.second_leftward) {
      leftward(pen, c.second, c.left + 10.f * static_cast<float>(c.second.size()), c.y, c.dir);
    } else {
      rightward(pen, c.second, c.left, c.y, c.dir);
    }
    ASSERT_EQ(line_count(pen.page), 2u);  // placement alone splits them
    PageText done = finish_text_page(pen.page);
    std::string expected;
    for (const std::string& line : c.lines) expected += (expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(text_page_to_plain(done), expected);
    EXPECT_EQ(line_count(done), c.lines.size());
  }
}

TEST(TextPageRightToLeft, ASentenceDrawnRunByRunIsOneLine) {
  // "\u05D0\u05D1 \u05D2\u05D3. \u05D4\u05D5" as cairo draws it: runs in
  // visual order from the left, the glyphs of each run leftward from its
  // right end: "\u05D4\u05D5" over 0..20, the space and the period over
  // 20..40 (the period on the right), then "\u05D0\u05D1 \u05D2\u05D3"
  // over 40..90.
  Pen pen;
  leftward(pen, U"\u05D4\u05D5", 20.f);
  rightward(pen, U" .", 20.f, 0.f, 1);
  leftward(pen, U"\u05D0\u05D1 \u05D2\u05D3", 90.f);
  ASSERT_EQ(line_count(pen.page), 3u);
  PageText done = finish_text_page(pen.page);
  ASSERT_EQ(line_count(done), 1u);
  EXPECT_EQ(text_page_to_plain(done), "\u05D0\u05D1 \u05D2\u05D3. \u05D4\u05D5");
  const ZelTextLine& line = done.blocks[0].lines[0];
  EXPECT_EQ(line.bbox, (std::array<float, 4>{0, -2, 90, 8}));
  EXPECT_EQ(done.blocks[0].bbox, line.bbox);
}

TEST(TextPageRightToLeft, WhatIsNeverJoined) {
  // Left-to-right pieces that meet end to end on one baseline: "cd" drawn
  // after "ab" but to its left.
  Pen latin;
  latin.word(U"ab", 20, 0);
  latin.word(U"cd", 10, 0);
  ASSERT_EQ(line_count(latin.page), 2u);
  EXPECT_EQ(text_page_to_plain(finish_text_page(latin.page)), "ab\ncd");

  // Vertical writing.
  Pen vertical;
  for (int i = 0; i < 2; ++i) vertical.glyph(0x05D0 + i, 0, 100.f - 10.f * i, 1.f, {.dir = 1, .wmode = 1});
  vertical.glyph(0x05D2, 0, 130.f, 1.f, {.dir = 1, .wmode = 1});
  ASSERT_EQ(line_count(vertical.page), 2u);
  EXPECT_EQ(line_count(finish_text_page(vertical.page)), 2u);

  // Lines of different blocks, even on one baseline.
  Pen blocks;
  leftward(blocks, U"\u05D0\u05D1", 40.f);
  blocks.glyph(0x05D2, 200.f, 100.f, 1.f, {.dir = 1});  // far away: a new block
  blocks.glyph(0x05D3, 40.f, 0.f, 1.f, {.dir = 1});      // back beside the first run
  ASSERT_EQ(blocks.page.blocks.size(), 3u);
  EXPECT_EQ(line_count(finish_text_page(blocks.page)), 3u);

  // A hyphen join of the earlier piece gives way to the later piece's.
  Pen hyphen;
  leftward(hyphen, U"\u05D0-", 40.f);
  rightward(hyphen, U".", 40.f, 0.f, 1);
  hyphen.glyph(0x05D1, 40.f, -12.f, 1.f, {.dir = 1});
  ASSERT_TRUE(hyphen.page.blocks[0].lines[0].joined);
  PageText joined = finish_text_page(hyphen.page);
  ASSERT_EQ(line_count(joined), 2u);
  EXPECT_FALSE(joined.blocks[0].lines[0].joined);
  EXPECT_EQ(text_page_to_plain(joined), ".\u05D0-\n\u05D1");
}

TEST(TextPageRightToLeft, BaseDirectionFollowsTheDrawingAndTheMajority) {
  struct Case {
    const char* name;
    std::u32string visual;      // the line from the left
    std::vector<int32_t> dirs;  // placement direction of each glyph, as drawn
    std::vector<int> order;     // drawing order: indexes into `visual`
    std::string plain;
  };
  const Case cases[] = {
      // A Hebrew line that ends with a Latin word, which is drawn first.
      {"right-to-left majority, Latin drawn first", U"Py \u05D2\u05D1\u05D0", {0, 0, 1, 1, 1, 1},
       {0, 1, 5, 4, 3, 2}, "\u05D0\u05D1\u05D2 Py"},
      // An English line that starts with a bracketed Arabic word: the
      // bracket and the Arabic run are drawn first.
      {"left-to-right majority, Arabic drawn first", U"(\u0645\u0644\u0633) abcd", {0, 1, 1, 1, 1, 1, 0, 0, 0, 0},
       {0, 3, 2, 1, 4, 5, 6, 7, 8, 9}, "(\u0633\u0644\u0645) abcd"},
      // As many letters of each direction: the first strong one drawn.
      {"tie, Hebrew drawn first", U"ab \u05D1\u05D0", {0, 0, 1, 1, 1}, {4, 3, 2, 0, 1}, "\u05D0\u05D1 ab"},
      {"tie, Latin drawn first", U"ab \u05D1\u05D0", {0, 0, 0, 1, 1}, {0, 1, 2, 4, 3}, "ab \u05D0\u05D1"},
      // Hebrew with a number keeps right-to-left order.
      {"digits", U"12 \u05D1\u05D0", {0, 0, 1, 1, 1}, {0, 1, 4, 3, 2}, "\u05D0\u05D1 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.visual.size(), c.order.size());
    Pen pen;
    pen.page.no_space_insertion = true;
    for (int i : c.order) {
      pen.glyph(static_cast<int32_t>(c.visual[static_cast<size_t>(i)]), 10.f * static_cast<float>(i), 0.f, 1.f,
                {.dir = c.dirs[static_cast<size_t>(i)]});
    }
    PageText done = finish_text_page(pen.page);
    ASSERT_EQ(line_count(done), 1u);
    EXPECT_EQ(text_page_to_plain(done), c.plain);
  }

  // The levels of a left-to-right line with a Hebrew word: the Latin at 0.
  Pen pen;
  rightward(pen, U"ab ", 0.f);
  leftward(pen, U"\u05D0\u05D1", 50.f);
  rightward(pen, U" cd", 50.f);
  PageText done = finish_text_page(pen.page);
  ASSERT_EQ(line_count(done), 1u);
  EXPECT_EQ(text_page_to_plain(done), "ab \u05D0\u05D1 cd");
  EXPECT_EQ(levels_of(done.blocks[0].lines[0]), (std::vector<int32_t>{0, 0, 0, 1, 1, 0, 0, 0}));
}

TEST(TextPageRightToLeft, WordGapWhereTheDirectionChanges) {
  // "ab " over 0..30, the Hebrew run "\u05D0\u05D1" drawn leftward over
  // 30..50, then "c" starting `gap` after the run's right end: the gap is
  // measured from that end, not from the glyph drawn last (at 30..40).
  struct Case {
    float gap;
    std::string plain;
  };
  const Case cases[] = {
      {0.f, "ab \u05D0\u05D1c"},
      {1.4f, "ab \u05D0\u05D1c"},    // 0.14
      {1.5f, "ab \u05D0\u05D1 c"},   // 0.15: a word gap
      {7.9f, "ab \u05D0\u05D1 c"},   // 0.79
      {8.f, "ab \u05D0\u05D1c"},     // 0.8: no space, the line goes on
      {-3.f, "ab \u05D0\u05D1c"},    // overlapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Pen pen;
    rightward(pen, U"ab ", 0.f);
    leftward(pen, U"\u05D0\u05D1", 50.f);
    pen.glyph('c', 50.f + c.gap, 0.f, 1.f);
    ASSERT_EQ(line_count(pen.page), 1u);
    const std::vector<ZelTextChar>& chars = pen.page.blocks[0].lines[0].chars;
    if (chars[chars.size() - 2].synthetic) {
      // The space fills the gap from the run's end to the piece.
      EXPECT_FLOAT_EQ(chars[chars.size() - 2].quad[4], 50.f);
      EXPECT_FLOAT_EQ(chars[chars.size() - 2].quad[6], 50.f + c.gap);
    }
    EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), c.plain);
  }

  // A right-to-left run drawn leftward that ends before a Latin word drawn
  // first: measured from the word's start.
  for (const float gap : {1.f, 2.5f}) {
    SCOPED_TRACE(gap);
    Pen pen;
    rightward(pen, U"cd", 50.f);
    leftward(pen, U"\u05D0\u05D1", 50.f - gap);
    const std::vector<ZelTextChar>& chars = pen.page.blocks[0].lines[0].chars;
    ASSERT_EQ(chars.size(), gap > 1.5f ? 5u : 4u);
    if (gap > 1.5f) {
      EXPECT_EQ(chars[2].synthetic, 1);
      EXPECT_FLOAT_EQ(chars[2].quad[4], 50.f - gap);
      EXPECT_FLOAT_EQ(chars[2].quad[6], 50.f);
    }
    EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), gap > 1.5f ? "\u05D0\u05D1 cd" : "\u05D0\u05D1cd");
  }

  // A change of direction after a glyph that is not letter-like (an
  // ideograph) gets no space, as within one direction.
  Pen cjk;
  cjk.glyph(0x4E00, 0.f, 0.f, 1.f);
  cjk.glyph(0x05D0, 12.5f, 0.f, 1.f, {.dir = 1});
  EXPECT_EQ(all_cps(cjk.page), U"\u4E00\u05D0");
}

TEST(TextPageRightToLeft, ZeroWidthLeftoverIsNoReference) {
  // Seen, lam-alef, meem drawn leftward; the ligature glyph shows the lam,
  // its alef is the rest of an /ActualText, placed after the glyph with no
  // width (a first piece, not a further code point of the glyph).
  Pen pen;
  pen.glyph(0x0633, 90.f, 0.f, 1.f, {.dir = 1});
  pen.glyph(0x0644, 80.f, 0.f, 1.f, {.dir = 1});
  pen.glyph(0x0627, 90.f, 0.f, 0.f, {.dir = 1});
  pen.glyph(0x0645, 70.f, 0.f, 1.f, {.dir = 1});
  ASSERT_EQ(line_count(pen.page), 1u);
  EXPECT_EQ(all_cps(pen.page), U"\u0633\u0644\u0627\u0645");  // no gap before the meem
  EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), "\u0633\u0644\u0627\u0645");

  // Glyphs of no width set apart still measure from each other.
  Pen apart;
  apart.glyph('a', 0.f, 0.f, 0.f);
  apart.glyph('b', 5.f, 0.f, 0.f);
  apart.glyph('c', 10.f, 0.f, 0.f);
  apart.glyph('d', 15.f, 0.f, 0.f);
  EXPECT_EQ(line_count(apart.page), 1u);
  EXPECT_EQ(all_cps(apart.page), U"a b c d");
}

TEST(TextPageRightToLeft, GlyphsOfNoAdvanceReadAsDrawn) {
  // "\u062F\u0648\u0644\u0627\u0631" set in a font whose lam-alef is a lam
  // with an alef of no advance over it, drawn glyph by glyph in visual
  // order: the alef stands where the lam starts, which is where the reh
  // before it ends. It goes with the lam, not with the reh.
  // Drawn leftward in text order instead, the alef after its lam, it stays
  // with it.
  const Style rtl{.size = 12.f, .dir = 1};
  struct G {
    int32_t cp;
    float x, width;
  };
  const G visual[] = {{0x0631, 473.472f, 0.386f}, {0x0627, 478.104f, 0.f}, {0x0644, 478.104f, 0.518f},
                      {0x0648, 484.320f, 0.468f}, {0x062F, 489.936f, 0.414f}};
  for (bool drawn_leftward : {false, true}) {
    SCOPED_TRACE(drawn_leftward);
    Pen pen;
    for (size_t i = 0; i < 5; ++i) {
      const G& g = visual[drawn_leftward ? 4 - i : i];
      pen.glyph(g.cp, g.x, 0.f, g.width, rtl);
    }
    EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), "\u062F\u0648\u0644\u0627\u0631");
  }

  // "\u0671\u0644\u0644\u0647" in visual order: a wide lam, a ligature of
  // no advance drawn back over it and raised, then the alef wasla where the
  // wide lam ends. No gap opens before the alef.
  Pen back;
  back.glyph(0x0644, 505.476f, 0.f, 0.952f, rtl);
  back.glyph(0x0644, 511.44f, 1.4f, 0.f, rtl);
  back.glyph(0x0647, 511.44f, 1.4f, 0.f, {.size = 12.f, .dir = 1, .first = false});
  back.glyph(0x0671, 516.9f, 0.f, 0.238f, rtl);
  ASSERT_EQ(line_count(back.page), 1u);
  EXPECT_EQ(text_page_to_plain(finish_text_page(back.page)), "\u0671\u0644\u0644\u0647");
}

// ---------------------------------------------------------------- finishing

TEST(TextPageFinish, LineAndBlockBoxes) {
  Pen pen;
  pen.word(U"ab", 0, 0);
  pen.word(U"c", 0.5f, -12);
  // An empty block (no lines) is dropped.
  pen.page.blocks.emplace_back();
  PageText done = finish_text_page(pen.page);
  ASSERT_EQ(done.blocks.size(), 1u);
  const ZelTextBlock& block = done.blocks[0];
  EXPECT_EQ(block.lines[0].bbox, (std::array<float, 4>{0, -2, 10, 8}));
  EXPECT_EQ(block.lines[1].bbox, (std::array<float, 4>{0.5f, -14, 5.5f, -4}));
  EXPECT_EQ(block.bbox, (std::array<float, 4>{0, -14, 10, 8}));
}

TEST(TextPageFinish, HyphenJoins) {
  struct Case {
    const char* name;
    int32_t hyphen;
    bool mark;
    float next_y;  // -12 next line, -20 next block
    std::string plain;
  };
  const Case cases[] = {
      {"hyphen-minus, next line", '-', true, -12.f, "ab"},
      {"soft hyphen, next line", 0x00AD, true, -12.f, "ab"},
      {"en dash, next line", 0x2013, true, -12.f, "ab"},
      {"joins not marked", '-', false, -12.f, "a-\nb"},
      {"next block keeps the block break", '-', true, -20.f, "a\nb"},
      {"not a hyphen", '~', true, -12.f, "a~\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen;
    pen.page.mark_hyphen_joins = c.mark;
    pen.glyph('a', 0, 0);
    pen.glyph(c.hyphen, 5, 0);
    pen.glyph('b', 0, c.next_y);
    PageText done = finish_text_page(pen.page);
    EXPECT_EQ(text_page_to_plain(done), c.plain);
  }
}

TEST(TextPageFinish, OnlyAWordBrokenAtTheLineEndJoins) {
  // Each line is drawn glyph by glyph from x 0 (x: where a glyph of width
  // 0.5 at size 10 starts), then "x" on the next line.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, float>> line;
    bool joined;
    std::string plain;
  };
  const Case cases[] = {
      {"letter", {{'a', 0}, {'b', 5}, {'-', 10}}, true, "abx"},
      {"digit", {{'2', 0}, {'4', 5}, {'-', 10}}, true, "24x"},
      {"Cyrillic letter, en dash", {{0x0434, 0}, {0x2013, 5}}, true, "\xD0\xB4x"},
      {"letter with its accent", {{'e', 0}, {0x0301, 5}, {'-', 5}}, true, "e\xCC\x81x"},
      {"identifier broken after its underscore", {{'a', 0}, {'_', 5}, {'-', 10}}, true, "a_x"},
      {"a dash alone", {{'-', 0}}, false, "-\nx"},
      {"an en dash alone", {{0x2013, 0}}, false, "\xE2\x80\x93\nx"},
      {"after a space", {{'a', 0}, {' ', 5}, {'-', 10}}, false, "a -\nx"},
      {"after a gap", {{'a', 0}, {'-', 7}}, false, "a -\nx"},
      {"after punctuation", {{'(', 0}, {'-', 5}}, false, "(-\nx"},
      {"after another dash", {{'-', 0}, {'-', 5}}, false, "--\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pen pen;
    for (const auto& [cp, x] : c.line) pen.glyph(cp, x, 0);
    pen.glyph('x', 0, -12.f);
    ASSERT_EQ(pen.page.blocks.size(), 1u);
    ASSERT_EQ(pen.page.blocks[0].lines.size(), 2u);
    EXPECT_EQ(pen.page.blocks[0].lines[0].joined, c.joined);
    EXPECT_EQ(text_page_to_plain(finish_text_page(pen.page)), c.plain);
  }
  // The page's last line follows the same rule.
  Pen label;
  label.glyph('-', 0, 0);
  PageText done = finish_text_page(label.page);
  EXPECT_FALSE(done.blocks[0].lines[0].joined);
  EXPECT_EQ(text_page_to_plain(done), "-");
}

TEST(TextPageFinish, JoinMarksTheRightLineWhileBlocksGrow) {
  // Every line ends with a hyphen and the next glyph opens a new block, so
  // the block list grows between remembering the line and marking it.
  Pen pen;
  for (int i = 0; i < 40; ++i) {
    pen.glyph('a' + i % 26, 0, -20.f * i);
    pen.glyph('-', 5, -20.f * i);
  }
  PageText done = finish_text_page(pen.page);
  ASSERT_EQ(done.blocks.size(), 40u);
  for (const ZelTextBlock& block : done.blocks) EXPECT_TRUE(block.lines[0].joined);
  const std::string plain = text_page_to_plain(done);
  EXPECT_EQ(plain.substr(0, 6), "a\nb\nc\n");
  EXPECT_EQ(plain.back(), 'n');  // the 40th letter, its hyphen gone
}

TEST(TextPageFinish, TrailingHyphenOfThePageJoins) {
  Pen pen;
  pen.word(U"ab-", 0, 0);
  PageText done = finish_text_page(pen.page);
  EXPECT_TRUE(done.blocks[0].lines[0].joined);
  EXPECT_EQ(text_page_to_plain(done), "ab");
}

TEST(TextPageFinish, PlainTextSeparatorsAndCodePoints) {
  Pen pen;
  pen.word(U"a", 0, 0);
  pen.word(U"b", 0, -12);
  pen.word(U"c", 0, -40);
  pen.word(U"d", 0, -52);
  pen.glyph(0x2029, 5, -52);
  pen.glyph('e', 10, -52);
  pen.glyph(0xD812, 15, -52);
  pen.glyph(-7, 20, -52);
  pen.glyph(0x1F600, 25, -52);
  pen.glyph(0x00E9, 30, -52);
  PageText done = finish_text_page(pen.page);
  ASSERT_EQ(done.blocks.size(), 2u);
  EXPECT_EQ(text_page_to_plain(done), "a\nb\nc\nd\ne\U0001F600\u00E9");
}

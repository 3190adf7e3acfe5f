// Text showing and ActualText alignment, run through the interpreter with
// font tables made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "content/content_interpreter.h"
#include "content/text_showing.h"
#include "content_fixture.h"
#include "glyph_widths_fixture.h"
#include "unicode/ucd.h"

using namespace ZelExtract;
using zeltest::chars_text;
using zeltest::run_content;
using zeltest::TestFonts;

namespace {

std::shared_ptr<const ToUnicodeMap> tounicode(ToUnicodeMap map) {
  return std::make_shared<const ToUnicodeMap>(std::move(map));
}

GlyphWidthsPtr widths(GlyphWidthMap map) { return zeltest::stated_widths(std::move(map)); }

std::vector<int32_t> cps_of(const std::vector<ZelTextChar>& chars) {
  std::vector<int32_t> out;
  for (const auto& ch : chars) out.push_back(ch.cp);
  return out;
}

// The width a character's quad spans along x.
float quad_width(const ZelTextChar& ch) { return ch.quad[2] - ch.quad[0]; }

// The plain text of `content` on a page that inserts word spaces, with the
// default font tables (every glyph 0.55 wide, the space 0.33).
std::string plain_of(const std::string& content) {
  ZelTextPage page = init_text_page();
  begin_text_page(page, 1000.f, 1000.f);
  const TestFonts fonts;
  interpret_page_text(reinterpret_cast<const uint8_t*>(content.data()), content.size(), page, fonts.tables(),
                      ZelColorSpaceMap{}, nullptr, ZelInterpretOptions{});
  return text_page_to_plain(finish_text_page(page));
}

}  // namespace

TEST(ShowTextCodes, BytesPerCodeWithoutRanges) {
  TestFonts fonts;
  fonts.code_bytes["F1"] = 2;
  // Pairs of bytes, and an odd last byte as a code of its own.
  const auto chars = run_content("BT /F1 10 Tf <0041 0042 43> Tj ET", fonts);
  EXPECT_EQ(chars_text(chars), "ABC");
}

TEST(ShowTextCodes, CodespaceRangesSplitTheBytes) {
  TestFonts fonts;
  fonts.code_bytes["F1"] = 2;
  fonts.codespaces["F1"] = std::make_shared<const CodeSpaceRanges>(
      CodeSpaceRanges{{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}});
  fonts.tounicode["F1"] = tounicode({{0x8140, {0x4E00}}, {0xA0, {'x'}}, {0xA1, {'y'}}});
  // 81 40 is one two-byte code, 41 a one-byte code; A0 A1 lie in no range and
  // fall apart into single bytes.
  const auto chars = run_content("BT /F1 10 Tf <81404149A0A1> Tj ET", fonts);
  EXPECT_EQ(cps_of(chars), (std::vector<int32_t>{0x4E00, 'A', 'I', 'x', 'y'}));
}

TEST(ShowTextCodes, RangesRaiseTheBytesPerCode) {
  TestFonts fonts;  // no bytes-per-code entry: the three-byte range decides
  fonts.codespaces["F1"] = std::make_shared<const CodeSpaceRanges>(CodeSpaceRanges{{3, 0x010000, 0x01FFFF}});
  fonts.tounicode["F1"] = tounicode({{0x010041, {'Q'}}});
  EXPECT_EQ(chars_text(run_content("BT /F1 10 Tf <010041> Tj ET", fonts)), "Q");
}

TEST(ShowTextWidths, DefaultsAndTables) {
  // Origins of A, space, A: the space is 0.33 wide unless the table has a
  // default width, which then applies to it as well.
  struct Case {
    const char* what;
    bool table;
    bool default_key;
    float space_advance;
    float letter_advance;
  };
  const std::vector<Case> cases = {
      {"no table", false, false, 3.3f, 5.5f},
      {"table without a default", true, false, 3.3f, 5.5f},
      {"table with a default", true, true, 4.f, 4.f},
  };
  for (const Case& c : cases) {
    TestFonts fonts;
    if (c.table) {
      GlyphWidthMap map{{'B', 0.7f}};
      if (c.default_key) map[kDefaultWidthKey] = 0.4f;
      fonts.widths["F1"] = widths(map);
    }
    const auto chars = run_content("BT /F1 10 Tf (A AB) Tj ET", fonts);
    ASSERT_EQ(chars.size(), 4u) << c.what;
    EXPECT_NEAR(chars[1].origin[0] - chars[0].origin[0], c.letter_advance, 1e-4) << c.what;
    EXPECT_NEAR(chars[2].origin[0] - chars[1].origin[0], c.space_advance, 1e-4) << c.what;
    if (c.table) {
      EXPECT_NEAR(quad_width(chars[3]), 7.f, 1e-4) << c.what;
    }
  }
}

TEST(ShowTextUnicode, CleanUpOfMappedText) {
  TestFonts fonts;
  fonts.tounicode["F1"] = tounicode({{1, {0x09}},
                                     {2, {0x0A}},
                                     {3, {0x01}},
                                     {4, {0x93}},
                                     {5, {0x81}},
                                     {6, {0xD800}},
                                     {7, {'x', 0x0D, 'y'}},
                                     {8, {0x110000, 'z'}}});
  const auto chars = run_content("BT /F1 10 Tf <0102030405060708> Tj ET", fonts);
  // Tab and line feed become spaces; a control character gives the raw code;
  // 0x93 is read as Windows-1252; 0x81 (undefined there) stays; a lone
  // surrogate gives the raw code; CR inside a sequence becomes a space; a
  // value beyond Unicode is filtered out.
  EXPECT_EQ(cps_of(chars),
            (std::vector<int32_t>{0x20, 0x20, 0x03, 0x201C, 0x81, 0x06, 'x', 0x20, 'y', 'z'}));
}

TEST(ShowTextUnicode, RawCodesWithoutEntries) {
  TestFonts fonts;
  fonts.code_bytes["F1"] = 2;
  fonts.code_bytes["F4"] = 4;
  // Two-byte 0x0041 is "A"; code 0 becomes U+FFFD; so does a four-byte code
  // beyond Unicode.
  EXPECT_EQ(cps_of(run_content("BT /F1 10 Tf <00410000> Tj ET", fonts)),
            (std::vector<int32_t>{'A', 0xFFFD}));
  EXPECT_EQ(cps_of(run_content("BT /F4 10 Tf <7FFFFFFF> Tj ET", fonts)),
            (std::vector<int32_t>{0xFFFD}));
  // A four-byte code beyond the int range must not meet the table's default
  // keys (-1, -2) as a width or as text.
  fonts.widths["F4"] = widths({{kDefaultWidthKey, 0.5f}, {kItalicMarkKey, 1.f}});
  fonts.tounicode["F4"] = tounicode({{-2, {'!'}}});
  const auto high = run_content("BT /F4 10 Tf <FFFFFFFE> Tj ET", fonts);
  ASSERT_EQ(high.size(), 1u);
  EXPECT_EQ(high[0].cp, 0xFFFD);
  EXPECT_NEAR(quad_width(high[0]), 5.f, 1e-4);
}

TEST(ShowTextUnicode, LigatureGivesTwoCharacters) {
  TestFonts fonts;
  fonts.tounicode["F1"] = tounicode({{'L', {'f', 'i'}}});
  fonts.widths["F1"] = widths({{'L', 0.6f}});
  const auto chars = run_content("BT /F1 10 Tf 100 100 Td (L) Tj ET", fonts);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars_text(chars), "fi");
  EXPECT_NEAR(quad_width(chars[0]), 6.f, 1e-4);  // the glyph's width on the first piece
  EXPECT_NEAR(quad_width(chars[1]), 0.f, 1e-4);  // the follow-up has none
}

TEST(ShowTextAdvance, WordAndCharacterSpacing) {
  struct Case {
    const char* what;
    int bytes_per_code;
    const char* string;
    float space_advance;
  };
  const std::vector<Case> cases = {
      {"one-byte space", 1, "<2041>", 3.3f + 5.f + 1.f},
      {"two-byte space", 2, "<00200041>", 3.3f + 5.f + 1.f},
      {"three-byte space", 3, "<000020000041>", 3.3f + 1.f},
  };
  for (const Case& c : cases) {
    TestFonts fonts;
    fonts.code_bytes["F1"] = c.bytes_per_code;
    const auto chars = run_content(std::string("BT /F1 10 Tf 5 Tw 1 Tc ") + c.string + " Tj ET", fonts);
    ASSERT_EQ(chars.size(), 2u) << c.what;
    EXPECT_NEAR(chars[1].origin[0] - chars[0].origin[0], c.space_advance, 1e-4) << c.what;
  }
  // Horizontal scaling applies to the whole advance.
  const auto scaled = run_content("BT /F1 10 Tf 5 Tw 1 Tc 50 Tz ( A) Tj ET");
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_NEAR(scaled[1].origin[0] - scaled[0].origin[0], (3.3f + 1.f + 5.f) * 0.5f, 1e-4);
}

// The spacing the text state adds after every glyph of an operator is no
// word gap; a TJ offset, a space and a move still separate words.
TEST(ShowTextSpacing, TrackingIsTheSpacingNoOffsetTakesBack) {
  struct Case {
    const char* content;
    const char* text;
  };
  const Case cases[] = {
      // Letter-spaced by 0.3 and 1.2 of the size.
      {"BT /F1 10 Tf 3 Tc 100 100 Td (ABC DE) Tj ET", "ABC DE"},
      {"BT /F1 10 Tf 12 Tc 100 100 Td (ABC DE) Tj ET", "ABC DE"},
      // Operators that follow on without a move continue the tracking; a
      // move between words separates them.
      {"BT /F1 10 Tf 3 Tc 100 100 Td (AB) Tj (CD) Tj ET", "ABCD"},
      {"BT /F1 10 Tf 3 Tc 100 100 Td (AB) Tj 20 0 Td (CD) Tj ET", "AB CD"},
      // A TJ offset that moves on separates words whatever the spacing.
      {"BT /F1 10 Tf 3 Tc 100 100 Td [(AB) -300 (CD)] TJ ET", "AB CD"},
      // Spacing a producer takes back glyph by glyph by TJ offsets places
      // the words with them: the gaps are measured as drawn.
      {"BT /F1 10 Tf 11.5 Tc 100 100 Td [(AB) 1150 (C) 1190 (D) 780 (E) 1150 (F)] TJ ET", "A\nBCD EF"},
      // A negative spacing tightens and separates nothing either.
      {"BT /F1 10 Tf -1 Tc 100 100 Td (ABC) Tj ET", "ABC"},
      // After a space glyph the word spacing widens a gap the space marks:
      // a justified line's words stay on one line.
      {"BT /F1 10 Tf 12 Tw 100 100 Td (A B) Tj ET", "A B"},
      {"BT /F1 10 Tf 12 Tw 100 100 Td (A) Tj 20 0 Td (B) Tj ET", "A\nB"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_of(c.content), c.text) << c.content;
}

TEST(ShowTextAdvance, TJAdjustments) {
  const auto chars = run_content("BT /F1 10 Tf [(A) -500 (B) 1000 (C) (D)] TJ ET");
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_NEAR(chars[1].origin[0], 5.5f + 5.f, 1e-4);
  EXPECT_NEAR(chars[2].origin[0], 5.5f + 5.f + 5.5f - 10.f, 1e-4);
  EXPECT_NEAR(chars[3].origin[0], chars[2].origin[0] + 5.5f, 1e-4);
  // Scaled by Tz in horizontal writing; other elements are ignored.
  const auto scaled = run_content("BT /F1 10 Tf 50 Tz [(A) 1000 /N (B)] TJ ET");
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_NEAR(scaled[1].origin[0], 2.75f - 5.f, 1e-4);
}

TEST(ShowTextVertical, DefaultMetricsAndW2) {
  TestFonts fonts;
  fonts.code_bytes["V"] = 2;
  ZelFontVerticalMetrics vertical;
  vertical.wmode = 1;
  fonts.vertical_metrics["V"] = vertical;
  fonts.widths["V"] = widths({{kDefaultWidthKey, 1.f}});
  fonts.w2["V"] = std::make_shared<const W2MetricsMap>(W2MetricsMap{{3, {-0.5f, 0.25f, 0.5f}}});
  const auto chars = run_content("BT /V 10 Tf 100 500 Td <000100020003> Tj ET", fonts);
  ASSERT_EQ(chars.size(), 3u);
  // Without /W2: w1 = -1, the origin 5 to the left (vx = 1/2) and 8.8 below
  // (vy = 0.88) the text position, which then moves 10 down. A glyph's start
  // lies one advance (-w1) above its origin, up the column.
  const ZelTextChar& first = chars[0];
  const ZelTextChar& second = chars[1];
  const ZelTextChar& third = chars[2];
  EXPECT_NEAR(first.quad[4], 95.f, 1e-4);  // lower-left corner: the start
  EXPECT_NEAR(first.quad[5], 500.f - 8.8f + 10.f, 1e-3);
  EXPECT_NEAR(first.quad[7], 500.f - 8.8f, 1e-3);  // lower-right corner: the origin
  EXPECT_NEAR(second.quad[5] - first.quad[5], -10.f, 1e-3);
  // With /W2 (w1y -0.5, vx 0.25, vy 0.5) for code 3.
  EXPECT_NEAR(third.quad[4], 100.f - 2.5f, 1e-4);
  EXPECT_NEAR(third.quad[5], 500.f - 20.f - 5.f + 5.f, 1e-3);
  // Word spacing never applies in vertical writing; TJ numbers move along y.
  const auto tj = run_content("BT /V 10 Tf 100 500 Td 7 Tw [<0001> -1000 <0020>] TJ ET", fonts);
  ASSERT_EQ(tj.size(), 2u);
  EXPECT_NEAR(tj[1].quad[5] - tj[0].quad[5], -10.f + 10.f, 1e-3);
}

TEST(ShowTextGeometry, FontSizeZero) {
  // The matrix is degenerate: no glyph is outside a clip, and the advance is
  // the character spacing alone.
  ZelInterpretOptions options;
  options.initial_clip = ZelRect{500.f, 500.f, 600.f, 600.f};
  const auto chars = run_content("BT /F1 0 Tf 2 Tc 3 Tw (A B) Tj ET", TestFonts{}, options);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_NEAR(chars[1].origin[0], 2.f, 1e-4);
  EXPECT_NEAR(chars[2].origin[0], 2.f + 2.f + 3.f, 1e-4);
}

TEST(ShowTextColour, RenderModesPickTheColour) {
  struct Case {
    const char* mode;
    int32_t color;
  };
  const std::vector<Case> cases = {{"0", 0x0000FF}, {"1", 0xFF0000}, {"2", 0x0000FF},
                                   {"3", 0x0000FF}, {"5", 0xFF0000}, {"7", 0x0000FF},
                                   {"0.5", 0xFF0000}, {"4.5", 0xFF0000}, {"1.6", 0x0000FF},
                                   {"-1", 0x0000FF}, {"9", 0x0000FF}};
  for (const Case& c : cases) {
    const auto chars =
        run_content(std::string("1 0 0 RG 0 0 1 rg BT ") + c.mode + " Tr (A) Tj ET");
    ASSERT_EQ(chars.size(), 1u) << c.mode;  // invisible modes are extracted too
    EXPECT_EQ(chars[0].color, c.color) << c.mode;
  }
}

TEST(GlyphOutsideClip, BoxesAgainstTheClip) {
  const ZelRect clip{0.f, 0.f, 100.f, 100.f};
  const ZelMatrix size10{10.f, 0.f, 0.f, 10.f, 0.f, 0.f};
  auto at = [&](float x, float y) {
    ZelMatrix m = size10;
    m[4] = x;
    m[5] = y;
    return m;
  };
  struct Case {
    const char* what;
    ZelMatrix trm;
    float width;
    bool vertical;
    bool outside;
  };
  const std::vector<Case> cases = {
      {"inside", at(10, 10), 0.5f, false, false},
      {"touching the right edge", at(100, 10), 0.5f, false, true},
      {"just inside the right edge", at(99.9f, 10), 0.5f, false, false},
      {"ending on the left edge", at(-5, 10), 0.5f, false, true},
      {"ascent reaches up to the bottom edge", at(10, -8), 0.5f, false, true},
      {"ascent reaches over the bottom edge", at(10, -7.9f), 0.5f, false, false},
      {"descent reaches down to the top edge", at(10, 102), 0.5f, false, true},
      {"far away", at(500, 500), 0.5f, false, true},
      {"degenerate matrix", ZelMatrix{0, 0, 0, 0, 500, 500}, 0.5f, false, false},
      {"vertical glyph ends at its origin", at(50, 110), -1.f, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph_outside_clip(c.trm, c.width, c.vertical, 0.8f, -0.2f, clip), c.outside) << c.what;
  }
  // A non-finite or tiny ascent falls back to 0.8; a tiny descent to 0.2.
  EXPECT_TRUE(glyph_outside_clip(at(10, -8), 0.5f, false, NAN, -0.2f, clip));
  EXPECT_FALSE(glyph_outside_clip(at(10, -8), 0.5f, false, 0.9f, -0.2f, clip));
  EXPECT_TRUE(glyph_outside_clip(at(10, 102), 0.5f, false, 0.8f, 0.f, clip));
  // A clip that is empty (x0 > x1) holds nothing.
  EXPECT_TRUE(glyph_outside_clip(at(10, 10), 0.5f, false, 0.8f, -0.2f, ZelRect{50, 0, 40, 100}));
}

TEST(BidiDirection, ClassesDecide) {
  for (int cls : {kBidiR, kBidiAL, kBidiAN}) {
    EXPECT_EQ(bidi_direction_of(cls, 0), 1);
  }
  for (int cls : {kBidiCS, kBidiNSM, kBidiBN, kBidiB, kBidiS, kBidiWS, kBidiON}) {
    EXPECT_EQ(bidi_direction_of(cls, 0), 0);
    EXPECT_EQ(bidi_direction_of(cls, 1), 1);
  }
  for (int cls : {kBidiL, kBidiEN, kBidiES, kBidiET, kBidiLRE, kBidiLRO, kBidiRLE, kBidiRLO,
                  kBidiPDF, kBidiLRI, kBidiRLI, kBidiFSI, kBidiPDI}) {
    EXPECT_EQ(bidi_direction_of(cls, 1), 0);
  }
}

TEST(FilterUnicodeValues, KeepsUnicodeScalars) {
  EXPECT_EQ(filter_unicode_values(7, {'a', 0, 0xD800, 0x110000, 'b'}), (std::vector<int32_t>{'a', 'b'}));
  EXPECT_EQ(filter_unicode_values(7, {0xDFFF, -3}), (std::vector<int32_t>{7}));
  EXPECT_EQ(filter_unicode_values(7, {}), (std::vector<int32_t>{7}));
}

// --- ActualText alignment ---

namespace {

TestFonts ligature_fonts() {
  TestFonts fonts;
  fonts.tounicode["F1"] = tounicode({{'L', {0xFB00}}});
  return fonts;
}

}  // namespace

TEST(ActualText, LigatureCoveredByItsText) {
  const auto chars = run_content(
      "BT /F1 10 Tf 100 100 Td /Span << /ActualText (ff) >> BDC (L) Tj EMC ET", ligature_fonts());
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars_text(chars), "ff");
  // The glyph carries the first f with its width; the second is emitted at
  // EMC at the position after the glyph, with no width.
  EXPECT_NEAR(chars[0].origin[0], 100.f, 1e-4);
  EXPECT_NEAR(quad_width(chars[0]), 5.5f, 1e-4);
  EXPECT_NEAR(chars[1].origin[0], 105.5f, 1e-4);
  EXPECT_NEAR(quad_width(chars[1]), 0.f, 1e-4);
}

TEST(ActualText, ReplacesEveryGlyphOfItsSequence) {
  struct Case {
    const char* what;
    const char* actual;
    const char* shows;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"hyphen between matched glyphs", "(A-B)", "(AB) Tj", "A-B"},
      {"equal text", "(AB)", "(AB) Tj", "AB"},
      {"more glyphs than text", "(xy)", "(abc) Tj", "xy"},
      {"text in text order over glyphs drawn in another", "(ab)", "(ba) Tj", "ab"},
      {"empty text does not replace", "()", "(ab) Tj", "ab"},
      {"one glyph for more text", "(ab)", "(b) Tj", "ab"},
      {"text over several strings", "(xyz)", "(a) Tj (b) Tj", "xyz"},
      {"several strings for less text", "(x)", "(a) Tj [(b) -200 (c)] TJ (d) Tj", "x"},
      {"glyphs without text of their own", "(k)", "<004100> Tj", "k"},
      {"no glyph at all", "(xyz)", "", "xyz"},
  };
  for (const Case& c : cases) {
    const auto chars = run_content(std::string("BT /F1 10 Tf 100 100 Td /Span << /ActualText ") +
                                   c.actual + " >> BDC " + c.shows + " EMC (q) Tj ET");
    EXPECT_EQ(chars_text(chars), std::string(c.text) + "q") << c.what;
  }
}

TEST(ActualText, CharactersTakeTheBoxesOfTheirGlyphs) {
  TestFonts fonts;
  fonts.tounicode["F1"] = tounicode({{1, {0x0301}}, {'L', {'f', 'f', 'i'}}});
  struct Expected {
    float origin, width;
  };
  struct Case {
    const char* what;
    const char* actual;
    const char* shown;
    const char* text;
    std::vector<Expected> chars;
  };
  // Glyphs are 5.5 wide.
  const std::vector<Case> cases = {
      {"one to one, then text beyond the glyphs at the last one's end", "(A-B)", "(AB) Tj", "A-B",
       {{100.f, 5.5f}, {105.5f, 5.5f}, {111.f, 0.f}}},
      {"glyphs beyond the text widen the last character", "(xy)", "(abc) Tj", "xy", {{100.f, 5.5f}, {105.5f, 11.f}}},
      {"over strings moved apart on one line", "(x)", "(a) Tj 20 0 Td (b) Tj", "x", {{100.f, 25.5f}}},
      {"over glyphs drawn leftward", "(x)", "(a) Tj -10 0 Td (b) Tj", "x", {{90.f, 15.5f}}},
      {"not over a glyph on another line", "(xy)", "(a) Tj (b) Tj 0 -30 Td (c) Tj", "xy",
       {{100.f, 5.5f}, {105.5f, 5.5f}}},
      // The ligature glyph takes its three letters, c and e their own glyphs.
      {"a glyph whose own text comes next takes all of it", "(office)", "(oLce) Tj", "office",
       {{100.f, 5.5f}, {105.5f, 5.5f}, {111.f, 0.f}, {111.f, 0.f}, {111.f, 5.5f}, {116.5f, 5.5f}}},
      // "Cre\u0300me" over C, r, e-grave, m, e: the grave stands with its e.
      {"a mark stands with the letter whose glyph shows it", "<FEFF0043007200650300006D0065>", "<4372E86D65> Tj",
       "Cre\u0300me",
       {{100.f, 5.5f}, {105.5f, 5.5f}, {111.f, 5.5f}, {116.5f, 0.f}, {116.5f, 5.5f}, {122.f, 5.5f}}},
      // "e\u0301x" over e, a combining acute of its own and x.
      {"a mark takes a glyph that is a mark", "<FEFF006503010078>", "<650178> Tj", "e\u0301x",
       {{100.f, 5.5f}, {105.5f, 0.f}, {111.f, 5.5f}}},
  };
  for (const Case& c : cases) {
    const auto chars = run_content(std::string("BT /F1 10 Tf 100 100 Td /Span << /ActualText ") + c.actual +
                                       " >> BDC " + c.shown + " EMC ET",
                                   fonts);
    EXPECT_EQ(chars_text(chars), c.text) << c.what;
    ASSERT_EQ(chars.size(), c.chars.size()) << c.what;
    for (size_t i = 0; i < chars.size(); ++i) {
      EXPECT_NEAR(chars[i].origin[0], c.chars[i].origin, 1e-3) << c.what << " #" << i;
      EXPECT_NEAR(chars[i].origin[1], 100.f, 1e-3) << c.what << " #" << i;
      EXPECT_NEAR(quad_width(chars[i]), c.chars[i].width, 1e-3) << c.what << " #" << i;
    }
  }
}

TEST(ActualText, NestedSequencesAndDP) {
  // An inner BDC gives the outer text first, at the current position; the
  // glyph then takes the inner text.
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /A << /ActualText (out) >> BDC "
                                   "/B << /ActualText (in) >> BDC (z) Tj EMC EMC ET")),
            "outin");
  // DP with a text emits it at once; without, nothing.
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /P << /ActualText (dp) >> DP /P << /X 1 >> DP "
                                   "/P /Name DP (a) Tj ET")),
            "dpa");
  // A named property list carries no text: the glyphs come out as shown.
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /Span /MC0 BDC (a) Tj EMC ET")), "a");
  // BMC opens an empty sequence; stray EMC are ignored; open sequences are
  // emitted at the end of the stream.
  EXPECT_EQ(chars_text(run_content("EMC BT 10 10 Td /Span << /ActualText (t) >> BDC /X BMC EMC")),
            "t");
}

TEST(ActualText, InnermostTextUnderManyEmptySequences) {
  // The text of the outer sequence is found under thousands of open empty
  // sequences, for every string shown (a walk over every open sequence per
  // string made such content quadratic), and replaces all of them; once an
  // outer text is given (here where an inner one starts), the glyphs shown
  // in its sequence after the inner one still add nothing.
  std::string content = "BT /F1 10 Tf 10 10 Td /A << /ActualText (xy) >> BDC";
  for (int i = 0; i < 20000; ++i) content += " /X BMC";
  content += " (a) Tj";
  for (int i = 0; i < 20000; ++i) content += " (b) Tj";
  for (int i = 0; i < 20000; ++i) content += " EMC";
  content += " EMC ET";
  const auto chars = run_content(content);
  ASSERT_GE(chars.size(), 2u);
  EXPECT_EQ(chars_text({chars[0], chars[1]}), "xy");
  EXPECT_EQ(chars.size(), 2u);

  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /A << /ActualText (o) >> BDC /B << /ActualText (i) >> BDC "
                                   "(q) Tj EMC /C BMC (r) Tj EMC /D << /ActualText (n) >> BDC EMC EMC ET")),
            "oin");
}

TEST(ActualText, OutsideTheClipIsDropped) {
  ZelInterpretOptions options;
  options.initial_clip = ZelRect{0.f, 0.f, 50.f, 50.f};
  EXPECT_EQ(chars_text(run_content("BT 100 100 Td /S << /ActualText (x) >> DP ET 10 10 Td", TestFonts{},
                                   options)),
            "");
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /S << /ActualText (x) >> DP ET", TestFonts{}, options)),
            "x");
  // Glyphs outside the clip take no code point of the text.
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /S << /ActualText (xy) >> BDC (a) Tj 100 0 Td (b) Tj "
                                   "-100 0 Td (c) Tj EMC ET",
                                   TestFonts{}, options)),
            "xy");
  // A text whose glyphs all lie outside the clip is not given.
  EXPECT_EQ(chars_text(run_content("BT 100 100 Td /S << /ActualText (xy) >> BDC (a) Tj EMC ET", TestFonts{},
                                   options)),
            "");
}

TEST(ActualText, HexadecimalUtf16Text) {
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /S << /ActualText <FEFF0041> >> BDC (q) Tj EMC ET")),
            "A");
  EXPECT_EQ(chars_text(run_content("BT 10 10 Td /S << /ActualText <FFFE4100> >> BDC (q) Tj EMC ET")),
            "A");
  // An unpaired surrogate is dropped with the rest kept.
  EXPECT_EQ(chars_text(run_content(
                "BT 10 10 Td /S << /ActualText <FEFFD8000042> >> BDC EMC ET")),
            "B");
}

namespace {

// The clip test as the box of the glyph's four corners, computed in full
// for every glyph.
bool reference_outside_clip(const ZelMatrix& trm, float width, bool vertical, float ascent, float descent,
                            const ZelRect& clip) {
  const float a = trm[0], b = trm[1], c = trm[2], d = trm[3], e = trm[4], f = trm[5];
  const float s = std::sqrt(std::fabs(a * d - b * c));
  if (!(s > 0.f)) return false;
  const float dx = vertical ? -c : a;
  const float dy = vertical ? -d : b;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.f)) return false;
  const float ux = dx / length, uy = dy / length;
  const float nx = -uy, ny = ux;
  float start_x = e, start_y = f, end_x = e, end_y = f;
  if (vertical) {
    start_x = e - width * dx;
    start_y = f - width * dy;
  } else {
    end_x = e + width * dx;
    end_y = f + width * dy;
  }
  const float up = (std::isfinite(ascent) && ascent > 0.01f) ? ascent : 0.8f;
  const float down = (std::isfinite(-descent) && -descent > 0.01f) ? -descent : 0.2f;
  const float xs[4] = {start_x + up * s * nx, start_x - down * s * nx, end_x + up * s * nx, end_x - down * s * nx};
  const float ys[4] = {start_y + up * s * ny, start_y - down * s * ny, end_y + up * s * ny, end_y - down * s * ny};
  const float x0 = std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]));
  const float x1 = std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]));
  const float y0 = std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]));
  const float y1 = std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]));
  return clip[0] >= x1 || clip[1] >= y1 || x0 >= clip[2] || y0 >= clip[3];
}

}  // namespace

TEST(ClipTest, AgreesWithTheFullBoxOnGlyphsNearAndFarFromTheEdges) {
  // Glyphs of every orientation placed inside, across and just beside the
  // edges, with odd widths and extents: the test takes no shortcut that
  // changes an answer.
  std::mt19937 rng(7);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const float odd[] = {0.f, -0.f, 1e-30f, 1e30f, INFINITY, -INFINITY, NAN, 3.4e38f};
  int outside = 0, inside = 0;
  for (int i = 0; i < 200000; ++i) {
    const float scale = i % 3 == 0 ? uniform(0.01f, 50.f) : 10.f;
    const float angle = i % 4 == 0 ? uniform(0.f, 6.3f) : 0.f;
    ZelMatrix trm{scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle) * uniform(0.5f, 1.5f),
                  scale * std::cos(angle), 0.f, 0.f};
    const ZelRect clip{uniform(-50.f, 50.f), uniform(-50.f, 50.f), uniform(100.f, 600.f), uniform(100.f, 800.f)};
    // Near an edge or anywhere.
    const int where = i % 5;
    trm[4] = where == 0 ? clip[0] + uniform(-12.f, 12.f) : where == 1 ? clip[2] + uniform(-12.f, 12.f) : uniform(-100.f, 700.f);
    trm[5] = where == 2 ? clip[1] + uniform(-12.f, 12.f) : where == 3 ? clip[3] + uniform(-12.f, 12.f) : uniform(-100.f, 900.f);
    // Origins exactly on an edge, glyphs drawn leftward or downward (a box
    // that ends at its origin touches that edge from outside).
    if (i % 17 == 0) trm[4] = (i / 17) % 2 ? clip[0] : clip[2];
    if (i % 19 == 0) trm[5] = (i / 19) % 2 ? clip[1] : clip[3];
    if (i % 6 == 0) trm[0] = -trm[0];
    if (i % 10 == 0) trm[3] = -trm[3];
    float width = i % 7 == 0 ? uniform(-2.f, 2.f) : uniform(0.f, 1.f);
    float ascent = i % 11 == 0 ? uniform(-1.f, 3.f) : 0.8f;
    float descent = i % 13 == 0 ? uniform(-3.f, 1.f) : -0.2f;
    if (i % 97 == 0) trm[static_cast<size_t>(i % 6)] = odd[static_cast<size_t>(i / 97 % 8)];
    if (i % 89 == 0) width = odd[static_cast<size_t>(i / 89 % 8)];
    if (i % 83 == 0) ascent = odd[static_cast<size_t>(i / 83 % 8)];
    const bool vertical = i % 9 == 0;
    const bool want = reference_outside_clip(trm, width, vertical, ascent, descent, clip);
    ASSERT_EQ(glyph_outside_clip(trm, width, vertical, ascent, descent, clip), want) << "case " << i;
    (want ? outside : inside) += 1;
  }
  EXPECT_GT(outside, 10000);
  EXPECT_GT(inside, 10000);
}

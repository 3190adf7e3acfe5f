// Text preparation and line layout: decoding and folding tables, shaping of
// Latin with kerning, Arabic joining, Hebrew and mixed directions, fallback
// to a CJK font, line breaking, the glyph texts recorded for ToUnicode, and
// runs without a font.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "insert_font_fixture.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_preparation.h"

using namespace Zelvarn;
using zeltest::TestFontCache;

namespace {

// The characters a line shows, left to right, read back through the face's
// charmap (every glyph the tests place stands for exactly one character).
std::u32string visual_text(const LayoutLine& line) {
  std::u32string out;
  for (const PositionedGlyph& g : line.glyphs) {
    char32_t found = U'?';
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(g.slot->face, &glyph); glyph != 0;
         code = FT_Get_Next_Char(g.slot->face, code, &glyph))
      if (glyph == g.glyph_id) {
        found = static_cast<char32_t>(code);
        break;
      }
    out += found;
  }
  return out;
}

std::vector<uint32_t> glyph_ids(const LayoutLine& line) {
  std::vector<uint32_t> ids;
  for (const PositionedGlyph& g : line.glyphs) ids.push_back(g.glyph_id);
  return ids;
}

// Lays out `text` with every run going through the recording resolver of a
// plain request.
std::vector<LayoutLine> layout(TestFontCache& fonts, const std::string& text, float size, float width = 1e9f) {
  static const TextInsertRequest request;
  FontResolveContext context = fonts.context();
  return layout_text_lines(text, resolve_and_record_slot_lambda(context, request), size, width);
}

TEST(TextPreparation, DecodeUtf8Leniently) {
  const struct {
    std::string bytes;
    std::vector<uint32_t> cps;
  } cases[] = {
      {"aZ", {'a', 'Z'}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\x80" "a\xBF", {'a'}},                   // stray continuation bytes
      {"\xF8" "a\xFF", {'a'}},                   // bytes that lead nothing
      {"\xC0\xAF", {0x2F}},                      // overlong, accepted
      {"\xED\xA0\x80", {0xD800}},                // surrogate, accepted
      {"\xF7\xBF\xBF\xBF", {0x1FFFFF}},          // beyond Unicode, accepted
      {"\xC3" "A", {0xC1}},                      // following byte not checked
      {"ab\xE2\x82", {'a', 'b'}},                // cut off: the rest is dropped
      {"\xF0\x9F\x98", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lenient(c.bytes), c.cps) << c.bytes;
}

TEST(TextPreparation, FoldTypographicPunctuation) {
  std::vector<uint32_t> cps = {0xFF10, 0xFF19, 0x201C, 0x201D, 0x2018, 0x2019, 0x2013,
                               0x2014, 0xFF1A, 0xFF08, 0xFF09, 0x2026, 'x', 0xFF21};
  fold_typographic_punctuation(cps);
  EXPECT_EQ(cps, (std::vector<uint32_t>{'0', '9', '"', '"', '\'', '\'', '-', '-', ':', '(', ')', '.', '.', '.', 'x',
                                        0xFF21}));
}

TEST(TextPreparation, EncodeUtf8AndPrepare) {
  EXPECT_EQ(encode_utf8({'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000, 0x1FFFFF}),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80");
  const PreparedText prepared = prepare_request_text("\xE2\x80\x9C" "a\r\nb\xE2\x80\xA6\r");
  EXPECT_EQ(prepared.code_points, (std::vector<uint32_t>{'"', 'a', '\r', '\n', 'b', '.', '.', '.', '\r'}));
  EXPECT_EQ(prepared.text, "\"a\nb...");
}

TEST(TextPreparation, ControlCharactersOtherThanTabAndLineEndsAreLeftOut) {
  // C0 (NUL included), DEL and C1 draw nothing; tab, line feed and carriage
  // return keep their meaning.
  const std::string text("a\x07" "b\x01\x1b\x7f\xC2\x85\xC2\x9F\tc\r\nd\0e\x1f", 18);
  const PreparedText prepared = prepare_request_text(text);
  EXPECT_EQ(prepared.code_points, (std::vector<uint32_t>{'a', 'b', '\t', 'c', '\r', '\n', 'd', 'e'}));
  EXPECT_EQ(prepared.text, "ab\tc\nde");
  // The space and the no-break space, just past C0 and C1, stay.
  EXPECT_EQ(prepare_request_text("\xC2\xA0\x20\xC2\x80").code_points, (std::vector<uint32_t>{0xA0, 0x20}));
}

TEST(TextLayout, ReorderByLevelsReversesEachLevelFromTheHighest) {
  std::vector<ShapedGlyph> glyphs;
  const int levels[] = {0, 1, 1, 2, 2, 1, 0};
  for (uint32_t i = 0; i < 7; ++i) {
    ShapedGlyph g;
    g.glyph_id = i;
    g.level = levels[i];
    glyphs.push_back(g);
  }
  const LayoutLine line = reorder_line_by_levels(glyphs, 42.0f);
  EXPECT_EQ(glyph_ids(line), (std::vector<uint32_t>{0, 5, 3, 4, 2, 1, 6}));
  EXPECT_EQ(line.width, 42.0f);
  EXPECT_TRUE(reorder_line_by_levels({}, 0).glyphs.empty());
}

TEST(TextLayout, LatinWithKerningInPoints) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  // At 2048 points in a 2048-unit em one point is one font unit.
  const std::vector<LayoutLine> lines = layout(fonts, "AV", 2048);
  ASSERT_EQ(lines.size(), 1u);
  const LayoutLine& line = lines[0];
  EXPECT_EQ(glyph_ids(line), (std::vector<uint32_t>{4, 6}));
  EXPECT_FLOAT_EQ(line.glyphs[0].x_advance, 1270);  // 1401 less the A V kerning
  EXPECT_FLOAT_EQ(line.glyphs[1].x_advance, 1401);
  EXPECT_FLOAT_EQ(line.width, 2671);
  for (const PositionedGlyph& g : line.glyphs) {
    EXPECT_EQ(g.slot, &slot);
    EXPECT_EQ(g.name, &slot.resource_name);
  }
  // At 12 points the same advances scale by 12 / 2048.
  const std::vector<LayoutLine> small = layout(fonts, "AV", 12);
  EXPECT_FLOAT_EQ(small[0].width, 2671.0f * 12 / 2048);
  EXPECT_TRUE(layout(fonts, "", 12).empty());
}

TEST(TextLayout, ArabicLettersJoinAndRunRightToLeft) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kNotoSansArabic);
  const std::string beh_yeh_teh = "\xD8\xA8\xD9\x8A\xD8\xAA";  // U+0628 U+064A U+062A
  const std::vector<LayoutLine> lines = layout(fonts, beh_yeh_teh, 12);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 3u);
  const FT_UInt isolated_beh = FT_Get_Char_Index(slot.face, 0x628);
  const FT_UInt isolated_teh = FT_Get_Char_Index(slot.face, 0x62A);
  // Visual order: the final teh on the left, the initial beh on the right,
  // both in their joining forms.
  const uint32_t left = lines[0].glyphs.front().glyph_id, right = lines[0].glyphs.back().glyph_id;
  EXPECT_NE(right, isolated_beh);
  EXPECT_NE(left, isolated_teh);
  EXPECT_EQ(slot.glyph_text.at(right), std::vector<uint32_t>{0x628});
  EXPECT_EQ(slot.glyph_text.at(left), std::vector<uint32_t>{0x62A});
  // Alone, the letter takes its isolated form.
  const std::vector<LayoutLine> alone = layout(fonts, "\xD8\xA8", 12);
  EXPECT_EQ(alone[0].glyphs[0].glyph_id, isolated_beh);
}

TEST(TextLayout, HebrewWordComesOutInVisualOrder) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kNotoSansHebrew);
  const std::vector<LayoutLine> lines = layout(fonts, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 12);  // shin lamed vav final-mem
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(visual_text(lines[0]), U"\u05DD\u05D5\u05DC\u05E9");
  EXPECT_EQ(slot.glyph_text.at(FT_Get_Char_Index(slot.face, 0x5E9)), std::vector<uint32_t>{0x5E9});
  EXPECT_EQ(slot.glyph_text.at(FT_Get_Char_Index(slot.face, 0x5DD)), std::vector<uint32_t>{0x5DD});
}

TEST(TextLayout, MixedDirectionsWithDigits) {
  TestFontCache fonts;
  fonts.add(zeltest::kDejaVuSansFull);
  // Left-to-right paragraph: the Hebrew word and the digits after it form one
  // right-to-left block in which the number keeps its own order.
  std::vector<LayoutLine> lines = layout(fonts, "ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 cd", 12);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(visual_text(lines[0]), U"ab 12 \u05DD\u05D5\u05DC\u05E9 cd");
  // Right-to-left paragraph (its first strong letter is Hebrew).
  lines = layout(fonts, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12", 12);
  EXPECT_EQ(visual_text(lines[0]), U"12 \u05DD\u05D5\u05DC\u05E9");
}

TEST(TextLayout, CjkTextFallsBackToTheFontThatCoversIt) {
  TestFontCache fonts;
  FontSlot& latin = fonts.add(zeltest::kSmallTrueType);
  FontSlot& cjk = fonts.add(zeltest::kSmallCjkCff);
  const std::vector<LayoutLine> lines = layout(fonts, "AV \xE4\xB8\x96\xE7\x95\x8C", 12);  // "AV 世界"
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 5u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[0].glyphs[i].slot, &latin) << i;
  for (size_t i = 3; i < 5; ++i) EXPECT_EQ(lines[0].glyphs[i].slot, &cjk) << i;
  EXPECT_FLOAT_EQ(lines[0].glyphs[3].x_advance, 12.0f);  // a full em
  EXPECT_TRUE(latin.used && cjk.used);
  EXPECT_EQ(latin.used_code_points, (std::unordered_set<uint32_t>{'A', 'V', ' '}));
  EXPECT_EQ(cjk.used_code_points, (std::unordered_set<uint32_t>{0x4E16, 0x754C}));
  EXPECT_EQ(cjk.glyph_text.at(6), std::vector<uint32_t>{0x4E16});
}

TEST(TextLayout, UncoveredCodePointShowsTheMissingGlyphAndTheFirstTextStays) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  fonts.add(zeltest::kSmallCjkCff);
  const std::vector<LayoutLine> lines = layout(fonts, "AVBC a", 12);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(glyph_ids(lines[0]), (std::vector<uint32_t>{4, 6, 0, 0, 1, 8}));
  for (const PositionedGlyph& g : lines[0].glyphs) EXPECT_EQ(g.slot, &slot);
  // Both B and C show the missing glyph; it keeps the text recorded first.
  EXPECT_EQ(slot.glyph_text.at(0), std::vector<uint32_t>{'B'});
  EXPECT_EQ(slot.glyph_text.at(8), std::vector<uint32_t>{'a'});
}

// The run's font (chosen for covering most of it) lacks the run's first
// characters; another loaded font covers them, so none is the missing glyph.
TEST(TextLayout, ACharacterTheRunsFontLacksIsShapedInTheFontThatCoversIt) {
  const struct {
    const char* text;
    std::u32string shown;
    const char* fonts;  // L for the Latin font, C for the CJK font, per glyph
  } cases[] = {
      {"\xE4\xB8\x96\xE7\x95\x8C .-", U"\u4E16\u754C .-", "CCLLL"},        // 世界 .-
      {"- \xE4\xB8\x96 .\xE7\x95\x8C", U"- \u4E16 .\u754C", "LLCLLC"},     // - 世 .界
      {"\xE4\xB8\x96\xE3\x80\x82 .", U"\u4E16\u3002 .", "CCLL"},            // 世。 .
  };
  for (const auto& c : cases) {
    TestFontCache fonts;
    FontSlot& latin = fonts.add(zeltest::kSmallTrueType);
    FontSlot& cjk = fonts.add(zeltest::kSmallCjkCff);
    const std::vector<LayoutLine> lines = layout(fonts, c.text, 12);
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(visual_text(lines[0]), c.shown) << c.text;
    std::string shown_in;
    for (const PositionedGlyph& g : lines[0].glyphs) {
      shown_in += g.slot == &latin ? 'L' : g.slot == &cjk ? 'C' : '?';
      EXPECT_NE(g.glyph_id, 0u) << c.text;
    }
    EXPECT_EQ(shown_in, c.fonts) << c.text;
    EXPECT_TRUE(cjk.used_code_points.count(0x4E16)) << c.text;
  }
}

TEST(TextLayout, ResolverSeesTheRestOfEachScriptRun) {
  TestFontCache fonts;
  fonts.add(zeltest::kDejaVuSansFull);
  FontResolveContext context = fonts.context();
  const TextInsertRequest request;
  std::vector<std::vector<uint32_t>> calls;
  SlotResolver inner = resolve_slot_lambda(context, request);
  auto counting = [&](const std::vector<uint32_t>& run) {
    calls.push_back(run);
    return inner(run);
  };
  // Latin then Greek with a space between; the combining acute stays with e.
  layout_text_lines("e\xCC\x81 \xCE\xB1\xCE\xB2", counting, 12, 1e9f);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<uint32_t>{'e', 0x301, ' '}));
  EXPECT_EQ(calls[1], (std::vector<uint32_t>{0x3B1, 0x3B2}));
}

TEST(TextLayout, RunWithoutAFontIsSkipped) {
  auto none = [](const std::vector<uint32_t>&) -> FontSlot* { return nullptr; };
  // No glyph at all, not even the line feed's, so no line either.
  EXPECT_TRUE(layout_text_lines("abc\ndef", none, 12, 1e9f).empty());
  EXPECT_TRUE(layout_text_lines("abc", SlotResolver(), 12, 1e9f).empty());
}

// Widths at 2048 points (one point per font unit): a = 1255, space = 651.
struct BreakCase {
  const char* name;
  std::string text;
  float max_width;
  std::vector<std::pair<size_t, float>> lines;  // glyph count and width of each line
};

TEST(TextLayout, LineBreaking) {
  const float a = 1255, space = 651;
  const BreakCase cases[] = {
      {"no limit", "aa aa", 1e9f, {{5, 4 * a + space}}},
      {"overflow after a space", "aa aa", 2 * a + space + 100, {{3, 2 * a + space}, {2, 2 * a}}},
      // The space the line breaks at is left out: the next line starts with its word.
      {"overflow at the space", "aa aa", 2 * a + 300, {{2, 2 * a}, {2, 2 * a}}},
      {"overflow at each space", "aa aa aa", 2 * a + 300, {{2, 2 * a}, {2, 2 * a}, {2, 2 * a}}},
      {"long word", "aaaa", 2 * a + 400, {{2, 2 * a}, {2, 2 * a}}},
      {"narrower than a glyph", "aa", 10, {{1, a}, {1, a}}},
      {"line feed", "a\no", 1e9f, {{1, a}, {1, 1253}}},
      {"empty line between", "a\n\no", 1e9f, {{1, a}, {0, 0}, {1, 1253}}},
      {"trailing line feed", "ao\n", 1e9f, {{2, a + 1253}}},
      {"only a line feed", "\n", 1e9f, {{0, 0}}},
  };
  for (const BreakCase& c : cases) {
    TestFontCache fonts;
    fonts.add(zeltest::kSmallTrueType);
    const std::vector<LayoutLine> lines = layout(fonts, c.text, 2048, c.max_width);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].glyphs.size(), c.lines[i].first) << c.name << " line " << i;
      EXPECT_FLOAT_EQ(lines[i].width, c.lines[i].second) << c.name << " line " << i;
    }
  }
}

TEST(TextLayout, CarriageReturnsGoInPreparation) {
  TestFontCache fonts;
  fonts.add(zeltest::kSmallTrueType);
  EXPECT_EQ(layout(fonts, prepare_request_text("a\r\no").text, 12).size(), 2u);
  const std::vector<LayoutLine> crlf = layout(fonts, prepare_request_text("\r\n").text, 12);
  ASSERT_EQ(crlf.size(), 1u);
  EXPECT_TRUE(crlf[0].glyphs.empty());
  EXPECT_EQ(crlf[0].width, 0.0f);
  // A long single line only breaks at line feeds without a width.
  EXPECT_EQ(layout(fonts, std::string(300, 'a'), 12).size(), 1u);
}

const char* const kNotoSansDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";

// What layout says each glyph of a line stands for: its cluster range and
// its share of the cluster's code points.
struct GlyphShare {
  uint32_t cluster, cluster_end, share_count, share_first;
  bool operator==(const GlyphShare& o) const {
    return cluster == o.cluster && cluster_end == o.cluster_end && share_count == o.share_count &&
           share_first == o.share_first;
  }
};

std::vector<GlyphShare> shares(const LayoutLine& line) {
  std::vector<GlyphShare> out;
  for (const PositionedGlyph& g : line.glyphs) out.push_back({g.cluster, g.cluster_end, g.share_count, g.share_first});
  return out;
}

TEST(TextLayout, ALigatureAtTheEndOfARunStandsForItsWholeCluster) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kDejaVuSansFull);
  const std::vector<LayoutLine> lines = layout(fonts, "off", 12);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 2u);  // o, then the ff ligature
  const uint32_t ligature = lines[0].glyphs[1].glyph_id;
  EXPECT_NE(ligature, FT_Get_Char_Index(slot.face, 'f'));
  EXPECT_EQ(slot.glyph_text.at(ligature), (std::vector<uint32_t>{'f', 'f'}));
  EXPECT_EQ(shares(lines[0]), (std::vector<GlyphShare>{{0, 1, 1, 0}, {1, 3, 2, 1}}));
}

TEST(TextLayout, GlyphsOfOneClusterShareItsCodePoints) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(kNotoSansDevanagari);
  // KA + VOWEL SIGN I: the sign is drawn first, in a form of its own.
  const std::vector<LayoutLine> lines = layout(fonts, "\xE0\xA4\x95\xE0\xA4\xBF", 12);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 2u);
  const uint32_t sign = lines[0].glyphs[0].glyph_id, ka = lines[0].glyphs[1].glyph_id;
  EXPECT_EQ(ka, FT_Get_Char_Index(slot.face, 0x915));
  EXPECT_NE(sign, FT_Get_Char_Index(slot.face, 0x93F));
  // The consonant's own glyph takes KA, the other glyph the sign; neither
  // stands for both any more.
  EXPECT_EQ(shares(lines[0]), (std::vector<GlyphShare>{{0, 2, 1, 1}, {0, 2, 1, 0}}));
  EXPECT_EQ(slot.glyph_text.at(ka), std::vector<uint32_t>{0x915});
  EXPECT_EQ(slot.glyph_text.at(sign), std::vector<uint32_t>{0x93F});
}

TEST(TextLayout, HebrewMarksStandForThemselvesInTextOrder) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kNotoSansHebrew);
  // LAMED QAMATS: one cluster of two glyphs, the mark left of its letter in
  // visual order.
  const std::vector<LayoutLine> lines = layout(fonts, "\xD7\x9C\xD6\xB8", 12);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(shares(lines[0]), (std::vector<GlyphShare>{{0, 2, 1, 1}, {0, 2, 1, 0}}));
  EXPECT_EQ(lines[0].glyphs[0].share_mask, 0b10u);
  EXPECT_EQ(lines[0].glyphs[1].share_mask, 0b01u);
  EXPECT_EQ(slot.glyph_text.at(lines[0].glyphs[1].glyph_id), std::vector<uint32_t>{0x5DC});
  EXPECT_EQ(slot.glyph_text.at(lines[0].glyphs[0].glyph_id), std::vector<uint32_t>{0x5B8});
}

TEST(TextLayout, ALigatureKeepsItsLettersWhenAMarkStandsBetweenThem) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kNotoSansArabic);
  // LAM FATHATAN ALEF: the lam-alef ligature and the mark over it.
  const std::vector<LayoutLine> lines = layout(fonts, "\xD9\x84\xD9\x8B\xD8\xA7", 12);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 2u);
  const uint32_t mark = FT_Get_Char_Index(slot.face, 0x64B);
  for (const PositionedGlyph& g : lines[0].glyphs) {
    if (g.glyph_id == mark) {
      EXPECT_EQ(slot.glyph_text.at(g.glyph_id), std::vector<uint32_t>{0x64B});
      EXPECT_EQ(g.share_mask, 0b010u);
    } else {
      EXPECT_EQ(slot.glyph_text.at(g.glyph_id), (std::vector<uint32_t>{0x644, 0x627}));
      EXPECT_EQ(g.share_mask, 0b101u);
    }
  }
}

TEST(TextLayout, ASingleCodePointTextReplacesALongerOneAndOnlyTheRecordingPassRecords) {
  TestFontCache fonts;
  FontSlot& slot = fonts.add(zeltest::kSmallTrueType);
  // A text left by a cluster of two code points (as a ligature leaves it)
  // gives way to the glyph's own single code point.
  slot.glyph_text[8] = {'a', 'a'};
  layout(fonts, "a", 12);
  EXPECT_EQ(slot.glyph_text.at(8), std::vector<uint32_t>{'a'});
  // A single code point stays.
  slot.glyph_text[9] = {'W'};
  layout(fonts, "o", 12);
  EXPECT_EQ(slot.glyph_text.at(9), std::vector<uint32_t>{'W'});
  slot.glyph_text[9] = {'o'};
  // Without recording nothing changes.
  static const TextInsertRequest request;
  FontResolveContext context = fonts.context();
  const GlyphTextMap before = slot.glyph_text;
  layout_text_lines("Way o", resolve_slot_lambda(context, request), 12, 1e9f, false);
  EXPECT_EQ(slot.glyph_text, before);
  layout_text_lines("Way o", resolve_slot_lambda(context, request), 12, 1e9f);
  EXPECT_EQ(slot.glyph_text.at(9), std::vector<uint32_t>{'o'});
  EXPECT_GT(slot.glyph_text.size(), before.size());
}

TEST(TextLayout, EveryCodePointOfALongClusterIsSharedOnce) {
  TestFontCache fonts;
  fonts.add(zeltest::kDejaVuSansFull);
  // e and three thousand combining acutes: one cluster.
  std::string text = "e";
  for (int i = 0; i < 3000; ++i) text += "\xCC\x81";
  const std::vector<LayoutLine> lines = layout(fonts, text, 12);
  ASSERT_EQ(lines.size(), 1u);
  std::vector<int> owners(3001, 0);
  for (const PositionedGlyph& g : lines[0].glyphs) {
    EXPECT_EQ(g.cluster, 0u);
    EXPECT_EQ(g.cluster_end, 3001u);
    EXPECT_EQ(g.share_mask, 0u);  // longer than the mask
    if (g.share_count > 0) ++owners.at(g.share_first);
  }
  uint32_t shared = 0;
  for (const PositionedGlyph& g : lines[0].glyphs) shared += g.share_count;
  EXPECT_EQ(shared, 3001u);
  EXPECT_EQ(owners[0], 1);
}

TEST(TextLayout, ALineNeverEndsInsideACluster) {
  TestFontCache fonts;
  fonts.add(kNotoSansDevanagari);
  // Two clusters of two glyphs each, in a width narrower than any glyph:
  // every line takes one whole cluster.
  const std::vector<LayoutLine> lines = layout(fonts, "\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xAA\xE0\xA4\xBF", 12, 1);
  ASSERT_EQ(lines.size(), 2u);
  for (const LayoutLine& line : lines) {
    ASSERT_EQ(line.glyphs.size(), 2u);
    EXPECT_EQ(line.glyphs[0].cluster, line.glyphs[1].cluster);
  }
}

}  // namespace

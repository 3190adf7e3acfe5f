// The redaction rewriter on hand-made font tables: which glyphs go, what
// takes their place, and that every other glyph stays where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "glyph_widths_fixture.h"
#include "redact/rewrite/content_rewriter.h"
#include "redact/rewrite/text_show.h"
#include "redact/tokens/writers.h"

using namespace ZelExtract;

namespace {

// Fonts of the tests: F1 one byte per code, every glyph half an em wide;
// W two bytes per code (0000-FFFF), one em wide; V like W in vertical writing.
struct Fonts {
  zeltest::TestFonts interp;  // the same fonts for the text interpreter
  RedactVerticalFontTable vertical;

  Fonts() {
    auto half = zeltest::stated_widths({{kDefaultWidthKey, 0.5f}});
    auto full = zeltest::stated_widths({{kDefaultWidthKey, 1.0f}});
    auto two = std::make_shared<const CodeSpaceRanges>(CodeSpaceRanges{{2, 0x0000, 0xFFFF}});
    interp.widths = {{"F1", half}, {"W", full}, {"V", full}};
    interp.code_bytes = {{"F1", 1}, {"W", 2}, {"V", 2}};
    interp.codespaces = {{"W", two}, {"V", two}};
    ZelFontVerticalMetrics v;
    v.wmode = 1;
    interp.vertical_metrics = {{"F1", ZelFontVerticalMetrics{}}, {"W", ZelFontVerticalMetrics{}}, {"V", v}};
  }

  RedactFontTables tables() const {
    RedactFontTables t;
    t.widths = &interp.widths;
    t.code_bytes = &interp.code_bytes;
    t.codespaces = &interp.codespaces;
    t.font_matrices = &interp.font_matrices;
    t.vertical_metrics = &interp.vertical_metrics;
    t.vertical_fonts = &vertical;
    t.w2 = &interp.w2;
    return t;
  }
};

std::string rewrite(const std::string& content, const std::vector<RedactRect>& rects, const Fonts& fonts = Fonts{},
                    const ZelFormXObjectMap* forms = nullptr, RewrittenFormMap* rewritten = nullptr,
                    bool* removed = nullptr) {
  RedactWork work;
  RedactFormsSource source;
  source.page_forms = forms;
  const RedactFontTables tables = fonts.tables();
  return rewrite_content_stream(reinterpret_cast<const uint8_t*>(content.data()), content.size(), kRedactIdentity,
                                rects, tables, source, rewritten, 0, work, removed);
}

struct Glyph {
  int32_t cp;
  float x, y;
};

// The glyph origins the text interpreter finds in the content.
std::vector<Glyph> glyphs(const std::string& content, const Fonts& fonts = Fonts{}) {
  std::vector<Glyph> out;
  for (const ZelTextChar& ch : zeltest::run_content(content, fonts.interp)) {
    if (!ch.synthetic) out.push_back({ch.cp, ch.origin[0], ch.origin[1]});
  }
  return out;
}

// Every glyph of `after` is a glyph of `before` at the same place, and the
// glyphs of `before` missing from `after` spell `gone`.
void expect_only_removed(const std::string& before, const std::string& after, const std::string& gone,
                         const Fonts& fonts = Fonts{}) {
  const std::vector<Glyph> a = glyphs(before, fonts);
  const std::vector<Glyph> b = glyphs(after, fonts);
  std::string missing;
  size_t j = 0;
  for (const Glyph& g : a) {
    if (j < b.size() && b[j].cp == g.cp && std::fabs(b[j].x - g.x) < 0.01f && std::fabs(b[j].y - g.y) < 0.01f) {
      ++j;
    } else {
      missing.push_back(static_cast<char>(g.cp));
    }
  }
  EXPECT_EQ(j, b.size()) << "glyphs moved or added";
  EXPECT_EQ(missing, gone);
}

const std::string kABC = "BT /F1 12 Tf 72 700 Td (ABC) Tj ET";
// With F1 at 12 points the glyphs are 6 wide: A 72..78, B 78..84, C 84..90.
const RedactRect kOverB{79.f, 700.f, 83.f, 705.f};
const RedactRect kOverC{85.f, 700.f, 89.f, 705.f};

}  // namespace

TEST(RedactRewriter, GlyphInTheMiddleBecomesADisplacement) {
  const std::string out = rewrite(kABC, {kOverB});
  EXPECT_EQ(out, "BT\n /F1 12 Tf\n 72 700 Td\n[<41> -500 <43>] TJ\nET\n");
  expect_only_removed(kABC, out, "B");
}

TEST(RedactRewriter, AdvanceOfTrailingRemovedGlyphsOpensTheNextShow) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (ABC) Tj (D) Tj ET";
  const std::string out = rewrite(content, {kOverC});
  EXPECT_NE(out.find("[<4142>] TJ\n[-500 <44>] TJ\n"), std::string::npos) << out;
  expect_only_removed(content, out, "C");
}

TEST(RedactRewriter, WholeStringUnderTheRectangle) {
  const RedactRect all{70.f, 690.f, 100.f, 720.f};
  // Nothing follows whose place the advance would keep.
  EXPECT_EQ(rewrite(kABC, {all}), "BT\n /F1 12 Tf\n 72 700 Td\nET\n");
  // With the quote operators the line move and spacing stay, and so does
  // the advance of the removed glyphs, for the shows after them (D, at
  // 90..96, stays).
  const RedactRect abc{70.f, 690.f, 89.5f, 720.f};
  const std::string quote = "BT /F1 12 Tf 14 TL 72 714 Td (ABC) ' (D) Tj ET";
  const std::string quoted = rewrite(quote, {abc});
  EXPECT_NE(quoted.find(" 14 TL\n 72 714 Td\nT*\n[-1500 <44>] TJ\n"), std::string::npos) << quoted;
  expect_only_removed(quote, quoted, "ABC");
  const std::string dquote = "BT /F1 12 Tf 14 TL 72 714 Td 1 2 (ABC) \" (D) Tj ET";
  const std::string dquoted = rewrite(dquote, {abc});
  EXPECT_NE(dquoted.find(" 1 Tw\n 2 Tc\nT*\n[-2000 <44>] TJ\n"), std::string::npos) << dquoted;
  expect_only_removed(dquote, dquoted, "ABC");
}

TEST(RedactRewriter, WordSpacingOfARemovedSpace) {
  // At 10 points the space spans 72..77; with Tw 2 it advances 7.
  const std::string content = "BT /F1 10 Tf 2 Tw 72 700 Td (A B) Tj ET";
  const std::string out = rewrite(content, {{78.f, 700.f, 81.f, 702.f}});
  EXPECT_NE(out.find("[<41> -700 <42>] TJ"), std::string::npos) << out;
  expect_only_removed(content, out, " ");
}

TEST(RedactRewriter, WordSpacingOnlyForTheSingleByteSpace) {
  // The two-byte code 0020 gets no word spacing from renderers, so its
  // displacement is its width alone.
  const std::string content = "BT /W 10 Tf 5 Tw 72 700 Td <004100200042> Tj ET";
  const std::string out = rewrite(content, {{83.f, 700.f, 89.f, 702.f}});
  EXPECT_NE(out.find("[<0041> -1000 <0042>] TJ"), std::string::npos) << out;
}

TEST(RedactRewriter, TJNumbersBesideRemovedGlyphsJoinTheirDisplacement) {
  const std::string content = "BT /F1 12 Tf 72 700 Td [(AB) -200 (CD)] TJ ET";
  const std::string out = rewrite(content, {kOverB});
  EXPECT_NE(out.find("[<41> -700 <4344>] TJ"), std::string::npos) << out;
  expect_only_removed(content, out, "B");
  // Numbers between kept glyphs keep their own value.
  EXPECT_NE(rewrite(content, {}).find("[<4142> -200 <4344>] TJ"), std::string::npos);
}

TEST(RedactRewriter, ShrunkBoxesDecideTouching) {
  // A's box shrunk by a tenth of its width is 72.6..77.4, B's 78.6..83.4: a
  // rectangle ending at 78.6 touches B, one ending at 78.5 only reaches into the
  // unshrunk box and leaves it.
  const float edge = 78.f + (84.f - 78.f) * 0.1f;
  EXPECT_NE(rewrite(kABC, {{edge - 1.f, 700.f, edge, 701.f}}).find("[<41> -500 <43>] TJ"), std::string::npos);
  EXPECT_NE(rewrite(kABC, {{78.5f, 700.f, 78.55f, 701.f}}).find("[<414243>] TJ"), std::string::npos);
}

TEST(RedactRewriter, ShowsOutsideTextObjectsAreRewrittenWhereTheyAreShown) {
  // Before any text object the text matrix is the identity; after ET it is
  // where the text object left it.
  EXPECT_EQ(rewrite("/F1 12 Tf (ABC) Tj (D) Tj", {{0.f, 0.f, 5.f, 10.f}}), " /F1 12 Tf\n[-500 <4243>] TJ\n[<44>] TJ\n");
  EXPECT_EQ(rewrite("/F1 12 Tf (ABC) Tj", {{0.f, 0.f, 1000.f, 1000.f}}), " /F1 12 Tf\n");
  const std::string after_et = "BT /F1 12 Tf 66 700 Td (X) Tj ET (ABC) Tj [(D)] TJ 14 TL (E) ' 1 2 (F) \"";
  const std::string out = rewrite(after_et, {kOverB});
  EXPECT_NE(out.find("ET\n[<41> -500 <43>] TJ\n[<44>] TJ\n"), std::string::npos) << out;
  expect_only_removed(after_et, out, "B");
  const RedactRect over_e_and_f{66.f, 670.f, 71.f, 690.f};
  const std::string lines = rewrite(after_et, {over_e_and_f});
  EXPECT_NE(lines.find("T*\n 1 Tw\n 2 Tc\nT*\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("TJ", lines.find(" Tw")), std::string::npos) << lines;
  expect_only_removed(after_et, lines, "EF");
}

TEST(RedactRewriter, GraphicsStateScalesBoxesAndComesBack) {
  // Inside "2 0 0 2 0 0 cm" the text at 36 350 lands at 72 700, twice as wide.
  const std::string content =
      "q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (ABC) Tj ET Q BT /F1 12 Tf 72 700 Td (ABC) Tj ET";
  const std::string out = rewrite(content, {kOverB});
  EXPECT_NE(out.find("[<41> -500 <43>] TJ\nET\n Q\nBT\n /F1 12 Tf\n 72 700 Td\n[<41> -500 <43>] TJ"),
            std::string::npos)
      << out;
  expect_only_removed(content, out, "BB");
}

TEST(RedactRewriter, InlineImagesAreCopiedAsTheyStand) {
  // Four bytes of data, the last two "EI"; the image ends at the "EI" after them.
  const std::string content = "q BI /W 4 /H 1 /BPC 8 /CS /G ID \x01\xFF" "EI" " EI\nBT /F1 12 Tf ET Q";
  const std::string out = rewrite(content, {});
  EXPECT_EQ(out, " q\n BI /W 4 /H 1 /BPC 8 /CS /G ID \x01\xFF" "EI EI\nBT\n /F1 12 Tf\nET\n Q\n");
}

TEST(RedactRewriter, CommentsOnlyGiveNothing) { EXPECT_EQ(rewrite("% a\n%b\r\n  ", {}), ""); }

TEST(RedactRewriter, OperandsAreWrittenFromTheirTokens) {
  EXPECT_EQ(rewrite("0.1 0 0 RG /GS0 gs [(a) 3] 0 d << /A (x) >> /Tag DP", {}),
            " 0.1 0 0 RG\n /GS0 gs\n [<61> 3] 0 d\n << /A (x) >> /Tag DP\n");
}

// A run of regular bytes that the tokenizer reads as two tokens is one
// token to other readers: it is written back as one run, so that the page
// means to every reader what it meant before.
TEST(RedactRewriter, MalformedNumbersStayOneRunOfBytes) {
  const struct {
    const char* content;
    const char* written;
  } cases[] = {
      {"BT /F1 1-2 Tf ET", "BT\n /F1 1-2 Tf\nET\n"},
      {"BT /F1 +-1 Tf ET", "BT\n /F1 +-1 Tf\nET\n"},
      {"BT /F1 .-5 Tf ET", "BT\n /F1 .-5 Tf\nET\n"},
      {"BT /F1 --12 Tf ET", "BT\n /F1 --12 Tf\nET\n"},
      {"BT /F1 12- Tf ET", "BT\n /F1 12- Tf\nET\n"},
      {"1.2.3 0 0 1e5 0 0 cm", " 1.2.3 0 0 1e5\n 0 0 cm\n"},
      {"3Tr 12Tf", " 3Tr\n 12Tf\n"},
      {"[3-2 1] 0 d", " [ 3-2 1] 0 d\n"},
      {"007 -0 +4 .50 w", " 007 -0 +4 .50 w\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.content, {}), c.written) << c.content;
}

// Only a name and a number select a font, as text extraction reads "Tf":
// after "/F1 1-2 Tf" the text keeps the size in force before it, and the
// glyphs under a rectangle go where extraction places them.
TEST(RedactRewriter, MalformedFontSizeLeavesTheSizeInForce) {
  const std::string content = "BT /F1 10 Tf /F1 1-2 Tf 100 700 Td (ABC) Tj ET";
  // At 10 points and widths of 0.5, B spans 105..110.
  const std::string out = rewrite(content, {{106.f, 699.f, 109.f, 705.f}});
  EXPECT_NE(out.find(" /F1 1-2 Tf\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[<41> -500 <43>] TJ"), std::string::npos) << out;
}

// A number of a TJ array is written as it was read, and a malformed one
// stays one run of bytes; numbers that stand for removed glyphs are ours.
TEST(RedactRewriter, ShowNumbersKeepTheirBytes) {
  EXPECT_NE(rewrite("BT /F1 10 Tf 100 700 Td [(A) -833.33 (B) 1-2 (C)] TJ ET", {}).find(
                "[<41> -833.33 <42> 1-2 <43>] TJ"),
            std::string::npos);
}

TEST(RedactRewriter, NegativeFontSizeKeepsPositions) {
  const std::string content = "BT /F1 -12 Tf 1 Tc 200 700 Td (ABC) Tj (D) Tj ET";
  // At -12 points the glyphs run leftwards, mirrored; with Tc 1 each
  // advances 5: A spans 200..194, B 195..189, C 190..184.
  const std::string out = rewrite(content, {{190.5f, 695.f, 193.5f, 700.f}});
  EXPECT_EQ(glyphs(out).size(), 3u);
  expect_only_removed(content, out, "B");
}

TEST(RedactRewriter, VerticalWritingUsesVerticalAdvancesAndBoxes) {
  // One em is 10 points: the glyphs' cells are A 290..300, B 280..290,
  // C 270..280, each 10 wide around x 100.
  const std::string content = "BT /V 10 Tf 100 300 Td <004100420043> Tj <0044> Tj ET";
  const std::string out = rewrite(content, {{98.f, 283.f, 102.f, 287.f}});
  EXPECT_NE(out.find("[<0041> 1000 <0043>] TJ"), std::string::npos) << out;
  // A rectangle beside the column, where horizontal boxes would have been,
  // removes nothing.
  EXPECT_NE(rewrite(content, {{112.f, 296.f, 125.f, 299.f}}).find("[<004100420043>] TJ"), std::string::npos);

  Fonts fonts;
  expect_only_removed(content, out, "B", fonts);
}

// Glyphs advance by /DW2 and /W2 as renderers take them; each is tested by
// the box extraction reports for it at that place, which follows /W2 and,
// for a code without an entry, the default vertical origin 0.88 and advance
// 1 (extraction does not read /DW2).
TEST(RedactRewriter, VerticalWritingTakesW2AndDW2) {
  Fonts fonts;
  const auto w2 = std::make_shared<const W2MetricsMap>(W2MetricsMap{{0x42, ZelW2Metrics{-2.f, 0.5f, 0.8f}}});
  RedactVerticalFont v;
  v.vy = 0.8f;
  v.w1 = -0.5f;
  v.w2 = w2;
  fonts.vertical["V"] = v;
  fonts.interp.w2["V"] = w2;
  // A advances 5, B 20. A's box is 291.2..301.2; B's, from its vertical
  // origin 287 up by its advance, 287..307; C's 266.2..276.2.
  const std::string content = "BT /V 10 Tf 100 300 Td <004100420043> Tj ET";
  EXPECT_NE(rewrite(content, {{98.f, 302.f, 102.f, 304.f}}, fonts).find("[<0041> 2000 <0043>] TJ"),
            std::string::npos);
  // C goes last: its advance waits for a show that never comes (ET).
  EXPECT_NE(rewrite(content, {{98.f, 270.f, 102.f, 272.f}}, fonts).find("[<00410042>] TJ"),
            std::string::npos);
  // Between C's box and B's: nothing.
  EXPECT_NE(rewrite(content, {{98.f, 277.f, 102.f, 286.f}}, fonts).find("[<004100420043>] TJ"),
            std::string::npos);
}

TEST(RedactRewriter, MarkedContentLosesItsReplacementTextWithAGlyph) {
  const std::string content =
      "/Span << /ActualText (ABC) /MCID 3 /Alt (x) /E (y) >> BDC BT /F1 12 Tf 72 700 Td (ABC) Tj ET EMC "
      "/P << /ActualText (kept) >> BDC BT /F1 12 Tf 72 600 Td (ABC) Tj ET EMC";
  bool removed = false;
  const std::string out = rewrite(content, {kOverB}, Fonts{}, nullptr, nullptr, &removed);
  EXPECT_TRUE(removed);
  EXPECT_EQ(out.find("(ABC)"), std::string::npos) << out;
  EXPECT_EQ(out.find("/Alt"), std::string::npos) << out;
  EXPECT_EQ(out.find("/E "), std::string::npos) << out;
  EXPECT_NE(out.find("/MCID 3"), std::string::npos) << out;
  EXPECT_NE(out.find("/ActualText (kept)"), std::string::npos) << out;

  // Nested sequences: both lose their text; one closed before the removal
  // keeps it.
  const std::string nested =
      "/A << /ActualText (one) >> BDC /B << /ActualText (two) >> BDC BT /F1 12 Tf 72 700 Td (ABC) Tj ET EMC EMC";
  const std::string nested_out = rewrite(nested, {kOverB});
  EXPECT_EQ(nested_out.find("ActualText"), std::string::npos) << nested_out;
  EXPECT_NE(rewrite(nested, {}).find("(two)"), std::string::npos);
}

TEST(RedactRewriter, FormDrawnTwiceAccumulatesItsRemovals) {
  Fonts fonts;
  auto tables = std::make_shared<ZelFormTables>();
  tables->widths = fonts.interp.widths;
  tables->code_bytes = fonts.interp.code_bytes;
  tables->vertical_metrics = fonts.interp.vertical_metrics;
  ZelFormXObject form;
  form.object_number = 42;
  form.tables = tables;
  const std::string form_content = "BT /F1 12 Tf 72 700 Td (ABC) Tj ET";
  form.content = std::make_shared<const std::vector<uint8_t>>(form_content.begin(), form_content.end());
  ZelFormXObjectMap forms{{"Fm", form}};

  // Drawn once in place and once 100 points lower; the rectangles cover B
  // at the first place and C at the second.
  RewrittenFormMap rewritten;
  const std::string page = "/Fm Do q 1 0 0 1 0 -100 cm /Fm Do Q";
  const std::string out =
      rewrite(page, {kOverB, {85.f, 600.f, 89.f, 605.f}}, fonts, &forms, &rewritten);
  EXPECT_EQ(out, " /Fm Do\n q\n 1 0 0 1 0 -100 cm\n /Fm Do\n Q\n");
  ASSERT_EQ(rewritten.count(42), 1u);
  const std::string stored(rewritten[42].begin(), rewritten[42].end());
  EXPECT_NE(stored.find("[<41>] TJ\nET"), std::string::npos) << stored;
}

TEST(RedactRewriter, FormStartsWithTheTextStateOfItsDo) {
  // In the form's own tables F1 is one em wide; the page's F1 (half an em)
  // at 12 points with Tc 2 is the font the form's text is shown in, so the
  // glyphs are 8 apart: A 72..78, B 80..86, C 88..94.
  Fonts fonts;
  auto tables = std::make_shared<ZelFormTables>();
  tables->widths = {{"F1", fonts.interp.widths.at("W")}};
  tables->code_bytes = {{"F1", 1}};
  ZelFormXObject form;
  form.object_number = 42;
  form.tables = tables;
  const std::string form_content = "BT 72 700 Td (ABC) Tj ET";
  form.content = std::make_shared<const std::vector<uint8_t>>(form_content.begin(), form_content.end());
  ZelFormXObjectMap forms{{"Fm", form}};

  const auto stored = [&](const std::string& page, const RedactRect& rect) {
    RewrittenFormMap rewritten;
    rewrite(page, {rect}, fonts, &forms, &rewritten);
    return std::string(rewritten[42].begin(), rewritten[42].end());
  };
  EXPECT_EQ(stored("BT /F1 12 Tf 2 Tc 150 Tz 4 Ts ET /Fm Do", {81.f, 700.f, 85.f, 705.f}),
            "BT\n 72 700 Td\n[<41> -666.666687012 <43>] TJ\nET\n");
  // The text matrix starts afresh: text the form shows before any BT
  // stands at the origin, not where the page's text object left off.
  const std::string outside = "(ABC) Tj";
  forms.at("Fm").content = std::make_shared<const std::vector<uint8_t>>(outside.begin(), outside.end());
  EXPECT_EQ(stored("BT /F1 12 Tf 2 Tc 72 700 Td ET /Fm Do", {1.f, 0.f, 4.f, 5.f}),
            "[-666.666687012 <4243>] TJ\n");
}

TEST(RedactRewriter, GraphicsStateFontIsTheFontOfTheShows) {
  // /GS0 sets the font that stands in the tables under "9 0 R" (half an em,
  // as F1) at 12 points; /GS1 sets the two-byte font W.
  Fonts fonts;
  fonts.interp.widths["9 0 R"] = fonts.interp.widths.at("F1");
  fonts.interp.code_bytes["9 0 R"] = 1;
  const GStateFontTable gs_fonts{{"GS0", {"9 0 R", 9, 12.f}}, {"GS1", {"W", 0, 6.f}}};
  RedactFontTables tables = fonts.tables();
  tables.gs_fonts = &gs_fonts;
  const auto run = [&](const std::string& content, const RedactRect& rect) {
    RedactWork work;
    return rewrite_content_stream(reinterpret_cast<const uint8_t*>(content.data()), content.size(), kRedactIdentity,
                                  {rect}, tables, RedactFormsSource{}, nullptr, 0, work);
  };
  EXPECT_EQ(run("BT /GS0 gs 72 700 Td (ABC) Tj ET", kOverB), "BT\n /GS0 gs\n 72 700 Td\n[<41> -500 <43>] TJ\nET\n");
  // A Tf after it takes over; an unknown name changes nothing.
  EXPECT_NE(run("BT /GS0 gs /W 6 Tf /GS9 gs 72 700 Td <00410042> Tj ET", {73.f, 700.f, 77.f, 703.f})
                .find("[-1000 <0042>] TJ"),
            std::string::npos);
  EXPECT_NE(run("BT /W 12 Tf /GS1 gs 72 700 Td <004100420043> Tj ET", {79.f, 700.f, 83.f, 703.f})
                .find("[<0041> -1000 <0043>] TJ"),
            std::string::npos);
}

TEST(RedactTextShow, MergeRemovalRuns) {
  // Elements written as text: a string "s", an original number "n", a
  // number for removed glyphs "r" followed by their values.
  const auto parse = [](const std::string& text) {
    std::vector<TJElement> out;
    std::istringstream in(text);
    std::string kind;
    while (in >> kind) {
      TJElement e;
      if (kind == "s") {
        e.bytes = {'x'};
      } else {
        e.kind = 1;
        e.removal = kind == "r";
        in >> e.number;
      }
      out.push_back(e);
    }
    return out;
  };
  const auto show = [](const std::vector<TJElement>& elements) {
    std::string out;
    for (const TJElement& e : elements) {
      out += out.empty() ? "" : " ";
      out += e.kind == 0 ? std::string("s") : (e.removal ? "r " : "n ") + format_number(e.number);
    }
    return out;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"s n -200 s", "s n -200 s"},                      // no removal: as it stands
      {"s n -200 n 50 s", "s n -200 n 50 s"},
      {"s r -500 n -200 s", "s r -700 s"},               // kerning beside removed glyphs
      {"s n 100 r -500 n -200 r -300 s", "s r -900 s"},  // the whole run between kept strings
      {"r -500 n 20 s n 10 s r -100", "r -480 s n 10 s r -100"},
      {"s r -500 n 500 s", "s s"},                       // a run that moves nothing
      {"r -1", "r -1"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    std::vector<TJElement> elements = parse(in);
    merge_removal_runs(elements);
    EXPECT_EQ(show(elements), want) << in;
  }
}

TEST(RedactRewriter, OneNumberForEachRunOfRemovedGlyphs) {
  // F1 at 12 points: each glyph 6 wide. The rectangle covers 84..102 on the
  // line at 700: C, D and E of ABCDEF at 72..108.
  const RedactRect run{85.f, 700.f, 101.f, 705.f};
  struct Case {
    const char* content;
    const char* written;  // what the shows become
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj (DEF) Tj ET", "[<4142>] TJ\n[-1500 <46>] TJ\n"},
      {"BT /F1 12 Tf 72 700 Td [(AB) 10 (C) -20 (D) 30 (EF)] TJ ET", "[<4142> -1480 <46>] TJ\n"},
      // Spacing between the shows changes no TJ number: the run goes on.
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj 0 Tc 1 0 0 RG (DEF) Tj ET", "[<4142>] TJ\n 0 Tc\n 1 0 0 RG\n[-1500 <46>] TJ\n"},
      // A new font size would read the number otherwise: it is written first.
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj /F1 12 Tf (DEF) Tj ET", "[<4142>] TJ\n[-500] TJ\n /F1 12 Tf\n[-1000 <46>] TJ\n"},
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj 100 Tz (DEF) Tj ET", "[<4142>] TJ\n[-500] TJ\n 100 Tz\n[-1000 <46>] TJ\n"},
      // "Q" gives back the text matrix saved at "q", which holds the advance
      // (G then stands at 90 again, under the rectangle).
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj q (DEF) Tj Q (G) Tj ET",
       "[<4142>] TJ\n[-500] TJ\n q\n[-1000 <46>] TJ\n Q\nET\n"},
      {"BT /F1 12 Tf 72 700 Td q (ABC) Tj Q (ABCDEF) Tj ET", "q\n[<4142>] TJ\n Q\n[<4142> -1500 <46>] TJ\n"},
      // A new line makes the advance moot.
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj 0 -20 Td (X) Tj ET", "[<4142>] TJ\n 0 -20 Td\n[<58>] TJ\n"},
      {"BT /F1 12 Tf 72 700 Td (ABC) Tj ET BT /F1 12 Tf 72 680 Td (X) Tj ET", "[<4142>] TJ\nET\nBT\n"},
  };
  for (const Case& c : cases) {
    const std::string out = rewrite(c.content, {run});
    EXPECT_NE(out.find(c.written), std::string::npos) << c.content << "\n" << out;
    const std::vector<Glyph> before = glyphs(c.content);
    std::string gone;
    for (const Glyph& g : before) {
      // Boxes 6 wide, shrunk by a tenth on each side, that meet 85..101.
      if (g.y == 700.f && g.x + 5.4f >= 85.f && g.x + 0.6f <= 101.f) gone.push_back(static_cast<char>(g.cp));
    }
    expect_only_removed(c.content, out, gone);
  }
}

TEST(RedactRewriter, OneNumberForARunInVerticalWriting) {
  // V at 10 points advances 10 down per glyph: 0041 at 700, 0042 at 690,
  // 0043 at 680 (8 down with Tc 2), 0044 at 672. Vertical displacements
  // are positive.
  const std::string content = "BT /V 10 Tf 100 700 Td <00410042> Tj 2 Tc <00430044> Tj ET";
  const std::string out = rewrite(content, {{95.f, 678.f, 105.f, 688.f}});
  EXPECT_NE(out.find("[<0041>] TJ\n 2 Tc\n[1800 <0044>] TJ\n"), std::string::npos) << out;
  expect_only_removed(content, out, "BC");
}

namespace {

// Ink of F1's A, reaching half an em below the baseline, and of its B,
// standing on it; both 0.1 to 0.4 em across and 0.7 em high.
std::shared_ptr<ZelFontInk> descender_ink() {
  auto ink = std::make_shared<ZelFontInk>();
  ink->by_byte.resize(256);
  ink->by_byte['A'] = ZelInkBox{0.1f, -0.5f, 0.4f, 0.7f};
  ink->by_byte['B'] = ZelInkBox{0.1f, 0.f, 0.4f, 0.7f};
  measure_ink_reach(*ink);
  return ink;
}

// The glyphs of "AB" kept when shown with F1 under `ctm` and a text state
// of `tm`, `size` and render mode `mode`, with `stroke` in force.
std::string kept_by_ink(const RedactMatrix& tm, float size, int mode, const ZelStrokeStyle& stroke,
                        const RedactMatrix& ctm, const RedactRect& rect) {
  const Fonts fonts;
  const std::shared_ptr<ZelFontInk> ink = descender_ink();
  RedactTextState state;
  state.font_name = "F1";
  state.tm = tm;
  state.size = size;
  state.render_mode = mode;
  std::string kept;
  for (const TJElement& e : rewrite_text_show({'A', 'B'}, state, ctm, {rect}, fonts.tables(), nullptr, nullptr,
                                              nullptr, ink.get(), stroke)) {
    if (e.kind == 0) kept.append(e.bytes.begin(), e.bytes.end());
  }
  return kept;
}

}  // namespace

TEST(RedactRewriter, AGlyphGoesWhenItsInkOrItsStrokeMeetsARectangle) {
  // At 10 points from (100, 100): A's ink 101..104 across, 95..107 up; B's
  // 106..109 across, 100..107 up.
  const RedactMatrix at{1.f, 0.f, 0.f, 1.f, 100.f, 100.f};
  const RedactMatrix at_ten{10.f, 0.f, 0.f, 10.f, 100.f, 100.f};
  const RedactMatrix twice{2.f, 0.f, 0.f, 2.f, 0.f, 0.f};
  struct Case {
    const char* name;
    RedactMatrix tm;
    float size;
    int mode;
    float line_width;
    RedactMatrix ctm;
    RedactRect rect;
    const char* kept;
  };
  const Case cases[] = {
      // Well below the font's box, within the ink of A's descender.
      {"a descender's ink", at, 10.f, 0, 1.f, kRedactIdentity, {100.f, 95.2f, 110.f, 95.8f}, "B"},
      {"under the ink", at, 10.f, 0, 1.f, kRedactIdentity, {100.f, 94.f, 110.f, 94.8f}, "AB"},
      // Right of B's ink by 1.5: within half of the line width 4 when the
      // render mode strokes (1, 2, 5, 6), not when it only fills or clips.
      {"filled", at, 10.f, 0, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "AB"},
      {"stroked", at, 10.f, 1, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "A"},
      {"filled and stroked", at, 10.f, 2, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "A"},
      {"invisible", at, 10.f, 3, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "AB"},
      {"stroked and clipping", at, 10.f, 5, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "A"},
      {"filled, stroked and clipping", at, 10.f, 6, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "A"},
      {"clipping", at, 10.f, 7, 4.f, kRedactIdentity, {110.5f, 101.f, 111.f, 102.f}, "AB"},
      {"past the stroke", at, 10.f, 2, 4.f, kRedactIdentity, {111.5f, 101.f, 112.f, 102.f}, "AB"},
      // Below the baseline, the stroke of B's foot reaches the rectangle.
      {"a stroke under the baseline", at, 10.f, 2, 4.f, kRedactIdentity, {107.f, 98.5f, 109.f, 99.f}, "A"},
      // The line width is in user space: a text matrix that scales the
      // glyphs does not scale their stroke, the CTM does.
      {"the text matrix scales", at_ten, 1.f, 2, 4.f, kRedactIdentity, {111.5f, 101.f, 112.f, 102.f}, "AB"},
      {"the CTM scales", at, 10.f, 2, 4.f, twice, {221.f, 202.f, 221.5f, 203.f}, "A"},
  };
  for (const Case& c : cases) {
    // Round joins: the stroke reaches half the line width past the outline.
    const ZelStrokeStyle round{c.line_width, 0, 1, 10.f};
    EXPECT_EQ(kept_by_ink(c.tm, c.size, c.mode, round, c.ctm, c.rect), c.kept) << c.name;
  }
}

TEST(RedactRewriter, AStrokesMiterJoinsReachTheMiterLimitTimesHalfItsWidth) {
  // Stroked with 4 w: half the width is 2.
  const RedactMatrix at{1.f, 0.f, 0.f, 1.f, 100.f, 100.f};
  // A's ink ends at 104 across, B's at 109.
  const RedactRect right_of_b{114.f, 101.f, 115.f, 102.f};  // 10 past A's ink, 5 past B's
  const RedactRect far_right{130.f, 101.f, 131.f, 102.f};   // 21 past B's ink
  struct Case {
    const char* name;
    ZelStrokeStyle stroke;
    RedactRect rect;
    const char* kept;
  };
  const Case cases[] = {
      // A miter reaches up to the limit (the default 10) times half the width.
      {"miter joins, limit 10", {4.f, 0, 0, 10.f}, right_of_b, ""},
      {"past the miters", {4.f, 0, 0, 10.f}, far_right, "AB"},
      {"miter joins, limit 1", {4.f, 0, 0, 1.f}, right_of_b, "AB"},
      {"a limit below 1 counts as 1", {4.f, 0, 0, 0.2f}, right_of_b, "AB"},
      {"miter joins, limit 3", {4.f, 0, 0, 3.f}, right_of_b, "A"},
      {"bevel joins", {4.f, 0, 2, 10.f}, right_of_b, "AB"},
      {"round joins", {4.f, 0, 1, 10.f}, right_of_b, "AB"},
      // An outline has no ends: a square cap adds nothing.
      {"round joins, square caps", {4.f, 2, 1, 10.f}, {111.5f, 101.f, 112.f, 102.f}, "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kept_by_ink(at, 10.f, 1, c.stroke, kRedactIdentity, c.rect), c.kept) << c.name;
  }
}

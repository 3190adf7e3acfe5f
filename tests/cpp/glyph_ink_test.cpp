// Where glyphs put their ink: outline bounds read from embedded programs,
// the standard font's glyph boxes for a simple font without a program, the
// bounds of what a Type 3 glyph's procedure paints ("d1" or the font's
// /FontBBox where it paints nothing), and no ink for a composite font
// without a program and for empty glyphs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content_fixture.h"
#include "font_file_fixture.h"
#include "content/font_ink.h"
#include "fonts/standard_font_ink.h"

using namespace ZelExtract;

namespace {

const std::string kSmallFont = std::string(ZELVARN_FONT_FIXTURES) + "/DejaVuSans-Small.ttf";

// Object 100 is a TrueType font made of `program`, 104 the same whose
// /Differences name glyph "o" at code 65, 103 Helvetica without one, 105 a
// composite font without one, 106 Arial with /Widths half as wide as
// Helvetica's and 107 a font of descriptor flags only (serif, italic) with
// /Widths twice Times-Italic's. 110 is a Type 3 font whose glyphs a to d
// start with "d1" (a box inside the font's, the fill inside it), "d0", "d1"
// with an empty box and "d1" after a comment, the last three painting
// nothing but the fill of b.
std::shared_ptr<ZelPdfDocument> ink_doc(const std::string& program) {
  const std::string objects =
      "100 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
      "/FontDescriptor 101 0 R >>\nendobj\n"
      "101 0 obj\n<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 102 0 R >>\nendobj\n"
      "102 0 obj\n<< /Length # >>\nstream\n" + program + "\nendstream\nendobj\n"
      "103 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
      "104 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor 101 0 R "
      "/Encoding << /Differences [65 /o] >> >>\nendobj\n"
      "105 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /HTest /Encoding /Identity-H /DescendantFonts [108 0 R] "
      ">>\nendobj\n"
      "106 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 72 /LastChar 72 /Widths [361] "
      "/Encoding /WinAnsiEncoding >>\nendobj\n"
      "107 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Unknown /FirstChar 72 /LastChar 72 /Widths [1444] "
      "/FontDescriptor 109 0 R >>\nendobj\n"
      "108 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /HTest /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 600 >>\nendobj\n"
      "109 0 obj\n<< /Type /FontDescriptor /FontName /Unknown /Flags 98 /FontBBox [0 -200 1000 900] "
      "/ItalicAngle -12 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>\nendobj\n"
      "110 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FontBBox [0 -100 400 450] "
      "/CharProcs << /a 111 0 R /b 112 0 R /c 113 0 R /d 114 0 R >> "
      "/Encoding << /Type /Encoding /Differences [97 /a /b /c /d] >> /FirstChar 97 /LastChar 100 "
      "/Widths [300 300 300 300] >>\nendobj\n"
      "111 0 obj\n<< /Length # >>\nstream\n300 0 20 0 250 200 d1 40 10 100 140 re f\nendstream\nendobj\n"
      "112 0 obj\n<< /Length # >>\nstream\n300 0 d0 20 0 230 300 re f\nendstream\nendobj\n"
      "113 0 obj\n<< /Length # >>\nstream\n300 0 0 0 0 0 d1\nendstream\nendobj\n"
      "114 0 obj\n<< /Length # >>\nstream\n% drawn\n300 0 -10 -50 100 150 d1 0 0 m\nendstream\nendobj\n";
  return zeltest::pages_doc({zeltest::TestPage{"<< /Font << /F1 100 0 R /F2 103 0 R /F3 110 0 R /F4 104 0 R >> >>", ""}},
                            objects);
}

}  // namespace

TEST(GlyphInk, OutlineBoundsOfAnEmbeddedProgram) {
  const std::string program = zeltest::read_file(kSmallFont);
  ASSERT_FALSE(program.empty());
  auto doc = ink_doc(program);
  const std::shared_ptr<ZelFontInk> ink = font_ink(*doc, 100);
  ASSERT_NE(ink, nullptr);
  EXPECT_EQ(font_ink(*doc, 100), ink);  // kept for the document
  ZelInkBox t, o;
  ASSERT_TRUE(glyph_ink_box(*ink, 'T', t));
  ASSERT_TRUE(glyph_ink_box(*ink, 'o', o));
  // T: about 0.6 em wide, from the baseline to 0.729 em; o: from below the
  // baseline (its overshoot) to about the x-height.
  EXPECT_NEAR(t.x1 - t.x0, 0.6f, 0.05f);
  EXPECT_NEAR(t.y0, 0.f, 0.002f);
  EXPECT_NEAR(t.y1, 0.729f, 0.002f);
  EXPECT_LT(o.y0, 0.f);
  EXPECT_NEAR(o.y1, 0.56f, 0.02f);
  // The space's outline is empty: no ink to measure.
  ZelInkBox space;
  EXPECT_FALSE(glyph_ink_box(*ink, ' ', space));
  // The font's reach holds every glyph's ink.
  EXPECT_LE(ink->lowest, o.y0);
  EXPECT_GE(ink->highest, t.y1);
}

TEST(GlyphInk, ACodeDrawsTheGlyphItsEncodingNames) {
  auto doc = ink_doc(zeltest::read_file(kSmallFont));
  const std::shared_ptr<ZelFontInk> plain = font_ink(*doc, 100);
  const std::shared_ptr<ZelFontInk> named = font_ink(*doc, 104);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(named, nullptr);
  ZelInkBox o, a, named_a;
  ASSERT_TRUE(glyph_ink_box(*plain, 'o', o));
  ASSERT_TRUE(glyph_ink_box(*plain, 'A', a));
  ASSERT_TRUE(glyph_ink_box(*named, 'A', named_a));
  EXPECT_NE(a.y1, o.y1);
  EXPECT_EQ(named_a.x0, o.x0);
  EXPECT_EQ(named_a.y0, o.y0);
  EXPECT_EQ(named_a.x1, o.x1);
  EXPECT_EQ(named_a.y1, o.y1);
}

TEST(GlyphInk, AFontWithoutAProgramDrawsTheStandardFontsGlyphs) {
  auto doc = ink_doc(zeltest::read_file(kSmallFont));
  struct Case {
    int font;
    uint32_t code;
    ZelInkBox box;
  };
  // Helvetica's T (B 14 0 597 718) and p (B 58 -207 517 538); Arial,Bold
  // draws Helvetica-Bold's H (B 71 0 651 718) as it is, whatever its
  // /Widths; the font of flags draws Times-Italic's H (B -8 0 767 653, 722
  // wide) stretched to its /Widths, twice as wide.
  const Case cases[] = {{103, 'T', {0.014f, 0.f, 0.597f, 0.718f}},
                        {103, 'p', {0.058f, -0.207f, 0.517f, 0.538f}},
                        {106, 'H', {0.071f, 0.f, 0.651f, 0.718f}},
                        {107, 'H', {-0.016f, 0.f, 1.534f, 0.653f}}};
  for (const Case& c : cases) {
    const std::shared_ptr<ZelFontInk> ink = font_ink(*doc, c.font);
    ASSERT_NE(ink, nullptr) << c.font;
    ZelInkBox box;
    ASSERT_TRUE(glyph_ink_box(*ink, c.code, box)) << c.font << " " << c.code;
    EXPECT_NEAR(box.x0, c.box.x0, 1e-5f) << c.font << " " << c.code;
    EXPECT_NEAR(box.y0, c.box.y0, 1e-5f) << c.font << " " << c.code;
    EXPECT_NEAR(box.x1, c.box.x1, 1e-5f) << c.font << " " << c.code;
    EXPECT_NEAR(box.y1, c.box.y1, 1e-5f) << c.font << " " << c.code;
  }
  const std::shared_ptr<ZelFontInk> helvetica = font_ink(*doc, 103);
  ZelInkBox space;
  EXPECT_FALSE(glyph_ink_box(*helvetica, ' ', space));  // the space has no ink
  EXPECT_FALSE(glyph_ink_box(*helvetica, 0x7F, space));  // StandardEncoding gives 127 no glyph
  // The font's reach holds every glyph's ink (the bar's, -225 to 775).
  EXPECT_LE(helvetica->lowest, -0.225f);
  EXPECT_GE(helvetica->highest, 0.775f);
}

TEST(GlyphInk, NoneForACompositeFontWithoutAProgram) {
  auto doc = ink_doc(zeltest::read_file(kSmallFont));
  EXPECT_EQ(font_ink(*doc, 105), nullptr);
  EXPECT_EQ(font_ink(*doc, 0), nullptr);
}

TEST(GlyphInk, TheStandardFontViewersDrawInPlaceOfAFont) {
  struct Case {
    const char* name;
    int32_t flags;
    float weight;
    const char* font;
    bool by_name;
  };
  const Case cases[] = {
      {"Helvetica", 0, 400.f, "Helvetica", true},
      {"Helvetica-BoldOblique", 0, 400.f, "Helvetica-BoldOblique", true},
      {"Arial", 2, 400.f, "Helvetica", true},
      {"ArialMT", 0, 400.f, "Helvetica", true},
      {"Arial,BoldItalic", 0, 400.f, "Helvetica-BoldOblique", true},
      {"Arial-ItalicMT", 0, 400.f, "Helvetica-Oblique", true},
      {"Times New Roman", 0, 400.f, "Times-Roman", true},
      {"TimesNewRomanPSMT", 0, 400.f, "Times-Roman", true},
      {"TimesNewRomanPS-BoldMT", 0, 400.f, "Times-Bold", true},
      {"TimesNewRoman,Italic", 0, 400.f, "Times-Italic", true},
      {"Times-Roman", 0, 400.f, "Times-Roman", true},
      {"CourierNew", 0, 400.f, "Courier", true},
      {"CourierNewPS-BoldItalicMT", 0, 400.f, "Courier-BoldOblique", true},
      {"Symbol,Bold", 0, 400.f, "Symbol", true},
      {"ZapfDingbats", 0, 400.f, "ZapfDingbats", true},
      // Other names: by the descriptor's flags and weight, and the style
      // the name gives after "," or "-".
      {"Verdana", 32, 400.f, "Helvetica", false},
      {"Georgia", 34, 400.f, "Times-Roman", false},
      {"Consolas", 33, 400.f, "Courier", false},
      {"Georgia", 34 | 0x40, 400.f, "Times-Italic", false},
      {"Verdana", 32 | 0x40000, 400.f, "Helvetica-Bold", false},
      {"Verdana", 32, 700.f, "Helvetica-Bold", false},
      {"Verdana,BoldItalic", 32, 400.f, "Helvetica-BoldOblique", false},
      {"HelveticaNeue", 0, 400.f, "Helvetica", false},
      {"", 2, 400.f, "Times-Roman", false},
  };
  for (const Case& c : cases) {
    const ZelStandardFontChoice choice = standard_font_drawn_for(c.name, c.flags, c.weight);
    ASSERT_NE(choice.font, nullptr) << c.name;
    EXPECT_STREQ(choice.font->name, c.font) << c.name << " " << c.flags;
    EXPECT_EQ(choice.by_name, c.by_name) << c.name;
  }
}

TEST(GlyphInk, Type3GlyphsByWhatTheirProceduresPaint) {
  auto doc = ink_doc(zeltest::read_file(kSmallFont));
  const std::shared_ptr<ZelFontInk> ink = font_ink(*doc, 110);
  ASSERT_NE(ink, nullptr);
  struct Case {
    char code;
    bool has_box;
    ZelInkBox box;
  };
  // Glyph space through the font matrix (0.002): a's fill, 40 10 to 140
  // 150, gives 0.08 0.02 0.28 0.3, inside its d1 box (0.04 0 0.5 0.4); b's
  // fill under d0, 0.04 0 0.5 0.6; c paints nothing and states an empty
  // box: no ink; d paints nothing and states -10 -50 100 150 after a
  // comment.
  const Case cases[] = {{'a', true, {0.08f, 0.02f, 0.28f, 0.3f}},
                        {'b', true, {0.04f, 0.f, 0.5f, 0.6f}},
                        {'c', false, {}},
                        {'d', true, {-0.02f, -0.1f, 0.2f, 0.3f}},
                        {'e', false, {}}};
  for (const Case& c : cases) {
    ZelInkBox box;
    ASSERT_EQ(glyph_ink_box(*ink, static_cast<uint32_t>(c.code), box), c.has_box) << c.code;
    if (!c.has_box) continue;
    EXPECT_NEAR(box.x0, c.box.x0, 1e-5f) << c.code;
    EXPECT_NEAR(box.y0, c.box.y0, 1e-5f) << c.code;
    EXPECT_NEAR(box.x1, c.box.x1, 1e-5f) << c.code;
    EXPECT_NEAR(box.y1, c.box.y1, 1e-5f) << c.code;
  }
  EXPECT_NEAR(ink->lowest, -0.1f, 1e-5f);
  EXPECT_NEAR(ink->highest, 0.6f, 1e-5f);
}

namespace {

// Fonts without a program, each with one /Widths entry for "A" (Helvetica's
// A: B 14 0 654 718, 667 wide), and Courier without /Widths; Type 3 fonts
// 130 and 131 sharing procedure 132 (a square 0 0 100 100) with the same
// resources, 133 drawing procedure 134, the same square under its own
// /Matrix [1 0 0 1 -20 -20].
std::shared_ptr<ZelPdfDocument> placed_doc() {
  const auto simple = [](int number, const char* subtype, const char* name, int width) {
    return std::to_string(number) + " 0 obj\n<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name +
           " /FirstChar 65 /LastChar 65 /Widths [" + std::to_string(width) + "] >>\nendobj\n";
  };
  const auto type3 = [](int number, int procedure) {
    return std::to_string(number) +
           " 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] "
           "/CharProcs << /a " + std::to_string(procedure) +
           " 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [100] "
           "/Resources << /ProcSet [/PDF] >> >>\nendobj\n";
  };
  const std::string objects =
      simple(120, "TrueType", "ABCDEF+Helvetica", 1500) + simple(121, "TrueType", "ABCDEF+Helvetica", 400) +
      simple(122, "Type1", "Helvetica-Narrow", 850) + simple(123, "Type1", "Helvetica", 1500) +
      "124 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n" + type3(130, 132) +
      type3(131, 132) + "132 0 obj\n<< /Length # >>\nstream\n100 0 0 0 100 100 d1 0 0 100 100 re f\nendstream\nendobj\n" +
      type3(133, 134) +
      "134 0 obj\n<< /Matrix [1 0 0 1 -20 -20] /Length # >>\nstream\n100 0 0 0 100 100 d1 0 0 100 100 re f\n"
      "endstream\nendobj\n";
  return zeltest::pages_doc({zeltest::TestPage{"<< /Font << /F1 120 0 R >> >>", ""}}, objects);
}

ZelInkBox ink_of(ZelPdfDocument& doc, int font, uint32_t code) {
  const std::shared_ptr<ZelFontInk> ink = font_ink(doc, font);
  ZelInkBox box{};
  EXPECT_TRUE(ink != nullptr && glyph_ink_box(*ink, code, box)) << font << " " << code;
  return box;
}

}  // namespace

TEST(GlyphInk, WhereReadersPlaceAStandardGlyphForTheWidthItIsGiven) {
  auto doc = placed_doc();
  struct Case {
    const char* name;
    int font;
    float x0, x1;
  };
  const Case cases[] = {
      // PDFium centres the glyph of a subset-named font in a wider advance,
      // (1500 - 667) / 2 on; poppler draws it at its origin.
      {"subset tag, wider", 120, 0.014f, (654.f + 416.5f) / 1000.f},
      // It narrows it to a smaller advance.
      {"subset tag, narrower", 121, 0.014f * 400.f / 667.f, 0.654f},
      // A name that is no standard font's stretches a substitute to /Widths.
      {"a name beyond the standard", 122, 0.014f, 0.654f * 850.f / 667.f},
      // A standard font's own name draws its glyph as it is.
      {"a standard name", 123, 0.014f, 0.654f},
  };
  for (const Case& c : cases) {
    const ZelInkBox box = ink_of(*doc, c.font, 'A');
    EXPECT_NEAR(box.x0, c.x0, 1e-4f) << c.name;
    EXPECT_NEAR(box.x1, c.x1, 1e-4f) << c.name;
    EXPECT_NEAR(box.y0, 0.f, 1e-3f) << c.name;
    EXPECT_NEAR(box.y1, 0.718f, 2e-3f) << c.name;
  }
  // PDFium's Courier draws its colon well above the AFM box (229 -15 371 385).
  const ZelInkBox colon = ink_of(*doc, 124, ':');
  EXPECT_NEAR(colon.y0, -0.015f, 1e-5f);
  EXPECT_GT(colon.y1, 0.5f);
}

TEST(GlyphInk, APlainStandardNameAndOneBeyondIt) {
  const char* plain[] = {"Helvetica", "Arial,Bold", "Arial-BoldItalicMT", "TimesNewRomanPS-BoldMT", "Times-Roman",
                         "CourierNew,Italic", "Helvetica-Oblique"};
  for (const char* name : plain) EXPECT_TRUE(standard_font_drawn_for(name, 0, 400.f).plain) << name;
  const char* beyond[] = {"Helvetica-Narrow", "Arial-Black", "Arial,Condensed", "TimesNewRoman-Semibold"};
  for (const char* name : beyond) {
    const ZelStandardFontChoice choice = standard_font_drawn_for(name, 0, 400.f);
    EXPECT_TRUE(choice.by_name) << name;
    EXPECT_FALSE(choice.plain) << name;
  }
  EXPECT_FALSE(standard_font_drawn_for("Verdana", 32, 400.f).plain);
}

TEST(GlyphInk, AType3ProcedureUnderItsOwnMatrixAndSharedBetweenFonts) {
  auto doc = placed_doc();
  // The square, 0 to 1 at the font matrix of 0.01, and where PDFium draws
  // it under the procedure's /Matrix, 0.2 down and left.
  const ZelInkBox moved = ink_of(*doc, 133, 'a');
  EXPECT_NEAR(moved.x0, -0.2f, 1e-5f);
  EXPECT_NEAR(moved.y0, -0.2f, 1e-5f);
  EXPECT_NEAR(moved.x1, 1.f, 1e-5f);
  EXPECT_NEAR(moved.y1, 1.f, 1e-5f);
  // Two fonts drawing one procedure with the same resources: measured once.
  const ZelInkBox first = ink_of(*doc, 130, 'a');
  const ZelInkBox second = ink_of(*doc, 131, 'a');
  EXPECT_EQ(first.x0, second.x0);
  EXPECT_EQ(first.x1, second.x1);
  EXPECT_NEAR(first.x0, 0.f, 1e-5f);
  EXPECT_NEAR(first.x1, 1.f, 1e-5f);
  EXPECT_EQ(doc->glyph_ink.by_procedure.size(), 2u);  // 132 once, and 134
}

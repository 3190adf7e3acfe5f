// Where glyphs put their ink: outline bounds read from embedded programs,
// Type 3 glyph boxes from "d1" or the font's /FontBBox, and no ink for
// fonts without a program and for empty glyphs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content_fixture.h"
#include "font_file_fixture.h"
#include "fonts/glyph_ink.h"

using namespace ZelExtract;

namespace {

const std::string kSmallFont = std::string(ZELVARN_FONT_FIXTURES) + "/DejaVuSans-Small.ttf";

// Object 100 is a TrueType font made of `program`, 104 the same whose
// /Differences name glyph "o" at code 65, 103 Helvetica without one, 110 a Type 3 font whose glyphs a to d start with "d1" (a box inside
// the font's), "d0", "d1" with an empty box and "d1" after a comment.
std::shared_ptr<ZelPdfDocument> ink_doc(const std::string& program) {
  const std::string objects =
      "100 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
      "/FontDescriptor 101 0 R >>\nendobj\n"
      "101 0 obj\n<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 102 0 R >>\nendobj\n"
      "102 0 obj\n<< /Length # >>\nstream\n" + program + "\nendstream\nendobj\n"
      "103 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
      "104 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor 101 0 R "
      "/Encoding << /Differences [65 /o] >> >>\nendobj\n"
      "110 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FontBBox [0 -100 400 450] "
      "/CharProcs << /a 111 0 R /b 112 0 R /c 113 0 R /d 114 0 R >> "
      "/Encoding << /Type /Encoding /Differences [97 /a /b /c /d] >> /FirstChar 97 /LastChar 100 "
      "/Widths [300 300 300 300] >>\nendobj\n"
      "111 0 obj\n<< /Length # >>\nstream\n300 0 20 0 250 200 d1 20 0 230 200 re f\nendstream\nendobj\n"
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

TEST(GlyphInk, NoneForAFontWithoutAProgram) {
  auto doc = ink_doc(zeltest::read_file(kSmallFont));
  EXPECT_EQ(font_ink(*doc, 103), nullptr);
  EXPECT_EQ(font_ink(*doc, 0), nullptr);
}

TEST(GlyphInk, Type3BoxesFromD1OrTheFontBox) {
  auto doc = ink_doc(zeltest::read_file(kSmallFont));
  const std::shared_ptr<ZelFontInk> ink = font_ink(*doc, 110);
  ASSERT_NE(ink, nullptr);
  struct Case {
    char code;
    bool has_box;
    ZelInkBox box;
  };
  // Glyph space through the font matrix (0.002): d1 20 0 250 200 gives
  // 0.04 0 0.5 0.4; d0 takes the font's box, -100..450 high; an empty d1
  // box has no ink; a comment before d1 is passed over.
  const Case cases[] = {{'a', true, {0.04f, 0.f, 0.5f, 0.4f}},
                        {'b', true, {0.f, -0.2f, 0.8f, 0.9f}},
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
  EXPECT_NEAR(ink->lowest, -0.2f, 1e-5f);
  EXPECT_NEAR(ink->highest, 0.9f, 1e-5f);
}

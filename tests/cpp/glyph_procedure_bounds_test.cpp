// What a Type 3 glyph's procedure paints, and where: paths filled and
// stroked, images and forms under the matrix and within the clip; what it
// paints without bounds (text, a shading outside any clip) noted; forms
// drawn inside themselves, nested too deep or content past the budget
// taking bounded work.
#include <gtest/gtest.h>

#include <string>

#include "content/glyph_procedure_bounds.h"
#include "content_fixture.h"
#include "pdf/resource_limits.h"

using namespace ZelExtract;

namespace {

// 120 an image; 121 a form drawn at twice its size whose fill overflows its
// box; 122 a form that draws itself; 123 to 132 forms each drawing the
// next, ten deep, the last a fill.
std::string objects() {
  std::string text =
      std::string("120 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream\nendobj\n") +
      "121 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0] /Length # >>\n"
      "stream\n0 0 500 500 re f\nendstream\nendobj\n" +
      zeltest::form_object(122, "/Resources << /XObject << /Self 122 0 R >> >>", "/Self Do 0 0 10 10 re f");
  for (int n = 123; n <= 132; ++n) {
    text += zeltest::form_object(n, "/Resources << /XObject << /Next " + std::to_string(n + 1) + " 0 R >> >>",
                                 n < 132 ? "/Next Do" : "5 5 10 10 re f");
  }
  return text;
}

const std::string kResources =
    "<< /XObject << /Im 120 0 R /Big 121 0 R /Self 122 0 R /Deep 123 0 R >> "
    "/ExtGState << /Wide << /LW 20 >> /Mitred << /LW 20 /ML 2 >> /Rounded << /LW 20 /LJ 1 >> >> >>";

struct Case {
  const char* name;
  std::string procedure;
  bool painted;
  std::array<float, 4> box;
  bool unmeasured;
};

}  // namespace

TEST(GlyphProcedureBounds, WhatAProcedurePaintsAndWhere) {
  auto doc = zeltest::pages_doc({zeltest::TestPage{}}, objects());
  const Case cases[] = {
      {"a fill past the box d1 states", "1000 0 0 0 100 100 d1 500 0 400 700 re f", true, {500, 0, 900, 700}, false},
      {"a stroke with round joins reaches half the line width", "1 j 10 w 500 0 m 900 700 l S", true,
       {495, -5, 905, 705}, false},
      {"bevel joins too", "2 j 10 w 500 0 m 900 700 l S", true, {495, -5, 905, 705}, false},
      // A miter join reaches the miter limit (10 by default) times half the width.
      {"miter joins", "10 w 500 0 m 900 700 l S", true, {450, -50, 950, 750}, false},
      {"miter joins, limit 2", "10 w 2 M 500 0 m 900 700 l S", true, {490, -10, 910, 710}, false},
      {"a square cap", "1 j 2 J 10 w 500 0 m 900 700 l S", true, {492.5f, -7.5f, 907.5f, 707.5f}, false},
      {"a curve by its points", "0 0 m 100 300 200 -50 300 0 c f", true, {0, -50, 300, 300}, false},
      {"under the matrix", "q 2 0 0 1 0 0 cm 250 0 200 700 re f Q", true, {500, 0, 900, 700}, false},
      {"within the clip", "0 0 300 300 re W n 0 0 1000 1000 re f", true, {0, 0, 300, 300}, false},
      {"the clip ends with Q", "q 0 0 300 300 re W n Q 0 0 1000 1000 re f", true, {0, 0, 1000, 1000}, false},
      {"a path only clipped or ended paints nothing", "0 0 300 300 re W n 10 10 m 20 20 l n", false, {}, false},
      {"the line width a graphics state sets", "/Wide gs 1 j 100 100 m 200 100 l S", true, {90, 90, 210, 110},
       false},
      {"the miter limit a graphics state sets", "/Mitred gs 100 100 m 200 100 l S", true, {80, 80, 220, 120}, false},
      {"the join a graphics state sets", "/Rounded gs 100 100 m 200 100 l S", true, {90, 90, 210, 110}, false},
      {"an image fills the unit square", "q 50 0 0 60 10 20 cm /Im Do Q", true, {10, 20, 60, 80}, false},
      {"an inline image too", "q 50 0 0 60 10 20 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q", true, {10, 20, 60, 80},
       false},
      {"a form within its box, under its matrix", "/Big Do", true, {0, 0, 200, 200}, false},
      {"a form drawn inside itself stops there", "/Self Do", true, {0, 0, 10, 10}, false},
      {"forms nested too deep", "/Deep Do", false, {}, true},
      {"text is not measured", "BT /F1 12 Tf (a) Tj ET 0 0 10 10 re f", true, {0, 0, 10, 10}, true},
      {"a shading fills the clip", "0 0 50 50 re W n /Sh sh", true, {0, 0, 50, 50}, false},
      {"a shading without a clip", "/Sh sh", false, {}, true},
      {"a missing XObject paints nothing", "/Nothing Do", false, {}, false},
  };
  for (const Case& c : cases) {
    ZelPaintBudget budget{kGlyphProcedureBytesPerFont};
    const ZelPaintedBounds bounds =
        glyph_procedure_bounds(*doc, reinterpret_cast<const uint8_t*>(c.procedure.data()), c.procedure.size(),
                               kResources, budget);
    EXPECT_EQ(bounds.painted, c.painted) << c.name;
    EXPECT_EQ(bounds.unmeasured, c.unmeasured) << c.name;
    if (!c.painted || !bounds.painted) continue;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(bounds.box[i], c.box[i], 1e-3f) << c.name << " " << i;
  }
}

TEST(GlyphProcedureBounds, TheBoxD1States) {
  auto doc = zeltest::pages_doc({zeltest::TestPage{}}, objects());
  const std::string stated = "% a comment first\n600 0 -10 -50 100 150 d1 0 0 m";
  const std::string late = "0 0 m 600 0 -10 -50 100 150 d1";
  ZelPaintBudget budget{kGlyphProcedureBytesPerFont};
  ZelPaintedBounds bounds = glyph_procedure_bounds(*doc, reinterpret_cast<const uint8_t*>(stated.data()),
                                                   stated.size(), kResources, budget);
  EXPECT_TRUE(bounds.states_box);
  EXPECT_EQ(bounds.stated, (std::array<float, 4>{-10, -50, 100, 150}));
  EXPECT_FALSE(bounds.painted);
  bounds = glyph_procedure_bounds(*doc, reinterpret_cast<const uint8_t*>(late.data()), late.size(), kResources, budget);
  EXPECT_FALSE(bounds.states_box);  // only as the first operator
}

TEST(GlyphProcedureBounds, ContentPastTheBudgetIsNotRead) {
  auto doc = zeltest::pages_doc({zeltest::TestPage{}}, objects());
  const std::string procedure = "0 0 10 10 re f";
  ZelPaintBudget budget{procedure.size() + 3};
  const auto* bytes = reinterpret_cast<const uint8_t*>(procedure.data());
  ZelPaintedBounds bounds = glyph_procedure_bounds(*doc, bytes, procedure.size(), kResources, budget);
  EXPECT_TRUE(bounds.painted);
  EXPECT_EQ(budget.bytes_left, 3u);
  bounds = glyph_procedure_bounds(*doc, bytes, procedure.size(), kResources, budget);
  EXPECT_FALSE(bounds.painted);
  EXPECT_TRUE(bounds.unmeasured);
  EXPECT_EQ(budget.bytes_left, 0u);
}

// Forms of a few bytes drawn over and over are bounded by their number, not
// only by their bytes: form 133 draws form 134 (a small fill) ten times, and
// the procedure draws 133 two thousand times, 22,000 draws of forms whose
// content is only 120 KB.
TEST(GlyphProcedureBounds, EachFormDrawnCostsItsShareOfTheBudget) {
  std::string forms = objects() +
                      zeltest::form_object(133, "/Resources << /XObject << /F 134 0 R >> >>",
                                           "/F Do /F Do /F Do /F Do /F Do /F Do /F Do /F Do /F Do /F Do") +
                      zeltest::form_object(134, "", "0 0 1 1 re f");
  auto doc = zeltest::pages_doc({zeltest::TestPage{}}, forms);
  const std::string resources = "<< /XObject << /Ten 133 0 R >> >>";
  std::string procedure;
  for (int i = 0; i < 2000; ++i) procedure += "/Ten Do ";
  const auto* bytes = reinterpret_cast<const uint8_t*>(procedure.data());

  ZelPaintBudget budget{kGlyphProcedureBytesPerFont};
  ZelPaintedBounds bounds = glyph_procedure_bounds(*doc, bytes, procedure.size(), resources, budget);
  EXPECT_TRUE(bounds.painted);
  EXPECT_TRUE(bounds.unmeasured);
  EXPECT_EQ(budget.bytes_left, 0u);

  // A few hundred draws stay well inside it and are measured whole.
  const std::string few = procedure.substr(0, 8 * 30);
  budget = ZelPaintBudget{kGlyphProcedureBytesPerFont};
  bounds = glyph_procedure_bounds(*doc, reinterpret_cast<const uint8_t*>(few.data()), few.size(), resources, budget);
  EXPECT_TRUE(bounds.painted);
  EXPECT_FALSE(bounds.unmeasured);
  EXPECT_EQ(bounds.box, (std::array<float, 4>{0, 0, 1, 1}));
  // 330 draws, each its share and its few bytes of content.
  const size_t shares = kGlyphProcedureBytesPerFont - few.size() - 330 * kGlyphProcedureFormDrawBytes;
  EXPECT_LE(budget.bytes_left, shares);
  EXPECT_GE(budget.bytes_left, shares - 330 * 64);
}

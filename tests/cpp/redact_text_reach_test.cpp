// Which streams can show text at all: the others cost redaction's form
// budget nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_fixture.h"
#include "page_results/display_space.h"
#include "redact/redact_page.h"
#include "redact/rewrite/resource_lookup.h"
#include "redact/rewrite/text_reach.h"

using namespace ZelExtract;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

// Each case scans one content stream for what it draws through resources: the names given to Do,
// to scn or SCN, and to gs, each listed once in order of first use, and whether any of Tj, TJ, '
// or " occurs. Setting a font with Tf alone does not count as showing text.
TEST(RedactTextReach, WhatAContentStreamUses) {
  struct Case {
    std::string content;
    bool text;
    std::vector<std::string> xobjects, patterns, states;
  };
  // In the pattern case, /Pattern before cs is not taken as a pattern name, sc takes none, and the
  // second /Fm Do adds nothing to the list.
  const std::vector<Case> cases = {
      {"0 0 10 10 re f", false, {}, {}, {}},
      {"BT /F1 12 Tf ET", false, {}, {}, {}},
      {"BT (x) Tj ET /Fm Do", true, {}, {}, {}},
      {"[(x)] TJ", true, {}, {}, {}},
      {"(x) '", true, {}, {}, {}},
      {"1 2 (x) \"", true, {}, {}, {}},
      {"/Fm Do /Im Do /Fm Do /GS gs /Pattern cs /P1 scn 0.5 /P2 SCN 1 0 0 sc", false, {"Fm", "Im"}, {"P1", "P2"},
       {"GS"}},
      // Names are taken only as the operand right before the operator.
      {"/Fm 1 Do /P1 0.5 scn", false, {}, {}, {}},
      // An inline image's data is skipped whole, whatever it holds.
      {"BI /W 4 /H 1 /BPC 8 /CS /G ID (x) Tj EI /Fm Do", false, {"Fm"}, {}, {}},
      // A colour space named in the resources: the image's length cannot be
      // told here, so the stream counts as showing text.
      {"BI /W 4 /H 1 /BPC 8 /CS /Cs1 ID a EI (bc EI Q BT (x) Tj ET", true, {}, {}, {}},
      {"", false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const RedactContentUses uses =
        scan_content_uses(reinterpret_cast<const uint8_t*>(c.content.data()), c.content.size());
    EXPECT_EQ(uses.shows_text, c.text) << c.content;
    EXPECT_EQ(uses.xobjects, c.xobjects) << c.content;
    EXPECT_EQ(uses.patterns, c.patterns) << c.content;
    EXPECT_EQ(uses.graphics_states, c.states) << c.content;
  }
}

namespace {

// Builds the text of a coloured tiling pattern object with its own resources and content stream;
// the default geometry is a 100 by 20 cell whose steps equal its size.
std::string pattern_object(int number, const std::string& resources, const std::string& content,
                           const std::string& geometry = "/BBox [0 0 100 20] /XStep 100 /YStep 20") {
  return std::to_string(number) + " 0 obj\n<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 " + geometry +
         " /Resources " + resources + " /Length # >>\nstream\n" + content + "\nendstream\nendobj\n";
}

// Shows one string with F1. The streams built from it list no font, yet still count as showing
// text.
const std::string kText = "BT /F1 10 Tf 0 0 Td (x) Tj ET";

}  // namespace

// Each expected answer follows from the objects. 202 draws 201, which shows text. 203 draws only a
// text-free form and an image. 204 has no resources and 205 names an XObject its resources do not
// list; both count as able to show text. 206 and 207 form a loop with no text, while 208 and 209
// form one that reaches 201. 210 paints with 220, whose stream shows text; 222 is a shading
// pattern with no stream. 212 has soft mask group 201, and 213 only 200 through 240 and 241, or
// /None.
TEST(RedactTextReach, StreamsThatCanShowText) {
  std::string objects;
  objects += form_object(200, "/Resources << >>", "0 0 10 10 re f");                       // no text
  objects += form_object(201, "/Resources << >>", kText);                                  // text
  objects += form_object(202, "/Resources << /XObject << /A 200 0 R /B 201 0 R >> >>", "/A Do /B Do");
  objects += form_object(203, "/Resources << /XObject << /A 200 0 R /I 230 0 R >> >>", "/A Do /I Do");
  objects += form_object(204, "", "/A Do");                                                // no resources of its own
  objects += form_object(205, "/Resources << /XObject << /A 200 0 R >> >>", "/Z Do");      // a name not listed
  objects += form_object(206, "/Resources << /XObject << /N 207 0 R >> >>", "/N Do");      // 206 and 207 draw
  objects += form_object(207, "/Resources << /XObject << /N 206 0 R >> >>", "/N Do");      // each other
  objects += form_object(208, "/Resources << /XObject << /N 209 0 R /T 201 0 R >> >>", "/N Do /T Do");
  objects += form_object(209, "/Resources << /XObject << /N 208 0 R >> >>", "/N Do");      // a loop that reaches text
  objects += form_object(210, "/Resources << /Pattern << /P 220 0 R /S 222 0 R >> >>", "/Pattern cs /P scn 0 0 1 1 re f");
  objects += form_object(211, "/Resources << /Pattern << /S 222 0 R >> >>", "/S scn 0 0 1 1 re f");
  objects += form_object(212, "/Resources << /ExtGState << /M << /SMask << /G 201 0 R >> >> >> >>", "/M gs");
  objects += form_object(213, "/Resources << /ExtGState << /M 240 0 R /N << /SMask /None >> >> >>", "/M gs /N gs");
  objects += pattern_object(220, "<< >>", kText);
  objects += pattern_object(221, "<< >>", "0 0 1 1 re f");
  objects += "222 0 obj\n<< /PatternType 2 /Shading << /ShadingType 2 >> >>\nendobj\n";
  objects += "230 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Length # >>\nstream\nx\nendstream\nendobj\n";
  objects += "240 0 obj\n<< /SMask 241 0 R >>\nendobj\n241 0 obj\n<< /S /Luminosity /G 200 0 R >>\nendobj\n";
  auto doc = pages_doc({TestPage{}}, objects);

  const std::vector<std::pair<int, bool>> table = {
      {200, false}, {201, true}, {202, true},  {203, false}, {204, true},  {205, true},  {206, false},
      {207, false}, {208, true}, {209, true},  {210, true},  {211, false}, {212, true},  {213, false},
      {220, true},  {221, false},
  };
  // Asked one by one on one page, and each alone.
  RedactTextReach reach;
  // One reach is reused for every query in table order, so a loop member must answer the same
  // whether or not its partner was asked first.
  for (const auto& [number, text] : table) EXPECT_EQ(stream_can_show_text(*doc, number, reach), text) << number;
  for (const auto& [number, text] : table) {
    // A fresh reach for each number shows that each answer stands without any earlier query.
    RedactTextReach alone;
    EXPECT_EQ(stream_can_show_text(*doc, number, alone), text) << number;
  }
}

TEST(RedactResources, LookUps) {
  // Lookups follow indirect references at each step: the /Pattern category is itself reference
  // 300, P1 points to 301, and 301's /XStep is object 302.
  auto doc = pages_doc({TestPage{}},
                       "300 0 obj\n<< /P1 301 0 R /P2 << /PatternType 2 >> >>\nendobj\n"
                       "301 0 obj\n<< /PatternType 1 /XStep 302 0 R /YStep -20 /BBox [100 40 0 0] >>\nendobj\n"
                       "302 0 obj\n50\nendobj\n"
                       "303 0 obj\n<< /SMask << /G 304 0 R >> >>\nendobj\n");
  const std::string resources = "<< /Pattern 300 0 R /ExtGState << /A 303 0 R /B << /SMask /None >> >> >>";
  RedactResourceEntry p1 = named_resource(*doc, resources, "/Pattern", "P1");
  EXPECT_TRUE(p1.listed);
  EXPECT_EQ(p1.ref, 301);
  RedactResourceEntry p2 = named_resource(*doc, resources, "/Pattern", "P2");
  EXPECT_TRUE(p2.listed);
  // An entry written inline has ref 0, and resource_dictionary then returns the inline dictionary
  // text itself.
  EXPECT_EQ(p2.ref, 0);
  EXPECT_EQ(resource_dictionary(*doc, p2), "<< /PatternType 2 >>");
  EXPECT_FALSE(named_resource(*doc, resources, "/Pattern", "P3").listed);
  // A name under a category that the resources lack is not listed.
  EXPECT_FALSE(named_resource(*doc, resources, "/Shading", "P1").listed);

  const std::string p1_dict = doc->get_object(301).dict_text;
  EXPECT_TRUE(is_tiling_pattern(p1_dict));
  EXPECT_FALSE(is_tiling_pattern("<< /PatternType 2 >>"));
  // Only /PatternType 1 makes a tiling pattern; /Type /Pattern alone does not.
  EXPECT_FALSE(is_tiling_pattern("<< /Type /Pattern >>"));
  // The geometry reads /XStep through reference 302 as 50 and keeps the negative /YStep as it
  // stands. It orders the corners of /BBox [100 40 0 0] low first, giving 0 0 100 40.
  const RedactTilingGeometry g = tiling_geometry(*doc, p1_dict);
  EXPECT_EQ(g.xstep, 50.f);
  EXPECT_EQ(g.ystep, -20.f);
  ASSERT_TRUE(g.has_bbox);
  EXPECT_EQ(g.bbox, (RedactRect{0, 0, 100, 40}));
  // A /BBox without four numbers gives no box, and a non-number /XStep reads as 0.
  EXPECT_FALSE(tiling_geometry(*doc, "<< /XStep (a) /BBox [0 0 1] >>").has_bbox);
  EXPECT_EQ(tiling_geometry(*doc, "<< /XStep (a) >>").xstep, 0.f);

  // soft_mask_group gives the /G of an /SMask dictionary: 304 for A, and 0 for /None, for a mask
  // with no /G and for empty text.
  EXPECT_EQ(soft_mask_group(*doc, resource_dictionary(*doc, named_resource(*doc, resources, "/ExtGState", "A"))), 304);
  EXPECT_EQ(soft_mask_group(*doc, resource_dictionary(*doc, named_resource(*doc, resources, "/ExtGState", "B"))), 0);
  EXPECT_EQ(soft_mask_group(*doc, "<< /SMask << /S /Alpha >> >>"), 0);
  EXPECT_EQ(soft_mask_group(*doc, ""), 0);
}

// ---- pages ----

namespace {

// Courier: every glyph 0.6 em wide.
const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";

// Redacts one page with the matrix built from its page box and returns the new content bytes as
// text; any forms rewritten on the way go into the caller's map.
std::string redact(ZelPdfDocument& doc, int page, const std::vector<RedactRect>& rects, RewrittenFormMap& forms,
                   RedactPageOutcome* outcome = nullptr) {
  const RedactMatrix m = Zelvarn::page_matrix(doc.get_page_box(page));
  const std::vector<uint8_t> out = redact_page_content(doc, page, rects, forms, &m, outcome);
  return std::string(out.begin(), out.end());
}

// "a" of "ab" at (110, 705): x 110..116, display y (page 792 high) about
// 77..87.
const RedactRect kOverA{111, 76, 115, 88};

}  // namespace

// Form A has no text and is drawn many times. Form B draws itself three times at half scale, so
// following its draws would never end. Neither can show text, so the page's own text is redacted
// and no form is rewritten.
TEST(RedactTextFreeForms, AreLeftAsTheyAre) {
  // 20,001 draws of a form without text, and of one that draws itself.
  std::string many;
  for (int i = 0; i < 20001; ++i) many += "/A Do ";
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /XObject << /A 200 0 R /B 201 0 R >> >>",
                                 many + "/B Do BT /F1 10 Tf 110 705 Td (ab) Tj ET"}},
                       kFont + form_object(200, "/Resources << >>", "0 0 1 1 re f") +
                           form_object(201, "/Resources << /XObject << /B 201 0 R >> >>",
                                       "q 0.5 0 0 0.5 0 0 cm /B Do /B Do /B Do Q"));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  const std::string out = redact(*doc, 0, {kOverA}, forms, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  // The removed a becomes a -600 adjustment, Courier's 0.6 em width in thousandths, so the kept b
  // stays at x 116.
  EXPECT_NE(out.find("[-600 <62>] TJ"), std::string::npos);
  EXPECT_TRUE(forms.empty());
}

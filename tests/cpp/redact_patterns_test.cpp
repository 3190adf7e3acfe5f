// Redaction beyond page content and forms: the copies of a tiling
// pattern's glyph weighed over the areas painted with it, the patterns
// painted inside other patterns' cells, and soft masks.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>

#include <string>
#include <vector>

#include "content_fixture.h"
#include "page_results/display_space.h"
#include "redact/redact_page.h"
#include "redact/redact_pages.h"
#include "redact/rewrite/pattern_cells.h"

using namespace ZelExtract;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// Builds a tiling with both steps and a cell box that defaults to (0, 0)-(100, 20), and marks the
// box as present so it is used to clip the glyph.
RedactTilingGeometry tiling(float xstep, float ystep, RedactRect bbox = {0, 0, 100, 20}) {
  RedactTilingGeometry t;
  t.xstep = xstep;
  t.ystep = ystep;
  t.bbox = bbox;
  t.has_bbox = true;
  return t;
}

// One area painted with the pattern; the identity base puts the cell's origin at the page origin,
// so tile (i, j) starts at (i * xstep, j * ystep).
RedactPatternPaint paint(RedactRect area, RedactMatrix base = {1, 0, 0, 1, 0, 0}) {
  RedactPatternPaint p;
  p.base = base;
  p.area = area;
  return p;
}

// A glyph box of the cell as the glyph test hands it over: (10, 5)-(20, 15)
// shrunk by a tenth on every side.
const RedactRect kGlyph{11, 6, 19, 14};

// Verdicts are compared as names so that a failing case prints "keep" or "conflict" instead of an
// enum number; "?" only shows up for a value outside the four listed.
const char* name_of(RedactCopyVerdict v) {
  switch (v) {
    case RedactCopyVerdict::kKeep: return "keep";
    case RedactCopyVerdict::kRemove: return "remove";
    case RedactCopyVerdict::kConflict: return "conflict";
    case RedactCopyVerdict::kTooMany: return "too many";
  }
  return "?";
}

}  // namespace

// Each operator word maps to the class the pattern cell scan gives it: colour words for fill and
// stroke, path building, painting and ending, and line settings. Anything else, including "h",
// clipping, shadings, the empty word and a longer word that only starts with "scn", is kOther.
TEST(RedactPatterns, PaintOperators) {
  const std::vector<std::pair<std::string, RedactPaintOp>> table = {
      {"g", RedactPaintOp::kFillColor},     {"rg", RedactPaintOp::kFillColor},   {"k", RedactPaintOp::kFillColor},
      {"cs", RedactPaintOp::kFillColor},    {"sc", RedactPaintOp::kFillColor},   {"scn", RedactPaintOp::kFillColor},
      {"G", RedactPaintOp::kStrokeColor},   {"RG", RedactPaintOp::kStrokeColor}, {"SCN", RedactPaintOp::kStrokeColor},
      {"w", RedactPaintOp::kLineWidth},     {"M", RedactPaintOp::kMiterLimit},   {"j", RedactPaintOp::kLineJoin},
      {"m", RedactPaintOp::kMoveLine},      {"l", RedactPaintOp::kMoveLine},     {"c", RedactPaintOp::kCurve},
      {"v", RedactPaintOp::kShortCurve},    {"y", RedactPaintOp::kShortCurve},   {"re", RedactPaintOp::kRectangle},
      {"f", RedactPaintOp::kFill},          {"F", RedactPaintOp::kFill},         {"f*", RedactPaintOp::kFill},
      {"S", RedactPaintOp::kStroke},        {"s", RedactPaintOp::kStroke},       {"B", RedactPaintOp::kFillStroke},
      {"b*", RedactPaintOp::kFillStroke},   {"n", RedactPaintOp::kEndPath},      {"h", RedactPaintOp::kOther},
      {"W", RedactPaintOp::kOther},         {"sh", RedactPaintOp::kOther},       {"scnx", RedactPaintOp::kOther},
      {"", RedactPaintOp::kOther},          {"J", RedactPaintOp::kLineCap},      {"d", RedactPaintOp::kOther},
  };
  for (const auto& [word, op] : table) EXPECT_EQ(classify_paint_operator(word), op) << word;
}

TEST(RedactPatterns, CopiesOfAGlyphDecide) {
  struct Case {
    const char* what;
    RedactTilingGeometry tiling;
    std::vector<RedactPatternPaint> paints;
    std::vector<RedactRect> rects;
    RedactCopyVerdict verdict;
  };
  const RedactMatrix moved{1, 0, 0, 1, 500, 300};
  // The matrix [0 2 -2 0 0 0] maps (x, y) to (-2y, 2x). The glyph (11, 6)-(19, 14) lands at (-28,
  // 22)-(-12, 38), and the tile (0, 0)-(100, 20) lands at (-40, 0)-(0, 200). That is why the
  // painted areas are 40 wide and 200 or 400 high.
  const RedactMatrix turned{0, 2, -2, 0, 0, 0};  // a quarter turn, twice the size
  const std::vector<Case> cases = {
      {"one tile painted, its copy covered", tiling(100, 20), {paint({0, 0, 100, 20})}, {{12, 8, 14, 9}},
       RedactCopyVerdict::kRemove},
      {"one tile painted, rectangle elsewhere", tiling(100, 20), {paint({0, 0, 100, 20})}, {{50, 0, 60, 20}},
       RedactCopyVerdict::kKeep},
      {"two tiles painted, one copy covered", tiling(100, 20), {paint({0, 0, 200, 20})}, {{0, 0, 25, 20}},
       RedactCopyVerdict::kConflict},
      {"two tiles painted, both copies covered", tiling(100, 20), {paint({0, 0, 200, 20})},
       {{0, 0, 25, 20}, {105, 0, 125, 20}}, RedactCopyVerdict::kRemove},
      {"two areas, one copy each, one covered", tiling(100, 20),
       {paint({0, 0, 100, 20}), paint({0, 40, 100, 60})}, {{0, 0, 25, 20}}, RedactCopyVerdict::kConflict},
      {"copy only touching the painted area's edge is not drawn", tiling(100, 20), {paint({0, 0, 110, 20})},
       {{0, 0, 25, 20}}, RedactCopyVerdict::kRemove},
      {"copy half in the painted area: what shows is tested", tiling(100, 20), {paint({0, 0, 115, 20})},
       {{0, 0, 25, 20}, {110, 0, 114, 20}}, RedactCopyVerdict::kRemove},
      {"glyph outside the cell's box is never drawn", tiling(100, 20, {0, 0, 100, 4}), {paint({-1000, -1000, 1000, 1000})},
       {{-1000, -1000, 1000, 1000}}, RedactCopyVerdict::kKeep},
      {"steps of zero: the one tile", tiling(0, 0), {paint({-1000, -1000, 1000, 1000})}, {{12, 8, 14, 9}},
       RedactCopyVerdict::kRemove},
      {"negative steps tile the other way", tiling(-100, -20), {paint({-100, -20, 100, 20})},
       {{0, 0, 25, 20}, {-90, 0, -75, 20}, {0, -20, 25, 0}, {-90, -20, -75, 0}}, RedactCopyVerdict::kRemove},
      {"negative steps, one copy left out", tiling(-100, -20), {paint({-100, -20, 100, 20})},
       {{0, 0, 25, 20}, {-90, 0, -75, 20}, {0, -20, 25, 0}}, RedactCopyVerdict::kConflict},
      {"base moves the tiles", tiling(100, 20), {paint({500, 300, 600, 320}, moved)}, {{512, 306, 514, 309}},
       RedactCopyVerdict::kRemove},
      {"base turns the tiles", tiling(100, 20), {paint({-40, 0, 0, 200}, turned)}, {{-28, 22, -12, 38}},
       RedactCopyVerdict::kRemove},
      {"base turns the tiles, two copies", tiling(100, 20), {paint({-40, 0, 0, 400}, turned)}, {{-28, 22, -12, 38}},
       RedactCopyVerdict::kConflict},
      {"base that cannot be inverted shows nothing", tiling(100, 20), {paint({0, 0, 100, 20}, {0, 0, 0, 0, 0, 0})},
       {{0, 0, 100, 20}}, RedactCopyVerdict::kKeep},
      {"no paint at all", tiling(100, 20), {}, {{0, 0, 100, 20}}, RedactCopyVerdict::kKeep},
  };
  // Each case starts with a fresh budget of 1000, far more than the few tiles of any case need, so
  // only the geometry decides the verdict.
  for (const Case& c : cases) {
    size_t left = 1000;
    // The budget is passed by reference and spent as areas and tiles are weighed.
    EXPECT_STREQ(name_of(judge_cell_glyph(c.tiling, c.paints, kGlyph, c.rects, left)), name_of(c.verdict)) << c.what;
  }
}

TEST(RedactPatterns, WeighingStopsAtItsBudget) {
  // A glyph of a tiny cell over a whole page: about 6 million tiles.
  const RedactTilingGeometry t = tiling(0.5f, 0.1f, {0, 0, 0.5f, 0.1f});
  const std::vector<RedactPatternPaint> paints{paint({0, 0, 612, 792})};
  // The whole page holds millions of tiles, so a budget of 1000 must run out before the copies are
  // all counted.
  size_t left = 1000;
  EXPECT_EQ(judge_cell_glyph(t, paints, {0.1f, 0.02f, 0.2f, 0.05f}, {{0, 0, 1, 1}}, left), RedactCopyVerdict::kTooMany);
  // Each area weighed costs one even when no tile of it counts.
  std::vector<RedactPatternPaint> many(50, paint({0, 0, 100, 20}));
  // Fifty areas against a budget of ten: the cost of the areas alone exceeds it, even though the
  // rectangle at (500, 500) meets no copy.
  left = 10;
  EXPECT_EQ(judge_cell_glyph(tiling(100, 20), many, kGlyph, {{500, 500, 501, 501}}, left), RedactCopyVerdict::kTooMany);
  left = 1000;
  EXPECT_EQ(judge_cell_glyph(tiling(100, 20), many, kGlyph, {{500, 500, 501, 501}}, left), RedactCopyVerdict::kKeep);
  // The same call with enough budget keeps the glyph and leaves less than 950, so each of the
  // fifty areas took at least one unit.
  EXPECT_LT(left, 1000u - 50u);
  // Tiles so far out that counting them one by one could not move on.
  left = 1000;
  // A step of 1e-12 across 612 points asks for about 6e14 tiles in one row, far past any budget.
  EXPECT_EQ(judge_cell_glyph(tiling(1e-12f, 20), {paint({0, 0, 612, 20})}, kGlyph, {{0, 0, 1, 1}}, left),
            RedactCopyVerdict::kTooMany);
  left = 1000;
  // Near 1e30 a float cannot represent a change of 100, so stepping tile by tile would never
  // advance. The call must still end with kTooMany.
  EXPECT_EQ(judge_cell_glyph(tiling(100, 20), {paint({1e30f, 0, 1e30f + 1e25f, 20})}, kGlyph, {{0, 0, 1, 1}}, left),
            RedactCopyVerdict::kTooMany);
}

// The outer paint's base moves tile (0, 0) to (500, 300) and tile (1, 0) to (600, 300). The inner
// area (10, 0)-(30, 20) therefore lands at (510, 300)-(530, 320) and (610, 300)-(630, 320). Its
// base's move by (3, 4) is added to each tile's move, giving (503, 304) and (603, 304).
TEST(RedactPatterns, InnerPaintsFollowTheOuterTiles) {
  // The outer cell (100 by 20) is painted over two tiles, moved to (500,
  // 300); inside it an inner pattern fills (10, 0)-(30, 20) of the cell.
  const RedactTilingGeometry outer = tiling(100, 20);
  const std::vector<RedactPatternPaint> outer_paints{paint({500, 300, 700, 320}, {1, 0, 0, 1, 500, 300})};
  const RedactPatternPaint inner = paint({10, 0, 30, 20}, {1, 0, 0, 1, 3, 4});
  std::vector<RedactPatternPaint> placed;
  size_t left = 100;
  // Success appends one placed paint to `placed` for each outer tile that the inner area meets.
  ASSERT_TRUE(place_inner_paint(outer, outer_paints, inner, placed, left));
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].area, (RedactRect{510, 300, 530, 320}));
  EXPECT_EQ(placed[0].base, (RedactMatrix{1, 0, 0, 1, 503, 304}));
  EXPECT_EQ(placed[1].area, (RedactRect{610, 300, 630, 320}));
  EXPECT_EQ(placed[1].base, (RedactMatrix{1, 0, 0, 1, 603, 304}));

  // Clipped by the outer cell's box; nothing outside it is drawn.
  placed.clear();
  // (-50, -50)-(15, 10) clipped to the cell box (0, 0)-(100, 20) leaves (0, 0)-(15, 10). In the
  // first tile that is (500, 300)-(515, 310).
  ASSERT_TRUE(place_inner_paint(outer, outer_paints, paint({-50, -50, 15, 10}), placed, left));
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].area, (RedactRect{500, 300, 515, 310}));
  placed.clear();
  // An area wholly outside the cell box is still a success, but it places nothing.
  ASSERT_TRUE(place_inner_paint(outer, outer_paints, paint({200, 200, 300, 300}), placed, left));
  EXPECT_TRUE(placed.empty());

  // An area without bounds (and a cell without a box), or one past the
  // budget, cannot be placed.
  RedactTilingGeometry unbounded = outer;
  unbounded.has_bbox = false;
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(place_inner_paint(unbounded, outer_paints, paint({-inf, -inf, inf, inf}), placed, left));
  // With a budget of one, placing the two copies of `inner` cannot finish, and the call fails.
  left = 1;
  EXPECT_FALSE(place_inner_paint(outer, outer_paints, inner, placed, left));
}

// place_nested_patterns fills each job's paints from the paints of the jobs that paint it, walking
// the inner links outward in.
TEST(RedactPatterns, NestedPatternsArePlacedOuterFirst) {
  RedactPatternJob outer, middle, inner;
  for (RedactPatternJob* job : {&outer, &middle, &inner}) job->tiling = tiling(100, 20);
  outer.paints = {paint({0, 0, 100, 20})};
  // The inner pattern is listed first and painted by the middle one, which
  // the outer one paints: the order of the list does not matter.
  outer.inner = {{&middle, paint({0, 0, 100, 20})}};
  middle.inner = {{&inner, paint({0, 0, 50, 20})}};
  size_t left = 100;
  // The jobs are listed inner first. inner is placed only once middle has a paint, which comes
  // from outer's paint through the identity base, so inner keeps (0, 0)-(50, 20).
  ASSERT_TRUE(place_nested_patterns({&inner, &middle, &outer}, left));
  EXPECT_EQ(middle.paints.size(), 1u);
  ASSERT_EQ(inner.paints.size(), 1u);
  EXPECT_EQ(inner.paints[0].area, (RedactRect{0, 0, 50, 20}));

  // A cell that paints with a pattern whose cell paints with the first.
  RedactPatternJob a, b;
  a.tiling = b.tiling = tiling(100, 20);
  a.paints = {paint({0, 0, 100, 20})};
  a.inner = {{&b, paint({0, 0, 100, 20})}};
  b.inner = {{&a, paint({0, 0, 100, 20})}};
  EXPECT_FALSE(place_nested_patterns({&a, &b}, left));
}

namespace {

// Writes a coloured tiling pattern object with the given resources and content stream; the step,
// box and matrix entries come in as text through `geometry`.
std::string pattern_object(int number, const std::string& resources, const std::string& content,
                           const std::string& geometry) {
  return std::to_string(number) + " 0 obj\n<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 " + geometry +
         " /Resources " + resources + " /Length # >>\nstream\n" + content + "\nendstream\nendobj\n";
}

}  // namespace

// ---- pages ----

namespace {

// Courier: every glyph 0.6 em wide.
const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";

// Redacts one page under its page matrix. Rewritten form and pattern streams go into `forms`,
// keyed by object number, and the failure and touched objects go into `outcome`.
std::string redact(ZelPdfDocument& doc, int page, const std::vector<RedactRect>& rects, RewrittenFormMap& forms,
                   RedactPageOutcome* outcome = nullptr) {
  const RedactMatrix m = Zelvarn::page_matrix(doc.get_page_box(page));
  const std::vector<uint8_t> out = redact_page_content(doc, page, rects, forms, &m, outcome);
  return std::string(out.begin(), out.end());
}

// Gives the empty string when object `number` was not rewritten.
std::string text_of(const RewrittenFormMap& forms, int number) {
  const auto it = forms.find(number);
  return it == forms.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

// "ab" at (10, 5) of a cell 100 by 20 placed at (100, 700): "a" spans x
// 110..116, "b" 116..122; display y (page 792 high) about 77..87.
const std::string kCell = "BT /F1 10 Tf 10 5 Td (ab) Tj ET";
// Page resources that name pattern object 300 as /P and Courier as /F1.
const std::string kPatternResources = "<< /Font << /F1 100 0 R >> /Pattern << /P 300 0 R >> >>";
// The rectangle lies within "a" across (110..116) and spans the whole display height of the line.
const RedactRect kOverA{111, 76, 115, 88};

}  // namespace

// The page paints exactly one tile, so "a" has one copy. Because that copy is covered, the glyph
// leaves pattern 300's stream, its 0.6 em becomes a displacement of -600, and the page's own
// operators are kept.
TEST(RedactPatternPages, TheCellLosesTheGlyphEveryCopyOfWhichIsCovered) {
  auto doc = pages_doc({TestPage{kPatternResources, "/Pattern cs /P scn 100 700 100 20 re f"}},
                       kFont + pattern_object(300, "<< /Font << /F1 100 0 R >> >>", kCell,
                                              "/BBox [0 0 100 20] /XStep 100 /YStep 20 /Matrix [1 0 0 1 100 700]"));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  EXPECT_EQ(redact(*doc, 0, {kOverA}, forms, &outcome), " /Pattern cs\n /P scn\n 100 700 100 20 re\n f\n");
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  EXPECT_EQ(text_of(forms, 300), "BT\n /F1 10 Tf\n 10 5 Td\n[-600 <62>] TJ\nET\n");
  EXPECT_EQ(outcome.forms_with_removals, (std::set<int>{300}));

  // Rectangles away from the tile leave the cell out of the update.
  forms.clear();
  // Even with `outcome` reused, the failure reads kNone and no stream is rewritten.
  redact(*doc, 0, {{300, 300, 310, 310}}, forms, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  EXPECT_TRUE(forms.empty());
}

// The whole page is painted, so "a" is drawn in many tiles and only one lies under the rectangle.
// The page gets no content and the multi-page call throws.
TEST(RedactPatternPages, CopiesOutsideTheRectanglesFailThePage) {
  auto doc = pages_doc({TestPage{kPatternResources, "/Pattern cs /P scn 0 0 612 792 re f"}},
                       kFont + pattern_object(300, "<< /Font << /F1 100 0 R >> >>", kCell,
                                              "/BBox [0 0 100 20] /XStep 100 /YStep 20 /Matrix [1 0 0 1 100 700]"));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  EXPECT_EQ(redact(*doc, 0, {kOverA}, forms, &outcome), "");
  EXPECT_EQ(outcome.failure, RedactFailure::kPatternNotExact);
  try {
    Zelvarn::redact_pages_content(doc, {{0, {kOverA}}}, 1);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "redact_page_content failed: page 0 paints a tiling pattern whose text lies both under and outside "
                 "the rectangles");
  }
}

// Pattern 300 lists itself as /P in its own resources and paints with it inside its cell.
TEST(RedactPatternPages, APatternPaintingItselfFailsThePage) {
  auto doc = pages_doc({TestPage{kPatternResources, "/Pattern cs /P scn 100 700 100 20 re f"}},
                       kFont + pattern_object(300, "<< /Font << /F1 100 0 R >> /Pattern << /P 300 0 R >> >>",
                                              kCell + " /Pattern cs /P scn 0 0 50 10 re f",
                                              "/BBox [0 0 100 20] /XStep 100 /YStep 20 /Matrix [1 0 0 1 100 700]"));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  redact(*doc, 0, {kOverA}, forms, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kPatternLimit);
}

// The soft mask's group, form 310, is set by "gs" after the move, so its "ab" lands at (110, 700),
// as in the pattern cell above. kOverA therefore removes "a" from the group stream.
TEST(RedactPatternPages, SoftMaskGroupIsRewrittenWhereItIsSet) {
  // The group shows "ab" at (10, 5); "gs" sets it under a move to (100, 695).
  auto doc = pages_doc(
      {TestPage{"<< /ExtGState << /M << /SMask << /S /Luminosity /G 310 0 R >> >> >> >>",
                "q 1 0 0 1 100 695 cm /M gs 0 0 612 792 re f Q"}},
      kFont + form_object(310, "/Group << /S /Transparency >> /Resources << /Font << /F1 100 0 R >> >>", kCell));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  redact(*doc, 0, {kOverA}, forms, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  EXPECT_EQ(text_of(forms, 310), "BT\n /F1 10 Tf\n 10 5 Td\n[-600 <62>] TJ\nET\n");
}

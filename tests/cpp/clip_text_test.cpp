// Text in clipping render modes: glyph outlines read from embedded
// programs, the path operations that write a text object's clip, and the
// rewrite of a text object that loses a clipping glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "content_fixture.h"
#include "font_file_fixture.h"
#include "fonts/glyph_outlines.h"
#include "page_results/display_space.h"
#include "redact/rewrite/clip_outline.h"
#include "redact/redact_page.h"

using namespace ZelExtract;

namespace {

const std::string kSmallFont = std::string(ZELVARN_FONT_FIXTURES) + "/DejaVuSans-Small.ttf";

// Object 100 is the font (`font_dict` with its descriptor 101 and program
// 102 made of `program`), the page draws `content` with it as /F1.
std::shared_ptr<ZelPdfDocument> font_doc(const std::string& content, const std::string& font_dict,
                                         const std::string& program) {
  const std::string objects =
      "100 0 obj\n" + font_dict + "\nendobj\n"
      "101 0 obj\n<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 102 0 R >>\nendobj\n"
      "102 0 obj\n<< /Length # >>\nstream\n" + program + "\nendstream\nendobj\n"
      "103 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  return zeltest::pages_doc({zeltest::TestPage{"<< /Font << /F1 100 0 R /F2 103 0 R >> >>", content}}, objects);
}

const char* kSimpleFont =
    "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor 101 0 R >>";

size_t count(const ZelGlyphOutline& o, ZelGlyphOutline::Op op) {
  size_t n = 0;
  for (ZelGlyphOutline::Op each : o.ops) n += each == op;
  return n;
}

}  // namespace

TEST(GlyphOutlines, ReadAsRenderersTakeThem) {
  const std::string program = zeltest::read_file(kSmallFont);
  ASSERT_FALSE(program.empty());
  auto doc = font_doc("", kSimpleFont, program);
  std::vector<ZelGlyphOutline> outlines;
  ASSERT_TRUE(read_glyph_outlines(*doc, 100, {'T', 'o', ' ', 'Q'}, outlines));
  ASSERT_EQ(outlines.size(), 4u);
  // T is straight lines only, one contour, about 0.6 em wide and 0.73 high.
  EXPECT_EQ(count(outlines[0], ZelGlyphOutline::kMove), 1u);
  EXPECT_EQ(count(outlines[0], ZelGlyphOutline::kCubic), 0u);
  float x0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (size_t i = 0; i + 1 < outlines[0].points.size(); i += 2) {
    x0 = std::min(x0, outlines[0].points[i]);
    x1 = std::max(x1, outlines[0].points[i]);
    y1 = std::max(y1, outlines[0].points[i + 1]);
  }
  EXPECT_NEAR(x1 - x0, 0.6f, 0.05f);
  EXPECT_NEAR(y1, 0.729f, 0.01f);
  // o: two contours of curves; the space has no outline; Q is not in the
  // program and takes glyph 0.
  EXPECT_EQ(count(outlines[1], ZelGlyphOutline::kMove), 2u);
  EXPECT_GT(count(outlines[1], ZelGlyphOutline::kCubic), 4u);
  EXPECT_TRUE(outlines[2].ops.empty());

  // The quadratic curves become cubics with control points taken in whole
  // 26.6 units at 64 pixels to the em, the division truncated.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                               static_cast<FT_Long>(program.size()), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 64);
  ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'o'), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
  struct Expect {
    std::vector<float> points;
    FT_Vector last{};
  } expect;
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto& e = *static_cast<Expect*>(user);
    e.points.insert(e.points.end(), {to->x / 4096.f, to->y / 4096.f});
    e.last = *to;
    return 0;
  };
  funcs.line_to = funcs.move_to;
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    auto& e = *static_cast<Expect*>(user);
    const FT_Pos p[6] = {e.last.x + (c->x - e.last.x) * 2 / 3, e.last.y + (c->y - e.last.y) * 2 / 3,
                         c->x + (to->x - c->x) / 3, c->y + (to->y - c->y) / 3, to->x, to->y};
    for (FT_Pos v : p) e.points.push_back(v / 4096.f);
    e.last = *to;
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
  ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &expect), 0);
  EXPECT_EQ(outlines[1].points, expect.points);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(GlyphOutlines, FontsWhoseOutlinesCannotBeRead) {
  const std::string program = zeltest::read_file(kSmallFont);
  std::vector<ZelGlyphOutline> outlines;
  // No embedded program, no font, a broken program.
  EXPECT_FALSE(read_glyph_outlines(*font_doc("", kSimpleFont, program), 103, {'A'}, outlines));
  EXPECT_FALSE(read_glyph_outlines(*font_doc("", kSimpleFont, program), 0, {'A'}, outlines));
  EXPECT_FALSE(read_glyph_outlines(*font_doc("", kSimpleFont, "not a font"), 100, {'A'}, outlines));
  // A Type3 font, and a composite font whose encoding maps codes to CIDs
  // through a CMap.
  EXPECT_FALSE(read_glyph_outlines(
      *font_doc("", "<< /Type /Font /Subtype /Type3 /FontDescriptor 101 0 R >>", program), 100, {'A'}, outlines));
  const std::string type0 =
      "<< /Type /Font /Subtype /Type0 /Encoding /%s /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
      "/CIDToGIDMap /Identity /FontDescriptor 101 0 R >>] >>";
  const auto composite = [&](const std::string& encoding) {
    std::string dict = type0;
    dict.replace(dict.find("%s"), 2, encoding);
    return font_doc("", dict, program);
  };
  EXPECT_FALSE(read_glyph_outlines(*composite("UniJIS-UCS2-H"), 100, {1}, outlines));
  EXPECT_TRUE(outlines.empty());
  // Identity: the code is the glyph index.
  ASSERT_TRUE(read_glyph_outlines(*composite("Identity-H"), 100, {0, 1, 2}, outlines));
  EXPECT_EQ(outlines.size(), 3u);
}

TEST(ClipOutline, PathOperations) {
  // A counterclockwise square, and the same reversed.
  ClipPath square;
  append_rect(square, {0.f, 0.f, 10.f, 10.f}, true);
  EXPECT_GT(signed_area(square), 0.0);
  EXPECT_EQ(winding_number(square, 5, 5), 1);
  EXPECT_EQ(winding_number(square, 15, 5), 0);
  ClipPath reversed = square;
  reverse_path(reversed);
  EXPECT_LT(signed_area(reversed), 0.0);
  EXPECT_EQ(winding_number(reversed, 5, 5), -1);
  EXPECT_EQ(reversed.xy, std::vector<double>({0, 10, 10, 10, 10, 0, 0, 0}));
  reverse_path(reversed);
  EXPECT_EQ(reversed.xy, square.xy);

  // A glyph-like ring of curves (a counter inside): reversing keeps its
  // points and curves and turns every winding round.
  ZelGlyphOutline ring;
  ring.ops = {ZelGlyphOutline::kMove, ZelGlyphOutline::kCubic, ZelGlyphOutline::kCubic,
              ZelGlyphOutline::kMove, ZelGlyphOutline::kLine, ZelGlyphOutline::kLine, ZelGlyphOutline::kLine};
  ring.points = {0, 0, 4, -3, 8, 3, 8, 0, 8, 6, 0, 6, 0, 0,  // an outer lens, counterclockwise
                 3, 1, 3, 2, 5, 2, 5, 1};                      // a counter, clockwise
  ClipPath glyph;
  append_outline(glyph, ring, {2.f, 0.f, 0.f, 2.f, 100.f, 200.f});
  EXPECT_EQ(winding_number(glyph, 102, 204), 1);
  EXPECT_EQ(winding_number(glyph, 108, 203), 0);  // in the counter
  ClipPath turned = glyph;
  reverse_path(turned);
  EXPECT_EQ(winding_number(turned, 102, 204), -1);
  EXPECT_EQ(winding_number(turned, 108, 203), 0);
  RedactRect box;
  ASSERT_TRUE(path_box(glyph, box));
  EXPECT_EQ(box, (RedactRect{100.f, 194.f, 116.f, 212.f}));

  // A rectangle wound as the glyph is makes every point inside it part of
  // the clip, the counter included, and leaves the rest as it was.
  ClipPath clip = glyph;
  append_rect(clip, {104.f, 200.f, 112.f, 205.f}, signed_area(glyph) > 0.0);
  EXPECT_NE(winding_number(clip, 108, 203), 0);
  EXPECT_NE(winding_number(clip, 105, 204), 0);
  EXPECT_EQ(winding_number(clip, 101, 211), winding_number(glyph, 101, 211));
  EXPECT_EQ(winding_number(clip, 120, 203), 0);

  // Written as content: m, l, c and h, numbers as the writers write them.
  std::string out;
  ClipPath small;
  small.ops = {ClipPath::kMove, ClipPath::kCubic};
  small.xy = {1, 2, 3, 4, 5, 6, 7.5, 8};
  write_path(out, small);
  EXPECT_EQ(out, " 1 2 m\n 3 4 5 6 7.5 8 c\nh\n");
}

namespace {

ClipPath lines_path(std::initializer_list<std::initializer_list<double>> contours) {
  ClipPath path;
  for (const auto& contour : contours) {
    for (size_t i = 0; i + 1 < contour.size(); i += 2) {
      path.ops.push_back(i == 0 ? ClipPath::kMove : ClipPath::kLine);
      path.xy.push_back(contour.begin()[i]);
      path.xy.push_back(contour.begin()[i + 1]);
    }
  }
  return path;
}

// A lens: its bottom a cubic that dips to y -2.25, its control points to -3.
ClipPath lens() {
  ClipPath path;
  path.ops = {ClipPath::kMove, ClipPath::kCubic, ClipPath::kLine, ClipPath::kLine};
  path.xy = {0, 0, 2, -3, 8, -3, 10, 0, 10, 5, 0, 5};
  return path;
}

// `n` strips side by side over x 0..10, each overlapping the next, from y
// -1 to `top`.
std::vector<RedactRect> strips(int n, float top) {
  std::vector<RedactRect> rects;
  const float width = 10.f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    rects.push_back({width * static_cast<float>(i), -1.f, width * static_cast<float>(i + 1) + 0.01f, top});
  }
  return rects;
}

struct CoverCase {
  const char* name;
  ClipPath path;
  std::vector<RedactRect> rects;
  RectsCover expect;
};

}  // namespace

TEST(ClipOutline, RectanglesThatCoverAPath) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ClipPath square = lines_path({{0, 0, 10, 0, 10, 10, 0, 10}});
  // A triangle whose long side crosses the corner between two strips, and
  // the same whose closing line does.
  const ClipPath triangle = lines_path({{0, 0, 10, 0, 0, 10}});
  const ClipPath closing = lines_path({{10, 0, 0, 0, 0, 10}});
  const std::vector<RedactRect> corner = {{-1.f, -1.f, 11.f, 1.f}, {-1.f, -1.f, 1.f, 11.f}};
  const CoverCase cases[] = {
      {"one rectangle holds it", square, {{-1.f, -1.f, 11.f, 11.f}}, RectsCover::kWhole},
      {"edges touching count", square, {{0.f, 0.f, 10.f, 10.f}}, RectsCover::kWhole},
      {"given the other way round", square, {{11.f, 11.f, -1.f, -1.f}}, RectsCover::kWhole},
      {"reaching past an edge", square, {{2.f, -1.f, 11.f, 11.f}}, RectsCover::kNotWhole},
      {"two that meet inside it", square, {{-1.f, -1.f, 5.f, 11.f}, {5.f, -2.f, 11.f, 12.f}}, RectsCover::kWhole},
      {"two with a gap between", square, {{-1.f, -1.f, 4.9f, 11.f}, {5.f, -1.f, 11.f, 11.f}}, RectsCover::kNotWhole},
      {"a rectangle elsewhere", square, {{20.f, 20.f, 30.f, 30.f}}, RectsCover::kNotWhole},
      {"no rectangle", square, {}, RectsCover::kNotWhole},
      {"every point inside, a side across the gap", triangle, corner, RectsCover::kNotWhole},
      {"every point inside, the closing line across the gap", closing, corner, RectsCover::kNotWhole},
      {"the gap filled by a third", triangle,
       {corner[0], corner[1], {0.5f, 0.5f, 10.5f, 10.5f}}, RectsCover::kWhole},
      {"a cubic's control points count", lens(), {{-1.f, -2.5f, 11.f, 6.f}}, RectsCover::kNotWhole},
      {"a cubic's control points inside", lens(), {{-1.f, -3.f, 11.f, 6.f}}, RectsCover::kWhole},
      {"a line along the edge two rectangles share", lines_path({{0, 5, 10, 5}}),
       {{0.f, 0.f, 5.f, 5.f}, {5.f, 5.f, 10.f, 10.f}}, RectsCover::kWhole},
      {"a line along an edge with a gap", lines_path({{0, 5, 10, 5}}),
       {{0.f, 0.f, 5.f, 5.f}, {5.5f, 5.f, 10.f, 10.f}}, RectsCover::kNotWhole},
      {"an infinite rectangle", square, {{-inf, -inf, inf, inf}}, RectsCover::kWhole},
      {"a rectangle with a NaN", square, {{nan, -1.f, 11.f, 11.f}}, RectsCover::kNotWhole},
      {"a path without points", ClipPath{}, {}, RectsCover::kWhole},
      {"as many strips as are weighed", square, strips(static_cast<int>(kMaxRedactClipCoverRects), 11.f),
       RectsCover::kWhole},
      {"as many, short of the top", square, strips(static_cast<int>(kMaxRedactClipCoverRects), 9.f),
       RectsCover::kNotWhole},
      {"more strips than are weighed", square, strips(static_cast<int>(kMaxRedactClipCoverRects) + 1, 11.f),
       RectsCover::kTooManyRects},
      {"more, a corner outside them all", square, strips(static_cast<int>(kMaxRedactClipCoverRects) + 1, 9.f),
       RectsCover::kNotWhole},
  };
  for (const CoverCase& c : cases) EXPECT_EQ(rects_cover_path(c.path, c.rects), c.expect) << c.name;
  // A point that is not a number is never covered.
  ClipPath broken = square;
  broken.xy[3] = std::nan("");
  EXPECT_EQ(rects_cover_path(broken, {{-inf, -inf, inf, inf}}), RectsCover::kNotWhole);
}

namespace {

// The contours of the clip path written after the first "ET": each a list
// of its points (x y pairs), without the page's corners (contours of one
// point drawn as a line to itself).
std::vector<std::vector<double>> clip_contours(const std::string& out) {
  const size_t et = out.find("ET\n");
  const size_t end = out.find("W n", et);
  std::vector<std::vector<double>> contours;
  std::vector<double> numbers;
  std::string word;
  for (size_t i = et + 3; i <= end && i < out.size(); ++i) {
    const char ch = out[i];
    if (ch != ' ' && ch != '\n') {
      word += ch;
      continue;
    }
    if (word == "m") contours.emplace_back();
    if (word == "m" || word == "l" || word == "c") {
      contours.back().insert(contours.back().end(), numbers.begin(), numbers.end());
      numbers.clear();
    } else if (!word.empty() && word != "h") {
      numbers.push_back(std::stod(word));
    }
    word.clear();
  }
  std::vector<std::vector<double>> drawn;
  for (auto& c : contours) {
    if (!(c.size() == 4 && c[0] == c[2] && c[1] == c[3])) drawn.push_back(std::move(c));
  }
  return drawn;
}

RedactRect box_of(const std::vector<double>& contour) {
  ClipPath path;
  path.xy = contour;
  RedactRect box{};
  path_box(path, box);
  return box;
}

size_t points_inside(const std::vector<double>& contour, const RedactRect& r) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < contour.size(); i += 2) {
    n += r[0] <= contour[i] && contour[i] <= r[2] && r[1] <= contour[i + 1] && contour[i + 1] <= r[3];
  }
  return n;
}

}  // namespace

TEST(ClipText, RemovedGlyphsInsideTheRectanglesLeaveNoOutline) {
  const std::string program = zeltest::read_file(kSmallFont);
  ASSERT_FALSE(program.empty());
  // "AVTo" at 40 points from x 72, baseline 600: the T's outline lies about
  // 126.6..151.3 across and 600..629.2 up (display y 162.8..192), V's ends
  // at 126.4 and o's starts at 153.3.
  auto doc = font_doc("BT /F1 40 Tf 7 Tr 72 600 Td (AVTo) Tj ET 0 0 1 rg 0 0 612 792 re f", kSimpleFont, program);
  const RedactMatrix m = Zelvarn::page_matrix(doc->get_page_box(0));
  const auto clip_of = [&](const std::vector<RedactRect>& rects) {
    RewrittenFormMap forms;
    RedactPageOutcome outcome;
    const std::vector<uint8_t> bytes = redact_page_content(*doc, 0, rects, forms, &m, &outcome);
    EXPECT_EQ(outcome.failure, RedactFailure::kNone);
    return clip_contours(std::string(bytes.begin(), bytes.end()));
  };
  // A band through the T's middle: the T reaches out above and below, so
  // its outline stays whole: one contour crosses the band.
  const std::vector<std::vector<double>> band = clip_of({{126.5f, 175.f, 152.f, 180.f}});
  const RedactRect band_user{126.5f, 612.f, 152.f, 617.f};
  size_t crossing = 0;
  for (const auto& c : band) {
    const RedactRect box = box_of(c);
    crossing += rects_meet(box, band_user) && (box[1] < band_user[1] || box[3] > band_user[3]);
  }
  EXPECT_EQ(crossing, 1u);
  // A rectangle over the whole T: nothing of its outline is written, only
  // the rectangle's part over it; A, V and o are written as before.
  const RedactRect whole_user{126.5f, 597.f, 152.f, 634.f};
  for (const std::vector<RedactRect>& rects :
       {std::vector<RedactRect>{{126.5f, 160.f, 152.f, 195.f}},
        // Two rectangles that meet across the T, neither holding it.
        std::vector<RedactRect>{{126.5f, 160.f, 140.f, 195.f}, {140.f, 158.f, 152.f, 193.f}}}) {
    const std::vector<std::vector<double>> whole = clip_of(rects);
    // The T's one contour and the band's part gone, a part per rectangle.
    ASSERT_EQ(whole.size() + 2, band.size() + rects.size());
    size_t parts = 0;
    for (const auto& c : whole) {
      if (points_inside(c, whole_user) == 0) continue;
      // The part of a rectangle: four corners, lines only (8 numbers).
      EXPECT_EQ(c.size(), 8u);
      ++parts;
    }
    EXPECT_EQ(parts, rects.size());
    // The other glyphs' contours, point for point.
    std::vector<std::vector<double>> kept;
    for (const auto& c : band) {
      if (points_inside(c, whole_user) == 0) kept.push_back(c);
    }
    std::vector<std::vector<double>> others;
    for (const auto& c : whole) {
      if (points_inside(c, whole_user) == 0) others.push_back(c);
    }
    EXPECT_EQ(others, kept);
  }

  // Strips side by side over the T, none holding it: as many as are weighed
  // leave its outline out as one rectangle does; one more fails the page
  // rather than leave the outline in.
  const auto strips_over_t = [](size_t n) {
    std::vector<RedactRect> rects;
    const float width = (152.f - 126.5f) / static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) {
      rects.push_back({126.5f + width * static_cast<float>(i), 160.f, 126.5f + width * static_cast<float>(i + 1) + 0.01f, 195.f});
    }
    return rects;
  };
  const std::vector<std::vector<double>> striped = clip_of(strips_over_t(kMaxRedactClipCoverRects));
  EXPECT_EQ(striped.size() + 2, band.size() + kMaxRedactClipCoverRects);
  for (const auto& c : striped) EXPECT_TRUE(points_inside(c, whole_user) == 0 || c.size() == 8u);
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  redact_page_content(*doc, 0, strips_over_t(kMaxRedactClipCoverRects + 1), forms, &m, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kClipCoverLimit);
}

TEST(ClipText, TextObjectThatLosesAClippingGlyph) {
  const std::string program = zeltest::read_file(kSmallFont);
  ASSERT_FALSE(program.empty());
  // "AVTo" at 40 points from x 72; T lies about 130..155, the rectangle in
  // display space covers its middle.
  const std::string content =
      "6 Tr BT /F1 40 Tf 72 600 Td (AV) Tj q 5 Tr (T) Tj Q (o) Tj ET 0 0 1 rg 0 0 612 792 re f";
  auto doc = font_doc(content, kSimpleFont, program);
  const RedactMatrix m = Zelvarn::page_matrix(doc->get_page_box(0));
  RewrittenFormMap forms;
  RedactPageOutcome outcome;
  const std::vector<uint8_t> bytes =
      redact_page_content(*doc, 0, {{135.f, 170.f, 150.f, 180.f}}, forms, &m, &outcome);
  ASSERT_EQ(outcome.failure, RedactFailure::kNone);
  const std::string out(bytes.begin(), bytes.end());
  // Painting modes without the clip, in the text object only: at BT for the
  // mode it starts with, for each Tr, and after a Q that gives one back.
  EXPECT_NE(out.find(" 6 Tr\nBT\n 2 Tr\n /F1 40 Tf\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" q\n 1 Tr\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Q\n 2 Tr\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("<54>"), std::string::npos) << out;  // the T is gone
  // After ET: the clip as a path, "W n", and the clipping mode again.
  const size_t et = out.find("ET\n");
  ASSERT_NE(et, std::string::npos);
  const size_t clip = out.find("W n\n 6 Tr\n 0 0 1 rg\n", et);
  ASSERT_NE(clip, std::string::npos) << out;
  EXPECT_NE(out.find(" c\n", et), std::string::npos);
  EXPECT_NE(out.find("h\n", et), std::string::npos);

  // Nothing of this when no clipping glyph goes, or none clips.
  RewrittenFormMap more;
  const std::vector<uint8_t> untouched = redact_page_content(*doc, 0, {{400.f, 400.f, 410.f, 410.f}}, more, &m);
  EXPECT_EQ(std::string(untouched.begin(), untouched.end()).find("W n"), std::string::npos);

  // A clipping font without an embedded program cannot be written as a path.
  auto standard = font_doc("BT /F2 40 Tf 7 Tr 72 600 Td (AVTo) Tj ET", kSimpleFont, program);
  RedactPageOutcome refused;
  redact_page_content(*standard, 0, {{135.f, 170.f, 150.f, 180.f}}, more, &m, &refused);
  EXPECT_EQ(refused.failure, RedactFailure::kClipOutlines);

  // A text object of more clipping glyphs than are kept track of fails the
  // page when it loses one; one that loses none is written back.
  const std::string many = "BT /F1 1 Tf 7 Tr 72 600 Td (" + std::string(kMaxRedactClipGlyphs + 1, 'o') + ") Tj ET";
  auto crowded = font_doc(many, kSimpleFont, program);
  RedactPageOutcome too_large;
  redact_page_content(*crowded, 0, {{72.f, 190.f, 72.2f, 194.f}}, more, &m, &too_large);
  EXPECT_EQ(too_large.failure, RedactFailure::kClipTooLarge);
  RedactPageOutcome fine;
  redact_page_content(*crowded, 0, {{10.f, 10.f, 11.f, 11.f}}, more, &m, &fine);
  EXPECT_EQ(fine.failure, RedactFailure::kNone);
}

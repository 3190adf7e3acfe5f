// Text in clipping render modes: glyph outlines read from embedded
// programs, the path operations that write a text object's clip, and the
// rewrite of a text object that loses a clipping glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "content_fixture.h"
#include "font_file_fixture.h"
#include "fonts/glyph_outlines.h"
#include "page_results/display_space.h"
#include "redact/clip_outline.h"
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

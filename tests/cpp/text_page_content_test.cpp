// The content written for text requests, byte for byte: glyph placement by
// text matrices, colour, synthetic bold and italic, fitting by size and by
// horizontal scaling, right alignment of right-to-left text, font switches,
// and the requests that write nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "insert_font_fixture.h"
#include "insert_text/insert_matrix.h"
#include "insert_text/insert_numbers.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_page_content.h"

using namespace Zelvarn;
using zeltest::TestFontCache;

namespace {

// Page 0 0 612 792, /Rotate 0: display (x, y) is user space (x, 792 - y).
InsertMatrix letter_page() {
  ZelExtract::ZelPageBox box;
  box.media_box = {0, 0, 612, 792};
  box.crop_box = {0, 0, 612, 792};
  return invert_matrix(page_insert_matrix(box));
}

TextInsertRequest request(const std::string& text, float x0, float y0, float x1, float y1, float size = 10) {
  TextInsertRequest r;
  r.text = text;
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  r.size = size;
  return r;
}

// The slots as the driver leaves them after embedding: used and named.
class TextPageContentTest : public ::testing::Test {
 protected:
  TextPageContentTest() : latin(fonts.add(zeltest::kSmallTrueType)) {
    latin.used = true;
    latin.resource_name = "/AHOVCJ+DejaVuSans";
  }

  std::string write(const TextInsertRequest& r, bool fit_spacing = false) {
    FontResolveContext context = fonts.context();
    const TextContentContext content{context, shaping, fit_spacing};
    return request_content_text(r, &latin, content, letter_page());
  }

  float line_width(const std::string& text, float size) {
    FontResolveContext context = fonts.context();
    static const TextInsertRequest any;
    float width = 0;
    for (const LayoutLine& line : layout_text_lines(text, resolve_slot_lambda(context, any), size, kUnlimitedLineWidth))
      width += line.width;
    return width;
  }

  TestFontCache fonts;
  FontSlot& latin;
  std::mutex shaping;
};

// The two Tm lines of "ao" at size 10 in a box from (72, 100) to (300, 120):
// the baseline is 100 + (20 - 10) / 2 + 10 * 1901 / 2048 = 114.282 in display
// space, 677.718 in user space; a (glyph 8) advances 1255 / 2048 * 10.
const char* const kAoGlyphs =
    "/AHOVCJ+DejaVuSans 10.000 Tf\n"
    "1.0000 0 0.0000 1 72.000 677.718 Tm\n<0008> Tj\n"
    "1.0000 0 0.0000 1 78.128 677.718 Tm\n<0009> Tj\n";

TEST_F(TextPageContentTest, GlyphsArePlacedOneByOneInUserSpace) {
  EXPECT_EQ(write(request("ao", 72, 100, 300, 120)), std::string("BT\n0.000 0.000 0.000 rg\n") + kAoGlyphs + "ET\n");
}

TEST_F(TextPageContentTest, CommaLocaleChangesNothing) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  const std::string written = write(request("ao", 72, 100, 300, 120));
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(written, std::string("BT\n0.000 0.000 0.000 rg\n") + kAoGlyphs + "ET\n");
}

TEST_F(TextPageContentTest, ColourIsClampedTo0To255AndDividedBy255) {
  const struct {
    int r, g, b;
    const char* fill;
  } cases[] = {
      {255, 0, 128, "1.000 0.000 0.502 rg"},
      {510, -255, 128, "1.000 0.000 0.502 rg"},
      {999, -5, 300, "1.000 0.000 1.000 rg"},
      {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, "1.000 0.000 0.004 rg"},
  };
  for (const auto& c : cases) {
    TextInsertRequest r = request("ao", 72, 100, 300, 120);
    r.r = c.r;
    r.g = c.g;
    r.b = c.b;
    EXPECT_EQ(write(r), std::string("BT\n") + c.fill + "\n" + kAoGlyphs + "ET\n") << c.fill;
    // The stroke of synthetic bold takes the same clamped colour.
    r.bold = true;
    const std::string stroke = std::string(c.fill, std::strlen(c.fill) - 2) + "RG\n";
    EXPECT_NE(write(r).find(stroke), std::string::npos) << c.fill;
  }
}

TEST_F(TextPageContentTest, SyntheticBoldAndItalicInARegularFont) {
  TextInsertRequest r = request("a", 72, 100, 300, 120, 12);
  r.r = 255;
  r.b = 128;
  r.bold = true;
  // Baseline 100 + 4 + 12 * 1901 / 2048 = 115.139, user space 676.861.
  EXPECT_EQ(write(r),
            "BT\n1.000 0.000 0.502 rg\n2 Tr\n1.000 0.000 0.502 RG\n0.3600 w\n/AHOVCJ+DejaVuSans 12.000 Tf\n"
            "1.0000 0 0.0000 1 72.000 676.861 Tm\n<0008> Tj\n0 Tr\nET\n");
  r.bold = false;
  r.italic = true;
  EXPECT_EQ(write(r),
            "BT\n1.000 0.000 0.502 rg\n/AHOVCJ+DejaVuSans 12.000 Tf\n"
            "1.0000 0 0.2125 1 72.000 676.861 Tm\n<0008> Tj\nET\n");
  // A slot that is bold and italic itself needs neither.
  latin.bold = latin.italic = true;
  r.bold = true;
  EXPECT_EQ(write(r),
            "BT\n1.000 0.000 0.502 rg\n/AHOVCJ+DejaVuSans 12.000 Tf\n"
            "1.0000 0 0.0000 1 72.000 676.861 Tm\n<0008> Tj\nET\n");
}

TEST_F(TextPageContentTest, SyntheticStylesAreDecidedForEachFontRun) {
  // "a世a": the CJK slot is regular, the Latin slot has the style the case
  // gives it; only the glyphs of a slot without the requested style get it.
  FontSlot& cjk = fonts.add(zeltest::kSmallCjkCff);
  cjk.used = true;
  cjk.resource_name = "/ABCDEF+NotoSansCJKjp";
  const std::string text = "a\xe4\xb8\x96" "a";
  struct Glyph {
    std::string font;
    bool stroked;
    std::string shear;
  };
  // Font, "2 Tr" in force and the shear of every glyph, in order.
  auto glyphs = [&](const TextInsertRequest& r) {
    std::vector<Glyph> out;
    std::string font;
    bool stroked = false;
    std::istringstream lines(write(r));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 3 && line.compare(line.size() - 3, 3, " Tf") == 0) font = line.substr(0, line.find(' '));
      if (line == "2 Tr") stroked = true;
      if (line == "0 Tr") stroked = false;
      if (line.size() > 3 && line.compare(line.size() - 3, 3, " Tm") == 0)
        out.push_back({font, stroked, line.substr(9, 6)});
    }
    return out;
  };
  const struct {
    bool latin_bold, latin_italic, bold, italic;
    bool latin_stroked, cjk_stroked;
    const char* latin_shear;
    const char* cjk_shear;
  } cases[] = {
      {false, true, false, true, false, false, "0.0000", "0.2125"},
      {true, false, true, false, false, true, "0.0000", "0.0000"},
      {true, true, true, true, false, true, "0.0000", "0.2125"},
      {false, false, true, true, true, true, "0.2125", "0.2125"},
      {true, true, false, false, false, false, "0.0000", "0.0000"},
  };
  for (const auto& c : cases) {
    latin.bold = c.latin_bold;
    latin.italic = c.latin_italic;
    TextInsertRequest r = request(text, 72, 100, 400, 120);
    r.bold = c.bold;
    r.italic = c.italic;
    const std::vector<Glyph> shown = glyphs(r);
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const bool is_cjk = i == 1;
      EXPECT_EQ(shown[i].font, is_cjk ? "/ABCDEF+NotoSansCJKjp" : "/AHOVCJ+DejaVuSans") << i;
      EXPECT_EQ(shown[i].stroked, is_cjk ? c.cjk_stroked : c.latin_stroked) << i;
      EXPECT_EQ(shown[i].shear, is_cjk ? c.cjk_shear : c.latin_shear) << i;
    }
    // Stroking that was switched on is switched off before ET.
    const std::string out = write(r);
    const size_t on = out.rfind("2 Tr\n"), off = out.rfind("0 Tr\n");
    if (on != std::string::npos) EXPECT_TRUE(off != std::string::npos && off > on) << out;
  }
  // Bold only for the CJK glyph: switched on and off around it, the Latin
  // glyphs unstroked on both sides.
  latin.bold = true;
  latin.italic = false;
  TextInsertRequest bold = request(text, 72, 100, 400, 120, 12);
  bold.bold = true;
  const std::string out = write(bold);
  EXPECT_NE(out.find("/AHOVCJ+DejaVuSans 12.000 Tf\n"), std::string::npos);
  EXPECT_NE(out.find("<0008> Tj\n2 Tr\n0.000 0.000 0.000 RG\n0.3600 w\n/ABCDEF+NotoSansCJKjp 12.000 Tf\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Tj\n0 Tr\n/AHOVCJ+DejaVuSans 12.000 Tf\n"), std::string::npos) << out;
}

TEST_F(TextPageContentTest, LinesAreOneLeadApartAndTheBaselineStaysInsideTheBox) {
  // A line feed breaks even a single-line request; the second line is 12
  // (1.2 x size) lower.
  EXPECT_EQ(write(request("a\no", 72, 100, 300, 120)),
            "BT\n0.000 0.000 0.000 rg\n/AHOVCJ+DejaVuSans 10.000 Tf\n"
            "1.0000 0 0.0000 1 72.000 677.718 Tm\n<0008> Tj\n"
            "1.0000 0 0.0000 1 72.000 665.718 Tm\n<0009> Tj\nET\n");
  // A box lower than the ascent puts the baseline on its bottom edge.
  EXPECT_NE(write(request("a", 72, 100, 300, 105)).find(" 72.000 687.000 Tm\n"), std::string::npos);
}

TEST_F(TextPageContentTest, LongSingleLineFitsBySizeOrByHorizontalScaling) {
  const float width = line_width("aaaa", 10);
  ASSERT_GT(width, 20.f);
  const TextInsertRequest r = request("aaaa", 0, 100, width / 2, 140);
  const std::string by_size = write(r);
  EXPECT_NE(by_size.find("/AHOVCJ+DejaVuSans 5.000 Tf\n"), std::string::npos) << by_size;
  EXPECT_EQ(by_size.find("0.5000 0 0.0000 1"), std::string::npos);
  const std::string by_scaling = write(r, true);
  EXPECT_NE(by_scaling.find("/AHOVCJ+DejaVuSans 10.000 Tf\n"), std::string::npos) << by_scaling;
  size_t tm = 0;
  int count = 0;
  while ((tm = by_scaling.find(" Tm\n", tm + 1)) != std::string::npos) ++count;
  EXPECT_EQ(count, 4);
  size_t at = 0;
  while ((at = by_scaling.find(" 1 ", at + 1)) != std::string::npos) {
    const size_t line = by_scaling.rfind('\n', at) + 1;
    EXPECT_EQ(by_scaling.substr(line, 17), "0.5000 0 0.0000 1") << by_scaling;
  }
  // Multiline text is broken into lines instead, never fitted as a whole.
  TextInsertRequest multi = r;
  multi.multiline = true;
  EXPECT_NE(write(multi).find(" 10.000 Tf\n"), std::string::npos);
}

TEST_F(TextPageContentTest, RightToLeftTextEndsAtTheRightEdge) {
  FontSlot& hebrew = fonts.add(zeltest::kNotoSansHebrew);
  hebrew.used = true;
  hebrew.resource_name = "/BIPWDK+NotoSansHebrew-Regular";
  const std::string text = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";  // shalom
  const float width = line_width(text, 12);
  FontResolveContext context = fonts.context();
  const TextContentContext content{context, shaping, false};
  TextInsertRequest r = request(text, 100, 100, 300, 130, 12);
  FontSlot* primary = &hebrew;
  const std::string out = request_content_text(r, primary, content, letter_page());
  std::string x;
  append_fixed(x, 300.f - width, 3);
  EXPECT_NE(out.find("1.0000 0 0.0000 1 " + x + " "), std::string::npos) << out;
  // Latin text starts at the left edge.
  EXPECT_NE(write(request("ao", 100, 100, 300, 130, 12)).find("1.0000 0 0.0000 1 100.000 "), std::string::npos);
}

TEST_F(TextPageContentTest, FontSwitchesWriteOneTfPerChange) {
  FontSlot& cjk = fonts.add(zeltest::kSmallCjkCff);
  cjk.used = true;
  cjk.resource_name = "/ABCDEF+NotoSansCJKjp";
  const std::string out = write(request("aa\xe4\xb8\x96" "a", 72, 100, 400, 120));  // "aa世a"
  std::string fonts_in_order;
  size_t at = 0;
  while ((at = out.find(" Tf\n", at + 1)) != std::string::npos)
    fonts_in_order += out.substr(out.rfind('\n', at) + 1, at - out.rfind('\n', at) - 1) + ";";
  EXPECT_EQ(fonts_in_order,
            "/AHOVCJ+DejaVuSans 10.000;/ABCDEF+NotoSansCJKjp 10.000;/AHOVCJ+DejaVuSans 10.000;");
}

TEST_F(TextPageContentTest, RequestTextReachesTheContentOnlyAsGlyphIds) {
  const std::string out = write(request("a) Tj (o\\", 72, 100, 300, 120));
  EXPECT_EQ(out.find('('), std::string::npos);
  EXPECT_EQ(out.find(')'), std::string::npos);
  EXPECT_EQ(out.find('\\'), std::string::npos);
}

TEST_F(TextPageContentTest, RequestsThatWriteNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    TextInsertRequest request;
  } cases[] = {
      {"zero width", request("ao", 72, 100, 72, 120)},
      {"negative height", request("ao", 72, 120, 300, 100)},
      {"empty text", request("", 72, 100, 300, 120)},
      {"carriage return only", request("\r", 72, 100, 300, 120)},
      {"infinite x1", request("ao", 72, 100, inf, 120)},
      {"NaN y0", request("ao", 72, nan, 300, 120)},
      {"NaN size", request("ao", 72, 100, 300, 120, nan)},
      {"infinite size", request("ao", 72, 100, 300, 120, inf)},
      {"size 0", request("ao", 72, 100, 300, 120, 0)},
      {"size -0", request("ao", 72, 100, 300, 120, -0.0f)},
      {"negative size", request("ao", 72, 100, 300, 120, -12)},
      {"tiny negative size", request("ao", 72, 100, 300, 120, -1e-30f)},
      {"size -infinity", request("ao", 72, 100, 300, 120, -inf)},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.request), "") << c.what;

  // No primary slot.
  FontResolveContext context = fonts.context();
  const TextContentContext content{context, shaping, false};
  EXPECT_EQ(request_content_text(request("ao", 72, 100, 300, 120), nullptr, content, letter_page()), "");
  // A font that this call did not embed is never named: its resource name
  // may be left from an earlier call.
  latin.used = false;
  EXPECT_EQ(write(request("ao", 72, 100, 300, 120)), "");
}

TEST_F(TextPageContentTest, PageContentFramesTheRequests) {
  FontResolveContext context = fonts.context();
  const TextContentContext content{context, shaping, false};
  EXPECT_EQ(text_page_content({}, {}, content, letter_page()), "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\n");
  // The second request has no primary slot entry and writes nothing.
  const std::string page = text_page_content({request("ao", 72, 100, 300, 120), request("ao", 72, 100, 300, 120)},
                                             {&latin}, content, letter_page());
  EXPECT_EQ(page, std::string("q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nBT\n0.000 0.000 0.000 rg\n") + kAoGlyphs + "ET\nQ\n");
}

}  // namespace

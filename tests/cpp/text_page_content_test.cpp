// The content written for text requests, byte for byte: glyph placement by
// text matrices, colour, synthetic bold and italic, fitting by size and by
// horizontal scaling, right alignment of right-to-left text, font switches,
// and the requests that write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <optional>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "insert_font_fixture.h"
#include "insert_text/font_embedding.h"
#include "insert_text/insert_matrix.h"
#include "insert_text/insert_numbers.h"
#include "insert_text/text_layout.h"
#include "insert_text/text_fitting.h"
#include "insert_text/text_page_content.h"
#include "insert_text/text_preparation.h"
#include "unicode/utf8.h"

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

  // As the driver does: the resolve pass records what each glyph reads back
  // as (the ToUnicode map), then the page worker writes.
  static void record(FontResolveContext& context, const TextInsertRequest& r) {
    const float max_width = r.multiline ? r.x1 - r.x0 : kUnlimitedLineWidth;
    layout_text_lines(prepare_request_text(r.text).text, resolve_and_record_slot_lambda(context, r), r.size, max_width);
  }

  std::string write(const TextInsertRequest& r, bool fit_spacing = false, FontSlot* primary = nullptr,
                    const InsertMatrix& to_user = letter_page()) {
    FontResolveContext context = fonts.context();
    record(context, r);
    const TextContentContext content{context, shaping, fit_spacing};
    return request_content_text(r, primary ? primary : &latin, content, to_user);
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
  // The descent's lean (0.2125 x 12 x 483 / 2048 = 0.601 pt to the left)
  // starts the line that far inside the box.
  EXPECT_EQ(write(r),
            "BT\n1.000 0.000 0.502 rg\n/AHOVCJ+DejaVuSans 12.000 Tf\n"
            "1.0000 0 0.2125 1 72.601 676.861 Tm\n<0008> Tj\nET\n");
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
    if (on != std::string::npos) {
      EXPECT_TRUE(off != std::string::npos && off > on) << out;
    }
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

TEST_F(TextPageContentTest, FitSpacingNarrowsNoFurtherThanEveryReaderDraws) {
  // "ao" at 10 pt is 12.231 pt wide. Narrowed to 4%, it is written; below,
  // nothing is, and the narrowing is reported (PDFium draws text narrower
  // than 1/32 of its height unnarrowed).
  const float width = line_width("ao", 10);
  const auto narrowed = [&](float scale, bool italic, std::optional<UndrawableText>& why) {
    TextInsertRequest r = request("ao", 72, 100, 72 + width * scale, 120, 10);
    r.italic = italic;
    FontResolveContext context = fonts.context();
    record(context, r);
    const TextContentContext content{context, shaping, true};
    return request_content_text(r, &latin, content, letter_page(), &why);
  };
  std::optional<UndrawableText> why;
  const std::string kept = narrowed(0.0401f, false, why);
  EXPECT_FALSE(why.has_value());
  EXPECT_NE(kept.find("0.04010 0 0.0000 1 "), std::string::npos) << kept;
  EXPECT_EQ(narrowed(0.0399f, false, why), "");
  ASSERT_TRUE(why.has_value());
  EXPECT_NEAR(why->scale, 0.0399f, 1e-5);
  // Synthesised italic's leans (0.2125 x 10 x ascent = 1.972 pt right,
  // 0.2125 x 10 x descent = 0.501 pt left) are not narrowed: the glyphs get
  // what is left of the box.
  why.reset();
  const float lean = kSyntheticItalicShear * 10 * (1901.f + 483.f) / 2048;
  const std::string slanted = narrowed(0.5f, true, why);
  EXPECT_FALSE(why.has_value());
  char scale[16];
  std::snprintf(scale, sizeof(scale), "%.4f", (width * 0.5f - lean) / width);
  EXPECT_NE(slanted.find(std::string(scale) + " 0 0.2125 1 "), std::string::npos) << slanted;
  EXPECT_EQ(narrowed(lean / width, true, why), "");
  ASSERT_TRUE(why.has_value());
  EXPECT_LE(why->scale, 0.f);
}

TEST_F(TextPageContentTest, LinesGoFromTheTopOfTheBoxOneLeadApart) {
  // A line feed breaks even a single-line request. Two lines start at the
  // top: the first baseline one ascent (10 * 1901 / 2048) below y0 = 100,
  // the second 12 (1.2 x size) lower: 109.282 and 121.282 in display space.
  EXPECT_EQ(write(request("a\no", 72, 100, 300, 130)),
            "BT\n0.000 0.000 0.000 rg\n/AHOVCJ+DejaVuSans 10.000 Tf\n"
            "1.0000 0 0.0000 1 72.000 682.718 Tm\n<0008> Tj\n"
            "1.0000 0 0.0000 1 72.000 670.718 Tm\n<0009> Tj\nET\n");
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
  // Multiline text keeps a word whole that fits at half the size: it is
  // set at the largest size at which it fits (within 2%), not split at 10.
  TextInsertRequest multi = r;
  multi.multiline = true;
  const std::string whole = write(multi);
  const size_t tf = whole.find(" Tf\n");
  ASSERT_NE(tf, std::string::npos) << whole;
  const float size = std::stof(whole.substr(whole.rfind(' ', tf - 1) + 1));
  EXPECT_LE(size, 5.0005f) << whole;
  EXPECT_GE(size, 5.0f / 1.03f) << whole;
  EXPECT_EQ(whole.find(" Tf\n", tf + 1), std::string::npos) << whole;
}

// A glyph as the content shows it: its id, the text matrix it is shown
// under, and where the pen puts it in text space (along the baseline, and
// the text rise).
struct ShownGlyph {
  uint32_t id;
  std::string matrix;  // the six numbers of the last Tm
  float x, rise;
};

// Reads the text showing of one request's content: Tm, Ts and TJ or Tj, the
// pen advanced by the widths /W gives (widths of `face`).
std::vector<ShownGlyph> shown_glyphs(const std::string& content, FT_Face face, float size) {
  std::vector<ShownGlyph> out;
  std::string matrix;
  float pen = 0, rise = 0;
  size_t at = 0;
  while (at < content.size()) {
    const size_t end = content.find('\n', at);
    const std::string line = content.substr(at, end - at);
    at = end == std::string::npos ? content.size() : end + 1;
    if (line.size() > 3 && line.compare(line.size() - 3, 3, " Tm") == 0) {
      matrix = line.substr(0, line.size() - 3);
      pen = 0;
    } else if (line.size() > 3 && line.compare(line.size() - 3, 3, " Ts") == 0) {
      rise = std::stof(line.substr(0, line.size() - 3));
    } else if (line.size() > 3 && (line.compare(line.size() - 3, 3, " TJ") == 0 || line.compare(line.size() - 3, 3, " Tj") == 0)) {
      for (size_t i = 0; i < line.size() - 3;) {
        if (line[i] == '<') {
          const size_t close = line.find('>', i);
          for (size_t k = i + 1; k + 4 <= close; k += 4) {
            const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(k, 4), nullptr, 16));
            out.push_back({id, matrix, pen, rise});
            pen += static_cast<float>(pdf_glyph_width(face, id)) * size / 1000;
          }
          i = close + 1;
        } else if (line[i] == '-' || line[i] == '.' || (line[i] >= '0' && line[i] <= '9')) {
          size_t used = 0;
          pen -= std::stof(line.substr(i), &used) * size / 1000;
          i += used;
        } else {
          ++i;
        }
      }
    }
  }
  return out;
}

// Where layout puts each glyph of the only line of `text` (pen + x offset,
// from x0), in visual order.
std::vector<float> laid_out_x(TestFontCache& fonts, const std::string& text, float size) {
  FontResolveContext context = fonts.context();
  static const TextInsertRequest any;
  const std::vector<LayoutLine> lines = layout_text_lines(text, resolve_slot_lambda(context, any), size, 1e9f, false);
  std::vector<float> x;
  float pen = 0;
  for (const PositionedGlyph& g : lines.at(0).glyphs) {
    x.push_back(pen + g.x_offset);
    pen += g.x_advance;
  }
  return x;
}

const char* const kNotoSansDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";

// The four hexadecimal digits of glyph `index` of `text` as shaping draws
// it alone.
std::string glyph_code(TestFontCache& fonts, const std::string& text, size_t index) {
  FontResolveContext context = fonts.context();
  static const TextInsertRequest any;
  const std::vector<LayoutLine> lines = layout_text_lines(text, resolve_slot_lambda(context, any), 10, 1e9f, false);
  char code[8];
  std::snprintf(code, sizeof(code), "%04X", lines.at(0).glyphs.at(index).glyph_id);
  return code;
}

// The text of every /ActualText of `content`, in order.
std::vector<std::string> actual_texts(const std::string& content) {
  std::vector<std::string> texts;
  for (size_t at = content.find("/ActualText <FEFF"); at != std::string::npos;
       at = content.find("/ActualText <FEFF", at + 1)) {
    std::string text;
    const size_t end = content.find('>', at);
    for (size_t k = at + 17; k + 4 <= end; k += 4) {
      // The texts here stay inside the Basic Multilingual Plane.
      ZelExtract::encode_utf8(text, static_cast<uint32_t>(std::stoul(content.substr(k, 4), nullptr, 16)));
    }
    texts.push_back(text);
  }
  return texts;
}

TEST_F(TextPageContentTest, ClustersTheMapCannotReadBackAreShownInsideActualText) {
  // Each such cluster has a sequence of its own, with its own text; the
  // rest is shown outside, read back through the map. A space between
  // sequences draws nothing and goes into the one before it.
  const struct {
    const char* what;
    const char* font;
    std::string text;
    std::vector<std::string> sequences;
  } cases[] = {
      {"a ligature", zeltest::kDejaVuSansFull, "off", {"ff"}},
      {"ligatures in words", zeltest::kDejaVuSansFull, "fluffy office", {"fl", "ff", "ffi"}},
      {"vowel signs drawn before their consonants", kNotoSansDevanagari,
       "\xE0\xA4\x95\xE0\xA4\xBF \xE0\xA4\xAA\xE0\xA4\xBF",
       {"\xE0\xA4\x95\xE0\xA4\xBF ", "\xE0\xA4\xAA\xE0\xA4\xBF"}},
  };
  for (const auto& c : cases) {
    TestFontCache own;
    FontSlot& slot = own.add(c.font);
    slot.used = true;
    slot.resource_name = "/BIPWDK+Font";
    FontResolveContext context = own.context();
    const TextInsertRequest r = request(c.text, 72, 100, 400, 130, 10);
    record(context, r);
    const TextContentContext content{context, shaping, false};
    const std::string out = request_content_text(r, &slot, content, letter_page());
    EXPECT_EQ(actual_texts(out), c.sequences) << c.what << "\n" << out;
    // Every sequence holds one TJ and nothing else.
    for (size_t at = out.find(" >> BDC\n"); at != std::string::npos; at = out.find(" >> BDC\n", at + 1)) {
      const size_t emc = out.find("EMC\n", at);
      ASSERT_NE(emc, std::string::npos) << c.what;
      const std::string inside = out.substr(at + 8, emc - at - 8);
      EXPECT_EQ(inside.front(), '[') << c.what << "\n" << inside;
      EXPECT_EQ(inside.find(" TJ\n"), inside.size() - 4) << c.what << "\n" << inside;
    }
    EXPECT_EQ(out.find(" Tj\n"), std::string::npos) << c.what;
    // Every glyph lands where shaping put it, whatever order it is shown in
    // (to within a thousandth of the size: /W widths are whole thousandths).
    std::vector<float> shown;
    for (const ShownGlyph& g : shown_glyphs(out, slot.face, 10)) {
      float a, b, cc, d, e, f;
      ASSERT_EQ(std::sscanf(g.matrix.c_str(), "%f %f %f %f %f %f", &a, &b, &cc, &d, &e, &f), 6);
      shown.push_back(e + g.x);
    }
    std::vector<float> expected = laid_out_x(own, prepare_request_text(c.text).text, 10);
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(shown.size(), expected.size()) << c.what;
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i] - shown[0], expected[i] - expected[0], 0.011) << c.what;
  }
}

TEST_F(TextPageContentTest, ActualTextClustersAreShownLeftToRightWhenTheyPairInOrder) {
  TestFontCache own;
  FontSlot& slot = own.add(kNotoSansDevanagari);
  slot.used = true;
  slot.resource_name = "/BIPWDK+Font";
  FontResolveContext context = own.context();
  const TextContentContext content{context, shaping, false};
  // KA, SIGN I: the sign drawn first, both glyphs in one string, which
  // readers pair with "KA SIGN I" as a whole.
  const TextInsertRequest one = request("\xE0\xA4\x95\xE0\xA4\xBF", 72, 100, 400, 130, 10);
  record(context, one);
  const std::string sign = glyph_code(own, "\xE0\xA4\x95\xE0\xA4\xBF", 0);
  EXPECT_NE(request_content_text(one, &slot, content, letter_page())
                .find("/Span << /ActualText <FEFF0915093F> >> BDC\n[<" + sign + "0019>] TJ\nEMC\n"),
            std::string::npos);
}

TEST_F(TextPageContentTest, OnATurnedPageARunWithActualTextIsOneSequence) {
  TestFontCache latin;
  FontSlot& dejavu = latin.add(zeltest::kDejaVuSansFull);
  dejavu.used = true;
  dejavu.resource_name = "/BIPWDK+Font";
  FontResolveContext latin_context = latin.context();
  const TextContentContext latin_content{latin_context, shaping, false};
  ZelExtract::ZelPageBox box;
  box.media_box = box.crop_box = {0, 0, 612, 792};
  box.rotate = 90;
  const TextInsertRequest words = request("Turn it off", 72, 100, 400, 130, 10);
  record(latin_context, words);
  const std::string turned = request_content_text(words, &dejavu, latin_content, invert_matrix(page_insert_matrix(box)));
  EXPECT_EQ(actual_texts(turned), std::vector<std::string>{"Turn it off"}) << turned;
  const std::string upright = request_content_text(words, &dejavu, latin_content, letter_page());
  EXPECT_EQ(actual_texts(upright), std::vector<std::string>{"ff"}) << upright;
}

TEST_F(TextPageContentTest, TurnedPagesShowEachLineUprightByOneTextMatrix) {
  // The text matrix turns with the page, so glyphs stand upright for the
  // reader; one TJ per line.
  const struct {
    int rotate;
    const char* frame;
  } cases[] = {
      {0, "1.0000 0 0.0000 1 "},
      {90, "0.0000 1.0000 -1.0000 0.0000 "},
      {180, "-1.0000 0.0000 0.0000 -1.0000 "},
      {270, "0.0000 -1.0000 1.0000 0.0000 "},
  };
  for (const auto& c : cases) {
    ZelExtract::ZelPageBox box;
    box.media_box = box.crop_box = {0, 0, 612, 792};
    box.rotate = c.rotate;
    const InsertMatrix to_user = invert_matrix(page_insert_matrix(box));
    const std::string out = write(request("ao\nao", 72, 100, 300, 140), false, nullptr, to_user);
    size_t tms = 0;
    for (size_t at = out.find(" Tm\n"); at != std::string::npos; at = out.find(" Tm\n", at + 1)) {
      ++tms;
      const size_t line = out.rfind('\n', at) + 1;
      EXPECT_EQ(out.substr(line, std::string(c.frame).size()), c.frame) << c.rotate << "\n" << out;
    }
    if (c.rotate == 0) {
      EXPECT_EQ(tms, 4u) << out;  // glyph by glyph, as always
      continue;
    }
    EXPECT_EQ(tms, 2u) << out;
    const std::vector<ShownGlyph> glyphs = shown_glyphs(out, latin.face, 10);
    ASSERT_EQ(glyphs.size(), 4u);
    // "a" then "o" one advance further along each line: 1255 units of 2048.
    EXPECT_NEAR(glyphs[1].x - glyphs[0].x, 1255.f / 2048 * 10, 0.011);
    // The first glyph of each line at the box's left edge, the lines 12
    // apart, mapped to user space: check against the matrix's inverse.
    for (size_t i : {size_t{0}, size_t{2}}) {
      float a, b, cc, d, e, f;
      ASSERT_EQ(std::sscanf(glyphs[i].matrix.c_str(), "%f %f %f %f %f %f", &a, &b, &cc, &d, &e, &f), 6);
      const auto [x, y] = transform_point(e, f, page_insert_matrix(box));
      EXPECT_NEAR(x, 72, 2e-3) << c.rotate;
      EXPECT_NEAR(y, i == 0 ? 100 + 10 * 1901.f / 2048 : 112 + 10 * 1901.f / 2048, 2e-3) << c.rotate;
    }
  }
}

TEST_F(TextPageContentTest, MarksRaisedByShapingUseTheTextRiseInsideTJ) {
  FontSlot& arabic = fonts.add(zeltest::kNotoSansArabic);
  arabic.used = true;
  arabic.resource_name = "/BIPWDK+NotoSansArabic-Regular";
  ZelExtract::ZelPageBox box;
  box.media_box = box.crop_box = {0, 0, 612, 792};
  box.rotate = 90;
  const InsertMatrix to_user = invert_matrix(page_insert_matrix(box));
  // BEH FATHA: shaping moves the mark off the baseline.
  const std::string out = write(request("\xD8\xA8\xD9\x8E", 72, 100, 300, 140, 10), false, &arabic, to_user);
  EXPECT_NE(out.find(" Ts\n["), std::string::npos) << out;
  bool moved = false;
  for (const ShownGlyph& g : shown_glyphs(out, arabic.face, 10)) moved = moved || g.rise != 0;
  EXPECT_TRUE(moved) << out;
  // The rise is back at 0 when the text ends.
  const size_t last = out.rfind(" Ts\n");
  const std::string value = out.substr(out.rfind('\n', last) + 1, last - out.rfind('\n', last) - 1);
  EXPECT_EQ(std::stof(value), 0.f) << out;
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
  EXPECT_EQ(request_content_text(request("ao", 72, 100, 300, 120), &latin, content, letter_page()), "");
}

TEST_F(TextPageContentTest, PageContentFramesTheRequests) {
  FontResolveContext context = fonts.context();
  record(context, request("ao", 72, 100, 300, 120));
  const TextContentContext content{context, shaping, false};
  EXPECT_EQ(text_page_content({}, {}, content, letter_page()), "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\n");
  // The second request has no primary slot entry and writes nothing.
  const std::string page = text_page_content({request("ao", 72, 100, 300, 120), request("ao", 72, 100, 300, 120)},
                                             {&latin}, content, letter_page());
  EXPECT_EQ(page, std::string("q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nBT\n0.000 0.000 0.000 rg\n") + kAoGlyphs + "ET\nQ\n");
}

}  // namespace

namespace {

// Small text: shown line by line with TJ below 4 pt, its size and places
// with the decimals the size needs; below the smallest size nothing is
// written and the size is reported.
class SmallTextContentTest : public TextPageContentTest {
 protected:
  std::string write_at(float size, std::optional<UndrawableText>* undrawable = nullptr) {
    const TextInsertRequest r = request("ao", 72, 100, 300, 120, size);
    FontResolveContext context = fonts.context();
    record(context, r);
    const TextContentContext content{context, shaping, false};
    return request_content_text(r, &latin, content, letter_page(), undrawable);
  }
};

TEST_F(SmallTextContentTest, SizesAndPlacesKeepTheirPrecisionBelowFourPoints) {
  // At 12 pt and 4 pt glyph by glyph, three decimals, as always.
  for (const float size : {12.f, 4.f}) {
    const std::string at = write_at(size);
    EXPECT_NE(at.find("> Tj\n"), std::string::npos) << at;
    EXPECT_EQ(at.find(" TJ\n"), std::string::npos) << at;
  }
  EXPECT_NE(write_at(4.f).find("/AHOVCJ+DejaVuSans 4.000 Tf\n"), std::string::npos);
  // Below 4 pt one TJ per line.
  const std::string small = write_at(3.3f);
  EXPECT_NE(small.find("/AHOVCJ+DejaVuSans 3.300 Tf\n"), std::string::npos) << small;
  EXPECT_NE(small.find("<00080009>] TJ\n"), std::string::npos) << small;
  EXPECT_EQ(small.find("> Tj\n"), std::string::npos) << small;
  // 0.0234 pt: five decimals, so that rounding moves nothing by more than
  // a thousandth of the size. The baseline is 100 + (20 - 0.0234) / 2 +
  // 0.0234 x 1901 / 2048 = 110.01002 from the top: 681.98998 in user space
  // (681.98999 in single precision).
  const std::string tiny = write_at(0.0234f);
  EXPECT_NE(tiny.find("/AHOVCJ+DejaVuSans 0.02340 Tf\n"), std::string::npos) << tiny;
  EXPECT_NE(tiny.find("1.0000 0 0.0000 1 72.00000 681.98999 Tm\n"), std::string::npos) << tiny;
  std::optional<UndrawableText> below;
  EXPECT_FALSE(write_at(0.0234f, &below).empty());
  EXPECT_FALSE(below.has_value());
}

TEST_F(SmallTextContentTest, TextBelowTheSmallestSizeWritesNothingAndSaysHowSmall) {
  for (const float size : {0.0199f, 0.0004f, 1e-30f}) {
    std::optional<UndrawableText> below;
    EXPECT_EQ(write_at(size, &below), "") << size;
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->size, size);
    EXPECT_EQ(below->scale, 1.f);
  }
  // The page's content names the first such request.
  FontResolveContext context = fonts.context();
  const std::vector<TextInsertRequest> requests = {request("ao", 72, 100, 300, 120), request("ao", 72, 100, 300, 120, 0.01f),
                                                   request("ao", 72, 100, 300, 120, 0.001f)};
  for (const TextInsertRequest& r : requests) record(context, r);
  const TextContentContext content{context, shaping, false};
  std::optional<UndrawableText> undrawable;
  std::vector<size_t> drawn;
  text_page_content(requests, {&latin, &latin, &latin}, content, letter_page(), &drawn, &undrawable);
  ASSERT_TRUE(undrawable.has_value());
  EXPECT_EQ(undrawable->item, 1u);
  EXPECT_EQ(undrawable->size, 0.01f);
  EXPECT_EQ(drawn, std::vector<size_t>{0});
}

}  // namespace

// Glyph widths per page: /Widths, /W in both forms, /DW, /MissingWidth, the
// font program, the standard fonts' widths; /W2 metrics; the bounds that
// keep /W, /W2 and /Widths loops finite.
#include <gtest/gtest.h>

#include <climits>

#include "font_file_fixture.h"
#include "font_fixture.h"
#include "glyph_widths_fixture.h"
#include "fonts/font_program.h"
#include "fonts/glyph_width_lookup.h"
#include "fonts/glyph_widths.h"
#include "fonts/standard14_widths.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::read_file;
using zeltest::stream_object;

namespace {

// A page whose /Font dictionary is `fonts`, with the objects from 4 on.
std::shared_ptr<ZelPdfDocument> font_page(const std::string& fonts, const std::string& objects) {
  return one_page_doc("<< /Font << " + fonts + " >> >>", objects);
}

// Widths of the single font F1 = object 4 given as its dictionary text.
GlyphWidthMap widths_of(const std::string& font_dict, const std::string& more_objects = "") {
  auto doc = font_page("/F1 4 0 R", plain_object(4, font_dict) + more_objects);
  const FontWidthTable table = doc->get_page_font_widths(0);
  EXPECT_EQ(table.size(), 1u);
  return table.count("F1") ? zeltest::all_glyph_widths(*table.at("F1")) : GlyphWidthMap{};
}

// The widths a simple font without /Encoding gets from the standard fonts:
// its code's StandardEncoding glyph in the standard font of its name, the
// approximation where there is none (standard14_widths_test.cpp checks the
// table and the choice of font by name).
GlyphWidthMap standard_widths(const char* base_font, int first, int last) {
  const Standard14Font& font = standard14_font_for_name(base_font);
  GlyphWidthMap w;
  for (int code = first; code <= last; ++code) {
    const char* glyph = standard_encoding_table[static_cast<size_t>(code)];
    float width = 0.f;
    w[code] = glyph != nullptr && standard14_glyph_width(font, glyph, width)
                  ? width
                  : standard_font_glyph_width(base_font, code);
  }
  return w;
}

}  // namespace

TEST(CidWidthArrays, BothFormsAndTokens) {
  struct Case {
    const char* array;
    GlyphWidthMap expected;
  };
  const Case cases[] = {
      {"[1 [500 600] 10 12 700]", {{1, 0.5f}, {2, 0.6f}, {10, 0.7f}, {11, 0.7f}, {12, 0.7f}}},
      {"[12 10 700]", {{10, 0.7f}, {11, 0.7f}, {12, 0.7f}}},  // bounds in either order
      // A "[" inside a list takes no code; names are dropped.
      {"[5 [100 [ 200] /Name]", {{5, 0.1f}, {6, 0.2f}}},
      // "7 0 R" leaves the tokens 7 and 0, and a "]" read as a width is 0.
      {"[7 0 R]", {{0, 0.f}, {1, 0.f}, {2, 0.f}, {3, 0.f}, {4, 0.f}, {5, 0.f}, {6, 0.f}, {7, 0.f}}},
      {"[3 [250.5]", {{3, 0.2505f}}},   // unclosed list
      {"[1 [500] 2 3", {{1, 0.5f}}},    // truncated range
      {"[-1 [400]]", {{-1, 0.4f}}},     // a list may name a negative code
      {"[-3 -1 400]", {}},              // ranges stay inside the CID space
  };
  for (const Case& c : cases) {
    GlyphWidthMap w;
    parse_cid_widths(c.array, w);
    EXPECT_EQ(w, c.expected) << c.array;
  }
}

TEST(CidWidthArrays, RangesAndListsAtTheIntLimitsEnd) {
  GlyphWidthMap range;
  parse_cid_widths("[0 2147483647 500]", range);
  EXPECT_EQ(range.size(), 65536u);
  EXPECT_FLOAT_EQ(range.at(65535), 0.5f);
  GlyphWidthMap wide;
  parse_cid_widths("[-2147483648 2147483647 250 65530 70000 100]", wide);
  EXPECT_EQ(wide.size(), 65536u);
  EXPECT_FLOAT_EQ(wide.at(0), 0.25f);
  EXPECT_FLOAT_EQ(wide.at(65535), 0.1f);
  GlyphWidthMap list;
  parse_cid_widths("[2147483647 [100 200 300]]", list);
  EXPECT_EQ(list, (GlyphWidthMap{{INT_MAX, 0.1f}}));
}

TEST(CidVerticalWidthArrays, BothFormsAndLimits) {
  struct Case {
    const char* array;
    std::vector<std::pair<int, ZelW2Metrics>> expected;
  };
  const Case cases[] = {
      {"[1 [-1000 500 880]]", {{1, {-1.f, 0.5f, 0.88f}}}},
      {"[10 11 -1000 500 880]", {{10, {-1.f, 0.5f, 0.88f}}, {11, {-1.f, 0.5f, 0.88f}}}},
      {"[20 10 -1000 500 880]", {}},
      {"[1 [-1000 500 880 -900 400 800] 3 3 -1 2 3]",
       {{1, {-1.f, 0.5f, 0.88f}}, {2, {-0.9f, 0.4f, 0.8f}}, {3, {-0.001f, 0.002f, 0.003f}}}},
      {"[4 [-1000 500", {}},  // fewer than three tokens left
      {"[4 [-1000 500]]", {{4, {-1.f, 0.5f, 0.f}}}},  // "]" is the third
      {"5 6 -1000 500", {}},  // four tokens: no range
  };
  for (const Case& c : cases) {
    W2MetricsMap m;
    parse_cid_vertical_widths(c.array, m);
    ASSERT_EQ(m.size(), c.expected.size()) << c.array;
    for (const auto& [code, metrics] : c.expected) {
      ASSERT_TRUE(m.count(code)) << c.array << " " << code;
      EXPECT_FLOAT_EQ(m.at(code).w1y, metrics.w1y);
      EXPECT_FLOAT_EQ(m.at(code).vx, metrics.vx);
      EXPECT_FLOAT_EQ(m.at(code).vy, metrics.vy);
    }
  }
  W2MetricsMap range;
  parse_cid_vertical_widths("[0 2147483647 -1000 500 880]", range);
  EXPECT_EQ(range.size(), 65536u);
  W2MetricsMap list;
  parse_cid_vertical_widths("[2147483647 [1 2 3 4 5 6]]", list);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.count(INT_MAX));
}

TEST(StandardWidths, FamiliesByName) {
  struct Case {
    const char* name;
    int code;
    float width;
  };
  const Case cases[] = {
      {"Courier-Bold", 65, 0.6f},    {"ABCDEF+courier", 300, 0.6f}, {"Times-Roman", 77, 0.889f},
      {"Times-Roman", 97, 0.444f},   {"Times-Roman", 105, 0.278f},  {"Times-Roman", 32, 0.25f},
      {"Times-Roman", 73, 0.333f},   {"Times-Roman", 200, 0.5f},    {"Times-Roman", -1, 0.5f},
      {"Symbol", 65, 0.5f},          {"ZapfDingbats", 300, 0.5f},   {"Helvetica", 65, 0.667f},
      {"Helvetica", 64, 0.73f},      {"Helvetica", 124, 0.26f},     {"Helvetica", 200, 0.f},
      {"", 10, 0.278f},              {"Helvetica", 256, 0.55f},     {"Arial", -5, 0.55f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(standard_font_glyph_width(c.name, c.code), c.width) << c.name << " " << c.code;
}

TEST(PageWidths, SimpleFontsWidthsArrayAndStandardWidths) {
  // /Widths [250 0 -5]: only 250 counts; 33 and 34 come from the standard
  // widths, which run from /FirstChar to /LastChar.
  GlyphWidthMap expected = standard_widths("Helvetica", 32, 34);
  expected[32] = 0.25f;
  EXPECT_EQ(widths_of("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 "
                      "/LastChar 34 /Widths [250 0 -5] >>"),
            expected);
  // /LastChar below /FirstChar: no /Widths, standard widths from 40 to 255.
  EXPECT_EQ(widths_of("<< /Subtype /TrueType /BaseFont /Helvetica /FirstChar 40 /LastChar 30 "
                      "/Widths [999] >>"),
            standard_widths("Helvetica", 40, 255));
  // /Widths runs to /LastChar 300 (through a reference); standard widths stop at 255.
  GlyphWidthMap past_255 = widths_of(
      "<< /Subtype /TrueType /BaseFont /Courier /FirstChar 254 /LastChar 300 /Widths 5 0 R >>",
      plain_object(5, "[100 200 300 400]"));
  EXPECT_EQ(past_255, (GlyphWidthMap{{254, 0.1f}, {255, 0.2f}, {256, 0.3f}, {257, 0.4f}}));
  // Non-embedded Helvetica without /Widths: Helvetica's widths of the
  // StandardEncoding glyphs (200 is acute), the approximation for the codes
  // without a glyph (0.278 below 32, 0.0 above 127).
  const GlyphWidthMap helvetica = widths_of("<< /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(helvetica, standard_widths("Helvetica", 0, 255));
  EXPECT_FLOAT_EQ(helvetica.at(200), 0.333f);
  EXPECT_FLOAT_EQ(helvetica.at(39), 0.222f);  // quoteright
  EXPECT_FLOAT_EQ(helvetica.at(10), 0.278f);
  EXPECT_FLOAT_EQ(helvetica.at(128), 0.f);
}

TEST(PageWidths, WidthsCounterEndsAtTheLargestInt) {
  EXPECT_EQ(widths_of("<< /Subtype /TrueType /FirstChar 2147483646 /LastChar 2147483647 "
                      "/Widths [100 200 300] >>"),
            (GlyphWidthMap{{INT_MAX - 1, 0.1f}, {INT_MAX, 0.2f}}));
}

TEST(PageWidths, ItalicMarkAndMissingWidth) {
  for (const char* name : {"Helvetica-Oblique", "ABCDEF+Times-Italic"}) {
    const GlyphWidthMap w = widths_of(std::string("<< /Subtype /Type1 /BaseFont /") + name + " >>");
    EXPECT_FLOAT_EQ(w.at(-2), 1.f) << name;
  }
  EXPECT_EQ(widths_of("<< /Subtype /Type0 /BaseFont /Helvetica-Oblique >>").count(-2), 0u);
  EXPECT_EQ(widths_of("<< /Subtype /Type3 /BaseFont /Helvetica-Oblique >>").count(-2), 0u);

  const std::string simple = "<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 5 0 R >>";
  EXPECT_FLOAT_EQ(widths_of(simple, plain_object(5, "<< /MissingWidth 250 >>")).at(-1), 0.25f);
  EXPECT_EQ(widths_of(simple, plain_object(5, "<< /MissingWidth 0 >>")).count(-1), 0u);
  EXPECT_EQ(widths_of(simple, plain_object(5, "<< /Flags 32 >>")).count(-1), 0u);
}

TEST(PageWidths, CidFontsDefaultWidthAndWArray) {
  const std::string type0 = "<< /Subtype /Type0 /DescendantFonts [5 0 R] >>";
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /Subtype /CIDFontType0 >>")), (GlyphWidthMap{{-1, 1.f}}));
  // A /DW of 0 is a width the file declares: codes /W does not list are 0 wide.
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /DW 0 /W [3 [500]] >>")), (GlyphWidthMap{{-1, 0.f}, {3, 0.5f}}));
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /DW -20 /W [3 [500]] >>")), (GlyphWidthMap{{3, 0.5f}}));
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /DW 750 /W 6 0 R >>") + plain_object(6, "[3 4 500]")),
            (GlyphWidthMap{{-1, 0.75f}, {3, 0.5f}, {4, 0.5f}}));
  // Without descendants the descriptor's /MissingWidth is the default.
  EXPECT_EQ(widths_of("<< /Subtype /Type0 /FontDescriptor 5 0 R >>", plain_object(5, "<< /MissingWidth 300 >>")),
            (GlyphWidthMap{{-1, 0.3f}}));
  // A TrueType dictionary holding "/Encoding /Identity-H" is read as a CID font.
  EXPECT_EQ(widths_of("<< /Subtype /TrueType /BaseFont /Helvetica /Encoding /Identity-H "
                      "/DescendantFonts [5 0 R] >>",
                      plain_object(5, "<< /W [65 [400]] >>")),
            (GlyphWidthMap{{-1, 1.f}, {65, 0.4f}}));
  // The widths are read at their own keys: /W2 before /W, /DW2 before /DW
  // and a /BaseFont name that begins with /W hide nothing.
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /W2 [1 [-1000 500 880]] /W [1 [700]] >>")),
            (GlyphWidthMap{{-1, 1.f}, {1, 0.7f}}));
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /DW2 [880 -1000] /DW 500 >>")),
            (GlyphWidthMap{{-1, 0.5f}}));
  EXPECT_EQ(widths_of(type0, plain_object(5, "<< /BaseFont /WYKMVS+LMRoman8-Italic /DW 500 /W 6 0 R >>") +
                                 plain_object(6, "[27 [525 525]]")),
            (GlyphWidthMap{{-1, 0.5f}, {27, 0.525f}, {28, 0.525f}}));
}

TEST(PageWidths, Type3FontsScaleByTheirMatrix) {
  EXPECT_EQ(widths_of("<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 "
                      "/LastChar 66 /Widths [500 -250] >>"),
            (GlyphWidthMap{{65, 0.5f}, {66, -0.25f}, {-1, 0.f}}));
  // /LastChar above 255: both bounds become 0, so one width for code 0.
  EXPECT_EQ(widths_of("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 10 "
                      "/LastChar 300 /Widths [50 60 70] >>"),
            (GlyphWidthMap{{0, 0.5f}, {-1, 0.f}}));
  // No /FontMatrix, or a first entry that is not a number: scale 1.
  EXPECT_EQ(widths_of("<< /Subtype /Type3 /FirstChar 1 /LastChar 1 /Widths [2] >>"),
            (GlyphWidthMap{{1, 2.f}, {-1, 0.f}}));
  EXPECT_EQ(widths_of("<< /Subtype /Type3 /FontMatrix [/x 0 0 1 0 0] /FirstChar 1 /LastChar 1 /Widths [2] >>"),
            (GlyphWidthMap{{1, 2.f}, {-1, 0.f}}));
}

TEST(PageWidths, FontProgramsFillWhatTheDictionaryLeaves) {
  const std::string liberation = read_file(zeltest::kLiberationSans);
  const std::string dejavu = read_file(zeltest::kDejaVuSans);
  ASSERT_FALSE(liberation.empty() || dejavu.empty());
  auto doc = font_page(
      "/F1 4 0 R /F2 7 0 R /F3 11 0 R /F4 15 0 R",
      // Simple TrueType: /Widths for 'A' only; program widths for the rest of 0..255.
      plain_object(4, "<< /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 65 "
                      "/LastChar 65 /Widths [700] /FontDescriptor 5 0 R >>") +
          // The same program, no width stated for 0..66: the program's, else the standard one.
          plain_object(15, "<< /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 0 "
                           "/LastChar 66 /Widths [0] /FontDescriptor 5 0 R >>") +
          plain_object(5, "<< /Type /FontDescriptor /FontFile2 6 0 R >>") + stream_object(6, "", liberation) +
          // Type0, identity: /W for CID 36, /DW (1000 when absent) for every
          // other CID; its program is not read.
          plain_object(7, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [8 0 R] >>") +
          plain_object(8, "<< /Subtype /CIDFontType2 /W [36 [500]] /FontDescriptor 9 0 R >>") +
          plain_object(9, "<< /Type /FontDescriptor /FontFile2 10 0 R >>") + stream_object(10, "", dejavu) +
          // Type0 with a 1-byte /CIDToGIDMap: glyphs only through /ToUnicode.
          plain_object(11, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [12 0 R] "
                           "/ToUnicode 14 0 R >>") +
          plain_object(12, "<< /Subtype /CIDFontType2 /DW 0 /CIDToGIDMap 13 0 R /FontDescriptor 9 0 R >>") +
          stream_object(13, "", "x") +
          stream_object(14, "",
                        "begincmap\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                        "1 beginbfchar <0005> <004D> endbfchar\nendcmap\n"));
  const FontWidthTable table = doc->get_page_font_widths(0);
  // No program is read while the fonts are loaded, nor by a code whose width
  // is stated; the first code that misses the stated widths reads it.
  const ZelGlyphWidths& layers = *table.at("F1");
  ASSERT_NE(layers.program, nullptr);
  EXPECT_FALSE(layers.program->read);
  float width = 0.f;
  EXPECT_TRUE(find_glyph_width(layers, 65, width));
  EXPECT_FLOAT_EQ(width, 0.7f);
  EXPECT_FALSE(layers.program->read);
  EXPECT_TRUE(find_glyph_width(layers, 66, width));
  EXPECT_FLOAT_EQ(width, 1366 / 2048.f);
  EXPECT_TRUE(layers.program->read);
  EXPECT_FALSE(find_glyph_width(layers, 256, width));

  const GlyphWidthMap simple = zeltest::all_glyph_widths(*table.at("F1"));
  EXPECT_FLOAT_EQ(simple.at(65), 0.7f);
  EXPECT_FLOAT_EQ(simple.at(66), 1366 / 2048.f);  // 'B' from the program
  EXPECT_EQ(simple.count(256), 0u);
  EXPECT_EQ(table.at("F2")->program, nullptr);
  EXPECT_EQ(zeltest::all_glyph_widths(*table.at("F2")), (GlyphWidthMap{{-1, 1.f}, {36, 0.5f}}));
  EXPECT_EQ(zeltest::all_glyph_widths(*table.at("F3")), (GlyphWidthMap{{-1, 0.f}}));

  // F4 shares F1's reading; its standard widths come after the program's.
  const ZelGlyphWidths& unstated = *table.at("F4");
  ASSERT_EQ(unstated.program, layers.program);
  const GlyphWidthMap& program = read_program_widths(*layers.program);
  int standard_codes = 0;
  for (int32_t code = 0; code <= 300; ++code) {
    SCOPED_TRACE(code);
    const bool found = find_glyph_width(unstated, code, width);
    if (program.count(code)) {
      EXPECT_TRUE(found);
      EXPECT_EQ(width, program.at(code));
    } else if (code <= 66) {
      ++standard_codes;
      EXPECT_TRUE(found);
      EXPECT_EQ(width, standard_font_glyph_width("LiberationSans", code));
    } else {
      EXPECT_FALSE(found);
    }
  }
  EXPECT_GT(standard_codes, 0);  // some codes of 0..66 have no glyph in the program
}

TEST(PageWidths, CachedPerFontObjectWithW2) {
  auto doc = font_page(
      "/A 4 0 R /B 4 0 R /C 6 0 R /D 8 0 R",
      plain_object(4, "<< /Subtype /Type0 /DescendantFonts [5 0 R] >>") +
          plain_object(5, "<< /DW 1000 /W2 [1 [-1000 500 880]] >>") +
          plain_object(6, "<< /Subtype /Type0 /DescendantFonts [7 0 R] >>") +
          plain_object(7, "<< /W2 [20 10 -1000 500 880] >>") +
          plain_object(8, "<< /Subtype /Type1 /BaseFont /Courier >>"));
  const FontWidthTable widths = doc->get_page_font_widths(0);
  ASSERT_EQ(widths.size(), 4u);
  EXPECT_EQ(widths.at("A"), widths.at("B"));  // one shared table
  EXPECT_EQ(widths.at("A"), doc->font_records.at(4)->widths);
  EXPECT_EQ(doc->font_records.size(), 3u);

  const FontW2Table w2 = doc->get_page_font_w2_metrics(0);
  ASSERT_EQ(w2.size(), 2u);  // A and B; C's /W2 yields nothing, D is simple
  EXPECT_EQ(w2.at("A"), w2.at("B"));
  EXPECT_FLOAT_EQ(w2.at("A")->at(1).vy, 0.88f);
  EXPECT_EQ(doc->font_records.at(6)->w2, nullptr);

  EXPECT_TRUE(doc->get_page_font_widths(-1).empty());
  EXPECT_TRUE(doc->get_page_font_widths(1).empty());
  EXPECT_TRUE(doc->get_page_font_w2_metrics(1).empty());
}

TEST(PageWidths, W2MetricsComeWithTheFontRecord) {
  // The /W2 metrics belong to the font's record: a form that meets the font
  // first, or a page that asks for its widths alone, leaves them in place.
  auto doc = font_page("/F1 4 0 R", plain_object(4, "<< /Subtype /Type0 /DescendantFonts [5 0 R] >>") +
                                        plain_object(5, "<< /W2 [1 [-1000 500 880]] >>"));
  doc->get_page_font_widths(0);
  ASSERT_EQ(doc->get_page_font_w2_metrics(0).size(), 1u);
  zeltest::plant_font_record(*doc, 4, [](ZelFontRecord& font) { font.w2 = nullptr; });
  EXPECT_TRUE(doc->get_page_font_w2_metrics(0).empty());
}

// Widths the file declares come first; the program's advances serve only
// where it declares none. Each case: the font dictionary (its descriptor is
// object 5, over the Liberation Sans program, object 6, with `descriptor`
// added), a code, and the width it must get.
struct DeclaredWidthCase {
  const char* name;
  const char* font;
  const char* descriptor;
  int32_t code;
  float width;
};

class DeclaredWidths : public ::testing::TestWithParam<DeclaredWidthCase> {};

TEST_P(DeclaredWidths, ComeBeforeTheProgram) {
  const DeclaredWidthCase& c = GetParam();
  const std::string liberation = read_file(zeltest::kLiberationSans);
  ASSERT_FALSE(liberation.empty());
  auto doc = font_page("/F1 4 0 R",
                       plain_object(4, c.font) +
                           plain_object(5, std::string("<< /Type /FontDescriptor /FontFile2 6 0 R ") + c.descriptor +
                                               " >>") +
                           stream_object(6, "", liberation) +
                           plain_object(7, "<< /Subtype /CIDFontType2 /FontDescriptor 5 0 R /W [36 [500]] >>") +
                           plain_object(8, "<< /Subtype /CIDFontType2 /FontDescriptor 5 0 R /DW 250 >>"));
  const ZelGlyphWidths& widths = *doc->get_page_font_widths(0).at("F1");
  float width = -1.f;
  if (!find_glyph_width(widths, c.code, width)) width = widths.stated.count(-1) ? widths.stated.at(-1) : -1.f;
  EXPECT_FLOAT_EQ(width, c.width);
}

constexpr const char* kSimple = "<< /Subtype /TrueType /FirstChar 65 /LastChar 66 /Widths [700 800] /FontDescriptor 5 0 R >>";
constexpr const char* kCidIdentity = "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [7 0 R] >>";

INSTANTIATE_TEST_SUITE_P(
    Fonts, DeclaredWidths,
    ::testing::Values(
        DeclaredWidthCase{"simple_in_range", kSimple, "/MissingWidth 900", 66, 0.8f},
        DeclaredWidthCase{"simple_below_range_takes_missing_width", kSimple, "/MissingWidth 900", 32, 0.9f},
        DeclaredWidthCase{"simple_above_range_takes_missing_width", kSimple, "/MissingWidth 900", 97, 0.9f},
        DeclaredWidthCase{"simple_missing_width_zero_is_declared", kSimple, "/MissingWidth 0", 97, 0.f},
        // No /MissingWidth: the program's advance of 'a' (1139 units of 2048).
        DeclaredWidthCase{"simple_without_missing_width_takes_the_program", kSimple, "", 97, 1139 / 2048.f},
        DeclaredWidthCase{"cid_listed_in_w", kCidIdentity, "", 36, 0.5f},
        // CID 68 has a glyph in the program; /DW, 1000 by default, is its width.
        DeclaredWidthCase{"cid_default_width_without_dw", kCidIdentity, "", 68, 1.f},
        DeclaredWidthCase{"cid_dw_for_every_unlisted_code",
                          "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [8 0 R] >>", "", 68, 0.25f}),
    [](const ::testing::TestParamInfo<DeclaredWidthCase>& info) { return std::string(info.param.name); });

// Vertical metrics and style per page: standard families, descriptor values,
// Type3 boxes through the font matrix, font programs and substitutes, the
// bounds, style classification and writing mode.
#include <gtest/gtest.h>

#include "font_file_fixture.h"
#include "font_fixture.h"
#include "fonts/vertical_metrics.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::read_file;
using zeltest::ScopedEnvVar;
using zeltest::ScopedTempCurrentDir;
using zeltest::stream_object;

namespace {

// Substitute files must not open unless a test puts them there: an empty
// current directory and no WINDIR (the Windows folder does not exist here).
class VerticalMetricsTest : public ::testing::Test {
 protected:
  ScopedEnvVar windir_{"WINDIR", std::nullopt};
  ScopedTempCurrentDir dir_;
};

// The record of the single font F1 = object 4 given as its dictionary text.
ZelFontVerticalMetrics metrics_of(const std::string& font_dict, const std::string& more_objects = "") {
  auto doc = one_page_doc("<< /Font << /F1 4 0 R >> >>", plain_object(4, font_dict) + more_objects);
  const FontVerticalMetricsTable table = doc->get_page_font_vertical_metrics(0);
  EXPECT_EQ(table.size(), 1u);
  return table.count("F1") ? table.at("F1") : ZelFontVerticalMetrics{};
}

// A Type1 font with the given base name whose descriptor (object 5) is `descriptor`.
ZelFontVerticalMetrics metrics_with_descriptor(const std::string& base_font, const std::string& descriptor) {
  return metrics_of("<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " /FontDescriptor 5 0 R >>",
                    plain_object(5, descriptor));
}

}  // namespace

TEST_F(VerticalMetricsTest, StandardFamiliesWithoutDescriptorOrProgram) {
  struct Case {
    const char* base_font;
    float ascent, descent;
  };
  const Case cases[] = {
      {"Courier-Bold", 0.629f, -0.157f}, {"Helvetica", 0.718f, -0.207f},
      {"ZapfDingbats", 0.820f, -0.143f}, {"ABCDEF+SymbolTIMES", 0.683f, -0.217f},
      {"StandardSymbolsPS", 0.692f, -0.241f},
  };
  for (const Case& c : cases) {
    const ZelFontVerticalMetrics m = metrics_of(std::string("<< /Subtype /Type1 /BaseFont /") + c.base_font + " >>");
    EXPECT_FLOAT_EQ(m.ascent, c.ascent) << c.base_font;
    EXPECT_FLOAT_EQ(m.descent, c.descent) << c.base_font;
    const ZelFontVerticalMetrics direct = standard_font_vertical_metrics(c.base_font);
    EXPECT_FLOAT_EQ(direct.ascent, c.ascent) << c.base_font;
    EXPECT_TRUE(direct.base_font.empty());
  }
}

TEST_F(VerticalMetricsTest, DescriptorValuesAndBounds) {
  struct Case {
    const char* descriptor;
    float ascent, descent;
  };
  const Case cases[] = {
      {"<< /Ascent 900 /Descent -250 >>", 0.9f, -0.25f},
      {"<< /Ascent -900 /Descent 250 >>", 0.9f, -0.25f},
      {"<< /Ascent 5000 /Descent -4000 >>", 3.f, -3.f},
      {"<< /Ascent 5 /Descent -250 >>", 0.8f, -0.25f},       // 0.005 fails the bound
      {"<< /Descent -300 >>", 0.718f, -0.3f},                // family ascent stays
      {"<< /Ascent 0 /Descent 0 >>", 0.718f, -0.207f},       // unsettled; no program
      {"<< /Ascent 0.0005 /Descent /x >>", 0.718f, -0.207f},
  };
  for (const Case& c : cases) {
    const ZelFontVerticalMetrics m = metrics_with_descriptor("Arial", c.descriptor);
    EXPECT_FLOAT_EQ(m.ascent, c.ascent) << c.descriptor;
    EXPECT_FLOAT_EQ(m.descent, c.descent) << c.descriptor;
  }
}

TEST_F(VerticalMetricsTest, Type3BoxThroughTheFontMatrix) {
  struct Case {
    const char* matrix;
    const char* box;
    float ascent, descent;
  };
  const Case cases[] = {
      {"/FontMatrix [0.001 0 0 0.001 0 0]", "[0 -200 1000 800]", 0.8f, -0.2f},
      {"/FontMatrix [1 0 0 1 0 0]", "[0 -200 1000 800]", 3.f, -3.f},
      {"/FontMatrix [0.001 0 0 0.001 0 0]", "[0 0 750 750]", 0.75f, -0.2f},
      // The y row b d f: b*x + d*y + f over the four corners.
      {"/FontMatrix [0.001 0.0002 0 0.001 0 0.1]", "[0 -200 1000 500]", 0.8f, -0.1f},
      // No /FontMatrix: the page's table holds the identity.
      {"", "[0 -200 1000 800]", 3.f, -3.f},
      // An unreadable box falls through to the family values.
      {"/FontMatrix [0.001 0 0 0.001 0 0]", "[0 0 1]", 0.718f, -0.207f},
  };
  for (const Case& c : cases) {
    const ZelFontVerticalMetrics m =
        metrics_of(std::string("<< /Subtype /Type3 ") + c.matrix + " /FontBBox " + c.box + " >>");
    EXPECT_FLOAT_EQ(m.ascent, c.ascent) << c.matrix << " " << c.box;
    EXPECT_FLOAT_EQ(m.descent, c.descent) << c.matrix << " " << c.box;
  }
  // A usable descriptor settles the metrics before the box.
  const ZelFontVerticalMetrics described = metrics_of(
      "<< /Subtype /Type3 /FontBBox [0 -200 1000 800] /FontDescriptor 5 0 R >>",
      plain_object(5, "<< /Ascent 600 >>"));
  EXPECT_FLOAT_EQ(described.ascent, 0.6f);
  EXPECT_FLOAT_EQ(described.descent, -0.207f);
}

TEST_F(VerticalMetricsTest, StyleFromNameFlagsAndWeight) {
  const ZelFontVerticalMetrics arial = metrics_of("<< /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldItalicMT >>");
  EXPECT_EQ(arial.base_font, "Arial-BoldItalicMT");
  EXPECT_TRUE(arial.bold);
  EXPECT_TRUE(arial.italic);
  EXPECT_FALSE(arial.serif);
  EXPECT_FALSE(arial.mono);

  struct Case {
    const char* descriptor;
    bool bold, italic, serif, mono;
    int flags;
  };
  const Case cases[] = {
      {"<< /FontWeight 700 >>", true, false, true, false, 0},
      {"<< /Flags 262144 >>", true, false, true, false, 262144},
      {"<< /Flags 64 >>", false, true, true, false, 64},
      {"<< /Flags 1 >>", false, false, true, true, 1},
      {"<< /Flags 2 >>", false, false, true, false, 2},  // the Serif flag decides nothing
      {"<< /Flags 96.9 /FontWeight 300 >>", false, true, true, false, 96},
      // Out-of-range /Flags are clamped before truncation.
      {"<< /Flags 1e20 >>", true, true, true, true, 2147483647},
      {"<< /Flags -99999999999 >>", false, false, true, false, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    const ZelFontVerticalMetrics m = metrics_with_descriptor("Plain", c.descriptor);
    EXPECT_EQ(m.bold, c.bold) << c.descriptor;
    EXPECT_EQ(m.italic, c.italic) << c.descriptor;
    EXPECT_EQ(m.serif, c.serif) << c.descriptor;
    EXPECT_EQ(m.mono, c.mono) << c.descriptor;
    EXPECT_EQ(m.flags, c.flags) << c.descriptor;
  }
  // Flags and weight count even when ascent and descent are unusable.
  const ZelFontVerticalMetrics zero = metrics_with_descriptor("X", "<< /Ascent 0 /Descent 0 /Flags 64 /FontWeight 800 >>");
  EXPECT_TRUE(zero.italic);
  EXPECT_TRUE(zero.bold);
  EXPECT_FLOAT_EQ(zero.weight, 800.f);

  struct NameCase {
    const char* name;
    bool bold, italic, serif, mono;
  };
  const NameCase names[] = {
      {"Helvetica-Oblique", false, true, false, false}, {"Courier", false, false, true, true},
      {"Calibri-Light", false, false, false, false},    {"SegoeUI-Semibold", true, false, false, false},
      {"Lucida Console", false, false, true, true},     {"DejaVuSansMono", false, false, false, true},
      {"Times-Black", true, false, true, false},
  };
  for (const NameCase& c : names) {
    ZelFontVerticalMetrics m;
    m.base_font = c.name;
    classify_font_name(m);
    EXPECT_EQ(m.bold, c.bold) << c.name;
    EXPECT_EQ(m.italic, c.italic) << c.name;
    EXPECT_EQ(m.serif, c.serif) << c.name;
    EXPECT_EQ(m.mono, c.mono) << c.name;
  }
}

TEST_F(VerticalMetricsTest, WritingModeFromTheEncodingName) {
  struct Case {
    const char* encoding;
    int wmode;
  };
  const Case cases[] = {
      {"/Identity-V", 1}, {"/UniJIS-UCS2-V", 1}, {"/Identity-H", 0}, {"<< /Differences [1 /a] >>", 0},
      {"9 0 R", 0},
  };
  for (const Case& c : cases) {
    const ZelFontVerticalMetrics m =
        metrics_of(std::string("<< /Subtype /Type0 /Encoding ") + c.encoding + " >>",
                   stream_object(9, "", "/CMapName /X-V def"));
    EXPECT_EQ(m.wmode, c.wmode) << c.encoding;
  }
}

TEST_F(VerticalMetricsTest, FontProgramsAndSubstitutesWhenTheDescriptorSaysNothing) {
  const std::string liberation = read_file(zeltest::kLiberationSans);
  ASSERT_FALSE(liberation.empty());
  dir_.copy_font(zeltest::kNimbusSansBoldOtf, "resources/fonts/urw/NimbusSans-Bold.cff");
  auto doc = one_page_doc(
      "<< /Font << /F1 4 0 R /F2 7 0 R /F3 8 0 R >> >>",
      plain_object(4, "<< /Subtype /TrueType /BaseFont /Helvetica /FontDescriptor 5 0 R >>") +
          plain_object(5, "<< /Ascent 0 /Descent 0 /Flags 64 /FontFile2 6 0 R >>") +
          stream_object(6, "", liberation) +
          plain_object(7, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>") +
          plain_object(8, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold /FontDescriptor 9 0 R >>") +
          plain_object(9, "<< /Ascent 700 /Descent -200 >>"));
  const FontVerticalMetricsTable table = doc->get_page_font_vertical_metrics(0);
  // Liberation Sans: glyphs reach 1864 and -621 of 2048 units.
  EXPECT_FLOAT_EQ(table.at("F1").ascent, 1864 / 2048.f);
  EXPECT_FLOAT_EQ(table.at("F1").descent, -621 / 2048.f);
  EXPECT_TRUE(table.at("F1").italic);
  // No descriptor: the URW file in the current directory (Nimbus Sans Bold).
  EXPECT_FLOAT_EQ(table.at("F2").ascent, 1.070f);
  EXPECT_FLOAT_EQ(table.at("F2").descent, -0.307f);
  // A usable descriptor needs no program.
  EXPECT_FLOAT_EQ(table.at("F3").ascent, 0.7f);
  EXPECT_FLOAT_EQ(table.at("F3").descent, -0.2f);
}

TEST_F(VerticalMetricsTest, CachedPerFontObjectAndEmptyPages) {
  auto doc = one_page_doc("<< /Font << /A 4 0 R /B 4 0 R /C 99 0 R >> >>",
                          plain_object(4, "<< /Subtype /Type1 /BaseFont /Courier >>"));
  const FontVerticalMetricsTable table = doc->get_page_font_vertical_metrics(0);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(doc->font_records.size(), 2u);
  // Only what the metrics need is worked out: the font list of a page reads
  // no widths.
  EXPECT_EQ(doc->font_records.at(4)->parts, unsigned{kFontMetrics | kFontMatrix});
  EXPECT_EQ(table.at("A").base_font, table.at("B").base_font);
  // A later change to the record shows: it is not computed again.
  zeltest::plant_font_record(*doc, 4, [](ZelFontRecord& font) { font.vertical_metrics.ascent = 0.5f; });
  EXPECT_FLOAT_EQ(doc->get_page_font_vertical_metrics(0).at("B").ascent, 0.5f);
  // An absent font object: empty name, last family row, serif only.
  const ZelFontVerticalMetrics& absent = table.at("C");
  EXPECT_TRUE(absent.base_font.empty());
  EXPECT_FLOAT_EQ(absent.ascent, 0.718f);
  EXPECT_FLOAT_EQ(absent.descent, -0.207f);
  EXPECT_TRUE(absent.serif);
  EXPECT_FALSE(absent.bold || absent.italic || absent.mono);
  EXPECT_EQ(absent.wmode, 0);

  EXPECT_TRUE(doc->get_page_font_vertical_metrics(-1).empty());
  EXPECT_TRUE(doc->get_page_font_vertical_metrics(1).empty());
  auto no_fonts = one_page_doc("<< /ProcSet [/PDF] >>", "");
  EXPECT_TRUE(no_fonts->get_page_font_vertical_metrics(0).empty());
}

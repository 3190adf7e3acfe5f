// Fonts of form XObjects: the six per-font values in one pass, the caches
// shared with the page loaders in either order, and the form's own rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "font_fixture.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/form_fonts.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::stream_object;

namespace {

// The six maps a form loader fills.
struct FormMaps {
  FontToUnicodeTable tounicode;
  FontWidthTable widths;
  FontCodeBytesTable code_bytes;
  FontCodeSpaceTable codespaces;
  FontMatrixTable matrices;
  FontVerticalMetricsTable metrics;

  void load(ZelPdfDocument& doc, std::string_view resources) {
    load_form_fonts(doc, resources, tounicode, widths, code_bytes, codespaces, matrices, metrics);
  }
  // The page's own maps, as the form loader of the interpreter starts from them.
  static FormMaps of_page(ZelPdfDocument& doc, int page) {
    FormMaps maps;
    maps.tounicode = doc.get_page_font_tounicode(page);
    maps.code_bytes = doc.get_page_font_code_bytes(page);
    maps.codespaces = doc.get_page_font_codespaces(page);
    maps.matrices = doc.get_page_font_matrices(page);
    return maps;
  }
  size_t entries(const std::string& name) const {
    return tounicode.count(name) + widths.count(name) + code_bytes.count(name) +
           codespaces.count(name) + matrices.count(name) + metrics.count(name);
  }
};

float width(const FormMaps& maps, const std::string& name, int32_t code) {
  const GlyphWidthMap& w = *maps.widths.at(name);
  auto it = w.find(code);
  return it == w.end() ? NAN : it->second;
}

const char* kPageFonts = "<< /Font << /F1 4 0 R /F2 5 0 R >> >>";
const std::string kPageObjects =
    plain_object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>") +
    plain_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");

}  // namespace

TEST(FormFonts, FormWithoutFontsKeepsInheritedEntries) {
  auto doc = one_page_doc(kPageFonts, kPageObjects + plain_object(6, "<< /F9 << >> >>"));
  FormMaps maps = FormMaps::of_page(*doc, 0);
  const FormMaps before = maps;
  maps.load(*doc, "");
  maps.load(*doc, "<< /XObject << /X1 9 0 R >> >>");
  maps.load(*doc, "<< /Font 6 0 R >>");  // a /Font dictionary without references
  maps.load(*doc, "<< /Font 77 0 R >>");
  EXPECT_EQ(maps.tounicode, before.tounicode);
  EXPECT_EQ(maps.code_bytes, before.code_bytes);
  EXPECT_EQ(maps.codespaces, before.codespaces);
  EXPECT_EQ(maps.matrices, before.matrices);
  EXPECT_TRUE(maps.widths.empty());
  EXPECT_TRUE(maps.metrics.empty());
}

TEST(FormFonts, FormFontReplacesInheritedNameOnly) {
  auto doc = one_page_doc(kPageFonts, kPageObjects +
                                          plain_object(10, "<< /Subtype /Type3 /FontMatrix [0.5 0 0 0.5 0 0] >>"));
  FormMaps maps = FormMaps::of_page(*doc, 0);
  maps.widths = doc->get_page_font_widths(0);
  maps.metrics = doc->get_page_font_vertical_metrics(0);
  const ToUnicodeMapPtr page_f2 = maps.tounicode.at("F2");
  maps.load(*doc, "<< /Font << /F1 10 0 R >> >>");
  EXPECT_EQ(maps.tounicode.at("F1").get(), doc->tounicode_cache.at(10).get());
  EXPECT_EQ(maps.widths.at("F1").get(), doc->width_cache.at(10).get());
  EXPECT_EQ(maps.codespaces.at("F1").get(), doc->codespace_cache.at(10).get());
  EXPECT_EQ(maps.matrices.at("F1"), (FontMatrix{0.5f, 0, 0, 0.5f, 0, 0}));
  EXPECT_EQ(maps.code_bytes.at("F1"), 1);
  EXPECT_EQ(maps.metrics.at("F1").base_font, "");
  EXPECT_EQ(maps.tounicode.at("F2").get(), page_f2.get());
  EXPECT_EQ(maps.metrics.at("F2").base_font, "Courier");
}

TEST(FormFonts, TwoNamesForOneObjectShareTheCaches) {
  auto doc = one_page_doc("<< >>", plain_object(10, "<< /Subtype /TrueType /BaseFont /Arial >>"));
  FormMaps maps;
  maps.load(*doc, "<< /Font << /B 10 0 R /A 10 0 R >> >>");
  EXPECT_EQ(maps.entries("A"), 6u);
  EXPECT_EQ(maps.entries("B"), 6u);
  EXPECT_EQ(maps.tounicode.at("A").get(), maps.tounicode.at("B").get());
  EXPECT_EQ(maps.widths.at("A").get(), maps.widths.at("B").get());
  EXPECT_EQ(maps.codespaces.at("A").get(), maps.codespaces.at("B").get());
  // A simple font gets an empty list of ranges, cached.
  EXPECT_TRUE(doc->codespace_cache.at(10)->empty());
}

TEST(FormFonts, InlineFontDictionaryAddsItsReferencesAsFonts) {
  auto doc = one_page_doc(kPageFonts, kPageObjects + plain_object(9, "<< /Type /FontDescriptor /Ascent 700 >>"));
  FormMaps maps = FormMaps::of_page(*doc, 0);
  maps.widths = doc->get_page_font_widths(0);
  maps.metrics = doc->get_page_font_vertical_metrics(0);
  const ToUnicodeMapPtr page_f1 = maps.tounicode.at("F1");
  maps.load(*doc, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /FontDescriptor 9 0 R >> >> >>");
  EXPECT_EQ(maps.tounicode.at("F1").get(), page_f1.get());
  EXPECT_EQ(maps.entries("F1"), 5u);  // a simple font of the page has no ranges
  EXPECT_EQ(maps.entries("FontDescriptor"), 6u);
  EXPECT_TRUE(doc->tounicode_cache.count(9));
}

TEST(FormFonts, Type0Fonts) {
  auto doc = one_page_doc(
      "<< >>",
      plain_object(10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [20 0 R] >>") +
          plain_object(11, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-V /DescendantFonts [20 0 R] >>") +
          plain_object(12, "<< /Subtype /Type0 /Encoding 30 0 R >>") +
          plain_object(13, "<< /Subtype /Type0 /Encoding /Identity-H /BaseFont /Foo"
                           " /FontDescriptor << /MissingWidth 300 >> >>") +
          plain_object(14, "<< /Subtype /Type0 /BaseFont /Times-Roman >>") +
          plain_object(20, "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>"
                           " /DW2 [880 -1000] /DW 500 /W [1 [250 750]] >>") +
          stream_object(30, "/Type /CMap", "1 begincodespacerange <000000> <FFFFFF> endcodespacerange"));
  FormMaps maps;
  maps.load(*doc, "<< /Font << /IdV 10 0 R /Ucs2V 11 0 R /Three 12 0 R /NoDesc 13 0 R /NoDescTimes 14 0 R >> >>");
  const CodeSpaceRanges& identity = *maps.codespaces.at("IdV");
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_EQ(identity[0].byte_count, 2);
  EXPECT_EQ(identity[0].low_code, 0u);
  EXPECT_EQ(identity[0].high_code, 0xFFFFu);
  EXPECT_EQ(maps.code_bytes.at("IdV"), 2);
  EXPECT_EQ(maps.metrics.at("IdV").wmode, 1);
  // Without ToUnicode the collection applies whatever the encoding name.
  const ToUnicodeMap& japan1 = ordering_to_unicode("Adobe-Japan1");
  ASSERT_FALSE(japan1.empty());
  EXPECT_EQ(*maps.tounicode.at("IdV"), japan1);
  EXPECT_EQ(*maps.tounicode.at("Ucs2V"), japan1);
  EXPECT_EQ(maps.metrics.at("Ucs2V").wmode, 1);
  EXPECT_TRUE(maps.codespaces.at("Ucs2V")->empty());
  EXPECT_EQ(maps.code_bytes.at("Ucs2V"), 2);
  EXPECT_EQ(maps.code_bytes.at("Three"), 3);
  EXPECT_EQ(maps.metrics.at("Three").wmode, 0);
  // "/DW" first matches inside "/DW2": the 2 after it is the default width.
  EXPECT_FLOAT_EQ(width(maps, "IdV", -1), 0.002f);
  EXPECT_FLOAT_EQ(width(maps, "IdV", 1), 0.25f);
  EXPECT_FLOAT_EQ(width(maps, "IdV", 2), 0.75f);
  // No descendant: /MissingWidth when positive, else the width of 'n'.
  EXPECT_FLOAT_EQ(width(maps, "NoDesc", -1), 0.3f);
  EXPECT_FLOAT_EQ(width(maps, "NoDescTimes", -1), 0.444f);
  EXPECT_EQ(maps.widths.at("NoDescTimes")->size(), 1u);
}

TEST(FormFonts, SimpleAndType3Widths) {
  auto doc = one_page_doc(
      "<< >>",
      plain_object(10, "<< /Subtype /TrueType /BaseFont /Helvetica /FirstChar 32 /LastChar 34 /Widths [500 0 250] >>") +
          plain_object(11, "<< /Subtype /Type1 /BaseFont /Helvetica >>") +
          plain_object(12, "<< /Subtype /Type1 /BaseFont /Helvetica-Oblique /FontDescriptor 40 0 R >>") +
          plain_object(13, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 32 /LastChar 33"
                           " /Widths [600 300] >>") +
          plain_object(14, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /LastChar 33 /Widths [600 300] >>") +
          plain_object(15, "<< /Subtype /CIDFontType2 /Encoding /Identity-H /FirstChar 65 /LastChar 66"
                           " /Widths 41 0 R >>") +
          plain_object(16, "<< /Subtype /Type1 /FirstChar 1e30 /LastChar -1e30 /Widths [100] >>") +
          plain_object(17, "<< /Subtype /Type3 /FirstChar -1e300 /LastChar 1e300 /Widths [100 200] >>") +
          plain_object(40, "<< /Type /FontDescriptor /MissingWidth 250 >>") + plain_object(41, "[700 800]"));
  FormMaps maps;
  maps.load(*doc, "<< /Font << /Tt 10 0 R /Bare 11 0 R /Obl 12 0 R /T3 13 0 R /T3NoFirst 14 0 R"
                  " /Cid2 15 0 R /Huge 16 0 R /T3Huge 17 0 R >> >>");
  EXPECT_FLOAT_EQ(width(maps, "Tt", 32), 0.5f);
  EXPECT_FLOAT_EQ(width(maps, "Tt", 33), 0.f);  // zero widths stay
  EXPECT_FLOAT_EQ(width(maps, "Tt", 34), 0.25f);
  EXPECT_EQ(maps.widths.at("Tt")->size(), 4u);
  EXPECT_FLOAT_EQ(width(maps, "Tt", -1), 0.556f);
  // No /Widths: approximations for 0..255, default the width of 'n'.
  EXPECT_EQ(maps.widths.at("Bare")->size(), 257u);
  EXPECT_FLOAT_EQ(width(maps, "Bare", 65), 0.667f);
  EXPECT_FLOAT_EQ(width(maps, "Bare", 200), 0.f);
  EXPECT_FLOAT_EQ(width(maps, "Bare", -1), 0.556f);
  EXPECT_FLOAT_EQ(width(maps, "Obl", -1), 0.25f);
  EXPECT_FLOAT_EQ(width(maps, "Obl", -2), 1.f);
  EXPECT_TRUE(std::isnan(width(maps, "Bare", -2)));
  // Type3: widths scaled by the matrix, default 0.
  EXPECT_FLOAT_EQ(width(maps, "T3", 32), 0.6f);
  EXPECT_FLOAT_EQ(width(maps, "T3", 33), 0.3f);
  EXPECT_FLOAT_EQ(width(maps, "T3", -1), 0.f);
  EXPECT_EQ(maps.widths.at("T3")->size(), 3u);
  EXPECT_FLOAT_EQ(width(maps, "T3NoFirst", 0), 0.6f);
  EXPECT_EQ(maps.widths.at("T3NoFirst")->size(), 2u);
  // Only /Subtype /Type0 makes a composite font here.
  EXPECT_EQ(maps.code_bytes.at("Cid2"), 1);
  EXPECT_TRUE(maps.codespaces.at("Cid2")->empty());
  EXPECT_FLOAT_EQ(width(maps, "Cid2", 65), 0.7f);
  EXPECT_FLOAT_EQ(width(maps, "Cid2", 66), 0.8f);
  // Out-of-range /FirstChar and /LastChar are clamped, never overflow.
  EXPECT_EQ(maps.widths.at("Huge")->size(), 1u);
  EXPECT_FLOAT_EQ(width(maps, "T3Huge", 0), 100.f);
  EXPECT_EQ(maps.widths.at("T3Huge")->size(), 2u);
}

TEST(FormFonts, VerticalMetrics) {
  auto doc = one_page_doc(
      "<< >>",
      plain_object(10, "<< /Subtype /Type3 /FontBBox [0 -250 1000 750] /FontMatrix [0.001 0 0 0.001 0 0] >>") +
          plain_object(11, "<< /Subtype /Type3 /FontBBox [0 -250 1000 750] >>") +
          plain_object(12, "<< /Subtype /TrueType /BaseFont /ABCDEF+Times-BoldItalic"
                           " /FontDescriptor << /Ascent 4000 /Descent 0 /Flags 1 >> >>") +
          plain_object(13, "<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  FormMaps maps;
  maps.load(*doc, "<< /Font << /T3 10 0 R /T3NoMatrix 11 0 R /Times 12 0 R /Helv 13 0 R >> >>");
  EXPECT_FLOAT_EQ(maps.metrics.at("T3").ascent, 0.75f);
  EXPECT_FLOAT_EQ(maps.metrics.at("T3").descent, -0.25f);
  EXPECT_FLOAT_EQ(maps.metrics.at("T3NoMatrix").ascent, 0.75f);
  EXPECT_FLOAT_EQ(maps.metrics.at("T3NoMatrix").descent, -0.25f);
  const ZelFontVerticalMetrics& times = maps.metrics.at("Times");
  EXPECT_FLOAT_EQ(times.ascent, 3.0f);
  EXPECT_FLOAT_EQ(times.descent, -0.217f);
  EXPECT_EQ(times.flags, 0);  // /Flags is not read here
  EXPECT_EQ(times.base_font, "Times-BoldItalic");
  EXPECT_TRUE(times.bold);
  EXPECT_TRUE(times.italic);
  EXPECT_TRUE(times.serif);
  EXPECT_FALSE(times.mono);
  EXPECT_FLOAT_EQ(maps.metrics.at("Helv").ascent, 0.718f);
  EXPECT_FLOAT_EQ(maps.metrics.at("Helv").descent, -0.207f);
  EXPECT_FALSE(maps.metrics.at("Helv").serif);
}

// A font /Subtype /CIDFontType2 with /Encoding /Identity-H: the page loaders
// give it 2 bytes per code, the form loader 1. Whoever meets it first decides.
namespace {
const char* kCidPage = "<< /Font << /F1 10 0 R >> >>";
const std::string kCidObjects =
    plain_object(10, "<< /Subtype /CIDFontType2 /Encoding /Identity-H /BaseFont /Foo >>");
}  // namespace

TEST(FormFontsOrder, PageLoadersFirst) {
  auto doc = one_page_doc(kCidPage, kCidObjects);
  EXPECT_EQ(doc->get_page_font_code_bytes(0).at("F1"), 2);
  doc->get_page_font_tounicode(0);
  FormMaps maps;
  maps.load(*doc, kCidPage);
  EXPECT_EQ(maps.code_bytes.at("F1"), 2);
  // The page gave a simple font no codespace entry; the form copies none.
  EXPECT_EQ(maps.codespaces.count("F1"), 0u);
  // Kinds no page loader computed stay absent: only the map and bytes per code.
  EXPECT_EQ(maps.entries("F1"), 2u);
}

TEST(FormFontsOrder, FormFirst) {
  auto doc = one_page_doc(kCidPage, kCidObjects);
  FormMaps maps;
  maps.load(*doc, kCidPage);
  EXPECT_EQ(maps.code_bytes.at("F1"), 1);
  EXPECT_EQ(doc->get_page_font_code_bytes(0).at("F1"), 1);
  EXPECT_EQ(doc->get_page_font_codespaces(0).at("F1").get(), maps.codespaces.at("F1").get());
  EXPECT_EQ(doc->get_page_font_widths(0).at("F1").get(), maps.widths.at("F1").get());
}

TEST(FormFontsOrder, FormReplacesPageEntriesOfAFontWithoutMap) {
  auto doc = one_page_doc(kCidPage, kCidObjects);
  // Only bytes per code is known: the form computes every kind and replaces it.
  EXPECT_EQ(doc->get_page_font_code_bytes(0).at("F1"), 2);
  FormMaps maps;
  maps.load(*doc, kCidPage);
  EXPECT_EQ(maps.code_bytes.at("F1"), 1);
  EXPECT_EQ(doc->code_bytes_cache.at(10), 1);
  EXPECT_EQ(doc->get_page_font_code_bytes(0).at("F1"), 1);
}

TEST(FormFontsOrder, CidFontFromFormHasNoW2) {
  auto doc = one_page_doc(
      "<< /Font << /F1 10 0 R >> >>",
      plain_object(10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [11 0 R] >>") +
          plain_object(11, "<< /Subtype /CIDFontType0 /W2 [1 [-1000 500 880]] >>"));
  FormMaps maps;
  maps.load(*doc, "<< /Font << /F1 10 0 R >> >>");
  EXPECT_TRUE(doc->get_page_font_w2_metrics(0).empty());
  EXPECT_TRUE(doc->w2_cache.empty());
  // Met by the page loaders first, the same font has its /W2 metrics.
  auto page_first = one_page_doc("<< /Font << /F1 10 0 R >> >>",
                                 plain_object(10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [11 0 R] >>") +
                                     plain_object(11, "<< /Subtype /CIDFontType0 /W2 [1 [-1000 500 880]] >>"));
  EXPECT_EQ(page_first->get_page_font_w2_metrics(0).size(), 1u);
  FormMaps later;
  later.load(*page_first, "<< /Font << /F1 10 0 R >> >>");
  EXPECT_EQ(later.widths.at("F1").get(), page_first->width_cache.at(10).get());
}

// Fonts of form XObjects: the six per-font values taken from the same font
// records as the page loaders use, whichever of them meets a font first.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "font_fixture.h"
#include "glyph_widths_fixture.h"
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
  // Each table is keyed by the font's resource name, such as "F1". entries() counts six of them
  // and leaves w2 out, and the tests compare w2 on its own.
  FontToUnicodeTable tounicode;
  FontWidthTable widths;
  FontCodeBytesTable code_bytes;
  FontCodeSpaceTable codespaces;
  FontMatrixTable matrices;
  FontVerticalMetricsTable metrics;
  FontW2Table w2;

  // The seven maps are passed by reference. The tests below show that only names listed in the
  // form's /Font dictionary are added or replaced, while every other name keeps its inherited
  // entry.
  void load(ZelPdfDocument& doc, std::string_view resources) {
    load_form_fonts(doc, resources, tounicode, widths, code_bytes, codespaces, matrices, metrics, w2);
  }
  // The page's own maps, as the form loader of the interpreter starts from them.
  static FormMaps of_page(ZelPdfDocument& doc, int page) {
    // Only four tables are copied, so widths, metrics and w2 start empty. Tests that need those
    // also copy them from the page before loading.
    FormMaps maps;
    maps.tounicode = doc.get_page_font_tounicode(page);
    maps.code_bytes = doc.get_page_font_code_bytes(page);
    maps.codespaces = doc.get_page_font_codespaces(page);
    maps.matrices = doc.get_page_font_matrices(page);
    return maps;
  }
  // A name present in all six counted tables gives 6. A page's simple font gives 5 because it has
  // no codespaces entry.
  size_t entries(const std::string& name) const {
    return tounicode.count(name) + widths.count(name) + code_bytes.count(name) +
           codespaces.count(name) + matrices.count(name) + metrics.count(name);
  }
};

// Expands the font's width table into a code-to-width map. A missing code yields NaN, so
// EXPECT_FLOAT_EQ fails instead of matching a default. at() throws if the name has no widths entry
// at all.
float width(const FormMaps& maps, const std::string& name, int32_t code) {
  const GlyphWidthMap w = zeltest::all_glyph_widths(*maps.widths.at(name));
  auto it = w.find(code);
  return it == w.end() ? NAN : it->second;
}

// Two page fonts, F1 on object 4 (Helvetica) and F2 on object 5 (Courier), shared by several
// tests.
const char* kPageFonts = "<< /Font << /F1 4 0 R /F2 5 0 R >> >>";
const std::string kPageObjects =
    plain_object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>") +
    plain_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");

}  // namespace

TEST(FormFonts, FormWithoutFontsKeepsInheritedEntries) {
  // Object 6 holds a dictionary whose /F9 value is an empty dictionary rather than a reference.
  // Object 77 is not defined in this document.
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
  // Nothing was copied into these two tables, so they stay empty only if none of the four loads
  // added a font.
  EXPECT_TRUE(maps.widths.empty());
  EXPECT_TRUE(maps.metrics.empty());
}

TEST(FormFonts, FormFontReplacesInheritedNameOnly) {
  // Object 10 is a Type3 font with no /BaseFont, loaded under the page's name F1.
  auto doc = one_page_doc(kPageFonts, kPageObjects +
                                          plain_object(10, "<< /Subtype /Type3 /FontMatrix [0.5 0 0 0.5 0 0] >>"));
  FormMaps maps = FormMaps::of_page(*doc, 0);
  maps.widths = doc->get_page_font_widths(0);
  maps.metrics = doc->get_page_font_vertical_metrics(0);
  const ToUnicodeMapPtr page_f2 = maps.tounicode.at("F2");
  maps.load(*doc, "<< /Font << /F1 10 0 R >> >>");
  const ZelFontRecord& f1 = *doc->font_records.at(10);
  // Pointer equality shows that the maps hold the record's own tables for object 10, shared rather
  // than rebuilt.
  EXPECT_EQ(maps.tounicode.at("F1").get(), f1.tounicode.get());
  EXPECT_EQ(maps.widths.at("F1").get(), f1.widths.get());
  EXPECT_EQ(maps.codespaces.at("F1").get(), f1.codespaces.get());
  // The matrix comes from /FontMatrix, and a simple font reads one byte per code. base_font is
  // empty because object 10 names none.
  EXPECT_EQ(maps.matrices.at("F1"), (FontMatrix{0.5f, 0, 0, 0.5f, 0, 0}));
  EXPECT_EQ(maps.code_bytes.at("F1"), 1);
  EXPECT_EQ(maps.metrics.at("F1").base_font, "");
  // F2 is not in the form's /Font dictionary, so it keeps the page's Courier entries.
  EXPECT_EQ(maps.tounicode.at("F2").get(), page_f2.get());
  EXPECT_EQ(maps.metrics.at("F2").base_font, "Courier");
}

TEST(FormFonts, FormFontWithoutW2HidesTheInheritedOne) {
  // The page's F1 is a vertical Type0 font whose descendant, object 11, carries /W2.
  auto doc = one_page_doc(
      "<< /Font << /F1 10 0 R >> >>",
      plain_object(10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [11 0 R] >>") +
          plain_object(11, "<< /Subtype /CIDFontType0 /W2 [1 [-1000 500 880]] >>") +
          plain_object(12, "<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  FormMaps maps;
  maps.w2 = doc->get_page_font_w2_metrics(0);
  ASSERT_EQ(maps.w2.size(), 1u);
  maps.load(*doc, "<< /Font << /F1 12 0 R >> >>");
  // Replacing F1 with a Helvetica font that has no /W2 removes the inherited F1 entry rather than
  // leaving it in place.
  EXPECT_TRUE(maps.w2.empty());
  maps.load(*doc, "<< /Font << /F2 10 0 R >> >>");
  // The same Type0 object loaded under a new name gets the record's own /W2 table.
  EXPECT_EQ(maps.w2.at("F2").get(), doc->font_records.at(10)->w2.get());
}

TEST(FormFonts, TwoNamesForOneObjectShareOneRecord) {
  auto doc = one_page_doc("<< >>", plain_object(10, "<< /Subtype /TrueType /BaseFont /Arial >>"));
  FormMaps maps;
  // Both names point at one object. The order B before A checks that the second name reuses the
  // record made for the first.
  maps.load(*doc, "<< /Font << /B 10 0 R /A 10 0 R >> >>");
  EXPECT_EQ(maps.entries("A"), 6u);
  EXPECT_EQ(maps.entries("B"), 6u);
  EXPECT_EQ(maps.tounicode.at("A").get(), maps.tounicode.at("B").get());
  EXPECT_EQ(maps.widths.at("A").get(), maps.widths.at("B").get());
  EXPECT_EQ(maps.codespaces.at("A").get(), maps.codespaces.at("B").get());
  // A simple font replaces an inherited name's ranges by an empty list.
  EXPECT_TRUE(maps.codespaces.at("A")->empty());
  // The two names produce a single record, and no other font exists in this document.
  EXPECT_EQ(doc->font_records.size(), 1u);
}

TEST(FormFonts, InlineFontDictionaryAddsItsReferencesAsFonts) {
  auto doc = one_page_doc(kPageFonts, kPageObjects + plain_object(9, "<< /Type /FontDescriptor /Ascent 700 >>"));
  FormMaps maps = FormMaps::of_page(*doc, 0);
  maps.widths = doc->get_page_font_widths(0);
  maps.metrics = doc->get_page_font_vertical_metrics(0);
  const ToUnicodeMapPtr page_f1 = maps.tounicode.at("F1");
  // The value of /F1 is an inline dictionary, not a reference. The loader leaves F1 alone and
  // instead takes the reference inside, /FontDescriptor 9 0 R, as a font named "FontDescriptor".
  maps.load(*doc, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /FontDescriptor 9 0 R >> >> >>");
  EXPECT_EQ(maps.tounicode.at("F1").get(), page_f1.get());
  EXPECT_EQ(maps.entries("F1"), 5u);  // a simple font of the page has no ranges
  EXPECT_EQ(maps.entries("FontDescriptor"), 6u);
  // A record is created for object 9 even though it is a font descriptor.
  EXPECT_TRUE(doc->font_records.count(9));
}

// Fonts of every kind whose values the old form road worked out its own way:
// composite fonts by encoding name, CID fonts read as composite only by
// their dictionary text, simple and Type3 widths, descriptor flags.
namespace {

// Thirteen names for objects 10 to 22, one font object each.
const char* kMixedResources =
    "<< /Font << /IdV 10 0 R /Ucs2V 11 0 R /Three 12 0 R /NoDesc 13 0 R /NoDescTimes 14 0 R"
    " /Tt 15 0 R /Bare 16 0 R /Obl 17 0 R /T3 18 0 R /T3NoMatrix 19 0 R /Cid2 20 0 R /Times 21 0 R"
    " /W2 22 0 R >> >>";

std::string mixed_objects() {
  // Object 30 supplies /DW 500, /W and /DW2 for IdV and Ucs2V. Object 31 supplies /W2 for the W2
  // font. Stream 40 is a CMap whose codespace range is three bytes wide. Descriptor 41 is
  // referenced by Obl.
  return plain_object(10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [30 0 R] >>") +
         plain_object(11, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-V /DescendantFonts [30 0 R] >>") +
         plain_object(12, "<< /Subtype /Type0 /Encoding 40 0 R >>") +
         plain_object(13, "<< /Subtype /Type0 /Encoding /Identity-H /BaseFont /Foo"
                          " /FontDescriptor << /MissingWidth 300 >> >>") +
         plain_object(14, "<< /Subtype /Type0 /BaseFont /Times-Roman >>") +
         plain_object(15, "<< /Subtype /TrueType /BaseFont /Helvetica /FirstChar 32 /LastChar 34"
                          " /Widths [500 0 250] >>") +
         plain_object(16, "<< /Subtype /Type1 /BaseFont /Helvetica >>") +
         plain_object(17, "<< /Subtype /Type1 /BaseFont /Helvetica-Oblique /FontDescriptor 41 0 R >>") +
         plain_object(18, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 32 /LastChar 33"
                          " /Widths [600 300] /FontBBox [0 -250 1000 750] >>") +
         plain_object(19, "<< /Subtype /Type3 /FontBBox [0 -250 1000 750] >>") +
         plain_object(20, "<< /Subtype /CIDFontType2 /Encoding /Identity-H /FirstChar 65 /LastChar 66"
                          " /Widths [700 800] >>") +
         plain_object(21, "<< /Subtype /TrueType /BaseFont /ABCDEF+Times-BoldItalic"
                          " /FontDescriptor << /Ascent 4000 /Descent 0 /Flags 1 >> >>") +
         plain_object(22, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [31 0 R] >>") +
         plain_object(30, "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>"
                          " /DW2 [880 -1000] /DW 500 /W [1 [250 750]] >>") +
         plain_object(31, "<< /Subtype /CIDFontType0 /W2 [1 [-1000 500 880]] >>") +
         stream_object(40, "/Type /CMap", "1 begincodespacerange <000000> <FFFFFF> endcodespacerange") +
         plain_object(41, "<< /Type /FontDescriptor /MissingWidth 250 >>");
}

void expect_same_metrics(const ZelFontVerticalMetrics& a, const ZelFontVerticalMetrics& b) {
  // Compares every metrics field, so a single differing flag or weight fails the test.
  EXPECT_EQ(a.ascent, b.ascent);
  EXPECT_EQ(a.descent, b.descent);
  EXPECT_EQ(a.base_font, b.base_font);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.bold, b.bold);
  EXPECT_EQ(a.italic, b.italic);
  EXPECT_EQ(a.serif, b.serif);
  EXPECT_EQ(a.mono, b.mono);
  EXPECT_EQ(a.wmode, b.wmode);
}

// The page's tables of one font name against a form's maps of the same name.
void expect_form_matches_page(ZelPdfDocument& doc, const FormMaps& form, const std::string& name) {
  // Labels any failure with the font name, because this helper runs once per name.
  SCOPED_TRACE(name);
  // Unicode maps and widths are compared by value, while codespaces and w2 below are compared by
  // pointer, so the form must reuse the page's very objects.
  EXPECT_EQ(*form.tounicode.at(name), *doc.get_page_font_tounicode(0).at(name));
  EXPECT_EQ(zeltest::all_glyph_widths(*form.widths.at(name)), zeltest::all_glyph_widths(*doc.get_page_font_widths(0).at(name)));
  EXPECT_EQ(form.code_bytes.at(name), doc.get_page_font_code_bytes(0).at(name));
  const FontCodeSpaceTable page_spaces = doc.get_page_font_codespaces(0);
  if (page_spaces.count(name)) {
    EXPECT_EQ(form.codespaces.at(name).get(), page_spaces.at(name).get());
  } else {
    // With no page entry, as for simple fonts, the form must hold an empty list rather than no
    // entry.
    EXPECT_TRUE(form.codespaces.at(name)->empty());
  }
  EXPECT_EQ(form.matrices.at(name), doc.get_page_font_matrices(0).at(name));
  expect_same_metrics(form.metrics.at(name), doc.get_page_font_vertical_metrics(0).at(name));
  const FontW2Table page_w2 = doc.get_page_font_w2_metrics(0);
  // The counts must agree, so the form adds a /W2 entry exactly where the page has one.
  EXPECT_EQ(form.w2.count(name), page_w2.count(name));
  if (page_w2.count(name)) {
    EXPECT_EQ(form.w2.at(name).get(), page_w2.at(name).get());
  }
}

// The same thirteen names as kMixedResources, in the same order.
const char* kMixedNames[] = {"IdV", "Ucs2V", "Three", "NoDesc", "NoDescTimes", "Tt",  "Bare",
                             "Obl", "T3",    "T3NoMatrix", "Cid2", "Times", "W2"};

}  // namespace

TEST(FormFontsOrder, FormAndPageGiveOneValueWhoeverComesFirst) {
  // Each pass builds a fresh document. This checks that whichever reader meets the fonts first,
  // form loader or page getters, leaves values the other gives back unchanged.
  for (const bool form_first : {true, false}) {
    SCOPED_TRACE(form_first ? "form first" : "page first");
    auto doc = one_page_doc(kMixedResources, mixed_objects());
    FormMaps form;
    if (form_first) form.load(*doc, kMixedResources);
    // These page tables are read between the two possible load points, so in the form-first pass
    // they come from records the form created.
    const FontW2Table w2 = doc->get_page_font_w2_metrics(0);
    const FontCodeBytesTable bytes = doc->get_page_font_code_bytes(0);
    if (!form_first) form.load(*doc, kMixedResources);
    for (const char* name : kMixedNames) expect_form_matches_page(*doc, form, name);
    // One record per font object, and the /W2 metrics of a vertical CID font
    // are there even when a form met the font first.
    EXPECT_EQ(doc->font_records.size(), 13u);
    ASSERT_EQ(w2.count("W2"), 1u);
    // CID 1's /W2 entry [-1000 500 880] gives w1y = -1000 / 1000 = -1.
    EXPECT_FLOAT_EQ(w2.at("W2")->at(1).w1y, -1.f);
    // Only W2 has /W2 data. IdV's descendant has /DW2 but no /W2, and gives no entry.
    EXPECT_EQ(form.w2.size(), 1u);
    // What the page's analysis gives where the form used to differ: a CID
    // font read as composite by its /Encoding takes 2 bytes per code, a
    // UCS2-keyed encoding takes no collection map, descriptor flags count.
    EXPECT_EQ(bytes.at("Cid2"), 2);
    EXPECT_TRUE(form.tounicode.at("Ucs2V")->empty());
    EXPECT_EQ(*form.tounicode.at("IdV"), ordering_to_unicode("Adobe-Japan1"));
    EXPECT_EQ(form.metrics.at("IdV").wmode, 1);
    // The CMap range <000000>-<FFFFFF> makes codes three bytes long.
    EXPECT_EQ(form.code_bytes.at("Three"), 3);
    // Bit 1 of /Flags is the fixed-pitch flag of the PDF font descriptor, so /Flags 1 marks the
    // font as monospaced.
    EXPECT_TRUE(form.metrics.at("Times").mono);  // /Flags 1
    EXPECT_EQ(form.metrics.at("Times").flags, 1);
    // "/DW" is read at its own key, not inside the "/DW2" before it.
    EXPECT_FLOAT_EQ(width(form, "IdV", -1), 0.5f);
    // /Widths [600 300] starts at /FirstChar 32, so code 32 is 600, and 600 × 0.001 from the
    // /FontMatrix gives 0.6.
    EXPECT_FLOAT_EQ(width(form, "T3", 32), 0.6f);
    // The /FontBBox top of 750 scaled by 0.001 gives an ascent of 0.75.
    EXPECT_FLOAT_EQ(form.metrics.at("T3").ascent, 0.75f);
  }
}

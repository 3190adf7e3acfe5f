// The common head of the page font loaders (resources through the page tree,
// the /Font dictionary as a name-to-object map) and the font-dictionary
// helpers.
#include <gtest/gtest.h>

#include "fonts/font_dict.h"
#include "font_fixture.h"
#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::to_bytes;

namespace {

// Pages:
//  0 (obj 10): no /Resources; inherits those of node 2 (font F0 -> 20).
//  1 (obj 11): /Resources << >>: its own, empty, no fonts.
//  2 (obj 12): /Resources 99 0 R (absent): inherits node 2's.
//  3 (obj 13): /Parent 14, node 14 /Parent 13: a loop without resources.
//  4 (obj 15): /Resources 30 0 R whose /Font is 31 0 R (a reference).
//  5 (obj 16): inline /Font with two names for one object and an inline font.
const char* kTreeDoc =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R 15 0 R 16 0 R] /Count 6\n"
    "   /Resources << /Font << /F0 20 0 R >> >> >>\nendobj\n"
    "10 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "11 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << >> >>\nendobj\n"
    "12 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 99 0 R >>\nendobj\n"
    "13 0 obj\n<< /Type /Page /Parent 14 0 R >>\nendobj\n"
    "14 0 obj\n<< /Type /Pages /Parent 13 0 R >>\nendobj\n"
    "15 0 obj\n<< /Type /Page /Parent 2 0 R /Resources 30 0 R >>\nendobj\n"
    "16 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F2 21 0 R /F1 21 0 R\n"
    "   /F3 << /Type /Font /Subtype /Type1 /FontDescriptor 9 0 R >> >> >> >>\nendobj\n"
    "20 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "21 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"
    "30 0 obj\n<< /Font 31 0 R >>\nendobj\n"
    "31 0 obj\n<< /F5 21 0 R /F4 20 0 R >>\nendobj\n"
    "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

std::shared_ptr<ZelPdfDocument> tree_doc() { return open_document_bytes(to_bytes(build_pdf(kTreeDoc))); }

}  // namespace

TEST(PageFontRefs, ResourcesThroughThePageTree) {
  auto doc = tree_doc();
  ASSERT_EQ(doc->get_page_count(), 6);
  const NameRefMap f0{{"F0", 20}};
  EXPECT_EQ(doc->get_page_font_refs(0), f0);
  EXPECT_EQ(doc->page_resources_text(1), "<< >>");
  EXPECT_TRUE(doc->get_page_font_refs(1).empty());
  // A /Resources reference to the absent object 99 does not count as the page's own, so page 2
  // falls back to node 2's fonts just as page 0 does.
  EXPECT_EQ(doc->get_page_font_refs(2), f0);
  // Page 3's parents loop 13 -> 14 -> 13 without resources; the walk has to stop with empty text
  // and no fonts rather than circle forever.
  EXPECT_TRUE(doc->page_resources_text(3).empty());
  EXPECT_TRUE(doc->get_page_font_refs(3).empty());
  const NameRefMap by_reference{{"F4", 20}, {"F5", 21}};
  // Page 4's /Font is itself a reference, 31 0 R, which is resolved before its names are read.
  EXPECT_EQ(doc->get_page_font_refs(4), by_reference);
  // Two names for object 21 give two entries. The inline /F3 dictionary has no entry of its own,
  // but its /FontDescriptor 9 0 R is gathered as a name-reference pair too.
  const NameRefMap inline_fonts{{"F1", 21}, {"F2", 21}, {"FontDescriptor", 9}};
  EXPECT_EQ(doc->get_page_font_refs(5), inline_fonts);
}

TEST(PageFontRefs, PagesOutsideTheListHaveNoFonts) {
  auto doc = tree_doc();
  // Indexes -1 and 6 lie outside 0..5 and give empty results rather than failing.
  EXPECT_TRUE(doc->get_page_font_refs(-1).empty());
  EXPECT_TRUE(doc->get_page_font_refs(6).empty());
  EXPECT_TRUE(doc->page_resources_text(-1).empty());
  // A document without a page tree has only fallback content, never fonts.
  auto fallback = open_document_bytes(to_bytes(build_pdf(
      "%PDF-1.4\n"
      "5 0 obj\n<< /Resources << /Font << /F1 6 0 R >> >> /Length # >>\nstream\nBT (a) Tj ET\nendstream\nendobj\n"
      "6 0 obj\n<< /Type /Font /Subtype /Type1 >>\nendobj\n"
      "xref\n#\ntrailer\n<< >>\nstartxref\n#\n%%EOF\n")));
  // With no /Root the document still counts one page of fallback content, but it has no page
  // objects, so the /Resources on stream object 5 are never read for fonts.
  ASSERT_EQ(fallback->get_page_count(), 1);
  EXPECT_TRUE(fallback->page_objects.empty());
  EXPECT_TRUE(fallback->get_page_font_refs(0).empty());
}

TEST(PageFontRefs, FontGivenByReferenceOrInlineIsTheSame) {
  // The same two fonts, given once through a /Font reference to object 4 and once inline, must
  // give the same map.
  auto by_ref = one_page_doc("<< /Font 4 0 R >>",
                             plain_object(4, "<< /A 5 0 R /B 6 0 R >>") + plain_object(5, "<< >>") +
                                 plain_object(6, "<< >>"));
  auto inline_font = one_page_doc("<< /Font << /A 5 0 R /B 6 0 R >> >>",
                                  plain_object(5, "<< >>") + plain_object(6, "<< >>"));
  const NameRefMap expected{{"A", 5}, {"B", 6}};
  EXPECT_EQ(by_ref->get_page_font_refs(0), expected);
  EXPECT_EQ(inline_font->get_page_font_refs(0), expected);
}

TEST(FontDictNames, NormalizeBaseFontName) {
  // Each pair is the input and the expected name. A leading '/' is removed. By length, a prefix of
  // 1, 6 or 7 characters before the first '+' is dropped, while an empty or 8-character prefix is
  // kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/ABCDEF+Helvetica-Bold", "Helvetica-Bold"},
      {"/Times-Roman", "Times-Roman"},
      {"ABCDEFGH+X", "ABCDEFGH+X"},
      {"+X", "+X"},
      {"A+B+C", "B+C"},
      {"ABCDEFG+Name With Space", "Name With Space"},
      {"", ""},
      {"/", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_base_font_name(in), out) << in;
}

TEST(FontDictNames, IsType3SubtypeAndAsciiLower) {
  // Surrounding whitespace and one leading '/' are ignored, and the first letter may be either
  // case. "TYPE3", trailing words, a doubled slash and empty text are all refused.
  EXPECT_TRUE(is_type3_subtype(" /Type3 \n"));
  EXPECT_TRUE(is_type3_subtype("type3"));
  EXPECT_TRUE(is_type3_subtype("Type3"));
  EXPECT_FALSE(is_type3_subtype("TYPE3"));
  EXPECT_FALSE(is_type3_subtype("Type3 Other"));
  EXPECT_FALSE(is_type3_subtype("//Type3"));
  EXPECT_FALSE(is_type3_subtype(""));
  // Only ASCII letters are lowered: the UTF-8 bytes C4 80 pass through unchanged while the final
  // 'Z' becomes 'z'.
  EXPECT_EQ(ascii_lower("ABC-xyz+\xC4\x80Z"), "abc-xyz+\xC4\x80z");
}

TEST(FontDict, DescriptorAndDescendant) {
  // Objects 4 and 8 are Type0 fonts naming descendant 5, through an array and through a bare
  // reference. Object 7 has an inline descriptor, 9 names the absent object 40, and 10 is a Type1
  // font carrying /DescendantFonts.
  auto doc = one_page_doc(
      "<< >>",
      plain_object(4, "<< /Subtype /Type0 /DescendantFonts [5 0 R] >>") +
          plain_object(5, "<< /Subtype /CIDFontType2 /FontDescriptor 6 0 R >>") +
          plain_object(6, "<< /Type /FontDescriptor /Ascent 700 >>") +
          plain_object(7, "<< /Subtype /Type1 /FontDescriptor << /Ascent 600 >> >>") +
          plain_object(8, "<< /Subtype /Type0 /DescendantFonts 5 0 R >>") +
          plain_object(9, "<< /Subtype /Type0 /DescendantFonts [40 0 R] >>") +
          plain_object(10, "<< /Subtype /Type1 /DescendantFonts [5 0 R] >>"));
  std::string descriptor;
  // For a Type0 font the descriptor is reached through its descendant, 4 -> 5 -> 6, so the text is
  // object 6's dictionary.
  EXPECT_TRUE(font_descriptor_text(*doc, doc->get_object(4), descriptor));
  EXPECT_EQ(descriptor, "<< /Type /FontDescriptor /Ascent 700 >>");
  EXPECT_TRUE(font_descriptor_text(*doc, doc->get_object(7), descriptor));
  EXPECT_EQ(descriptor, "<< /Ascent 600 >>");
  // The output is pre-filled so the next checks show that a failed lookup clears it instead of
  // leaving the old value.
  descriptor = "stale";
  // Object 10 has no /FontDescriptor, and its /DescendantFonts, on a Type1 font, does not supply
  // one.
  EXPECT_FALSE(font_descriptor_text(*doc, doc->get_object(10), descriptor));
  EXPECT_TRUE(descriptor.empty());

  ZelIndirectObject descendant;
  EXPECT_TRUE(descendant_font_object(*doc, doc->get_object(4), descendant));
  EXPECT_EQ(descendant.number, 5);
  // A bare reference in /DescendantFonts is accepted like a one-element array.
  EXPECT_TRUE(descendant_font_object(*doc, doc->get_object(8), descendant));
  EXPECT_EQ(descendant.number, 5);
  // An absent descendant still carries its number.
  EXPECT_TRUE(descendant_font_object(*doc, doc->get_object(9), descendant));
  EXPECT_EQ(descendant.number, 40);
  EXPECT_TRUE(descendant.dict_text.empty());
  // Object 10 is not Type0, so no descendant is taken and the output number is reset to 0.
  EXPECT_FALSE(descendant_font_object(*doc, doc->get_object(10), descendant));
  EXPECT_EQ(descendant.number, 0);
}

TEST(FontDict, ResourcesFontText) {
  auto doc = one_page_doc("<< >>", plain_object(4, "<< /F1 5 0 R >>"));
  // A /Font reference is resolved to object 4's dictionary text, while an inline /Font dictionary
  // is returned as written.
  EXPECT_EQ(resources_font_text(*doc, "<< /Font 4 0 R >>"), "<< /F1 5 0 R >>");
  EXPECT_EQ(resources_font_text(*doc, "<< /Font << /F2 6 0 R >> >>"), "<< /F2 6 0 R >>");
  // A reference to an absent object is not read as a dictionary.
  EXPECT_EQ(resources_font_text(*doc, "<< /Font 77 0 R >>"), "");
  // Empty resources text gives empty font text.
  EXPECT_EQ(resources_font_text(*doc, ""), "");
}

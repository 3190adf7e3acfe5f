// Font matrices per page: own /FontMatrix, the first descendant of a Type0
// font, the identity, and the cache.
#include <gtest/gtest.h>

#include "font_fixture.h"
#include "fonts/font_matrix.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;

// The table has one entry per font name. A font's own dictionary is read first, then a Type0
// font's first descendant, then the identity.
TEST(FontMatrices, SourcesInOrder) {
  auto doc = one_page_doc(
      "<< /Font << /T3 4 0 R /Ref 5 0 R /Five 6 0 R /Zero 7 0 R /ZeroOwn 9 0 R /None 10 0 R"
      " /ZeroShort 11 0 R /Gone 50 0 R >> >>",
      plain_object(4, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] >>") +
          plain_object(5, "<< /Subtype /Type3 /FontMatrix 12 0 R >>") +
          plain_object(6, "<< /Subtype /Type1 /FontMatrix [1 2 3 4 5] >>") +
          plain_object(7, "<< /Subtype /Type0 /DescendantFonts [8 0 R] >>") +
          plain_object(8, "<< /Subtype /CIDFontType0 /FontMatrix [0.002 0 0 0.002 0 0] >>") +
          plain_object(9, "<< /Subtype /Type0 /FontMatrix [2 0 0 2 1 1] /DescendantFonts [8 0 R] >>") +
          plain_object(10, "<< /Subtype /TrueType >>") +
          plain_object(11, "<< /Subtype /Type0 /FontMatrix [9 9 9] /DescendantFonts [8 0 R] >>") +
          plain_object(12, "[0.001 0 0 0.001 0 0]"));
  const FontMatrixTable table = doc->get_page_font_matrices(0);
  const FontMatrix t3{0.001f, 0, 0, 0.001f, 0, 0};
  const FontMatrix descendant{0.002f, 0, 0, 0.002f, 0, 0};
  ASSERT_EQ(table.size(), 8u);
  EXPECT_EQ(table.at("T3"), t3);
  EXPECT_EQ(table.at("Ref"), t3);
  // A five-number /FontMatrix is not used, and without a descendant the font falls back to the
  // identity.
  EXPECT_EQ(table.at("Five"), kIdentityFontMatrix);
  EXPECT_EQ(table.at("Zero"), descendant);
  // A Type0 font's own six-number matrix takes precedence over its descendant's.
  EXPECT_EQ(table.at("ZeroOwn"), (FontMatrix{2, 0, 0, 2, 1, 1}));
  EXPECT_EQ(table.at("None"), kIdentityFontMatrix);
  // A three-number matrix of its own is passed over in favour of the descendant's.
  EXPECT_EQ(table.at("ZeroShort"), descendant);
  // Object 50 does not exist, yet the name still gets the identity.
  EXPECT_EQ(table.at("Gone"), kIdentityFontMatrix);
  // Every font has a record, the identity and absent objects included.
  EXPECT_EQ(doc->font_records.size(), 8u);
  EXPECT_EQ(doc->font_records.at(10)->matrix, kIdentityFontMatrix);
  EXPECT_EQ(doc->font_records.at(50)->matrix, kIdentityFontMatrix);
}

TEST(FontMatrices, CachedValueWinsAndPagesOutsideAreEmpty) {
  auto doc = one_page_doc("<< /Font << /F1 4 0 R >> >>",
                          plain_object(4, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] >>"));
  // A matrix already kept in the font record is returned in place of the dictionary's.
  zeltest::plant_font_record(*doc, 4, [](ZelFontRecord& font) { font.matrix = FontMatrix{5, 0, 0, 5, 0, 0}; });
  EXPECT_EQ(doc->get_page_font_matrices(0).at("F1"), (FontMatrix{5, 0, 0, 5, 0, 0}));
  // The document has only page 0, so -1 and 1 both give empty tables.
  EXPECT_TRUE(doc->get_page_font_matrices(-1).empty());
  EXPECT_TRUE(doc->get_page_font_matrices(1).empty());
}

TEST(FontMatrices, FoundFlag) {
  auto doc = one_page_doc("<< >>", plain_object(4, "<< /FontMatrix [0.5 0 0 0.5 0 0] >>"));
  // found starts true, so the first call must clear it when only the identity default applies.
  bool found = true;
  EXPECT_EQ(read_font_matrix(*doc, "<< /Subtype /Type3 >>", found), kIdentityFontMatrix);
  EXPECT_FALSE(found);
  EXPECT_EQ(read_font_matrix(*doc, "<< /Subtype /Type0 /DescendantFonts [4 0 R] >>", found),
            (FontMatrix{0.5f, 0, 0, 0.5f, 0, 0}));
  EXPECT_TRUE(found);
}

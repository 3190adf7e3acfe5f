// Finding the structure elements whose marked content lost a glyph: through
// the parent tree (a number tree, with its /Limits) and through the
// elements' own kids, with the elements above them; hostile trees end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf_fixture.h"
#include "redact/structure_and_resources/structure_elements.h"

using namespace ZelExtract;

namespace {

std::shared_ptr<ZelPdfDocument> tree_doc(const std::string& objects) {
  return open_document_bytes(zeltest::to_bytes(zeltest::build_pdf(
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /StructParents 7 >>\nendobj\n" +
      objects + "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n")));
}

// A structure tree, the marked content that lost a glyph, and the elements
// that must be found.
struct Case {
  const char* name;
  std::string objects;
  TaintedMarkedContent by_key;
  TaintedContentByStream by_stream;
  std::set<int> found;
};

void expect_found(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto doc = tree_doc(c.objects);
    EXPECT_EQ(elements_with_replacement_text(*doc, c.by_key, c.by_stream), c.found) << c.name;
  }
}

}  // namespace

TEST(StructureElements, FoundByKeyAndIdentifierWithTheElementsAbove) {
  const std::string elements =
      "11 0 obj\n<< /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R] /Alt (whole) >>\nendobj\n"
      "12 0 obj\n<< /S /Span /P 11 0 R /Pg 4 0 R /K 0 /ActualText (one) >>\nendobj\n"
      "13 0 obj\n<< /S /Span /P 11 0 R /Pg 4 0 R /K [1 << /Type /MCR /Stm 30 0 R /MCID 0 >>] /E (two) >>\nendobj\n"
      "14 0 obj\n<< /S /P /P 11 0 R /Pg 4 0 R /K 2 >>\nendobj\n";
  const std::string flat_tree = "10 0 obj\n<< /Type /StructTreeRoot /K 11 0 R /ParentTree << /Nums [7 [12 0 R 13 0 R]] >> >>\nendobj\n";
  const std::string number_tree =
      "10 0 obj\n<< /Type /StructTreeRoot /K 11 0 R /ParentTree 20 0 R >>\nendobj\n"
      "20 0 obj\n<< /Kids [21 0 R 22 0 R 20 0 R] >>\nendobj\n"  // names itself among its kids
      "21 0 obj\n<< /Limits [0 5] /Nums [7 [13 0 R]] >>\nendobj\n"  // out of its limits: passed over
      "22 0 obj\n<< /Limits [6 9] /Nums [6 [] 7 23 0 R] >>\nendobj\n"
      "23 0 obj\n[12 0 R 13 0 R]\nendobj\n";
  const std::vector<Case> cases = {
      {"parent_tree_first_identifier", flat_tree + elements, {{7, {0}}}, {}, {11, 12}},
      {"parent_tree_second_identifier", flat_tree + elements, {{7, {1}}}, {}, {11, 13}},
      {"identifier_past_the_array", flat_tree + elements, {{7, {5}}}, {}, {}},
      {"other_key", flat_tree + elements, {{8, {0}}}, {}, {}},
      {"number_tree", number_tree + elements, {{7, {0}}}, {}, {11, 12}},
      {"kids_integer_on_the_page", flat_tree + elements, {}, {{{4, 0}, {1}}}, {11, 13}},
      {"kids_marked_content_reference_in_a_form", flat_tree + elements, {}, {{{4, 30}, {0}}}, {11, 13}},
      {"kids_on_another_page", flat_tree + elements, {}, {{{5, 0}, {1}}}, {}},
      {"element_without_replacement_text_only_its_ancestors", flat_tree + elements, {}, {{{4, 0}, {2}}}, {11}},
  };
  expect_found(cases);
}

TEST(StructureElements, HostileTreesEnd) {
  // Parents that name each other, kids that name their ancestors, and a
  // parent tree of many kids: the walk ends, bounded.
  std::string objects =
      "10 0 obj\n<< /Type /StructTreeRoot /K 11 0 R /ParentTree 20 0 R >>\nendobj\n"
      "11 0 obj\n<< /S /Span /P 12 0 R /K [12 0 R 11 0 R 0] /Alt (a) >>\nendobj\n"
      "12 0 obj\n<< /S /Span /P 11 0 R /K [11 0 R] /Alt (b) >>\nendobj\n"
      "20 0 obj\n<< /Kids [";
  for (int i = 0; i < 2000; ++i) objects += "20 0 R ";
  objects += "] /Nums [7 [11 0 R]] >>\nendobj\n";
  auto doc = tree_doc(objects);
  EXPECT_EQ(elements_with_replacement_text(*doc, {{7, {0}}}, {{{4, 0}, {0}}}), (std::set<int>{11, 12}));
}

TEST(StructureElements, NumbersPastTheIntRangeAreNoKeysOrIdentifiers) {
  // A number outside the int range is malformed: it names no parent tree
  // key and no marked-content identifier (not even the int it would wrap
  // to), and /Limits of such numbers leave their kid to be read.
  const std::string root = "10 0 obj\n<< /Type /StructTreeRoot /K 11 0 R /ParentTree 20 0 R >>\nendobj\n";
  const std::string span = "12 0 obj\n<< /S /Span /P 11 0 R /Pg 4 0 R /K 0 /ActualText (one) >>\nendobj\n";
  auto element = [](const std::string& kids) {
    return "11 0 obj\n<< /S /Span /P 10 0 R /Pg 4 0 R /K " + kids + " /ActualText (all) >>\nendobj\n";
  };
  const std::string tree = "20 0 obj\n<< /Nums [7 [12 0 R]] >>\nendobj\n";
  const int lowest = -2147483647 - 1;
  const std::vector<Case> cases = {
      {"kid_integer", root + tree + element("-3.4e38"), {}, {{{4, 0}, {lowest}}}, {}},
      {"kid_integer_past_the_top", root + tree + element("[2147483648]"), {}, {{{4, 0}, {lowest}}}, {}},
      {"kid_marked_content_reference", root + tree + element("[<< /Type /MCR /MCID -3.4e38 >>]"), {},
       {{{4, 0}, {lowest}}}, {}},
      {"marked_content_reference_object",
       root + tree + element("[30 0 R]") + "30 0 obj\n<< /Type /MCR /Pg 4 0 R /MCID 3.4e38 >>\nendobj\n", {},
       {{{4, 0}, {lowest}}}, {}},
      {"parent_tree_key", root + element("[]") + span + "20 0 obj\n<< /Nums [-3.4e38 [12 0 R]] >>\nendobj\n",
       {{lowest, {0}}}, {}, {}},
      {"limits_left_out", root + element("[]") + span + "20 0 obj\n<< /Kids [21 0 R] >>\nendobj\n" +
       "21 0 obj\n<< /Limits [-3.4e38 3.4e38] /Nums [7 [12 0 R]] >>\nendobj\n", {{7, {0}}}, {}, {11, 12}},
      {"in_range_still_read", root + tree + element("[5.0]"), {}, {{{4, 0}, {5}}}, {11}},
  };
  expect_found(cases);
}

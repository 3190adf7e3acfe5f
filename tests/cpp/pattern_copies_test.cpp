// Tiling patterns and soft masks whose text a page loses: the page paints
// with a copy of the pattern of its own (named once the page knows its
// verdicts), each "gs" whose mask loses glyphs names a copy of the state and
// its group, and the update numbers each copy after the copies it names.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content_fixture.h"
#include "page_results/display_space.h"
#include "redact/redact_page.h"
#include "redact/redact_pages.h"
#include "redact/redaction_update.h"

using namespace ZelExtract;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// Courier: every glyph 0.6 em wide.
const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";

// "ab" at (10, 5) of a cell 100 by 20 placed at (100, 700): "a" spans x
// 110..116, "b" 116..122; display y (page 792 high) about 77..87.
const std::string kCell = "BT /F1 10 Tf 10 5 Td (ab) Tj ET";
const RedactRect kOverA{111, 76, 115, 88};
const std::string kTile = "/Pattern cs /P scn 100 700 100 20 re f";

std::string pattern_object(int number, const std::string& content = kCell) {
  return std::to_string(number) +
         " 0 obj\n<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20] /XStep 100 "
         "/YStep 20 /Matrix [1 0 0 1 100 700] /Resources << /Font << /F1 100 0 R >> >> /Length # >>\nstream\n" +
         content + "\nendstream\nendobj\n";
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One rewrite of page 0 with copies, starting from what `edits` knew.
std::string rewrite(ZelPdfDocument& doc, RedactPageEdits& edits, const std::vector<RedactRect>& rects,
                    RewrittenFormMap& forms) {
  RedactPageEdits fresh;
  fresh.recursive_forms = edits.recursive_forms;
  fresh.copied_patterns = edits.copied_patterns;
  fresh.in_place_patterns = edits.in_place_patterns;
  edits = std::move(fresh);
  const RedactMatrix m = Zelvarn::page_matrix(doc.get_page_box(0));
  RedactPageOutcome outcome;
  outcome.edits = &edits;
  const std::string out = text(redact_page_content(doc, 0, rects, forms, &m, &outcome));
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  return out;
}

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) ++n;
  return n;
}

}  // namespace

TEST(PatternCopies, ThePageNamesItsCopyOnceItKnowsTheVerdict) {
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /Pattern << /P 300 0 R >> >>", kTile}},
                       kFont + pattern_object(300));
  RedactPageEdits edits;
  RewrittenFormMap forms;
  // The first rewrite learns that the cell loses "a": the names are still
  // the original's, and the page asks to be rewritten again.
  std::string content = rewrite(*doc, edits, {kOverA}, forms);
  EXPECT_NE(content.find(" /P scn"), std::string::npos) << content;
  EXPECT_TRUE(edits.found_pattern_copies);
  EXPECT_EQ(edits.copied_patterns, (std::set<int>{300}));
  EXPECT_TRUE(edits.pattern_copies.empty());

  content = rewrite(*doc, edits, {kOverA}, forms);
  EXPECT_FALSE(edits.found_pattern_copies);
  EXPECT_EQ(content, " /Pattern cs\n /P_r1 scn\n 100 700 100 20 re\n f\n");
  EXPECT_EQ(edits.page.renamed_patterns, (std::map<std::string, std::pair<std::string, int>>{{"P", {"P_r1", 300}}}));
  EXPECT_TRUE(edits.page.patterns_as_is.empty());
  ASSERT_EQ(edits.copies.size(), 1u);
  EXPECT_EQ(edits.copies[0].form_number, 300);
  EXPECT_EQ(edits.copies[0].content, "BT\n /F1 10 Tf\n 10 5 Td\n[-600 <62>] TJ\nET\n");
  EXPECT_EQ(edits.pattern_copies, (std::map<int, size_t>{{300, 0}}));
  // The pattern object itself is left to its other users.
  EXPECT_TRUE(forms.empty());

  // A rectangle away from the tile: one rewrite, nothing copied.
  RedactPageEdits away;
  rewrite(*doc, away, {{300, 300, 310, 310}}, forms);
  EXPECT_FALSE(away.found_pattern_copies);
  EXPECT_TRUE(away.copies.empty());
  EXPECT_TRUE(away.page.renamed_patterns.empty());
}

TEST(PatternCopies, FormsPaintingWithItDrawCopiesNumberedAfterThePatterns) {
  // The form lists the pattern itself (Own) or leaves it to the page's
  // resources (Borrows); the page draws both, and a third form elsewhere.
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /Pattern << /P 300 0 R >> /XObject << /Own 201 0 R /Borrows 202 0 R >> >>",
                "/Own Do /Borrows Do"}},
      kFont + pattern_object(300) + form_object(201, "/Resources << /Pattern << /P 300 0 R >> >>", kTile) +
          form_object(202, "/Resources << /Font << /F1 100 0 R >> >>", kTile));
  const Zelvarn::RedactedPages pages = Zelvarn::redact_pages_content(doc, {{0, {kOverA}}}, 1);
  const RedactPageEdits& edits = pages.edits.at(0);
  EXPECT_TRUE(pages.forms.empty());
  ASSERT_EQ(edits.copies.size(), 3u);  // Own, Borrows, then the pattern once the page is done
  EXPECT_EQ(edits.copies[0].form_number, 201);
  EXPECT_EQ(edits.copies[1].form_number, 202);
  EXPECT_EQ(edits.copies[2].form_number, 300);
  EXPECT_EQ(edits.copies[0].edits.renamed_patterns.at("P"), (std::pair<std::string, int>{"P_r1", 300}));
  EXPECT_FALSE(edits.copies[0].edits.borrows);
  EXPECT_TRUE(edits.copies[1].edits.renamed_patterns.empty());
  EXPECT_TRUE(edits.copies[1].edits.borrows);
  EXPECT_NE(edits.copies[1].content.find(" /P_r1 scn"), std::string::npos);
  EXPECT_EQ(edits.page.renamed_patterns.at("P"), (std::pair<std::string, int>{"P_r1", 300}));
  EXPECT_EQ(edits.page.replaced, (std::set<std::string>{"Own", "Borrows"}));

  // The update writes the pattern's copy before the forms' copies that name
  // it; the page's resources name it and no longer the original.
  const RedactionUpdate update = plan_redaction_update(*doc, pages.contents, pages.forms, pages.edits);
  const int first = doc->max_object_number() + 1;
  ASSERT_EQ(update.added.count(first), 1u);
  EXPECT_NE(update.added.at(first).find("/PatternType 1"), std::string::npos);
  const std::string reference = "/P_r1 " + std::to_string(first) + " 0 R";
  EXPECT_NE(update.added.at(first + 1).find(reference), std::string::npos) << update.added.at(first + 1);
  // The copy that borrows the page's name draws it, its resources as they were.
  const std::string borrowing = update.added.at(first + 2);
  EXPECT_NE(borrowing.find("/Resources << /Font << /F1 100 0 R >> >>"), std::string::npos) << borrowing;
  EXPECT_NE(borrowing.find(" /P_r1 scn"), std::string::npos) << borrowing;
  const std::string page = update.replaced.at(doc->page_objects[0]);
  EXPECT_NE(page.find("/Pattern << "), std::string::npos) << page;
  EXPECT_NE(page.find(reference), std::string::npos) << page;
  EXPECT_EQ(page.find("/P 300 0 R"), std::string::npos) << page;
}

TEST(PatternCopies, CellsPaintedInsideFormsRewrittenInPlaceAreRewrittenInPlace) {
  // A form that draws itself paints the tile; its deeper placements are
  // moved off the page, so only the first paints where it shows.
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /Pattern << /P 300 0 R >> /XObject << /Loop 200 0 R >> >>",
                                 "/Loop Do"}},
                       kFont + pattern_object(300) +
                           form_object(200, "/Resources << /Pattern << /P 300 0 R >> /XObject << /Loop 200 0 R >> >>",
                                       kTile + " 1 0 0 1 0 5000 cm /Loop Do"));
  const Zelvarn::RedactedPages pages = Zelvarn::redact_pages_content(doc, {{0, {kOverA}}}, 1);
  const RedactPageEdits& edits = pages.edits.at(0);
  EXPECT_EQ(edits.in_place_patterns, (std::set<int>{300}));
  EXPECT_TRUE(edits.copied_patterns.empty());
  EXPECT_TRUE(edits.copies.empty());
  ASSERT_EQ(pages.forms.count(300), 1u);
  EXPECT_EQ(text(pages.forms.at(300)), "BT\n /F1 10 Tf\n 10 5 Td\n[-600 <62>] TJ\nET\n");
  EXPECT_EQ(count(text(pages.forms.at(200)), " /P scn"), 1u);
}

TEST(PatternCopies, SoftMaskPlacementsGetCopiesOfTheirOwn) {
  // The group shows "ab" at (10, 5); the state is set where "a" lands under
  // the rectangle, and again 100 points lower.
  auto doc = pages_doc(
      {TestPage{"<< /ExtGState << /M << /SMask << /S /Luminosity /G 310 0 R >> >> >> >>",
                "q 1 0 0 1 100 695 cm /M gs 0 0 612 792 re f Q q 1 0 0 1 100 595 cm /M gs 0 0 612 792 re f Q"}},
      kFont + form_object(310, "/Group << /S /Transparency >> /Resources << /Font << /F1 100 0 R >> >>", kCell));
  RedactPageEdits edits;
  RewrittenFormMap forms;
  const std::string content = rewrite(*doc, edits, {kOverA}, forms);
  EXPECT_FALSE(edits.found_pattern_copies);
  EXPECT_EQ(count(content, " /M_r1 gs"), 1u) << content;
  EXPECT_EQ(count(content, " /M gs"), 1u) << content;
  EXPECT_LT(content.find(" /M_r1 gs"), content.find(" /M gs"));
  ASSERT_EQ(edits.page.added_gstates.size(), 1u);
  EXPECT_EQ(edits.page.added_gstates[0].name, "M_r1");
  EXPECT_EQ(edits.page.added_gstates[0].state, "<< /SMask << /S /Luminosity /G 310 0 R >> >>");
  EXPECT_EQ(edits.page.added_gstates[0].copy, 0u);
  EXPECT_EQ(edits.page.replaced_gstates, (std::set<std::string>{"M"}));
  EXPECT_EQ(edits.page.gstates_as_is, (std::set<std::string>{"M"}));
  ASSERT_EQ(edits.copies.size(), 1u);
  EXPECT_EQ(edits.copies[0].form_number, 310);
  EXPECT_EQ(edits.copies[0].content, "BT\n /F1 10 Tf\n 10 5 Td\n[-600 <62>] TJ\nET\n");
  EXPECT_TRUE(forms.empty());

  // Without copies the group itself is rewritten, for both placements.
  RewrittenFormMap in_place;
  const RedactMatrix m = Zelvarn::page_matrix(doc->get_page_box(0));
  EXPECT_EQ(count(text(redact_page_content(*doc, 0, {kOverA}, in_place, &m, nullptr)), " /M gs"), 2u);
  EXPECT_EQ(text(in_place.at(310)), "BT\n /F1 10 Tf\n 10 5 Td\n[-600 <62>] TJ\nET\n");
}

TEST(PatternCopies, TheUpdateIsTheSameWhateverTheThreads) {
  // Four pages paint the tile and set the mask, each under the same
  // rectangle: their copies come out alike and are shared.
  const std::string resources =
      "<< /Font << /F1 100 0 R >> /Pattern << /P 300 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 310 0 R "
      ">> >> >> >>";
  const std::string content = kTile + " q 0 g 1 0 0 1 100 695 cm /M gs 0 0 612 792 re f Q";
  auto doc = pages_doc(std::vector<TestPage>(4, TestPage{resources, content}),
                       kFont + pattern_object(300) +
                           form_object(310, "/Group << /S /Transparency >> /Resources << /Font << /F1 100 0 R >> >>",
                                       kCell));
  const Zelvarn::PageRectsMap map{{0, {kOverA}}, {1, {kOverA}}, {2, {kOverA}}, {3, {kOverA}}};
  const std::vector<uint8_t> one = Zelvarn::redacted_document_bytes(*doc, Zelvarn::redact_pages_content(doc, map, 1));
  ASSERT_FALSE(one.empty());
  for (int run = 0; run < 5; ++run) {
    EXPECT_EQ(Zelvarn::redacted_document_bytes(*doc, Zelvarn::redact_pages_content(doc, map, 4)), one);
  }
  const std::string update = text(one).substr(static_cast<size_t>(doc->size));
  EXPECT_EQ(count(update, "/PatternType 1"), 1u);
  EXPECT_EQ(count(update, "/Group << /S /Transparency >>"), 1u);
  EXPECT_EQ(count(update, "<6162>"), 0u);
  EXPECT_EQ(count(update, "<62>"), 2u);
}

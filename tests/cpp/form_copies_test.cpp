// The rewriter giving each form placement that loses glyphs its own copy:
// the names it writes, what it notes for the resources and the update, and
// forms drawn inside themselves, which are rewritten in place instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_fixture.h"
#include "page_results/display_space.h"
#include "redact/redact_page.h"
#include "redact/redact_pages.h"

using namespace ZelExtract;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
const std::string kLine = "BT /F1 10 Tf 100 700 Td (Hello secret world) Tj ET";
const RedactRect kOverSecret{137.f, 88.f, 171.f, 96.f};  // "secret" at baseline 700
const std::string kSecretHex = "<736563726574>";

std::string redact_with_copies(ZelPdfDocument& doc, int page, RewrittenFormMap& forms, RedactPageEdits& edits,
                               const std::vector<RedactRect>& rects = {kOverSecret}) {
  const RedactMatrix m = Zelvarn::page_matrix(doc.get_page_box(page));
  RedactPageOutcome outcome;
  outcome.edits = &edits;
  const std::vector<uint8_t> out = redact_page_content(doc, page, rects, forms, &m, &outcome);
  EXPECT_EQ(outcome.failure, RedactFailure::kNone);
  return std::string(out.begin(), out.end());
}

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) ++n;
  return n;
}

}  // namespace

TEST(FormCopies, OnlyThePlacementThatLostGlyphsDrawsACopy) {
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>",
                                 "/Fm Do q 1 0 0 1 0 -100 cm /Fm Do Q"}},
                       kFont + form_object(200, "", kLine));
  RewrittenFormMap forms;
  RedactPageEdits edits;
  const std::string content = redact_with_copies(*doc, 0, forms, edits);
  EXPECT_EQ(count(content, " /Fm_r1 Do"), 1u) << content;
  EXPECT_EQ(count(content, " /Fm Do"), 1u) << content;
  EXPECT_TRUE(forms.empty());
  ASSERT_EQ(edits.copies.size(), 1u);
  EXPECT_EQ(edits.copies[0].form_number, 200);
  EXPECT_EQ(edits.copies[0].content.find(kSecretHex), std::string::npos);
  EXPECT_NE(edits.copies[0].content.find("<48656C6C6F20>"), std::string::npos);
  ASSERT_EQ(edits.page.added_forms.size(), 1u);
  EXPECT_EQ(edits.page.added_forms[0], (std::pair<std::string, size_t>{"Fm_r1", 0}));
  EXPECT_EQ(edits.page.replaced, (std::set<std::string>{"Fm"}));
  EXPECT_EQ(edits.page.drawn_as_is, (std::set<std::string>{"Fm"}));

  // Without copies the form itself is rewritten, for both placements.
  RewrittenFormMap in_place;
  const RedactMatrix m = Zelvarn::page_matrix(doc->get_page_box(0));
  const std::vector<uint8_t> old = redact_page_content(*doc, 0, {kOverSecret}, in_place, &m, nullptr);
  EXPECT_EQ(count(std::string(old.begin(), old.end()), " /Fm Do"), 2u);
  ASSERT_EQ(in_place.count(200), 1u);
  EXPECT_EQ(std::string(in_place[200].begin(), in_place[200].end()).find(kSecretHex), std::string::npos);
}

TEST(FormCopies, NestedCopiesAreNamedWhereTheNameWasFound) {
  // The outer form lists the inner one itself (Out1), or leaves it to the
  // page's resources (Out2, whose resources list fonts only).
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Out1 201 0 R /Out2 202 0 R /In 203 0 R >> >>",
                "/Out1 Do q 1 0 0 1 0 -100 cm /Out2 Do Q"}},
      kFont + form_object(201, "/Resources << /Font << /F1 100 0 R >> /XObject << /In 203 0 R >> >>", "/In Do") +
          form_object(202, "/Resources << /Font << /F1 100 0 R >> >>", "/In Do") + form_object(203, "", kLine));
  const RedactRect over_both{137.f, 88.f, 171.f, 196.f};
  RewrittenFormMap forms;
  RedactPageEdits edits;
  const std::string content = redact_with_copies(*doc, 0, forms, edits, {over_both});
  EXPECT_NE(content.find(" /Out1_r1 Do"), std::string::npos) << content;
  EXPECT_NE(content.find(" /Out2_r1 Do"), std::string::npos) << content;
  ASSERT_EQ(edits.copies.size(), 4u);  // In for Out1, Out1, In for Out2, Out2
  EXPECT_EQ(edits.copies[0].form_number, 203);
  EXPECT_EQ(edits.copies[1].form_number, 201);
  EXPECT_EQ(edits.copies[2].form_number, 203);
  EXPECT_EQ(edits.copies[3].form_number, 202);
  // Out1's copy names its inner copy in its own resources...
  EXPECT_EQ(edits.copies[1].edits.added_forms, (std::vector<std::pair<std::string, size_t>>{{"In_r1", 0}}));
  EXPECT_FALSE(edits.copies[1].edits.borrows);
  EXPECT_NE(edits.copies[1].content.find(" /In_r1 Do"), std::string::npos);
  // ...Out2's in the page's, where the name was found.
  EXPECT_TRUE(edits.copies[3].edits.added_forms.empty());
  EXPECT_TRUE(edits.copies[3].edits.borrows);
  EXPECT_NE(edits.copies[3].content.find(" /In_r1 Do"), std::string::npos);
  EXPECT_EQ(edits.page.added_forms,
            (std::vector<std::pair<std::string, size_t>>{{"Out1_r1", 1}, {"In_r1", 2}, {"Out2_r1", 3}}));
}

TEST(FormCopies, FormsDrawnInsideThemselvesAreRewrittenInPlace) {
  auto doc = pages_doc({TestPage{"<< /Font << /F1 100 0 R >> /XObject << /Loop 200 0 R >> >>", "/Loop Do"}},
                       kFont + form_object(200, "/Resources << /Font << /F1 100 0 R >> /XObject << /Loop 200 0 R >> >>",
                                           kLine + " 1 0 0 1 0 -20 cm /Loop Do"));
  RewrittenFormMap forms;
  RedactPageEdits edits;
  redact_with_copies(*doc, 0, forms, edits);
  EXPECT_TRUE(edits.found_recursive);
  EXPECT_EQ(edits.recursive_forms, (std::set<int>{200}));

  // The whole call rewrites the page again knowing it: the form in place.
  const Zelvarn::RedactedPages pages = Zelvarn::redact_pages_content(doc, {{0, {kOverSecret}}}, 1);
  ASSERT_EQ(pages.forms.count(200), 1u);
  EXPECT_EQ(std::string(pages.forms.at(200).begin(), pages.forms.at(200).end()).find(kSecretHex), std::string::npos);
  EXPECT_TRUE(pages.edits.at(0).copies.empty());
  EXPECT_NE(std::string(pages.contents.at(0).begin(), pages.contents.at(0).end()).find(" /Loop Do"),
            std::string::npos);
}

TEST(FormCopies, MarkedContentThatLostAGlyphIsNoted) {
  auto doc = pages_doc(
      {TestPage{"<< /Font << /F1 100 0 R >> /Properties << /P0 300 0 R >> >>",
                "/Span /P0 BDC " + kLine + " EMC /Span << /MCID 4 /ActualText (x) >> BDC " + kLine +
                    " EMC /Span << /MCID 5 >> BDC BT /F1 10 Tf 100 500 Td (kept) Tj ET EMC"}},
      kFont + "300 0 obj\n<< /ActualText (Hello secret world) /MCID 3 >>\nendobj\n");
  RewrittenFormMap forms;
  RedactPageEdits edits;
  const std::string content = redact_with_copies(*doc, 0, forms, edits);
  // The named list is cleaned by the update, so the sequence keeps it.
  EXPECT_NE(content.find(" /Span /P0 BDC"), std::string::npos) << content;
  EXPECT_EQ(content.find("/ActualText"), std::string::npos) << content;
  EXPECT_EQ(edits.page.tainted_properties, (std::set<std::string>{"P0"}));
  EXPECT_EQ(edits.page.tainted_mcids, (std::set<int>{3, 4}));
}

// Scrubbing the streams a redaction update supersedes, in the copied bytes
// of the document and in earlier revisions of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact/redact_pages.h"
#include "content_fixture.h"
#include "pdf/incremental_writer.h"
#include "redact/revisions/superseded_streams.h"
#include "revision_fixture.h"
#include "pdf/revisions.h"
#include "pdf/dict_text.h"

using namespace ZelExtract;
using zeltest::as_text;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// Courier gives every glyph the same advance, 0.6 em or 6 units at size 10, which is what makes
// the rectangle coordinates predictable.
const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
// These resources name the font and the form 200, so any page using them may draw the form.
const std::string kResources = "<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>";
// "secret" at glyphs 6..11 of a Courier 10 line at x 100, baseline 700.
const std::array<float, 4> kOverSecret{137.f, 88.f, 171.f, 96.f};

// kOverSecret rests on this layout: glyph 6 starts at 100 + 6 * 6 = 136 and glyph 11 ends at 172,
// so 137..171 lies inside "secret"; its y range 88..96 straddles 92, the baseline 700 measured
// down from the top of the 792-high page.
std::string line(const std::string& words) { return "BT /F1 10 Tf 100 700 Td (" + words + ") Tj ET"; }

// Runs the redaction over the page-to-rectangles map and returns the full output, the original
// bytes followed by whatever the redaction appends, as text.
std::string redacted(const std::shared_ptr<ZelPdfDocument>& doc, const Zelvarn::PageRectsMap& map) {
  return as_text(Zelvarn::redacted_document_bytes(*doc, Zelvarn::redact_pages_content(doc, map, 1)));
}

// Restarts the search one byte after each hit, so overlapping matches are counted too.
size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) ++n;
  return n;
}

}  // namespace

TEST(SupersededStreams, OldContentAndFormDataBecomeWhiteSpace) {
  // Page 0 draws the form once, and a rectangle covers a word of it: the
  // placement draws a copy, and the form, drawn nowhere else, goes.
  auto doc = pages_doc({TestPage{kResources, line("Hello secret world") + " /Fm Do"},
                        TestPage{"<< /Font << /F1 100 0 R >> >>", line("other secret page")}},
                       kFont + form_object(200, "", "BT /F1 10 Tf 100 600 Td (form secret text) Tj ET"));
  // The input bytes are copied before redacting, so the output can be compared with them byte by
  // byte.
  const std::string input = as_text(std::vector<uint8_t>(doc->data, doc->data + doc->size));
  // The form draws its line at baseline 600, so y is 792 - 600 = 192 with the same ±4; "secret"
  // starts one glyph earlier in "form secret text", hence the 6 units shifted off x.
  const std::array<float, 4> over_form_secret{kOverSecret[0] - 6.f, 188.f, kOverSecret[2] - 6.f, 196.f};
  const std::string out = redacted(doc, {{0, {kOverSecret, over_form_secret}}});
  // The output must be longer than the input because the redaction appends an update after the
  // original bytes.
  ASSERT_GT(out.size(), input.size());
  // Same length and every offset in place: only stream data changed.
  const std::string prefix = out.substr(0, input.size());
  EXPECT_EQ(prefix.size(), input.size());
  EXPECT_EQ(prefix.find("Hello secret world"), std::string::npos);
  EXPECT_EQ(prefix.find("form secret text"), std::string::npos);
  EXPECT_NE(prefix.find("other secret page"), std::string::npos);  // page 1 was not redacted
  // Every byte that differs from the input must be a space, so old stream data is blanked in place
  // and no offset shifts.
  for (size_t i = 0; i < input.size(); ++i) {
    if (prefix[i] != input[i]) {
      ASSERT_EQ(prefix[i], ' ') << i;
    }
  }
  // The search starts at object 11's header, so a matching run of spaces elsewhere is not taken
  // for it.
  const size_t stream = prefix.find("11 0 obj\n<< /Length ");
  ASSERT_NE(stream, std::string::npos);
  // The 7 extra spaces cover " /Fm Do", so page 0's whole stream data is blanked while the stream
  // keyword, its newline and endstream stay.
  EXPECT_NE(prefix.find("stream\n" + std::string(line("Hello secret world").size() + 7, ' ') + "\nendstream", stream),
            std::string::npos);
  auto reopened = open_document_bytes(std::vector<uint8_t>(out.begin(), out.end()));
  EXPECT_EQ(reopened->get_page_count(), 2);
}

TEST(SupersededStreams, ContentStillDrawnByAnotherPageStays) {
  // Both pages draw object 11.
  std::string text = zeltest::pages_pdf_text({TestPage{kResources, line("Hello secret world")},
                                              TestPage{kResources, "q Q"}},
                                             kFont + form_object(200, "", "q Q"));
  // The second page's dictionary text as the fixture writes it; its /Contents 13 0 R is swapped
  // for 11 0 R so both pages draw the same stream.
  const std::string second_page = "12 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                                  kResources + " /Contents 13 0 R >>";
  const size_t at = text.find(second_page);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, second_page.size(), std::string(second_page).replace(second_page.find("13 0 R"), 6, "11 0 R"));
  auto doc = open_document_bytes(zeltest::to_bytes(text));
  // Redacting only page 0 must leave object 11 intact, since page 1 still draws it.
  EXPECT_NE(redacted(doc, {{0, {kOverSecret}}}).substr(0, text.size()).find("Hello secret world"), std::string::npos);
  // Listing page 1 as well, even with no rectangles, lets the old object 11 be blanked.
  EXPECT_EQ(redacted(doc, {{0, {kOverSecret}}, {1, {}}}).substr(0, text.size()).find("Hello secret world"),
            std::string::npos);
}

namespace {

// extra goes just before /Length, so it must end in a space; the /Length is the exact size of
// data.
std::string stream_object(int number, const std::string& extra, const std::string& data) {
  return std::to_string(number) + " 0 obj\n<< " + extra + "/Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

}  // namespace

TEST(SupersededStreams, EarlierRevisionsAreScrubbedToo) {
  // Revision 1: page 0 draws object 11. Revision 2 rewrites object 11.
  // Revision 3 points the page at a new object 150, leaving 11 behind.
  auto first = pages_doc({TestPage{kResources, line("Hello secret one")}}, kFont + form_object(200, "", "q Q"));
  // replaced holds objects already in the file under the same number, added holds new ones; both
  // maps carry full object text.
  ObjectTextMap replaced, added;
  replaced[11] = stream_object(11, "", line("Hello secret two"));
  // Revision 2 replaces object 11 with a second secret line, so the file now holds two copies of
  // object 11.
  const std::vector<uint8_t> two = build_incremental_update_with_objects(*first, replaced, added);
  ASSERT_FALSE(two.empty());
  auto second = open_document_bytes(two);
  replaced.clear();
  std::string page = second->get_object(10).dict_text;
  // "/Contents 11 0 R" is 16 characters long, the length being replaced.
  page.replace(page.find("/Contents 11 0 R"), 16, "/Contents 150 0 R");
  replaced[10] = "10 0 obj\n" + page + "\nendobj\n";
  added[150] = stream_object(150, "", line("Hello secret three"));
  // A live stream that quotes an object of the same number: no object of
  // the file, left alone.
  added[151] = stream_object(151, "/Type /EmbeddedFile ",
                             "x\n150 0 obj\n<< /Length 5 >>\nstream\nkeep!\nendstream\nendobj\n");
  // Revision 3 points the page at object 150, so neither copy of object 11 is read any longer.
  const std::vector<uint8_t> three = build_incremental_update_with_objects(*second, replaced, added);
  ASSERT_FALSE(three.empty());
  auto doc = open_document_bytes(three);
  const std::string before = as_text(three);
  // One "secret" per revision: the old object 11, its rewrite, and object 150.
  EXPECT_EQ(count(before, "secret"), 3u);

  const std::string out = redacted(doc, {{0, {kOverSecret}}});
  const std::string prefix = out.substr(0, before.size());
  EXPECT_EQ(count(prefix, "secret"), 0u) << prefix;
  // Object 151's data quotes a header of object 150, but it is an embedded file that stays, so the
  // quoted "keep!" must survive.
  EXPECT_NE(prefix.find("keep!"), std::string::npos);
  EXPECT_EQ(count(out, "secret"), 0u);
}

// Object 200 is both page 0's contents and the form page 1 draws.
TEST(SupersededStreams, ContentThatIsAlsoSomethingElseStays) {
  // Page 0's content is a form XObject that page 1 draws.
  std::string text = zeltest::pages_pdf_text({TestPage{kResources, "q Q"}, TestPage{kResources, "/Fm Do"}},
                                             kFont + form_object(200, "", line("Hello secret world")));
  const std::string contents = "/Contents 11 0 R";
  text.replace(text.find(contents), contents.size(), "/Contents 200 0 R");
  auto doc = open_document_bytes(zeltest::to_bytes(text));
  // Because the stream is still used as a form, redacting page 0, even with a tiny rectangle, must
  // not blank it in the copied bytes.
  const std::string out = redacted(doc, {{0, {{0.f, 0.f, 1.f, 1.f}}}});
  EXPECT_NE(out.substr(0, text.size()).find("Hello secret world"), std::string::npos);
}

namespace {

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
// extra adds keys to the page, such as /StructParents; the font resource is always object 100.
std::string page_dict(const std::string& contents, const std::string& extra = "") {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 100 0 R >> >> "
         "/Contents " + contents + " " + extra + " >>";
}
// The /Length is computed from the text, so the stream body matches its stated size.
std::string content_stream(const std::string& text) {
  return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}
const std::string kFontBody = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";

}  // namespace

TEST(SupersededStreams, ObjectStreamsHoldingOldReplacementTextAreBlankedAndTheirObjectsWrittenAnew) {
  // The structure element with the replacement text shares an object stream
  // with the page tree and other elements the newest revision still reads.
  std::string file;
  // size is passed in and updated by append_section, so each later section continues the
  // numbering.
  int size = 1;
  const std::string content = "/Span << /MCID 0 >> BDC " + line("Hello secret world") + " EMC";
  // The second list names the objects packed into one object stream: the catalog, the page tree
  // and all three structure objects.
  zeltest::append_section(
      file,
      {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"}, {2, kPages},
       {4, page_dict("5 0 R", "/StructParents 0")}, {5, content_stream(content)}, {100, kFontBody},
       {10, "<< /Type /StructTreeRoot /K 11 0 R /ParentTree << /Nums [0 [11 0 R]] >> >>"},
       {11, "<< /Type /StructElem /S /Span /P 10 0 R /Pg 4 0 R /K 0 /ActualText (Hello secret world) >>"},
       {12, "<< /Type /StructElem /S /Note /Alt (kept alternate) >>"}},
      {1, 2, 10, 11, 12}, "stream", size);
  auto doc = open_document_bytes(zeltest::to_bytes(file));
  ASSERT_EQ(doc->get_page_count(), 1);
  const std::string out = redacted(doc, {{0, {kOverSecret}}});
  const std::string prefix = out.substr(0, file.size());
  EXPECT_EQ(count(prefix, "secret"), 0u);
  // No "ObjStm" is left in the copied bytes, so the object stream must have been blanked as a
  // whole.
  EXPECT_EQ(count(prefix, "ObjStm"), 0u);  // the object stream is a plain stream of white space now
  EXPECT_EQ(count(out, "secret"), 0u);
  // The reopened file must still find objects 10, 11 and 12 through the appended update; 11 keeps
  // /S /Span and loses its /ActualText.
  auto reopened = open_document_bytes(std::vector<uint8_t>(out.begin(), out.end()));
  ASSERT_EQ(reopened->get_page_count(), 1);
  EXPECT_NE(reopened->get_object(12).dict_text.find("(kept alternate)"), std::string::npos);
  EXPECT_NE(reopened->get_object(11).dict_text.find("/S /Span"), std::string::npos);
  EXPECT_EQ(reopened->get_object(11).dict_text.find("ActualText"), std::string::npos);
  EXPECT_NE(reopened->get_object(10).dict_text.find("/ParentTree"), std::string::npos);
  // The structural check runs only when qpdf is available, and must then exit with status 0.
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(std::vector<uint8_t>(out.begin(), out.end())), 0);
  }
}

TEST(SupersededStreams, CrossReferenceStreamsAreNeverScrubbed) {
  // Revision 2 is a cross-reference stream that took the number of the old
  // content stream (5): the old copy goes, the section stays.
  std::string file;
  int size = 1;
  zeltest::append_section(file,
                          {{1, kCatalog}, {2, kPages}, {4, page_dict("5 0 R")},
                           {5, content_stream(line("Hello secret world"))}, {100, kFontBody}},
                          {}, "table", size);
  const std::string new_content = content_stream(line("Hello secret again"));
  // Setting size to 5 makes the next section's cross-reference stream take number 5, the number of
  // the old content stream.
  size = 5;  // the next section's cross-reference stream is numbered 5
  std::string second = file;
  zeltest::append_section(second, {{4, page_dict("3 0 R")}, {3, new_content}}, {}, "stream", size);
  auto doc = open_document_bytes(zeltest::to_bytes(second));
  ASSERT_EQ(doc->get_page_count(), 1);
  // Object 5 must now resolve to the cross-reference stream; the scrub may blank the old content
  // copy but must leave this section readable.
  ASSERT_NE(doc->get_object(5).dict_text.find("/XRef"), std::string::npos);
  const std::string out = redacted(doc, {{0, {kOverSecret}}});
  EXPECT_EQ(count(out, "secret"), 0u);
  auto reopened = open_document_bytes(std::vector<uint8_t>(out.begin(), out.end()));
  ASSERT_EQ(reopened->get_page_count(), 1);
  EXPECT_EQ(as_text(reopened->get_page_content(0)).find("<736563726574>"), std::string::npos);
  EXPECT_NE(reopened->get_object(100).dict_text.find("/Courier"), std::string::npos);
}

TEST(SupersededStreams, PastTheRevisionBoundEveryUnusedStreamGoes) {
  // The page's first content lies more revisions back than are followed:
  // every stream the newest revision does not use is blanked, no
  // cross-reference stream among them, and nothing it uses.
  std::string file;
  int size = 1;
  zeltest::append_section(file,
                          {{1, kCatalog}, {2, kPages}, {4, page_dict("5 0 R")},
                           {5, content_stream(line("Hello secret first"))}, {100, kFontBody},
                           {300, content_stream("unused image bytes")}},
                          {}, "stream", size);
  zeltest::append_section(file, {{4, page_dict("6 0 R")}, {6, content_stream(line("Hello secret page!"))}}, {}, "table",
                          size);
  // Each filler section rewrites object 7, kMaxRevisions times in all, pushing the page's first
  // content further back than the revisions that are followed.
  for (size_t i = 0; i < kMaxRevisions; ++i) zeltest::append_section(file, {{7, "(r" + std::to_string(i) + ")"}}, {}, "table", size);
  auto doc = open_document_bytes(zeltest::to_bytes(file));
  ASSERT_EQ(doc->get_page_count(), 1);
  const std::string out = redacted(doc, {{0, {kOverSecret}}});
  EXPECT_EQ(count(out, "secret"), 0u);
  // Object 300 is never drawn by any page, so it is blanked like the superseded content.
  EXPECT_EQ(count(out, "unused image bytes"), 0u);
  auto reopened = open_document_bytes(std::vector<uint8_t>(out.begin(), out.end()));
  ASSERT_EQ(reopened->get_page_count(), 1);
  EXPECT_NE(reopened->get_object(100).dict_text.find("/Courier"), std::string::npos);
  // Object 7 must hold the last filler's text, so the newest revision is still the one read after
  // the scrub.
  EXPECT_EQ(trim_space(reopened->get_object(7).body_text), "(r" + std::to_string(kMaxRevisions - 1) + ")");
}

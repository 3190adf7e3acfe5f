// Scrubbing the streams a redaction update supersedes, in the copied bytes
// of the document and in earlier revisions of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact/redact_pages.h"
#include "content_fixture.h"
#include "pdf/incremental_writer.h"
#include "redact/superseded_streams.h"

using namespace ZelExtract;
using zeltest::as_text;
using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

const std::string kFont = "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
const std::string kResources = "<< /Font << /F1 100 0 R >> /XObject << /Fm 200 0 R >> >>";
// "secret" at glyphs 6..11 of a Courier 10 line at x 100, baseline 700.
const std::array<float, 4> kOverSecret{137.f, 88.f, 171.f, 96.f};

std::string line(const std::string& words) { return "BT /F1 10 Tf 100 700 Td (" + words + ") Tj ET"; }

std::string redacted(const std::shared_ptr<ZelPdfDocument>& doc, const Zelvarn::PageRectsMap& map) {
  return as_text(Zelvarn::redacted_document_bytes(*doc, Zelvarn::redact_pages_content(doc, map, 1)));
}

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) ++n;
  return n;
}

}  // namespace

TEST(SupersededStreams, OldContentAndFormDataBecomeWhiteSpace) {
  auto doc = pages_doc({TestPage{kResources, line("Hello secret world") + " /Fm Do"},
                        TestPage{kResources, line("other secret page")}},
                       kFont + form_object(200, "", "BT /F1 10 Tf 100 600 Td (form secret text) Tj ET"));
  const std::string input = as_text(std::vector<uint8_t>(doc->data, doc->data + doc->size));
  const std::string out = redacted(doc, {{0, {kOverSecret}}});
  ASSERT_GT(out.size(), input.size());
  // Same length and every offset in place: only stream data changed.
  const std::string prefix = out.substr(0, input.size());
  EXPECT_EQ(prefix.size(), input.size());
  EXPECT_EQ(prefix.find("Hello secret world"), std::string::npos);
  EXPECT_EQ(prefix.find("form secret text"), std::string::npos);
  EXPECT_NE(prefix.find("other secret page"), std::string::npos);  // page 1 was not redacted
  for (size_t i = 0; i < input.size(); ++i) {
    if (prefix[i] != input[i]) {
      ASSERT_EQ(prefix[i], ' ') << i;
    }
  }
  const size_t stream = prefix.find("11 0 obj\n<< /Length ");
  ASSERT_NE(stream, std::string::npos);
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
  const std::string second_page = "12 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                                  kResources + " /Contents 13 0 R >>";
  const size_t at = text.find(second_page);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, second_page.size(), std::string(second_page).replace(second_page.find("13 0 R"), 6, "11 0 R"));
  auto doc = open_document_bytes(zeltest::to_bytes(text));
  EXPECT_NE(redacted(doc, {{0, {kOverSecret}}}).substr(0, text.size()).find("Hello secret world"), std::string::npos);
  EXPECT_EQ(redacted(doc, {{0, {kOverSecret}}, {1, {}}}).substr(0, text.size()).find("Hello secret world"),
            std::string::npos);
}

namespace {

std::string stream_object(int number, const std::string& extra, const std::string& data) {
  return std::to_string(number) + " 0 obj\n<< " + extra + "/Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

}  // namespace

TEST(SupersededStreams, EarlierRevisionsAreScrubbedToo) {
  // Revision 1: page 0 draws object 11. Revision 2 rewrites object 11.
  // Revision 3 points the page at a new object 150, leaving 11 behind.
  auto first = pages_doc({TestPage{kResources, line("Hello secret one")}}, kFont + form_object(200, "", "q Q"));
  ObjectTextMap replaced, added;
  replaced[11] = stream_object(11, "", line("Hello secret two"));
  const std::vector<uint8_t> two = build_incremental_update_with_objects(*first, replaced, added);
  ASSERT_FALSE(two.empty());
  auto second = open_document_bytes(two);
  replaced.clear();
  std::string page = second->get_object(10).dict_text;
  page.replace(page.find("/Contents 11 0 R"), 16, "/Contents 150 0 R");
  replaced[10] = "10 0 obj\n" + page + "\nendobj\n";
  added[150] = stream_object(150, "", line("Hello secret three"));
  // A live stream that quotes an object of the same number: no object of
  // the file, left alone.
  added[151] = stream_object(151, "/Type /EmbeddedFile ",
                             "x\n150 0 obj\n<< /Length 5 >>\nstream\nkeep!\nendstream\nendobj\n");
  const std::vector<uint8_t> three = build_incremental_update_with_objects(*second, replaced, added);
  ASSERT_FALSE(three.empty());
  auto doc = open_document_bytes(three);
  const std::string before = as_text(three);
  EXPECT_EQ(count(before, "secret"), 3u);

  const std::string out = redacted(doc, {{0, {kOverSecret}}});
  const std::string prefix = out.substr(0, before.size());
  EXPECT_EQ(count(prefix, "secret"), 0u) << prefix;
  EXPECT_NE(prefix.find("keep!"), std::string::npos);
  EXPECT_EQ(count(out, "secret"), 0u);
}

TEST(SupersededStreams, ContentThatIsAlsoSomethingElseStays) {
  // Page 0's content is a form XObject that page 1 draws.
  std::string text = zeltest::pages_pdf_text({TestPage{kResources, "q Q"}, TestPage{kResources, "/Fm Do"}},
                                             kFont + form_object(200, "", line("Hello secret world")));
  const std::string contents = "/Contents 11 0 R";
  text.replace(text.find(contents), contents.size(), "/Contents 200 0 R");
  auto doc = open_document_bytes(zeltest::to_bytes(text));
  const std::string out = redacted(doc, {{0, {{0.f, 0.f, 1.f, 1.f}}}});
  EXPECT_NE(out.substr(0, text.size()).find("Hello secret world"), std::string::npos);
}

// A page's text does not depend on which pages were read before it, nor on
// how many threads read the document: fonts that one page draws directly and
// another through a form XObject give the same values whichever meets them
// first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "page_results/page_extraction.h"
#include "page_results/page_json.h"
#include "page_results/page_text_results.h"
#include "content_fixture.h"

using zeltest::form_object;
using zeltest::pages_doc;
using zeltest::TestPage;

namespace {

// Three fonts whose values a form used to work out differently from a page:
// a bold font by its descriptor (/FontWeight, /Flags), a CID font whose
// dictionary reads as composite only by its /Encoding, and a vertical
// Type0 font with /W2 metrics.
const char* kFonts = "/F1 100 0 R /F2 103 0 R /F3 105 0 R";
const std::string kFontObjects =
    "100 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Palatino-Roman /FontDescriptor 101 0 R >>\nendobj\n"
    "101 0 obj\n<< /Type /FontDescriptor /FontName /Palatino-Roman /Flags 262178 /FontWeight 700"
    " /Ascent 733 /Descent -276 >>\nendobj\n"
    "103 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /Encoding /Identity-H"
    " /ToUnicode 104 0 R >>\nendobj\n"
    "104 0 obj\n<< /Length # >>\nstream\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "3 beginbfchar <0041> <0041> <0042> <0042> <0043> <0043> endbfchar\n"
    "endstream\nendobj\n"
    "105 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Column /Encoding /Identity-V"
    " /DescendantFonts [106 0 R] /ToUnicode 104 0 R >>\nendobj\n"
    "106 0 obj\n<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Column /DW 1000"
    " /W2 [65 [-800 400 700]] >>\nendobj\n";
const char* kText =
    "BT /F1 12 Tf 72 700 Td (Bold by its descriptor) Tj /F2 12 Tf 0 -20 Td <004100420043> Tj"
    " /F3 12 Tf 300 0 Td <0041004200410042> Tj ET";

// Ten pages: even pages draw the text through a form, odd pages directly.
std::shared_ptr<ZelExtract::ZelPdfDocument> mixed_doc() {
  const std::string form_resources = std::string("<< /Font << ") + kFonts + " >> >>";
  std::vector<TestPage> pages;
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0) {
      pages.push_back(TestPage{"<< /XObject << /Fm0 110 0 R >> >>", "/Fm0 Do"});
    } else {
      pages.push_back(TestPage{form_resources, kText});
    }
  }
  return pages_doc(pages, kFontObjects + form_object(110, "/Resources " + form_resources, kText));
}

std::string page_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc, int page) {
  return Zelvarn::page_json_text(Zelvarn::extract_page(doc, page), page, true, false);
}

// What every page gives when it is the only page read from a fresh document.
std::vector<std::string> pages_read_alone() {
  std::vector<std::string> alone;
  for (int i = 0; i < 10; ++i) alone.push_back(page_json(mixed_doc(), i));
  return alone;
}

// The page text without its "page_num", which is all that may differ
// between a page drawn through the form and one drawn directly.
std::string without_page_number(const std::string& json) {
  const size_t at = json.find(",\"page_num\":");
  return json.substr(0, at);
}

}  // namespace

TEST(ExtractionOrder, PageReadAloneEqualsPageReadAfterAllOthers) {
  const std::vector<std::string> alone = pages_read_alone();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    auto doc = mixed_doc();
    for (int j = 0; j < 10; ++j) {
      if (j != i) page_json(doc, j);
    }
    EXPECT_EQ(page_json(doc, i), alone[static_cast<size_t>(i)]);
  }
  // A font gives the same characters drawn through a form or directly.
  EXPECT_EQ(without_page_number(alone[0]), without_page_number(alone[1]));
  // The descriptor makes the font bold (span flags 4 serif + 16 bold), and
  // the CID font reads its codes two bytes at a time.
  EXPECT_NE(alone[0].find("\"flags\":20,\"font\":\"Palatino-Roman\""), std::string::npos);
  EXPECT_NE(alone[0].find("\"text\":\"ABC\""), std::string::npos);
}

TEST(ExtractionOrder, WholeDocumentIsTheSameOnOneAndOnEightThreads) {
  const std::vector<std::string> alone = pages_read_alone();
  std::string expected = "[";
  for (size_t i = 0; i < alone.size(); ++i) expected += (i ? "," : "") + alone[i];
  expected += "]";

  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    // One thread, the pages in reverse order.
    {
      auto doc = mixed_doc();
      std::vector<std::string> slots(10);
      std::thread([&] {
        for (int i = 9; i >= 0; --i) slots[static_cast<size_t>(i)] = page_json(doc, i);
      }).join();
      EXPECT_EQ(slots, alone);
    }
    // Eight threads released together, each taking the next page.
    {
      auto doc = mixed_doc();
      std::vector<std::string> slots(10);
      std::atomic<int> next{0};
      std::atomic<bool> go{false};
      std::vector<std::thread> workers;
      for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
          while (!go.load()) std::this_thread::yield();
          for (int i = next++; i < 10; i = next++) slots[static_cast<size_t>(i)] = page_json(doc, i);
        });
      }
      go.store(true);
      for (std::thread& worker : workers) worker.join();
      EXPECT_EQ(slots, alone);
    }
    // The whole-document road itself.
    EXPECT_EQ(Zelvarn::all_pages_json(mixed_doc(), true, false), expected);
  }
}

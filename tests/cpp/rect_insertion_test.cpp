// Rectangle insertion: content written byte for byte, colours clamped, the
// page's old content wrapped, the update valid for our reader and for qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "insert_text/insert_call_checks.h"
#include "insert_text/insert_matrix.h"
#include "insert_text/rect_insertion.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::as_text;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// Page 0 (object 3, generation 2) draws through a single stream; page 1 is
// turned by /Rotate 90 and names its content in an inline array; page 2
// shares the content array object 7 with page 3.
const char* kPages =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 2 R 5 0 R 6 0 R 8 0 R] /Count 4 /MediaBox [0 0 612 792] >>\nendobj\n"
    "3 2 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length # >>\nstream\n1 0 0 rg 0 0 10 10 re f\nendstream\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents [4 0 R] >>\nendobj\n"
    "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>\nendobj\n"
    "7 0 obj\n[4 0 R]\nendobj\n"
    "8 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 9 /Root 1 0 R /ID [<0A> <0B>] >>\nstartxref\n#\n%%EOF\n";

// The fixture with object 3's cross-reference row carrying its generation.
std::string pages_pdf() {
  // build_pdf writes object 3's cross-reference row with generation 00000, which does not match
  // the "3 2 obj" header; this finds that row by object 3's offset and swaps its generation field
  // for 00002.
  std::string text = build_pdf(kPages);
  char row[32];
  // The offset is zero-padded to ten digits, so an object at byte 123 gives "0000000123 00000 n".
  // The first 11 characters (offset and space) are kept on the next line.
  std::snprintf(row, sizeof(row), "%010zu 00000 n", text.find("3 2 obj"));
  text.replace(text.find(row), std::string(row).size(), std::string(row).substr(0, 11) + "00002 n");
  return text;
}

RectInsertRequest rect(float x0, float y0, float x1, float y1, int r = 0, int g = 0, int b = 0) {
  return RectInsertRequest{x0, y0, x1, y1, r, g, b};
}

// Builds one cross-reference entry of exactly 20 bytes (10 + 1 + 5 + " n \n"), which lets the
// tests compose the expected update byte for byte.
std::string row(size_t offset, int generation) {
  char text[32];
  std::snprintf(text, sizeof(text), "%010zu %05d n \n", offset, generation);
  return text;
}

// Each test gets a fresh copy of the four-page fixture, opened from its bytes; report holds what
// the last insert call printed.
class RectInsertion : public ::testing::Test {
 protected:
  std::string original = pages_pdf();
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc = ZelExtract::open_document_bytes(to_bytes(original));
  std::string report;

  // Captures standard output around the call. On an exception the capture is still collected into
  // report before rethrowing, so the capture is ended and later tests can read what was printed.
  std::vector<uint8_t> insert(const RectRequestMap& requests, const InsertProgress& progress = {}) {
    testing::internal::CaptureStdout();
    std::vector<uint8_t> image;
    try {
      image = insert_rects_to_pages(doc, requests, progress);
    } catch (...) {
      report = testing::internal::GetCapturedStdout();
      throw;
    }
    report = testing::internal::GetCapturedStdout();
    return image;
  }
};

}  // namespace

// The update is appended after the untouched original bytes. Only page object 3 is rewritten, and
// new objects are numbered from the old /Size of 9.
TEST_F(RectInsertion, OnePageIsByteExact) {
  const std::vector<uint8_t> image = insert({{0, {rect(100, 100, 200, 150)}}});
  const std::string out = as_text(image);
  ASSERT_EQ(out.compare(0, original.size(), original), 0);
  // The page's single stream reference becomes an array: wrapper 9 (q), old content 4, wrapper 10
  // (Q), then the new drawing 11.
  const std::string page = "3 2 obj\n<< /Type /Page /Parent 2 0 R /Contents [ 9 0 R 4 0 R 10 0 R 11 0 R ] >>\nendobj\n";
  const std::string q = "9 0 obj\n<< /Length 3 >>\nstream\n\nq\n\nendstream\nendobj\n";
  const std::string big_q = "10 0 obj\n<< /Length 3 >>\nstream\n\nQ\n\nendstream\nendobj\n";
  // The length is 57 = 21 ("0.000 0.000 0.000 rg\n") + 34 (the re line) + 2 ("f\n"). The display
  // box (100,100)-(200,150) on a 792-high page becomes user x 100, y 792 - 150 = 642, width 100,
  // height 50.
  const std::string content =
      "11 0 obj\n<< /Length 57 >>\nstream\n0.000 0.000 0.000 rg\n100.000 642.000 100.000 50.000 re\nf\n"
      "\nendstream\nendobj\n";
  const size_t at = original.size();
  // The new xref section starts right after the four appended objects. Its offset is what the
  // trailer's startxref must name.
  const size_t xref = at + page.size() + q.size() + big_q.size() + content.size();
  // Two subsections: "3 1" for the rewritten page, keeping its generation 2, and "9 3" for the new
  // objects. /Prev chains to the original cross-reference, /Size grows to 12, and /ID is carried
  // over unchanged.
  const std::string expected = page + q + big_q + content + "xref\n3 1\n" + row(at, 2) + "9 3\n" +
                               row(at + page.size(), 0) + row(at + page.size() + q.size(), 0) +
                               row(at + page.size() + q.size() + big_q.size(), 0) +
                               "trailer\n<< /Size 12 /Root 1 0 R /Prev " +
                               std::to_string(ZelExtract::find_startxref(original)) +
                               " /ID [<0A> <0B>] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(out.substr(at), expected);

  auto reopened = ZelExtract::open_document_bytes(image);
  // The reader joins the streams in array order. The old content's red fill sits between q and Q,
  // so it cannot colour the black rectangle drawn after it.
  EXPECT_EQ(as_text(reopened->get_page_content(0)),
            "\nq\n\n1 0 0 rg 0 0 10 10 re f\n\nQ\n\n0.000 0.000 0.000 rg\n100.000 642.000 100.000 50.000 re\nf\n\n");
  // qpdf is an outside tool, so its validation runs only where it is installed.
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(image), 0);
  }
}

TEST_F(RectInsertion, ColoursAreClampedAndCornersMayComeInAnyOrder) {
  // The inverse of the page's insert matrix takes display coordinates into user space, as
  // insert_rects_to_pages does for page 0.
  const std::string a = rect_page_content({rect(100, 100, 200, 150, 300, -5, 128)},
                                          invert_matrix(page_insert_matrix(doc->get_page_box(0))));
  // Channels are clamped to 0..255 and divided by 255: 300 gives 1.000, -5 gives 0.000, and
  // 128/255 = 0.50196 gives 0.502.
  EXPECT_EQ(a, "1.000 0.000 0.502 rg\n100.000 642.000 100.000 50.000 re\nf\n");
  const InsertMatrix m = invert_matrix(page_insert_matrix(doc->get_page_box(0)));
  const std::string normal = rect_page_content({rect(10, 20, 30, 60, 255, 255, 255)}, m);
  // The three swapped-corner variants must give the same bytes as (10,20)-(30,60), so the corners
  // are put in order before drawing.
  for (const auto& r : {rect(30, 20, 10, 60, 255, 255, 255), rect(10, 60, 30, 20, 255, 255, 255),
                        rect(30, 60, 10, 20, 255, 255, 255)})
    EXPECT_EQ(rect_page_content({r}, m), normal);
  // (10,20)-(30,60) gives y = 792 - 60 = 732, width 20, height 40.
  EXPECT_EQ(normal, "1.000 1.000 1.000 rg\n10.000 732.000 20.000 40.000 re\nf\n");
}

// A single pair of q/Q wrappers (9, 10) serves every page in the update, and the drawings are
// numbered 11, 12, 13 in page order.
TEST_F(RectInsertion, RotatedPageAndSharedContentArray) {
  const std::vector<uint8_t> image =
      insert({{1, {rect(100, 100, 200, 150, 0, 0, 255)}}, {2, {rect(0, 0, 10, 10)}}, {3, {rect(5, 5, 6, 6)}}});
  const std::string out = as_text(image).substr(original.size());
  // Wrappers 9 and 10, contents 11, 12, 13 in page order.
  EXPECT_NE(out.find("5 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents [ 9 0 R 4 0 R 10 0 R 11 0 R ] >>"),
            std::string::npos);
  // /Rotate 90: display (x, y) is user space (y, x).
  EXPECT_NE(out.find("11 0 obj\n<< /Length 57 >>\nstream\n0.000 0.000 1.000 rg\n100.000 100.000 50.000 100.000 re\nf\n"),
            std::string::npos);
  // Pages 2 and 3 share array 7: it stays as it was, and each page gets a
  // wrapped copy with only its own content.
  EXPECT_EQ(out.find("7 0 obj"), std::string::npos);
  // The shared array 7 is left alone. Each page's /Contents is written inline instead, so page 2's
  // rectangle (content 12) does not reach page 3.
  EXPECT_NE(out.find("6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [ 9 0 R 4 0 R 10 0 R 12 0 R ] >>\nendobj\n"),
            std::string::npos);
  EXPECT_NE(out.find("8 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [ 9 0 R 4 0 R 10 0 R 13 0 R ] >>\nendobj\n"),
            std::string::npos);
  auto reopened = ZelExtract::open_document_bytes(image);
  const std::string page2 = zeltest::as_text(reopened->get_page_content(2));
  const std::string page3 = zeltest::as_text(reopened->get_page_content(3));
  // "0 0 10 10 re" comes from the original stream 4 that both pages still draw.
  EXPECT_NE(page2.find("0 0 10 10 re"), std::string::npos);
  EXPECT_EQ(page2.find("5 5 1 1 re"), std::string::npos);
  // Page 3's box (5,5)-(6,6) becomes y 792 - 6 = 786, width 1, height 1. Page 2's box becomes
  // "0.000 782.000 10.000 10.000 re" and must not appear here.
  EXPECT_NE(page3.find("5.000 786.000 1.000 1.000 re"), std::string::npos) << page3;
  EXPECT_EQ(page3.find("0.000 782.000 10.000 10.000 re"), std::string::npos);
  if (zeltest::qpdf_available()) {
    EXPECT_EQ(zeltest::qpdf_check(image), 0);
  }
}

// Whether the map is empty or only holds empty lists, no page object is rewritten; the update
// holds just the two wrappers ahead of its xref, and the timing report is still printed.
TEST_F(RectInsertion, EmptyRequestsStillWriteTheWrappers) {
  for (const RectRequestMap& requests : {RectRequestMap{}, RectRequestMap{{0, {}}, {2, {}}}}) {
    const std::string out = as_text(insert(requests)).substr(original.size());
    EXPECT_EQ(out.substr(0, out.find("xref\n")),
              "9 0 obj\n<< /Length 3 >>\nstream\n\nq\n\nendstream\nendobj\n"
              "10 0 obj\n<< /Length 3 >>\nstream\n\nQ\n\nendstream\nendobj\n");
    EXPECT_NE(report.find("Rect Insert Profiling:\n"), std::string::npos);
  }
}

// Pages -1 and 4 lie outside the four-page document and are skipped, and page 1 has no rectangles.
// Only pages 0 and 3 reach the callback, each time with 5, the number of entries in the map.
TEST_F(RectInsertion, PagesOutsideTheDocumentAndProgress) {
  std::vector<std::pair<int, int>> calls;
  const std::vector<uint8_t> image =
      insert({{-1, {rect(0, 0, 1, 1)}}, {0, {rect(0, 0, 1, 1)}}, {1, {}}, {3, {rect(0, 0, 1, 1)}}, {4, {rect(0, 0, 1, 1)}}},
             [&](int page, int count) { calls.emplace_back(page, count); });
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 5}, {3, 5}}));
  const std::string out = as_text(image).substr(original.size());
  // Just two drawings exist: 11 for page 0 and 12 for page 3, and 13 is never created.
  EXPECT_NE(out.find("11 0 obj"), std::string::npos);
  EXPECT_NE(out.find("12 0 obj"), std::string::npos);
  EXPECT_EQ(out.find("13 0 obj"), std::string::npos);
}

// Each bad rectangle is the second item (index 1) on page 1. The whole call throws, even though
// page 0's valid rectangle comes first.
TEST_F(RectInsertion, RectanglesThatDrawNothingOrInsideOutAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  // A rectangle as the JSON reader makes it: grown by `pad` on each side.
  const auto padded = [](float x0, float y0, float x1, float y1, float pad) {
    RectInsertRequest r{x0 - pad, y0 - pad, x1 + pad, y1 + pad, 0, 0, 0};
    r.pad = pad;
    return r;
  };
  const std::string beyond = "reaches beyond what a page can hold (a page is at most 14400 pt on a side)";
  const struct {
    RectInsertRequest rect;
    std::string message;
  } cases[] = {
      {rect(inf, 0, 10, 10), beyond},
      {rect(-3e38f, 0, 3e38f, 10), beyond},
      {rect(0, std::nanf(""), 1, 1), beyond},
      {rect(0, 0, 14401, 10), beyond},
      {padded(0, 0, inf, 10, 0), beyond},  // 1e39 read as a float
      {padded(0, 0, 10, 10, inf), beyond},
      // A negative pad of half the box or more: nothing is left, or the box
      // turns inside out and would cover what lies around it.
      {padded(0, 0, 10, 10, -1e6f), beyond},
      {padded(0, 0, 10, 10, -20), "has no width (none is left once grown by its pad of -20 pt on each side of 10 pt)"},
      {padded(0, 0, 10, 20, -5), "has no width (none is left once grown by its pad of -5 pt on each side of 10 pt)"},
      {padded(0, 0, 20, 10, -6), "has no height (none is left once grown by its pad of -6 pt on each side of 10 pt)"},
      // A box given the other way round shrinks by its pad.
      {padded(10, 0, 8, 10, 2), "has no width (none is left once grown by its pad of 2 pt on each side of 2 pt)"},
      {padded(5, 5, 5, 10, 0), "has no width (x0 and x1 are both 5)"},
      {padded(0, 7, 10, 7, 0), "has no height (y0 and y1 are both 7)"},
  };
  for (const auto& c : cases) {
    try {
      // A reversed box such as padded(10,0,8,10,2) is stored as x 8..10; the message reports its
      // given width of 2 pt that the pad of 2 uses up.
      insert({{0, {rect(0, 0, 10, 10)}}, {1, {rect(0, 0, 10, 10), c.rect}}});
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot insert: the rectangle of page 1, item 1 " + c.message);
    }
    // On a page outside the document the rectangle is skipped, as always.
    EXPECT_FALSE(insert({{0, {rect(0, 0, 10, 10)}}, {9, {c.rect}}}).empty());
  }
  // What a pad leaves in place is drawn: a box grown, a box shrunk, a box
  // given the other way round that a negative pad grows, one of no width
  // that the pad gives some.
  const std::string out = as_text(insert({{0,
                                           {padded(10, 10, 20, 20, 2), padded(10, 10, 20, 20, -4.5f),
                                            padded(20, 20, 10, 10, -2), padded(5, 5, 5, 10, 1)}}}));
  // Traced: (10,10)-(20,20) padded by 2 gives (8,8)-(22,22), so y = 792 - 22 = 770 and size 14.
  // The -4.5 pad leaves (14.5,14.5)-(15.5,15.5), so y = 776.5 and size 1. The reversed box with -2
  // gives the same result as the first. (5,5)-(5,10) padded by 1 gives (4,4)-(6,11), so y = 781
  // and size 2 by 7.
  EXPECT_NE(out.find("stream\n0.000 0.000 0.000 rg\n8.000 770.000 14.000 14.000 re\nf\n"
                     "0.000 0.000 0.000 rg\n14.500 776.500 1.000 1.000 re\nf\n"
                     "0.000 0.000 0.000 rg\n8.000 770.000 14.000 14.000 re\nf\n"
                     "0.000 0.000 0.000 rg\n4.000 781.000 2.000 7.000 re\nf\n\nendstream"),
            std::string::npos)
      << out;
}

TEST_F(RectInsertion, TimingReportOnStandardOutput) {
  insert({{0, {rect(1, 1, 2, 2)}}});
  // regex_match must cover the whole capture, so the report is exactly these three timing lines in
  // seconds, in this order.
  const std::regex expected(
      "Rect Insert Profiling:\n"
      "  Streams Gen : [0-9.e+-]+s\n"
      "  Dict Update : [0-9.e+-]+s\n"
      "  Save Increm : [0-9.e+-]+s\n");
  EXPECT_TRUE(std::regex_match(report, expected)) << report;
}

TEST_F(RectInsertion, RefusalsAndFailures) {
  // Encrypted: refused before anything is written or printed.
  auto encrypted = ZelExtract::open_document_bytes(to_bytes(
      build_pdf("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n4 0 obj\n<< /Filter /Standard >>\nendobj\n"
                "xref\n#\ntrailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R >>\nstartxref\n#\n%%EOF\n")));
  // /Encrypt in the trailer marks the document encrypted. The refusal comes before the timing
  // output, so the capture is empty.
  ASSERT_TRUE(encrypted->encrypted);
  testing::internal::CaptureStdout();
  try {
    insert_rects_to_pages(encrypted, {{0, {rect(0, 0, 1, 1)}}}, {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot insert into an encrypted document");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // A null document gives an empty result rather than an exception.
  EXPECT_TRUE(insert_rects_to_pages(nullptr, {{0, {rect(0, 0, 1, 1)}}}, {}).empty());

  // A /Contents value that is no reference: the call fails, nothing returned.
  auto bad = ZelExtract::open_document_bytes(to_bytes(
      build_pdf("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                "3 0 obj\n<< /Type /Page /Contents /Name /Parent 2 0 R >>\nendobj\n"
                "xref\n#\ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n")));
  testing::internal::CaptureStdout();
  EXPECT_THROW(insert_rects_to_pages(bad, {{0, {rect(0, 0, 1, 1)}}}, {}), std::runtime_error);
  testing::internal::GetCapturedStdout();

  // No trailer to chain to: the update lists every object found and reads alone.
  auto no_trailer = ZelExtract::open_document_bytes(
      to_bytes("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
               "endobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"));
  testing::internal::CaptureStdout();
  // Without a trailer there is no /Prev. The wrappers and drawing take numbers 4 to 6, and the
  // section lists the free head plus objects 1 to 6, so the result reopens without a rebuilt
  // cross-reference.
  const std::string image = as_text(insert_rects_to_pages(no_trailer, {{0, {rect(0, 0, 1, 1)}}}, {}));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Save Increm"), std::string::npos);
  ASSERT_NE(image.find("xref\n0 1\n0000000000 65535 f \n1 6\n"), std::string::npos) << image;
  EXPECT_EQ(image.find("/Prev"), std::string::npos);
  auto reopened = ZelExtract::open_document_bytes(to_bytes(image));
  EXPECT_FALSE(reopened->xref_rebuilt);
  EXPECT_EQ(reopened->get_page_count(), 1);

  // Objects but no catalog: refused before anything is printed.
  auto no_catalog = ZelExtract::open_document_bytes(
      to_bytes("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R >>\n"
               "endobj\n"));
  testing::internal::CaptureStdout();
  try {
    insert_rects_to_pages(no_catalog, {{0, {rect(0, 0, 1, 1)}}}, {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // Without /Root no trailer can be written, so the call refuses before printing anything.
    EXPECT_STREQ(e.what(), "Cannot insert: the document has no catalog (/Root), so no update can be written");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RectInsertion, NoObjectNumbersLeft) {
  // A cross-reference section that claims the number just below the int limit.
  std::string text =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n";
  const std::map<int, size_t> offsets = zeltest::object_offsets(text);
  const size_t xref = text.size();
  // The extra subsection "2147483646 1" reuses object 3's offset, so the largest object number
  // becomes one below INT_MAX. New wrappers and content would need numbers past the int range, and
  // the call throws.
  text += "xref\n0 4\n0000000000 65535 f \n" + row(offsets.at(1), 0) + row(offsets.at(2), 0) + row(offsets.at(3), 0) +
          "2147483646 1\n" + row(offsets.at(3), 0) + "trailer\n<< /Size 2147483647 /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  auto crowded = ZelExtract::open_document_bytes(to_bytes(text));
  ASSERT_EQ(crowded->max_object_number(), 2147483646);
  testing::internal::CaptureStdout();
  EXPECT_THROW(insert_rects_to_pages(crowded, {{0, {rect(0, 0, 1, 1)}}}, {}), std::runtime_error);
  testing::internal::GetCapturedStdout();
}

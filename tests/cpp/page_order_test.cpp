// Whole-document extraction starts the pages with the most content first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/page_order.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

std::string content_object(int number, size_t bytes) {
  return std::to_string(number) + " 0 obj\n<< /Length # >>\nstream\n" + std::string(bytes, 'x') +
         "\nendstream\nendobj\n";
}

}  // namespace

TEST(PageOrder, LargestContentFirstTiesInPageOrder) {
  // Page 0: one 100-byte stream; page 1: an array of two 400-byte streams;
  // page 2: no content; page 3: one 900-byte stream; page 4: a stream the
  // cross-reference does not place; page 5: 100 bytes again.
  std::string pdf =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [11 0 R 12 0 R] >>\nendobj\n"
      "5 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>\nendobj\n"
      "7 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>\nendobj\n"
      "8 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 14 0 R >>\nendobj\n";
  pdf += content_object(10, 100) + content_object(11, 400) + content_object(12, 400) + content_object(13, 900) +
         content_object(14, 100) + "15 0 obj\n<< /Producer (test) >>\nendobj\n";
  pdf += "xref\n#\ntrailer\n<< /Size 16 /Root 1 0 R /Info 15 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(build_pdf(pdf)));
  ASSERT_EQ(doc->get_page_count(), 6);
  EXPECT_EQ(pages_costliest_first(*doc), (std::vector<int>{3, 1, 0, 5, 2, 4}));
}

TEST(PageOrder, StreamsMeasuredToTheNextObjectInTheFileWhateverItsNumber) {
  // The streams stand in the file in the order 12, 10, 13 (not content), 11:
  // 10 ends where the long object 13 starts, and 11, the last object, runs
  // to the end of the file (its 300 bytes and the cross-reference's 14 lines
  // outweigh 12's 500).
  std::string pdf =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [11 0 R] >>\nendobj\n"
      "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 12 0 R >>\nendobj\n";
  pdf += content_object(12, 500) + content_object(10, 100) + "13 0 obj\n<< /Filler (" + std::string(600, 'f') +
         ") >>\nendobj\n" + content_object(11, 300);
  pdf += "xref\n#\ntrailer\n<< /Size 14 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(build_pdf(pdf)));
  ASSERT_EQ(doc->get_page_count(), 3);
  EXPECT_EQ(pages_costliest_first(*doc), (std::vector<int>{1, 2, 0}));
}

TEST(PageOrder, EmptyDocumentHasNoPages) {
  auto empty = open_document_bytes({});
  EXPECT_TRUE(pages_costliest_first(*empty).empty());
}

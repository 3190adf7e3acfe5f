// Page content joined from its streams, and page boxes inherited through
// the page tree.
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::as_text;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

std::shared_ptr<ZelPdfDocument> open_template(const std::string& tpl) {
  return open_document_bytes(to_bytes(build_pdf(tpl)));
}

const char* kContentDoc =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /MediaBox [0 0 612 792] /Rotate 90 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R] >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 12 0 R /CropBox [10 10 100 100] >>\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 13 0 R /mediabox [0 0 300 400] /Rotate 0 >>\nendobj\n"
    "6 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "10 0 obj\n<< /Length # >>\nstream\nBT (a) Tj ET\nendstream\nendobj\n"
    "11 0 obj\n<< /Length # >>\nstream\nBT (b) Tj ET\nendstream\nendobj\n"
    "12 0 obj\n[11 0 R 14 0 R 11 0 R]\nendobj\n"
    "13 0 obj\n<< /Filter /DCTDecode /Length # >>\nstream\nRAW\nendstream\nendobj\n"
    "14 0 obj\n[10 0 R]\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 15 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

}  // namespace

TEST(PageContent, StreamsJoinedInFirstSeenOrder) {
  auto doc = open_template(kContentDoc);
  ASSERT_EQ(doc->get_page_count(), 4);
  EXPECT_EQ(as_text(doc->get_page_content(0)), "BT (a) Tj ET\nBT (b) Tj ET\n");
  // An array object holding an array object, with a stream listed twice.
  EXPECT_EQ(as_text(doc->get_page_content(1)), "BT (b) Tj ET\nBT (a) Tj ET\n");
  // A filter the engine cannot decode contributes its raw bytes.
  EXPECT_EQ(as_text(doc->get_page_content(2)), "RAW\n");
  EXPECT_TRUE(doc->get_page_content(3).empty());
  EXPECT_TRUE(doc->get_page_content(-1).empty());
  EXPECT_TRUE(doc->get_page_content(4).empty());
}

TEST(PageContent, LongContentsChainDoesNotExhaustTheStack) {
  std::string tpl =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Contents 10 0 R >>\nendobj\n";
  const int chain = 20000;
  for (int n = 10; n < 10 + chain; ++n) tpl += std::to_string(n) + " 0 obj\n[" + std::to_string(n + 1) + " 0 R]\nendobj\n";
  tpl += std::to_string(10 + chain) + " 0 obj\n<< /Length # >>\nstream\nEND\nendstream\nendobj\n";
  tpl += "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_template(tpl);
  EXPECT_EQ(as_text(doc->get_page_content(0)), "END\n");
}

TEST(PageBox, InheritanceAndKeys) {
  auto doc = open_template(kContentDoc);
  struct Case {
    int page;
    std::array<float, 4> media, crop;
    int rotate;
  };
  const Case cases[] = {
      {0, {0, 0, 612, 792}, {0, 0, 612, 792}, 90},
      {1, {0, 0, 612, 792}, {10, 10, 100, 100}, 90},
      {2, {0, 0, 300, 400}, {0, 0, 300, 400}, 0},
      {-1, {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
      {9, {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
  };
  for (const Case& c : cases) {
    const ZelPageBox box = doc->get_page_box(c.page);
    EXPECT_EQ(box.media_box, c.media) << c.page;
    EXPECT_EQ(box.crop_box, c.crop) << c.page;
    EXPECT_EQ(box.rotate, c.rotate) << c.page;
  }
}

TEST(PageBox, ParentLoopEndsWithValuesFound) {
  auto doc = open_template(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Parent 4 0 R >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /Pages /Parent 2 0 R /Rotate 270 /CropBox [1 2 3] >>\nendobj\n"
      "5 0 obj\n[0 0 200 300]\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  const ZelPageBox box = doc->get_page_box(0);
  EXPECT_EQ(box.media_box, (std::array<float, 4>{0, 0, 200, 300}));
  EXPECT_EQ(box.crop_box, box.media_box);  // three numbers: not a box
  EXPECT_EQ(box.rotate, 270);
}

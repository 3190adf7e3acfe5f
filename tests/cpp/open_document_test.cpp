// Opening documents: files and bytes, the page tree walk, catalog discovery
// and fallback pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::to_bytes;
namespace fs = std::filesystem;

namespace {

const char* kTwoPages =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "4 0 obj\n<< /Type/Page /Parent 2 0 R >>\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

fs::path temp_file(const std::string& name, const std::string& content) {
  return zeltest::write_temp_file("zelvarn_open_test", name, content);
}

}  // namespace

TEST(OpenDocument, FromFileMappedReadAndMissing) {
  const std::string pdf = build_pdf(kTwoPages);
  auto mapped = open_document_file(temp_file("two \xC3\xA9.pdf", pdf).string());
  ASSERT_NE(mapped, nullptr);
  EXPECT_NE(mapped->file.view, nullptr);
  EXPECT_TRUE(mapped->owned_bytes.empty());
  EXPECT_EQ(mapped->get_page_count(), 2);

  auto empty = open_document_file(temp_file("empty.pdf", "").string());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->get_page_count(), 0);

  EXPECT_EQ(open_document_file("/no/such/file.pdf"), nullptr);
  EXPECT_EQ(open_document_file(fs::temp_directory_path().string()), nullptr);
  EXPECT_EQ(open_document_file(std::string("a\0b", 3)), nullptr);
}

TEST(OpenDocument, FromBytes) {
  auto doc = open_document_bytes(to_bytes(build_pdf(kTwoPages)));
  EXPECT_EQ(doc->get_page_count(), 2);
  EXPECT_EQ(doc->page_objects, (std::vector<int>{3, 4}));
  EXPECT_EQ(doc->max_object_number(), 4);
  auto empty = open_document_bytes({});
  EXPECT_EQ(empty->get_page_count(), 0);
  EXPECT_EQ(empty->max_object_number(), 0);
  auto junk = open_document_bytes(to_bytes("not a pdf at all"));
  EXPECT_EQ(junk->get_page_count(), 0);
}

TEST(OpenDocument, PageTreeWalkRules) {
  const std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R 3 0 R 6 0 R 2 0 R 7 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Kids [8 0 R] >>\nendobj\n"        // a page with kids: kids not visited
      "5 0 obj\n<< /Type /Pages /Kids [2 0 R 9 0 R] >>\nendobj\n"  // points back at an ancestor
      "6 0 obj\n<< /NoType true >>\nendobj\n"                      // leaf without /Type: not a page
      "7 0 obj\n<< /Type /Page >>\nendobj\n"
      "8 0 obj\n<< /Type /Page >>\nendobj\n"
      "9 0 obj\n<< /Type /Page >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(to_bytes(pdf));
  EXPECT_EQ(doc->page_objects, (std::vector<int>{3, 9, 7}));
}

TEST(OpenDocument, DeepPageTreeDoesNotExhaustTheStack) {
  std::string tpl = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const int depth = 20000;
  for (int n = 2; n < depth; ++n)
    tpl += std::to_string(n) + " 0 obj\n<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>\nendobj\n";
  tpl += std::to_string(depth) + " 0 obj\n<< /Type /Page >>\nendobj\n";
  tpl += "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(build_pdf(tpl)));
  EXPECT_EQ(doc->page_objects, (std::vector<int>{depth}));
}

TEST(OpenDocument, CatalogFromTrailerTextWhenChainHasNoRoot) {
  const std::string body =
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page >>\nendobj\n";
  // No startxref: offsets come from the scan, the root from the last trailer.
  auto a = open_document_bytes(to_bytes("%PDF-1.4\n" + body + "trailer\n<< /Root 1 0 R >>\n"));
  EXPECT_EQ(a->root_object, 1);
  EXPECT_EQ(a->get_page_count(), 1);
  // No trailer keyword: the first /Root reference anywhere.
  auto b = open_document_bytes(to_bytes("%PDF-1.4\n" + body + "<< /Root 1 0 R >>\n"));
  EXPECT_EQ(b->root_object, 1);
}

TEST(OpenDocument, FallbackPagesFromContentLikeStreams) {
  const std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "4 0 obj\n<< /Length # >>\nstream\nBT /F1 12 Tf (second) Tj ET\nendstream\nendobj\n"
      "2 0 obj\n<< /Length # >>\nstream\nBT (first) Tj ET\nendstream\nendobj\n"
      "3 0 obj\n<< /Length # >>\nstream\nq 1 0 0 1 0 0 cm Q\nendstream\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 5 >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(to_bytes(pdf));
  EXPECT_TRUE(doc->page_objects.empty());
  EXPECT_EQ(doc->fallback_content_objects, (std::vector<int>{2, 4}));
  EXPECT_EQ(doc->get_page_count(), 2);
  EXPECT_EQ(zeltest::as_text(doc->get_page_content(0)), "BT (first) Tj ET");
  const ZelPageBox box = doc->get_page_box(0);
  EXPECT_EQ(box.media_box, (std::array<float, 4>{0, 0, 595, 842}));
}

TEST(OpenDocument, CatalogByTypeWhenNoRootIsWrittenAnywhere) {
  // A file cut before its cross-reference table and trailer: two pages and
  // a form whose content looks like a page's.
  const std::string objects =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
      "2 0 obj\n<< /Type /Catalog /Pages 1 0 R >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 1 0 R /Contents 5 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 1 0 R /Contents 6 0 R >>\nendobj\n"
      "5 0 obj\n<< /Length # >>\nstream\nBT (one) Tj ET\nendstream\nendobj\n"
      "6 0 obj\n<< /Length # >>\nstream\nBT (two) Tj ET /Fm0 Do\nendstream\nendobj\n"
      "7 0 obj\n<< /Type /XObject /Subtype /Form /Length # >>\nstream\nBT (form) Tj ET\nendstream\nendobj\n";
  auto doc = open_document_bytes(to_bytes(build_pdf(objects)));
  EXPECT_EQ(doc->root_object, 2);
  EXPECT_EQ(doc->page_objects, (std::vector<int>{3, 4}));
  EXPECT_TRUE(doc->fallback_content_objects.empty());
  // An older catalog whose page tree gives no page is passed over; with no
  // catalog at all the content-like streams are the pages.
  auto with_stale = open_document_bytes(to_bytes(build_pdf(
      objects + "8 0 obj\n<< /Type/Catalog /Pages 99 0 R >>\nendobj\n")));
  EXPECT_EQ(with_stale->root_object, 2);
  auto stale_first = open_document_bytes(to_bytes(build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 99 0 R >>\nendobj\n" + objects.substr(9))));
  EXPECT_EQ(stale_first->get_page_count(), 3);  // its tree gives nothing: streams again
  auto none = open_document_bytes(to_bytes(build_pdf(
      "%PDF-1.4\n5 0 obj\n<< /Length # >>\nstream\nBT (one) Tj ET\nendstream\nendobj\n")));
  EXPECT_EQ(none->root_object, 0);
  EXPECT_EQ(none->fallback_content_objects, (std::vector<int>{5}));
}

TEST(OpenDocument, LooksLikePageContent) {
  EXPECT_FALSE(looks_like_page_content({}));
  EXPECT_TRUE(looks_like_page_content(to_bytes("BT 1 0 0 1 5 5 Tm ET")));
  EXPECT_FALSE(looks_like_page_content(to_bytes("BT ET only")));
  EXPECT_FALSE(looks_like_page_content(to_bytes(std::string(5000, ' ') + "BT (x) Tj ET")));
}

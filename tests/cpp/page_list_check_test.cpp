// Redaction's result must read with the input's pages in this engine: as
// many, and each from the same object.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "content_fixture.h"
#include "redact/check/page_list_check.h"

namespace {

std::vector<uint8_t> image_of(const std::vector<zeltest::TestPage>& pages, const std::string& objects = "") {
  return zeltest::to_bytes(zeltest::pages_pdf_text(pages, objects));
}

}  // namespace

TEST(PageListCheck, TheResultReadsWithTheInputsPages) {
  const std::vector<zeltest::TestPage> two(2);
  const auto input = zeltest::pages_doc(two);
  EXPECT_EQ(Zelvarn::redacted_page_list_difference(*input, image_of(two)), std::nullopt);

  // A page lost, or every page: the image reads with none.
  EXPECT_EQ(Zelvarn::redacted_page_list_difference(*input, image_of({zeltest::TestPage{}})),
            std::optional<std::string>("redaction check failed: the redacted document reads with 1 pages, the "
                                       "input with 2"));
  EXPECT_EQ(Zelvarn::redacted_page_list_difference(*input, {'%', 'P', 'D', 'F'}),
            std::optional<std::string>("redaction check failed: the redacted document reads with 0 pages, the "
                                       "input with 2"));

  // The same count, the second page another object.
  const std::string other_page = zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [10 0 R 100 0 R] /Count 2 >>\nendobj\n"
      "10 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
      "100 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  EXPECT_EQ(Zelvarn::redacted_page_list_difference(*input, zeltest::to_bytes(other_page)),
            std::optional<std::string>("redaction check failed: page 1 of the redacted document reads from "
                                       "object 100, the input's from object 12"));
}

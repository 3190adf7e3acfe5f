// Whether a text insertion's result keeps the document information
// dictionary the document's trailer names: PDFium writes the document again
// in its own syntax (and, of a file whose cross-reference it rebuilt, wrote
// the /Info reference without the object).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "insert_text/text_insertion_read_back.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// One empty page; object 4 is `info_body` (none when empty) and the
// trailer's extra entries are `trailer`.
std::shared_ptr<ZelExtract::ZelPdfDocument> document(const std::string& info_body, const std::string& trailer) {
  std::string text =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
  if (!info_body.empty()) text += "4 0 obj\n" + info_body + "\nendobj\n";
  text += "xref\n#\ntrailer\n<< /Size 5 /Root 1 0 R " + trailer + " >>\nstartxref\n#\n%%EOF\n";
  return ZelExtract::open_document_bytes(to_bytes(build_pdf(text)));
}

const std::string kInformation = "<< /Creator (TeX) /Producer (pdfTeX-1.40.24) /CreationDate (D:20231114221320Z) >>";

}  // namespace

TEST(DocumentInformation, ResultMustNameTheSameDictionary) {
  const auto input = document(kInformation, "/Info 4 0 R");
  const struct {
    const char* name;
    std::string info_body;
    std::string trailer;
    bool kept;
  } cases[] = {
      {"the same", kInformation, "/Info 4 0 R", true},
      // PDFium's own syntax: keys sorted, strings in hexadecimal.
      {"written again", "<</CreationDate(D:20231114221320Z)/Creator <546558>/Producer(pdfTeX-1.40.24)>>",
       "/Info 4 0 R", true},
      // The re-save of a file PDFium rebuilt: the reference, no object.
      {"named, not written", "", "/Info 4 0 R", false},
      {"not named", kInformation, "", false},
      {"another producer", "<< /Creator (TeX) /Producer (PDFium) /CreationDate (D:20231114221320Z) >>",
       "/Info 4 0 R", false},
      {"an entry lost", "<< /Creator (TeX) /Producer (pdfTeX-1.40.24) >>", "/Info 4 0 R", false},
      {"no dictionary", "(TeX)", "/Info 4 0 R", false},
  };
  for (const auto& c : cases) {
    const auto result = document(c.info_body, c.trailer);
    EXPECT_EQ(keeps_document_information(*input, *result), c.kept) << c.name;
  }
}

TEST(DocumentInformation, NothingToKeepWhereTheDocumentHasNoDictionary) {
  const auto without = document(kInformation, "");
  const auto dangling = document("", "/Info 4 0 R");
  const auto not_a_dictionary = document("[1 2 3]", "/Info 4 0 R");
  const auto result = document("", "");
  for (const auto* input : {&without, &dangling, &not_a_dictionary})
    EXPECT_TRUE(keeps_document_information(**input, *result));
}

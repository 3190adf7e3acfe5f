// Reading an insertion's result back: which documents can read differently
// once an update is appended, and the comparison of what pages show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "insert_text/insertion_read_back.h"
#include "pdf_fixture.h"

using namespace Zelvarn;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

const std::string kHead =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n";
const std::string kTail = "xref\n#\ntrailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

bool can_change(const std::string& text) {
  return appended_bytes_can_change_objects(*ZelExtract::open_document_bytes(to_bytes(text)));
}

}  // namespace

TEST(InsertionReadBack, DocumentsWhoseObjectsAppendedBytesCanChange) {
  const struct {
    const char* name;
    std::string text;
    bool expected;
  } cases[] = {
      {"sound", build_pdf(kHead + "4 0 obj\n<< /Length # >>\nstream\nBT ET\nendstream\nendobj\n" + kTail), false},
      // The last stream's end keyword is damaged: its data end is searched
      // up to the end of the bytes.
      {"last endstream damaged", build_pdf(kHead + "4 0 obj\n<< /Length 5 >>\nstream\nBT ET\nendstrXam\nendobj\n" + kTail),
       true},
      // The last object never ends.
      {"last endobj missing", build_pdf(kHead + "4 0 obj\n<< /Length # >>\nstream\nBT ET\nendstream\n" + kTail), true},
      // Nothing ends after an object that comes last: the bytes simply stop.
      {"cut after a header", kHead + "4 0 obj\n<< /Length 5 >>\nstream\nBT", true},
      // A cross-reference offset close to the end with no header after it.
      {"offset near the end",
       "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nxref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n"
       "0000000090 00000 n \ntrailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n45\n%%EOF\n",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(can_change(c.text), c.expected) << c.name;
}

TEST(InsertionReadBack, CodePointsAreKeptWithTheirCounts) {
  const struct {
    PageCodePoints whole, part;
    bool kept;
  } cases[] = {
      {{}, {}, true},
      {{'a', 'b', 'c'}, {}, true},
      {{'a', 'b', 'b', 'c'}, {'b', 'b'}, true},
      {{'a', 'b', 'c'}, {'b', 'b'}, false},
      {{'a', 'c'}, {'b'}, false},
      {{}, {'a'}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(keeps_code_points(c.whole, c.part), c.kept);
}

TEST(InsertionReadBack, PagesShowTheirCharactersWithoutSpaces) {
  auto doc = ZelExtract::open_document_bytes(to_bytes(build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Length # >>\nstream\nBT /F1 12 Tf 72 700 Td (ba a) Tj ET\nendstream\nendobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n" +
      kTail.substr(0, kTail.find("/Size 5")) + "/Size 6 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n")));
  EXPECT_EQ(page_code_points(*doc, 0), (PageCodePoints{'a', 'a', 'b'}));
  EXPECT_EQ(all_page_code_points(*doc), (std::vector<PageCodePoints>{{'a', 'a', 'b'}}));
}

// Rectangle insertion reads its result back only for damaged documents:
// read by scanning, an object found away from its entry, or objects whose
// reading appended bytes can change.
TEST(InsertionReadBack, ReadBackIsNeededForDamagedDocumentsOnly) {
  const std::string sound = build_pdf(kHead + "4 0 obj\n<< /Length # >>\nstream\nBT ET\nendstream\nendobj\n" + kTail);
  EXPECT_FALSE(read_back_needed(*ZelExtract::open_document_bytes(to_bytes(sound))));

  const std::string scanned = kHead + "4 0 obj\n<< /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n";
  EXPECT_TRUE(read_back_needed(*ZelExtract::open_document_bytes(to_bytes(scanned))));

  EXPECT_TRUE(read_back_needed(*ZelExtract::open_document_bytes(
      to_bytes(build_pdf(kHead + "4 0 obj\n<< /Length # >>\nstream\nBT ET\nendstream\n" + kTail)))));

  // Every entry points 3 bytes early: the objects are found by their
  // headers, and the document counts as damaged.
  std::string shifted = sound;
  const size_t table = shifted.find("xref\n0 5\n");
  ASSERT_NE(table, std::string::npos);
  for (size_t at = shifted.find(" 00000 n", table); at != std::string::npos; at = shifted.find(" 00000 n", at + 1)) {
    const long offset = std::stol(shifted.substr(at - 10, 10));
    char digits[24];  // room for any long; these offsets take ten digits
    std::snprintf(digits, sizeof digits, "%010ld", offset - 3);
    shifted.replace(at - 10, 10, digits);
  }
  auto doc = ZelExtract::open_document_bytes(to_bytes(shifted));
  EXPECT_EQ(doc->get_object(4).number, 4);
  EXPECT_TRUE(read_back_needed(*doc));
}

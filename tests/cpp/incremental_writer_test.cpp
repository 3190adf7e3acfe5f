// Incremental updates: byte-exact layout, dictionary rewrites, trailer
// carry-over, reopening by our own loader, and the file writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::as_text;
using zeltest::build_pdf;
using zeltest::to_bytes;
using zeltest::qpdf_available;
using zeltest::qpdf_check;
namespace fs = std::filesystem;

namespace {

// Fixture for most tests. Page 3 (the first page) has two content streams, page 4 has no
// /Contents, and page 5 shares stream 7 and ends its dictionary with a hex string right before
// ">>". Form 6 takes its /Length indirectly from object 9, which holds 2, the size of "xx". The
// highest number is 9, so new objects start at 10. /Info points at the catalog only so that the
// encryption test can swap those eleven bytes.
const char* kThreePages =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [7 0 R 8 0 R] >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R /X <00>>>\nendobj\n"
    "6 0 obj\n<< /Type /XObject /Subtype /Form /Length 9 0 R /Filter /FlateDecode /BBox [0 0 1 1] >>\n"
    "stream\nxx\nendstream\nendobj\n"
    "7 0 obj\n<< /Length # >>\nstream\nBT (a) Tj ET\nendstream\nendobj\n"
    "8 0 obj\n<< /Length # >>\nstream\nBT (b) Tj ET\nendstream\nendobj\n"
    "9 0 obj\n2\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 10 /Root 1 0 R /ID [<AB> <CD>] /Info 1 0 R >>\nstartxref\n#\n%%EOF";

// Every in-memory document in this file is opened this way, from a string's bytes.
std::shared_ptr<ZelPdfDocument> open_text(const std::string& s) { return open_document_bytes(to_bytes(s)); }

}  // namespace

// Checks the whole appended section byte for byte: objects first, then the cross-reference
// section, then the trailer and the final startxref.
TEST(IncrementalWriter, PageContentLayoutIsByteExact) {
  const std::string original = build_pdf(kThreePages);
  auto doc = open_text(original);
  // The previous section's offset; the new trailer chains to it through /Prev.
  const int prev = find_startxref(original);
  // Page index 7 does not exist in a three-page file. It is passed over, and the save still
  // succeeds for page 0.
  const std::vector<uint8_t> image =
      save_multiple_pages_content_incremental_to_bytes(*doc, {{0, to_bytes("0 0 m S")}, {7, to_bytes("x")}}, {});
  ASSERT_FALSE(image.empty());
  const std::string out = as_text(image);
  // An incremental update never touches the original bytes; they stay an exact prefix of the
  // output.
  ASSERT_EQ(out.compare(0, original.size(), original), 0);
  const size_t start = original.size() + 1;  // "%%EOF" had no line end: one LF added
  EXPECT_EQ(out[original.size()], '\n');
  const size_t content_at = start;
  // The new stream takes number 10, one past the highest object. Its /Length of 7 counts "0 0 m S"
  // without the LF written before "endstream".
  const std::string content_obj = "10 0 obj\n<< /Length 7 >>\nstream\n0 0 m S\nendstream\nendobj\n";
  const size_t page_at = content_at + content_obj.size();
  // The page's two-entry /Contents array becomes one reference to the new stream. The rest of the
  // dictionary is kept as it was.
  const std::string page_obj = "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n";
  // The cross-reference section starts right after the last rewritten object. The content stream
  // comes before the page, so the page's offset is the larger one.
  const size_t xref_at = page_at + page_obj.size();
  char rows[128];
  // Rows go in object-number order, one subsection per number because 3 and 10 are not adjacent.
  // No bytes precede the header, so each offset is the position in the output.
  std::snprintf(rows, sizeof(rows), "3 1\n%010zu 00000 n \n10 1\n%010zu 00000 n \n", page_at, content_at);
  // /Size grows from 10 to 11 for the one new number. /ID and /Info are carried over from the old
  // trailer, after /Root and /Prev.
  const std::string expected_tail = content_obj + page_obj + "xref\n" + rows + "trailer\n<< /Size 11 /Root 1 0 R /Prev " +
                                    std::to_string(prev) + " /ID [<AB> <CD>] /Info 1 0 R >>\nstartxref\n" + std::to_string(xref_at) +
                                    "\n%%EOF\n";
  EXPECT_EQ(out.substr(start), expected_tail);

  auto reopened = open_document_bytes(image);
  ASSERT_EQ(reopened->get_page_count(), 3);
  // The page reads back with the LF that ends the stream data.
  EXPECT_EQ(as_text(reopened->get_page_content(0)), "0 0 m S\n");
  // Page index 2 (object 5) still uses stream 7, which was not rewritten.
  EXPECT_EQ(as_text(reopened->get_page_content(2)), "BT (a) Tj ET\n");
  // The external validator runs only where it is installed.
  if (qpdf_available()) {
    EXPECT_EQ(qpdf_check(image), 0);
  }
}

// Page 4 gets a /Contents entry appended before ">>", after an extra space. Page 5 gets one
// inserted, and empty bytes still yield a stream of length 0. New numbers go out in page order:
// 10, then 11.
TEST(IncrementalWriter, PagesWithoutContentsAndHexStringBeforeClose) {
  auto doc = open_text(build_pdf(kThreePages));
  const std::vector<uint8_t> image =
      save_multiple_pages_content_incremental_to_bytes(*doc, {{1, to_bytes("A")}, {2, {}}}, {});
  const std::string out = as_text(image);
  // The double space is what the insertion leaves after the old text "/Parent 2 0 R".
  EXPECT_NE(out.find("4 0 obj\n<< /Type /Page /Parent 2 0 R  /Contents 10 0 R >>\nendobj\n"), std::string::npos);
  // The dictionary ends in a hex string right before ">>": kept whole.
  EXPECT_NE(out.find("5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 11 0 R /X <00>>>\nendobj\n"), std::string::npos);
  EXPECT_NE(out.find("11 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n"), std::string::npos);
  auto reopened = open_document_bytes(image);
  EXPECT_EQ(as_text(reopened->get_page_content(1)), "A\n");
  if (qpdf_available()) {
    EXPECT_EQ(qpdf_check(image), 0);
  }
}

// The form's old /Length is cut out, leaving its spaces behind. The new /Length 12, the size of "0
// 0 1 1 re f", is placed before /Group, which has no value and closes the dictionary.
TEST(IncrementalWriter, RewrittenFormLengthGoesBeforeALastKeyWithoutValue) {
  auto doc = open_text(build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "6 0 obj\n<< /Subtype /Form /Length 2 /BBox [0 0 1 1] /Group >>\nstream\nxx\nendstream\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n#\n%%EOF"));
  const std::string out =
      as_text(save_multiple_pages_content_incremental_to_bytes(*doc, {{0, to_bytes("q Q")}}, {{6, to_bytes("0 0 1 1 re f")}}));
  EXPECT_NE(out.find("6 0 obj\n<< /Subtype /Form  /BBox [0 0 1 1]  /Length 12 /Group >>\nstream\n"), std::string::npos)
      << out;
}

// A rewritten form is written without compression. Both the indirect /Length and /Filter go, and a
// fresh direct /Length is added.
TEST(IncrementalWriter, RewrittenFormDropsLengthAndFilter) {
  auto doc = open_text(build_pdf(kThreePages));
  const std::vector<uint8_t> image = save_multiple_pages_content_incremental_to_bytes(
      *doc, {{0, to_bytes("q Q")}}, {{6, to_bytes("0 0 1 1 re f")}, {99, to_bytes("nothing")}});
  const std::string out = as_text(image);
  EXPECT_NE(out.find("6 0 obj\n<< /Type /XObject /Subtype /Form   /BBox [0 0 1 1]  /Length 12 >>\nstream\n"
                     "0 0 1 1 re f\nendstream\nendobj\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("99 0 obj"), std::string::npos);
  auto reopened = open_document_bytes(image);
  // The stream data read back is exactly the 12 bytes, since the LF before "endstream" lies
  // outside /Length.
  EXPECT_EQ(as_text(reopened->get_object(6).stream_data), "0 0 1 1 re f");
  if (qpdf_available()) {
    EXPECT_EQ(qpdf_check(image), 0);
  }
}

// Each failure gives an empty image rather than a partial one.
TEST(IncrementalWriter, FailuresGiveEmptyResults) {
  auto doc = open_text(build_pdf(kThreePages));
  // Form rewrites without any page change produce nothing.
  EXPECT_TRUE(save_multiple_pages_content_incremental_to_bytes(*doc, {}, {{6, to_bytes("x")}}).empty());
  // Index 5 is past the last of three pages. With no valid page left, nothing is written, unlike
  // the skipped index 7 earlier.
  EXPECT_TRUE(save_multiple_pages_content_incremental_to_bytes(*doc, {{5, to_bytes("x")}}, {}).empty());
  // No replaced and no new objects: nothing to append.
  EXPECT_TRUE(build_incremental_update_with_objects(*doc, {}, {}).empty());

  // Stray objects and no catalog: nothing an update could name as /Root.
  auto no_catalog = open_text("%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
                              "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n");
  // update_root gives 0 when no object can serve as /Root, and a 0 root makes the update fail.
  EXPECT_EQ(update_root(*no_catalog), 0);
  EXPECT_TRUE(build_incremental_update_with_objects(*no_catalog, {{3, "3 0 obj\n<<>>\nendobj\n"}}, {}).empty());
  // A /Root that names an object the scan did not find.
  auto lost_catalog = open_text("%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
                                "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n");
  EXPECT_EQ(update_root(*lost_catalog), 0);
  EXPECT_TRUE(build_incremental_update_with_objects(*lost_catalog, {{3, "3 0 obj\n<<>>\nendobj\n"}}, {}).empty());
  // An empty input has neither objects nor a root.
  EXPECT_TRUE(build_incremental_update_with_objects(*open_text(""), {{3, "3 0 obj\n<<>>\nendobj\n"}}, {}).empty());

  // The only object is a content stream, so page index 0 does not exist.
  auto fallback_only = open_text(build_pdf("%PDF-1.4\n4 0 obj\n<< /Length # >>\nstream\nBT (x) Tj ET\nendstream\nendobj\n"
                                           "xref\n#\ntrailer\n<< /Size 5 >>\nstartxref\n#\n%%EOF\n"));
  EXPECT_TRUE(save_multiple_pages_content_incremental_to_bytes(*fallback_only, {{0, to_bytes("x")}}, {}).empty());

  std::string encrypted_pdf = build_pdf(kThreePages);
  // 11 is the length of "/Info 1 0 R". Object 9 becomes the /Encrypt entry, which marks the
  // document encrypted.
  encrypted_pdf.replace(encrypted_pdf.find("/Info 1 0 R"), 11, "/Encrypt 9 0 R");
  auto encrypted = open_text(encrypted_pdf);
  ASSERT_TRUE(encrypted->encrypted);
  // An encrypted document is refused by both writers.
  EXPECT_TRUE(save_multiple_pages_content_incremental_to_bytes(*encrypted, {{0, to_bytes("x")}}, {}).empty());
  EXPECT_TRUE(build_incremental_update_with_objects(*encrypted, {{3, "3 0 obj\n<<>>\nendobj\n"}}, {}).empty());
}

// The previous section here is a cross-reference stream, not a table.
TEST(IncrementalWriter, SerialisedObjectsCarryIdInfoAndXrefStm) {
  // Last section is a cross-reference stream with /ID and /Info.
  std::string pdf =
      "%PDF-1.5\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page >>\nendobj\n";
  // These offsets become the stream's entries for objects 1 to 3.
  const size_t o1 = pdf.find("1 0 obj"), o2 = pdf.find("2 0 obj"), o3 = pdf.find("3 0 obj");
  const size_t xref_at = pdf.size();
  char hex[256];
  // With /W [1 2 1] each entry is a type byte 01, a two-byte offset and a generation byte 00. The
  // trailing ">" ends the ASCIIHex data.
  std::snprintf(hex, sizeof(hex), "01%04zX00 01%04zX00 01%04zX00>", o1, o2, o3);
  const std::string data = hex;
  pdf += "4 0 obj\n<< /Type /XRef /W [1 2 1] /Index [1 3] /Size 5 /Root 1 0 R /ID [<01><02>] /Info 2 0 R "
         "/Filter /ASCIIHexDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\r\n";
  // Loading must succeed through the stream alone, as the page count confirms.
  auto doc = open_text(pdf);
  ASSERT_EQ(doc->get_page_count(), 1);
  // The replacement text for object 3 lacks a final newline, and object 5 is new, so /Size becomes
  // 6.
  const std::vector<uint8_t> image = build_incremental_update_with_objects(
      *doc, {{3, "3 0 obj\n<< /Type /Page /Changed true >>\nendobj"}}, {{5, "5 0 obj\n(new)\nendobj\n"}});
  const std::string out = as_text(image);
  ASSERT_FALSE(out.empty());
  // A CR LF ending needs no extra line end.
  EXPECT_EQ(out.compare(pdf.size(), 8, "3 0 obj\n"), 0);
  // /XRefStm is written because the chained section is a stream; it holds the same offset as
  // /Prev.
  EXPECT_NE(out.find("trailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(xref_at) +
                     " /ID [<01><02>] /Info 2 0 R /XRefStm " + std::to_string(xref_at) + " >>\n"),
            std::string::npos)
      << out.substr(pdf.size());
  auto reopened = open_document_bytes(image);
  // get_name_value gives "" because true is not a name, yet the key is present in the text.
  EXPECT_EQ(get_name_value(reopened->get_object(3).dict_text, "/Changed"), "");
  EXPECT_NE(reopened->get_object(3).dict_text.find("/Changed true"), std::string::npos);
  EXPECT_EQ(trim_space(reopened->get_object(5).body_text), "(new)");
}

// trailer_carry_over returns the /ID and /Info text to copy into a new trailer. /ID is always
// written first, whatever order the source used.
TEST(IncrementalWriter, TrailerCarryOverTakesTheTrailersOwnIdAndInfo) {
  struct Case {
    const char* name;
    // Each section sits after a prefix, and startxref names the prefix's length.
    std::string section;  // what the previous cross-reference offset points at
    std::string carried;  // "@" stands for that offset
  };
  const std::string xref_stream_head = "7 0 obj\n<< /Type /XRef /W [1 2 1] /Size 8 ";
  const std::vector<Case> cases = {
      {"table", "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R /Info 2 0 R /ID [<01> <02>] >>",
       " /ID [<01> <02>] /Info 2 0 R"},
      {"table_with_id_first", "xref\ntrailer\n<< /ID [<0A><0B>] /Root 1 0 R /Info 12 0 R >>", " /ID [<0A><0B>] /Info 12 0 R"},
      {"literal_id_holding_a_bracket", "xref\ntrailer\n<< /ID [(a]b) (c)] /Info 2 0 R >>", " /ID [(a]b) (c)] /Info 2 0 R"},
      {"keys_inside_strings_and_dictionaries_are_not_the_trailers",
       "xref\ntrailer\n<< /Root 1 0 R /X (/Info 9 0 R /ID [<FF>]) /Y << /Info 8 0 R >> >>", ""},
      {"info_that_is_no_reference", "xref\ntrailer\n<< /Info /Name /ID [<01> <02>] >>", " /ID [<01> <02>]"},
      {"xref_stream", xref_stream_head + "/Info 2 0 R /ID [<01> <02>] /Length 0 >>\nstream\n\nendstream\nendobj",
       " /ID [<01> <02>] /Info 2 0 R /XRefStm @"},
      {"xref_stream_without_either", xref_stream_head + "/Length 0 >>\nstream\n\nendstream\nendobj", " /XRefStm @"},
      {"no_cross_reference_section_there", "5 0 obj\n<< /Info 2 0 R /ID [<01> <02>] >>\nendobj", ""},
      {"nothing_readable", "garbage", ""},
  };
  for (const Case& c : cases) {
    const std::string prefix = "%PDF-1.5\n% some bytes before the section\n";
    const std::string bytes = prefix + c.section + "\nstartxref\n" + std::to_string(prefix.size()) + "\n%%EOF\n";
    std::string expected = c.carried;
    const size_t at = expected.find('@');
    // "@" becomes the prefix length, here the offset of the stream section.
    if (at != std::string::npos) expected.replace(at, 1, std::to_string(prefix.size()));
    EXPECT_EQ(trailer_carry_over(bytes, static_cast<int>(prefix.size())), expected) << c.name;
  }
  // An offset below zero or past the end of the text yields nothing.
  EXPECT_EQ(trailer_carry_over("xref\ntrailer << /Info 2 0 R >>", -1), "");
  EXPECT_EQ(trailer_carry_over("xref\ntrailer << /Info 2 0 R >>", 400), "");
}

// Tests of the text-level dictionary helpers the writer uses to rewrite pages and forms.
TEST(IncrementalWriter, DictionaryEdits) {
  struct Case {
    std::string input, expected;
  };
  const Case replace_cases[] = {
      {"<< /Contents [4 0 R 5 0 R] /X 1 >>", "<< /Contents 9 0 R /X 1 >>"},
      {"<< /Contents 4 0 R >>", "<< /Contents 9 0 R >>"},
      // A name is no content: the page's one /Contents names the new stream.
      {"<< /Contents/Name >>", "<< /Contents 9 0 R >>"},
      {"<< /ContentsX 1 >>", "<< /ContentsX 1  /Contents 9 0 R >>"},
      {"<< /Type /Page >>", "<< /Type /Page  /Contents 9 0 R >>"},
      {"<< /Type /Page /Rotate >>", "<< /Type /Page  /Contents 9 0 R /Rotate >>"},
      // Written compactly, as TeX tools write it: the new value stays a value
      // of its own, never "/Contents9".
      {"<</Contents[4 0 R]>>", "<</Contents 9 0 R>>"},
      {"<</Type/Page/Contents[4 0 R 5 0 R]/Parent 2 0 R>>", "<</Type/Page/Contents 9 0 R/Parent 2 0 R>>"},
      {"<</Contents 4 0 R/Parent 2 0 R>>", "<</Contents 9 0 R/Parent 2 0 R>>"},
      {"<</Contents(x)/A 1>>", "<</Contents 9 0 R/A 1>>"},
      // Comments around the old value stay comments.
      {"<< /Contents % old [1 0 R]\n [4 0 R] >>", "<< /Contents % old [1 0 R]\n 9 0 R >>"},
      {"<< /Contents [4 0 R] % /Contents 8 0 R\n>>", "<< /Contents 9 0 R % /Contents 8 0 R\n>>"},
      // Only the page's own key: an annotation's note, a string, a longer key
      // and a nested dictionary keep theirs.
      {"<< /Annots [<< /Contents (A note) >>] /Contents 4 0 R >>",
       "<< /Annots [<< /Contents (A note) >>] /Contents 9 0 R >>"},
      {"<< /T (/Contents 4 0 R >>) /Contents 5 0 R >>", "<< /T (/Contents 4 0 R >>) /Contents 9 0 R >>"},
      {"<< /ContentsX 4 0 R /Contents 5 0 R >>", "<< /ContentsX 4 0 R /Contents 9 0 R >>"},
      {"<< /PieceInfo << /Contents 4 0 R >> >>", "<< /PieceInfo << /Contents 4 0 R >>  /Contents 9 0 R >>"},
      // Written twice: both name the new stream, whichever a reader takes.
      {"<< /Contents 4 0 R /Contents 5 0 R >>", "<< /Contents 9 0 R /Contents 9 0 R >>"},
      // A dictionary that cannot be read to its end: the key where its text
      // stands, the value past comments.
      {"<< /T (open /Contents %c\n[4 0 R] >>", "<< /T (open /Contents %c\n9 0 R >>"},
  };
  // "9 0 R" stands for the new content reference in every case.
  for (const Case& c : replace_cases) EXPECT_EQ(replace_contents_value(c.input, "9 0 R"), c.expected) << c.input;
  // Text with no dictionary to extend comes back unchanged.
  EXPECT_EQ(append_contents_entry("x", "9 0 R"), "x");
  // Removal cuts only the key and its value. The spaces around them stay, hence the doubled space
  // in each result.
  const Case remove_cases[] = {
      {"<< /Length 12 0 R /Filter /FlateDecode >>", "<<  /Filter /FlateDecode >>"},
      {"<< /Filter [/A85 /Fl] /X 1 >>", "<<  /X 1 >>"},
      {"<< /Length 42 >>", "<<  >>"},
      {"<< /X 1 >>", "<< /X 1 >>"},
      // Only the dictionary's own key, past a comment before its value.
      {"<< /DecodeParms << /Length 1 >> /Length 42 >>", "<< /DecodeParms << /Length 1 >>  >>"},
      {"<< /Length % x\n 42 /N 1 >>", "<<  /N 1 >>"},
      {"<< /Length1 5 /Length 42 >>", "<< /Length1 5  >>"},
  };
  for (const Case& c : remove_cases) {
    // Only the filter-array case removes /Filter; every other case removes /Length.
    std::string key = c.input.find("/Filter [") != std::string::npos ? "/Filter" : "/Length";
    EXPECT_EQ(remove_dict_key(c.input, key), c.expected) << c.input;
  }
  // 22 is the full length of the input: the ">>" inside the string and the one closing the hex
  // string do not end the dictionary early.
  EXPECT_EQ(string_aware_dict_end("<< /A (>>) /B <3E3E>>>", 0), 22u);
  // A nested dictionary left open leaves the outer one unterminated.
  EXPECT_EQ(string_aware_dict_end("<< /A << /B 1 >> ", 0), std::string_view::npos);
}

// The file writer must produce the same bytes as the in-memory image and must refuse to overwrite
// the file the document came from.
TEST(IncrementalWriter, FileWriterWritesExactBytesAndRefusesItsSource) {
  // The process id keeps concurrent runs from sharing a directory.
  const fs::path dir = fs::temp_directory_path() / ("zelvarn_writer_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "source.pdf";
  std::ofstream(source, std::ios::binary) << build_pdf(kThreePages);
  auto doc = open_document_file(source.string());
  ASSERT_NE(doc, nullptr);
  // The source file must be recognised, or the refusal below could not apply.
  ASSERT_TRUE(doc->file.identified);
  const PageContentMap pages{{0, to_bytes("q Q")}};

  // An empty path is refused.
  EXPECT_FALSE(save_multiple_pages_content_incremental(*doc, pages, "", {}));
  const fs::path out = dir / "out.pdf";
  // Any leftover output from an earlier run is removed first, so success here means the write
  // created the file.
  fs::remove(out);
  ASSERT_TRUE(save_multiple_pages_content_incremental(*doc, pages, out.string(), {}));
  std::ifstream in(out, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // Saving again in memory gives exactly the bytes on disk.
  EXPECT_EQ(ss.str(), as_text(save_multiple_pages_content_incremental_to_bytes(*doc, pages, {})));

  // Writing over the source fails, and the document loaded from it still reads three pages.
  EXPECT_FALSE(save_multiple_pages_content_incremental(*doc, pages, source.string(), {}));
  EXPECT_EQ(doc->get_page_count(), 3);
  EXPECT_FALSE(save_multiple_pages_content_incremental(*doc, pages, (dir / "no/such/dir/x.pdf").string(), {}));
  // A refused path says why; a failing system call says nothing more.
  const std::vector<uint8_t> image = save_multiple_pages_content_incremental_to_bytes(*doc, pages, {});
  // The old text "stale" shows that every call resets the message.
  std::string refusal = "stale";
  EXPECT_FALSE(write_file_image(*doc, image, source.string(), &refusal));
  EXPECT_EQ(refusal, "'" + source.string() + "' is the file the document was read from");
  EXPECT_FALSE(write_file_image(*doc, image, dir.string(), &refusal));
  EXPECT_EQ(refusal, "'" + dir.string() + "' is a directory, not a regular file");
  EXPECT_FALSE(write_file_image(*doc, image, (dir / "no/such/dir/x.pdf").string(), &refusal));
  // A missing directory fails in the system call, leaving the message empty.
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(write_file_image(*doc, image, out.string(), &refusal));
  EXPECT_EQ(refusal, "");
  // Nothing to write: no file is created.
  const fs::path none = dir / "none.pdf";
  fs::remove(none);
  // Index 9 matches no page. Nothing is produced, so the file is never opened for writing.
  EXPECT_FALSE(save_multiple_pages_content_incremental(*doc, {{9, to_bytes("x")}}, none.string(), {}));
  EXPECT_FALSE(fs::exists(none));
}

// Object numbers at the int limit: the page itself, or the catalog, is
// numbered 2147483647, so no number is left for a new content stream, and
// neighbouring entries of the cross-reference section are compared without
// overflowing.
TEST(IncrementalWriter, ObjectNumbersAtTheIntLimit) {
  // The cross-reference section is written by hand (a generated one would
  // list every number up to the limit).
  std::string text = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [2147483647 0 R] /Count 1 >>\nendobj\n"
      "2147483647 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "xref\n0 3\n0000000000 65535 f \n@OFFSET:1@ 00000 n \n@OFFSET:2@ 00000 n \n"
      "2147483647 1\n@OFFSET:2147483647@ 00000 n \n"
      "trailer\n<< /Size 3 /Root 1 0 R >>\n");
  // startxref is the offset just past the newline that precedes "xref".
  text += "startxref\n" + std::to_string(text.find("\nxref\n") + 1) + "\n%%EOF\n";
  auto doc = open_text(text);
  ASSERT_EQ(doc->get_page_count(), 1);
  // The page is object 2147483647, so no higher number remains for a new content stream and the
  // save gives nothing.
  EXPECT_TRUE(save_multiple_pages_content_incremental_to_bytes(*doc, {{0, to_bytes("q Q")}}, {}).empty());

  // Numbers 2147483646 and 2147483647 are adjacent, so they merge into one subsection of two rows.
  const std::string update = as_text(build_incremental_update_with_objects(
      *doc, {{2147483646, "2147483646 0 obj\n1\nendobj\n"}, {2147483647, "2147483647 0 obj\n<< >>\nendobj\n"}},
      {}));
  EXPECT_NE(update.find("xref\n2147483646 2\n"), std::string::npos);
  // /Size, one past the highest number, is 2147483648, beyond int range.
  EXPECT_NE(update.find("/Size 2147483648 "), std::string::npos);

  // The last free number is the int limit itself: the content gets it, and
  // the count of numbers handed out goes past the int range without
  // overflowing (found by the fuzzer, under UBSan).
  std::string last = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "xref\n0 4\n0000000000 65535 f \n@OFFSET:1@ 00000 n \n@OFFSET:2@ 00000 n \n@OFFSET:3@ 00000 n \n"
      "2147483646 1\n@OFFSET:3@ 00000 n \n"
      "trailer\n<< /Size 2147483647 /Root 1 0 R >>\n");
  last += "startxref\n" + std::to_string(last.find("\nxref\n") + 1) + "\n%%EOF\n";
  auto at_limit = open_text(last);
  // The highest number comes from the hand-written entry for 2147483646, which reuses object 3's
  // offset.
  ASSERT_EQ(at_limit->max_object_number(), 2147483646);
  // The new content stream takes the last free number, 2147483647.
  const std::string saved = as_text(save_multiple_pages_content_incremental_to_bytes(*at_limit, {{0, to_bytes("q Q")}}, {}));
  EXPECT_NE(saved.find("2147483647 0 obj\n<< /Length 3 >>"), std::string::npos);
  EXPECT_NE(saved.find("/Contents 2147483647 0 R"), std::string::npos);
}

// A file read by scanning (its cross-reference and trailer gone, or never
// written): the update's section lists every object found and the new
// ones, chains to nothing, and carries the /ID and /Info of the trailer left
// in the file; offsets count from the header when bytes precede it.
TEST(IncrementalWriter, ScannedFileGetsASectionThatReadsAlone) {
  // Object 5 has generation 1, which its row must repeat.
  const std::string objects =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n"
      "5 1 obj\n<< /Producer (p) >>\nendobj\n";
  struct Case {
    const char* name;
    std::string text;
    std::string carried;
  };
  const Case cases[] = {
      {"no cross-reference at all", objects, ""},
      {"the table cut, its trailer left", objects + "trailer\n<< /Size 6 /Root 1 0 R /Info 5 1 R /ID [<01> <02>] >>\n",
       " /ID [<01> <02>] /Info 5 1 R"},
      {"a trailer naming an /Info that is not there", objects + "trailer\n<< /Root 1 0 R /Info 9 0 R >>\n", ""},
      {"bytes before the header", "junk\r\n" + objects, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = open_text(c.text);
    // Every case lacks a usable cross-reference chain, so the loader rebuilds it by scanning.
    ASSERT_TRUE(doc->xref_rebuilt);
    // The carried text comes only from a trailer whose /Info object was actually found.
    EXPECT_EQ(update_trailer_entries(*doc), c.carried);
    const std::string image =
        as_text(build_incremental_update_with_objects(*doc, {{3, "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"}},
                                                      {{6, "6 0 obj\n(new)\nendobj\n"}}));
    ASSERT_EQ(image.compare(0, c.text.size(), c.text), 0);
    // In the "junk\r\n" case the header starts at 6, and every expected offset is reduced by this.
    const size_t base = image.find("%PDF-");
    // The last "xref" keyword is the update's own.
    const size_t xref = image.rfind("\nxref\n") + 1;
    const auto at = [&](const char* header) { return image.find(header) - base; };
    const auto row = [](size_t offset, int generation) {
      char text[32];
      std::snprintf(text, sizeof text, "%010zu %05d n \n", offset, generation);
      return std::string(text);
    };
    // Entry 0 is the free head. Objects 1 to 3 form one subsection, with 3 at its rewritten copy.
    // Number 4 is missing, so 5 and the new 6 start another. There is no /Prev because nothing
    // earlier can be chained.
    const std::string expected =
        "xref\n0 1\n0000000000 65535 f \n1 3\n" + row(at("1 0 obj"), 0) + row(at("2 0 obj"), 0) +
        row(image.rfind("3 0 obj") - base, 0) + "5 2\n" + row(at("5 1 obj"), 1) + row(image.rfind("6 0 obj") - base, 0) +
        "trailer\n<< /Size 7 /Root 1 0 R" + c.carried + " >>\nstartxref\n" + std::to_string(xref - base) + "\n%%EOF\n";
    EXPECT_EQ(image.substr(xref), expected);
    auto reopened = open_text(image);
    EXPECT_FALSE(reopened->xref_rebuilt);
    // The reopened file keeps the same header-relative base, so the new section reads without
    // rebuilding.
    EXPECT_EQ(reopened->xref_offset_base, static_cast<int>(base));
    EXPECT_EQ(reopened->get_page_count(), 1);
    EXPECT_EQ(trim_space(reopened->get_object(6).body_text), "(new)");
    if (qpdf_available()) {
      EXPECT_EQ(qpdf_check(to_bytes(image)), 0);
    }
  }
}

// Bytes put before a file's header: the chain's offsets count from the
// header, and so does every offset of the update; /XRefStm is written only
// after a cross-reference stream.
TEST(IncrementalWriter, OffsetsFollowTheFilesConvention) {
  const std::string file = build_pdf(kThreePages);
  // One byte, then 201 bytes of junk, before an otherwise intact file.
  for (const std::string& junk : {std::string("\n"), std::string(200, 'j') + "\n"}) {
    auto doc = open_text(junk + file);
    ASSERT_FALSE(doc->xref_rebuilt);
    // The loader finds that this file's offsets count from the header, so the base equals the
    // junk's size.
    ASSERT_EQ(doc->xref_offset_base, static_cast<int>(junk.size()));
    const std::string image =
        as_text(build_incremental_update_with_objects(*doc, {}, {{10, "10 0 obj\n(new)\nendobj\n"}}));
    const size_t xref = image.rfind("\nxref\n") + 1;
    const std::string expected_entry = [&] {
      char text[32];
      // The new object's offset is counted from the header, not from the start of the data.
      std::snprintf(text, sizeof text, "%010zu 00000 n \n", image.rfind("10 0 obj") - junk.size());
      return std::string(text);
    }();
    // /Prev keeps the old header-relative value unchanged, and the new startxref follows the same
    // convention.
    EXPECT_EQ(image.substr(xref), "xref\n10 1\n" + expected_entry + "trailer\n<< /Size 11 /Root 1 0 R /Prev " +
                                      std::to_string(find_startxref(file)) + " /ID [<AB> <CD>] /Info 1 0 R >>\nstartxref\n" +
                                      std::to_string(xref - junk.size()) + "\n%%EOF\n");
    if (qpdf_available()) {
      EXPECT_EQ(qpdf_check(to_bytes(image)), 0);
    }
  }
  // The section named is a table: read at its place counted from the header.
  const std::string table = "junk\n" + file;
  // The third argument is the base; 5 is the length of "junk\n". With base 0 the offset lands
  // inside the junk and nothing is found.
  EXPECT_EQ(trailer_carry_over(table, find_startxref(file), 5), " /ID [<AB> <CD>] /Info 1 0 R");
  EXPECT_EQ(trailer_carry_over(table, find_startxref(file), 0), "");
}

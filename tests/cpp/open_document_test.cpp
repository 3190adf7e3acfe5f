// Opening documents: files and bytes, the page tree walk, catalog discovery
// and fallback pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>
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

// Wraps zeltest::write_temp_file with this test's fixed first argument, so each call here only
// names the file and gives its content.
fs::path temp_file(const std::string& name, const std::string& content) {
  return zeltest::write_temp_file("zelvarn_open_test", name, content);
}

}  // namespace

// A file that opens is read whole into the document, and an empty file still yields a document;
// only paths that cannot be read as a file give null.
TEST(OpenDocument, FromFileReadAndMissing) {
  const std::string pdf = build_pdf(kTwoPages);
  // The name carries non-ASCII bytes, so the opened path must survive conversion through fs::path
  // and back to a string.
  auto read = open_document_file(temp_file("two \xC3\xA9.pdf", pdf).string());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(zeltest::as_text(read->owned_bytes), pdf);
  // data must point at the start of owned_bytes: the parser reads the document's own copy of the
  // file rather than a separate buffer.
  EXPECT_EQ(read->data, read->owned_bytes.data());
  EXPECT_TRUE(read->file.identified);
  EXPECT_EQ(read->get_page_count(), 2);

  // Zero bytes are not a failure: a document comes back with no pages, which callers can tell from
  // a null result for an unreadable path.
  auto empty = open_document_file(temp_file("empty.pdf", "").string());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->get_page_count(), 0);

  EXPECT_EQ(open_document_file("/no/such/file.pdf"), nullptr);
  // A directory exists but cannot be read as a file, so it fails like a missing path.
  EXPECT_EQ(open_document_file(fs::temp_directory_path().string()), nullptr);
  // The three-character string holds an embedded NUL, which no file system path can contain, so
  // opening must refuse it instead of truncating to "a".
  EXPECT_EQ(open_document_file(std::string("a\0b", 3)), nullptr);
}

TEST(OpenDocument, FromBytes) {
  auto doc = open_document_bytes(to_bytes(build_pdf(kTwoPages)));
  EXPECT_EQ(doc->get_page_count(), 2);
  // page_objects lists the object numbers of the pages in page-tree order; object 4's "/Type/Page"
  // with no space counts as a page just like object 3's spaced form.
  EXPECT_EQ(doc->page_objects, (std::vector<int>{3, 4}));
  EXPECT_EQ(doc->max_object_number(), 4);
  // Empty input and text with no PDF structure both give a usable document, which the following
  // lines dereference without a null check.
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
  // Traced from root 2's kids [3 5 3 6 2 7]: 3 is a page, so its kid 8 is never reached; 5 is a
  // /Pages node whose kid 2 is an ancestor and is skipped, while its kid 9 is a page; the second 3
  // is not listed again; 6 has no /Type; 2 is the root itself; 7 is a page.
  EXPECT_EQ(doc->page_objects, (std::vector<int>{3, 9, 7}));
}

TEST(OpenDocument, DeepPageTreeDoesNotExhaustTheStack) {
  std::string tpl = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  // Objects 2 to 19999 form a single chain of /Pages nodes, each holding one kid, so a walk that
  // recursed once per level would go 20000 calls deep.
  const int depth = 20000;
  for (int n = 2; n < depth; ++n)
    tpl += std::to_string(n) + " 0 obj\n<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>\nendobj\n";
  tpl += std::to_string(depth) + " 0 obj\n<< /Type /Page >>\nendobj\n";
  // This trailer has no /Size, so the walk cannot rely on it to bound object numbers.
  tpl += "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(build_pdf(tpl)));
  EXPECT_EQ(doc->page_objects, (std::vector<int>{depth}));
}

namespace {

// A page tree kept in object streams, as pdfTeX writes it: the root /Pages
// node (object 2) lists one node per stream; stream 1000 + k holds node
// 100 + 10k and its three pages 100 + 10k + 1..3, whose /MediaBox names k
// and the page's place. Stream `damaged` declares a /First past its data,
// so it cannot be read. A cross-reference stream (object 2000) maps it all.
std::string page_tree_in_object_streams(int streams, int damaged) {
  std::string out = "%PDF-1.5\n";
  // Byte offset of each object written uncompressed, keyed by object number; these become type 1
  // rows of the cross-reference stream.
  std::map<int, size_t> offsets;
  // For each object stored inside a stream, its stream's object number and its index within that
  // stream; these become type 2 rows.
  std::map<int, std::pair<int, int>> compressed;
  // The offset is recorded before the object is appended, so it points at the "N 0 obj" line.
  auto add = [&](int number, const std::string& body) {
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < streams; ++k) kids += std::to_string(100 + 10 * k) + " 0 R ";
  add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(3 * streams) + " >>");
  for (int k = 0; k < streams; ++k) {
    const int node = 100 + 10 * k;
    std::vector<std::pair<int, std::string>> objects;
    // The node is placed at index 0 and its pages at indexes 1 to 3, so page j sits at index j,
    // which the test checks as (1000 + k, j).
    objects.emplace_back(node, "<< /Type /Pages /Kids [" + std::to_string(node + 1) + " 0 R " +
                                   std::to_string(node + 2) + " 0 R " + std::to_string(node + 3) +
                                   " 0 R] /Count 3 >>");
    for (int j = 1; j <= 3; ++j)
      objects.emplace_back(node + j, "<< /Type /Page /Parent " + std::to_string(node) + " 0 R /MediaBox [0 0 " +
                                         std::to_string(k) + " " + std::to_string(j) + "] >>");
    std::string header, data;
    for (size_t i = 0; i < objects.size(); ++i) {
      // Each header pair gives the object number and its offset measured from the start of the
      // data, not of the stream; for k = 0 the node's offset is 0.
      header += std::to_string(objects[i].first) + " " + std::to_string(data.size()) + " ";
      data += objects[i].second + "\n";
      compressed[objects[i].first] = {1000 + k, static_cast<int>(i)};
    }
    // For the damaged stream, /First lies 10 bytes past the end of header and data, beyond
    // /Length, so no object in that stream can be located.
    const size_t first = k == damaged ? header.size() + data.size() + 10 : header.size();
    add(1000 + k, "<< /Type /ObjStm /N 4 /First " + std::to_string(first) + " /Length " +
                      std::to_string(header.size() + data.size()) + " >>\nstream\n" + header + data +
                      "\nendstream");
  }
  const int xref_number = 2000;
  offsets[xref_number] = out.size();
  std::string rows;
  // Matches /W [1 4 2]: a one-byte type, then field2 as four big-endian bytes, then field3 as two
  // big-endian bytes, seven bytes per row.
  auto row = [&rows](int type, uint32_t field2, uint16_t field3) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xFF);
    rows += static_cast<char>(field3 >> 8);
    rows += static_cast<char>(field3 & 0xFF);
  };
  // One row for every number from 0 to 2000, matching /Size 2001; the cross-reference stream's own
  // offset was stored at 2000 just above, so it gets a type 1 row.
  for (int n = 0; n <= xref_number; ++n) {
    if (offsets.count(n)) row(1, static_cast<uint32_t>(offsets[n]), 0);
    else if (compressed.count(n)) row(2, static_cast<uint32_t>(compressed[n].first),
                                      static_cast<uint16_t>(compressed[n].second));
    else row(0, 0, 0);
  }
  out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Size " +
         std::to_string(xref_number + 1) + " /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  // startxref points at the cross-reference stream object, because there is no classic xref table.
  out += "startxref\n" + std::to_string(offsets[xref_number]) + "\n%%EOF\n";
  return out;
}

}  // namespace

// Enough object streams for the page tree's levels to be decoded on worker
// threads, and too few for it: the same pages, objects and stream entries.
TEST(OpenDocument, PageTreeInObjectStreams) {
  for (const int streams : {6, 40}) {
    SCOPED_TRACE(streams);
    // Stream 3 is damaged in both runs, so its node 130 and pages 131 to 133 are never reachable.
    const int damaged = 3;
    auto doc = open_document_bytes(to_bytes(page_tree_in_object_streams(streams, damaged)));
    std::vector<int> expected;
    for (int k = 0; k < streams; ++k)
      if (k != damaged)
        for (int j = 1; j <= 3; ++j) expected.push_back(100 + 10 * k + j);
    // The expected pages follow stream order with k = 3 left out, so a stream that cannot be read
    // drops only its own subtree.
    EXPECT_EQ(doc->page_objects, expected);
    for (int k = 0; k < streams; ++k) {
      if (k == damaged) continue;
      for (int j = 1; j <= 3; ++j) {
        const std::string box = "/MediaBox [0 0 " + std::to_string(k) + " " + std::to_string(j) + "]";
        EXPECT_NE(doc->get_object(100 + 10 * k + j).dict_text.find(box), std::string::npos) << box;
        const auto entry = doc->compressed_objects.find(100 + 10 * k + j);
        ASSERT_NE(entry, doc->compressed_objects.end());
        EXPECT_EQ(entry->second, std::make_pair(1000 + k, j));
      }
    }
    // One entry per readable stream: 5 for 6 streams and 39 for 40.
    EXPECT_EQ(doc->object_streams.size(), static_cast<size_t>(streams - 1));
    EXPECT_EQ(doc->object_streams.count(1000 + damaged), 0u);
    // The objects of the unreadable stream stay absent.
    EXPECT_TRUE(doc->get_object(100 + 10 * damaged + 1).dict_text.empty());
  }
}

TEST(OpenDocument, CatalogFromTrailerTextWhenChainHasNoRoot) {
  const std::string body =
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page >>\nendobj\n";
  // No startxref: offsets come from the scan, the root from the last trailer.
  auto a = open_document_bytes(to_bytes("%PDF-1.4\n" + body + "trailer\n<< /Root 1 0 R >>\n"));
  // Even without startxref, the trailer found by scanning still names the catalog, and the page
  // tree is walked from it.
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
  // Neither stream has a catalog to reach it, so it is picked by its content: 2 and 4 contain text
  // operators, while 3 only saves the graphics state, sets a matrix and restores it. They come out
  // in object-number order even though 4 is written first.
  EXPECT_EQ(doc->fallback_content_objects, (std::vector<int>{2, 4}));
  EXPECT_EQ(doc->get_page_count(), 2);
  EXPECT_EQ(zeltest::as_text(doc->get_page_content(0)), "BT (first) Tj ET");
  const ZelPageBox box = doc->get_page_box(0);
  // A fallback page has no dictionary, so its box is the 595 by 842 default.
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
  // Without any /Root, the object typed /Catalog is chosen even though it is not the first object
  // in the file.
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
  // The three are streams 5, 6 and 7; the form's stream counts because its text looks like page
  // content.
  EXPECT_EQ(stale_first->get_page_count(), 3);  // its tree gives nothing: streams again
  auto none = open_document_bytes(to_bytes(build_pdf(
      "%PDF-1.4\n5 0 obj\n<< /Length # >>\nstream\nBT (one) Tj ET\nendstream\nendobj\n")));
  // With no catalog at all, root_object stays 0.
  EXPECT_EQ(none->root_object, 0);
  EXPECT_EQ(none->fallback_content_objects, (std::vector<int>{5}));
}

TEST(OpenDocument, LooksLikePageContent) {
  EXPECT_FALSE(looks_like_page_content({}));
  EXPECT_TRUE(looks_like_page_content(to_bytes("BT 1 0 0 1 5 5 Tm ET")));
  // "BT" and "ET" alone, with nothing drawn between them, is not enough to count as content.
  EXPECT_FALSE(looks_like_page_content(to_bytes("BT ET only")));
  // The same text as above, but placed after 5000 spaces, is not recognised, so the check does not
  // look arbitrarily far into a stream.
  EXPECT_FALSE(looks_like_page_content(to_bytes(std::string(5000, ' ') + "BT (x) Tj ET")));
}

// Cross-reference chains: classic tables, streams, hybrid files, /Prev
// loops, "startxref" fall-backs and the rebuild by scanning.
#include <gtest/gtest.h>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf_fixture.h"
#include "revision_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// Writes `value` as `width` bytes, most significant first, two uppercase hex digits per byte:
// value 0x1234 with width 3 gives "001234", higher bytes are dropped, and width 0 gives an empty
// string.
std::string hex_field(uint64_t value, int width) {
  std::string out;
  for (int i = width - 1; i >= 0; --i) {
    char buf[3];
    std::snprintf(buf, sizeof(buf), "%02X", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
    out += buf;
  }
  return out;
}

// One row of a cross-reference stream: its three fields, written with the widths of the stream's
// /W.
struct XrefRow {
  int type;
  uint64_t field2;
  uint64_t field3;
};

// A cross-reference stream object written with ASCIIHexDecode so fixtures
// stay readable; rows use the widths given.
std::string xref_stream_object(int number, const std::vector<XrefRow>& rows, std::array<int, 3> w,
                               const std::string& extra_dict) {
  // Each row goes on its own line, and ">" ends the ASCIIHex data; /Length counts these hex
  // characters, line ends and ">" included.
  std::string hex;
  for (const XrefRow& r : rows) {
    hex += hex_field(static_cast<uint64_t>(r.type), w[0]) + hex_field(r.field2, w[1]) +
           hex_field(r.field3, w[2]) + "\n";
  }
  hex += ">";
  // `extra_dict` lands between /Filter and /Length, so callers add /Index, /Size, /Root or /Prev
  // there.
  return std::to_string(number) + " 0 obj\n<< /Type /XRef /W [" + std::to_string(w[0]) + " " +
         std::to_string(w[1]) + " " + std::to_string(w[2]) + "] /Filter /ASCIIHexDecode " + extra_dict +
         " /Length " + std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream\nendobj\n";
}

// Gives the first match, so callers rely on each object's header appearing before any longer
// header that contains it.
size_t offset_of(const std::string& text, const std::string& header) { return text.find(header); }

// "xref" section for objects 1, 2 and 3 as they stand in `pdf`.
std::string classic_table_for_objects_1_to_3(const std::string& pdf) {
  // Subsection "0 4" covers objects 0 to 3; object 0 is the free entry with generation 65535, and
  // each row is the fixed 20 bytes: ten-digit offset, space, five-digit generation, space, type,
  // space, line end.
  std::string table = "xref\n0 4\n0000000000 65535 f \n";
  char row[32];
  for (const char* h : {"1 0 obj", "2 0 obj", "3 0 obj"}) {
    // The offset of the first match of each header in `pdf` as it stands, so the table must be
    // built after every byte before those objects is final.
    std::snprintf(row, sizeof(row), "%010zu 00000 n \n", pdf.find(h));
    table += row;
  }
  return table;
}

}  // namespace

TEST(Xref, ClassicTableAndPageCount) {
  const std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(to_bytes(pdf));
  // Three in-use entries are recorded and the free entry for object 0 is not.
  EXPECT_EQ(doc->root_object, 1);
  EXPECT_EQ(doc->xref_offsets.size(), 3u);
  EXPECT_EQ(doc->xref_offsets.count(0), 0u);
  EXPECT_EQ(doc->get_page_count(), 1);
  EXPECT_FALSE(doc->encrypted);
}

TEST(Xref, NewestSectionWinsAndPrevLoopEnds) {
  // The older trailer's /Prev points at the newer section: a /Prev loop.
  // It is written as ten digits and patched once the offset is known.
  std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Which /Old >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 4 /Root 1 0 R /Prev 0000000000 >>\nstartxref\n#\n%%EOF\n");
  // The +1 skips the line end so the offset lands on "xref" itself.
  const size_t first_xref = pdf.find("\nxref\n") + 1;
  const size_t update_obj = pdf.size();
  pdf += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Which /New >>\nendobj\n";
  const size_t second_xref = pdf.size();
  char row[32];
  // The newer section lists only object 3, at the offset of its second body.
  std::snprintf(row, sizeof(row), "%010zu 00000 n \n", update_obj);
  pdf += "xref\n3 1\n" + std::string(row) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
         std::to_string(first_xref) + " >>\nstartxref\n" + std::to_string(second_xref) + "\n%%EOF\n";
  char padded[16];
  std::snprintf(padded, sizeof(padded), "%010zu", second_xref);
  // The +6 steps over "/Prev ", and the padded value has the same ten digits as the zeros it
  // replaces, so no offset computed earlier moves.
  pdf.replace(pdf.find("/Prev 0000000000") + 6, 10, padded);
  auto doc = open_document_bytes(to_bytes(pdf));
  ASSERT_EQ(doc->get_page_count(), 1);
  // Reading object 3 from the newer section shows the newest entry wins, and the test finishing at
  // all shows the loop back through /Prev ends.
  EXPECT_EQ(get_name_value(doc->get_object(3).dict_text, "/Which"), "New");
}

TEST(Xref, GarbageAfterLastStartxrefFallsBackToPrevious) {
  std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  // The last "startxref" carries no number, so the earlier one must be used.
  pdf += "startxref\nnot-a-number\n%%EOF\n";
  EXPECT_EQ(find_startxref(pdf), static_cast<int>(pdf.find("\nxref\n") + 1));
  auto doc = open_document_bytes(to_bytes(pdf));
  EXPECT_EQ(doc->get_page_count(), 1);
  // A keyword with no number, and text without the keyword, both give -1.
  EXPECT_EQ(find_startxref("startxref"), -1);
  EXPECT_EQ(find_startxref("12345678"), -1);
}

TEST(Xref, RebuildWhenStartxrefIsWrongOrMissing) {
  const std::string body =
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /N 1 >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /N 2 >>\nendobj\n"
      "x 4 0 obj << /Type /Page /N 99 >> endobj\n"  // follows other text on its line: ignored
      "4 0 obj\n<< /Type /Page /N 3 >>\nendobj\n";  // a later duplicate: the first one stays
  // The first variant's offset lies past the end, the second has no "startxref", and the third
  // points at offset 3, inside the junk: each must be read by scanning.
  const std::string variants[] = {
      "%PDF-1.4\n" + body + "trailer\n<< /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n",
      "%PDF-1.4\n" + body + "trailer\n<< /Root 1 0 R >>\n%%EOF\n",
      "junk before the header\x01\x02\n%PDF-1.4\n" + body + "trailer << /Root 1 0 R >>\nstartxref\n3\n%%EOF",
  };
  for (const std::string& v : variants) {
    auto doc = open_document_bytes(to_bytes(v));
    ASSERT_EQ(doc->get_page_count(), 2) << v;
    // /N 2 on the second page shows the first "4 0 obj" at a line start is kept, not the one after
    // "x" nor the later duplicate.
    EXPECT_EQ(get_int_value(doc->get_object(doc->page_objects[1]).dict_text, "/N", 0), 2);
  }
}

TEST(Xref, StreamWithoutIndexSeveralIndexPairsAndWideFields) {
  std::string head =
      "%PDF-1.5\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 10 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /N 3 >>\nendobj\n"
      "10 0 obj\n<< /Type /Page /N 10 >>\nendobj\n";
  const uint64_t o1 = offset_of(head, "1 0 obj"), o2 = offset_of(head, "2 0 obj"),
                 o3 = offset_of(head, "3 0 obj"), o10 = offset_of(head, "10 0 obj");
  struct Variant {
    const char* name;
    std::vector<XrefRow> rows;
    std::array<int, 3> w;
    std::string extra;
  };
  // With no /Index the rows map to objects 0 to 3, so object 10 has no entry; /Index [1 3 10 1]
  // maps the four rows to 1, 2, 3 and 10; with a type width of 0 no type bytes are written, so two
  // pages require rows to be read as type 1.
  const Variant variants[] = {
      {"no index", {{0, 0, 0}, {1, o1, 0}, {1, o2, 0}, {1, o3, 0}}, {1, 2, 1}, "/Size 4"},
      {"two index pairs", {{1, o1, 0}, {1, o2, 0}, {1, o3, 0}, {1, o10, 0}}, {1, 2, 1}, "/Index [1 3 10 1] /Size 11"},
      {"eight-byte offsets", {{1, o1, 0}, {1, o2, 0}, {1, o3, 0}, {1, o10, 0}}, {1, 8, 2}, "/Index [1 3 10 1]"},
      {"type width 0", {{0, o1, 0}, {0, o2, 0}, {0, o3, 0}, {0, o10, 0}}, {0, 4, 0}, "/Index [1 3 10 1]"},
  };
  for (const Variant& v : variants) {
    std::string pdf = head;
    const size_t xref_at = pdf.size();
    std::string extra = v.extra + " /Root 1 0 R";
    pdf += xref_stream_object(20, v.rows, v.w, extra);
    pdf += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    auto doc = open_document_bytes(to_bytes(pdf));
    // Only "no index" leaves the second kid, object 10, unresolved.
    const int expected_pages = std::string(v.name) == "no index" ? 1 : 2;
    EXPECT_EQ(doc->get_page_count(), expected_pages) << v.name;
    EXPECT_EQ(doc->root_object, 1) << v.name;
    // No variant records object 0, even where row 0 is a free entry.
    EXPECT_EQ(doc->xref_offsets.count(0), 0u) << v.name;
  }
}

TEST(Xref, StreamWithZeroWidthsAddsNothing) {
  std::string pdf = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  const size_t at = pdf.size();
  // With widths [0 0 0] each row has no bytes, so despite /Size 2000000000 the stream yields no
  // entries.
  pdf += "20 0 obj\n<< /Type /XRef /W [0 0 0] /Size 2000000000 /Root 1 0 R /Length 4 >>\nstream\nABCD\nendstream\nendobj\n";
  pdf += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(pdf));
  // Nothing recorded by the stream, so the scan rebuilt the offsets.
  EXPECT_EQ(doc->xref_offsets.count(1), 1u);
  EXPECT_EQ(doc->root_object, 1);
}

TEST(Xref, HybridTableBeatsStreamAndCompressedObjectsStayReachable) {
  // The header pair "40 0" puts object 40 at offset 0 after /First, and "40 0 " is five
  // characters, which is why /First is 5.
  const std::string objstm_body = "40 0 << /Type /Page /N 40 >>";
  std::string pdf =
      "%PDF-1.5\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 40 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /N 3 /From /Table >>\nendobj\n"
      "30 0 obj\n<< /Type /Page /N 3 /From /Stream >>\nendobj\n"
      "5 0 obj\n<< /Type /ObjStm /N 1 /First 5 /Length " + std::to_string(objstm_body.size()) +
      " >>\nstream\n" + objstm_body + "\nendstream\nendobj\n";
  const uint64_t o30 = pdf.find("30 0 obj"), o5 = pdf.find("5 0 obj");
  const size_t stm_at = pdf.size();
  // With /Index [3 1 40 1 5 1] the rows are: object 3 at object 30's offset, object 40 as member 0
  // of object stream 5, and object 5 at its own offset.
  pdf += xref_stream_object(21, {{1, o30, 0}, {2, 5, 0}, {1, o5, 0}}, {1, 4, 1}, "/Index [3 1 40 1 5 1] /Size 41");
  const size_t table_at = pdf.size();
  // The table is computed after the stream is appended, but objects 1 to 3 lie before it so their
  // offsets are unchanged.
  const std::string table = classic_table_for_objects_1_to_3(pdf);
  pdf += table + "trailer\n<< /Size 41 /Root 1 0 R /XRefStm " + std::to_string(stm_at) +
         " >>\nstartxref\n" + std::to_string(table_at) + "\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(pdf));
  ASSERT_EQ(doc->get_page_count(), 2);
  // The table and the stream both give object 3; the expectation is that the table's entry wins.
  EXPECT_EQ(get_name_value(doc->get_object(3).dict_text, "/From"), "Table");
  // Object 40 appears in no table, so reading it shows the /XRefStm entries are merged for objects
  // the table leaves out.
  EXPECT_EQ(get_int_value(doc->get_object(40).dict_text, "/N", 0), 40);
  EXPECT_EQ(doc->max_object_number(), 40);
}

TEST(Xref, NewerCompressedEntryBeatsOlderOffset) {
  // Newest section: a stream saying object 3 lives in object stream 5.
  // Older section: a table giving object 3 a file offset.
  const std::string objstm_body = "3 0 << /Type /Page /From /New >>";
  std::string pdf =
      "%PDF-1.5\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /From /Old >>\nendobj\n";
  const size_t table_at = pdf.size();
  const std::string table = classic_table_for_objects_1_to_3(pdf);
  // This older section has no "startxref" of its own; it is reached only through the stream's
  // /Prev.
  pdf += table + "trailer\n<< /Size 4 /Root 1 0 R >>\n";
  const size_t o5 = pdf.size();
  pdf += "5 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(objstm_body.size()) +
         " >>\nstream\n" + objstm_body + "\nendstream\nendobj\n";
  const size_t stm_at = pdf.size();
  // With /Index [3 1 5 1] object 3 becomes member 0 of object stream 5, and object 5 sits at `o5`.
  pdf += xref_stream_object(6, {{2, 5, 0}, {1, o5, 0}}, {1, 4, 1},
                            "/Index [3 1 5 1] /Size 7 /Root 1 0 R /Prev " + std::to_string(table_at));
  pdf += "startxref\n" + std::to_string(stm_at) + "\n%%EOF\n";
  auto doc = open_document_bytes(to_bytes(pdf));
  EXPECT_EQ(get_name_value(doc->get_object(3).dict_text, "/From"), "New");
}

// /Encrypt names object 9, which the file never defines; the flag is set from the trailer key
// alone.
TEST(Xref, EncryptIsFlaggedButDocumentStillReads) {
  const std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 4 /Root 1 0 R /Encrypt 9 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(to_bytes(pdf));
  EXPECT_TRUE(doc->encrypted);
  EXPECT_EQ(doc->get_page_count(), 1);
}

// Bytes before "%PDF-" that the offsets do not count (put in front of the
// file after it was written): the chain stands where offsets counted from
// the header put it, and is read from there.
TEST(Xref, ChainOffsetBase) {
  // "%PDF-1.4\n" is nine bytes, so object 1 sits at offset 9 counted from the header.
  const std::string tail =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Root 1 0 R >>\n";
  const int64_t table = static_cast<int64_t>(tail.find("xref"));  // counted from the header
  // Here the stream object starts at 9 from the header; after the five bytes of "junk\n" it starts
  // at 14 from the file's start, which the two stream cases use.
  const std::string stream_tail = "%PDF-1.5\n" + xref_stream_object(4, {{1, 9, 0}}, {1, 2, 1}, "/Index [1 1]");
  struct Case {
    const char* name;
    std::string bytes;
    int64_t first_section;
    int base;
  };
  const std::string junk(300, 'j');
  // The expected base is the number of bytes before the header when `first_section` matches a
  // section only counted from the header, and 0 when it matches from the file's start, matches
  // nothing, lies past the end, or no header is found.
  const Case cases[] = {
      {"no bytes before the header", tail, table, 0},
      {"table counted from the header", junk + tail, table, 300},
      {"table counted from the file's start", junk + tail, table + 300, 0},
      {"one line end before the header", "\n" + tail, table, 1},
      {"line end, offset from the start", "\n" + tail, table + 1, 0},
      {"stream counted from the header", "junk\n" + stream_tail, 9, 5},
      {"stream counted from the file's start", "junk\n" + stream_tail, 14, 0},
      {"nothing there either way", junk + tail, 3, 0},
      {"offset past the end", junk + tail, 1 << 20, 0},
      {"no header", "xref\n" + tail.substr(9), 0, 0},
      {"header past 1024 bytes", std::string(1100, 'j') + tail, table, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chain_offset_base(c.bytes, c.first_section), c.base) << c.name;
  }
  // 300 junk bytes put the header at 300; with 1100 junk bytes, or an empty input, the result is
  // 0.
  EXPECT_EQ(pdf_header_offset(junk + tail), 300);
  EXPECT_EQ(pdf_header_offset(std::string(1100, 'j') + tail), 0);
  EXPECT_EQ(pdf_header_offset(""), 0);
}

TEST(Xref, ChainCountedFromTheHeaderIsReadFromThere) {
  struct Case {
    std::string kind;
    size_t junk;
  };
  for (const Case& c : {Case{"table", 1}, Case{"table", 57}, Case{"stream", 1}, Case{"stream", 300},
                        Case{"hybrid", 9}, Case{"hybrid", 1000}}) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.junk));
    std::string file;
    int size = 1;
    zeltest::append_section(file,
                            {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                             {3, "<< /Type /Page /Parent 2 0 R /Note (first) >>"}},
                            {}, c.kind, size);
    zeltest::append_section(file, {{3, "<< /Type /Page /Parent 2 0 R /Note (second) >>"}, {5, "(packed)"}},
                            c.kind == "table" ? std::set<int>{} : std::set<int>{5}, c.kind, size);
    // The junk is `c.junk` bytes in all, the last a line end, so every chain offset is short by
    // exactly `c.junk`.
    const std::string junk = std::string(c.junk - 1, 'x') + "\n";
    auto doc = open_document_bytes(to_bytes(junk + file));
    // The chain is expected to be read with the base, not replaced by a scan.
    EXPECT_FALSE(doc->xref_rebuilt);
    EXPECT_EQ(doc->xref_offset_base, static_cast<int>(c.junk));
    ASSERT_EQ(doc->get_page_count(), 1);
    // The newest revision, as the chain gives it (a scan would give the first).
    EXPECT_NE(doc->get_object(3).dict_text.find("(second)"), std::string::npos);
    EXPECT_EQ(trim_space(doc->get_object(5).body_text), "(packed)");
    // Offsets are kept as positions in the whole input: the base plus the object's position within
    // `file`.
    EXPECT_EQ(doc->xref_offsets.at(1), static_cast<int>(c.junk + file.find("1 0 obj")));
  }
}

// A file read by scanning: the objects its object streams hold are found
// (its catalog may be one of them), and a trailer or cross-reference stream
// left in it that names /Encrypt marks it encrypted.
TEST(Xref, ScanFindsPackedObjectsAndEncryption) {
  // Header pairs put object 1 at 0 and object 2 at 34 after /First: the catalog text is 33
  // characters plus a space, and "1 0 2 34 " is nine characters, hence /First 9.
  const std::string members = "1 0 2 34 << /Type /Catalog /Pages 2 0 R >> << /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // No table and no "startxref", so every case is read by scanning.
  const std::string objects =
      "%PDF-1.5\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n"
      "7 0 obj\n<< /Type /ObjStm /N 2 /First 9 /Length " + std::to_string(members.size()) + " >>\nstream\n" + members +
      "\nendstream\nendobj\n";
  struct Case {
    const char* name;
    std::string tail;
    bool encrypted;
  };
  const Case cases[] = {
      {"nothing after the objects", "", false},
      {"a trailer left", "trailer\n<< /Size 8 >>\n", false},
      {"a trailer that names /Encrypt", "trailer\n<< /Size 8 /Encrypt 9 0 R >>\n", true},
      {"a cross-reference stream that names /Encrypt",
       "8 0 obj\n<< /Type /XRef /Size 9 /W [1 2 1] /Encrypt 9 0 R /Length 4 >>\nstream\nabcd\nendstream\nendobj\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = open_document_bytes(to_bytes(objects + c.tail));
    EXPECT_TRUE(doc->xref_rebuilt);
    EXPECT_EQ(doc->encrypted, c.encrypted);
    EXPECT_EQ(doc->root_object, 1);
    ASSERT_EQ(doc->get_page_count(), 1);
    // The catalog and the page tree exist only inside object stream 7, so finding page 3 requires
    // the scan to read its members.
    EXPECT_EQ(doc->page_objects[0], 3);
    // Object 2 is recorded as compressed, not as a file offset.
    EXPECT_EQ(doc->compressed_objects.count(2), 1u);
  }
}

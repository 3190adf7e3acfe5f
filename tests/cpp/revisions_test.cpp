// The cross-reference chain read revision by revision, and objects as one
// revision holds them (at offsets and in object streams of that revision).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/revisions.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::to_bytes;

namespace {

// Appends one section to `file` (started when empty): the objects at
// offsets, those in `packed` in one object stream (uncompressed), then a
// table ("table"), a cross-reference stream ("stream", hex-encoded), or a
// table whose /XRefStm names a stream listing the packed objects ("hybrid").
// Returns the number the object stream got (0 without one).
int append_section(std::string& file, const std::map<int, std::string>& objects, const std::set<int>& packed,
                   const std::string& kind, int& size) {
  int64_t prev = -1;
  if (file.empty()) {
    file = "%PDF-1.7\n";
  } else {
    prev = find_startxref(file);
  }
  std::map<int, size_t> table;
  std::map<int, std::pair<int, int>> streamed;
  for (const auto& [n, body] : objects) {
    if (packed.count(n) != 0) continue;
    table[n] = file.size();
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  int top = size - 1;
  for (const auto& entry : objects) top = std::max(top, entry.first);
  int holder = 0;
  if (!packed.empty()) {
    holder = ++top;
    std::string header, data;
    int index = 0;
    for (const int n : packed) {
      header += std::to_string(n) + " " + std::to_string(data.size()) + " ";
      data += objects.at(n) + "\n";
      streamed[n] = {holder, index++};
    }
    table[holder] = file.size();
    file += std::to_string(holder) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
            std::to_string(header.size()) + " /Length " + std::to_string(header.size() + data.size()) +
            " >>\nstream\n" + header + data + "\nendstream\nendobj\n";
  }
  const std::string links = prev >= 0 ? " /Prev " + std::to_string(prev) : "";
  std::string xref_stm;
  if (kind != "table") {
    const int number = ++top;
    std::map<int, std::string> rows;
    char hex[32];
    for (const auto& [n, entry] : streamed) {
      std::snprintf(hex, sizeof(hex), "02%08X%04X", entry.first, entry.second);
      rows[n] = hex;
    }
    if (kind == "stream") {
      for (const auto& [n, offset] : table) {
        std::snprintf(hex, sizeof(hex), "01%08zX0000", offset);
        rows[n] = hex;
      }
    }
    std::snprintf(hex, sizeof(hex), "01%08zX0000", file.size());
    rows[number] = hex;
    std::string index, data;
    int run_start = -1, run_length = 0;
    for (const auto& [n, row] : rows) {
      if (run_start >= 0 && run_start + run_length == n) {
        ++run_length;
      } else {
        if (run_start >= 0) index += std::to_string(run_start) + " " + std::to_string(run_length) + " ";
        run_start = n;
        run_length = 1;
      }
      data += row;
    }
    index += std::to_string(run_start) + " " + std::to_string(run_length);
    data += ">";
    const size_t at = file.size();
    file += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(top + 1) +
            " /W [1 4 2] /Index [" + index + "] /Root 1 0 R" + (kind == "stream" ? links : "") +
            " /Filter /ASCIIHexDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
            "\nendstream\nendobj\n";
    if (kind == "stream") {
      file += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
      size = top + 1;
      return holder;
    }
    xref_stm = " /XRefStm " + std::to_string(at);
  }
  const size_t xref_at = file.size();
  file += "xref\n";
  char row[32];
  for (const auto& [n, offset] : table) {
    std::snprintf(row, sizeof(row), "%010zu 00000 n \n", offset);
    file += std::to_string(n) + " 1\n" + row;
  }
  file += "trailer\n<< /Size " + std::to_string(top + 1) + " /Root 1 0 R" + links + xref_stm + " >>\nstartxref\n" +
          std::to_string(xref_at) + "\n%%EOF\n";
  size = top + 1;
  return holder;
}

ZelRevisionObject read_in(ZelPdfDocument& doc, const std::vector<ZelRevision>& revisions, size_t newest_first_index,
                          int number) {
  // The view of a revision: its entries over those of the revisions before it.
  ZelPlaceMap places;
  for (size_t i = revisions.size(); i-- > newest_first_index;) {
    for (const auto& [n, place] : revisions[i].entries) places[n] = place;
  }
  ZelRevisionReader reader;
  reader.doc = &doc;
  reader.places = &places;
  return revision_object(reader, number);
}

}  // namespace

TEST(Revisions, EachSectionIsReadOnItsOwnNewestFirst) {
  std::string file;
  int size = 1;
  // Revision 1: a table. Revision 2: a stream with object 4 packed.
  // Revision 3: a hybrid table with object 4 packed again.
  append_section(file,
                 {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
                  {4, "<< /Type /Page /Parent 2 0 R /Note (first) >>"}},
                 {}, "table", size);
  const int first_stream = append_section(file, {{4, "<< /Type /Page /Parent 2 0 R /Note (second) >>"}}, {4}, "stream", size);
  const int second_stream =
      append_section(file, {{4, "<< /Type /Page /Parent 2 0 R /Note (third) >>"}, {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 /V 3 >>"}},
                     {4}, "hybrid", size);
  auto doc = open_document_bytes(to_bytes(file));
  ASSERT_EQ(doc->get_page_count(), 1);
  EXPECT_NE(doc->get_object(4).dict_text.find("(third)"), std::string::npos);

  bool cut = true;
  const std::vector<ZelRevision> revisions = read_revisions(*doc, &cut);
  EXPECT_FALSE(cut);
  ASSERT_EQ(revisions.size(), 3u);
  // The hybrid revision: its table (object 2 and the object stream) and its
  // hidden stream (object 4 in the object stream).
  EXPECT_EQ(revisions[0].section_offsets.size(), 2u);
  ASSERT_EQ(revisions[0].entries.count(4), 1u);
  EXPECT_EQ(revisions[0].entries.at(4).stream, second_stream);
  EXPECT_EQ(revisions[0].entries.at(4).index, 0);
  EXPECT_TRUE(revisions[0].entries.at(2).at_offset());
  EXPECT_EQ(revisions[1].entries.at(4).stream, first_stream);
  EXPECT_TRUE(revisions[2].entries.at(4).at_offset());
  for (const ZelRevision& r : revisions) EXPECT_EQ(r.root, 1);

  const char* notes[] = {"(third)", "(second)", "(first)"};
  for (size_t i = 0; i < 3; ++i) {
    const ZelRevisionObject page = read_in(*doc, revisions, i, 4);
    ASSERT_TRUE(page.present) << i;
    EXPECT_NE(page.dict_text.find(notes[i]), std::string::npos) << i << " " << page.dict_text;
    EXPECT_EQ(page.place.at_offset(), i == 2) << i;
  }
  // Object 2 as revision 2 sees it: the first revision's copy.
  EXPECT_EQ(read_in(*doc, revisions, 1, 2).dict_text.find("/V 3"), std::string::npos);
  EXPECT_NE(read_in(*doc, revisions, 0, 2).dict_text.find("/V 3"), std::string::npos);
  // An object no revision up to there lists is absent.
  EXPECT_FALSE(read_in(*doc, revisions, 2, second_stream).present);

  // The document's own view, without places.
  ZelRevisionReader newest;
  newest.doc = doc.get();
  EXPECT_NE(revision_object(newest, 4).dict_text.find("(third)"), std::string::npos);
  EXPECT_EQ(revision_place(newest, 4).stream, second_stream);
}

TEST(Revisions, StreamObjectsKeepTheirDictionaryOnly) {
  const std::string file = zeltest::build_pdf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n<< /Length # /Subtype /Form >>\nstream\nBT (x) Tj ET /Not 3 0 R\nendstream\nendobj\n"
      "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = open_document_bytes(to_bytes(file));
  const ZelRevisionObject form = object_text_at(*doc, static_cast<int64_t>(file.find("2 0 obj")));
  EXPECT_TRUE(form.present);
  EXPECT_TRUE(form.has_stream);
  EXPECT_EQ(form.dict_text, "<< /Length 23 /Subtype /Form >>");
  EXPECT_EQ(form.body_text.find("Tj"), std::string::npos);
  EXPECT_FALSE(object_text_at(*doc, -1).present);
  EXPECT_FALSE(object_text_at(*doc, static_cast<int64_t>(file.size()) + 5).present);
}

TEST(Revisions, HostileChainsEnd) {
  struct Case {
    const char* name;
    std::string tail;  // after the objects; "@" is the offset of the first "xref"
    size_t revisions;
  };
  const std::string objects = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  const std::vector<Case> cases = {
      {"prev_naming_itself", "xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Root 1 0 R /Prev @ >>\nstartxref\n@\n%%EOF\n", 1},
      {"xrefstm_naming_its_own_table",
       "xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Root 1 0 R /XRefStm @ >>\nstartxref\n@\n%%EOF\n", 1},
      {"prev_past_the_end", "xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Root 1 0 R /Prev 999999 >>\nstartxref\n@\n%%EOF\n", 1},
      {"prev_at_no_section", "xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Root 1 0 R /Prev 9 >>\nstartxref\n@\n%%EOF\n", 1},
      {"startxref_at_nothing", "startxref\n3\n%%EOF\n", 0},
  };
  for (const Case& c : cases) {
    std::string tail = c.tail;
    for (size_t at = tail.find('@'); at != std::string::npos; at = tail.find('@')) {
      tail.replace(at, 1, std::to_string(objects.size()));
    }
    auto doc = open_document_bytes(to_bytes(objects + tail));
    EXPECT_EQ(read_revisions(*doc).size(), c.revisions) << c.name;
  }

  // A chain longer than the bound is cut, its newest revisions kept.
  std::string file;
  int size = 1;
  append_section(file, {{1, "<< /Type /Catalog >>"}}, {}, "table", size);
  for (size_t i = 0; i < kMaxRevisions + 2; ++i) append_section(file, {{2, "(r" + std::to_string(i) + ")"}}, {}, "table", size);
  auto doc = open_document_bytes(to_bytes(file));
  bool cut = false;
  const std::vector<ZelRevision> revisions = read_revisions(*doc, &cut);
  EXPECT_TRUE(cut);
  ASSERT_EQ(revisions.size(), kMaxRevisions);
  ZelPlaceMap places{{2, revisions[0].entries.at(2)}};
  ZelRevisionReader reader;
  reader.doc = doc.get();
  reader.places = &places;
  EXPECT_EQ(trim_space(revision_object(reader, 2).body_text), "(r" + std::to_string(kMaxRevisions + 1) + ")");
}

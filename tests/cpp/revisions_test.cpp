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
#include "revision_fixture.h"

using namespace ZelExtract;
using zeltest::append_section;
using zeltest::to_bytes;

namespace {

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

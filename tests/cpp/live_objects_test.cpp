// What the newest revision still uses once a redaction update is appended:
// objects reached through references (at offsets, in object streams, in the
// update's own text), the offsets of the copies they use, and the texts of
// object stream members read for all members at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/revisions.h"
#include "pdf_fixture.h"
#include "redact/revisions/live_objects.h"

using namespace ZelExtract;

namespace {

ZelObjectStream stream_of(int first, std::vector<std::pair<int, int>> pairs, const std::string& data) {
  ZelObjectStream stream;
  stream.first_offset = first;
  stream.pairs = std::move(pairs);
  stream.decoded_data.assign(data.begin(), data.end());
  return stream;
}

// A file whose object stream 10 holds objects 5 to 9, uncompressed; its
// cross-reference stream lists 5 to 8 there and 9 as free, so only the
// stream's own header places 9. The page draws 4 and takes resources 5,
// which leads to 6, 7 and 9; 8 is reached by nothing. `stream_extra` goes
// into the object stream's dictionary.
std::string packed_file(const std::string& stream_extra = "") {
  std::string file = "%PDF-1.7\n";
  std::map<int, size_t> at;
  auto object = [&](int n, const std::string& body) {
    at[n] = file.size();
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>");
  object(4, "<< /Length 3 >>\nstream\nq Q\nendstream");
  const std::vector<std::string> members = {"<< /Font << >> /Next 6 0 R /Far 900000 0 R >>", "<< /Deep [7 0 R 9 0 R] >>",
                                            "(seven)", "<< /Unused 4 0 R >>", "(nine)"};
  std::string header, data;
  for (size_t i = 0; i < members.size(); ++i) {
    header += std::to_string(5 + i) + " " + std::to_string(data.size()) + " ";
    data += members[i] + "\n";
  }
  object(10, "<< /Type /ObjStm " + stream_extra + "/N 5 /First " + std::to_string(header.size()) + " /Length " +
                 std::to_string(header.size() + data.size()) + " >>\nstream\n" + header + data + "\nendstream");
  std::string rows;
  char row[32];
  for (int n = 0; n <= 11; ++n) {
    if (n >= 5 && n <= 8) {
      std::snprintf(row, sizeof(row), "02%08X%04X", 10, n - 5);
    } else if (n == 0 || n == 9) {
      std::snprintf(row, sizeof(row), "00%08X%04X", 0, 0);
    } else {
      std::snprintf(row, sizeof(row), "01%08zX0000", n == 11 ? file.size() : at[n]);
    }
    rows += row;
  }
  rows += ">";
  const size_t xref = file.size();
  file += "11 0 obj\n<< /Type /XRef /Size 12 /W [1 4 2] /Index [0 12] /Root 1 0 R /Filter /ASCIIHexDecode /Length " +
          std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace

TEST(LiveObjects, MemberViewsAreThoseReadOneByOne) {
  const std::string data = "0 0 3 7 9 12 AAAAbbbbCCCCdd";
  struct Case {
    const char* name;
    int first;
    std::vector<std::pair<int, int>> pairs;
  };
  const std::vector<Case> cases = {
      {"in order", 12, {{1, 0}, {2, 3}, {3, 7}, {4, 9}}},
      {"out of order", 12, {{3, 7}, {1, 0}, {4, 9}, {2, 3}}},
      {"descending", 12, {{4, 9}, {3, 7}, {2, 3}, {1, 0}}},
      {"same offset twice", 12, {{1, 0}, {2, 3}, {5, 3}, {3, 7}}},
      {"negative offsets", 12, {{1, -4}, {2, 0}, {3, -1}, {4, 9}}},
      {"past the data", 12, {{1, 0}, {2, 40}, {3, 7}}},
      {"first past the data", 60, {{1, 0}, {2, 3}}},
      {"one member", 12, {{1, 0}}},
      {"none", 12, {}},
  };
  for (const Case& c : cases) {
    const ZelObjectStream stream = stream_of(c.first, c.pairs, data);
    const std::vector<std::string_view> views = object_stream_member_views(stream);
    ASSERT_EQ(views.size(), c.pairs.size()) << c.name;
    for (size_t i = 0; i < views.size(); ++i) {
      const std::string_view one = object_stream_member_view(stream, i);
      EXPECT_EQ(views[i], one) << c.name << " member " << i;
      if (!one.empty()) {
        EXPECT_EQ(views[i].data(), one.data()) << c.name << " member " << i;
      }
    }
  }
}

TEST(LiveObjects, ReachedThroughObjectStreamsAndTheUpdate) {
  auto doc = open_document_bytes(zeltest::to_bytes(packed_file()));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->get_page_count(), 1);
  const ReachableObjects reached = reachable_objects(*doc, {}, {});
  for (int n : {1, 2, 3, 4, 5, 6, 7, 9, 900000}) EXPECT_TRUE(reached.reaches(n)) << n;
  for (int n : {8, 10, 11, 12, 899999, 0, -1}) EXPECT_FALSE(reached.reaches(n)) << n;
  std::map<int, ZelObjectPlace> places(reached.objects.begin(), reached.objects.end());
  EXPECT_EQ(places.size(), reached.objects.size());  // each once
  EXPECT_EQ(places[4].offset, doc->checked_object_offset(4));
  for (int n : {5, 6, 7}) {
    EXPECT_EQ(places[n].stream, 10) << n;
    EXPECT_EQ(places[n].index, n - 5) << n;
  }
  // 9 is placed by the stream's header alone, read once the walk loaded it.
  EXPECT_EQ(places[9].stream, 10);
  EXPECT_EQ(places[9].index, 4);
  EXPECT_FALSE(places[900000].at_offset());
  EXPECT_EQ(places[900000].stream, 0);

  // Every copy in use once, in order: 1 to 4 where they stand, and the
  // object stream for 5, 6, 7 and 9.
  std::vector<int64_t> expected;
  for (int n : {1, 2, 3, 4, 10}) expected.push_back(doc->checked_object_offset(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(live_offsets(*doc, {}, reached), expected);

  // A page written anew without resources: what only they led to is left.
  const ObjectTextMap update{{3, "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n"}};
  const ReachableObjects after = reachable_objects(*doc, update, {});
  for (int n : {1, 2, 3, 4}) EXPECT_TRUE(after.reaches(n)) << n;
  for (int n : {5, 6, 7, 9, 900000}) EXPECT_FALSE(after.reaches(n)) << n;
  expected.clear();
  for (int n : {1, 2, 4}) expected.push_back(doc->checked_object_offset(n));
  EXPECT_EQ(live_offsets(*doc, update, after), expected);
  // An object the update writes anew leaves its old copy unused, and the
  // stream it stood in is used by the others still.
  const ObjectTextMap member{{6, "6 0 obj\n<< /Deep [7 0 R] >>\nendobj\n"}};
  const ReachableObjects with_member = reachable_objects(*doc, member, {});
  EXPECT_FALSE(with_member.reaches(9));
  expected.clear();
  for (int n : {1, 2, 3, 4, 10}) expected.push_back(doc->checked_object_offset(n));
  EXPECT_EQ(live_offsets(*doc, member, with_member), expected);
  // Roots named by the caller (the document information) are followed too.
  EXPECT_TRUE(reachable_objects(*doc, {}, {8}).reaches(8));
}

TEST(LiveObjects, RevisionReaderTakesTheDocumentsOwnCopyOfAPlainObjectStream) {
  // The same objects whatever copy of the stream is read; the document's own
  // copy is taken once loaded, and only for a dictionary without references.
  for (const std::string& extra : {std::string(), std::string("/Extends 1 0 R ")}) {
    auto doc = open_document_bytes(zeltest::to_bytes(packed_file(extra)));
    ASSERT_TRUE(doc);
    const int64_t offset = doc->checked_object_offset(10);
    ASSERT_GE(offset, 0);
    ZelRevisionReader before;
    before.doc = doc.get();
    const bool loaded_at_opening = doc->object_streams.count(10) != 0;
    const std::string seven = revision_object(before, 7).body_text;
    EXPECT_EQ(seven, "(seven)");
    if (!loaded_at_opening) {
      EXPECT_EQ(doc->object_streams.count(10), 0u) << "the reader loads nothing into the document";
    }
    doc->load_object_stream(10);
    ASSERT_EQ(doc->object_streams.count(10), 1u);
    ZelRevisionReader reader;
    reader.doc = doc.get();
    const std::shared_ptr<const ZelObjectStream> stream = revision_object_stream(reader, 10, offset);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream.get() == &doc->object_streams.at(10), extra.empty()) << extra;
    EXPECT_EQ(stream->pairs, doc->object_streams.at(10).pairs);
    EXPECT_EQ(stream->decoded_data, doc->object_streams.at(10).decoded_data);
    EXPECT_EQ(reader.decoded_bytes, stream->decoded_data.size());
    EXPECT_EQ(revision_object(reader, 7).body_text, seven);
    EXPECT_EQ(revision_object(reader, 9).body_text, "(nine)");
  }
}

namespace {

// A file whose page's resources lead through a chain of object streams:
// the member of the k-th stream reached names the member of the next, the
// streams numbered downwards from 219 as the walk goes. Object 500 is in no
// cross-reference entry; the headers of the 6th and the 13th streams both
// place it (as "(early)" and "(late)"), so which copy stands for it depends
// on the order the streams are loaded in. The 9th stream takes its /Length
// from object 9; stream 230 is reached by nothing.
std::string chained_streams_file(int count) {
  std::string file = "%PDF-1.7\n";
  std::map<int, size_t> at;
  auto object = [&](int n, const std::string& body) {
    at[n] = file.size();
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 100 0 R >>");
  object(4, "<< /Length 3 >>\nstream\nq Q\nendstream");
  std::map<int, int> listed;  // member number to its stream, as the cross-reference gives it
  auto packed = [&](int number, std::vector<std::pair<int, std::string>> members, bool length_by_reference) {
    std::string header, data;
    for (const auto& [n, text] : members) {
      header += std::to_string(n) + " " + std::to_string(data.size()) + " ";
      data += text + "\n";
    }
    const std::string body = header + data;
    if (length_by_reference) object(9, std::to_string(body.size()));
    const std::string length = length_by_reference ? "9 0 R" : std::to_string(body.size());
    object(number, "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                       std::to_string(header.size()) + " /Length " + length + " >>\nstream\n" + body + "\nendstream");
  };
  for (int k = 0; k < count; ++k) {
    const int member = 100 + k;
    const std::string next = k + 1 < count ? std::to_string(member + 1) + " 0 R" : "500 0 R";
    std::vector<std::pair<int, std::string>> members{{member, "<< /Next " + next + " >>"}};
    if (k == 5) members.emplace_back(500, "(early)");
    if (k == 12) members.emplace_back(500, "(late)");
    packed(219 - k, members, k == 8);
    listed[member] = 219 - k;
  }
  packed(230, {{300, "(alone)"}}, false);
  listed[300] = 230;
  const int size = 232;
  std::string rows;
  char row[32];
  for (int n = 0; n < size; ++n) {
    const auto in_stream = listed.find(n);
    if (in_stream != listed.end()) {
      std::snprintf(row, sizeof(row), "02%08X%04X", in_stream->second, 0);
    } else if (at.count(n) != 0 || n == size - 1) {
      std::snprintf(row, sizeof(row), "01%08zX0000", n == size - 1 ? file.size() : at[n]);
    } else {
      std::snprintf(row, sizeof(row), "00%08X%04X", 0, 0);
    }
    rows += row;
  }
  rows += ">";
  const size_t xref = file.size();
  file += std::to_string(size - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
          " /W [1 4 2] /Index [0 " + std::to_string(size) + "] /Root 1 0 R /Filter /ASCIIHexDecode /Length " +
          std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace

TEST(LiveObjects, StreamsLoadInTheOrderTheWalkReachesThem) {
  // Few streams are loaded one by one as reached; many are decoded ahead on
  // worker threads. Either way the document stores them in the order the
  // walk reaches them, and the last one placing 500 is the one it is read
  // from; a stream reached by nothing is not stored.
  for (const int count : {4, 20}) {
    auto doc = open_document_bytes(zeltest::to_bytes(chained_streams_file(count)));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->get_page_count(), 1);
    const ReachableObjects reached = reachable_objects(*doc, {}, {});
    std::map<int, ZelObjectPlace> places(reached.objects.begin(), reached.objects.end());
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(places[100 + k].stream, 219 - k) << count << " streams, member " << k;
      EXPECT_EQ(doc->object_streams.count(219 - k), 1u) << count << " streams, stream " << k;
    }
    EXPECT_TRUE(reached.reaches(500)) << count;
    const int expected = count > 12 ? 219 - 12 : 0;
    EXPECT_EQ(places[500].stream, expected) << count;
    if (expected != 0) {
      EXPECT_EQ(doc->compressed_objects.at(500).first, expected);
      EXPECT_EQ(doc->get_object(500).body_text, "(late)");
    }
    EXPECT_FALSE(reached.reaches(300)) << count;
    EXPECT_EQ(doc->object_streams.count(230), 0u) << count;
    std::vector<int64_t> live;
    for (int n : {1, 2, 3, 4}) live.push_back(doc->checked_object_offset(n));
    for (int k = 0; k < count; ++k) live.push_back(doc->checked_object_offset(219 - k));
    std::sort(live.begin(), live.end());
    EXPECT_EQ(live_offsets(*doc, {}, reached), live) << count;
  }
}

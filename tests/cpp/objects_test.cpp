// Fetching objects: parsing at offsets, stream lengths, object streams,
// references to arrays, and the guards against self-referencing lengths.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
using zeltest::build_pdf;
using zeltest::to_bytes;

namespace {

// Opens the text through the normal path, which reads its own cross-reference, unlike raw_doc.
std::shared_ptr<ZelPdfDocument> doc_from(std::string_view text) {
  return open_document_bytes(to_bytes(text));
}

// A document whose objects are placed by hand: offsets are given explicitly.
std::shared_ptr<ZelPdfDocument> raw_doc(std::string text, std::map<int, int> offsets) {
  auto doc = std::make_shared<ZelPdfDocument>();
  // data and size point into owned_bytes, so owned_bytes must stay unchanged for the document's
  // lifetime. Only xref_offsets is filled and no trailer is read, so each test sees just the
  // entries it gives.
  doc->owned_bytes = to_bytes(text);
  doc->data = doc->owned_bytes.data();
  doc->size = static_cast<int>(doc->owned_bytes.size());
  doc->xref_offsets.insert(offsets.begin(), offsets.end());
  return doc;
}

std::string stream_text(const ZelIndirectObject& o) { return zeltest::as_text(o.stream_data); }

}  // namespace

TEST(ParseObjectAt, StreamLengthForms) {
  struct Case {
    const char* name;
    std::string object;
    std::string expected_data;
  };
  // The rule the cases show is this. A length is kept only when the keyword endstream follows it,
  // after optional white space; otherwise the data runs up to the keyword and keeps the line end
  // before it. For example, /Length 2 over XYZ stops after XY, finds Z instead of the keyword, and
  // falls back to the scan, which yields "XYZ\n". The NUL case passes an explicit size of 63 so
  // the embedded NUL stays in the string.
  const Case cases[] = {
      {"direct length", "1 0 obj\n<< /Length 5 >>\nstream\nHELLO\nendstream\nendobj\n", "HELLO"},
      {"length1 before length", "1 0 obj\n<< /Length1 3 /Length 7 >>\nstream\nABCDEFG\nendstream\nendobj\n",
       "ABCDEFG"},
      // A NUL does not end a key: the whole key is the later one.
      {"NUL after a key", std::string("1 0 obj\n<< /Length\0 2 /Length 3 >>\nstream\nXYZ\nendstream\nendobj\n", 63),
       "XYZ"},
      {"missing length ends at endstream", "1 0 obj\n<< /Filter /X >>\nstream\nABC\nendstream\nendobj\n",
       "ABC\n"},
      {"length past the end", "1 0 obj\n<< /Length 9999 >>\nstream\nAB\nendstream\nendobj\n", "AB\n"},
      {"CR LF after stream", "1 0 obj\n<< /Length 3 >>\nstream\r\nXYZ\nendstream\nendobj\n", "XYZ"},
      {"CR alone after stream", "1 0 obj\n<< /Length 3 >>\nstream\rXYZ\nendstream\nendobj\n", "XYZ"},
      {"no line end after stream", "1 0 obj\n<< /Length 3 >>\nstreamXYZ\nendstream\nendobj\n", "XYZ"},
      {"white space before endstream", "1 0 obj\n<< /Length 2 >>\nstream\nXY \r\n\t endstream\nendobj\n",
       "XY"},
      // A length that ends where "endstream" follows is trusted, whatever
      // the data holds.
      {"keyword inside the data", "1 0 obj\n<< /Length 20 >>\nstream\nBT (endstream) Tj ET\nendstream\nendobj\n",
       "BT (endstream) Tj ET"},
      // A wrong length gives way to the keyword.
      {"length too short", "1 0 obj\n<< /Length 5 >>\nstream\nHELLOworld\nendstream\nendobj\n",
       "HELLOworld\n"},
      {"length one short", "1 0 obj\n<< /Length 2 >>\nstream\nXYZ\nendstream\nendobj\n", "XYZ\n"},
      {"length too long", "1 0 obj\n<< /Length 30 >>\nstream\nAB\nendstream\nendobj\n2 0 obj\n(BT) Tj\nendobj\n",
       "AB\n"},
      {"length into the keyword", "1 0 obj\n<< /Length 5 >>\nstream\nAB\nendstream\nendobj\n", "AB\n"},
      {"wrong length without keyword", "1 0 obj\n<< /Length 2 >>\nstream\nXYZ", "XY"},
  };
  for (const Case& c : cases) {
    auto doc = raw_doc(c.object, {{1, 0}});
    const ZelIndirectObject o = doc->parse_object_at(1, 0);
    EXPECT_EQ(stream_text(o), c.expected_data) << c.name;
    // An empty expected result means no stream, so has_stream must be false exactly where no data
    // is found.
    EXPECT_EQ(o.has_stream, !c.expected_data.empty()) << c.name;
    EXPECT_EQ(o.number, 1) << c.name;
  }
}

TEST(ParseObjectAt, IndirectLengthAndSelfReference) {
  const std::string text =
      "1 0 obj\n<< /Length 2 0 R >>\nstream\nABC\nendstream\nendobj\n"
      "2 0 obj\n  3\nendobj\n"
      "3 0 obj\n<< /Length 3 0 R >>\nstream\nXY\nendstream\nendobj\n"
      "4 0 obj\n<< /Length 2 0 R >>\nstream\nABCDEFGH\nendstream\nendobj\n";
  auto doc = raw_doc(text, {{1, 0}, {2, static_cast<int>(text.find("2 0 obj"))},
                            {3, static_cast<int>(text.find("3 0 obj"))},
                            {4, static_cast<int>(text.find("4 0 obj"))}});
  // Object 2 holds 3, so object 1 reads ABC. Object 4 uses the same length, but after 3 bytes
  // comes DEFGH rather than endstream, so the keyword scan decides and keeps the trailing newline.
  EXPECT_EQ(stream_text(doc->get_object(1)), "ABC");
  EXPECT_EQ(stream_text(doc->get_object(4)), "ABCDEFGH\n");  // the referenced length is wrong
  // A /Length naming its own object is not followed: endstream decides.
  EXPECT_EQ(stream_text(doc->get_object(3)), "XY\n");
}

// Resolving 1's length fetches 2, whose own length fetches 1 again. The fetch must stop that
// recursion rather than loop, and both objects still report a stream.
TEST(ParseObjectAt, RingOfIndirectLengthsEnds) {
  // Stream 1's length is held by stream 2 and stream 2's by stream 1.
  const std::string text =
      "1 0 obj\n<< /Length 2 0 R >>\nstream\nAAAA\nendstream\nendobj\n"
      "2 0 obj\n<< /Length 1 0 R >>\nstream\nBBBB\nendstream\nendobj\n";
  auto doc = raw_doc(text, {{1, 0}, {2, static_cast<int>(text.find("2 0 obj"))}});
  const ZelIndirectObject a = doc->get_object(1);
  EXPECT_TRUE(a.has_stream);
  const ZelIndirectObject b = doc->get_object(2);
  EXPECT_TRUE(b.has_stream);
}

TEST(ParseObjectAt, HeaderPlacementAndPresence) {
  const std::string text = "  \n 7 0 obj\nnull\nendobj\n8 0 obj\nendobj\n" + std::string(200, ' ') +
                           "9 0 obj\n<< /A 1 >>\nendobj\n";
  // The entry for 9 lands 140 bytes before its header, inside the run of 200 spaces.
  const int far_offset = static_cast<int>(text.find("9 0 obj") - 140);
  auto doc = raw_doc(text, {{7, 0}, {8, static_cast<int>(text.find("8 0 obj"))}, {9, far_offset}});
  // The entry for 7 points at blank space and a space before the header, so leading white space is
  // skipped before the header is read.
  const ZelIndirectObject seven = doc->get_object(7);
  EXPECT_TRUE(is_object_present(seven));
  EXPECT_EQ(seven.number, 7);
  EXPECT_EQ(trim_space(seven.body_text), "null");
  EXPECT_TRUE(seven.dict_text.empty());
  EXPECT_FALSE(is_object_present(doc->get_object(8)));
  // "obj" more than 128 bytes after the offset: absent.
  EXPECT_FALSE(is_object_present(doc->get_object(9)));
  // Only a present object is kept in object_cache: 7 is stored, while the absent 8 is not.
  EXPECT_TRUE(doc->object_cache.count(7) == 1);
  EXPECT_TRUE(doc->object_cache.count(8) == 0);
}

TEST(ParseObjectAt, ZeroLengthStreamIsPresentWithoutData) {
  auto doc = raw_doc("4 0 obj\n<< /Length 0 >>\nstream\nendstream\nendobj\n", {{4, 0}});
  const ZelIndirectObject o = doc->get_object(4);
  // has_stream follows the data and not the keyword: an empty stream reports false, and the object
  // still counts as present through its dictionary.
  EXPECT_FALSE(o.has_stream);
  EXPECT_TRUE(o.stream_data.empty());
  EXPECT_TRUE(is_object_present(o));
  EXPECT_EQ(o.dict_text, "<< /Length 0 >>");
}

TEST(ParseObjectAt, OffsetsOutsideTheFileAreAbsent) {
  // The file is 17 bytes long. -5 and 1 << 30 lie outside it, and 16 is its last newline, which is
  // at no header.
  auto doc = raw_doc("1 0 obj\n1\nendobj\n", {{1, -5}, {2, 1 << 30}, {3, 16}});
  // Object 1's header is in the file: the scan finds it where its entry
  // does not lead. The others have no header anywhere.
  EXPECT_EQ(trim_space(doc->get_object(1).body_text), "1");
  // 0 and -1 have no entry at all, and they are absent too.
  for (int n : {2, 3, 0, -1}) EXPECT_FALSE(is_object_present(doc->get_object(n))) << n;
}

TEST(ParseObjectAt, EntriesThatLeadToAnotherObjectFallBackToTheScan) {
  // Objects 1 to 4, then object 2 again as a newer copy.
  const std::string text =
      "%PDF-1.4\n"
      "1 0 obj\n(one)\nendobj\n"
      "2 0 obj\n(two old)\nendobj\n"
      "3 0 obj\n<< /Length 4 >>\nstream\nDATA\nendstream\nendobj\n"
      "4 0 obj\n(four)\nendobj\n"
      "x 2 0 obj (not at a line start)\n"
      "2 0 obj\n(two)\nendobj\n";
  const auto at = [&](const char* s) { return static_cast<int>(text.find(s)); };
  struct Case {
    const char* name;
    int number;
    int offset;
    std::string body;  // empty: absent
  };
  // Each document gets just one entry. When that entry does not lead to a header of its number, a
  // scan of the whole file finds one. The line "x 2 0 obj" is not at a line start, so the scan
  // ignores it. Of the two real headers of 2, the later one is taken, even from offset 0, which
  // points at the %PDF line.
  const Case cases[] = {
      {"right offset", 1, at("1 0 obj"), "(one)"},
      {"right offset, blank line before it", 4, at("4 0 obj") - 1, "(four)"},
      {"offset of another object", 1, at("4 0 obj"), "(one)"},
      {"offset shifted into the previous object", 4, at("4 0 obj") - 9, "(four)"},
      {"offset inside stream data", 4, at("DATA"), "(four)"},
      {"offset past the end", 1, static_cast<int>(text.size()) + 10, "(one)"},
      {"newest header of a number wins", 2, 0, "(two)"},
      {"no header for the number", 7, at("4 0 obj"), ""},
  };
  for (const Case& c : cases) {
    auto doc = raw_doc(text, {{c.number, c.offset}});
    const ZelIndirectObject o = doc->get_object(c.number);
    EXPECT_EQ(trim_space(o.body_text), c.body) << c.name;
    EXPECT_EQ(is_object_present(o), !c.body.empty()) << c.name;
    EXPECT_EQ(o.number, c.number) << c.name;
  }
  // The scan is made only when an entry needs it, and once.
  auto fine = raw_doc(text, {{1, at("1 0 obj")}, {3, at("3 0 obj")}});
  EXPECT_EQ(zeltest::as_text(fine->get_object(3).stream_data), "DATA");
  EXPECT_FALSE(fine->offsets_scanned);
  // Entry 1 points at object 2's header, which forces the scan. The scan records one offset for
  // each of the numbers 1 to 4, with 2 counted once, which gives the size of 4.
  auto shifted = raw_doc(text, {{1, at("2 0 obj")}, {4, at("1 0 obj")}});
  shifted->get_object(1);
  EXPECT_TRUE(shifted->offsets_scanned);
  EXPECT_EQ(shifted->scanned_offsets.size(), 4u);
  EXPECT_EQ(trim_space(shifted->get_object(4).body_text), "(four)");
}

TEST(ObjectStreams, OutOfOrderOffsetsAndDroppedPairs) {
  // Header pairs: object 0 (dropped), 11 at 10, 10 at 0, 12 at -1 (dropped), 13 at 18.
  const std::string objects = "<< /A 10 >><< /B 11 >> << /C 13 >>";
  // /First is the header's length, so member offsets count from the first byte after it: offset 0
  // is "<< /A 10 >>", and 11, the length of that text, is where "<< /B 11 >>" begins.
  const std::string header = "0 0 11 11 10 0 12 -1 13 22 ";
  const std::string body = header + objects;
  const std::string text = "5 0 obj\n<< /Type /ObjStm /N 5 /First " + std::to_string(header.size()) +
                           " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
                           "\nendstream\nendobj\n";
  auto doc = raw_doc(text, {{5, 0}});
  // compressed_objects maps an object number to its stream and to an index in that stream's
  // header.
  doc->compressed_objects[10] = {5, 0};
  doc->compressed_objects[11] = {5, 7};   // an index that does not match: linear search
  doc->compressed_objects[13] = {5, 2};
  EXPECT_EQ(doc->get_object(10).dict_text, "<< /A 10 >>");
  EXPECT_EQ(doc->get_object(11).dict_text, "<< /B 11 >>");
  EXPECT_EQ(doc->get_object(13).dict_text, "<< /C 13 >>");
  EXPECT_EQ(doc->get_object(13).generation, 0);
  ASSERT_EQ(doc->object_streams.count(5), 1u);
  // Three pairs remain, those of 10, 11 and 13, once object 0 and the negative offset are dropped.
  EXPECT_EQ(doc->object_streams[5].pairs.size(), 3u);
  EXPECT_FALSE(is_object_present(doc->get_object(12)));
}

TEST(ObjectStreams, SelfReferencingLengthDoesNotHang) {
  // The object stream's /Length points at object 20, which lives inside it.
  const std::string body = "20 0 21 3 4  << /D 1 >>";
  // /First 10 covers "20 0 21 3 ", so member 20 is the "4" at offset 0 and member 21 starts at
  // offset 3. Resolving /Length needs object 20, which needs this very stream, and the fetch must
  // still end with both members read.
  const std::string text = "6 0 obj\n<< /Type /ObjStm /N 2 /First 10 /Length 20 0 R >>\nstream\n" + body +
                           "\nendstream\nendobj\n";
  auto doc = raw_doc(text, {{6, 0}});
  doc->compressed_objects[20] = {6, 0};
  doc->compressed_objects[21] = {6, 1};
  EXPECT_EQ(trim_space(doc->get_object(20).body_text), "4");
  EXPECT_EQ(doc->get_object(21).dict_text, "<< /D 1 >>");
}

TEST(ObjectStreams, CrossReferenceEntryIsNotRepointedByAnotherStream) {
  const std::string a = "30 0 << /From /A >>";
  const std::string b = "30 0 << /From /B >>";
  const std::string text = "1 0 obj\n<< /N 1 /First 5 /Length " + std::to_string(a.size()) + " >>\nstream\n" + a +
                           "\nendstream\nendobj\n2 0 obj\n<< /N 1 /First 5 /Length " +
                           std::to_string(b.size()) + " >>\nstream\n" + b + "\nendstream\nendobj\n";
  auto doc = raw_doc(text, {{1, 0}, {2, static_cast<int>(text.find("2 0 obj"))}});
  // Both streams' headers claim 30. Because 30 is listed by the cross-reference under stream 1,
  // loading stream 2 leaves its entry alone, and 30 is read from stream 1.
  doc->compressed_objects[30] = {1, 0};
  doc->xref_compressed_numbers.insert(30);
  doc->load_object_stream(2);
  EXPECT_EQ(doc->compressed_objects[30].first, 1);
  EXPECT_EQ(get_name_value(doc->get_object(30).dict_text, "/From"), "A");
}

TEST(ObjectStreams, StoringAStreamPlacesItsMembersAsOneSearchEachWould) {
  // The entries a stream's header leaves in the map, against the rule read
  // member by member: a number without an entry gets one; an entry is
  // repointed when it names this stream or no cross-reference entry stands
  // behind it. Members in any order, repeated, and among entries of other
  // streams, near and far apart.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> before;  // (number, stream), on top of the default entries
    std::vector<int> from_xref;
    std::vector<int> members;
  };
  std::vector<int> long_run, spread;
  for (int n = 1; n <= 60; ++n) long_run.push_back(n);
  for (int n = 1; n <= 60; n += 7) spread.push_back(n * 3);
  const std::vector<Case> cases = {
      {"ascending, none known", {}, {}, {3, 4, 5, 9}},
      {"descending", {}, {}, {9, 5, 4, 3}},
      {"mixed and repeated", {{4, 9}}, {}, {5, 3, 5, 4, 12, 2}},
      {"others in between, near", {{4, 1}, {6, 2}, {8, 3}}, {4, 6}, {3, 5, 7, 9}},
      {"others in between, far", {}, {40, 41}, spread},
      {"a long run among others", {{30, 4}, {31, 7}, {32, 7}}, {30, 31}, long_run},
      {"before and after every other", {}, {}, {-5, 0, 1000, 999, 100000}},
  };
  constexpr int kStream = 7;
  for (const Case& c : cases) {
    auto doc = raw_doc("", {});
    std::map<int, std::pair<int, int>> expected;
    // Entries of other streams every fifth number up to 200, some listed by
    // the cross-reference.
    for (int n = 0; n <= 200; n += 5) doc->compressed_objects[n] = {n % 3 == 0 ? kStream : 2, n};
    for (const auto& [n, stream] : c.before) doc->compressed_objects[n] = {stream, 99};
    for (int n : c.from_xref) doc->xref_compressed_numbers.insert(n);
    for (int n = 0; n <= 200; n += 15) doc->xref_compressed_numbers.insert(n);
    expected.insert(doc->compressed_objects.begin(), doc->compressed_objects.end());
    ZelObjectStream stream;
    // This builds the expected map pair by pair. In "mixed and repeated", 5 first has the default
    // entry (2, 5), which is not listed, so it becomes (7, 0). The repeat at index 2 then finds an
    // entry naming kStream and becomes (7, 2), so the later pair wins. In "a long run among
    // others", 30 keeps (4, 99) because it is listed and names another stream.
    for (size_t i = 0; i < c.members.size(); ++i) {
      const int n = c.members[i];
      stream.pairs.emplace_back(n, static_cast<int>(i));
      const std::pair<int, int> entry{kStream, static_cast<int>(i)};
      const auto known = expected.find(n);
      if (known == expected.end()) {
        expected.emplace(n, entry);
      } else if (known->second.first == kStream || doc->xref_compressed_numbers.count(n) == 0) {
        known->second = entry;
      }
    }
    doc->store_object_stream(kStream, std::move(stream));
    // Copying into a std::map makes the comparison independent of the order the container iterates
    // in.
    const std::map<int, std::pair<int, int>> stored(doc->compressed_objects.begin(), doc->compressed_objects.end());
    EXPECT_EQ(stored, expected) << c.name;
    EXPECT_EQ(doc->object_streams.count(kStream), 1u) << c.name;
  }
}

TEST(RefArrays, GetRefArrayAndDictArrayValue) {
  const std::string pdf = build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Kids [4 0 R 5 0 R] /K2 9 0 R /C 7 0 R /Missing 99 0 R /MB 8 0 R /MB2 10 0 R >>\nendobj\n"
      "7 0 obj\n<< /Length # >>\nstream\nBT ET\nendstream\nendobj\n"
      "8 0 obj\n[0 0 612 792]\nendobj\n"
      "9 0 obj\n[4 0 R 5 0 R]\nendobj\n"
      "10 0 obj\n<< /NoArray 1 >>\nendobj\n"
      "xref\n#\ntrailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
  auto doc = doc_from(pdf);
  const std::string dict = doc->get_object(2).dict_text;
  // get_ref_array accepts an inline array of references or a reference to an array object (/K2 to
  // 9). A single reference gives just its own number, even when that object does not exist, as 99
  // shows.
  EXPECT_EQ(doc->get_ref_array(dict, "/Kids"), (std::vector<int>{4, 5}));
  EXPECT_EQ(doc->get_ref_array(dict, "/K2"), (std::vector<int>{4, 5}));
  EXPECT_EQ(doc->get_ref_array(dict, "/C"), (std::vector<int>{7}));
  EXPECT_EQ(doc->get_ref_array(dict, "/Missing"), (std::vector<int>{99}));
  EXPECT_TRUE(doc->get_ref_array(dict, "/Absent").empty());
  std::string out = "unchanged";
  // dict_array_value resolves /MB through object 8 to its array text. When the reference leads to
  // a dictionary (/MB2 to 10), it returns false and leaves out untouched. An inline array is
  // returned as written.
  EXPECT_TRUE(dict_array_value(*doc, dict, "/MB", out));
  EXPECT_EQ(out, "[0 0 612 792]");
  out = "unchanged";
  EXPECT_FALSE(dict_array_value(*doc, dict, "/MB2", out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(dict_array_value(*doc, dict, "/Kids", out));
  EXPECT_EQ(out, "[4 0 R 5 0 R]");
}

TEST(ObjectCache, StoresFindsAndClearsAcrossShards) {
  ZelObjectCache cache;
  // Forty numbers are stored, each with a body that find must hand back. A number never stored
  // gives null, count sees each stored entry, and clear empties them all.
  for (int n = 1; n <= 40; ++n) {
    ZelIndirectObject object;
    object.number = n;
    object.body_text = std::to_string(n * 7);
    cache.store(n, std::make_shared<const ZelIndirectObject>(object));
  }
  for (int n = 1; n <= 40; ++n) {
    const auto found = cache.find(n);
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(found->body_text, std::to_string(n * 7));
  }
  EXPECT_EQ(cache.find(41), nullptr);
  EXPECT_EQ(cache.find(-16), nullptr);  // a negative number has a shard too
  EXPECT_EQ(cache.count(17), 1u);
  cache.clear();
  EXPECT_EQ(cache.count(17), 0u);
}

// Codespace sections of CMaps, their tokens and hex strings, and the page
// loaders of codespace ranges and bytes per code.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "font_fixture.h"
#include "fonts/codespace.h"
#include "fonts/predefined_codespaces.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::stream_object;

namespace {

using Ranges = std::vector<std::tuple<int, uint32_t, uint32_t>>;

Ranges as_tuples(const CodeSpaceRanges& ranges) {
  Ranges out;
  for (const ZelCodeSpaceRange& r : ranges) out.emplace_back(r.byte_count, r.low_code, r.high_code);
  return out;
}

}  // namespace

TEST(CodespaceTokens, TokenKinds) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"1 begincodespacerange <00> <FF> endcodespacerange",
       {"1", "begincodespacerange", "<00>", "<FF>", "endcodespacerange"}},
      {"<</A[1]>>", {"<<", "/A", "[", "1", "]", ">>"}},
      {"a>b % note <00>\rc", {"a", "b", "c"}},
      {"(x y)/N", {"(x", "y)/N"}},
      {"<8 1><8\tF>", {"<8 1>", "<8\tF>"}},
      {"<00> <01", {"<00>"}},
      {"x <", {"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize_codespace_cmap(c.text), c.tokens) << c.text;
}

TEST(CodespaceTokens, HexDecoding) {
  struct Case {
    const char* token;
    bool ok;
    Bytes bytes;
  };
  const Case cases[] = {
      {"<8 1>", true, {0x81}},      {"<ABC>", true, {0xAB, 0xC0}}, {"<abcd>", true, {0xAB, 0xCD}},
      {"<>", false, {}},            {"< >", false, {}},            {"<<", false, {}},
      {"<0G>", false, {}},          {"00", false, {}},             {"<", false, {}},
  };
  for (const Case& c : cases) {
    Bytes out{9};
    EXPECT_EQ(decode_codespace_hex(c.token, out), c.ok) << c.token;
    EXPECT_EQ(out, c.bytes) << c.token;
  }
}

TEST(CodespaceRanges, Sections) {
  struct Case {
    std::string cmap;
    Ranges ranges;
  };
  const Case cases[] = {
      {"1 begincodespacerange <00> <FF> endcodespacerange", {{1, 0x00, 0xFF}}},
      {"2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange",
       {{2, 0x8140, 0xFEFE}, {1, 0x00, 0x80}}},
      // The count, not the end keyword, bounds a section: the second pair comes
      // from the next hex strings of the CMap.
      {"2 begincodespacerange <00> <7F> endcodespacerange 1 begincidrange <8140> <81FF> 633 endcidrange",
       {{2, 0x8140, 0x81FF}, {1, 0x00, 0x7F}}},
      {"2.0 begincodespacerange <00> <FF> endcodespacerange", {}},
      {"-1 begincodespacerange <00> <FF> endcodespacerange", {}},
      {"x begincodespacerange <00> <FF> endcodespacerange", {}},
      {"begincodespacerange <00> <FF> endcodespacerange", {}},
      {"+1 begincodespacerange <00> <FF> endcodespacerange", {{1, 0x00, 0xFF}}},
      {"1 begincodespacerange <8 1> <8 F> endcodespacerange", {{1, 0x81, 0x8F}}},
      {"1 begincodespacerange <ABC> <ABD> endcodespacerange", {{2, 0xABC0, 0xABD0}}},
      // Bounds of different lengths or beyond four bytes are dropped but counted.
      {"2 begincodespacerange <00> <FFFF> <0000000000> <FFFFFFFFFF> <20> <30> endcodespacerange", {}},
      {"1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange", {{4, 0x0, 0xFFFFFFFFu}}},
      // Several sections; the result is sorted; a low code above the high code stays.
      {"1 begincodespacerange <90> <10> endcodespacerange\n"
       "2 begincodespacerange <8140> <9FFC> <00> <80> endcodespacerange\n"
       "1 begincodespacerange <00> <40> endcodespacerange",
       {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x40}, {1, 0x00, 0x80}, {1, 0x90, 0x10}}},
      // A pair cut short by the end of the text.
      {"1 begincodespacerange <00>", {}},
      // An unterminated hex string hides what follows.
      {"<12 1 begincodespacerange <00> <FF> endcodespacerange", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(as_tuples(parse_codespace_ranges(c.cmap)), c.ranges) << c.cmap;
}

TEST(CodespaceRanges, HugeCountEndsWithTheTokens) {
  EXPECT_EQ(as_tuples(parse_codespace_ranges("99999999999 begincodespacerange <00> <FF> <00> <0F>")),
            (Ranges{{1, 0x00, 0x0F}, {1, 0x00, 0xFF}}));
}

namespace {

const char* kTwoRangeCMap =
    "/CIDInit /ProcSet findresource begin\n"
    "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\nend";
const char* kThreeByteCMap = "1 begincodespacerange <000000> <FFFFFF> endcodespacerange";
const char* kOneByteCMap = "1 begincodespacerange <00> <FF> endcodespacerange";

std::shared_ptr<ZelPdfDocument> codes_doc() {
  return one_page_doc(
      "<< /Font << /Enc 4 0 R /IdV 5 0 R /Ucs2 6 0 R /Ucs2NoTU 7 0 R /OneByte 8 0 R /Three 9 0 R"
      " /Type1Id 10 0 R /Simple 11 0 R /Gone 50 0 R >> >>",
      plain_object(4, "<< /Subtype /Type0 /Encoding 20 0 R >>") +
          plain_object(5, "<< /Subtype /Type0 /Encoding /Identity-V >>") +
          plain_object(6, "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H /ToUnicode 21 0 R >>") +
          plain_object(7, "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H >>") +
          plain_object(8, "<< /Subtype /Type0 /Encoding 22 0 R >>") +
          plain_object(9, "<< /Subtype /Type0 /Encoding 23 0 R >>") +
          plain_object(10, "<< /Subtype /Type1 /Encoding /Identity-H >>") +
          plain_object(11, "<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>") +
          stream_object(20, "/Type /CMap", kTwoRangeCMap) + stream_object(21, "", kOneByteCMap) +
          stream_object(22, "", kOneByteCMap) + stream_object(23, "", kThreeByteCMap));
}

}  // namespace

TEST(PageCodespaces, RangesAndBytesPerCode) {
  auto doc = codes_doc();
  const FontCodeSpaceTable spaces = doc->get_page_font_codespaces(0);
  EXPECT_EQ(spaces.size(), 6u);  // Type0 fonts only
  EXPECT_EQ(as_tuples(*spaces.at("Enc")), (Ranges{{2, 0x8140, 0xFEFE}, {1, 0x00, 0x80}}));
  EXPECT_EQ(as_tuples(*spaces.at("IdV")), (Ranges{{2, 0x0000, 0xFFFF}}));
  EXPECT_EQ(as_tuples(*spaces.at("Ucs2")), (Ranges{{1, 0x00, 0xFF}}));
  EXPECT_TRUE(spaces.at("Ucs2NoTU")->empty());
  EXPECT_EQ(as_tuples(*spaces.at("Three")), (Ranges{{3, 0u, 0xFFFFFFu}}));
  EXPECT_EQ(spaces.count("Type1Id"), 0u);
  EXPECT_EQ(spaces.count("Simple"), 0u);
  EXPECT_EQ(spaces.count("Gone"), 0u);
  EXPECT_EQ(doc->font_records.size(), 9u);  // one record per font object, simple ones too

  const FontCodeBytesTable bytes = doc->get_page_font_code_bytes(0);
  const std::map<std::string, int> expected{{"Enc", 2},     {"IdV", 2},    {"Ucs2", 2},
                                            {"Ucs2NoTU", 2}, {"OneByte", 2}, {"Three", 3},
                                            {"Type1Id", 2}, {"Simple", 1}, {"Gone", 1}};
  const std::map<std::string, int> got(bytes.begin(), bytes.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(doc->font_records.size(), 9u);
  EXPECT_EQ(doc->font_records.at(50)->code_bytes, 1);
}

TEST(PageCodespaces, LoadersHandOutTheFontRecords) {
  auto doc = codes_doc();
  const FontCodeBytesTable bytes = doc->get_page_font_code_bytes(0);
  EXPECT_EQ(bytes.at("Enc"), 2);
  EXPECT_EQ(doc->font_records.size(), 9u);
  // A simple font's record holds an empty list of ranges, which a page's
  // table leaves out; later calls hand out what the records hold.
  EXPECT_TRUE(doc->font_records.at(11)->codespaces->empty());
  auto changed = std::make_shared<ZelFontRecord>(*doc->font_records.at(4));
  changed->code_bytes = 4;
  doc->font_records[4] = changed;
  const FontCodeSpaceTable spaces = doc->get_page_font_codespaces(0);
  EXPECT_EQ(spaces.count("Simple"), 0u);
  EXPECT_EQ(spaces.at("Enc").get(), changed->codespaces.get());
  EXPECT_EQ(doc->get_page_font_code_bytes(0).at("Enc"), 4);
  EXPECT_TRUE(doc->get_page_font_code_bytes(-1).empty());
  EXPECT_TRUE(doc->get_page_font_codespaces(1).empty());
}

// Predefined CMaps of mixed code lengths give their own ranges (the -V
// CMaps their -H CMap's, the UTF-16 CMaps those of their compiled records);
// those of one code length, and unknown names, give none.
TEST(PredefinedCodespaces, MixedLengthsOnly) {
  const Ranges rksj{{2, 0x8140, 0x9FFC}, {2, 0xE040, 0xFCFC}, {1, 0x00, 0x80}, {1, 0xA0, 0xDF}};
  const Ranges utf16{{4, 0xD800DC00u, 0xDBFFDFFFu}, {2, 0x0000, 0xD7FF}, {2, 0xE000, 0xFFFF}};
  const std::map<std::string, Ranges> cases{
      {"90ms-RKSJ-H", rksj},
      {"90ms-RKSJ-V", rksj},
      {"Ext-RKSJ-H", rksj},
      {"EUC-H", {{2, 0x8EA0, 0x8EDF}, {2, 0xA1A1, 0xFEFE}, {1, 0x00, 0x80}}},
      {"GBK-EUC-V", {{2, 0x8140, 0xFEFE}, {1, 0x00, 0x80}}},
      // Adobe's resources: GB 18030 keeps 0x80 out of its one-byte range,
      // HKSCS starts at lead byte 0x87, CNS-EUC has four-byte planes.
      {"GBK2K-H", {{4, 0x81308130u, 0xFE39FE39u}, {2, 0x8140, 0xFEFE}, {1, 0x00, 0x7F}}},
      {"GBpc-EUC-H", {{2, 0xA1A1, 0xFCFE}, {1, 0x00, 0x80}, {1, 0xFD, 0xFF}}},
      {"ETenms-B5-H", {{2, 0xA140, 0xFEFE}, {1, 0x00, 0x80}}},
      {"HKscs-B5-V", {{2, 0x8740, 0xFEFE}, {1, 0x00, 0x80}}},
      {"CNS-EUC-V",
       {{4, 0x8EA1A1A1u, 0x8EA1FEFEu}, {4, 0x8EA2A1A1u, 0x8EA2FEFEu}, {4, 0x8EA3A1A1u, 0x8EA3FEFEu},
        {2, 0xA1A1, 0xFEFE}, {1, 0x00, 0x80}}},
      {"RKSJ-V", rksj},
      {"KSCms-UHC-HW-V", {{2, 0x8141, 0xFEFE}, {1, 0x00, 0x80}}},
      {"UniJIS-UTF16-H", utf16},
      {"UniKS-UTF16-V", utf16},
      {"UniJIS-UCS2-H", {}},
      {"Identity-H", {}},
      {"H", {}},
      {"90ms-RKSJ-X", {}},
      {"", {}},
  };
  for (const auto& [name, ranges] : cases) EXPECT_EQ(as_tuples(predefined_mixed_codespaces(name)), ranges) << name;
}

// A font naming such a CMap splits its strings by it, whatever codespace its
// ToUnicode CMap declares; an embedded encoding CMap still comes first.
TEST(PredefinedCodespaces, FontsTakeThemBeforeTheirToUnicodeRanges) {
  const std::string tounicode = "1 begincodespacerange <0000> <FFFF> endcodespacerange";
  auto doc = one_page_doc(
      "<< /Font << /Sjis 4 0 R /Own 5 0 R >> >>",
      plain_object(4, "<< /Type /Font /Subtype /Type0 /Encoding /90ms-RKSJ-H /ToUnicode 6 0 R >>") +
          plain_object(5, "<< /Type /Font /Subtype /Type0 /Encoding 7 0 R /ToUnicode 6 0 R >>") +
          stream_object(6, "", tounicode) +
          stream_object(7, "/CMapName /90ms-RKSJ-H", "1 begincodespacerange <00> <FF> endcodespacerange"));
  const FontCodeSpaceTable spaces = doc->get_page_font_codespaces(0);
  EXPECT_EQ(as_tuples(*spaces.at("Sjis")),
            (Ranges{{2, 0x8140, 0x9FFC}, {2, 0xE040, 0xFCFC}, {1, 0x00, 0x80}, {1, 0xA0, 0xDF}}));
  EXPECT_EQ(as_tuples(*spaces.at("Own")), (Ranges{{1, 0x00, 0xFF}}));
  EXPECT_EQ(doc->get_page_font_code_bytes(0).at("Sjis"), 2);
}

// Codes lie in a range byte by byte, as CMaps define ranges: GB 18030's
// four-byte range holds no code whose second byte is a lead byte, though
// its value lies between the bounds.
TEST(CodespaceRanges, CodesMatchByteByByte) {
  const ZelCodeSpaceRange gb18030{4, 0x81308130u, 0xFE39FE39u};
  const ZelCodeSpaceRange sjis{2, 0x8140, 0x9FFC};
  const ZelCodeSpaceRange backwards{2, 0x9000, 0x8FFF};
  EXPECT_TRUE(code_in_range(gb18030, 0x81308130u, 4));
  EXPECT_TRUE(code_in_range(gb18030, 0xFE39FE39u, 4));
  EXPECT_TRUE(code_in_range(gb18030, 0x8439FE30u, 4));
  EXPECT_FALSE(code_in_range(gb18030, 0xB1B1BEA9u, 4));  // 北京 in GBK, two two-byte codes
  EXPECT_FALSE(code_in_range(gb18030, 0x81308130u, 2));  // the length decides first
  EXPECT_TRUE(code_in_range(sjis, 0x8140, 2));
  EXPECT_TRUE(code_in_range(sjis, 0x9FFC, 2));
  EXPECT_FALSE(code_in_range(sjis, 0x81FD, 2));  // trail byte beyond FC
  EXPECT_FALSE(code_in_range(sjis, 0x8A3F, 2));
  for (uint32_t code : {0x8FFFu, 0x9000u, 0x8F00u, 0x90FFu}) EXPECT_FALSE(code_in_range(backwards, code, 2));
}

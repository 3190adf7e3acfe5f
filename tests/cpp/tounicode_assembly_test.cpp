// Code-to-Unicode maps of a page's fonts: ToUnicode clean-up, character
// collections, encodings filling the open codes, the Type3 fix-up, symbol
// tables, and the per-font cache.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "font_fixture.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/font_dict.h"
#include "fonts/symbol_tables.h"
#include "fonts/tounicode_assembly.h"
#include "pdf/document.h"

using namespace ZelExtract;
using zeltest::one_page_doc;
using zeltest::plain_object;
using zeltest::stream_object;

namespace {

using CodeValues = std::vector<int32_t>;

// Returns an empty vector for an absent code, so one EXPECT_EQ covers both absent and present
// entries; to_vector turns the stored value into a plain vector for comparison.
CodeValues lookup(const ToUnicodeMap& map, int32_t code) {
  auto it = map.find(code);
  return it == map.end() ? CodeValues{} : it->second.to_vector();
}

// A ToUnicode CMap holding the given bfchar lines ("<41> <0041>").
std::string bfchar_cmap(const std::vector<std::string>& lines) {
  // The count before beginbfchar is taken from lines.size(), so it always matches the number of
  // entries that follow.
  std::string text = "/CIDInit /ProcSet findresource begin\nbegincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n" +
                     std::to_string(lines.size()) + " beginbfchar\n";
  for (const std::string& line : lines) text += line + "\n";
  return text + "endbfchar\nendcmap\n";
}

// The bytes of `text` as ASCIIHexDecode data.
std::string hex_text(const std::string& text) {
  // Each byte becomes two upper-case hex digits and a space, and the closing '>' is the
  // ASCIIHexDecode end-of-data marker; for example, "1 " becomes "31 20 >".
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out + ">";
}

// Maps codes 0..255 each to itself, the result expected for a simple font with no ToUnicode and no
// encoding.
ToUnicodeMap identity_256() {
  ToUnicodeMap map;
  for (int32_t code = 0; code < 256; ++code) map[code] = {code};
  return map;
}

// Page fonts F<n> each in object n (4..), the given dictionaries, plus extra objects.
std::shared_ptr<ZelPdfDocument> fonts_doc(const std::vector<std::string>& fonts,
                                          const std::string& extra = "") {
  std::string resources = "<< /Font <<";
  std::string objects;
  // Numbering starts at 4 and rises with each font, so the resource name F<n> always equals the
  // object number n of its dictionary.
  int number = 4;
  for (const std::string& font : fonts) {
    resources += " /F" + std::to_string(number) + " " + std::to_string(number) + " 0 R";
    objects += plain_object(number, font);
    ++number;
  }
  // The extra objects are appended after the font objects.
  return one_page_doc(resources + " >> >>", objects + extra);
}

}  // namespace

TEST(ToUnicodeAssembly, SimpleFontsFromTheirEncoding) {
  auto doc = fonts_doc({
      "<< /Subtype /Type1 >>",                                              // F4
      "<< /Subtype /Type1 /Encoding << /Differences [65 /B] >> >>",         // F5
      "<< /Subtype /TrueType /Encoding /WinAnsiEncoding /ToUnicode 40 0 R >>",  // F6
      "<< /Subtype /Type1 /Encoding 41 0 R >>",                             // F7
  },
      stream_object(40, "", bfchar_cmap({"<41> <0001>", "<42> <0062>"})) +
          plain_object(41, "<< /Type /Encoding /BaseEncoding /MacRomanEncoding /Differences [66 /C] >>"));
  const FontToUnicodeTable table = doc->get_page_font_tounicode(0);
  ASSERT_EQ(table.size(), 4u);
  // No ToUnicode, no encoding: codes 0..255 give themselves, control codes too.
  EXPECT_EQ(*table.at("F4"), identity_256());
  ToUnicodeMap differences = identity_256();
  // /Differences [65 /B] renames code 65 to glyph B, so it reads U+0042. With no base encoding,
  // every other code stays itself.
  differences[65] = {0x42};
  EXPECT_EQ(*table.at("F5"), differences);
  // The removed ToUnicode entry is filled by the encoding; a kept one wins.
  const ToUnicodeMap& f6 = *table.at("F6");
  // The ToUnicode value for 0x41 is U+0001, a control value, so clean-up removes the entry and
  // WinAnsi fills it as 'A'. The kept 0x42 entry 'b' wins over WinAnsi 'B', and 0x80, absent from
  // ToUnicode, gets the WinAnsi euro.
  EXPECT_EQ(lookup(f6, 0x41), CodeValues{0x41});
  EXPECT_EQ(lookup(f6, 0x42), CodeValues{0x62});
  EXPECT_EQ(lookup(f6, 0x80), CodeValues{0x20AC});
  // Referenced encoding dictionary: its base encoding and /Differences.
  const ToUnicodeMap& f7 = *table.at("F7");
  EXPECT_EQ(lookup(f7, 0x80), CodeValues{0xC4});  // MacRoman Adieresis
  // /Differences [66 /C] overrides MacRoman at 66, while 65 keeps the base encoding's 'A'.
  EXPECT_EQ(lookup(f7, 66), CodeValues{0x43});
  EXPECT_EQ(lookup(f7, 65), CodeValues{0x41});
}

TEST(ToUnicodeAssembly, ToUnicodeCleanUp) {
  // A Type0 font without descendants: the map holds the ToUnicode entries only.
  auto doc = fonts_doc({"<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode 40 0 R >>"},
                       stream_object(40, "", bfchar_cmap({
                                                 "<0001> <00800041>",  // 0x80 -> U+20AC
                                                 "<0002> <0096>",      // -> U+2013
                                                 "<0003> <0081>",      // undefined in 1252: stays
                                                 "<0004> <00410007>",  // a control value: removed
                                                 "<0005> <0009>",
                                                 "<0006> <000A>",
                                                 "<0007> <000D>",
                                                 "<0008> <001F>",
                                                 "<0009> <0092>",
                                                 "<000A> <0020>",
                                             })));
  // Values in 0x80..0x9F are read as Windows-1252, so 0x80 becomes the euro, 0x96 an en dash and
  // 0x92 U+2019, while 0x81 has no mapping and stays. An entry holding any value below 0x20 other
  // than tab, LF or CR is removed whole, which drops codes 4 and 8.
  ToUnicodeMap expected;
  expected[1] = {0x20AC, 0x41};
  expected[2] = {0x2013};
  expected[3] = {0x81};
  expected[5] = {0x09};
  expected[6] = {0x0A};
  expected[7] = {0x0D};
  expected[9] = {0x2019};
  expected[10] = {0x20};
  EXPECT_EQ(*doc->get_page_font_tounicode(0).at("F4"), expected);

  ToUnicodeMap direct;
  direct[1] = {0x41, 0x07, 0x80};  // removed before its third value is visited
  direct[2] = {0x9F, 0x85};
  direct[3] = {-5, 0x1F};
  // Cleans the map in place. Entry 2 maps to U+0178 and U+2026, entry 1 is removed at 0x07, and
  // entry 3 is removed for its negative value.
  clean_tounicode_entries(direct);
  ToUnicodeMap cleaned;
  cleaned[2] = {0x178, 0x2026};
  EXPECT_EQ(direct, cleaned);
}

TEST(ToUnicodeAssembly, DecodedStreamAndPredefinedName) {
  auto doc = fonts_doc({
      "<< /Subtype /Type0 /ToUnicode 40 0 R >>",
      "<< /Subtype /Type0 /ToUnicode /Adobe-Japan1-UCS2 >>",
  },
      stream_object(40, "/Filter /ASCIIHexDecode", hex_text("1 beginbfchar <01> <0061> endbfchar\n")));
  // Object 40 must pass through its ASCIIHexDecode filter before the CMap is read. That CMap has
  // no codespace range and still gives code 1 the value 'a'.
  const FontToUnicodeTable table = doc->get_page_font_tounicode(0);
  ToUnicodeMap one;
  one[1] = {0x61};
  EXPECT_EQ(*table.at("F4"), one);
  EXPECT_EQ(*table.at("F5"), builtin_cmap_to_unicode("Adobe-Japan1-UCS2"));
  // Rules out a pass where both sides are simply empty.
  EXPECT_FALSE(table.at("F5")->empty());
}

TEST(ToUnicodeAssembly, CharacterCollectionsOfType0Fonts) {
  auto doc = fonts_doc({
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [20 0 R] >>",   // F4 Japan1
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [21 0 R] >>",   // F5 Japan2 (ref)
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [22 0 R] >>",   // F6 Identity
      "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [20 0 R] >>",  // F7
      "<< /Subtype /Type0 /Encoding /UniGB-UTF16-H /DescendantFonts [20 0 R] >>",  // F8
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [20 0 R] /ToUnicode 40 0 R >>",  // F9
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [20 0 R] /ToUnicode 41 0 R >>",  // F10
  },
      plain_object(20, "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>") +
          plain_object(21, "<< /Subtype /CIDFontType2 /CIDSystemInfo 23 0 R >>") +
          plain_object(22, "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>") +
          plain_object(23, "<< /Registry ( Adobe ) /Ordering (Japan2) >>") +
          stream_object(40, "", bfchar_cmap({"<0001> <0003>", "<0002> <001B>"})) +
          stream_object(41, "", bfchar_cmap({"<0001> <4E00>"})));
  // The /CIDSystemInfo of F5 is an indirect object whose Registry is padded with spaces, and the
  // test expects its Japan2 ordering to yield the same map as Adobe-Japan1.
  const FontToUnicodeTable table = doc->get_page_font_tounicode(0);
  const ToUnicodeMap& japan1 = ordering_to_unicode("Adobe-Japan1");
  ASSERT_FALSE(japan1.empty());
  EXPECT_EQ(*table.at("F4"), japan1);
  EXPECT_EQ(*table.at("F5"), japan1);
  // An Identity ordering gives no collection map.
  EXPECT_TRUE(table.at("F6")->empty());
  // With the UniJIS-UCS2-H and UniGB-UTF16-H encodings, the Japan1 collection of the shared
  // descendant is not applied and the maps stay empty.
  EXPECT_TRUE(table.at("F7")->empty());
  EXPECT_TRUE(table.at("F8")->empty());
  // Every ToUnicode entry removed: the collection applies.
  EXPECT_EQ(*table.at("F9"), japan1);
  ToUnicodeMap own;
  own[1] = {0x4E00};
  // A single surviving ToUnicode entry keeps the collection out entirely; its codes are not merged
  // in.
  EXPECT_EQ(*table.at("F10"), own);
}

TEST(ToUnicodeAssembly, CidSystemInfoName) {
  // The registry and ordering are joined with a hyphen. A hex-string registry counts like a
  // literal one and surrounding spaces are trimmed, while a missing or blank part, or empty input,
  // gives "".
  EXPECT_EQ(cid_system_info_name("<< /Registry (Adobe) /Ordering (GB1) >>"), "Adobe-GB1");
  EXPECT_EQ(cid_system_info_name("<< /Registry <41646F6265> /Ordering ( CNS1 ) >>"), "Adobe-CNS1");
  EXPECT_EQ(cid_system_info_name("<< /Registry (Adobe) >>"), "");
  EXPECT_EQ(cid_system_info_name("<< /Registry ( ) /Ordering (X) >>"), "");
  EXPECT_EQ(cid_system_info_name(""), "");
}

TEST(ToUnicodeAssembly, SymbolTablesOverrideByName) {
  auto doc = fonts_doc({
      "<< /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /ToUnicode 40 0 R >>",  // F4
      "<< /Subtype /TrueType /BaseFont /SymbolMT >>",                       // F5
      "<< /Subtype /Type1 /BaseFont /SymbolDingbats >>",                    // F6: no font of a table
      "<< /Subtype /Type1 /BaseFont /ZapfDingbats >>",                      // F7
      "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>",                    // F8: name of the descendant
      "<< /Subtype /Type1 /BaseFont /CMR10 >>",                             // F9: no table
      // F10: a Unicode font named for symbols, its ToUnicode giving each code itself
      "<< /Subtype /TrueType /BaseFont /QWGOPA+NotoSansSymbols-Regular /Encoding /WinAnsiEncoding "
      "/ToUnicode 41 0 R >>",
  },
      stream_object(40, "", bfchar_cmap({"<00> <0041>", "<80> <0042>"})) +
          stream_object(41, "", bfchar_cmap({"<43> <0043>", "<68> <0068>"})) +
          plain_object(20, "<< /Subtype /CIDFontType2 /BaseFont /XYZABC+CMMI10 >>"));
  const FontToUnicodeTable table = doc->get_page_font_tounicode(0);
  const ToUnicodeMap& cmsy = *table.at("F4");
  // Every code the CMSY table defines takes the table's value, whatever the font's ToUnicode says.
  for (const auto& [code, code_point] : cmsy_unicode_table()) {
    EXPECT_EQ(lookup(cmsy, code), CodeValues{code_point}) << code;
  }
  EXPECT_NE(lookup(cmsy, 0), CodeValues{0x41});  // the table wins over ToUnicode
  EXPECT_EQ(lookup(cmsy, 0x80), CodeValues{0x42});  // a code the table lacks keeps its entry
  // SymbolMT, with no encoding and no ToUnicode, takes the Symbol table value at 0x61.
  EXPECT_EQ(lookup(*table.at("F5"), 0x61), CodeValues{symbol_unicode_table().at(0x61)});
  // SymbolDingbats matches no table, so the font stays at the identity map.
  EXPECT_EQ(*table.at("F6"), identity_256());
  EXPECT_EQ(lookup(*table.at("F7"), 0x61), CodeValues{dingbats_unicode_table().at(0x61)});
  const ToUnicodeMap& cmmi = *table.at("F8");
  // A Type0 font without /BaseFont is matched by its descendant's name, and its map holds exactly
  // the CMMI table's codes, with no identity fill.
  EXPECT_EQ(cmmi.size(), cmmi_unicode_table().size());
  EXPECT_EQ(lookup(cmmi, 0x0B), CodeValues{cmmi_unicode_table().at(0x0B)});
  EXPECT_EQ(*table.at("F9"), identity_256());
  // "Check" reads as itself, the codes its ToUnicode leaves open as WinAnsi.
  const ToUnicodeMap& noto = *table.at("F10");
  // NotoSansSymbols matches no symbol table, so 'C' and 'h' come from its ToUnicode and 'e', 'c',
  // 'k' and '*' come from WinAnsi, each reading as itself.
  for (int32_t code : {'C', 'h', 'e', 'c', 'k', '*'}) EXPECT_EQ(lookup(noto, code), CodeValues{code}) << code;
}

TEST(ToUnicodeAssembly, SymbolTableOnlyForTheFontsItDescribes) {
  const SymbolCodeTable* const symbol = &symbol_unicode_table();
  const SymbolCodeTable* const dingbats = &dingbats_unicode_table();
  const SymbolCodeTable* const cmmi = &cmmi_unicode_table();
  const SymbolCodeTable* const cmsy = &cmsy_unicode_table();
  const struct {
    const char* base_font;
    const SymbolCodeTable* table;
  } cases[] = {
      {"Symbol", symbol},
      {"ABCDEF+SymbolMT", symbol},
      {"SymbolMT,Bold", symbol},
      {"StandardSymbolsPS", symbol},
      {"StandardSymL-Slant_167", symbol},
      {"ZapfDingbats", dingbats},
      {"ITCZapfDingbats", dingbats},
      {"XKKVEB+Dingbats", dingbats},
      {"CMMI10", cmmi},
      {"OMFALU+CMMIB10", cmmi},
      {"CXZSEC+CMSY10", cmsy},
      // Unicode fonts that only carry the words in their names.
      {"NotoSansSymbols-Regular", nullptr},
      {"NotoSansSymbols2-Regular", nullptr},
      {"OpenSymbol", nullptr},
      {"SegoeUISymbol", nullptr},
      {"LMMathSymbols10-Regular", nullptr},
      {"SymbolDingbats", nullptr},
      {"WebDingbats", nullptr},
      {"ABCDEF+LMMathItalic10-Regular", nullptr},
      {"CMR10", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Names are normalized and then lower-cased before lookup, so the subset tag and a style
    // suffix such as ",Bold" still match. Pointers are compared, so a case passes only when the
    // very table object is returned.
    EXPECT_EQ(symbol_table_for_font(ascii_lower(normalize_base_font_name(c.base_font))), c.table) << c.base_font;
  }
}

TEST(ToUnicodeAssembly, Type3FixUpOnlyWhenAllCodesPresent) {
  auto doc = fonts_doc({
      "<< /Subtype /Type3 /ToUnicode 40 0 R >>",                            // identity fills all
      "<< /Subtype /Type3 /Encoding /WinAnsiEncoding /ToUnicode 40 0 R >>",  // 0x81 missing
  },
      stream_object(40, "", bfchar_cmap({"<41> <FFFD>", "<A0> <FFFD>"})));
  const FontToUnicodeTable table = doc->get_page_font_tounicode(0);
  // F4 has no encoding, so the identity fill leaves every code present and the fix-up turns the
  // FFFD at 0x41 back into 'A'. Code 0xA0 lies outside 32..126 and keeps its FFFD.
  EXPECT_EQ(lookup(*table.at("F4"), 0x41), CodeValues{0x41});
  EXPECT_EQ(lookup(*table.at("F4"), 0xA0), CodeValues{0xFFFD});  // only codes 32..126
  // Under WinAnsi, code 0x81 has no value, so not every code is present and the fix-up is skipped.
  EXPECT_EQ(lookup(*table.at("F5"), 0x41), CodeValues{0xFFFD});

  ToUnicodeMap direct = identity_256();
  direct[0x20] = {0xFFFD};
  direct[0x7E] = {0xFFFD};
  direct[0x7F] = {0xFFFD};
  direct[0x42] = {0xFFFD, 0xFFFD};
  // Only single-value FFFD entries for codes 32..126 become the code itself; 0x7F lies past that
  // range, and the two-value entry at 0x42 is left as is.
  fix_ascii_tounicode(direct);
  EXPECT_EQ(lookup(direct, 0x20), CodeValues{0x20});
  EXPECT_EQ(lookup(direct, 0x7E), CodeValues{0x7E});
  EXPECT_EQ(lookup(direct, 0x7F), CodeValues{0xFFFD});
  EXPECT_EQ(lookup(direct, 0x42), (CodeValues{0xFFFD, 0xFFFD}));
}

TEST(ToUnicodeAssembly, CacheSharedAcrossNamesAndRequests) {
  auto doc = one_page_doc("<< /Font << /A 4 0 R /B 4 0 R /Gone 30 0 R >> >>",
                          plain_object(4, "<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>"));
  const FontToUnicodeTable first = doc->get_page_font_tounicode(0);
  ASSERT_EQ(first.size(), 3u);
  // /A and /B name the same object 4, so both receive one shared map pointer.
  EXPECT_EQ(first.at("A").get(), first.at("B").get());
  // The font record kept under object number 4 holds that same pointer.
  EXPECT_EQ(first.at("A").get(), doc->font_records.at(4)->tounicode.get());
  // A missing font object gets the identity map, kept like any other.
  EXPECT_EQ(*first.at("Gone"), identity_256());
  // Records exist for objects 4 and 30 only, one per font object, not one per resource name.
  EXPECT_EQ(doc->font_records.size(), 2u);
  // A later request hands out the kept tables; nothing is assembled again.
  auto stored = std::make_shared<const ToUnicodeMap>(ToUnicodeMap{{1, {2}}});
  // Replacing record 30's map before the second request proves the kept record is handed out
  // rather than rebuilt.
  zeltest::plant_font_record(*doc, 30, [&](ZelFontRecord& font) { font.tounicode = stored; });
  const FontToUnicodeTable second = doc->get_page_font_tounicode(0);
  EXPECT_EQ(second.at("A").get(), first.at("A").get());
  EXPECT_EQ(second.at("Gone").get(), stored.get());
  // Page indexes below zero or past the last page give an empty table.
  EXPECT_TRUE(doc->get_page_font_tounicode(-1).empty());
  EXPECT_TRUE(doc->get_page_font_tounicode(1).empty());
}

TEST(ToUnicodeAssembly, ConcurrentRequestsShareOneMapPerFont) {
  // Loaders on several threads are serialised by the document's cache lock:
  // every thread is handed the one map each font object gets.
  auto doc = fonts_doc({"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>",
                        "<< /Subtype /Type0 /DescendantFonts [20 0 R] >>"},
                       plain_object(20, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> >>"));
  // Each thread writes only its own slot, so the results vector needs no lock.
  std::vector<FontToUnicodeTable> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      results[t] = doc->get_page_font_tounicode(0);
      // The code-bytes request runs alongside the ToUnicode loads, and its result is discarded.
      doc->get_page_font_code_bytes(0);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const FontToUnicodeTable& result : results) {
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at("F4").get(), doc->font_records.at(4)->tounicode.get());
    EXPECT_EQ(result.at("F5").get(), doc->font_records.at(5)->tounicode.get());
  }
  // F5's descendant names Adobe-GB1, so its map is that collection's.
  EXPECT_EQ(*doc->font_records.at(5)->tounicode, ordering_to_unicode("Adobe-GB1"));
}

#include <gtest/gtest.h>

#include <string>

#include "fonts/encodings.h"

using namespace ZelExtract;

namespace {

size_t named_codes(const GlyphNameTable& table) {
  size_t count = 0;
  for (const char* name : table) count += name != nullptr;
  return count;
}

EncodingMap winansi() { return base_encoding_map("WinAnsiEncoding"); }

// A /Differences array applied to an empty map, in a dictionary text.
EncodingMap differences_only(const std::string& array) {
  EncodingMap map;
  parse_differences("<< /Type /Encoding /Differences " + array + " >>", map);
  return map;
}

}  // namespace

TEST(BaseEncodings, TablesAndMapsHaveTheirCounts) {
  struct Case { const char* name; const GlyphNameTable* table; size_t count; };
  const Case cases[] = {
      {"StandardEncoding", &standard_encoding_table, 149},
      {"MacRomanEncoding", &macroman_encoding_table, 208},
      {"MacExpertEncoding", &macexpert_encoding_table, 165},
      {"WinAnsiEncoding", &winansi_encoding_table, 224},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(named_codes(*c.table), c.count) << c.name;
    // Every name of the tables has a code point, so nothing is dropped.
    EncodingMap map = base_encoding_map(c.name);
    EXPECT_EQ(map.size(), c.count) << c.name;
    for (int code = 0; code < 32; ++code) {
      EXPECT_EQ((*c.table)[code], nullptr) << c.name << ' ' << code;
      EXPECT_EQ(map.count(code), 0u) << c.name << ' ' << code;
    }
    EXPECT_EQ(map.at(32), 0x20) << c.name;
  }
}

TEST(BaseEncodings, TellingValues) {
  struct Case { const char* encoding; int code; int32_t code_point; };
  const Case cases[] = {
      {"StandardEncoding", 39, 0x2019}, {"StandardEncoding", 96, 0x2018},
      {"WinAnsiEncoding", 39, 0x0027}, {"WinAnsiEncoding", 96, 0x0060},
      {"WinAnsiEncoding", 45, 0x002D}, {"WinAnsiEncoding", 142, 0x017D},
      {"WinAnsiEncoding", 158, 0x017E}, {"WinAnsiEncoding", 255, 0x00FF},
      {"MacRomanEncoding", 32, 0x0020}, {"MacRomanEncoding", 202, 0x0020},
      {"MacRomanEncoding", 219, 0x00A4}, {"MacRomanEncoding", 39, 0x0027},
      {"MacExpertEncoding", 97, 0xF761},
  };
  for (const Case& c : cases) {
    EncodingMap map = base_encoding_map(c.encoding);
    ASSERT_EQ(map.count(c.code), 1u) << c.encoding << ' ' << c.code;
    EXPECT_EQ(map.at(c.code), c.code_point) << c.encoding << ' ' << c.code;
  }
}

TEST(BaseEncodings, WinAnsiNotesAreEntries) {
  EncodingMap map = winansi();
  EXPECT_EQ(map.at(128), 0x20AC);
  for (int code : {127, 129, 141, 143, 144, 149, 157}) EXPECT_EQ(map.at(code), 0x2022) << code;
  EXPECT_EQ(map.at(160), 0x0020);
  EXPECT_EQ(map.at(173), 0x002D);
}

TEST(BaseEncodings, OnlyExactNamesAreKnown) {
  for (const char* name : {"winansiencoding", "/WinAnsiEncoding", "WinAnsiEncoding ", "Identity-H", "",
                           "MacRoman", "StandardEncodingX"}) {
    EXPECT_TRUE(base_encoding_map(name).empty()) << '"' << name << '"';
  }
}

TEST(BaseEncodings, EncodingFromGlyphNamesKeepsOnlyUnicodeRange) {
  GlyphNameTable table{};
  table[1] = "A";
  table[2] = "";               // empty name: skipped
  table[3] = ".notdef";        // no code point
  table[4] = "u110000";        // beyond U+10FFFF: dropped here
  table[5] = "u10FFFF";
  table[6] = "a0";             // gives 0
  table[255] = "Euro";
  EXPECT_EQ(encoding_from_glyph_names(table), (EncodingMap{{1, 0x41}, {5, 0x10FFFF}, {255, 0x20AC}}));
}

TEST(BaseEncodings, IdentityEncoding) {
  EncodingMap map = identity_encoding();
  ASSERT_EQ(map.size(), 256u);
  int expected = 0;
  for (const auto& [code, code_point] : map) {
    EXPECT_EQ(code, expected);
    EXPECT_EQ(code_point, expected);
    ++expected;
  }
}

TEST(BaseEncodings, Cp1252HighTable) {
  EXPECT_EQ(cp1252_high_table[0x80 - 0x80], 0x20AC);
  EXPECT_EQ(cp1252_high_table[0x92 - 0x80], 0x2019);
  EXPECT_EQ(cp1252_high_table[0x99 - 0x80], 0x2122);
  EXPECT_EQ(cp1252_high_table[0x9F - 0x80], 0x0178);
  int undefined = 0;
  for (uint16_t value : cp1252_high_table) undefined += value == 0;
  EXPECT_EQ(undefined, 5);
  for (int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(cp1252_high_table[byte - 0x80], 0) << byte;
  // Where WinAnsiEncoding names a glyph in 0x80..0x9F, both agree.
  EncodingMap map = winansi();
  for (int byte = 0x80; byte <= 0x9F; ++byte) {
    if (cp1252_high_table[byte - 0x80] != 0) {
      EXPECT_EQ(map.at(byte), cp1252_high_table[byte - 0x80]) << byte;
    }
  }
}

TEST(Differences, ScanCases) {
  struct Case { const char* array; EncodingMap expected; };
  const Case cases[] = {
      {"[ /A /B ]", {{0, 0x42}}},
      {"[ 65 /A /B 200 /C ]", {{65, 0x41}, {66, 0x42}, {200, 0x43}}},
      {"[ 255 /a /b ]", {{255, 0x61}}},
      {"[ -1 /x /y ]", {{0, 0x79}}},
      {"[ +66 /B ]", {{66, 0x42}}},
      {"[39/quotesingle]", {{39, 0x27}}},
      {"[ 256 /A 3 /B ]", {{3, 0x42}}},
      // A lone sign counts as 0.
      {"[ - /A + /B ]", {{0, 0x42}}},
      // A point ends a number: 12.5 sets 12, then 5.
      {"[ 12.5 /A ]", {{5, 0x41}}},
      // Other bytes between tokens are skipped.
      {"[ 65 (x) /A ]", {{65, 0x41}}},
      // '}' does not end a name, so "A}" is a name without a code point.
      {"[ 65 {/A} /B ]", {{66, 0x42}}},
      // A name ends at white space, '/', '[', ']', '<' or '>'; an empty name advances the code.
      {"[ 65 / /B ]", {{66, 0x42}}},
      {"[ 65/A/B<>/C ]", {{65, 0x41}, {66, 0x42}, {67, 0x43}}},
      // The scan stops at the first ']' where a token starts, or one that ends a name.
      {"[ 65 /A ] /B 70 /C ]", {{65, 0x41}}},
      {"[ 65 /A]/B ]", {{65, 0x41}}},
      // Names that the glyph rules map beyond Unicode are still stored.
      {"[ 1 /u110000 ]", {{1, 0x110000}}},
      // Numbers beyond the 32-bit range saturate; names after them are dropped.
      {"[ 2147483647 /A /B /C ]", {}},
      {"[ 99999999999999999999 /A /B 7 /C ]", {{7, 0x43}}},
      {"[ -99999999999999999999 /A /B ]", {}},
      {"[ -2147483648 /A ]", {}},
      {"[ ]", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(differences_only(c.array), c.expected) << c.array;
}

TEST(Differences, NamesWithoutCodePointKeepEarlierEntries) {
  EncodingMap map = winansi();
  parse_differences("<< /Differences [65 /.notdef /nosuchglyph /B] >>", map);
  EXPECT_EQ(map.at(65), 0x41);
  EXPECT_EQ(map.at(66), 0x42);
  EXPECT_EQ(map.at(67), 0x42);  // /B lands after the two names that gave nothing
  EXPECT_EQ(map.size(), 224u);
}

TEST(Differences, OverridesOnlyReachedCodes) {
  EncodingMap map = winansi();
  parse_differences("<</BaseEncoding/WinAnsiEncoding/Differences[32/bullet 128/Euro/quotedblright]>>", map);
  EXPECT_EQ(map.at(32), 0x2022);
  EXPECT_EQ(map.at(129), 0x201D);
  EXPECT_EQ(map.at(33), 0x21);
  EXPECT_EQ(map.size(), 224u);
}

TEST(Differences, TextsThatChangeNothing) {
  const EncodingMap original = winansi();
  const char* texts[] = {
      "",
      "/Differences",  // 12 bytes, no array
      "[65 /B]/Diff",  // 11 bytes
      "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding >>",
      "<< /Differences /Foo >>",
      "<< /Differences [] >>",
      "<< /Differences [ ] >>",
      "<< /differences [65 /B] >>",
  };
  for (const char* text : texts) {
    EncodingMap map = original;
    parse_differences(text, map);
    EXPECT_EQ(map, original) << '"' << text << '"';
  }
}

TEST(Differences, FirstArrayAfterTheFirstKeyIsRead) {
  EncodingMap map;
  parse_differences("<< /Differences /X [1 /A] /Other [2 /B] /Differences [3 /C] >>", map);
  EXPECT_EQ(map, (EncodingMap{{1, 0x41}}));
  // The array may end with the text; the last name runs to the end.
  map.clear();
  parse_differences("<< /Differences [40 /A /B", map);
  EXPECT_EQ(map, (EncodingMap{{40, 0x41}, {41, 0x42}}));
}

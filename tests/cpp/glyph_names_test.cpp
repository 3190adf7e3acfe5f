/*
 * Checks the compiled glyph-list table and the name map built from it, then the rules
 * glyph_name_to_unicode applies to names and the hex parser it uses. The table must be sorted
 * strictly by name, and the map must come back as one shared object, even on a first call from two
 * threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "concurrent_first_use.h"
#include "fonts/glyph_list_table.h"
#include "fonts/glyph_names.h"

using namespace ZelExtract;

TEST(GlyphList, CompiledTableMatchesThePublishedList) {
  uint32_t smallest = UINT32_MAX, largest = 0;
  // Each name must be non-empty and strictly greater than the one before it, and that strict order
  // is what rules out duplicate names.
  for (size_t i = 0; i < kAdobeGlyphListSize; ++i) {
    const ZelGlyphListEntry& entry = adobe_glyph_list[i];
    ASSERT_NE(entry.name, nullptr);
    ASSERT_GT(std::strlen(entry.name), 0u);
    if (i > 0) {
      EXPECT_LT(std::strcmp(adobe_glyph_list[i - 1].name, entry.name), 0) << entry.name;
    }
    smallest = std::min(smallest, entry.code_point);
    largest = std::max(largest, entry.code_point);
  }
  EXPECT_EQ(smallest, 0x0001u);
  EXPECT_EQ(largest, 0xFFE6u);
  // Every name occurs once, so the map holds every entry.
  EXPECT_EQ(agl_map().size(), 4281u);
}

TEST(GlyphList, MapHoldsTheListValues) {
  struct Case { const char* name; uint32_t code_point; };
  const Case cases[] = {
      {"A", 0x0041}, {"Euro", 0x20AC}, {"euro", 0x20AC}, {"Omega", 0x2126},
      {"Omegagreek", 0x03A9}, {"controlSTX", 0x0001}, {"controlSOT", 0x0002},
      {"union", 0x222A}, {"ff", 0xFB00},
      // Names with several code points keep the first.
      {"dalethatafpatah", 0x05D3}, {"lamedholamdagesh", 0x05DC},
      {"lammeemjeeminitialarabic", 0xFEDF}, {"rehyehaleflamarabic", 0x0631},
  };
  const GlyphNameMap& map = agl_map();
  for (const Case& c : cases) {
    auto found = map.find(c.name);
    ASSERT_NE(found, map.end()) << c.name;
    EXPECT_EQ(found->second, c.code_point) << c.name;
  }
  // Lookups are exact and case-sensitive.
  EXPECT_EQ(map.at("omega"), 0x03C9u);
  EXPECT_EQ(map.count("OMEGA"), 0u);
  EXPECT_EQ(map.count("EURO"), 0u);
  // A second call returns the same object, so the map is built once and then shared.
  EXPECT_EQ(&map, &agl_map());
}

// Both threads that first call agl_map must end up with one map holding all 4281 entries.
TEST(GlyphList, FirstUseFromTwoThreadsBuildsOneMap) {
  EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(agl_map, 4281u);
}

// uni reads the first four hex digits after it, so uni1F600 gives 0x1F60 and uni00410042 gives
// 0x41, while uni41 and uni004G give 0. u reads four to six digits, so u0000041 and u004 give 0.
// An aNNN value above 2147483647 gives 0, and text after a dot is dropped, as in A.sc.
TEST(GlyphNameToUnicode, AppliesTheNameRules) {
  struct Case { std::string name; int32_t expected; };
  const Case cases[] = {
      // Empty and suffixed names.
      {"", 0}, {".notdef", 0}, {"A.sc", 0x41}, {"f_f_i.alt", 0xFB03},
      // Ligatures.
      {"fi", 0xFB01}, {"f_i", 0xFB01}, {"fl", 0xFB02}, {"f_l", 0xFB02},
      {"ffi", 0xFB03}, {"ffl", 0xFB04}, {"f_f_l", 0xFB04}, {"ff", 0xFB00}, {"f_f", 0},
      // Ligature components.
      {"T_h", 0x54}, {"_x", 0}, {"Omega_x.alt", 0x2126},
      // List names that look like other forms.
      {"universal", 0x2200}, {"union", 0x222A}, {"a", 0x61}, {"g", 0x67},
      {"controlSTX", 0x0001}, {"Euro", 0x20AC}, {"Omega", 0x2126},
      // uniXXXX.
      {"uni0041", 0x41}, {"uni0041.alt", 0x41}, {"uniabcd", 0xABCD}, {"uni1F600", 0x1F60},
      {"uni00410042", 0x41}, {"uni004G", 0}, {"uni0000", 0}, {"uni41", 0},
      // uXXXX to uXXXXXX, without a range check.
      {"u0041", 0x41}, {"u1F600", 0x1F600}, {"u110000", 0x110000}, {"u0000041", 0},
      {"uD800", 0xD800}, {"u004", 0},
      // aNNN, including the caught conversion failure.
      {"a65", 65}, {"a0", 0}, {"a99999999999", 0}, {"a2147483647", 2147483647},
      {"a2147483648", 0},
      // gNNN and bare decimals.
      {"g12", 12}, {"12", 12}, {"g012", 12}, {"gx12", 0}, {"g12x", 0},
      {"99999999999", 0}, {"g99999999999", 0},
      {"nosuchglyphname", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph_name_to_unicode(c.name), c.expected) << '"' << c.name << '"';
}

// Accepts one to six hex digits in either case. Empty text, seven digits, a non-hex character, a
// leading space or a sign all give 0, which looks the same as parsing "0".
TEST(GlyphNameToUnicode, ParseHexDigits) {
  struct Case { const char* text; uint32_t expected; };
  const Case cases[] = {
      {"0", 0}, {"41", 0x41}, {"aBcD", 0xABCD}, {"10FFFF", 0x10FFFF}, {"FFFFFF", 0xFFFFFF},
      {"", 0}, {"1234567", 0}, {"12G4", 0}, {" 41", 0}, {"-1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hex_digits(c.text), c.expected) << c.text;
}

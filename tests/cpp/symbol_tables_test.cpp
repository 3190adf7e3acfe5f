/*
 * Tests the four symbol-code tables reached through their accessor functions. It checks how many
 * entries each table holds and which code ranges they fill, then a set of mapped values, including
 * codes that share a value and codes with no entry. It also checks that repeated calls return one
 * object and that first use from two threads builds a single table. The helpers read a table only
 * through find, end and count, keyed by int32_t.
 */
#include <gtest/gtest.h>

#include <optional>

#include "concurrent_first_use.h"
#include "fonts/symbol_tables.h"

using namespace ZelExtract;

namespace {

// Gives the mapped value, or nullopt when the code has no entry, so a present code and a missing
// one compare against a single expected optional in the table-driven test.
std::optional<int32_t> lookup(const SymbolCodeTable& table, int32_t code) {
  auto found = table.find(code);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// Every code of [first, last] has an entry.
bool covers(const SymbolCodeTable& table, int32_t first, int32_t last) {
  // Visits each code of the range in turn and stops at the first one without an entry; when first
  // exceeds last the loop never runs and the result is true.
  for (int32_t code = first; code <= last; ++code)
    if (!table.count(code)) return false;
  return true;
}

}  // namespace

TEST(SymbolTables, CountsAndCodeRanges) {
  // A size equal to the range's length shows no code outside the range has an entry: cmmi's 127
  // entries exactly fill 0..126.
  EXPECT_EQ(cmmi_unicode_table().size(), 127u);
  EXPECT_TRUE(covers(cmmi_unicode_table(), 0, 126));
  EXPECT_EQ(cmsy_unicode_table().size(), 128u);
  EXPECT_TRUE(covers(cmsy_unicode_table(), 0, 127));
  // Symbol's three ranges hold 94 + 79 + 11 = 184 codes, matching the size, so 0..32, 127..160 and
  // 240 have no entries.
  EXPECT_EQ(symbol_unicode_table().size(), 184u);
  EXPECT_TRUE(covers(symbol_unicode_table(), 33, 126));
  EXPECT_TRUE(covers(symbol_unicode_table(), 161, 239));
  EXPECT_TRUE(covers(symbol_unicode_table(), 241, 251));
  EXPECT_EQ(dingbats_unicode_table().size(), 96u);
  EXPECT_TRUE(covers(dingbats_unicode_table(), 32, 127));
}

TEST(SymbolTables, TellingValuesAndOverrides) {
  // Each case holds the accessor itself rather than a table, and its label and code are streamed
  // on failure to name the failing entry.
  struct Case { const SymbolCodeTable& (*table)(); const char* label; int32_t code; std::optional<int32_t> expected; };
  // Some values repeat (cmsy 46 and 47, symbol 102 and 106, 210 and 226), so the mapping is not
  // one-to-one. The nullopt rows sit just outside each covered range, such as symbol 240 between
  // its second and third ranges.
  const Case cases[] = {
      {cmmi_unicode_table, "cmmi", 0, 0x0393},   {cmmi_unicode_table, "cmmi", 10, 0x03A9},
      {cmmi_unicode_table, "cmmi", 15, 0x03F1},  {cmmi_unicode_table, "cmmi", 37, 0x03F0},
      {cmmi_unicode_table, "cmmi", 44, 0x2192},  {cmmi_unicode_table, "cmmi", 45, 0x2190},
      {cmmi_unicode_table, "cmmi", 46, 0x22B3},  {cmmi_unicode_table, "cmmi", 47, 0x22B2},
      {cmmi_unicode_table, "cmmi", 57, 0x0039},  {cmmi_unicode_table, "cmmi", 90, 0x005A},
      {cmmi_unicode_table, "cmmi", 122, 0x007A}, {cmmi_unicode_table, "cmmi", 126, 0x20D7},
      {cmmi_unicode_table, "cmmi", 127, std::nullopt},
      {cmsy_unicode_table, "cmsy", 0, 0x2212},   {cmsy_unicode_table, "cmsy", 22, 0x22BC},
      {cmsy_unicode_table, "cmsy", 23, 0x22BD},  {cmsy_unicode_table, "cmsy", 39, 0x2196},
      {cmsy_unicode_table, "cmsy", 40, 0x2199},  {cmsy_unicode_table, "cmsy", 41, 0x21D0},
      {cmsy_unicode_table, "cmsy", 45, 0x21D4},  {cmsy_unicode_table, "cmsy", 46, 0x2192},
      {cmsy_unicode_table, "cmsy", 47, 0x2192},  {cmsy_unicode_table, "cmsy", 54, 0x002F},
      {cmsy_unicode_table, "cmsy", 65, 0x1D49C}, {cmsy_unicode_table, "cmsy", 66, 0x212C},
      {cmsy_unicode_table, "cmsy", 90, 0x1D4B5}, {cmsy_unicode_table, "cmsy", 127, 0x2660},
      {cmsy_unicode_table, "cmsy", 128, std::nullopt},
      {symbol_unicode_table, "symbol", 32, std::nullopt}, {symbol_unicode_table, "symbol", 39, 0x220D},
      {symbol_unicode_table, "symbol", 65, 0x0391},  {symbol_unicode_table, "symbol", 68, 0x0394},
      {symbol_unicode_table, "symbol", 78, 0x039D},  {symbol_unicode_table, "symbol", 79, 0x039F},
      {symbol_unicode_table, "symbol", 87, 0x03A9},  {symbol_unicode_table, "symbol", 88, 0x039E},
      {symbol_unicode_table, "symbol", 96, 0xF8E5},  {symbol_unicode_table, "symbol", 102, 0x03D5},
      {symbol_unicode_table, "symbol", 106, 0x03D5}, {symbol_unicode_table, "symbol", 109, 0x03BC},
      {symbol_unicode_table, "symbol", 127, std::nullopt}, {symbol_unicode_table, "symbol", 160, std::nullopt},
      {symbol_unicode_table, "symbol", 189, 0x23D0}, {symbol_unicode_table, "symbol", 190, 0x23AF},
      {symbol_unicode_table, "symbol", 210, 0x00AE}, {symbol_unicode_table, "symbol", 226, 0x00AE},
      {symbol_unicode_table, "symbol", 212, 0x2122}, {symbol_unicode_table, "symbol", 228, 0x2122},
      {symbol_unicode_table, "symbol", 224, 0x22C4}, {symbol_unicode_table, "symbol", 225, 0x27E8},
      {symbol_unicode_table, "symbol", 230, 0x239B}, {symbol_unicode_table, "symbol", 239, 0x23AA},
      {symbol_unicode_table, "symbol", 240, std::nullopt}, {symbol_unicode_table, "symbol", 241, 0x27E9},
      {symbol_unicode_table, "symbol", 243, 0x239E}, {symbol_unicode_table, "symbol", 251, 0x23AD},
      {symbol_unicode_table, "symbol", 252, std::nullopt},
      {dingbats_unicode_table, "dingbats", 31, std::nullopt}, {dingbats_unicode_table, "dingbats", 32, 0x0020},
      {dingbats_unicode_table, "dingbats", 33, 0x2701}, {dingbats_unicode_table, "dingbats", 72, 0x2605},
      {dingbats_unicode_table, "dingbats", 126, 0x275E}, {dingbats_unicode_table, "dingbats", 127, 0x275F},
      {dingbats_unicode_table, "dingbats", 128, std::nullopt}, {dingbats_unicode_table, "dingbats", 161, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(c.table(), c.code), c.expected) << c.label << ' ' << c.code;
}

TEST(SymbolTables, EveryCallReturnsTheSameTable) {
  // Compares addresses rather than contents, so it passes only when each call returns the same
  // object.
  EXPECT_EQ(&cmmi_unicode_table(), &cmmi_unicode_table());
  EXPECT_EQ(&symbol_unicode_table(), &symbol_unicode_table());
}

TEST(SymbolTables, FirstUseFromTwoThreadsBuildsOneTable) {
  // The sizes repeat those checked in CountsAndCodeRanges.
  EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(cmmi_unicode_table, 127u);
  EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(cmsy_unicode_table, 128u);
  EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(symbol_unicode_table, 184u);
  EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(dingbats_unicode_table, 96u);
}

/*
 * Checks the built-in CMap resources: the compiled table's row order and names, every record's
 * sizes, sample mapped values for each resource, how names are looked up and cached, and how
 * expand_compiled_cmap treats malformed input. Maps are obtained by name from
 * builtin_cmap_to_unicode and ordering_to_unicode. Where the tests require one shared object, maps
 * are compared by address. Several tests index builtin_cmap_table by position and therefore rely
 * on the order that RowsInOrderWithMatchingNames checks against expected_sizes.
 */
#include "fonts/builtin_cmaps.h"

#include <gtest/gtest.h>

#include "concurrent_first_use.h"

#include <string>
#include <vector>

namespace ZelExtract {
namespace {

// Returns an empty vector for an absent code, so tests can treat "unmapped" as one more expected
// value.
std::vector<int32_t> lookup(const ToUnicodeMap& map, int32_t code) {
  auto it = map.find(code);
  return it == map.end() ? std::vector<int32_t>{} : it->second.to_vector();
}

// The size of every record, in table order: writing mode, codespace ranges,
// single-value ranges, extended ranges, multi-value entries, pool values,
// and the entries of the map the conversion makes from it. These counts fix
// the revision of each resource. Adobe-Korea1-UCS2 is Adobe's corrected
// revision, in which CID 8282 maps to U+FFFD rather than to the bytes
// CD CD CD CD of the earlier one: one single-value range more, one
// multi-value entry (three pool values) fewer than that revision had.
struct RecordSize {
  const char* name;
  int writing_mode;
  int codespaces;
  size_t single, extended, multi, pool, entries;
};
// Identity-H has one single-value range and 65535 entries, matching codes 1..0xFFFF with 0
// excluded. Rows with zero counts and zero entries, such as Identity-V and UniKS-UCS2-H, yield
// empty maps.
const RecordSize expected_sizes[] = {
    {"Adobe-CNS1-UCS2", 0, 1, 15903, 1695, 0, 0, 19088},
    {"Adobe-GB1-UCS2", 0, 1, 13702, 6, 0, 0, 30284},
    {"Adobe-Japan1-UCS2", 0, 1, 16762, 384, 1361, 4553, 23058},
    {"Adobe-Korea1-UCS2", 0, 1, 8354, 0, 536, 1845, 18076},
    {"Identity-H", 0, 1, 1, 0, 0, 0, 65535},
    {"Identity-V", 1, 0, 0, 0, 0, 0, 0},
    {"TrueType-UCS2", 0, 0, 138, 0, 0, 0, 255},
    {"UniCNS-UCS2-H", 0, 2, 37, 0, 0, 0, 37},
    {"UniCNS-UCS2-V", 1, 0, 13, 0, 0, 0, 20},
    {"UniCNS-UTF16-H", 0, 3, 1687, 1728, 0, 0, 3731},
    {"UniCNS-UTF16-V", 1, 0, 13, 0, 0, 0, 20},
    {"UniGB-UCS2-H", 0, 2, 2, 0, 0, 0, 3},
    {"UniGB-UCS2-V", 1, 0, 24, 0, 0, 0, 36},
    {"UniGB-UTF16-H", 0, 3, 62, 8, 0, 0, 1372},
    {"UniGB-UTF16-V", 1, 0, 23, 0, 0, 0, 35},
    {"UniJIS-UCS2-H", 0, 2, 55, 0, 0, 0, 57},
    {"UniJIS-UCS2-V", 1, 0, 195, 0, 0, 0, 251},
    {"UniJIS-UCS2-HW-H", 0, 0, 4, 0, 0, 0, 96},
    {"UniJIS-UCS2-HW-V", 1, 0, 199, 0, 0, 0, 347},
    {"UniJIS-UTF16-H", 0, 3, 5067, 426, 0, 0, 5644},
    {"UniJIS-UTF16-V", 1, 0, 215, 0, 0, 0, 288},
    {"UniKS-UCS2-H", 0, 2, 0, 0, 0, 0, 0},
    {"UniKS-UCS2-V", 1, 0, 18, 0, 0, 0, 38},
    {"UniKS-UTF16-H", 0, 3, 162, 0, 0, 0, 162},
    {"UniKS-UTF16-V", 1, 0, 18, 0, 0, 0, 38},
};

TEST(BuiltinCMapTable, RowsInOrderWithMatchingNames) {
  // ASSERT rather than EXPECT, so that the loop can never index past either array.
  ASSERT_EQ(std::size(expected_sizes), builtin_cmap_count);
  for (size_t i = 0; i < builtin_cmap_count; ++i) {
    EXPECT_EQ(builtin_cmap_table[i].name, expected_sizes[i].name);
    // A record's own name must equal the name of the table row that holds it.
    EXPECT_EQ(builtin_cmap_table[i].record.name, builtin_cmap_table[i].name);
  }
}

TEST(BuiltinCMapTable, EveryRecordHasItsSizes) {
  ASSERT_EQ(std::size(expected_sizes), builtin_cmap_count);
  for (size_t i = 0; i < builtin_cmap_count; ++i) {
    const RecordSize& row = expected_sizes[i];
    const CompiledCMap& record = builtin_cmap_table[i].record;
    SCOPED_TRACE(row.name);
    EXPECT_EQ(record.writing_mode, row.writing_mode);
    EXPECT_EQ(record.codespace_count, row.codespaces);
    EXPECT_EQ(record.single_count, row.single);
    EXPECT_EQ(record.extended_count, row.extended);
    EXPECT_EQ(record.multi_count, row.multi);
    EXPECT_EQ(record.pool_count, row.pool);
    // The entry count is taken from the converted map, so it also tests the conversion, not only
    // the stored counts.
    EXPECT_EQ(builtin_cmap_to_unicode(row.name).size(), row.entries);
  }
}

// For each collection, no code may map to the same values in both the UCS2-H and the UTF16-H maps.
// A pair found in UCS2-H must be absent from UTF16-H or differ there.
TEST(BuiltinCMapTable, UnicodeRecordsOfOneCollectionShareNoPair) {
  for (const char* collection : {"UniCNS", "UniGB", "UniJIS", "UniKS"}) {
    const ToUnicodeMap& ucs2 = builtin_cmap_to_unicode(std::string(collection) + "-UCS2-H");
    const ToUnicodeMap& utf16 = builtin_cmap_to_unicode(std::string(collection) + "-UTF16-H");
    for (const auto& [code, values] : ucs2) {
      EXPECT_NE(lookup(utf16, code), values) << collection << " code " << code;
    }
  }
}

TEST(BuiltinCMapTable, RecordShapes) {
  // Index 5 is Identity-V and index 9 is UniCNS-UTF16-H, in the order fixed by expected_sizes.
  const CompiledCMap& identity_v = builtin_cmap_table[5].record;
  EXPECT_EQ(identity_v.usecmap_name, "Identity-H");
  EXPECT_EQ(identity_v.writing_mode, 1);
  const CompiledCMap& utf16 = builtin_cmap_table[9].record;  // UniCNS-UTF16-H
  EXPECT_EQ(utf16.usecmap_name, "UniCNS-X");
  ASSERT_EQ(utf16.codespace_count, 3);
  EXPECT_EQ(utf16.codespace_ranges[1].byte_count, 4);
  // The second codespace is four bytes wide and covers a high surrogate followed by a low
  // surrogate, read as one 32-bit code.
  EXPECT_EQ(utf16.codespace_ranges[1].low_code, 0xD800DC00u);
  EXPECT_EQ(utf16.codespace_ranges[1].high_code, 0xDBFFDFFFu);
  // Single-value runs stay within 16 bits; the rest are extended runs.
  for (const BuiltinCMapEntry& entry : builtin_cmap_table) {
    for (size_t i = 0; i < entry.record.single_count; ++i) {
      const ZelCMapRun& run = entry.record.single_ranges[i];
      EXPECT_LE(run.high_code, 0xFFFFu) << entry.name;
      // The last value a run produces must also fit in 16 bits. For example, run {0x20, 0x7E, 1}
      // ends at 1 + 0x5E = 0x5F.
      EXPECT_LE(run.first_value + (run.high_code - run.low_code), 0xFFFFu) << entry.name;
    }
  }
}

TEST(BuiltinCMapValues, IdentityHMapsEachCodeToItselfExceptZero) {
  const ToUnicodeMap& map = builtin_cmap_to_unicode("Identity-H");
  EXPECT_EQ(map.count(0), 0u);
  // 0xD800 is included: Identity-H maps surrogate codes to themselves as well.
  for (int32_t code : {1, 0x41, 0xD800, 0xFFFF}) EXPECT_EQ(lookup(map, code), CodePoints{code});
  EXPECT_EQ(map.count(0x10000), 0u);
}

TEST(BuiltinCMapValues, CollectionMaps) {
  struct Case {
    const char* name;
    int32_t cid;
    CodePoints values;
  };
  const Case cases[] = {
      {"Adobe-Japan1-UCS2", 0, {0xFFFD}},
      {"Adobe-Japan1-UCS2", 1, {0x20}},
      {"Adobe-Japan1-UCS2", 61, {0xA5}},
      {"Adobe-Japan1-UCS2", 8061, {0x30, 0x2E}},
      {"Adobe-CNS1-UCS2", 0, {0xFFFD}},
      {"Adobe-CNS1-UCS2", 1, {0x20}},
      {"Adobe-GB1-UCS2", 1, {0x20}},
      {"Adobe-Korea1-UCS2", 1, {0x20}},
      {"Adobe-Korea1-UCS2", 8282, {0xFFFD}},
      {"Adobe-Korea1-UCS2", 8193, {}},  // first of the unmapped Korea1 CIDs
      {"Adobe-Korea1-UCS2", 18351, {0x5C}},
      {"Adobe-Japan1-UCS2", 7641, {0x28CDD}},  // a surrogate pair in the resource
      {"TrueType-UCS2", 3, {0x20}},
      {"TrueType-UCS2", 97, {0x7E}},
      {"TrueType-UCS2", 98, {0xC4}},
      {"TrueType-UCS2", 159, {0x2126}},
      {"TrueType-UCS2", 168, {0x2206}},
      {"TrueType-UCS2", 210, {0xF8FF}},
      {"TrueType-UCS2", 257, {0x111}},
      {"TrueType-UCS2", 0, {}},
      {"TrueType-UCS2", 2, {}},
      {"TrueType-UCS2", 258, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(builtin_cmap_to_unicode(c.name), c.cid), c.values) << c.name << " " << c.cid;
  }
}

// Surrogate pairs in the resource must be combined into single values. Counting values above
// 0xFFFF proves that at least one pair was combined rather than dropped.
TEST(BuiltinCMapValues, NoSurrogateHalvesInCollectionMaps) {
  const ToUnicodeMap& map = builtin_cmap_to_unicode("Adobe-Japan1-UCS2");
  size_t beyond = 0;
  for (const auto& [cid, values] : map) {
    for (int32_t v : values) {
      EXPECT_FALSE(v >= 0xD800 && v <= 0xDFFF) << cid;
      if (v > 0xFFFF) ++beyond;
    }
  }
  EXPECT_GT(beyond, 0u);
}

TEST(BuiltinCMapValues, UnicodeRecordsGiveOnlyTwoByteCodes) {
  for (const char* name : {"UniJIS-UTF16-H", "UniCNS-UTF16-H", "UniGB-UTF16-H"}) {
    for (const auto& [code, values] : builtin_cmap_to_unicode(name)) {
      // Although UTF16-H declares a four-byte codespace, every key must lie in 0..0xFFFF and carry
      // exactly one value.
      EXPECT_GE(code, 0) << name;
      EXPECT_LE(code, 0xFFFF) << name;
      EXPECT_EQ(values.size(), 1u) << name;
    }
  }
  // U+FF5B in UniCNS-UTF16-V is a vertical form of CID 134.
  EXPECT_EQ(lookup(builtin_cmap_to_unicode("UniCNS-UTF16-V"), 0xFF5B), CodePoints{134});
}

TEST(BuiltinCMapLookup, UnknownNamesGiveTheSharedEmptyMap) {
  const ToUnicodeMap& unknown = builtin_cmap_to_unicode("No-Such-CMap");
  EXPECT_TRUE(unknown.empty());
  // Lookup is exact: a change of case, a leading slash, an empty name or a trailing space all
  // return the same empty object that an unknown name returns.
  for (const char* name : {"identity-h", "/Identity-H", "", "Identity-H "}) {
    EXPECT_EQ(&builtin_cmap_to_unicode(name), &unknown) << name;
  }
  // These two are known names whose maps happen to be empty, since both rows list 0 entries.
  EXPECT_TRUE(builtin_cmap_to_unicode("Identity-V").empty());
  EXPECT_TRUE(builtin_cmap_to_unicode("UniKS-UCS2-H").empty());
}

TEST(BuiltinCMapLookup, SameMapObjectEveryTime) {
  const ToUnicodeMap* first = &builtin_cmap_to_unicode("UniGB-UCS2-V");
  // Other names added to the cache do not move the map handed out before.
  for (const RecordSize& row : expected_sizes) builtin_cmap_to_unicode(row.name);
  EXPECT_EQ(&builtin_cmap_to_unicode("UniGB-UCS2-V"), first);
  // 36 is the entry count of UniGB-UCS2-V in expected_sizes.
  EXPECT_EQ(first->size(), 36u);
}

TEST(BuiltinCMapLookup, OrderingToUnicode) {
  // Adobe-Japan2 shares Japan1's map. Each Adobe ordering returns the very object of its -UCS2
  // record, and any other string gets an empty map.
  EXPECT_EQ(&ordering_to_unicode("Adobe-Japan2"), &ordering_to_unicode("Adobe-Japan1"));
  EXPECT_EQ(&ordering_to_unicode("Adobe-Japan1"), &builtin_cmap_to_unicode("Adobe-Japan1-UCS2"));
  EXPECT_EQ(&ordering_to_unicode("Adobe-CNS1"), &builtin_cmap_to_unicode("Adobe-CNS1-UCS2"));
  EXPECT_EQ(&ordering_to_unicode("Adobe-GB1"), &builtin_cmap_to_unicode("Adobe-GB1-UCS2"));
  EXPECT_EQ(&ordering_to_unicode("Adobe-Korea1"), &builtin_cmap_to_unicode("Adobe-Korea1-UCS2"));
  for (const char* other : {"Adobe-Identity", "adobe-japan1", "Adobe-Japan1-UCS2", ""}) {
    EXPECT_TRUE(ordering_to_unicode(other).empty()) << other;
  }
}

// The named function gives the macro a callable that loads this one map; 347 below is its entry
// count in expected_sizes.
const ToUnicodeMap& halfwidth_vertical_map() { return builtin_cmap_to_unicode("UniJIS-UCS2-HW-V"); }

TEST(BuiltinCMapLookup, TwoThreadsAtOnceGetOneMap) {
  EXPECT_ONE_TABLE_FROM_CONCURRENT_FIRST_USE(halfwidth_vertical_map, 347u);
}

TEST(ExpandCompiledCMap, MalformedRunsAndPoolEntriesArePassedOver) {
  const ZelCMapRun runs[] = {
      {10, 9, 1},                    // high below low: nothing
      {0x7FFFFFFE, 0x80000001, 5},   // codes from 0x80000000 skipped
      {20, 22, 0x10FFFE},            // 0x110000 is beyond Unicode
      {30, 32, 0xFFFFFFFF},          // values past 32 bits do not wrap to 0 and 1
  };
  const ZelCMapMultiValue multi[] = {
      {40, 0},    // 2 values, 0 dropped
      {41, 3},    // count runs past the pool
      {42, -1},   // negative index
      {43, 99},   // index past the pool
      {44, 5},    // count 0
      {0x80000000u, 0},
  };
  const int32_t pool[] = {2, 0, 0x41, 5, 0x42, 0};
  // Value-initialized, so every field not set below is zero or null, including the single-value
  // and codespace arrays.
  CompiledCMap record{};
  record.single_count = 0;
  record.extended_count = std::size(runs);
  record.extended_ranges = runs;
  record.multi_count = std::size(multi);
  record.multi_values = multi;
  record.pool_count = std::size(pool);
  record.value_pool = pool;
  const ToUnicodeMap map = expand_compiled_cmap(record);
  EXPECT_EQ(lookup(map, 0x7FFFFFFE), CodePoints{5});
  EXPECT_EQ(lookup(map, 0x7FFFFFFF), CodePoints{6});
  EXPECT_EQ(lookup(map, 20), CodePoints{0x10FFFE});
  EXPECT_EQ(lookup(map, 21), CodePoints{0x10FFFF});
  EXPECT_EQ(lookup(map, 40), CodePoints{0x41});
  // 2 + 2 entries from the runs and 1 from the multi-value list make 5; every malformed item
  // contributes nothing.
  EXPECT_EQ(map.size(), 5u);
}

}  // namespace
}  // namespace ZelExtract

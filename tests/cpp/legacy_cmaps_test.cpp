#include "fonts/legacy_cmaps.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZelExtract {
namespace {

uint32_t cid_of(std::string_view cmap, uint32_t code) {
  const LegacyCMapEntry* entry = find_legacy_cmap(cmap);
  if (entry == nullptr) return 0xFFFFFFFFu;
  uint32_t cid = 0;
  return legacy_cmap_cid(*entry, code, cid) ? cid : 0xFFFFFFFFu;
}

// Every record: the collection it maps into, its writing mode, whether it
// has codespace ranges of its own and the parent it adds to, and the number
// of codes it maps with its parents.
TEST(LegacyCMaps, TableHoldsEveryCMapOfItsCollection) {
  struct Row {
    const char* collection;
    int writing_mode;
    const char* usecmap;
  };
  const std::map<std::string, Row> rows{
      {"GB-EUC-H", {"Adobe-GB1", 0, ""}},       {"GB-EUC-V", {"Adobe-GB1", 1, "GB-EUC-H"}},
      {"GBK2K-H", {"Adobe-GB1", 0, ""}},        {"ETenms-B5-H", {"Adobe-CNS1", 0, "ETen-B5-H"}},
      {"ETenms-B5-V", {"Adobe-CNS1", 1, "ETenms-B5-H"}},
      {"CNS-EUC-V", {"Adobe-CNS1", 1, ""}},     {"H", {"Adobe-Japan1", 0, ""}},
      {"V", {"Adobe-Japan1", 1, "H"}},          {"90ms-RKSJ-H", {"Adobe-Japan1", 0, ""}},
      {"KSCms-UHC-HW-V", {"Adobe-Korea1", 1, "KSCms-UHC-HW-H"}},
  };
  ASSERT_EQ(legacy_cmap_count, 41u);
  for (size_t i = 1; i < legacy_cmap_count; ++i) {
    EXPECT_LT(legacy_cmap_table[i - 1].record.name, legacy_cmap_table[i].record.name);
  }
  for (const LegacyCMapEntry& entry : legacy_cmap_table) {
    SCOPED_TRACE(std::string(entry.record.name));
    EXPECT_EQ(find_legacy_cmap(entry.record.name), &entry);
    // A parent, when named, is in the table; every CMap reads its codes by
    // ranges of its own or its parents'.
    if (!entry.record.usecmap_name.empty()) {
      EXPECT_NE(find_legacy_cmap(entry.record.usecmap_name), nullptr);
    }
    EXPECT_NE(legacy_cmap_with_codespaces(entry), nullptr);
    const auto row = rows.find(std::string(entry.record.name));
    if (row == rows.end()) continue;
    EXPECT_EQ(entry.collection, row->second.collection);
    EXPECT_EQ(entry.record.writing_mode, row->second.writing_mode);
    EXPECT_EQ(entry.record.usecmap_name, row->second.usecmap);
  }
  for (const char* unknown : {"", "Identity-H", "UniGB-UCS2-H", "gb-euc-h", "/GB-EUC-H", "RKSJ-H"}) {
    EXPECT_EQ(find_legacy_cmap(unknown), nullptr) << unknown;
  }
}

TEST(LegacyCMaps, CodesGiveCidsThroughTheRunsAndParents) {
  struct Case {
    const char* cmap;
    uint32_t code;
    uint32_t cid;  // 0xFFFFFFFF: not mapped
  };
  const Case cases[] = {
      {"GB-EUC-H", 0x20, 7716},          // the space, a one-byte code
      {"GB-EUC-H", 0xB1B1, 1050},        // 北: <b1a1> <b1fe> 1034
      {"GB-EUC-V", 0xB1B1, 1050},        // from the parent
      {"GB-EUC-V", 0xA1A2, 575},         // the vertical form of its own
      {"GB-EUC-H", 0xA1A2, 97},
      {"GB-EUC-H", 0x0A, 0xFFFFFFFFu},   // a control code: a notdef range only
      {"GBK2K-H", 0x81308130u, 0xFFFFFFFFu},
      {"GBK2K-H", 0x81308436u, 22354},  // four-byte codes map too
      {"GBK2K-H", 0x81398B32u, 4162},
      {"ETenms-B5-V", 0xA4A4, cid_of("ETen-B5-H", 0xA4A4)},  // two parents up
      {"V", 0x2122, 7887},               // row-cell codes in a column
      {"H", 0x2122, 634},
      {"KSCms-UHC-H", 0x20, 1},          // the space
      {"KSCms-UHC-H", 0x3A, 27},         // the colon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmap);
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cid_of(c.cmap, c.code), c.cid);
  }
  EXPECT_NE(cid_of("ETen-B5-H", 0xA4A4), 0xFFFFFFFFu);
}

TEST(LegacyCMaps, CidKeyedMapsBecomeCodeKeyed) {
  const LegacyCMapEntry& vertical = *find_legacy_cmap("GB-EUC-V");
  // The child's own CID for a code overrides its parent's; a CID without an
  // entry leaves the code out, and the default keeps its key.
  const GlyphWidthMap by_cid{{-1, 1.f}, {1050, 2.f}, {97, 0.5f}};
  const GlyphWidthMap by_code = legacy_codes_of_cid_map(vertical, by_cid);
  EXPECT_EQ(by_code.at(-1), 1.f);
  EXPECT_EQ(by_code.at(0xB1B1), 2.f);
  EXPECT_EQ(by_code.count(0xA1A2), 0u);  // CID 575 in the column, which has no width
  EXPECT_EQ(legacy_codes_of_cid_map(*find_legacy_cmap("GB-EUC-H"), by_cid).at(0xA1A2), 0.5f);
  // Text: the codes of the CMap read through the collection.
  const ToUnicodeMap collection{{7716, CodePoints{0x20}}, {1050, CodePoints{0x5317}}};
  const ToUnicodeMap text = legacy_codes_to_unicode(*find_legacy_cmap("GB-EUC-H"), collection);
  EXPECT_EQ(text.size(), 2u);
  EXPECT_EQ(text.at(0x20).to_vector(), std::vector<int32_t>{0x20});
  EXPECT_EQ(text.at(0xB1B1).to_vector(), std::vector<int32_t>{0x5317});
}

}  // namespace
}  // namespace ZelExtract

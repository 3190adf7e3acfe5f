#include "fonts/predefined_codespaces.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "fonts/builtin_cmaps.h"

namespace ZelExtract {

namespace {

// The codespace sections of Adobe's CMap resources for the legacy CJK
// encodings of ISO 32000's predefined CMaps; the -V CMaps use their -H
// CMap's. (A viewer reading such codes takes the lead bytes these ranges
// give.) CNS-EUC is left out: its four-byte ranges are not known here.
struct MixedCMap {
  std::initializer_list<const char*> names;
  std::initializer_list<ZelCodeSpaceRange> ranges;
};

const MixedCMap kMixedCMaps[] = {
    // Shift-JIS.
    {{"83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H", "Add-RKSJ-H",
      "Add-RKSJ-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "RKSJ-H", "RKSJ-V"},
     {{1, 0x00, 0x80}, {2, 0x8140, 0x9FFC}, {1, 0xA0, 0xDF}, {2, 0xE040, 0xFCFC}}},
    // EUC-JP.
    {{"EUC-H", "EUC-V"}, {{1, 0x00, 0x80}, {2, 0x8EA0, 0x8EDF}, {2, 0xA1A1, 0xFEFE}}},
    // GB 2312 and GBK.
    {{"GB-EUC-H", "GB-EUC-V"}, {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFEFE}}},
    {{"GBpc-EUC-H", "GBpc-EUC-V"}, {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFCFE}, {1, 0xFD, 0xFF}}},
    {{"GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H", "GBKp-EUC-V"}, {{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}}},
    {{"GBK2K-H", "GBK2K-V"}, {{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}, {4, 0x81308130, 0xFE39FE39}}},
    // Big Five.
    {{"B5pc-H", "B5pc-V"}, {{1, 0x00, 0x80}, {2, 0xA140, 0xFCFE}, {1, 0xFD, 0xFF}}},
    {{"ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V"}, {{1, 0x00, 0x80}, {2, 0xA140, 0xFEFE}}},
    {{"HKscs-B5-H", "HKscs-B5-V"}, {{1, 0x00, 0x80}, {2, 0x8840, 0xFEFE}}},
    // KS X 1001 and Unified Hangul Code.
    {{"KSC-EUC-H", "KSC-EUC-V"}, {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFEFE}}},
    {{"KSCpc-EUC-H"}, {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFDFE}}},
    {{"KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V"}, {{1, 0x00, 0x80}, {2, 0x8141, 0xFEFE}}},
};

// The ranges of a compiled predefined CMap, its usecmap's when it has none
// of its own (the -V CMaps).
const CompiledCMap* compiled_with_ranges(std::string_view name) {
  for (int hop = 0; hop < 2; ++hop) {
    const CompiledCMap* found = nullptr;
    for (const BuiltinCMapEntry& entry : builtin_cmap_table)
      if (entry.name == name) found = &entry.record;
    if (found == nullptr) return nullptr;
    if (found->codespace_count > 0) return found;
    name = found->usecmap_name;
  }
  return nullptr;
}

void sort_longest_first(CodeSpaceRanges& ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const ZelCodeSpaceRange& a, const ZelCodeSpaceRange& b) {
    if (a.byte_count != b.byte_count) return a.byte_count > b.byte_count;
    if (a.low_code != b.low_code) return a.low_code < b.low_code;
    return a.high_code < b.high_code;
  });
}

bool mixed_lengths(const CodeSpaceRanges& ranges) {
  for (const ZelCodeSpaceRange& range : ranges)
    if (range.byte_count != ranges.front().byte_count) return true;
  return false;
}

}  // namespace

CodeSpaceRanges predefined_mixed_codespaces(std::string_view name) {
  CodeSpaceRanges ranges;
  for (const MixedCMap& cmap : kMixedCMaps) {
    for (const char* known : cmap.names) {
      if (name == known) {
        ranges.assign(cmap.ranges.begin(), cmap.ranges.end());
        sort_longest_first(ranges);
        return ranges;
      }
    }
  }
  if (const CompiledCMap* compiled = compiled_with_ranges(name)) {
    for (int i = 0; i < compiled->codespace_count && i < compiled_cmap_max_codespaces; ++i) {
      const ZelCMapCodeSpace& range = compiled->codespace_ranges[i];
      ranges.push_back(ZelCodeSpaceRange{range.byte_count, range.low_code, range.high_code});
    }
    if (!mixed_lengths(ranges)) ranges.clear();
    sort_longest_first(ranges);
  }
  return ranges;
}

}  // namespace ZelExtract

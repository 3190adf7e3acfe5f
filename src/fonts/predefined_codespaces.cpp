#include "fonts/predefined_codespaces.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "fonts/builtin_cmaps.h"
#include "fonts/legacy_cmaps.h"

namespace ZelExtract {

namespace {

// Shift-JIS under the names of the oldest CMaps, which ISO 32000 no longer
// lists and the legacy table does not hold: the ranges of 90ms-RKSJ-H.
constexpr const char* kOldShiftJisNames[] = {"RKSJ-H", "RKSJ-V"};
constexpr ZelCodeSpaceRange kShiftJisRanges[] = {
    {1, 0x00, 0x80}, {2, 0x8140, 0x9FFC}, {1, 0xA0, 0xDF}, {2, 0xE040, 0xFCFC}};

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
  for (const char* old_name : kOldShiftJisNames) {
    if (name == old_name) {
      ranges.assign(std::begin(kShiftJisRanges), std::end(kShiftJisRanges));
      sort_longest_first(ranges);
      return ranges;
    }
  }
  // The legacy CJK encodings: the codespace sections of Adobe's resources
  // (a -V CMap reads its codes as its usecmap parent does).
  const CompiledCMap* compiled = nullptr;
  if (const LegacyCMapEntry* legacy = find_legacy_cmap(name)) {
    compiled = legacy_cmap_with_codespaces(*legacy);
  } else {
    compiled = compiled_with_ranges(name);
  }
  if (compiled != nullptr) {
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

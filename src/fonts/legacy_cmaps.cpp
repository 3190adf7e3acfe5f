/*
 * Looks up the compiled legacy CMaps and reads codes through them. find_legacy_cmap
 * binary-searches the table, which is sorted by name, and legacy_cmap_parent follows usecmap. The
 * CID and codespace lookups walk at most four levels of that chain, starting with the CMap itself,
 * and stop at the first level that answers.
 */
#include "fonts/legacy_cmaps.h"

#include <algorithm>

namespace ZelExtract {

namespace {

// The run of `runs` (sorted, not overlapping) that holds `code`, or null.
const ZelCMapRun* run_holding(const ZelCMapRun* runs, size_t count, uint32_t code) {
  if (runs == nullptr || count == 0) return nullptr;
  const ZelCMapRun* end = runs + count;
  // upper_bound gives the first run starting above `code`, so only the run before it can hold
  // `code`, since runs are sorted and disjoint. With runs 0x20-0x7E and 0x8140-0x817E, code 0x8000
  // lands on the first run and fails its high_code test.
  const ZelCMapRun* after = std::upper_bound(runs, end, code, [](uint32_t c, const ZelCMapRun& run) {
    return c < run.low_code;
  });
  if (after == runs) return nullptr;
  const ZelCMapRun* run = after - 1;
  return code <= run->high_code ? run : nullptr;
}

}  // namespace

const LegacyCMapEntry* find_legacy_cmap(std::string_view name) {
  if (name.empty()) return nullptr;
  const LegacyCMapEntry* end = legacy_cmap_table + legacy_cmap_count;
  const LegacyCMapEntry* found = std::lower_bound(
      legacy_cmap_table, end, name, [](const LegacyCMapEntry& e, std::string_view n) { return e.record.name < n; });
  return found != end && found->record.name == name ? found : nullptr;
}

const LegacyCMapEntry* legacy_cmap_parent(const LegacyCMapEntry& cmap) {
  const std::string_view parent = cmap.record.usecmap_name;
  // A usecmap that names the CMap itself gives no parent, so a self-reference does not repeat.
  return parent.empty() || parent == cmap.record.name ? nullptr : find_legacy_cmap(parent);
}

bool legacy_cmap_cid(const LegacyCMapEntry& cmap, uint32_t code, uint32_t& cid) {
  const LegacyCMapEntry* at = &cmap;
  for (int hop = 0; at != nullptr && hop < 4; ++hop, at = legacy_cmap_parent(*at)) {
    const CompiledCMap& record = at->record;
    const ZelCMapRun* run = run_holding(record.single_ranges, record.single_count, code);
    if (run == nullptr) run = run_holding(record.extended_ranges, record.extended_count, code);
    if (run != nullptr) {
      // The CID counts on from the run's first value: with low 0x8140 and first value 633, code
      // 0x8142 gives 635.
      cid = run->first_value + (code - run->low_code);
      return true;
    }
  }
  return false;
}

const CompiledCMap* legacy_cmap_with_codespaces(const LegacyCMapEntry& cmap) {
  const LegacyCMapEntry* at = &cmap;
  for (int hop = 0; at != nullptr && hop < 4; ++hop, at = legacy_cmap_parent(*at)) {
    if (at->record.codespace_count > 0) return &at->record;
  }
  return nullptr;
}

ToUnicodeMap legacy_codes_to_unicode(const LegacyCMapEntry& cmap, const ToUnicodeMap& collection) {
  // ToUnicodeMap is keyed by signed codes, so the template skips codes and CIDs above 0x7FFFFFFF.
  return legacy_codes_of_cid_map(cmap, collection);
}

}  // namespace ZelExtract

// The predefined CMaps of the older CJK encodings (GB-EUC-H, GBK-EUC-H,
// B5pc-H, 90ms-RKSJ-H, EUC-H, KSCms-UHC-H and the others ISO 32000 lists
// beside Identity and the Unicode CMaps), compiled into the program: each
// turns the codes of its encoding, one byte and two side by side, into the
// CIDs of a character collection. Constant data, searched in place: nothing
// is expanded until a font names one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fonts/builtin_cmaps.h"
#include "fonts/font_types.h"

namespace ZelExtract {

// One legacy CMap: the collection ("Adobe-GB1") its CIDs belong to, and its
// record, whose runs map codes to CIDs (sorted by code, none overlapping);
// a CMap with a usecmap parent holds only what it adds to the parent.
struct LegacyCMapEntry {
  std::string_view collection;
  CompiledCMap record;
};

inline constexpr size_t legacy_cmap_count = 41;
// Generated data (legacy_cmap_data.cpp), sorted by name.
extern const LegacyCMapEntry legacy_cmap_table[legacy_cmap_count];

// The legacy CMap `name` (exact, no leading slash), or null.
const LegacyCMapEntry* find_legacy_cmap(std::string_view name);

// The CID `cmap` gives `code` (its own runs first, then its usecmap
// parents'); false for a code it does not map.
bool legacy_cmap_cid(const LegacyCMapEntry& cmap, uint32_t code, uint32_t& cid);

// Calls visit(code, cid) for every code `cmap` maps, its parents' codes
// first, so that a later call for a code overrides an earlier one.
template <typename Visit>
void for_each_legacy_cid(const LegacyCMapEntry& cmap, Visit visit);

// The codespace ranges of `cmap`: its own, else its nearest parent's.
const CompiledCMap* legacy_cmap_with_codespaces(const LegacyCMapEntry& cmap);

// The map of a legacy-encoded Type0 font's codes to the text of their CIDs
// in `collection` (a CID-to-Unicode map); codes beyond the signed 32-bit
// range, which no map key holds, are left out.
ToUnicodeMap legacy_codes_to_unicode(const LegacyCMapEntry& cmap, const ToUnicodeMap& collection);

// A CID-keyed map (widths, /W2 metrics) turned into one keyed by the codes
// that give those CIDs; negative keys (a default width) are kept as they are.
template <typename Map>
Map legacy_codes_of_cid_map(const LegacyCMapEntry& cmap, const Map& by_cid);

// ---- implementation of the templates ----

const LegacyCMapEntry* legacy_cmap_parent(const LegacyCMapEntry& cmap);

template <typename Visit>
void for_each_legacy_cid(const LegacyCMapEntry& cmap, Visit visit) {
  // Parents first; the chain is short (ETenms-B5-V, ETenms-B5-H, ETen-B5-H).
  const LegacyCMapEntry* chain[4] = {&cmap, nullptr, nullptr, nullptr};
  int depth = 1;
  while (depth < 4) {
    const LegacyCMapEntry* parent = legacy_cmap_parent(*chain[depth - 1]);
    if (parent == nullptr) break;
    chain[depth++] = parent;
  }
  for (int level = depth - 1; level >= 0; --level) {
    const CompiledCMap& record = chain[level]->record;
    for (const auto& [runs, count] : {std::pair{record.single_ranges, record.single_count},
                                      std::pair{record.extended_ranges, record.extended_count}}) {
      for (size_t i = 0; i < count; ++i) {
        const ZelCMapRun& run = runs[i];
        for (uint64_t code = run.low_code; code <= run.high_code; ++code) {
          visit(static_cast<uint32_t>(code), static_cast<uint32_t>(run.first_value + (code - run.low_code)));
        }
      }
    }
  }
}

template <typename Map>
Map legacy_codes_of_cid_map(const LegacyCMapEntry& cmap, const Map& by_cid) {
  Map by_code;
  for (const auto& [key, value] : by_cid)
    if (key < 0) by_code.emplace(key, value);
  if (by_cid.empty()) return by_code;
  for_each_legacy_cid(cmap, [&](uint32_t code, uint32_t cid) {
    if (code > 0x7FFFFFFFu || cid > 0x7FFFFFFFu) return;
    const auto found = by_cid.find(static_cast<int32_t>(cid));
    if (found != by_cid.end()) {
      by_code.insert_or_assign(static_cast<int32_t>(code), found->second);
    } else {
      by_code.erase(static_cast<int32_t>(code));  // a parent's entry the CMap remaps to a CID without one
    }
  });
  return by_code;
}

}  // namespace ZelExtract

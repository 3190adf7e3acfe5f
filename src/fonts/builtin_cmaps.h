// The predefined CMaps compiled into the program (CID-to-Unicode maps of the
// Adobe character collections, the Identity CMaps, the Macintosh glyph order
// and the Unicode-to-CID CMaps), and the process-wide cache of their
// converted maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "fonts/font_types.h"

namespace ZelExtract {

// One codespace range of a compiled record (carried, not read by the
// conversion).
struct ZelCMapCodeSpace {
  int byte_count;
  uint32_t low_code;
  uint32_t high_code;
};

// Codes low_code..high_code map to first_value, first_value + 1, ...
struct ZelCMapRun {
  uint32_t low_code;
  uint32_t high_code;
  uint32_t first_value;
};

// A code with several values: value_pool[pool_index] holds the count n, the
// n values follow it.
struct ZelCMapMultiValue {
  uint32_t code;
  int32_t pool_index;
};

inline constexpr int compiled_cmap_max_codespaces = 40;

// One predefined CMap in run form. Single-value runs have codes and values
// within 16 bits; runs that go beyond are in the extended list.
struct CompiledCMap {
  std::string_view name;
  std::string_view usecmap_name;  // empty when none; never followed
  int writing_mode;               // 0 horizontal, 1 vertical
  int codespace_count;
  ZelCMapCodeSpace codespace_ranges[compiled_cmap_max_codespaces];
  size_t single_count;
  const ZelCMapRun* single_ranges;
  size_t extended_count;
  const ZelCMapRun* extended_ranges;
  size_t multi_count;
  const ZelCMapMultiValue* multi_values;
  size_t pool_count;
  const int32_t* value_pool;
};

struct BuiltinCMapEntry {
  std::string_view name;
  CompiledCMap record;
};

inline constexpr size_t builtin_cmap_count = 25;
// Generated data (builtin_cmap_data.cpp), searched in this order.
extern const BuiltinCMapEntry builtin_cmap_table[builtin_cmap_count];

// Guards the cache of converted maps. A leaf lock: nothing else is taken
// while it is held; callers may hold a document's cache lock.
extern std::mutex builtin_cmap_mutex;

// The converted map of the predefined CMap `name` (exact, case-sensitive, no
// leading slash), or a process-wide empty map for an unknown name. The
// reference stays valid for the life of the process and the map never
// changes; callers copy it when they use it.
const ToUnicodeMap& builtin_cmap_to_unicode(std::string_view name);

// CID-to-Unicode map of a character collection given as "Registry-Ordering"
// ("Adobe-Japan1"); the empty map for collections without one.
const ToUnicodeMap& ordering_to_unicode(std::string_view registry_ordering);

// Expands a record's runs and multi-value entries into a new map. Values 0
// and above 0x10FFFF, and codes of 0x80000000 and above, give no entry.
ToUnicodeMap expand_compiled_cmap(const CompiledCMap& record);

}  // namespace ZelExtract

/*
 * Turns the compiled predefined CMap records into ToUnicodeMaps on first request and keeps each in
 * a process-wide cache guarded by builtin_cmap_mutex. A lookup by name tries the cache, then
 * searches builtin_cmap_table and expands the record: single runs, then extended runs, then
 * multi-value entries, so a later step overwrites an earlier one for the same code.
 * ordering_to_unicode only turns a character-collection name into the name of its UCS2 CMap.
 */
#include "fonts/builtin_cmaps.h"

#include <string>

namespace ZelExtract {

std::mutex builtin_cmap_mutex;

namespace {

constexpr uint32_t max_code_point = 0x10FFFF;
constexpr uint32_t max_signed_code = 0x7FFFFFFF;

// Entries are only ever added. std::unordered_map keeps every element at its
// place in memory when others are inserted (rehashing moves no node), so the
// references handed out stay valid for the life of the process.
using BuiltinCMapCache = std::unordered_map<std::string, ToUnicodeMap>;

BuiltinCMapCache& builtin_cmap_cache() {
  // Leaving the cache undestroyed keeps returned references valid even while static objects are
  // torn down at exit.
  static BuiltinCMapCache* cache = new BuiltinCMapCache();  // never destroyed
  return *cache;
}

const ToUnicodeMap& empty_tounicode_map() {
  static const ToUnicodeMap* empty = new ToUnicodeMap();
  return *empty;
}

void expand_runs(const ZelCMapRun* runs, size_t count, ToUnicodeMap& map) {
  if (runs == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    const ZelCMapRun& run = runs[i];
    if (run.high_code < run.low_code) continue;
    // Codes of 0x80000000 and above are no valid keys; the run stops there.
    uint64_t last = run.high_code;
    if (last > max_signed_code) last = max_signed_code;
    for (uint64_t code = run.low_code; code <= last; ++code) {
      // The value is summed in 64 bits so a large first_value cannot wrap back into the valid
      // range; run 0x20..0x22 with first_value 0x41 maps 0x20, 0x21 and 0x22 to A, B and C.
      uint64_t value = uint64_t{run.first_value} + (code - run.low_code);
      if (value >= 1 && value <= max_code_point) {
        map[static_cast<int32_t>(code)] = {static_cast<int32_t>(value)};
      }
    }
  }
}

void expand_multi_values(const CompiledCMap& record, ToUnicodeMap& map) {
  if (record.multi_values == nullptr || record.value_pool == nullptr) return;
  const uint64_t pool_size = record.pool_count;
  for (size_t i = 0; i < record.multi_count; ++i) {
    const ZelCMapMultiValue& entry = record.multi_values[i];
    if (entry.code > max_signed_code || entry.pool_index < 0) continue;
    const uint64_t index = static_cast<uint64_t>(entry.pool_index);
    if (index >= pool_size) continue;
    const int32_t n = record.value_pool[index];
    // The n values must fit after the count: with pool_count 10 and pool_index 7 at most 2 values
    // fit, at 8 and 9; the subtraction cannot underflow since index < pool_size.
    if (n < 1 || static_cast<uint64_t>(n) > pool_size - index - 1) continue;
    std::vector<int32_t> values;
    values.reserve(static_cast<size_t>(n));
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t v = record.value_pool[index + static_cast<uint64_t>(k)];
      if (v >= 1 && static_cast<uint32_t>(v) <= max_code_point) values.push_back(v);
    }
    // An entry replaces any single value the runs gave the code; when all its values drop, the
    // run's value stays.
    if (!values.empty()) map[static_cast<int32_t>(entry.code)] = std::move(values);
  }
}

}  // namespace

ToUnicodeMap expand_compiled_cmap(const CompiledCMap& record) {
  ToUnicodeMap map;
  expand_runs(record.single_ranges, record.single_count, map);
  expand_runs(record.extended_ranges, record.extended_count, map);
  expand_multi_values(record, map);
  return map;
}

const ToUnicodeMap& builtin_cmap_to_unicode(std::string_view name) {
  // The lock is held across the expansion, so concurrent requests for one name expand it once.
  std::lock_guard<std::mutex> lock(builtin_cmap_mutex);
  BuiltinCMapCache& cache = builtin_cmap_cache();
  auto found = cache.find(std::string(name));
  if (found != cache.end()) return found->second;
  for (const BuiltinCMapEntry& entry : builtin_cmap_table) {
    if (entry.name != name) continue;
    auto inserted = cache.emplace(std::string(name), expand_compiled_cmap(entry.record));
    return inserted.first->second;
  }
  // Unknown names are not cached; every call for one searches the table again.
  return empty_tounicode_map();
}

const ToUnicodeMap& ordering_to_unicode(std::string_view registry_ordering) {
  if (registry_ordering == "Adobe-CNS1") return builtin_cmap_to_unicode("Adobe-CNS1-UCS2");
  if (registry_ordering == "Adobe-GB1") return builtin_cmap_to_unicode("Adobe-GB1-UCS2");
  // Adobe-Japan2 is served by the Japan1 map.
  if (registry_ordering == "Adobe-Japan1" || registry_ordering == "Adobe-Japan2") {
    return builtin_cmap_to_unicode("Adobe-Japan1-UCS2");
  }
  if (registry_ordering == "Adobe-Korea1") return builtin_cmap_to_unicode("Adobe-Korea1-UCS2");
  return empty_tounicode_map();
}

}  // namespace ZelExtract

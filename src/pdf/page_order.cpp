#include "pdf/page_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "pdf/dict_entries.h"
#include "pdf/dict_text.h"

namespace ZelExtract {

namespace {

// The offset the cross-reference gives object `number`, or -1 when it places
// none within the file.
int64_t placed_offset(const ZelPdfDocument& doc, int number) {
  const auto entry = doc.xref_offsets.find(number);
  if (entry == doc.xref_offsets.end() || entry->second < 0 || entry->second >= doc.size) return -1;
  return entry->second;
}

// For each of the sorted, distinct `starts` (offsets of the table), the
// smallest offset of the table past it, or the end of the file when none is.
// One pass over the table, not a sort of it: an offset can only be the next
// one of the largest start below it, since every smaller start has that
// start itself (or an offset before it) as its next.
std::vector<int64_t> next_offsets(const ZelPdfDocument& doc, const std::vector<int64_t>& starts) {
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> next(starts.size(), kNone);
  for (const auto& [number, offset] : doc.xref_offsets) {
    const auto above = std::lower_bound(starts.begin(), starts.end(), static_cast<int64_t>(offset));
    if (above == starts.begin()) continue;
    int64_t& slot = next[static_cast<size_t>(above - starts.begin() - 1)];
    slot = std::min<int64_t>(slot, offset);
  }
  for (int64_t& end : next)
    if (end == kNone) end = doc.size;
  return next;
}

}  // namespace

std::vector<int> pages_costliest_first(ZelPdfDocument& doc) {
  const int count = doc.get_page_count();
  std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
  std::iota(order.begin(), order.end(), 0);
  if (doc.page_objects.empty() || doc.xref_offsets.empty()) return order;

  // Each content stream a page names, as (page index, offset).
  std::vector<std::pair<size_t, int64_t>> streams;
  for (size_t i = 0; i < order.size(); ++i) {
    const ZelIndirectObject page = doc.get_object(doc.page_objects[i]);
    const std::string dict = full_dictionary_text(page);
    const std::string_view value = own_value(dict, "/Contents");
    if (value.empty()) continue;
    const auto add = [&](int number) {
      const int64_t offset = placed_offset(doc, number);
      if (offset >= 0) streams.emplace_back(i, offset);
    };
    if (value[0] == '[') {
      for (const int n : parse_ref_array(value)) add(n);
    } else {
      add(own_ref_value(dict, "/Contents"));
    }
  }
  std::vector<int64_t> starts;
  starts.reserve(streams.size());
  for (const auto& stream : streams) starts.push_back(stream.second);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  const std::vector<int64_t> ends = next_offsets(doc, starts);

  // A stream's estimate: its bytes up to the next object in the file.
  std::vector<int64_t> cost(order.size(), 0);
  for (const auto& [page, start] : streams) {
    const size_t at = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), start) - starts.begin());
    cost[page] += ends[at] - start;
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return cost[static_cast<size_t>(a)] > cost[static_cast<size_t>(b)];
  });
  return order;
}

}  // namespace ZelExtract

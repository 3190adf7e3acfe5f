#include "pdf/page_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "pdf/dict_text.h"

namespace ZelExtract {

namespace {

// Bytes from the object's offset to the next offset in the file (or to its
// end); 0 for an object the cross-reference does not place.
int64_t object_span(const ZelPdfDocument& doc, const std::vector<int>& sorted_offsets, int number) {
  const auto entry = doc.xref_offsets.find(number);
  if (entry == doc.xref_offsets.end() || entry->second < 0 || entry->second >= doc.size) return 0;
  const auto next = std::upper_bound(sorted_offsets.begin(), sorted_offsets.end(), entry->second);
  const int64_t end = next == sorted_offsets.end() ? doc.size : *next;
  return end - entry->second;
}

}  // namespace

std::vector<int> pages_costliest_first(ZelPdfDocument& doc) {
  const int count = doc.get_page_count();
  std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
  std::iota(order.begin(), order.end(), 0);
  if (doc.page_objects.empty() || doc.xref_offsets.empty()) return order;

  std::vector<int> sorted_offsets;
  sorted_offsets.reserve(doc.xref_offsets.size());
  for (const auto& [number, offset] : doc.xref_offsets) sorted_offsets.push_back(offset);
  std::sort(sorted_offsets.begin(), sorted_offsets.end());

  std::vector<int64_t> cost(order.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    const ZelIndirectObject page = doc.get_object(doc.page_objects[i]);
    const std::string_view text = page.dict_text;
    const size_t value = find_value_after_key(text, "/Contents");
    if (value == std::string_view::npos) continue;
    if (text[value] == '[') {
      for (const int n : parse_ref_array(text.substr(value))) cost[i] += object_span(doc, sorted_offsets, n);
    } else {
      cost[i] = object_span(doc, sorted_offsets, get_ref_value(text, "/Contents"));
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return cost[static_cast<size_t>(a)] > cost[static_cast<size_t>(b)];
  });
  return order;
}

}  // namespace ZelExtract

#include "page_results/reading_order.h"

#include <algorithm>
#include <cmath>

namespace Zelvarn {

namespace {

struct OrderKey {
  float row = 0.f;   // bottom edge snapped to even numbers
  float left = 0.f;  // left edge
};

OrderKey order_key(const ZelExtract::ZelTextBlock& block, const Matrix6& m) {
  const Box4 r = transform_rect(block.bbox, m);
  return {std::round(r[3] * 0.5f) * 2.0f, r[0]};
}

// A strict weak ordering over keys: NaN sorts after every number, so a block
// with a NaN edge cannot break the sort; finite keys compare as the rule says.
bool key_less(float a, float b) {
  const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
  if (a_nan || b_nan) return !a_nan && b_nan;
  return a < b;
}

bool keys_equal(float a, float b) { return !key_less(a, b) && !key_less(b, a); }

bool order_less(const OrderKey& a, const OrderKey& b) {
  if (!keys_equal(a.row, b.row)) return key_less(a.row, b.row);
  return key_less(a.left, b.left);
}

// Keys are computed once per block; the comparison then only reads them.
template <typename Item, typename BlockOf>
void sort_by_reading_order(std::vector<Item>& items, const Matrix6& m, BlockOf block_of) {
  std::vector<std::pair<OrderKey, Item>> keyed;
  keyed.reserve(items.size());
  for (const Item& item : items) keyed.emplace_back(order_key(*block_of(item), m), item);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return order_less(a.first, b.first); });
  for (size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
}

}  // namespace

bool text_order_less(const ZelExtract::ZelTextBlock& a, const ZelExtract::ZelTextBlock& b,
                     const Matrix6& page_matrix) {
  const OrderKey ka = order_key(a, page_matrix);
  const OrderKey kb = order_key(b, page_matrix);
  if (std::isnan(ka.row) || std::isnan(kb.row)) return false;
  if (ka.row != kb.row) return ka.row < kb.row;
  return ka.left < kb.left;  // false when either is NaN
}

void reading_order_sort(std::vector<const ZelExtract::ZelTextBlock*>& blocks, const Matrix6& page_matrix) {
  sort_by_reading_order(blocks, page_matrix, [](const ZelExtract::ZelTextBlock* b) { return b; });
}

void reading_order_sort_indexed(std::vector<std::pair<const ZelExtract::ZelTextBlock*, int>>& blocks,
                                const Matrix6& page_matrix) {
  sort_by_reading_order(blocks, page_matrix, [](const auto& item) { return item.first; });
}

}  // namespace Zelvarn

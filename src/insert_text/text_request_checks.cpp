/*
 * Refuses two kinds of request through refuse_insertion: a box with a coordinate outside plus or
 * minus kLargestPageSide, and text whose size falls below kSmallestDrawableSize. Each message
 * names the page and the item's index in that page's list.
 */
#include "insert_text/text_request_checks.h"

#include <charconv>
#include <cmath>
#include <string>

#include "insert_text/insert_call_checks.h"
#include "insert_text/text_fitting.h"

namespace Zelvarn {

namespace {

// A NaN fails the comparison and an infinity exceeds the limit, so a box with a non-finite
// coordinate is refused like one that reaches too far.
bool within_a_page(float coordinate) { return std::fabs(coordinate) <= kLargestPageSide; }

// Three significant digits, as printf's "%.3g": 0.0004, 0.00123, 1e-30.
std::string short_number(float value) {
  char buffer[32];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 3);
  // to_chars writes no terminating NUL, so the text is cut at r.ptr.
  return std::string(buffer, r.ptr);
}

std::string item_name(int page, size_t item) {
  return "page " + std::to_string(page) + ", item " + std::to_string(item);
}

}  // namespace

void refuse_boxes_beyond_a_page(const ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests) {
  for (const auto& [page, items] : requests) {
    // Request pages that lie outside the document are skipped, not refused.
    if (page < 0 || static_cast<size_t>(page) >= doc.page_objects.size()) continue;
    for (size_t i = 0; i < items.size(); ++i) {
      const TextInsertRequest& r = items[i];
      if (within_a_page(r.x0) && within_a_page(r.y0) && within_a_page(r.x1) && within_a_page(r.y1)) continue;
      refuse_insertion("the rectangle of " + item_name(page, i) +
                       " reaches beyond what a page can hold (a page is at most " +
                       std::to_string(static_cast<int>(kLargestPageSide)) +
                       " pt on a side)");
    }
  }
}

void refuse_undrawable_text(int page, size_t item, float size) {
  refuse_insertion("the text of " + item_name(page, item) + " would be set at " + short_number(size) +
                   " pt, below the smallest size that can be drawn (" + short_number(kSmallestDrawableSize) + " pt)");
}

}  // namespace Zelvarn

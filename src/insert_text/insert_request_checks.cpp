/*
 * Checks insertion requests before anything is drawn, and ends the call through refuse_insertion
 * with a message naming the page, the item and what is wrong. Small helpers build those messages:
 * item_name gives "page P, item I", short_number prints three significant digits, and both_are
 * names two equal sides. for_items_in_document visits only pages inside the document's page list,
 * so the refusals and has_text_to_draw look at the same items. Text boxes are tested side against
 * side for zero width or height. Rectangles go through check_padded_axis, which also weighs the
 * pad that grew them.
 */
#include "insert_text/insert_request_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "insert_text/insert_call_checks.h"
#include "insert_text/text_fitting.h"

namespace Zelvarn {

namespace {

// NaN compares false with <=, so a NaN coordinate counts as beyond a page, as an infinity does.
bool within_a_page(float coordinate) { return std::fabs(coordinate) <= kLargestPageSide; }

bool box_within_a_page(float x0, float y0, float x1, float y1) {
  return within_a_page(x0) && within_a_page(y0) && within_a_page(x1) && within_a_page(y1);
}

// Three significant digits, as printf's "%.3g": 0.0004, 0.00123, 1e-30.
std::string short_number(float value) {
  char buffer[32];
  // Precision 3 in general format gives 0.00123 or 1e-30; to_chars writes no terminator, so r.ptr
  // marks the end of the text.
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 3);
  return std::string(buffer, r.ptr);
}

std::string item_name(int page, size_t item) {
  return "page " + std::to_string(page) + ", item " + std::to_string(item);
}

bool page_in_document(const ZelExtract::ZelPdfDocument& doc, int page) {
  return page >= 0 && static_cast<size_t>(page) < doc.page_objects.size();
}

// Calls check(page, index in its list, item) for every item of a page in
// the document's page list, in page and list order.
template <typename Item, typename Check>
void for_items_in_document(const ZelExtract::ZelPdfDocument& doc, const std::map<int, std::vector<Item>>& requests,
                           Check&& check) {
  for (const auto& [page, items] : requests) {
    // Pages outside the document's page list are skipped and never refused.
    if (!page_in_document(doc, page)) continue;
    for (size_t i = 0; i < items.size(); ++i) check(page, i, items[i]);
  }
}

[[noreturn]] void refuse_box_beyond_a_page(int page, size_t item) {
  refuse_insertion("the rectangle of " + item_name(page, item) +
                   " reaches beyond what a page can hold (a page is at most " +
                   std::to_string(static_cast<int>(kLargestPageSide)) + " pt on a side)");
}

// "the rectangle of page 0, item 0 has no width (x0 and x1 are both 50)".
[[noreturn]] void refuse_empty_box(int page, size_t item, const char* side, const std::string& why) {
  refuse_insertion("the rectangle of " + item_name(page, item) + " has no " + side + " (" + why + ")");
}

std::string both_are(const char* low, const char* high, float value) {
  return std::string(low) + " and " + high + " are both " + short_number(value);
}

// One axis of a rectangle, from `low` to `high` once grown by `pad` on each
// side: refused when nothing is left of it, or when the pad turned it
// inside out (its sides swapped, so that it would cover what lies around
// the box asked for).
void check_padded_axis(int page, size_t item, bool across, float low, float high, float pad) {
  // Worked in double so that the two subtractions add no float rounding; `grown` is the box as
  // stored, `asked` the box before its pad.
  const double grown = static_cast<double>(high) - static_cast<double>(low);
  const double asked = grown - 2.0 * static_cast<double>(pad);
  // The box is inside out when the two spans differ in sign, with an asked span of 0 counted as
  // positive. Original 40..60 with pad -15 stores 55..45: grown -10, asked 20, refused. Reversed
  // 60..40 with pad 15 stores 45..55: grown 10, asked -20, refused. Reversed 60..40 with pad 5
  // stores 55..45: grown -10, asked -20, accepted.
  const bool inside_out = asked >= 0 ? grown < 0 : grown > 0;
  if (grown != 0 && !inside_out) return;
  const char* side = across ? "width" : "height";
  // With no pad, grown equals asked, so only a stored span of 0 gets here. refuse_empty_box does
  // not return, so the padded message below is reached only when the pad is nonzero.
  if (pad == 0) refuse_empty_box(page, item, side, both_are(across ? "x0" : "y0", across ? "x1" : "y1", low));
  refuse_empty_box(page, item, side,
                   "none is left once grown by its pad of " + short_number(pad) + " pt on each side of " +
                       short_number(static_cast<float>(std::fabs(asked))) + " pt");
}

}  // namespace

std::optional<TextRequestMap> text_requests_with_ordered_boxes(const TextRequestMap& requests) {
  // Scans first, so the map is copied only when some box needs reordering.
  const bool any_reversed = std::any_of(requests.begin(), requests.end(), [](const auto& entry) {
    return std::any_of(entry.second.begin(), entry.second.end(),
                       [](const TextInsertRequest& r) { return r.x0 > r.x1 || r.y0 > r.y1; });
  });
  if (!any_reversed) return std::nullopt;
  TextRequestMap ordered = requests;
  for (auto& entry : ordered) {
    for (TextInsertRequest& r : entry.second) {
      // Each axis is ordered on its own, so a box reversed only in y keeps its x sides.
      if (r.x0 > r.x1) std::swap(r.x0, r.x1);
      if (r.y0 > r.y1) std::swap(r.y0, r.y1);
    }
  }
  return ordered;
}

void refuse_unusable_text_requests(const ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests) {
  for_items_in_document(doc, requests, [](int page, size_t i, const TextInsertRequest& r) {
    // Checked before the empty-side tests, so a NaN or infinite coordinate is reported as beyond a
    // page rather than as a missing width.
    if (!box_within_a_page(r.x0, r.y0, r.x1, r.y1)) refuse_box_beyond_a_page(page, i);
    if (r.x0 == r.x1) refuse_empty_box(page, i, "width", both_are("x0", "x1", r.x0));
    if (r.y0 == r.y1) refuse_empty_box(page, i, "height", both_are("y0", "y1", r.y0));
    // A zero or negative size is not refused here; has_text_to_draw treats such an item as having
    // nothing to draw.
    if (std::isnan(r.size)) refuse_insertion("the size of " + item_name(page, i) + " is not a number");
    if (std::isinf(r.size))
      refuse_insertion("the size of " + item_name(page, i) + " is beyond what a float holds (" +
                       short_number(std::numeric_limits<float>::max()) + ")");
  });
}

void refuse_unusable_rect_requests(const ZelExtract::ZelPdfDocument& doc, const RectRequestMap& requests) {
  for_items_in_document(doc, requests, [](int page, size_t i, const RectInsertRequest& r) {
    if (!box_within_a_page(r.x0, r.y0, r.x1, r.y1)) refuse_box_beyond_a_page(page, i);
    check_padded_axis(page, i, true, r.x0, r.x1, r.pad);
    check_padded_axis(page, i, false, r.y0, r.y1, r.pad);
  });
}

bool has_text_to_draw(const ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests) {
  bool found = false;
  for_items_in_document(doc, requests, [&found](int, size_t, const TextInsertRequest& r) {
    // Text that is empty or holds only CR and LF does not count, and neither does a NaN size,
    // since NaN > 0 is false.
    found = found || (r.size > 0 && r.text.find_first_not_of("\r\n") != std::string::npos);
  });
  return found;
}

void refuse_text_without_font(const std::string& fonts_dir) {
  refuse_insertion("no usable font in \"" + fonts_dir + "\"");
}

void refuse_undrawable_text(int page, size_t item, float size) {
  refuse_insertion("the text of " + item_name(page, item) + " would be set at " + short_number(size) +
                   " pt, below the smallest size that can be drawn (" + short_number(kSmallestDrawableSize) + " pt)");
}

void refuse_text_beyond_its_box(int page, size_t item) {
  refuse_insertion("the text of " + item_name(page, item) +
                   " does not fit its box even at the smallest size that can be drawn (" +
                   short_number(kSmallestDrawableSize) + " pt)");
}

void refuse_narrowed_text(int page, size_t item, float scale) {
  // A scale of 0 or below, or NaN, reads as "narrowed to nothing"; a scale of 0.0128 reads as
  // "narrowed to 1.28% of its width".
  const std::string narrowed =
      scale > 0 ? "narrowed to " + short_number(scale * 100) + "% of its width" : "narrowed to nothing";
  refuse_insertion("the text of " + item_name(page, item) + " would be " + narrowed +
                   ", below the narrowest every reader draws as narrowed (" + short_number(kNarrowestScale * 100) +
                   "%)");
}

}  // namespace Zelvarn

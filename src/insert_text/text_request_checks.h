// Text requests a call refuses rather than report as inserted: a box that
// reaches beyond what a page can hold, and text that would be set too small
// to be drawn. Both end the call with std::runtime_error("Cannot insert:
// ...") naming the page and the item (its index in the page's list).
#pragma once

#include <cstddef>

#include "insert_text/insert_requests.h"
#include "pdf/document.h"

namespace Zelvarn {

// The largest side of a page (PDF's limit for a page's size): boxes are in
// points from the page's top-left corner.
inline constexpr float kLargestPageSide = 14400.0f;

// Refuses the first item, in page and list order, of a page in the
// document whose rectangle has a coordinate beyond kLargestPageSide either
// way (or not finite): its text would land where no reader looks, or where
// single precision cannot tell its glyphs apart.
void refuse_boxes_beyond_a_page(const ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests);

// "Cannot insert: the text of page 0, item 0 would be set at 0.0004 pt,
// below the smallest size that can be drawn (0.01 pt)".
[[noreturn]] void refuse_undrawable_text(int page, size_t item, float size);

}  // namespace Zelvarn

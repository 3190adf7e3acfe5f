// Requests a call refuses rather than report as inserted: a box that
// reaches beyond what a page can hold, or that has no width or height (a
// rectangle's pad turning it inside out), a size no float holds, text to
// draw without a font, and text that would be set too small, or narrowed
// too far, to be drawn. Each ends the call with
// std::runtime_error("Cannot insert: ...") naming the page and the item
// (its index in the page's list) and what of it cannot be used.
//
// Only items of pages in the document's page list are looked at: the
// others are skipped, as always.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "insert_text/insert_requests.h"
#include "pdf/document.h"

namespace Zelvarn {

// The largest side of a page (PDF's limit for a page's size): boxes are in
// points from the page's top-left corner.
inline constexpr float kLargestPageSide = 14400.0f;

// The requests with every box given corner to corner the other way round
// (x0 > x1 or y0 > y1: easy to pass when converting from PDF's y-up space)
// put in order, the box it names, as rectangle insertion and redaction take
// it; nothing when every box is in order.
std::optional<TextRequestMap> text_requests_with_ordered_boxes(const TextRequestMap& requests);

// Refuses the first item, in page and list order, whose rectangle has a
// coordinate beyond kLargestPageSide either way or not finite (its text
// would land where no reader looks, or where single precision cannot tell
// its glyphs apart), that has no width or no height (boxes in order), or
// whose size is not finite: each would draw nothing.
void refuse_unusable_text_requests(const ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests);

// Refuses the first rectangle, in page and list order, with a coordinate
// beyond kLargestPageSide either way or not finite once grown by its pad
// (the pad itself may be what reaches so far), or that its pad leaves
// without width or height or turns inside out (a negative pad of more than
// half the box, or a pad that shrinks a box given corner to corner the
// other way round past nothing), with the reasons text insertion gives for
// such boxes.
void refuse_unusable_rect_requests(const ZelExtract::ZelPdfDocument& doc, const RectRequestMap& requests);

// Whether some item of a page in the document has text to draw: a positive
// size and text beyond line breaks.
bool has_text_to_draw(const ZelExtract::ZelPdfDocument& doc, const TextRequestMap& requests);

// "Cannot insert: no usable font in "my_fonts"" (the folder as given): a
// call with text to draw and no font to draw it in.
[[noreturn]] void refuse_text_without_font(const std::string& fonts_dir);

// "Cannot insert: the text of page 0, item 0 would be set at 0.0004 pt,
// below the smallest size that can be drawn (0.02 pt)".
[[noreturn]] void refuse_undrawable_text(int page, size_t item, float size);

// "Cannot insert: the text of page 0, item 0 does not fit its box even at
// the smallest size that can be drawn (0.02 pt)": a long text refused before
// it is laid out whole (text_capacity.h).
[[noreturn]] void refuse_text_beyond_its_box(int page, size_t item);

// "Cannot insert: the text of page 0, item 0 would be narrowed to 1.28% of
// its width, below the narrowest every reader draws as narrowed (4%)".
[[noreturn]] void refuse_narrowed_text(int page, size_t item, float scale);

}  // namespace Zelvarn

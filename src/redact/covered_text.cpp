/*
 * Reports whether any of the given rectangles meets the box of a real character in the page's
 * extracted text, returning at the first hit.
 */
#include "redact/covered_text.h"

#include "content/page_text.h"
#include "content/text_page.h"

namespace ZelExtract {

bool rects_cover_page_text(ZelPdfDocument& doc, int page_index, const std::vector<RedactRect>& user_rects) {
  if (user_rects.empty()) return false;
  const PageText page = build_page_text(doc, page_index);
  for (const ZelTextBlock& block : page.blocks) {
    for (const ZelTextLine& line : block.lines) {
      for (const ZelTextChar& ch : line.chars) {
        // Synthetic characters are passed over, so they never count as covered.
        if (ch.synthetic) continue;
        const RedactRect box = quad_box(ch.quad);
        for (const RedactRect& r : user_rects) {
          if (rects_meet(box, r)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace ZelExtract

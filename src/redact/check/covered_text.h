// Whether redaction rectangles lie over any text of a page, as text
// extraction finds it: what decides whether a page that redaction cannot
// read to its end may be left as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/document.h"
#include "redact/rewrite/geometry.h"

namespace ZelExtract {

// True when a glyph that text extraction finds on the page (its forms
// included; spaces the page inserts itself are no glyphs) meets one of the
// rectangles, given in the page's user space; touching edges count. Text
// that renderers draw after a dictionary that never closes counts too.
// `content` (may be null: the page's decoded content) is the page's content
// to read, as redaction read it.
bool rects_cover_page_text(ZelPdfDocument& doc, int page_index, const std::vector<RedactRect>& user_rects,
                           const std::vector<uint8_t>* content = nullptr);

}  // namespace ZelExtract

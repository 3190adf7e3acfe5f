// The vertical metrics that redaction needs for fonts of vertical writing:
// where each glyph's vertical origin lies and how far it advances (/DW2 and
// /W2 of the descendant font), so that a removed glyph is replaced by
// exactly its own advance.
#pragma once

#include <unordered_map>

#include "fonts/font_types.h"
#include "pdf/dict_text.h"
#include "redact/rewrite/text_show.h"

namespace ZelExtract {

class ZelPdfDocument;

// Font object number to its vertical data, filled as fonts are met.
using RedactVerticalFontCache = std::unordered_map<int, RedactVerticalFont>;

// The descendant font's /DW2 (default 880 -1000) and /W2, divided by 1000.
RedactVerticalFont read_vertical_font(ZelPdfDocument& doc, int font_number);

// True when some font of the table is of writing mode 1.
bool has_vertical_font(const FontVerticalMetricsTable& metrics);

// An entry for every font of writing mode 1 in `metrics`: read from its
// object when `refs` names it, else taken over from `inherited` (may be null).
RedactVerticalFontTable vertical_font_table(ZelPdfDocument& doc, const FontVerticalMetricsTable& metrics,
                                            const NameRefMap& refs, const RedactVerticalFontTable* inherited,
                                            RedactVerticalFontCache& cache);

}  // namespace ZelExtract

// Per-font maps held once per document whatever number of font objects give
// them. A document that writes one font's dictionary again into every form
// that uses it (genealogytree.pdf: 1,434 font dictionaries over 70 font
// programs) would otherwise keep, and free on closing, one code map and one
// width map per dictionary.
#pragma once

#include "fonts/font_types.h"

namespace ZelExtract {

// The pool's map equal to `map` if it holds one, else `map` itself, now
// held by the pool. A map equal to a held one is freed by the caller's
// thread, outside the pool's lock.
ToUnicodeMapPtr pooled_map(ZelFontMapPool& pool, ToUnicodeMap&& map);
GlyphWidthsPtr pooled_map(ZelFontMapPool& pool, ZelGlyphWidths&& widths);
W2MetricsMapPtr pooled_map(ZelFontMapPool& pool, W2MetricsMap&& map);

}  // namespace ZelExtract

// Per-font maps held once per document whatever number of font objects give
// them. A document that writes one font's dictionary again into every form
// that uses it (genealogytree.pdf: 1,434 font dictionaries over 70 font
// programs) would otherwise keep, and free on closing, one code map and one
// width map per dictionary.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "fonts/font_types.h"

namespace ZelExtract {

// Maps already held, by a hash of their contents. Maps are equal when they
// have the same keys with the same values, floats compared bit for bit.
struct ZelFontMapPool {
  std::mutex mutex;
  std::unordered_multimap<uint64_t, ToUnicodeMapPtr> tounicode;
  std::unordered_multimap<uint64_t, GlyphWidthMapPtr> widths;
  std::unordered_multimap<uint64_t, W2MetricsMapPtr> w2;
};

// The pool's map equal to `map` if it holds one, else `map` itself, now
// held by the pool. A map equal to a held one is freed by the caller's
// thread, outside the pool's lock.
ToUnicodeMapPtr pooled_map(ZelFontMapPool& pool, ToUnicodeMap&& map);
GlyphWidthMapPtr pooled_map(ZelFontMapPool& pool, GlyphWidthMap&& map);
W2MetricsMapPtr pooled_map(ZelFontMapPool& pool, W2MetricsMap&& map);

}  // namespace ZelExtract

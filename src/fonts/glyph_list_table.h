// The compiled-in Adobe Glyph List: one (name, code point) pair per entry of
// the published list, in its own order (names in byte order). Where the list
// gives a name several code points, only the first is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZelExtract {

struct ZelGlyphListEntry {
  const char* name;
  uint32_t code_point;
};

inline constexpr size_t kAdobeGlyphListSize = 4281;

// Defined in the generated glyph_list_table.cpp.
extern const ZelGlyphListEntry adobe_glyph_list[kAdobeGlyphListSize];

}  // namespace ZelExtract

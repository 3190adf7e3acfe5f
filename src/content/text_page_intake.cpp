// Intake of shown glyphs into the text page: line breaks are dropped,
// ligatures and presentation forms are spelled out, space-like characters
// become U+0020, and every resulting piece goes to placement.
#include <array>

#include "content/text_page.h"
#include "unicode/ucd.h"

namespace ZelExtract {

namespace {

// The Latin ligatures U+FB00..U+FB06 spelled out; the long s and s-t
// ligatures become "st" rather than their database mappings.
int expand_latin_ligature(int32_t cp, std::array<int32_t, kMaxDecompositionLength>& out) {
  static constexpr const char* kSpellings[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  int n = 0;
  for (const char* s = kSpellings[cp - 0xFB00]; *s; ++s) out[n++] = static_cast<unsigned char>(*s);
  return n;
}

bool is_space_like(int32_t cp) {
  return cp == 0x0009 || cp == 0x00A0 || cp == 0x1680 || cp == 0x180E ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

int intake_code_points(int32_t cp, bool keep_ligatures, bool keep_whitespace,
                       std::array<int32_t, kMaxDecompositionLength>& out) {
  if (cp == 10 || cp == 13 || cp == -1) return 0;
  // Only the presentation-form blocks are expanded; every other code point
  // goes straight on.
  if (!keep_ligatures && cp >= 0xFB00 && cp <= 0xFEFC) {
    int n = 0;
    if (cp >= 0xFB00 && cp <= 0xFB06) {
      n = expand_latin_ligature(cp, out);
    } else if ((cp >= 0xFB07 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFC)) {
      n = compat_decompose(static_cast<uint32_t>(cp), out.data());
    }
    if (n > 0) return n;
  }
  out[0] = !keep_whitespace && is_space_like(cp) ? 0x20 : cp;
  return 1;
}

void add_text_char(ZelTextPage& page, int32_t cp, float width, const ZelTextMatrix& trm,
                   const ZelGlyphStyle& style, bool first) {
  std::array<int32_t, kMaxDecompositionLength> pieces{};
  const int n = intake_code_points(cp, page.keep_ligatures, page.keep_whitespace, pieces);
  for (int i = 0; i < n; ++i) {
    append_text_char(page, pieces[i], i == 0 ? width : 0.f, trm, style, i == 0 ? !first : true);
  }
}

}  // namespace ZelExtract

// Glyph names to Unicode: the Adobe Glyph List as a hash map, and the rules
// that give a code point to names outside it (ligatures, suffixed names,
// uniXXXX / uXXXX[XX], aNNN, gNNN and bare decimal names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ZelExtract {

// Glyph name (exact, case-sensitive) to code point. Keys view the
// compiled-in names, which live as long as the process.
using GlyphNameMap = std::unordered_map<std::string_view, uint32_t>;

// The Adobe Glyph List, built on the first call (thread-safe) and read-only
// afterwards.
const GlyphNameMap& agl_map();

// Code point of a glyph name given without its slash, or 0 when the name
// gives none. No range check: callers filter the result.
int32_t glyph_name_to_unicode(std::string name);

// Value of 1 to 6 hexadecimal digits, most significant first; any other
// text (empty, longer, or with a non-hex character) gives 0.
uint32_t parse_hex_digits(std::string_view text);

}  // namespace ZelExtract

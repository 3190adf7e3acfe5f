// ToUnicode CMaps parsed once per document per content. A font dictionary
// written again into every form that uses it brings its ToUnicode stream
// along, as another object with the same bytes; parsing it is most of
// working out such a font's code map.
#pragma once

#include <cstddef>
#include <memory>

#include "fonts/font_types.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

// At most this many CMaps are kept (later ones are parsed each time).
inline constexpr size_t kParsedCMapsKept = 4096;

// parse_tounicode_cmap(*cmap), parsed once for all CMaps of the same bytes
// (the store keeps `cmap` itself to compare with).
ToUnicodeMap parsed_tounicode_cmap(ZelParsedCMaps& parsed, const std::shared_ptr<const Bytes>& cmap);

}  // namespace ZelExtract

// Width of a string set in a font file, shaped with HarfBuzz on a FreeType
// face opened for the call alone (the body of Python's measure_text_width).
#pragma once

#include <string>

namespace Zelvarn {

// The advance width in points of `text` (UTF-8, up to its first NUL byte)
// in the font file at `font_path` at `font_size` points, with HarfBuzz's
// default features for the guessed script and direction. The size is set in
// 26.6 points truncated toward zero (12.9 is measured at 825/64 points); a
// size below 1 point, which FreeType would take as 1 point, is measured at
// 1 point and the width scaled by the size. 0.0 for an empty text or path, a file FreeType cannot open, and a size that
// is not finite, not positive, or above 16384 points (where FreeType's and
// HarfBuzz's 32-bit positions wrap). The
// style flags are accepted and not read. Holds font_cache().shaping_mutex
// while it works; keeps nothing between calls.
float measure_text_width_impl(const std::string& text, const std::string& font_path, float font_size,
                              bool bold, bool italic);

}  // namespace Zelvarn

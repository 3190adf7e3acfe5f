/*
 * Finds a width past the stated ones, for codes find_glyph_width misses.
 */
#include "fonts/glyph_width_lookup.h"

#include "fonts/font_program.h"

namespace ZelExtract {

bool find_glyph_width_past_stated(const ZelGlyphWidths& widths, int32_t key, float& width) {
  const GlyphWidthMap& program = read_program_widths(*widths.program);
  // The program's widths win over the standard ones after them.
  for (const GlyphWidthMap* layer : {&program, &widths.after_program}) {
    const auto found = layer->find(key);
    if (found != layer->end()) {
      width = found->second;
      return true;
    }
  }
  return false;
}

}  // namespace ZelExtract

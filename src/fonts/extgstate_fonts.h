// Fonts set by graphics-state parameter dictionaries: an ExtGState with a
// /Font entry [font size] sets the font and size as "Tf" does, for a font
// object that the resources' /Font dictionary need not name. Such a font
// stands in the per-font tables under a key of its own.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/dict_text.h"

namespace ZelExtract {

class ZelPdfDocument;

// What "gs" with one ExtGState resource name sets: the key of the font in
// the per-font tables, and the size.
struct ZelGStateFont {
  std::string font_key;
  int font_number = 0;  // the font object
  float size = 0.f;
};
// ExtGState resource name (as written, without slash) to its font.
using GStateFontTable = std::unordered_map<std::string, ZelGStateFont>;

// The per-font tables' key of font object `number` set through an
// ExtGState: "<number> 0 R". It holds spaces, which no resource name read
// from content can, so it never stands for a font of a /Font dictionary.
std::string gstate_font_key(int number);

// The ExtGState fonts of a resources dictionary: `gs_fonts` gets an entry
// for each ExtGState with a usable /Font (one replacing an inherited entry
// of the same name; an ExtGState without /Font removes it), and `fonts`
// (key to font object number) the fonts they name.
void read_extgstate_fonts(ZelPdfDocument& doc, std::string_view resources_text, GStateFontTable& gs_fonts,
                          NameRefMap& fonts);

}  // namespace ZelExtract

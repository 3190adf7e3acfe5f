#include "fonts/standard14_widths.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "fonts/font_dict.h"

namespace ZelExtract {

namespace {

bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (name.find(word) != std::string_view::npos) return true;
  return false;
}

const Standard14Font& font_named(std::string_view name) {
  for (const Standard14Font& font : standard14_fonts)
    if (name == font.name) return font;
  return standard14_fonts.front();  // not reached: every name asked for is in the table
}

}  // namespace

// A family's font in its style: the family's name followed by "", "-Bold",
// "-Oblique"/"-Italic" or "-BoldOblique"/"-BoldItalic".
const Standard14Font& standard14_styled_font(std::string_view family, bool bold, bool italic) {
  if (family == "Symbol" || family == "ZapfDingbats") return font_named(family);
  const bool times = family == "Times";
  std::string name(family);
  if (bold && italic) name += times ? "-BoldItalic" : "-BoldOblique";
  else if (bold) name += "-Bold";
  else if (italic) name += times ? "-Italic" : "-Oblique";
  else if (times) name += "-Roman";
  return font_named(name);
}

const Standard14Font& standard14_font_for_name(std::string_view base_font_name) {
  const std::string name = ascii_lower(normalize_base_font_name(base_font_name));
  const bool bold = contains_any(name, {"bold", "black", "heavy", "demi", "-bd", "bdmt"});
  const bool italic = contains_any(name, {"italic", "oblique"});
  if (contains_any(name, {"courier"})) return standard14_styled_font("Courier", bold, italic);
  if (contains_any(name, {"times"})) return standard14_styled_font("Times", bold, italic);
  if (contains_any(name, {"zapfdingbats"})) return font_named("ZapfDingbats");
  if (contains_any(name, {"symbol"})) return font_named("Symbol");
  return standard14_styled_font("Helvetica", bold, italic);
}

bool standard14_font_is_symbolic(const Standard14Font& font) {
  return std::strcmp(font.name, "Symbol") == 0 || std::strcmp(font.name, "ZapfDingbats") == 0;
}

bool standard14_glyph_width(const Standard14Font& font, std::string_view glyph, float& width) {
  const Standard14GlyphWidth* const end = font.glyphs + font.count;
  const Standard14GlyphWidth* const found = std::lower_bound(
      font.glyphs, end, glyph, [](const Standard14GlyphWidth& entry, std::string_view name) {
        return std::string_view(entry.name) < name;
      });
  if (found == end || std::string_view(found->name) != glyph) return false;
  width = static_cast<float>(found->width / 1000.0);
  return true;
}

SimpleFontGlyphNames simple_font_glyph_names(const Standard14Font& font, std::string_view base_encoding,
                                             std::string_view encoding_dict_text) {
  const GlyphNameTable* base = &standard_encoding_table;
  if (std::strcmp(font.name, "Symbol") == 0) {
    base = &symbol_builtin_encoding;
  } else if (std::strcmp(font.name, "ZapfDingbats") == 0) {
    base = &zapfdingbats_builtin_encoding;
  } else if (base_encoding == "WinAnsiEncoding") {
    base = &winansi_encoding_table;
  } else if (base_encoding == "MacRomanEncoding") {
    base = &macroman_encoding_table;
  } else if (base_encoding == "MacExpertEncoding") {
    base = &macexpert_encoding_table;
  }
  SimpleFontGlyphNames names;
  for (size_t code = 0; code < names.size(); ++code) {
    if (const char* name = (*base)[code]) names[code] = name;
  }
  if (!encoding_dict_text.empty()) differences_glyph_names(encoding_dict_text, names);
  return names;
}

}  // namespace ZelExtract

/*
 * Chooses the standard font that a font without a program of its own is drawn with, and reads that
 * font's widths and code-to-glyph-name table. standard_font_drawn_for normalises the name and
 * matches its family against a fixed alias list, falling back on the descriptor flags otherwise.
 * standard14_styled_font turns a family and style into one of the fourteen names, and font_named
 * finds it. standard14_glyph_width and simple_font_glyph_names then work on the chosen
 * Standard14Font.
 */
#include "fonts/standard14_widths.h"

#include <algorithm>
#include <cstring>

#include "fonts/font_dict.h"

namespace ZelExtract {

namespace {

// The families viewers draw with a standard font's glyphs, by the name's
// family (lower case, no spaces), and the standard family they take.
struct NamedFamily {
  std::string_view family;
  std::string_view standard;
};
// Each alias is compared with the whole family part exactly, so "arialnarrow" or "helveticaneue"
// are not aliases and fall to the flag rule.
constexpr NamedFamily kNamedFamilies[] = {
    {"helvetica", "Helvetica"},
    {"arial", "Helvetica"},
    {"arialmt", "Helvetica"},
    {"times", "Times"},
    {"timesnewroman", "Times"},
    {"timesnewromanps", "Times"},
    {"timesnewromanpsmt", "Times"},
    {"courier", "Courier"},
    {"couriernew", "Courier"},
    {"couriernewps", "Courier"},
    {"couriernewpsmt", "Courier"},
    {"symbol", "Symbol"},
    {"zapfdingbats", "ZapfDingbats"},
};

bool says(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The words a plain name's style may be made of (lower case), longest first
// where one starts another.
constexpr std::string_view kStyleWords[] = {"bolditalic", "boldoblique", "bold", "italic", "oblique",
                                            "roman",      "regular",     "psmt", "mt",   "ps"};

// Whether a style part (from its first "," or "-") holds nothing but style words.
bool plain_style(std::string_view style) {
  // Separators are skipped, and each word must match at the current position. A style of
  // ",bolditalic" or "-boldmt" reads to its end and is plain, "-narrow" stops at 'n' and is not,
  // and an empty style is plain.
  size_t at = 0;
  while (at < style.size()) {
    if (style[at] == ',' || style[at] == '-') {
      ++at;
      continue;
    }
    bool matched = false;
    for (const std::string_view word : kStyleWords) {
      if (style.substr(at, word.size()) == word) {
        at += word.size();
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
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
  // These two have one style each, so bold and italic are ignored for them.
  if (family == "Symbol" || family == "ZapfDingbats") return font_named(family);
  const bool times = family == "Times";
  std::string name(family);
  // Times names its plain and slanted styles Roman and Italic; the others have no plain suffix and
  // say Oblique. So (Times, bold, italic) gives Times-BoldItalic, and (Helvetica, not bold,
  // italic) gives Helvetica-Oblique.
  if (bold && italic) name += times ? "-BoldItalic" : "-BoldOblique";
  else if (bold) name += "-Bold";
  else if (italic) name += times ? "-Italic" : "-Oblique";
  else if (times) name += "-Roman";
  return font_named(name);
}

ZelStandardFontChoice standard_font_drawn_for(std::string_view base_font_name, int32_t flags, float weight) {
  std::string name;
  for (const char c : ascii_lower(base_font_name)) {
    if (c != ' ') name.push_back(c);
  }
  // The style keeps its leading separator, which plain_style skips: "Arial,Bold" gives family
  // "arial" and style ",bold".
  const size_t split = name.find_first_of(",-");
  const std::string_view family = std::string_view(name).substr(0, split);
  const std::string_view style = split == std::string::npos ? std::string_view() : std::string_view(name).substr(split);
  const bool bold_name = says(style, "bold");
  const bool italic_name = says(style, "italic") || says(style, "oblique");
  for (const NamedFamily& named : kNamedFamilies) {
    // A named family takes bold and italic from its name alone; flags and weight are not read for
    // it.
    if (family == named.family) {
      return {&standard14_styled_font(named.standard, bold_name, italic_name), true, plain_style(style)};
    }
  }
  const bool bold = (flags & kForceBoldFlag) != 0 || weight >= 700.f || bold_name;
  const bool italic = (flags & kItalicFlag) != 0 || italic_name;
  // Fixed pitch wins over serif when a descriptor sets both.
  const std::string_view standard = (flags & kFixedPitchFlag) != 0 ? "Courier"
                                    : (flags & kSerifFlag) != 0    ? "Times"
                                                                   : "Helvetica";
  return {&standard14_styled_font(standard, bold, italic), false, false};
}

const Standard14Font& standard14_font_for_name(std::string_view base_font_name) {
  // An unknown name comes out as Helvetica, styled only by what its name says.
  return *standard_font_drawn_for(normalize_base_font_name(base_font_name), 0, 400.f).font;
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
  // This is a binary search over glyphs kept in byte order of their names; a stored width of 278
  // gives 0.278.
  if (found == end || std::string_view(found->name) != glyph) return false;
  width = static_cast<float>(found->width / 1000.0);
  return true;
}

SimpleFontGlyphNames simple_font_glyph_names(const Standard14Font& font, std::string_view base_encoding,
                                             std::string_view encoding_dict_text) {
  const GlyphNameTable* base = &standard_encoding_table;
  // Symbol and ZapfDingbats take their built-in encodings before base_encoding is looked at; any
  // other unrecognised or empty base name keeps StandardEncoding.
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
    // Codes the base table leaves null stay empty strings.
    if (const char* name = (*base)[code]) names[code] = name;
  }
  // /Differences are laid on last so they replace the base encoding's names.
  if (!encoding_dict_text.empty()) differences_glyph_names(encoding_dict_text, names);
  return names;
}

}  // namespace ZelExtract

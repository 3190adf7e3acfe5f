// Assembly of a font's code-to-Unicode map from its sources, in a fixed
// order: the ToUnicode CMap (a stream, or the name of a predefined CMap), the
// character collection of a Type0 font, the encoding of a simple font with
// its /Differences, a fix-up for Type3 fonts, and the built-in tables of the
// TeX math, Symbol and Dingbats fonts.
#pragma once

#include <string>
#include <string_view>

#include "fonts/font_types.h"
#include "fonts/symbol_tables.h"
#include "pdf/document.h"

namespace ZelExtract {

// The whole map of one font object.
ToUnicodeMap assemble_font_tounicode(ZelPdfDocument& doc, const ZelIndirectObject& font);

// The ToUnicode source of a font dictionary: the parsed /ToUnicode stream,
// else a copy of the predefined CMap its /ToUnicode names.
ToUnicodeMap font_tounicode_source(ZelPdfDocument& doc, std::string_view font_text);

// The font's /BaseFont (a Type0 font without one: its first descendant's),
// normalised and lower-cased, as the symbol tables are chosen by it.
std::string font_lookup_name(ZelPdfDocument& doc, std::string_view font_text, bool is_type0);

// Values 0x80..0x9F become their Windows-1252 code points where code page
// 1252 defines them; an entry holding a control value (0..31 other than tab,
// line feed and carriage return) is removed whole.
void clean_tounicode_entries(ToUnicodeMap& map);

// "Registry-Ordering" of the first descendant's CIDSystemInfo; empty when
// there is no descendant or no usable CIDSystemInfo.
std::string descendant_registry_ordering(ZelPdfDocument& doc, std::string_view font_text);

// "Registry-Ordering" of a CIDSystemInfo dictionary text, or empty.
std::string cid_system_info_name(std::string_view text);

// A simple font's encoding: the base encoding name and the text of the
// encoding dictionary (inline or referenced), either possibly empty.
struct FontEncodingRef {
  std::string name;
  std::string dict_text;
};
FontEncodingRef font_encoding(ZelPdfDocument& doc, std::string_view font_text);

// Adds the codes of the encoding (a base encoding, else the identity, with
// /Differences applied) that `map` has no entry for.
void fill_from_encoding(ToUnicodeMap& map, const FontEncodingRef& encoding);

// Type3 fix-up: when every code 0..255 has an entry, codes 32..126 that give
// U+FFFD alone give themselves instead.
void fix_ascii_tounicode(ToUnicodeMap& map);

// The built-in table that describes a font, by its lower-cased name without
// subset tag: the TeX math italic and symbol families (names beginning
// "cmmi", "cmsy"), Symbol and its metric clones (SymbolMT, StandardSymbolsPS,
// StandardSymL, with any style suffix), ZapfDingbats in any branding and
// URW's Dingbats. Null for every other font, whatever its name contains.
const SymbolCodeTable* symbol_table_for_font(std::string_view lookup_name);

// Codes 0..255 of the font's table (symbol_table_for_font) replace whatever
// the map held for them. A font no table describes changes nothing.
void apply_symbol_overrides(ToUnicodeMap& map, std::string_view lookup_name);

}  // namespace ZelExtract
